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
//
// The program may start beside the making of the front end (Begin): its windows are composed
// once the front end is there, and every message pump waits for it first (AwaitFrontEnd).
// When it could not be made, the first thread to wait runs the program's handler for that,
// which ends the program.
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/front/compositor_internal.h"
#include "platform/testing.h"
#include "platform/win/window_internal.h"

namespace platform::display {

namespace {

enum class Request { FlashOn, FlashOff, NavigateBack, ComeForward, Attention };

// Where the making of the front end is: the thread only ever moves it from Making on.
enum class Making { Nothing, Making, Made, NotMade };

struct State {
    std::mutex mu;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    std::atomic<Making> making{Making::Nothing};
    std::mutex madeMu;
    std::condition_variable madeCv;
    std::function<void()> notMade;  // under madeMu; taken by the first thread that meets the failure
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

std::function<void()>& FrontEndMadeHook() {
    static std::function<void()>* hook = new std::function<void()>;
    return *hook;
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

void Begin(FrontEndFactory factory, std::function<void()> notMade) {
    State& d = Display();
    if (d.running.load() || !factory) return;
    d.stop = false;
    {
        std::lock_guard<std::mutex> lk(d.madeMu);
        d.notMade = std::move(notMade);
    }
    d.making = Making::Making;
    d.running = true;
    d.thread = std::thread([factory = std::move(factory), &d] {
        std::unique_ptr<FrontEnd> fe = factory();
        if (FrontEndMadeHook()) FrontEndMadeHook()();
        {
            std::lock_guard<std::mutex> lk(d.madeMu);
            d.making = fe ? Making::Made : Making::NotMade;
        }
        d.madeCv.notify_all();
        if (!fe) return;
        Loop(*fe);
        fe.reset();
    });
}

bool AwaitFrontEnd() {
    State& d = Display();
    Making now = d.making.load();
    if (now == Making::Made || now == Making::Nothing) return true;
    std::function<void()> handler;
    {
        std::unique_lock<std::mutex> lk(d.madeMu);
        d.madeCv.wait(lk, [&d] { return d.making.load() != Making::Making; });
        if (d.making.load() == Making::Made) return true;
        handler = std::move(d.notMade);
        d.notMade = nullptr;
    }
    if (handler) handler();
    return false;
}

bool Start(FrontEndFactory factory) {
    State& d = Display();
    if (d.running.load() || !factory) return false;
    Begin(std::move(factory), nullptr);
    if (AwaitFrontEnd()) return true;
    d.thread.join();
    d.making = Making::Nothing;
    d.running = false;
    return false;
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

void platform::testing::OnFrontEndMade(std::function<void()> hook) {
    platform::display::FrontEndMadeHook() = std::move(hook);
}
