// Windows and threads without a display: sending across threads while the owner waits in
// a modal loop, two threads sending to each other, a quit message reaching a modal loop,
// creation and destruction, and finding the first copy's window in another process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/system.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "support/temp_folder.h"

namespace {

constexpr auto kWait = std::chrono::seconds(5);
constexpr UINT kAsk = WM_APP + 1;    // answers wParam * 2 and remembers the thread
constexpr UINT kRelay = WM_APP + 2;  // sends kAsk to the window in lParam and adds 1
constexpr UINT kPostQuit = WM_APP + 3;

std::atomic<DWORD> answeredOn{0};
std::vector<UINT> destroyed;
std::mutex destroyedMu;

LRESULT Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            return cs->lpCreateParams == reinterpret_cast<LPVOID>(-1) ? -1 : 0;
        }
        case kAsk: answeredOn = GetCurrentThreadId(); return LRESULT(wParam * 2);
        case kRelay: return SendMessageW(reinterpret_cast<HWND>(lParam), kAsk, wParam, 0) + 1;
        case kPostQuit: PostQuitMessage(int(wParam)); return 0;
        case WM_DESTROY: {
            std::lock_guard<std::mutex> lk(destroyedMu);
            destroyed.push_back(UINT(GetWindowLongW(hWnd, GWL_ID)));
            return 0;
        }
        default: return DefWindowProcW(hWnd, msg, wParam, lParam);
    }
}

void RegisterOnce() {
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
    std::promise<HWND> made;
    std::atomic<DWORD> id{0};
    std::thread thread;
    HWND window = nullptr;
    LoopThread() {
        thread = std::thread([this] {
            id = GetCurrentThreadId();
            made.set_value(NewWindow());
            RunLoop();
        });
        window = made.get_future().get();
    }
    ~LoopThread() {
        PostMessageW(window, kPostQuit, 0, 0);
        thread.join();
    }
};

const DLGTEMPLATEW kEmptyDialog = {0, 0, 0, 100, 100, u"Pusty", u"System", 8, 0, nullptr};

std::promise<HWND>* dialogShown = nullptr;
INT_PTR EmptyDialogProc(HWND dlg, UINT msg, WPARAM, LPARAM) {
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
        mainMade.set_value(main);
        return DialogBoxIndirectParamW(nullptr, &kEmptyDialog, main, EmptyDialogProc, 0);
    });
    HWND main = mainMade.get_future().get();
    auto shownFuture = shown.get_future();
    ASSERT_EQ(shownFuture.wait_for(kWait), std::future_status::ready);
    HWND dialog = shownFuture.get();

    EXPECT_EQ(SendMessageW(main, kAsk, 21, 0), 42);
    EXPECT_EQ(answeredOn.load(), ownerId.load());
    answeredOn = 0;
    EXPECT_EQ(SendMessageW(dialog, kAsk, 0, 0), TRUE);  // the dialog procedure's answer
    EXPECT_EQ(answeredOn.load(), ownerId.load());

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
    std::thread([&] { orphan = NewWindow(); }).join();
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_EQ(SendMessageW(orphan, kAsk, 1, 0), 0);
    EXPECT_FALSE(PostMessageW(orphan, kAsk, 1, 0));
}

TEST(Threads, QuitReachingAModalLoopEndsItAndIsPostedAgain) {
    RegisterOnce();
    HWND main = NewWindow();
    PostMessageW(main, kPostQuit, 3, 0);  // handled inside the dialog's loop
    std::promise<HWND> shown;
    dialogShown = &shown;
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kEmptyDialog, main, EmptyDialogProc, 0), 0);
    dialogShown = nullptr;
    MSG m;
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_EQ(m.wParam, WPARAM(3));
    DestroyWindow(main);
}

TEST(Threads, DialogWithoutTemplateOrProcedureCannotBeCreated) {
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, EmptyDialogProc, 0), -1);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kEmptyDialog, nullptr, nullptr, 0), -1);
    const DLGITEMTEMPLATEW unknown[] = {{u"NoSuchClass", u"", 1, 0, 0, 0, 10, 10, 0}};
    const DLGTEMPLATEW bad = {0, 0, 0, 100, 100, u"Zły", u"System", 8, 1, unknown};
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &bad, nullptr, EmptyDialogProc, 0), -1);
}

TEST(Threads, CreationCanFailAndDestructionReachesTheChildren) {
    RegisterOnce();
    EXPECT_EQ(NewWindow(reinterpret_cast<LPVOID>(-1)), nullptr);
    HWND parent = NewWindow();
    SetWindowLongW(parent, GWL_ID, 1);
    HWND child =
        CreateWindowExW(0, u"Watki", u"", WS_CHILD, 0, 0, 60, 32, parent, reinterpret_cast<HMENU>(2), nullptr, nullptr);
    HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 32, 60, 16, parent,
                                reinterpret_cast<HMENU>(3), nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(edit, nullptr);
    {
        std::lock_guard<std::mutex> lk(destroyedMu);
        destroyed.clear();
    }
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(edit));
    std::lock_guard<std::mutex> lk(destroyedMu);
    EXPECT_EQ(destroyed, (std::vector<UINT>{1, 2}));  // the window first, then its child
}

// The first copy, run as a child process by the test below: it takes the program's lock,
// makes its main window (which offers to come forward), says so on descriptor 3 and stays
// until its standard input closes.
constexpr char kFirstCopyFolder[] = "MOBICZAT_WINDOW_FIRST_COPY";

TEST(FirstCopy, HoldsTheLockWithAWindow) {
    const char* folder = getenv(kFirstCopyFolder);
    if (!folder) GTEST_SKIP() << "runs only as the first copy of another test";
    platform::testing::SetAppDataFolder(folder);
    ASSERT_NE(CreateMutexW(nullptr, FALSE, u"Mobiczat"), nullptr);
    ASSERT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    RegisterOnce();
    ASSERT_NE(NewWindow(), nullptr);
    ASSERT_EQ(write(3, "r", 1), 1);
    char c;
    while (read(0, &c, 1) > 0) {}
}

TEST(Threads, TheFirstCopyInAnotherProcessIsFoundAndBroughtForward) {
    std::string folder = support::MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    platform::testing::SetAppDataFolder(folder.c_str());
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);  // the child keeps only the ends it is given
    ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 3);
    std::string filter = "--gtest_filter=FirstCopy.HoldsTheLockWithAWindow";
    std::string variable = std::string(kFirstCopyFolder) + "=" + folder;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self, &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    char ready = 0;
    ASSERT_EQ(read(fromChild[0], &ready, 1), 1) << "the first copy did not start";

    EXPECT_EQ(FindWindowW(u"Nikt", nullptr), nullptr);  // no copy holds that lock
    HWND other = FindWindowW(u"Mobiczat", nullptr);
    ASSERT_NE(other, nullptr);
    // The program sets the lowest bit of the handle; the first copy answers that it came.
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(other) | 1)));

    close(toChild[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the first copy's own checks failed";
    close(fromChild[0]);

    // A window of this process is found by class and title and raised here.
    RegisterOnce();
    HWND local = NewWindow();
    EXPECT_EQ(FindWindowW(u"Watki", nullptr), local);
    EXPECT_EQ(FindWindowW(u"Watki", u"okno"), local);
    EXPECT_EQ(FindWindowW(u"Watki", u"inne"), nullptr);
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(local) | 1)));
    DestroyWindow(local);
    platform::testing::SetAppDataFolder(nullptr);
    support::RemoveFolder(folder);
}

}  // namespace
