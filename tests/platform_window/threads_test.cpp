// Windows and threads without a display: sending across threads while the owner waits in
// a modal loop, two threads sending to each other, a quit message reaching a modal loop,
// creation and destruction, and finding the first copy's window in another process.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/system.h"
#include "platform/window.h"
#include "tests/platform_window/doubles.h"

namespace {

// Runs windows on several threads and checks which thread each procedure ran on and what the
// sender got back. Proc serves the test window class; answeredOn and destroyed carry what the
// procedures saw to the test bodies. RegisterOnce comes before NewWindow, since the class must
// exist before a window of it. dialogShown hands a dialog's handle from its procedure to a waiting
// test, and is null or points at a promise that is still alive.
constexpr auto kWait = std::chrono::seconds(5);
constexpr UINT kAsk = WM_APP + 1;    // answers wParam * 2 and remembers the thread
constexpr UINT kRelay = WM_APP + 2;  // sends kAsk to the window in lParam and adds 1
constexpr UINT kPostQuit = WM_APP + 3;

// Written by whichever thread runs the procedure and read by the test's thread, hence atomic.
std::atomic<DWORD> answeredOn{0};
std::vector<UINT> destroyed;
std::mutex destroyedMu;

LRESULT Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // Answering -1 to WM_CREATE makes the creation fail, so a test passes -1 as the
            // creation data to get a null window.
            return cs->lpCreateParams == reinterpret_cast<LPVOID>(-1) ? -1 : 0;
        }
        case kAsk:
            answeredOn = GetCurrentThreadId();
            return LRESULT(wParam * 2);
        case kRelay:
            // The inner send finishes before this one is answered: with wParam 10 the other window
            // answers 20 and the relay returns 21.
            return SendMessageW(reinterpret_cast<HWND>(lParam), kAsk, wParam, 0) + 1;
        case kPostQuit:
            // PostQuitMessage acts on the calling thread, so a thread is ended by posting this
            // message to a window it owns.
            PostQuitMessage(int(wParam));
            return 0;
        case WM_DESTROY: {
            std::lock_guard<std::mutex> lk(destroyedMu);
            destroyed.push_back(UINT(GetWindowLongW(hWnd, GWL_ID)));
            return 0;
        }
        default:
            return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
}

void RegisterOnce() {
    // The static initialiser registers the class once per process; later calls only check the
    // stored result, as registering the same name again would fail.
    static bool done = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"Watki";
        return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(done);
}

HWND NewWindow(LPVOID data = nullptr) {
    return CreateWindowExW(0, u"Watki", u"okno", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                           nullptr, nullptr, data);
}

void RunLoop() {
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
}

// A thread with a window and a message loop.
struct LoopThread {
    // The constructor blocks on this promise, so window is set before any test uses it.
    std::promise<HWND> made;
    std::atomic<DWORD> id{0};
    std::thread thread;
    HWND window = nullptr;
    LoopThread() {
        thread = std::thread([this] {
            // Stored before the promise is fulfilled, so id is already valid when the constructor
            // returns.
            id = GetCurrentThreadId();
            made.set_value(NewWindow());
            RunLoop();
        });
        window = made.get_future().get();
    }
    ~LoopThread() {
        // The loop ends only on a quit message, so it has to be posted before the join, which
        // would otherwise wait forever.
        PostMessageW(window, kPostQuit, 0, 0);
        thread.join();
    }
};

const DLGTEMPLATEW kEmptyDialog = {0, 0, 0, 100, 100, u"Pusty", u"System", 8, 0, nullptr};

std::promise<HWND>* dialogShown = nullptr;
INT_PTR EmptyDialogProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
    // A promise takes one value only, so each test that shows a dialog points dialogShown at a
    // fresh one.
    if (msg == WM_INITDIALOG && dialogShown) dialogShown->set_value(dlg);
    if (msg == kAsk) answeredOn = GetCurrentThreadId();
    return msg == WM_INITDIALOG || msg == kAsk;
}

