// The golden pictures (golden.h).
#include "golden.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/front/compositor_internal.h"
#include "platform/front/pictures_internal.h"
#include "platform/front/window_frontend_internal.h"
#include "support/wait.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace golden {

namespace {

// The folder comes from a macro set at build time and lies in the test sources, so a picture
// written through this path lands beside the golden ones, not in the build folder.
std::string PathOf(const std::string& name) {
    return std::string(MOBICZAT_TEST_SOURCE_DIR) + "/e2e/window/golden/" + name;
}

// The window's fonts, whose metrics the screen is laid out with, as the window front end has
// it; null when they cannot be opened.
std::shared_ptr<platform::window::Fonts> Fonts() {
    // The static is initialised once, on the first call, and keeps its result even when that is
    // null, so a failed opening is not tried again. The text metrics are set in the same step,
    // which ties the layout to the very fonts that paint it.
    static std::shared_ptr<platform::window::Fonts> fonts = [] {
        auto opened = platform::window::OpenFonts(nullptr);
        if (opened) platform::win::SetTextMetrics(platform::window::TextMetricsOf(opened));
        return opened;
    }();
    return fonts;
}

// The screen now, painted: RGBA, row after row.
std::vector<uint8_t> PaintedScreen() {
    std::shared_ptr<platform::window::Fonts> fonts = Fonts();
    if (!fonts) return {};
    platform::Screen screen = ComposedScreen();
    SDL_Surface* s = platform::window::PaintScreen(screen, *fonts);
    if (!s) return {};
    std::vector<uint8_t> rgba(size_t(s->w) * size_t(s->h) * 4);
    // On a little-endian machine ABGR8888 lies in memory as the bytes R, G, B, A, the order PNG
    // data uses. The source rows may be padded (pitch), while the target rows are packed at four
    // bytes a pixel.
    SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_ABGR8888, rgba.data(),
                      s->w * 4);
    SDL_FreeSurface(s);
    return rgba;
}

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba) {
    return stbi_write_png(path.c_str(), platform::kScreenWidthPx, platform::kScreenHeightPx, 4, rgba.data(),
                          platform::kScreenWidthPx * 4) != 0;
}

// A missing file, one that does not decode and one of another size all give an empty vector, which
// ScreenLooksLike takes as having no golden picture.
std::vector<uint8_t> ReadPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string data = bytes.str();
    auto picture = platform::pictures::Decode(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    if (!picture || picture->width != platform::kScreenWidthPx || picture->height != platform::kScreenHeightPx)
        return {};
    return picture->rgba;
}

}  // namespace

platform::Screen ComposedScreen() {
    // Called for its side effect: the metrics must be set before Compose lays the text out.
    Fonts();
    platform::Screen screen;
    platform::win::Compose(screen);
    return screen;
}

int TextWidth(const std::u16string& text) {
    auto fonts = Fonts();
    return fonts ? platform::window::TextMetricsOf(fonts).width(text) : 0;
}

bool ScreenLooksLike(const std::string& name, int timeoutMs, std::string* why) {
    std::string expectedPath = PathOf(name + ".png");
    std::vector<uint8_t> expected = ReadPng(expectedPath);
    std::vector<uint8_t> actual;
    if (expected.empty()) {
        // Let the screen settle: the same picture twice in a row.
        std::vector<uint8_t> previous;
        support::WaitUntil(
            [&] {
                // On the first poll the previous picture is still empty, so at least two paintings
                // are needed before the screen counts as settled.
                previous = actual;
                actual = PaintedScreen();
                return !actual.empty() && actual == previous;
            },
            std::chrono::milliseconds(timeoutMs));
        WritePng(expectedPath, actual);
        *why = "no golden picture yet: wrote " + expectedPath + "; look at it, then run again";
        return false;
    }
    // One matching poll is enough, so a screen still being repainted may differ at first.
    bool same = support::WaitUntil(
        [&] {
            actual = PaintedScreen();
            return actual == expected;
        },
        std::chrono::milliseconds(timeoutMs));
    if (same) return true;
    std::string actualPath = PathOf(name + ".actual.png");
    WritePng(actualPath, actual);
    size_t differing = 0;
    // Steps by whole pixels, so one that differs in several channels counts once: 240 × 320 gives
    // 76800 pixels, the last at byte 307196.
    for (size_t i = 0; i + 3 < actual.size() && i + 3 < expected.size(); i += 4)
        if (std::memcmp(&actual[i], &expected[i], 4) != 0) differing++;
    *why = std::to_string(differing) + " pixels differ from " + expectedPath + "; the screen is in " + actualPath;
    return false;
}

}  // namespace golden
