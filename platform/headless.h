// The headless front end and its test driver. A test starts the real program (its
// WinMain) on a thread of its own with the display thread running this front end, then
// acts as a person through the same input path as the keyboard and reads what a person
// would see. Every text is UTF-16, so tests compiled into any code page agree.
//
// The program's state is global: each test that starts it runs in a process of its own.
// Waits poll what is shown, with a time limit; none sleeps a fixed time.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/frontend.h"
#include "platform/resource.h"
#include "platform/types.h"

namespace platform::headless {

struct Options {
    std::string appDataFolder;  // passed to platform::testing::SetAppDataFolder when not empty
    std::u16string commandLine;
    int showCommand = 5;  // SW_SHOW
    // A front end that shows every frame too, made on the display thread (the window front
    // end under a virtual display, for the window's benchmarks): a frame counts as given, and
    // reaches OnFrame's hook, once it has shown it. Keys still come from the driver alone.
    std::function<std::unique_ptr<FrontEnd>()> mirror;
};

// Starts the display thread with the headless front end, then winMain on a new thread.
// False when the driver is already running.
bool Start(WinMainProc winMain, const ModuleResources* resources, const Options& options = {});
// Ends the display thread (the program's thread is left to end by itself).
void Stop();

// Input, as a person gives it. Keys are queued in order; they reach the program through
// the display thread like keys of the keyboard.
void PressSoftKey(int which);               // 1 = left (F1), 2 = right (F2)
void PressKey(int vk, bool shift = false);  // a press and its release
void Type(const std::u16string& text);      // one character after another (a control character is Ctrl and its letter)
void Paste(const std::u16string& text);     // a pasted text, whole (no surrogate pairs)
void ComeIntoView();                        // the terminal reports the focus back
// Presses the soft key labelled path[0], then picks each further label in the open popup
// (moving with Down, choosing with Enter). False when a label did not appear in time.
bool ChooseMenu(std::initializer_list<std::u16string> path, int timeoutMs = 5000);
// Presses the button of the message box on top. False when no such button appeared.
bool AnswerMessageBox(const std::u16string& button, int timeoutMs = 5000);

// What a person sees.
std::u16string TopWindowTitle();     // the title of the top window under any message box
std::u16string ControlText(int id);  // a control of that window, as shown (passwords as '*')
bool ControlChecked(int id);         // a check box of that window
int FocusedControl();                // the identifier of the focused control, or 0
struct ListRow {
    int iconId = 0;  // the icon resource shown, 0 when none
    std::u16string text;
    bool selected = false;
};
std::vector<ListRow> ListRows();  // the rows of the list view on screen
std::vector<std::u16string> ListBoxItems(int id, int* selected = nullptr);
struct MessageBoxView {
    std::u16string caption;
    std::u16string text;
    unsigned icon = 0;  // MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONINFORMATION or 0
    std::vector<std::u16string> buttons;
};
std::optional<MessageBoxView> TopMessageBox();
std::u16string SoftKeyLabel(int which);    // 1 = left, 2 = right, as on the soft-key row
std::vector<std::u16string> PopupItems();  // the innermost open popup; separators as ""
int PopupSelection();                      // its selected item, -1 when none is open
bool InBackground();                       // the "running in the background" notice is shown
std::u16string ScreenText();               // 20 lines of 40 columns, joined by '\n'
std::vector<PicturePlacement> Pictures();  // the pictures on the screen, in cells
int BellCount();                           // the default sound, and the ring of a copy asked to come forward
bool Flashing();
int AttentionCount();  // messages announced (NotifyMessageArrival)
int UnreadShown();     // the unread conversations of the last screen's title

// The frames the display thread has given the front end so far, and a hook called on the
// display thread with each of them as it is given (the mark of "drawn" for the end-to-end
// benchmarks). The hook must be quick and must not call the driver's reads, which compose a
// screen of their own; an empty hook removes it.
uint64_t FrameCount();
void OnFrame(std::function<void(const Screen&)> hook);

// Waits.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs);
bool WaitForText(const std::u16string& text, int timeoutMs);  // on the screen or in a shown text
std::optional<int> WaitForExit(int timeoutMs);                // WinMain's exit code
// Until every key given so far was handed to the thread of the window on top (queued there,
// whether or not that thread has taken it yet).
bool WaitForKeysDelivered(int timeoutMs);
// Until every key given so far was handed on and every thread that owns a window waits in its
// message loop with nothing left to take: what the keys, and whatever the program posted
// meanwhile, asked for is done. Work of the program's other threads (a connection, a timer) is
// not waited for.
bool WaitForIdle(int timeoutMs);

}  // namespace platform::headless
