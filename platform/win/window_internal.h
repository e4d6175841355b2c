// Inside the window system of the stand-in: the records behind window, menu and drawing
// handles, the per-thread message queues and the one lock that guards all of them.
//
// Model. A window is a record in one table, reached by its handle (a number, never a
// pointer, so a stale handle finds nothing). Every window belongs to the thread that
// created it; each thread that touches the window system gets a queue of posted messages
// and of messages sent to it from other threads. The built-in controls (static, edit,
// button, list box, list view, up-down, soft-key bar) keep their state in their record and
// answer their state messages on the calling thread under the lock; input and painting
// of a control happen on its owner thread. Application window and dialog procedures run
// only on their owner thread and never with the lock held.
//
// Every change that can alter the picture bumps a version number; the display thread
// recomposes the screen when the number moved.
//
// The records come first; the functions follow in one section per file of platform/win/
// that defines them. The compositor's own declarations are in front/compositor_internal.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/display.h"
#include "platform/frontend.h"
#include "platform/resource.h"
#include "platform/types.h"
#include "platform/window.h"

// Drawing objects behind the handles of fonts and icons.
struct HFONT__ : platform::GdiObject {
    HFONT__() : GdiObject(Kind::Font) {}
    LOGFONTW font{};
};

struct HICON__ : platform::GdiObject {
    HICON__() : GdiObject(Kind::Icon) {}
    const IconResource* icon = nullptr;
};

struct HIMAGELIST__ {
    int cx = 16, cy = 16;
    std::vector<const IconResource*> icons;
};

// A device context: a window's (from BeginPaint) or a memory one with a selected bitmap.
struct HDC__ {
    HWND window = nullptr;  // null for a memory context
    HANDLE selected = nullptr;
};

namespace platform::win {

// Internal messages: keyboard input handed to the owner thread of the top window
// (wParam: virtual key or 0, lParam: the character, plus the flag bits below), and the
// request to destroy a window on its owner thread.
constexpr UINT kMsgInput = 0x03F0;
constexpr UINT kMsgDestroy = 0x03F1;
constexpr LPARAM kInputRelease = LPARAM(1) << 40;
constexpr LPARAM kInputShift = LPARAM(1) << 41;
constexpr LPARAM kInputTap = LPARAM(1) << 42;    // a tap of the stylus (window_tap.cpp), by its serial
constexpr LPARAM kInputPaste = LPARAM(1) << 43;  // a pasted text (clipboard.cpp), by its serial
constexpr LPARAM kInputCharMask = 0x1FFFFF;

enum class Kind { App, Dialog, MessageBox, Proxy, Static, Edit, Button, ListBox, ListView, UpDown, SoftKeyBar };

struct ThreadQueue;

struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    ThreadQueue* sender = nullptr;
};

struct ThreadQueue {
    DWORD id = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::condition_variable cv;
    bool quit = false;
    int quitCode = 0;
    HWND activeWindow = nullptr;
    std::vector<int> swallowRelease;  // keys whose press the stand-in used: their release goes too
    // The top window that took each key's press: a release belongs to the same window, so a
    // key that closed a dialog never reaches the window under it.
    std::vector<std::pair<int, HWND>> pressedOn;
    // Shift was held with the key being handled (what GetKeyState would say): the edit
    // boxes' moving keys then extend the selection.
    bool shiftDown = false;
    // The thread waits in its message pump, which found nothing to take; with the pump's
    // filter and stop condition, for ThreadIdleLocked.
    bool waiting = false;
    HWND waitFilter = nullptr;
    UINT waitMin = 0, waitMax = 0;
    const std::function<bool()>* waitStop = nullptr;
};

// A rectangle of character cells, relative to the parent's client area (children) or to
// the content area of the screen (top-level windows).
struct Cells {
    int col = 0, row = 0, cols = 0, rows = 0;
};

