// What passes between the stand-in's compositor and its front ends (terminal, headless).
// The compositor draws the stack of windows into a Screen of 40 × 20 character cells
// (title row, 18 content rows, soft-key row); a front end shows it and supplies keys.
// Only the display thread calls a front end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

constexpr int kScreenCols = 40;
constexpr int kScreenRows = 20;
constexpr int kScreenWidthPx = 240;
constexpr int kScreenHeightPx = 320;

enum class Colour : uint8_t { Default, Black, Red, Green, Yellow, Blue, Magenta, Cyan, White, Grey };

enum CellAttr : uint8_t {
    AttrNone = 0,
    AttrBold = 1,
    AttrReverse = 2,
    AttrUnderline = 4,
    AttrDim = 8,
};

struct Cell {
    char32_t ch = U' ';
    Colour fg = Colour::Default;
    Colour bg = Colour::Default;
    uint8_t attrs = AttrNone;
    char ascii = 0;  // stand-in for terminals without UTF-8; 0 means "derive from ch"
};

// Decoded pixels of a picture, RGBA, row after row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// A picture placed on the screen in cells. The cells under it hold a coarse stand-in
// rendering, so a front end that cannot draw pictures still shows something.
struct PicturePlacement {
    int col = 0, row = 0, cols = 0, rows = 0;
    std::shared_ptr<const Picture> picture;
};

struct Screen {
    Cell cells[kScreenRows][kScreenCols];
    std::vector<PicturePlacement> pictures;
    bool caretVisible = false;
    int caretCol = 0, caretRow = 0;
    bool background = false;  // the program was sent to the background (SHNavigateBack)
    // The terminal's title: the main window's title, and the unread conversations before it.
    std::u16string title;
    int unread = 0;
};

// One key from the keyboard, in device terms: vk is a VK_* code (VK_F1/VK_F2 for the soft
// keys, VK_ESCAPE for Back, VK_RETURN for Action, VK_TVOLUMEUP/DOWN for Page Up/Down), or
// 0 with ch set for a typed character.
struct KeyInput {
    int vk = 0;
    char32_t ch = 0;
    bool shift = false;
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Shows the screen (called when it changed).
    virtual void Present(const Screen& screen) = 0;
    // Waits for a key: true with the key; false when timeoutMs passed (-1: no limit) or the
    // descriptor wakeFd became readable (-1: none), which the front end leaves readable.
    // The wait itself makes no periodic wake-ups, so an idle program costs nothing; a
    // resize is redrawn by the front end from the last screen it was given.
    virtual bool ReadKey(KeyInput& key, int wakeFd, int timeoutMs) = 0;
    // The default sound.
    virtual void Bell() = 0;
    // The vibration: flashes while on.
    virtual void Flash(bool on) = 0;
    // Returning to the previous application: true when the front end handed the
    // terminal over by itself (inside tmux); otherwise the compositor shows the notice.
    virtual bool NavigateBack() = 0;
    // Another copy of the program asked this one to come forward: the front end makes the
    // person notice it (inside tmux its window and pane are selected; the terminal rings).
    virtual void ComeForward() = 0;
    // A message arrived (NotifyMessageArrival): the terminal rings once when the program is
    // out of sight. A front end that cannot tell leaves it.
    virtual void Attention() {}
};

}  // namespace platform
