// The test program: see program.h.
#include "program.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/system.h"

namespace program {

namespace {

// Numbers 410, 412, 113 and 141 are the labels the bars in kBars refer to; 413 is the window title
// that Main loads. A number changed here must change there too.
const StringResource kStrings[] = {
    {410, u"Kontakty"}, {412, u"Menu"}, {113, u"Wróć"}, {141, u"OK"}, {413, u"Główne"},
};

const MenuItemResource kStatusItems[] = {
    {MF_STRING, kCmdAvailable, u"Dostępny", nullptr},
    {MF_STRING, kCmdBusy, u"Zaraz wracam", nullptr},
};
// The second field is the item count, kept by hand in each menu of this file, so adding an item to
// the array means raising it as well.
const MenuResource kStatusMenu = {0, 2, kStatusItems};

const MenuItemResource kContactItems[] = {
    {MF_STRING, kCmdDialogWithKeys, u"Dialog", nullptr},
    {MF_STRING, kCmdDialogPlain, u"Dialog bez klawiszy", nullptr},
    {MF_STRING, kCmdPicture, u"Obrazek", nullptr},
    {MF_STRING, kCmdBackground, u"W tło", nullptr},
};
const MenuResource kContactMenu = {0, 4, kContactItems};

const MenuItemResource kMainItems[] = {
    {MF_STRING, 128, u"Połącz z Internetem", nullptr}, {MF_SEPARATOR, 0, nullptr, nullptr},
    {MF_POPUP, 0, u"Zmień status", &kStatusMenu},      {MF_SEPARATOR, 0, nullptr, nullptr},
    {MF_STRING, kCmdExit, u"Wyjście", nullptr},
};
const MenuResource kMainMenu = {0, 5, kMainItems};

const MenuItemResource kBarPopups[] = {
    {MF_POPUP, 0, u"Kontakty", &kContactMenu},
    {MF_POPUP, 0, u"Menu", &kMainMenu},
};
const MenuResource kBarMenu = {102, 2, kBarPopups};
const MenuResource* const kMenus[] = {&kBarMenu};

const SoftKeyBarResource kBars[] = {
    {kMainBar, 102, 2, {{103, 410, 0}, {105, 412, 1}}},
    {kDialogBar, 0, 2, {{kCmdBack, 113, -1}, {kCmdOk, 141, -1}}},
};

const IconResource kIcons[] = {
    {kIconSun, "\xE2\x98\x80", 'o', IconColourYellow, false, "yellow sun", nullptr, 0},
    {kIconRedSun, "\xE2\x98\x80", 'x', IconColourRed, true, "red sun with description", nullptr, 0},
};

const DLGITEMTEMPLATEW kDialogItems[] = {
    {u"STATIC", u"Nazwa", 0xFFFF, SS_LEFT, 4, 6, 30, 9, 0},
    {u"EDIT", u"", kEditId, ES_LEFT | WS_TABSTOP, 35, 5, 59, 12, 0},
    {u"BUTTON", u"Dźwięk", kCheckId, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 35, 74, 8, 0},
    {u"EDIT", u"", kNoteId, ES_MULTILINE | ES_WANTRETURN | WS_TABSTOP, 4, 60, 94, 24, 0},
};
const DLGTEMPLATEW kDialogTemplate = {0, 0, 0, 103, 99, u"Próba", u"System", 8, 4, kDialogItems};
// A picture control, and a picture that the dialog copies in itself when it paints.
const DLGITEMTEMPLATEW kPictureItems[] = {
    {u"STATIC", nullptr, 0xFFFF, SS_BITMAP, 5, 5, 20, 20, kBitmapAbout},
};
const DLGTEMPLATEW kPictureTemplate = {0, 0, 0, 122, 110, u"Obrazek", u"System", 8, 1, kPictureItems};
const DLGTEMPLATEW* const kDialogs[] = {&kDialogTemplate, &kPictureTemplate};
// Runs parallel to kDialogs: kResources passes one count, taken from kDialogs, for both arrays, so
// they must keep the same length and order.
const WORD kDialogIds[] = {kDialog, kPictureDialog};

// A picture of one colour as a 24-bit BMP file.
template <int W, int H>
constexpr auto Bmp(unsigned char r, unsigned char g, unsigned char b) {
    // BMP rows are padded to a multiple of four bytes: 51 pixels take 153 bytes and round up to
    // 156, while 24 pixels take exactly 72.
    constexpr int rowBytes = (W * 3 + 3) / 4 * 4;
    // 54 is the 14-byte file header plus the 40-byte info header, so pixels start at offset 54.
    // The 51 by 45 picture comes to 54 + 156 * 45 = 7074 bytes.
    constexpr int size = 54 + rowBytes * H;
    // Zero filling matters: the header fields not set below and the padding at the end of each row
    // rely on it.
    std::array<unsigned char, size> out{};
    // Writes the low byte first, as BMP requires, whatever the byte order of the machine: 7074
    // (0x1BA2) becomes A2 1B 00 00.
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++) out[size_t(at + i)] = (v >> (8 * i)) & 0xFF;
    };
    out[0] = 0x42;  // "BM"
    out[1] = 0x4D;
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, W);
    put32(22, H);
    out[26] = 1;   // planes
    out[28] = 24;  // bits per pixel
    put32(34, uint32_t(rowBytes * H));
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // A positive height means the bottom row is stored first, which makes no difference
            // with a single colour. Within a pixel the order is blue, green, red, so yellow (255,
            // 255, 0) is stored as 0, 255, 255.
            size_t p = size_t(54 + y * rowBytes + x * 3);
            out[p] = b;
            out[p + 1] = g;
            out[p + 2] = r;
        }
    return out;
}
constexpr auto kAboutPicture = Bmp<51, 45>(255, 255, 255);
constexpr auto kAdvertPicture = Bmp<24, 32>(255, 255, 0);
const BitmapResource kBitmaps[] = {
    {kBitmapAbout, kAboutPicture.data(), kAboutPicture.size()},
    {kBitmapAdvert, kAdvertPicture.data(), kAdvertPicture.size()},
};

