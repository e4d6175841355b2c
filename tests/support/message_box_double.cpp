#include "message_box_double.h"

#include <mutex>

#include "platform/window.h"

std::vector<ShownBox> shownBoxes;
std::function<void()> whileBoxShown;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    static std::mutex lock;
    {
        std::lock_guard held(lock);
        shownBoxes.push_back({owner, text ? text : u"", caption ? caption : u"", type});
    }
    if (whileBoxShown) whileBoxShown();
    return IDOK;
}
