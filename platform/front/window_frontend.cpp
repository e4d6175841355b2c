// The window front end, and RunWithWindow, the window client's way in (mobiczat-okno alone
// links this file): the handheld in a desktop window. The 240 × 320 screen is painted
// from the compositor's elements (front/window_paint.cpp) and shown at a whole-number scale
// (2× at first) inside a dark bezel; the window can be resized and the scale follows it.
// While the handheld vibrates the bezel glows.
//
// Input: the keys as in the terminal (F1 and F2 the soft keys, Esc Back, Enter Action, the
// arrows, Tab, Page Up and Down the volume keys, Backspace, Delete, Home, End), letters
// through SDL's text input (Polish ones too, from any keyboard layout), the editing keys
// (Ctrl+A, E, U, W; Ctrl+V and Ctrl+C with the desktop's clipboard), and the stylus: a
// click of the left button is a tap on the element under it, a double click a double tap.
//
// The display thread's one wait covers both the window's events and the wake-up descriptor:
// a helper thread watches the descriptor while the display thread waits for events, and
// posts an event when it becomes readable; nothing wakes periodically.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <SDL_ttf.h>

#include "platform/display.h"
#include "platform/entry.h"
#include "platform/front/entry_internal.h"
#include "platform/front/taps_internal.h"
#include "platform/front/window_frontend_internal.h"
#include "platform/terminal.h"
#include "platform/types.h"
#include "platform/unicode.h"
#include "platform/win/window_internal.h"

namespace platform::window {

namespace {

constexpr int kBezelPx = 14;
constexpr int kStartScale = 2;
// The bezel's colour, and while the handheld vibrates.
constexpr SDL_Color kBezel{38, 40, 46, 255};
constexpr SDL_Color kBezelGlowing{240, 150, 30, 255};

class WindowFrontEnd : public FrontEnd {
public:
    WindowFrontEnd(SDL_Window* window, std::shared_ptr<Fonts> fonts) : window_(window), fonts_(std::move(fonts)) {
        // The screen's text is laid out in the pixels of these fonts.
        win::SetTextMetrics(TextMetricsOf(fonts_));
        wakeEvent_ = SDL_RegisterEvents(1);
        if (pipe(stopPipe_) != 0) stopPipe_[0] = stopPipe_[1] = -1;
        watcher_ = std::thread([this] { Watch(); });
        SDL_StartTextInput();
    }

    ~WindowFrontEnd() override {
        {
            std::lock_guard<std::mutex> lk(mu_);
            quit_ = true;
        }
        cv_.notify_all();
        if (stopPipe_[1] >= 0) (void)!write(stopPipe_[1], "x", 1);
        watcher_.join();
        for (int fd : stopPipe_)
            if (fd >= 0) close(fd);
        SDL_StopTextInput();
        SDL_DestroyWindow(window_);
        win::SetTextMetrics({});
        fonts_.reset();
        TTF_Quit();
        SDL_Quit();
    }

    void Present(const Screen& screen) override {
        last_ = std::make_unique<Screen>(screen);
        Show();
        ShowTitle(screen);
        Announce(screen.waiting);
    }

    bool ReadKey(KeyInput& key, int wakeFd, int timeoutMs) override {
        if (!pending_.empty()) {
            key = pending_.front();
            pending_.pop_front();
            return true;
        }
        Arm(wakeFd);
        Uint32 start = SDL_GetTicks();
        while (true) {
            int wait = -1;
            if (timeoutMs >= 0) {
                wait = timeoutMs - int(SDL_GetTicks() - start);
                if (wait <= 0) return false;
            }
            SDL_Event e;
            if (!(wait < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, wait))) continue;
            if (e.type == wakeEvent_) return false;
            if (Translate(e)) {
                key = pending_.front();
                pending_.pop_front();
                return true;
            }
        }
    }

    void Bell() override { SDL_FlashWindow(window_, SDL_FLASH_BRIEFLY); }

    void Flash(bool on) override {
        flashing_ = on;
        Show();
    }

    bool NavigateBack() override { return false; }