// Edit boxes: wrapping as the box shows it.
struct WrappedLine {
    size_t start;   // index into the text
    size_t length;  // characters shown (without the line break)
};

// A box's lines in cells, kept from one change of its text, width or style to the next
// (EditLines): a long text (an archive) is wrapped once, not at every key and every screen.
struct EditLinesKept {
    bool made = false;
    uint64_t revision = 0;  // the window's textRevision they were made from
    size_t size = 0;
    int cols = 0;
    DWORD style = 0;
    std::vector<WrappedLine> lines;
};

struct EditState {
    size_t caret = 0;   // selection end, where typing goes
    size_t anchor = 0;  // selection start
    size_t limit = 30000;
    int firstLine = 0;
    bool numeric = false;
    mutable EditLinesKept kept;  // made by readers too, under the window lock as the record
};

struct ListBoxState {
    std::vector<std::u16string> items;
    int sel = -1;
    int top = 0;
};

struct ListViewRow {
    bool known = false;
    int image = -1;
    std::u16string text;
};

struct ListViewState {
    int count = 0;
    int sel = -1;
    int top = 0;
    HIMAGELIST images = nullptr;
    std::vector<std::u16string> columns;
    std::map<int, ListViewRow> rows;  // what the parent said when the view last painted
};

struct UpDownState {
    int lo = 0, hi = 100, pos = 0;
    HWND buddy = nullptr;
};

struct MenuItem {
    UINT flags = 0;
    UINT command = 0;
    std::u16string text;
    HMENU sub = nullptr;
};

struct Menu {
    std::vector<MenuItem> items;
};

struct SoftKey {
    UINT command = 0;
    std::u16string label;
    HMENU popup = nullptr;
};

struct OpenLevel {
    HMENU menu;
    int sel;
};

struct BarState {
    std::vector<SoftKey> keys;
    HMENU menu = nullptr;           // the menu whose popups the keys open
    std::map<int, UINT> overrides;  // key → SHMBOF_* bits in force
    int openKey = -1;               // the soft key whose popup is open, or -1
    std::vector<OpenLevel> open;    // the open popup and its open sub-popups
};

struct DialogState {
    DLGPROC proc = nullptr;
    bool ended = false;
    INT_PTR result = 0;
};

struct MessageBoxState {
    uint32_t keysBefore = 0;  // the serial of the last key pressed before the box appeared
    std::u16string caption;
    UINT type = 0;
    std::vector<std::pair<std::u16string, int>> buttons;
    bool ended = false;
    int result = 0;
};

struct Blit {
    Cells cells;
    Rect px;  // at the picture's own size
    std::shared_ptr<const Picture> picture;
};

struct Window {
    ~Window() {
        if (ownsImage && image) DeleteObject(image);
    }
    uintptr_t id = 0;
    HWND handle = nullptr;
    Kind kind = Kind::App;
    std::u16string className;
    std::u16string text;        // changed through SetText, or by an edit box's own editing:
    uint64_t textRevision = 0;  // both move this on
    DWORD style = 0, exStyle = 0;
    int ctrlId = 0;
    HWND parent = nullptr;  // children
    HWND owner = nullptr;   // top-level windows
    ThreadQueue* thread = nullptr;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    LPARAM userData = 0;
    Cells cells;
    Rect px;  // the same place in the handheld's pixels (relative as cells are)
    bool visible = false;
    bool needsPaint = false;
    std::vector<HWND> children;  // in creation order
    HWND focus = nullptr;        // top-level windows: the focused child
    HFONT font = nullptr;
    HBITMAP image = nullptr;  // pictures (SS_BITMAP)
    bool ownsImage = false;   // the picture was loaded from the dialog's template: it goes with the control
    WORD imageId = 0;
    std::vector<Blit> blits;  // pictures copied in by the window's painting

