// The display thread: it makes the front end (through the factory, on this thread), shows
// the composed screen whenever the window system changed, waits briefly for a key and
// hands each key to the owner thread of the window on top. Requests of other threads
// (bell, flash, returning to the previous application) are queued and carried out here,
// so the front end is only ever called from this thread.
#include <chrono>
#include <deque>
#include <future>
#include <thread>

#include "platform/display.h"
#include "platform/window_internal.h"

namespace platform::display {

namespace {

enum class Request { Bell, FlashOn, FlashOff, NavigateBack };

struct State {
    std::mutex mu;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stop{false};
    std::deque<Request> requests;
};

State& Display() {
    static State* state = new State;  // never destroyed
    return *state;
}

constexpr int kKeyWaitMs = 10;

void Loop(FrontEnd& fe) {
    State& d = Display();
    uint64_t shown = 0;
    bool present = true;
    while (!d.stop.load()) {
        std::deque<Request> requests;
        {
            std::lock_guard<std::mutex> lk(d.mu);
            requests.swap(d.requests);
        }
        for (Request r : requests) {
            switch (r) {
                case Request::Bell: fe.Bell(); break;
                case Request::FlashOn: fe.Flash(true); break;
                case Request::FlashOff: fe.Flash(false); break;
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
            fe.Present(screen);
            shown = version;
            present = false;
        }
        KeyInput key;
        auto before = std::chrono::steady_clock::now();
        if (fe.ReadKey(key, kKeyWaitMs)) {
            win::DeliverKey(key);
        } else if (std::chrono::steady_clock::now() - before < std::chrono::milliseconds(kKeyWaitMs / 2)) {
            // An early return without a key: the front end wants the screen again (a resize).
            present = true;
        }
    }
}

void Push(Request r) {
    State& d = Display();
    std::lock_guard<std::mutex> lk(d.mu);
    d.requests.push_back(r);
}

}  // namespace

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
    if (d.thread.joinable()) d.thread.join();
    d.running = false;
}

bool Running() { return Display().running.load(); }

void Bell() { Push(Request::Bell); }

void Flash(bool on) { Push(on ? Request::FlashOn : Request::FlashOff); }

void NavigateBack() { Push(Request::NavigateBack); }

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