// Never destroyed: the program's thread may still record while the test process ends.
struct Recorder {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<Event> events;
    std::function<bool(HWND, WORD)> commandHandler;
};
Recorder& recorder = *new Recorder;
// Guards events and commandHandler, which the test's threads and the program's thread both use.
// The handles and numbers below are atomic instead, so they can be read without this lock.
std::mutex& mu = recorder.mu;
std::condition_variable& changed = recorder.changed;
std::vector<Event>& events = recorder.events;
std::function<bool(HWND, WORD)>& commandHandler = recorder.commandHandler;
std::atomic<DWORD> uiThread{0};
std::atomic<HWND> mainWindow{nullptr};
std::atomic<HWND> listView{nullptr};
std::atomic<HWND> mainBar{nullptr};
std::atomic<int> rowCount{3};
HINSTANCE instanceHandle = nullptr;

// Runs on the thread that received the message and stores that thread's id, so a test can compare
// it with UiThread(). Each new event wakes the waiters in WaitForEvent, which then search the list
// again.
void Record(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> lk(mu);
    events.push_back({hwnd, msg, wParam, lParam, GetCurrentThreadId()});
    changed.notify_all();
}

INT_PTR DialogProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG: {
            SHINITDLGINFO init{SHIDIM_FLAGS, dlg, SHIDIF_SIZEDLGFULLSCREEN};
            SHMENUBARINFO bar{36, dlg, 0, kDialogBar, instanceHandle, 0, 0, nullptr, 0};
            // Ending with -1 makes a failed setup visible to the caller of OpenDialog as the
            // dialog's result.
            if (!SHInitDialog(&init) || !SHCreateMenuBar(&bar)) {
                EndDialog(dlg, -1);
                return TRUE;
            }
            SetWindowTextW(dlg, u"Próba");
            // lParam is the last argument of DialogBoxIndirectParamW, which OpenDialog sets to 1
            // or 0. With 1, these keys are taken over and come back as WM_HOTKEY, with the key
            // code in the high word of lParam.
            if (lParam)
                for (WPARAM key : {WPARAM(0x1B), WPARAM(0x75), WPARAM(0x76), WPARAM(0x0D)})
                    SendMessageW(bar.hwndMB, SHCMBM_OVERRIDEKEY, key, 0x30003);
            return TRUE;
        }
        case WM_COMMAND:
            Record(dlg, msg, wParam, lParam);
            // The command is recorded before the dialog ends. Commands other than these two are
            // only recorded and leave the dialog open.
            if (LOWORD(wParam) == kCmdOk) EndDialog(dlg, IDOK);
            if (LOWORD(wParam) == kCmdBack) EndDialog(dlg, 1002);
            return TRUE;
        case WM_HOTKEY:
            Record(dlg, msg, wParam, lParam);
            // Back is passed on to the focused control so that it can still delete text in an edit
            // box; the other keys are only recorded.
            if (HIWORD(lParam) == 0x1B) SHSendBackToFocusWindow(msg, wParam, lParam);
            return TRUE;
        default: return FALSE;
    }
}

