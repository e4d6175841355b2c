// The display thread: it makes the front end (through the factory, on this thread), shows
// the composed screen whenever the window system changed, and hands each key to the owner
// thread of the window on top. Requests of other threads (bell, flash, returning to the
// previous application) are queued and carried out here, so the front end is only ever
// called from this thread. Bells are not queued: any number asked for before the thread
// comes round ring once.
//
// Idle costs nothing: between changes the thread sleeps in the front end's one wait, on
// the terminal and on a wake-up descriptor (an eventfd). The window system writes that
// descriptor whenever it marks the screen changed, and so does every request; nothing
// wakes the thread periodically.
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/front/compositor_internal.h"
#include "platform/win/window_internal.h"

namespace platform::display {

namespace {

enum class Request { FlashOn, FlashOff, NavigateBack, ComeForward, Attention };

struct State {
    std::mutex mu;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    std::deque<Request> requests;
    // Set by Wake until the display thread takes it: one write per batch of changes.
    std::atomic<bool> woken{false};
    // A bell asked for and not rung yet: the bells asked for between two frames ring once.
    std::atomic<bool> bell{false};
    int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<int> unread{0};
    std::vector<WaitingConversation> waiting;  // under mu
};

State& Display() {
    static State* state = new State;  // never destroyed
    return *state;
}

constexpr int kWithoutWakeUpsMs = 20;

// Takes the wake-ups written so far; changes after this call write the descriptor again.
// The descriptor is emptied before the flag is cleared: a change made in between wrote
// nothing, but it is done already and the loop sees it.
void TakeWakeUps(State& d) {
    uint64_t count = 0;
    if (d.wakeFd >= 0) (void)!read(d.wakeFd, &count, sizeof count);
    d.woken.store(false);
}

// The terminal's title: the main window's and the unread count; the conversations named.
void TitleOf(Screen& screen) {
    State& d = Display();
    screen.unread = d.unread.load();
    {
        std::lock_guard<std::mutex> lk(d.mu);
        screen.waiting = d.waiting;
    }
    auto& sys = win::Sys();
    std::lock_guard<std::mutex> lk(sys.mu);
    if (win::Window* main = win::Find(sys.mainWindow)) screen.title = main->text;
}

void Loop(FrontEnd& fe) {
    State& d = Display();
    uint64_t shown = 0;
    bool present = true;
    while (!d.stop.load()) {
        TakeWakeUps(d);
        std::deque<Request> requests;
        {
            std::lock_guard<std::mutex> lk(d.mu);
            requests.swap(d.requests);
        }
        if (d.bell.exchange(false)) fe.Bell();
        for (Request r : requests) {
            switch (r) {
                case Request::FlashOn: fe.Flash(true); break;
                case Request::FlashOff: fe.Flash(false); break;
                case Request::ComeForward: fe.ComeForward(); break;
                case Request::Attention: fe.Attention(); break;
                case Request::NavigateBack:
                    if (!fe.NavigateBack()) {
                        auto& sys = win::Sys();
                        std::lock_guard<std::mutex> lk(sys.mu);
                        sys.background = true;
                        win::Touch();
                    }
                    break;
            }
        }
        uint64_t version = win::Sys().version.load();
        if (present || version != shown) {
            Screen screen;
            win::Compose(screen);
            TitleOf(screen);
            fe.Present(screen);
            shown = version;
            present = false;
        }
        if (d.stop.load()) break;
        KeyInput key;
        // Without the descriptor (the kernel refused one) the thread looks again now and then.
        if (fe.ReadKey(key, d.wakeFd, d.wakeFd >= 0 ? -1 : kWithoutWakeUpsMs)) win::DeliverKey(key);
    }
}

void Push(Request r) {
    State& d = Display();
    {
        std::lock_guard<std::mutex> lk(d.mu);
        d.requests.push_back(r);
    }
    Wake();
}

}  // namespace

void Wake() {
    State& d = Display();
    if (d.woken.exchange(true)) return;
    uint64_t one = 1;
    if (d.wakeFd >= 0) (void)!write(d.wakeFd, &one, sizeof one);
}

bool Start(FrontEndFactory factory) {
    State& d = Display();
    if (d.running.load() || !factory) return false;
    d.stop = false;
    std::promise<bool> made;
    auto madeFuture = made.get_future();
    d.thread = std::thread([factory = std::move(factory), &made] {
        std::unique_ptr<FrontEnd> fe = factory();
        bool ok = fe != nullptr;
        made.set_value(ok);
        if (!ok) return;
        Loop(*fe);
        fe.reset();
    });
    bool ok = madeFuture.get();
    if (!ok) {
        d.thread.join();
        return false;
    }
    d.running = true;
    return true;
}

void Stop() {
    State& d = Display();
    if (!d.running.load()) return;
    d.stop = true;
    Wake();
    if (d.thread.joinable()) d.thread.join();
    d.running = false;
}

bool Running() {
    return Display().running.load();
}

void Bell() {
    State& d = Display();
    if (d.bell.exchange(true)) return;  // it rings with the one asked for already
    Wake();
}

void Flash(bool on) {
    Push(on ? Request::FlashOn : Request::FlashOff);
}

void NavigateBack() {
    Push(Request::NavigateBack);
}

void ComeForward() {
    Push(Request::ComeForward);
}

void Attention() {
    // Only a running display takes it: without one (a test, a benchmark) nothing piles up.
    if (Display().running.load()) Push(Request::Attention);
}

void SetUnread(int count, std::vector<WaitingConversation> named) {
    State& d = Display();
    bool same;
    {
        std::lock_guard<std::mutex> lk(d.mu);
        same = d.waiting == named;
        if (!same) d.waiting = std::move(named);
    }
    if (d.unread.exchange(count) == count && same) return;
    win::Touch();  // the next screen carries it
}

void RequestClose() {
    HWND main;
    {
        auto& sys = win::Sys();
        std::lock_guard<std::mutex> lk(sys.mu);
        main = sys.mainWindow;
    }
    if (main) PostMessageW(main, WM_CLOSE, 0, 0);
}

}  // namespace platform::display

void NotifyMessageArrival() {
    platform::display::Attention();
}

void SetUnreadConversations(int count, const UNREADCONVERSATION* named, int namedCount) {
    std::vector<platform::WaitingConversation> waiting;
    for (int i = 0; named && i < namedCount; i++) {
        const WCHAR* name = named[i].name;
        size_t length = 0;
        while (length < std::size(named[i].name) && name[length]) length++;
        waiting.push_back({named[i].id, std::u16string(name, length)});
    }
    platform::display::SetUnread(count < 0 ? 0 : count, std::move(waiting));
}
