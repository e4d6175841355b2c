// A small program for the window system's tests: a main window with a soft-key bar (the
// popups "Kontakty" and "Menu"), an owner-data list view with two icons, and a dialog
// from a template. It records what its window and dialog procedures receive, and lets a
// test decide what a command does.
#pragma once

#include <functional>
#include <vector>

#include "platform/resource.h"
#include "platform/window.h"

namespace program {

// Resource numbers.
constexpr WORD kMainBar = 102;
constexpr WORD kDialogBar = 112;
constexpr WORD kDialog = 200;
constexpr int kListId = 2000;
constexpr int kEditId = 1003;
constexpr int kCheckId = 1005;
constexpr int kNoteId = 1019;  // a multi-line box that takes Enter
constexpr WORD kIconSun = 104, kIconRedSun = 109;
// Commands.
constexpr WORD kCmdDialogWithKeys = 150, kCmdDialogPlain = 151, kCmdAvailable = 108, kCmdBusy = 112, kCmdExit = 100,
               kCmdBack = 114, kCmdOk = 142, kCmdBackground = 160, kCmdPicture = 162;
constexpr WORD kPictureDialog = 201, kBitmapAbout = 116, kBitmapAdvert = 117;

extern const ModuleResources kResources;

int Main(HINSTANCE instance, HINSTANCE, LPWSTR, int show);

struct Event {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};
// What the main window and the dialog received: WM_COMMAND, WM_HOTKEY, WM_NOTIFY codes
// (wParam holds the code, lParam the row), and the dialog's result as WM_APP.
std::vector<Event> Events();
bool WaitForEvent(const std::function<bool(const Event&)>& match, int timeoutMs);

DWORD UiThread();
HWND MainWindow();
HWND ListView();
HWND MainBar();  // the main window's soft-key bar
// The rows the list view reports; set before or while the program runs.
void SetRowCount(int rows);
// Runs on the user-interface thread for every WM_COMMAND of the main window before the
// program's own handling; returning true skips that.
void OnCommand(std::function<bool(HWND, WORD)> handler);
// Opens the test dialog on the calling thread; keysOverridden asks it to take over Back,
// Action and the volume keys. Returns the dialog's result.
INT_PTR OpenDialog(HWND owner, bool keysOverridden);

}  // namespace program
