// What passes between the stand-in's compositor and its front ends (terminal, window,
// headless). The compositor draws the stack of windows into one Screen, in two forms of the
// same picture: 40 × 20 character cells (title row, 18 content rows, soft-key row) for the
// terminal, and a list of elements placed in the handheld's 240 × 320 pixels (each with its
// kind, its texts, its icon or picture, and its place in cells too) for the window. A front
// end shows it and supplies keys and taps of the stylus. Only the display thread calls a
// front end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <string>

#include "platform/resource.h"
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

// The handheld's screen in pixels: a title bar, the content area, the soft-key bar.
constexpr int kTitleBarPx = 16;  // one cell row each, so a row of a list is 16 pixels high
constexpr int kSoftKeyBarPx = 16;
constexpr int kContentTopPx = kTitleBarPx;
constexpr int kContentHeightPx = kScreenHeightPx - kTitleBarPx - kSoftKeyBarPx;

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// What a tap of the stylus on an element does; the window system carries it out on the
// thread that owns the window on top (platform/win/window_tap.cpp).
enum class TapKind : uint8_t {
    None,
    SoftKey,    // index: 0 left, 1 right (also a message box's buttons)
    MenuItem,   // index: the item; level: the popup's depth
    CloseMenu,  // outside an open popup: it closes
    ListRow,    // window: a list view or list box; index: the row
    Control,    // window: a control of the top dialog: it takes the focus (a check box toggles)
};

struct Tap {
    TapKind kind = TapKind::None;
    HWND window = nullptr;
    int index = 0;
    int level = 0;
};

enum class ElementKind : uint8_t {
    TitleBar,
    SoftKeyBar,
    SoftKey,   // flags: ElementRight for the right-hand label
    Label,     // static text; flags: ElementCentre, ElementRight
    EditBox,   // the frame of an edit box; its lines follow as EditLine
    EditLine,  // one shown line, px where its text stands; caret: the caret's index in text, or -1
    Button,
    CheckBox,   // flags: ElementChecked
    ListFrame,  // the frame of a list box or list view; its rows follow
    ListRow,    // flags: ElementSelected; icon for a list view's row
    UpDown,     // one arrow of an up-down control; flags: ElementRight for a horizontal one,
                // ElementChecked for the arrow that counts up (up, or right)
    Picture,
    Popup,     // a popup menu's frame; its items follow
    MenuItem,  // flags: ElementSelected, ElementGrayed, ElementChecked, ElementSubmenu
    MenuSeparator,
    MessageBox,  // text: the caption; boxIcon: the MB_ICON* class; its text lines follow
    BoxLine,
    MoreAbove,  // a multi-line box's text goes on above or below its view
    MoreBelow,
    Notice,  // a line of the "running in the background" notice
};

enum ElementFlags : uint16_t {
    ElementNone = 0,
    ElementFocused = 1,
    ElementSelected = 2,
    ElementChecked = 4,
    ElementGrayed = 8,
    ElementSubmenu = 16,
    ElementCentre = 32,
    ElementRight = 64,
    ElementReadOnly = 128,
    ElementBesideField = 256,  // Label: one line beside a field, in the field's rectangle, on its baseline
};

struct Element {
    ElementKind kind = ElementKind::Label;
    Rect px;     // on the 240 × 320 screen
    Rect cells;  // the same element in character cells
    std::u16string text;
    uint16_t flags = ElementNone;
    int caret = -1;                      // EditLine: the caret's index in text, or -1
    int selFrom = 0, selTo = 0;          // EditLine: the selected part of text
    unsigned boxIcon = 0;                // MessageBox: MB_ICONERROR, MB_ICONQUESTION, ...
    const IconResource* icon = nullptr;  // ListRow of a list view
    std::shared_ptr<const Picture> picture;
    Tap tap;
};

// A conversation waiting to be read: the contact's number and name.
struct WaitingConversation {
    uint32_t id = 0;
    std::u16string name;
    bool operator==(const WaitingConversation&) const = default;
};

struct Screen {
    Cell cells[kScreenRows][kScreenCols];
    std::vector<PicturePlacement> pictures;
    std::vector<Element> elements;  // bottom first: a front end draws them in order
    bool caretVisible = false;
    int caretCol = 0, caretRow = 0;
    bool background = false;  // the program was sent to the background (SHNavigateBack)
    // The terminal's title: the main window's title, and the unread conversations before it.
    std::u16string title;
    int unread = 0;
    // Of those, the ones the program named (SetUnreadConversations), in its order.
    std::vector<WaitingConversation> waiting;
};

// One key from the keyboard, in device terms: vk is a VK_* code (VK_F1/VK_F2 for the soft
// keys, VK_ESCAPE for Back, VK_RETURN for Action, VK_TVOLUMEUP/DOWN for Page Up/Down), or
// 0 with ch set for a typed character.
// A tap of the stylus instead carries what the tapped element does (and whether it was the
// second tap of a double tap, which activates a row). The editing keys of a keyboard come
// as their control characters: Ctrl+A 0x01, Ctrl+E 0x05, Ctrl+U 0x15, Ctrl+W 0x17.
// A pasted text (the terminal's bracketed paste, the window's Ctrl+V) comes whole in paste,
// with its line ends, and goes into the focused edit box as text, never as keys. When the
// terminal reports that the program came into view again (a focus report), inView is set
// and nothing else.
struct KeyInput {
    KeyInput() = default;
    KeyInput(int vkCode, char32_t character = 0, bool withShift = false)
        : vk(vkCode), ch(character), shift(withShift) {}
    int vk = 0;
    char32_t ch = 0;
    bool shift = false;
    Tap tap;
    bool doubleTap = false;
    std::u32string paste;
    bool inView = false;
};

// The control characters of the editing keys (Ctrl and the letter).
constexpr char32_t kCtrlA = 0x01;  // to the start of the line
constexpr char32_t kCtrlE = 0x05;  // to the end of the line
constexpr char32_t kCtrlU = 0x15;  // erase to the start of the line
constexpr char32_t kCtrlW = 0x17;  // erase the word before the caret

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
