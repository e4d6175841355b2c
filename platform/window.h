// The window system of the stand-in: windows owned by threads, per-thread message queues,
// modal dialogs and message boxes on any thread, the built-in controls, soft-key bars,
// fonts, icons and image lists, string and dialog resources.
//
// Model: every window belongs to the thread that created it and its procedure runs only
// there. SendMessageW to a window of another thread queues the message and waits, serving
// messages sent to the caller's own windows meanwhile. The built-in controls keep their
// state under the window system's lock and answer their state messages on the calling
// thread, so any thread may set or read a control's text. The display thread composes the
// stack of top-level windows and routes each key to the thread that owns the top window.
//
// The declarations come in one section per file that defines them (platform/win/, and the
// shell's and the pictures' files in platform/sys/ and platform/front/).
#pragma once

#include "platform/resource.h"
#include "platform/types.h"

// The handheld's input-mode message for edit boxes: IM_NUMBERS switches a box to digits.
#define EM_SETINPUTMODE 0x00DE
#define IM_SPELL        0
#define IM_AMBIG        1
#define IM_NUMBERS      2

// ---- win/msg.cpp: messages and the loop ----

LRESULT SendMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL GetMessageW(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hWnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProcW(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
#define PM_NOREMOVE 0
#define PM_REMOVE   1

// ---- win/window_api.cpp: windows ----

// WM_CREATE carries a CREATESTRUCTW; the program's creation data is its first field.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
WORD RegisterClassW(const WNDCLASSW* wc);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int cmdShow);
BOOL UpdateWindow(HWND hWnd);
HWND SetFocus(HWND hWnd);
HWND GetFocus();
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
BOOL SetForegroundWindow(HWND hWnd);
BOOL SetWindowTextW(HWND hWnd, LPCWSTR text);
int GetWindowTextW(HWND hWnd, LPWSTR buffer, int maxCount);
int GetWindowTextLengthW(HWND hWnd);
BOOL GetClientRect(HWND hWnd, RECT* rect);
BOOL GetWindowRect(HWND hWnd, RECT* rect);
LONG GetWindowLongW(HWND hWnd, int index);
LONG SetWindowLongW(HWND hWnd, int index, LONG value);
LPARAM GetWindowUserData(HWND hWnd);               // the window's pointer-sized user data
LPARAM SetWindowUserData(HWND hWnd, LPARAM data);  // returns the previous value
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* processId);
#define GWL_STYLE    (-16)
#define GWL_ID       (-12)
#define GWL_USERDATA (-21)
UINT RegisterWindowMessageW(LPCWSTR name);
void InitCommonControls();  // the controls are always there

// ---- win/dialog_resources.cpp: resources of a module ----

HRSRC FindResourceW(HINSTANCE instance, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
LPVOID LockResource(HGLOBAL data);

// ---- win/dialog.cpp: dialogs ----

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND owner, DLGPROC proc, LPARAM initParam);
BOOL EndDialog(HWND dlg, INT_PTR result);
HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND hWnd);
BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR buffer, int maxCount);
LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
// Full-screen dialogs.
BOOL SHInitDialog(SHINITDLGINFO* info);

// ---- win/dialog_messagebox.cpp ----

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---- win/softkey.cpp: soft-key bars, the Back key, returning to the previous application ----

BOOL SHCreateMenuBar(SHMENUBARINFO* info);
void SHSendBackToFocusWindow(UINT msg, WPARAM wParam, LPARAM lParam);
void SHNavigateBack();

// ---- win/menu.cpp ----

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
HMENU SHGetSubMenu(HWND menuBar, UINT popupIndex);  // stand-in for SHCMBM_GETSUBMENU's result

// ---- sys/shell.cpp ----

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);

// ---- win/gdi.cpp: strings, icons, fonts, image lists, metrics, painting, vibration ----

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int maxCount);
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
HFONT CreateFontIndirectW(const LOGFONTW* font);
BOOL DeleteObject(HANDLE object);
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
int ImageList_GetImageCount(HIMAGELIST list);
int GetSystemMetrics(int index);
// Painting: a window procedure draws pictures in WM_PAINT through a memory context and a
// block copy; the compositor keeps what was copied into the window and turns it into cells.
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HANDLE SelectObject(HDC dc, HANDLE object);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
#define SRCCOPY 0x00CC0020

// Vibration (the terminal flashes while the device would vibrate).
HRESULT Vibrate(DWORD noteCount, const void* notes, BOOL repeat, DWORD timeout);
HRESULT VibrateStop();

// ---- front/display.cpp: the program out of sight ----

// A message arrived: when the program is out of sight (inside tmux its window is not the
// current one or its session has nobody attached, or the terminal reported that it lost
// the focus) the terminal rings once, so that tmux flags the window and the terminal can
// raise its own notice.
void NotifyMessageArrival();
// A conversation waiting to be read, as the program names it to the front ends: the contact's
// number and its name.
struct UNREADCONVERSATION {
    DWORD id;
    WCHAR name[33];
};
// The conversations with messages not read yet: count of them, the first namedCount of them
// named. While count is not 0 the terminal's title (and the desktop window's) is the main
// window's title after "(count) ". The window client also puts up a notice of the desktop,
// "Nowa wiadomość od <name>", for each named conversation that starts to wait while the window
// is out of sight, and takes it down once that conversation is no longer waiting.
void SetUnreadConversations(int count, const UNREADCONVERSATION* named, int namedCount);

// ---- front/entry.cpp: the terminal the program was started from ----

// Tells the person who started the program, on its standard error, one line of text (without
// its line end): with the terminal front end once the terminal is the shell's again (the
// program has ended), otherwise at once.
void ReportOnStandardError(LPCWSTR text);

// ---- front/pictures.cpp ----

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// Pictures: a file decoded into a bitmap (PNG, JPEG, GIF, BMP); null when it cannot be read.
HBITMAP SHLoadImageFile(LPCWSTR path);
BOOL GetBitmapSize(HBITMAP bitmap, int* width, int* height);