INT_PTR PictureProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    // Static because it is loaded in WM_INITDIALOG and used in later calls for WM_PAINT.
    static HBITMAP advert = nullptr;
    switch (msg) {
        case WM_INITDIALOG: {
            SHINITDLGINFO init{SHIDIM_FLAGS, dlg, SHIDIF_SIZEDLGFULLSCREEN};
            SHMENUBARINFO bar{36, dlg, 0, kDialogBar, instanceHandle, 0, 0, nullptr, 0};
            SHInitDialog(&init);
            SHCreateMenuBar(&bar);
            advert = LoadBitmapW(instanceHandle, MAKEINTRESOURCEW(kBitmapAdvert));
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(dlg, &ps);
            HDC memory = CreateCompatibleDC(dc);
            HANDLE old = SelectObject(memory, advert);
            BitBlt(dc, 0, 160, 176, 200, memory, 0, 0, SRCCOPY);
            // The bitmap must be out of the memory DC before the DC is deleted, since the next
            // WM_PAINT selects it again.
            SelectObject(memory, old);
            DeleteDC(memory);
            EndPaint(dlg, &ps);
            return TRUE;
        }
        case WM_COMMAND: EndDialog(dlg, LOWORD(wParam)); return TRUE;
        default: return FALSE;
    }
}

LRESULT Notify(HWND hWnd, const NMHDR* hdr) {
    switch (hdr->code) {
        case LVN_GETDISPINFOW: {
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(hdr));
            Record(hWnd, WM_NOTIFY, WPARAM(LVN_GETDISPINFOW), info->item.iItem);
            if (info->item.mask & LVIF_TEXT) {
                std::string text = "Wiersz " + std::to_string(info->item.iItem);
                // Leaves room for the terminating zero: with cchTextMax of 6, "Wiersz 2" is cut to
                // the five characters "Wiers" and the zero goes to index 5.
                int n = std::min(int(text.size()), info->item.cchTextMax - 1);
                for (int i = 0; i < n; i++) info->item.pszText[i] = char16_t(text[size_t(i)]);
                info->item.pszText[n] = 0;
            }
            // Even rows get image 0 and odd rows image 1, matching the order in which MainProc
            // adds the icons: yellow sun, then red sun.
            if (info->item.mask & LVIF_IMAGE) info->item.iImage = info->item.iItem % 2;
            return 0;
        }
        case LVN_ITEMCHANGED:
        case LVN_ITEMACTIVATE: {
            auto* lv = reinterpret_cast<const NMLISTVIEW*>(hdr);
            Record(hWnd, WM_NOTIFY, WPARAM(hdr->code), lv->iItem);
            return 0;
        }
        default: return 0;
    }
}

LRESULT MainProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE: {
            SHMENUBARINFO bar{36, hWnd, 0, kMainBar, instanceHandle, 0, 0, nullptr, 0};
            // Returning -1 from WM_CREATE cancels the window: CreateWindowExW then gives null and
            // Main returns 2.
            if (!SHCreateMenuBar(&bar)) return -1;
            mainBar = bar.hwndMB;
            SendMessageW(bar.hwndMB, SHCMBM_OVERRIDEKEY, 0x1B, 0x30003);
            RECT r;
            GetClientRect(hWnd, &r);
            HWND view = CreateWindowExW(
                0, WC_LISTVIEWW, nullptr, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER, 0, 0,
                r.right, r.bottom, hWnd, reinterpret_cast<HMENU>(kListId), instanceHandle, nullptr);
            if (!view) return -1;
            HIMAGELIST images = ImageList_Create(16, 16, ILC_MASK, 0, 0);
            for (WORD id : {kIconSun, kIconRedSun})
                if (ImageList_ReplaceIcon(images, -1, LoadIconW(instanceHandle, MAKEINTRESOURCEW(id))) < 0) return -1;
            SendMessageW(view, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
            LVCOLUMNW column{LVCF_FMT | LVCF_WIDTH | LVCF_SUBITEM, LVCFMT_LEFT, r.right - 8, nullptr, 0, 0};
            if (SendMessageW(view, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)) == -1) return -1;
            // An LVS_OWNERDATA list holds no rows of its own. It gets only their number here and
            // asks for text and image through LVN_GETDISPINFOW, which Notify answers.
            SendMessageW(view, LVM_SETITEMCOUNT, WPARAM(rowCount.load()), 0);
            listView = view;
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) SetFocus(listView);
            return 0;
        case WM_NOTIFY:
            if (wParam == WPARAM(kListId)) return Notify(hWnd, reinterpret_cast<const NMHDR*>(lParam));
            return 0;
        case WM_COMMAND: {
            Record(hWnd, msg, wParam, lParam);
            WORD command = LOWORD(wParam);
            std::function<bool(HWND, WORD)> handler;
            {
                // The handler is copied under the lock but called without it. It may therefore
                // open a dialog or call Events() or OnCommand(), which lock the same non-recursive
                // mutex and would otherwise deadlock.
                std::lock_guard<std::mutex> lk(mu);
                handler = commandHandler;
            }
            if (handler && handler(hWnd, command)) return 0;
            if (command == kCmdDialogWithKeys || command == kCmdDialogPlain) {
                // Blocks in the dialog's own message loop until it ends. The WM_APP event
                // therefore comes after the events of the dialog and tells a waiting test that it
                // has closed.
                INT_PTR result = OpenDialog(hWnd, command == kCmdDialogWithKeys);
                Record(hWnd, WM_APP, WPARAM(result), 0);
            }
            if (command == kCmdPicture) {
                HRSRC found = FindResourceW(instanceHandle, MAKEINTRESOURCEW(kPictureDialog), RT_DIALOG);
                auto* tmpl = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(instanceHandle, found)));
                DialogBoxIndirectParamW(instanceHandle, tmpl, hWnd, PictureProc, 0);
            }
            if (command == kCmdBackground) SHNavigateBack();
            // Leads to WM_DESTROY, which posts the quit message with 7; that ends the loop in
            // Main, and 7 becomes its return value.
            if (command == kCmdExit) DestroyWindow(hWnd);
            return 0;
        }
        case WM_HOTKEY: Record(hWnd, msg, wParam, lParam); return 0;
        case WM_DESTROY: PostQuitMessage(7); return 0;
        default: return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
}

}  // namespace