    // A message arrived: out of sight the window asks for attention until it has the focus.
    void Attention() override {
        if (!OutOfSight()) return;
        SDL_FlashWindow(window_, SDL_FLASH_UNTIL_FOCUSED);
        askedAttention_ = true;
    }

    void ComeForward() override {
        SDL_RestoreWindow(window_);
        SDL_RaiseWindow(window_);
        SDL_FlashWindow(window_, SDL_FLASH_BRIEFLY);
    }

private:
    bool OutOfSight() const {
        Uint32 flags = SDL_GetWindowFlags(window_);
        return !(flags & SDL_WINDOW_INPUT_FOCUS) || (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
    }

    // The window's title is the main window's, after "(n) " while n conversations wait, as the
    // terminal's is.
    void ShowTitle(const Screen& screen) {
        std::u16string title = screen.title.empty() ? u"Mobiczat" : screen.title;
        if (screen.unread > 0) {
            std::string count = "(" + std::to_string(screen.unread) + ") ";
            title.insert(0, std::u16string(count.begin(), count.end()));
        }
        if (title == shownTitle_) return;
        shownTitle_ = title;
        SDL_SetWindowTitle(window_, Utf8FromWide(std::u16string_view(title)).c_str());
    }

    // A conversation that starts to wait while the window is out of sight gets a notice of the
    // desktop, which goes once the conversation no longer waits (its chat was opened). The
    // notice names the sender, never the message: others may see the screen.
    void Announce(const std::vector<WaitingConversation>& waiting) {
        std::set<uint32_t> now;
        for (const WaitingConversation& w : waiting) {
            now.insert(w.id);
            if (!waiting_.count(w.id) && OutOfSight()) {
                notices_.Show(w.id, u"Nowa wiadomość od " + w.name);
                announced_.insert(w.id);
            }
        }
        for (auto it = announced_.begin(); it != announced_.end();) {
            if (now.count(*it)) {
                ++it;
                continue;
            }
            notices_.Withdraw(*it);
            it = announced_.erase(it);
        }
        waiting_ = std::move(now);
    }

    // The screen's place in the window: the largest whole scale that fits inside the bezel.
    SDL_Rect ScreenPlace() const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        int scale = std::max(1, std::min((w - 2 * kBezelPx) / kScreenWidthPx, (h - 2 * kBezelPx) / kScreenHeightPx));
        int sw = kScreenWidthPx * scale, sh = kScreenHeightPx * scale;
        return SDL_Rect{(w - sw) / 2, (h - sh) / 2, sw, sh};
    }

    void Show() {
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        if (!target) return;
        const SDL_Color& c = flashing_ ? kBezelGlowing : kBezel;
        Uint32 bezel = SDL_MapRGB(target->format, c.r, c.g, c.b);
        SDL_FillRect(target, nullptr, bezel);
        if (last_) {
            SDL_Surface* screen = PaintScreen(*last_, *fonts_);
            if (screen) {
                SDL_Rect place = ScreenPlace();
                SDL_BlitScaled(screen, nullptr, target, &place);
                SDL_FreeSurface(screen);
            }
        }
        SDL_UpdateWindowSurface(window_);
    }