TEST(Threads, SendReachesAnOwnerWaitingInAModalDialog) {
    RegisterOnce();
    std::promise<HWND> shown;
    dialogShown = &shown;
    std::promise<HWND> mainMade;
    std::atomic<DWORD> ownerId{0};
    auto result = std::async(std::launch::async, [&] {
        ownerId = GetCurrentThreadId();
        HWND main = NewWindow();
        // Published before the modal call, which does not return until the dialog ends.
        mainMade.set_value(main);
        return DialogBoxIndirectParamW(nullptr, &kEmptyDialog, main, EmptyDialogProc, 0);
    });
    HWND main = mainMade.get_future().get();
    auto shownFuture = shown.get_future();
    ASSERT_EQ(shownFuture.wait_for(kWait), std::future_status::ready);
    HWND dialog = shownFuture.get();

    // The owner is inside the dialog's loop, yet it must still run Proc: 21 * 2 = 42, answered on
    // the owner's thread.
    EXPECT_EQ(SendMessageW(main, kAsk, 21, 0), 42);
    EXPECT_EQ(answeredOn.load(), ownerId.load());
    // Cleared so that the next check cannot pass on the id left by the first send.
    answeredOn = 0;
    EXPECT_EQ(SendMessageW(dialog, kAsk, 0, 0), TRUE);  // the dialog procedure's answer
    EXPECT_EQ(answeredOn.load(), ownerId.load());

    // Called from the test's thread, not the owner's; the 5 must come back as the result of
    // DialogBoxIndirectParamW.
    EXPECT_TRUE(EndDialog(dialog, 5));
    ASSERT_EQ(result.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(result.get(), 5);
    EXPECT_FALSE(IsWindow(dialog));
    dialogShown = nullptr;
}

TEST(Threads, AThreadWaitingForAnAnswerServesMessagesSentToItsOwnWindows) {
    RegisterOnce();
    LoopThread a;
    // A helper thread with a window of its own (and no loop) asks A to relay a question
    // back to that window: A's send can only be answered by the helper while the helper
    // itself waits in SendMessageW for A.
    std::atomic<DWORD> helperId{0};
    auto relayed = std::async(std::launch::async, [&] {
        helperId = GetCurrentThreadId();
        HWND own = NewWindow();
        // The helper sends 10 to A, A sends kAsk back to own, the blocked helper answers 20, and A
        // adds 1, giving 21. If a waiting sender did not serve its own windows, both threads would
        // wait for each other.
        LRESULT r = SendMessageW(a.window, kRelay, 10, reinterpret_cast<LPARAM>(own));
        DestroyWindow(own);
        return r;
    });
    ASSERT_EQ(relayed.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(relayed.get(), 21);
    EXPECT_EQ(answeredOn.load(), helperId.load());
}

TEST(Threads, SendingToAWindowWhoseThreadEndedReturnsAtOnce) {
    RegisterOnce();
    HWND orphan = nullptr;
    // The thread ends without calling DestroyWindow, so its window must stop existing with it; a
    // send then gives 0 and a post fails.
    std::thread([&] { orphan = NewWindow(); }).join();
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_EQ(SendMessageW(orphan, kAsk, 1, 0), 0);
    EXPECT_FALSE(PostMessageW(orphan, kAsk, 1, 0));
}

TEST(Threads, QuitReachingAModalLoopEndsItAndIsPostedAgain) {
    RegisterOnce();
    HWND main = NewWindow();
    // Stays in this thread's queue until the dialog's loop fetches it; Proc then posts a quit with
    // code 3, which ends the dialog with result 0.
    PostMessageW(main, kPostQuit, 3, 0);  // handled inside the dialog's loop
    std::promise<HWND> shown;
    dialogShown = &shown;
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kEmptyDialog, main, EmptyDialogProc, 0), 0);
    dialogShown = nullptr;
    MSG m;
    // The modal loop consumed the quit, so it must post it again with the same code for the outer
    // loop to end as well.
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, WPARAM(3));
    DestroyWindow(main);
}

TEST(Threads, DialogWithoutTemplateOrProcedureCannotBeCreated) {
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, EmptyDialogProc, 0), -1);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kEmptyDialog, nullptr, nullptr, 0), -1);
    const DLGITEMTEMPLATEW unknown[] = {{u"NoSuchClass", u"", 1, 0, 0, 0, 10, 10, 0}};
    // The item count of 1 makes the dialog create its control, whose class is unknown; that
    // failure must fail the whole dialog with -1.
    const DLGTEMPLATEW bad = {0, 0, 0, 100, 100, u"Zły", u"System", 8, 1, unknown};
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &bad, nullptr, EmptyDialogProc, 0), -1);
}

TEST(Threads, CreationCanFailAndDestructionReachesTheChildren) {
    RegisterOnce();
    EXPECT_EQ(NewWindow(reinterpret_cast<LPVOID>(-1)), nullptr);
    HWND parent = NewWindow();
    // NewWindow gives no id, so the parent gets 1 here to be recognisable in destroyed.
    SetWindowLongW(parent, GWL_ID, 1);
    HWND child = CreateWindowExW(0, u"Watki", u"", WS_CHILD, 0, 0, 60, 32, parent, reinterpret_cast<HMENU>(2), nullptr, nullptr);
    HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 32, 60, 16, parent, reinterpret_cast<HMENU>(3), nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(edit, nullptr);
    {
        std::lock_guard<std::mutex> lk(destroyedMu);
        // Drops ids recorded by earlier windows, including the failed creation above.
        destroyed.clear();
    }
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(edit));
    std::lock_guard<std::mutex> lk(destroyedMu);
    // The edit control's id 3 is absent because its class does not use Proc; IsWindow above covers
    // it.
    EXPECT_EQ(destroyed, (std::vector<UINT>{1, 2}));  // the window first, then its child
}

TEST(Threads, TheFirstCopyInAnotherProcessIsFoundAndBroughtForward) {
    RegisterOnce();
    std::vector<std::u16string> asked;
    doubles::otherCopyRunning = [](LPCWSTR cls) { return std::u16string(cls) == u"Mobiczat"; };
    doubles::bringOtherCopyForward = [&](LPCWSTR cls) {
        asked.push_back(cls);
        return true;
    };
    EXPECT_EQ(FindWindowW(u"Nikt", nullptr), nullptr);
    HWND other = FindWindowW(u"Mobiczat", nullptr);
    ASSERT_NE(other, nullptr);
    // The program sets the lowest bit of the handle.
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(other) | 1)));
    // One entry shows that the handle was still recognised with its lowest bit set.
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"Mobiczat"}));

    HWND local = NewWindow();
    EXPECT_EQ(FindWindowW(u"Watki", nullptr), local);
    EXPECT_EQ(FindWindowW(u"Watki", u"okno"), local);
    EXPECT_EQ(FindWindowW(u"Watki", u"inne"), nullptr);
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(local) | 1)));
    // Still one entry: bringing a window of this process forward must not ask the other copy.
    EXPECT_EQ(asked.size(), 1u);
    DestroyWindow(local);
    doubles::otherCopyRunning = nullptr;
    // This function holds a reference to the local asked, so it must not outlive the test.
    doubles::bringOtherCopyForward = nullptr;
}

}  // namespace