    EditState edit;
    UINT check = BST_UNCHECKED;
    ListBoxState list;
    ListViewState view;
    UpDownState updown;
    BarState bar;
    DialogState dialog;
    MessageBoxState box;
};

struct WindowClass {
    std::u16string name;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
};

struct System {
    std::mutex mu;
    std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
    uintptr_t nextId = 1;
    std::vector<HWND> zorder;  // top-level windows, bottom first
    std::vector<WindowClass> classes;
    std::unordered_map<DWORD, ThreadQueue*> threads;
    std::map<std::u16string, UINT> registeredMessages;
    UINT nextRegisteredMessage = 0xC000;
    std::unordered_map<uintptr_t, std::unique_ptr<Menu>> menus;
    uintptr_t nextMenu = 1;
    HWND mainWindow = nullptr;
    bool background = false;
    uint32_t keySerial = 0;  // counts the keys from the keyboard; a key's serial is in its MSG.time
    std::atomic<uint64_t> version{1};
    // Counts the times a pump went to wait with nothing to do, and the headless driver's own
    // moments that its waits look at (taken under changedMu, so that no waiter misses one).
    std::atomic<uint64_t> idles{0};
    std::mutex changedMu;  // with changed: wakes those who wait for the screen to change
    std::condition_variable changed;
};

// Notifications that a control produces under the lock and that are sent to its parent
// after the lock is released (msg.cpp's SendNotes).
struct Note {
    HWND to = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    alignas(8) unsigned char data[96]{};
    bool hasData = false;
};
using Notes = std::vector<Note>;

// ---- window_table.cpp ----