    // Turns one event into input (queued in pending_); false when it gave none.
    bool Translate(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
                // Closing the window ends the program as the exit command does.
                display::RequestClose();
                return false;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    e.window.event == SDL_WINDOWEVENT_RESIZED)
                    Show();
                // In sight again: the request for attention is over, whatever the window manager
                // does about it.
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && askedAttention_) {
                    SDL_FlashWindow(window_, SDL_FLASH_CANCEL);
                    askedAttention_ = false;
                }
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                    // In view again: a program sent to the background comes back.
                    KeyInput inView;
                    inView.inView = true;
                    pending_.push_back(inView);
                    return true;
                }
                return false;
            case SDL_TEXTINPUT: {
                for (char32_t ch : DecodeUtf8(e.text.text))
                    if (ch >= 0x20 && ch != 0x7F) pending_.push_back(KeyInput(0, ch));
                return !pending_.empty();
            }
            case SDL_KEYDOWN: {
                if (EditingKey(e.key.keysym)) return !pending_.empty();
                int vk = VirtualKey(e.key.keysym.sym);
                if (!vk) return false;
                pending_.push_back(KeyInput(vk, 0, (e.key.keysym.mod & KMOD_SHIFT) != 0));
                return true;
            }
            case SDL_MOUSEBUTTONDOWN: {
                if (e.button.button != SDL_BUTTON_LEFT || !last_) return false;
                SDL_Rect place = ScreenPlace();
                if (e.button.x < place.x || e.button.y < place.y) return false;
                int scale = place.w / kScreenWidthPx;
                int x = (e.button.x - place.x) / scale, y = (e.button.y - place.y) / scale;
                if (x >= kScreenWidthPx || y >= kScreenHeightPx) return false;
                KeyInput tap;
                tap.tap = taps::AtPixel(*last_, x, y);
                tap.doubleTap = e.button.clicks >= 2;
                if (tap.tap.kind == TapKind::None) return false;
                pending_.push_back(tap);
                return true;
            }
            default: return false;
        }
    }

    // The keyboard's editing keys, Ctrl with a letter of the layout (AltGr, which some
    // layouts give as Ctrl and Alt, types letters instead): A, E, U and W edit the line,
    // V pastes the desktop's clipboard, C copies the focused box's selection to it. False
    // for any other key.
    bool EditingKey(const SDL_Keysym& key) {
        if (!(key.mod & KMOD_CTRL) || (key.mod & KMOD_ALT)) return false;
        switch (key.sym) {
            case SDLK_a: pending_.push_back(KeyInput(0, kCtrlA)); return true;
            case SDLK_e: pending_.push_back(KeyInput(0, kCtrlE)); return true;
            case SDLK_u: pending_.push_back(KeyInput(0, kCtrlU)); return true;
            case SDLK_w: pending_.push_back(KeyInput(0, kCtrlW)); return true;
            case SDLK_v: {
                char* text = SDL_GetClipboardText();
                KeyInput paste;
                if (text) paste.paste = DecodeUtf8(text);
                SDL_free(text);
                if (!paste.paste.empty()) pending_.push_back(paste);
                return true;
            }
            case SDLK_c: {
                std::u16string selected;
                {
                    std::lock_guard<std::mutex> lk(win::Sys().mu);
                    selected = win::SelectionToCopyLocked();
                }
                if (!selected.empty()) SDL_SetClipboardText(EncodeUtf8(std::u32string(selected.begin(), selected.end())).c_str());
                return true;
            }
            default: return false;
        }
    }

    static int VirtualKey(SDL_Keycode sym) {
        switch (sym) {
            case SDLK_F1: return VK_F1;
            case SDLK_F2: return VK_F2;
            case SDLK_ESCAPE: return VK_ESCAPE;
            case SDLK_RETURN:
            case SDLK_KP_ENTER: return VK_RETURN;
            case SDLK_UP: return VK_UP;
            case SDLK_DOWN: return VK_DOWN;
            case SDLK_LEFT: return VK_LEFT;
            case SDLK_RIGHT: return VK_RIGHT;
            case SDLK_TAB: return VK_TAB;
            case SDLK_PAGEUP: return VK_TVOLUMEUP;
            case SDLK_PAGEDOWN: return VK_TVOLUMEDOWN;
            case SDLK_BACKSPACE: return VK_BACK;
            case SDLK_DELETE: return VK_DELETE;
            case SDLK_HOME: return VK_HOME;
            case SDLK_END: return VK_END;
            default: return 0;
        }
    }

    // The helper thread: while armed, waits for the wake-up descriptor (never reading it) and
    // posts one event when it is readable; then waits to be armed again.
    void Arm(int fd) {
        {
            std::lock_guard<std::mutex> lk(mu_);
            watchFd_ = fd;
            armed_++;
        }
        cv_.notify_all();
    }

    void Watch() {
        uint64_t seen = 0;
        while (true) {
            int fd;
            {
                std::unique_lock<std::mutex> lk(mu_);
                cv_.wait(lk, [&] { return quit_ || armed_ != seen; });
                if (quit_) return;
                seen = armed_;
                fd = watchFd_;
            }
            if (fd < 0) continue;
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (poll(fds, stopPipe_[0] >= 0 ? 2 : 1, -1) <= 0) continue;
            if (fds[1].revents) return;
            SDL_Event wake{};
            wake.type = wakeEvent_;
            SDL_PushEvent(&wake);
        }
    }

    SDL_Window* window_;
    std::shared_ptr<Fonts> fonts_;
    std::unique_ptr<Screen> last_;
    std::u16string shownTitle_;
    DesktopNotices notices_{"Mobiczat"};
    std::set<uint32_t> waiting_, announced_;  // conversations waiting at the last screen; of them, with a notice
    std::deque<KeyInput> pending_;
    bool flashing_ = false;
    bool askedAttention_ = false;
    Uint32 wakeEvent_ = 0;
    std::thread watcher_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool quit_ = false;
    uint64_t armed_ = 0;
    int watchFd_ = -1;
    int stopPipe_[2] = {-1, -1};
};

}  // namespace

