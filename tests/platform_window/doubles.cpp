// Stand-ins for services of other parts of the platform that the window system calls,
// for these tests only. They are weak: where the real ones are linked in, those win.
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "platform/display.h"
#include "platform/instance.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "tests/platform_window/doubles.h"

namespace doubles {
std::function<bool(LPCWSTR)> otherCopyRunning;
std::function<bool(LPCWSTR)> bringOtherCopyForward;
std::function<void()> bringForwardHandler;
std::string appDataFolder;
}  // namespace doubles

__attribute__((weak)) DWORD GetCurrentThreadId() { return DWORD(syscall(SYS_gettid)); }

namespace platform::instance {
__attribute__((weak)) bool OtherCopyRunning(LPCWSTR className) {
    return doubles::otherCopyRunning && doubles::otherCopyRunning(className);
}
__attribute__((weak)) bool BringOtherCopyForward(LPCWSTR className) {
    return doubles::bringOtherCopyForward && doubles::bringOtherCopyForward(className);
}
__attribute__((weak)) void SetBringForwardHandler(std::function<void()> handler) {
    doubles::bringForwardHandler = std::move(handler);
}
}  // namespace platform::instance

namespace platform::testing {
__attribute__((weak)) void SetAppDataFolder(const char* path) { doubles::appDataFolder = path ? path : ""; }
}  // namespace platform::testing

namespace platform::pictures {
// A picture of the given size from a tiny header: width, height, then one RGBA colour.
__attribute__((weak)) std::shared_ptr<const Picture> Decode(const unsigned char* data, size_t size) {
    if (!data || size < 6) return nullptr;
    auto p = std::make_shared<Picture>();
    p->width = data[0];
    p->height = data[1];
    p->rgba.resize(size_t(p->width) * size_t(p->height) * 4);
    for (size_t i = 0; i < p->rgba.size(); i++) p->rgba[i] = data[2 + i % 4];
    return p;
}
__attribute__((weak)) void Rasterise(const Picture&, int cols, int rows, Cell* cells, int stride) {
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) cells[r * stride + c].ch = U'#';
}
}  // namespace platform::pictures

__attribute__((weak)) HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    const ModuleResources* m = ResourcesFromInstance(instance);
    if (!m || !IS_INTRESOURCE(name)) return nullptr;
    for (size_t i = 0; i < m->bitmapCount; i++)
        if (m->bitmaps[i].id == WORD(uintptr_t(name))) {
            auto picture = platform::pictures::Decode(m->bitmaps[i].data, m->bitmaps[i].size);
            if (!picture) return nullptr;
            auto* b = new HBITMAP__;
            b->picture = picture;
            return b;
        }
    return nullptr;
}