// The one instance, never destroyed (threads may still use it while the process ends).
System& Sys();
// Marks that something on the screen may have changed.
void Touch();
// All of the following expect the lock held.
Window* Find(HWND hWnd);
ThreadQueue* CurrentQueue();  // the calling thread's queue, made on first use
void WakeThread(ThreadQueue* queue);
Window* TopLevelOf(Window* w);
Window* SoftKeyBarOf(Window* topLevel);
bool IsControl(Kind kind);
HWND NewWindow(Kind kind, ThreadQueue* thread, std::unique_ptr<Window>& out);
// Replaces the window's text (every change of it goes through here or an edit box's editing).
void SetText(Window& w, std::u16string text);
void PostLocked(ThreadQueue* queue, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Class names compare without regard to case (no lock needed).
bool SameClassName(const std::u16string& a, LPCWSTR b);
// Creates a built-in control as a child of parent; null for a class that is not built in.
HWND CreateControlLocked(Window* parent, LPCWSTR className, LPCWSTR text, DWORD style, int id, const Cells& cells,
                         const Rect& px, HINSTANCE instance, WORD imageId, bool visible);
// Lock not held, on the owner thread: destroys a window with its children.
void DestroyNow(HWND hWnd);

// ---- window_stack.cpp ----

// All of the following expect the lock held unless said otherwise.
Window* TopWindow();  // the window that gets the keys (message boxes first)
Window* TopFrame();   // the topmost visible window other than a message box
bool IsFocusable(const Window* w);
// The controls of a top-level window that can take the focus, in the order of its children
// (the order that Tab and the arrow keys walk).
std::vector<Window*> FocusOrderLocked(const Window* topLevel);
void SetFocusLocked(Window* topLevel, Window* control);
// The focus moved by the dialog manager (a dialog's first focus, Tab, the arrow keys): a
// single-line edit box that gets it has its whole text selected, so typing replaces it.
// Multi-line boxes keep their caret (a chat's unsent text is not replaced by a key).
void DialogFocusLocked(Window* topLevel, Window* control);
void RemoveFromZOrder(HWND hWnd);
void PushTopLevel(Window* w);
// Ends the "running in the background" notice.
void EndBackground();
// Lock not held: shows the main window again when another copy asked this one to come
// forward (the handler that the first main window sets up).
void BringMainForward();
// After the top of the stack changed, the new top window of this thread is told it is
// active (the main window then gives the focus back to its contact view). lk holds the
// lock; it is released while the window's procedure runs.
void ActivateTop(std::unique_lock<std::mutex>& lk);
// Lock not held: tells the window now on top of the stack that it is active.
void ActivateTopWindow();
// Raises a top-level window with the windows it owns and shows it; false for a child.
bool BringForwardLocked(Window* w);
// The topmost window (not a message box) of the class and title (null: any), else a proxy
// already made for that class; null when there is neither.
HWND FindTopLevelLocked(LPCWSTR className, LPCWSTR windowName);
// Lock not held: a new proxy for the first copy's window of this class in another process;
// null when no other copy runs.
HWND ProxyForOtherCopy(LPCWSTR className);

// ---- msg.cpp ----

void SendNotes(Notes& notes);  // lock not held
// Calls the window's procedure or built-in handler on the current thread (lock not held).
LRESULT CallWindow(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The message pump shared by GetMessageW, PeekMessageW and the modal loops.
enum class Got { Message, Quit, Stopped, None };
Got Pump(MSG* out, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool wait,
         const std::function<bool()>& stop);
// Runs a modal loop on the calling thread until ended() holds (checked under the lock).
// Returns false when a WM_QUIT ended it (the quit message is posted again).
bool RunModal(const std::function<bool()>& ended);
// With the lock held: the queue's thread waits in its pump and nothing it could take has come
// since (a message, a sent message, painting, the quit, the end of its modal loop).
bool ThreadIdleLocked(const ThreadQueue* queue);
// Counts one more of the moments in System::idles and wakes those who wait for one.
void CountIdle();

// ---- control.cpp ----

// The built-in controls. ControlState runs under the lock and answers state messages;
// ControlInput runs on the owner thread without the lock and handles keys and painting;
// it returns whether the key was used.
LRESULT ControlState(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, Notes& notes, bool& handled);
bool ControlInput(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
void InitControl(Window& w);                              // sets a new control's state from its class and style
void NoteCommand(Notes& notes, Window& from, WORD code);  // WM_COMMAND to the parent
// Case-insensitive comparison for list searches (Latin letters, Polish ones included).
char16_t FoldCase(char16_t c);

// ---- control_edit.cpp ----

// The kinds' own parts, here and in the files below (lock held unless said otherwise).
LRESULT EditMessage(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
bool EditKey(Window& w, UINT msg, WPARAM wParam, Notes& notes);
// How many characters of the paragraph's rest [start, end) fit on one line (at least one is
// taken); the line breaks after the last blank within them, or inside a longer word.
using LineRoom = std::function<size_t(size_t start, size_t end)>;
// The lines of one paragraph (text without line breaks in [start, end)), appended to lines.
void WrapParagraph(const std::u16string& text, size_t start, size_t end, const LineRoom& room,
                   std::vector<WrappedLine>& lines);
std::vector<WrappedLine> WrapText(const std::u16string& text, const LineRoom& room);
std::vector<WrappedLine> WrapText(const std::u16string& text, int width);  // width characters a line
std::u16string DisplayedEditText(const Window& w);  // password boxes show '*'
// The box's lines in cells, as shown (a single-line box: one line); made again only after
// its text, width or style changed. Valid until the next change of the box.
const std::vector<WrappedLine>& EditLines(const Window& w);
// A pasted text into the box at its selection, as text: line ends kept in a multi-line
// box, made blanks in a single-line one. False (with the bell) when the box takes none of it.
bool EditPaste(Window& w, const std::u16string& text, Notes& notes);
// The selected text of the box; empty for a password box.
std::u16string EditSelectedText(const Window& w);

// ---- control_listbox.cpp ----

LRESULT ListBoxMessage(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
bool ListBoxKey(Window& w, UINT msg, WPARAM wParam, Notes& notes);
void ListBoxSelect(Window& w, int index, Notes& notes);  // moves the selection as the user does

// ---- control_listview.cpp ----

LRESULT ListViewMessage(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, Notes& notes, bool& handled);
bool ListViewKey(Window& w, UINT msg, WPARAM wParam, Notes& notes);
void ListViewPaint(HWND hWnd);

// ---- control_updown.cpp ----

LRESULT UpDownMessage(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
bool UpDownSpin(HWND upDown, int delta);  // lock not held, owner thread
Window* UpDownFor(Window& buddy);         // the up-down control whose buddy this is

// ---- window_input.cpp ----

// A key pressed before the message box now on top appeared is not the box's: it waits in
// its queue until the box is gone, so a box that came up while the thread was busy neither
// takes nor swallows the keys typed meanwhile.
bool InputWaitsForBox(const MSG& input);
// Display thread, lock held: the queue of the top window's thread for the next input from the
// person, and its serial; null (no input to post) when the input only brings the program back
// from the background, or no window takes input.
ThreadQueue* InputQueueLocked(DWORD* serial);
// Posts a key (kMsgInput) with its serial.
void PostInputLocked(ThreadQueue* queue, WPARAM wParam, LPARAM lParam, DWORD serial);
// Key routing on the owner thread: returns true with a message for the application
// loop to dispatch, or false when the stand-in used the key itself.
bool RouteInput(const MSG& input, MSG* out);
// Display thread: hands a key (or a tap, or a pasted text) to the owner thread of the window on top.
void DeliverKey(const KeyInput& key);
// The character as the code page has it: itself, or "?" when Windows-1250 has no such character.
char32_t InCodePage(char32_t ch);
// A message box's button as its soft key presses it (0 left, 1 right); lock held.
void MessageBoxButtonLocked(Window* box, int which);

// ---- window_tap.cpp ----

// Display thread: queues a tap for the owner thread of the top window.
void DeliverTap(const KeyInput& tap);
// Owner thread, lock held in lk (released while windows are called): carries out the tap
// that the input message stands for.
void RouteTap(const MSG& input, std::unique_lock<std::mutex>& lk);

// ---- clipboard.cpp ----

// Display thread: queues a pasted text for the owner thread of the top window.
void DeliverPaste(const KeyInput& paste);
// Owner thread, lock held in lk (released while notifications go out): puts the pasted text
// that the input message stands for into the focused edit box.
void RoutePaste(const MSG& input, std::unique_lock<std::mutex>& lk);
// Display thread, lock held: the selected text of the focused edit box of the top window,
// for the clipboard of the window front end; empty when there is none.
std::u16string SelectionToCopyLocked();

// ---- softkey.cpp ----

LRESULT BarMessage(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled);
// Soft keys and popups; run on the owner thread, lock not held.
bool SoftKeyInput(HWND topLevel, int vk, char32_t ch, bool release);
// A tap: chooses the item of the open popup at that depth (opens its sub-popup), or closes
// every open popup.
void SoftKeyChooseItem(HWND topLevel, int level, int index);
void SoftKeyCloseMenus(HWND topLevel);

// ---- menu.cpp ----

Menu* FindMenu(HMENU menu);  // lock held
HMENU BuildMenu(const MenuResource* res);

// ---- dialog_resources.cpp ----

// Resources of a module (no lock needed); null when missing.
const char16_t* ResourceString(HINSTANCE instance, UINT id);
const SoftKeyBarResource* ResourceSoftKeyBar(HINSTANCE instance, UINT id);
const MenuResource* ResourceMenu(HINSTANCE instance, UINT id);
const IconResource* ResourceIcon(HINSTANCE instance, UINT id);

// ---- dialog.cpp ----

// Dialog units to cells, and to the handheld's pixels.
Cells DialogUnitsToCells(int x, int y, int cx, int cy);
Rect DialogUnitsToPixels(int x, int y, int cx, int cy);

}  // namespace platform::win