std::unique_ptr<FrontEnd> CreateFrontEnd(std::string* error) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window's surface is plain memory that SDL hands to the display (shared memory under
    // X11). By default SDL would back it with a texture of its 3D renderer, which loads the
    // GL stack (Mesa's software GL and LLVM under Xvfb or on a remote display: some 55 MB and
    // 15 threads) for a picture that is painted by the processor anyway.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A messenger left open must not keep the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Without a display SDL would fall back on drivers that show nothing (offscreen, dummy):
    // those only when asked for by name (SDL_VIDEODRIVER), and Wayland only when it runs.
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool named = asked && *asked;
    if (!named && !(wayland && *wayland)) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (error) *error = std::string("brak ekranu: ") + SDL_GetError();
        return nullptr;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!named && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        if (error) *error = "brak ekranu";
        SDL_Quit();
        return nullptr;
    }
    std::shared_ptr<Fonts> fonts = OpenFonts(error);
    if (!fonts) {
        SDL_Quit();
        return nullptr;
    }
    SDL_Window* window = SDL_CreateWindow("Mobiczat", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          kScreenWidthPx * kStartScale + 2 * kBezelPx,
                                          kScreenHeightPx * kStartScale + 2 * kBezelPx, SDL_WINDOW_RESIZABLE);
    if (!window) {
        if (error) *error = SDL_GetError();
        fonts.reset();
        TTF_Quit();
        SDL_Quit();
        return nullptr;
    }
    SDL_SetWindowMinimumSize(window, kScreenWidthPx + 2 * kBezelPx, kScreenHeightPx + 2 * kBezelPx);
    return std::make_unique<WindowFrontEnd>(window, std::move(fonts));
}

}  // namespace platform::window

int RunWithWindow(WinMainProc winMain, const ModuleResources* resources) {
    using namespace platform;
    // The process keeps the "C" locale, unlike the terminal client: SDL 2.26 converts the
    // text of every key release (and of every key, without an input method) from Latin-1 to
    // UTF-8, but under a UTF-8 locale Xlib hands it UTF-8 already, so a Polish letter came out
    // as four bytes without an end, which SDL then read past. Under "C" Xlib hands it Latin-1,
    // as SDL expects; typed text comes through the input method, which SDL opens under the
    // person's locale by itself, and the window draws its text in UTF-8 with its own fonts.
    // What is said on standard error follows the person's locale whatever the process's is.
    // The session's signals serve the window as they serve the terminal: SIGTERM, SIGHUP and
    // Ctrl+C in the starting terminal close the main window.
    terminal::BeginSession([] { display::RequestClose(); });
    std::string why;
    if (!display::Start([&why] { return window::CreateFrontEnd(&why); })) {
        terminal::EndSession();
        const char* shown = std::getenv("DISPLAY");
        terminal::SayOnStandardError("Mobiczat: nie można otworzyć okna (DISPLAY=" + std::string(shown ? shown : "") +
                                     "): " + why + ".");
        return 1;
    }
    return entry::RunOnDisplay(winMain, resources);
}