const ModuleResources kResources = {
    kStrings,
    std::size(kStrings),
    kDialogs,
    kDialogIds,
    std::size(kDialogs),
    kMenus,
    std::size(kMenus),
    kBars,
    std::size(kBars),
    kIcons,
    std::size(kIcons),
    kBitmaps,
    std::size(kBitmaps),
};

INT_PTR OpenDialog(HWND owner, bool keysOverridden) {
    HRSRC found = FindResourceW(instanceHandle, MAKEINTRESOURCEW(kDialog), RT_DIALOG);
    auto* tmpl = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(instanceHandle, found)));
    return DialogBoxIndirectParamW(instanceHandle, tmpl, owner, DialogProc, keysOverridden ? 1 : 0);
}

// Returns 1 if the class cannot be registered, 2 if the window cannot be created, and otherwise
// the code carried by the quit message.
int Main(HINSTANCE instance, HINSTANCE, LPWSTR, int show) {
    instanceHandle = instance;
    uiThread = GetCurrentThreadId();
    // The lock of the first copy, so that a request to come forward can reach this one.
    CreateMutexW(nullptr, FALSE, u"Proba");
    InitCommonControls();
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = instance;
    wc.lpszClassName = u"Proba";
    if (!RegisterClassW(&wc)) return 1;
    WCHAR title[30];
    LoadStringW(instance, 413, title, 30);
    HWND main = CreateWindowExW(0, u"Proba", title, WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    if (!main) return 2;
    // Set only after WM_CREATE has succeeded, so a thread that sees a window here also finds the
    // bar and the list view set.
    mainWindow = main;
    ShowWindow(main, show);
    UpdateWindow(main);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return int(m.wParam);
}

std::vector<Event> Events() {
    std::lock_guard<std::mutex> lk(mu);
    return events;
}

// Searches the whole history, so an event recorded before the call also counts and returns at
// once. match runs with the mutex held and must not call Events() or OnCommand(). The result is
// false if nothing matched in time.
bool WaitForEvent(const std::function<bool(const Event&)>& match, int timeoutMs) {
    std::unique_lock<std::mutex> lk(mu);
    return changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        for (const Event& e : events)
            if (match(e)) return true;
        return false;
    });
}

DWORD UiThread() {
    return uiThread;
}
HWND MainWindow() {
    return mainWindow;
}
HWND ListView() {
    return listView;
}
HWND MainBar() {
    return mainBar;
}
void SetRowCount(int rows) {
    rowCount = rows;
}

// An empty function removes the handler, as MainProc checks for one before calling. A command
// already being handled keeps the copy it took.
void OnCommand(std::function<bool(HWND, WORD)> handler) {
    std::lock_guard<std::mutex> lk(mu);
    commandHandler = std::move(handler);
}

}  // namespace program
