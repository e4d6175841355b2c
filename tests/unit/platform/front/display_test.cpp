// The display thread at rest: it waits for the front end without a time limit, and a change
// of the window system or a request of another thread ends that wait at once.
#include <gtest/gtest.h>

#include <poll.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/display.h"
#include "platform/window.h"

namespace {

struct Record {
    std::mutex mu;
    std::condition_variable cv;
    int presents = 0;
    int bells = 0;
    std::vector<int> waits;  // the time limit of every wait the display asked for
    std::u16string lastTitle;
};

Record& Seen() {
    static Record* r = new Record;
    return *r;
}

class RecordingFrontEnd : public platform::FrontEnd {
public:
    void Present(const platform::Screen& screen) override {
        std::u16string title;
        for (int c = 0; c < platform::kScreenCols; c++) title += char16_t(screen.cells[0][c].ch);
        Note([&](Record& r) {
            r.presents++;
            r.lastTitle = title;
        });
    }
    bool ReadKey(platform::KeyInput&, int wakeFd, int timeoutMs) override {
        Note([&](Record& r) { r.waits.push_back(timeoutMs); });
        pollfd wake{wakeFd, POLLIN, 0};
        poll(&wake, 1, timeoutMs < 0 ? 5000 : timeoutMs);  // a guard: a missed wake-up fails below
        return false;
    }
    void Bell() override {
        Note([](Record& r) { r.bells++; });
    }
    void Flash(bool) override {}
    bool NavigateBack() override { return true; }
    void ComeForward() override {}

private:
    template <typename F>
    static void Note(F change) {
        Record& r = Seen();
        std::lock_guard<std::mutex> lk(r.mu);
        change(r);
        r.cv.notify_all();
    }
};

template <typename F>
bool WaitForRecord(F condition) {  // woken by the recording front end, not polled
    Record& r = Seen();
    std::unique_lock<std::mutex> lk(r.mu);
    return r.cv.wait_for(lk, std::chrono::seconds(2), [&] { return condition(r); });
}

TEST(DisplayThread, WaitsWithoutATimeLimitAndWakesForEveryChange) {
    ASSERT_TRUE(platform::display::Start([] { return std::make_unique<RecordingFrontEnd>(); }));
    ASSERT_TRUE(WaitForRecord([](Record& r) { return r.presents == 1 && !r.waits.empty(); }));

    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Spoczynek";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND window = CreateWindowExW(0, u"Spoczynek", u"Pierwszy", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(WaitForRecord([](Record& r) { return r.lastTitle.find(u"Pierwszy") == 0; }));
    SetWindowTextW(window, u"Drugi");
    EXPECT_TRUE(WaitForRecord([](Record& r) { return r.lastTitle.find(u"Drugi") == 0; }));
    platform::display::Bell();
    EXPECT_TRUE(WaitForRecord([](Record& r) { return r.bells == 1; }));

    platform::display::Stop();
    Record& r = Seen();
    std::lock_guard<std::mutex> lk(r.mu);
    // Each change woke one wait (a change may come while the screen is drawn, so a few more).
    EXPECT_LE(r.waits.size(), 12u);
    for (int limit : r.waits) EXPECT_EQ(limit, -1);
}

}  // namespace
