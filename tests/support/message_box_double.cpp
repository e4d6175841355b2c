/*
 * Records each box in a global list and answers at once, with a hook for code that runs while the
 * box is up. A gtest listener, registered during static initialisation, resets both before a test
 * starts.
 */
#include "support/message_box_double.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/window.h"

namespace support {

std::vector<ShownBox> shownBoxes;
std::function<void()> whileBoxShown;

namespace {

// Empties the record around every test, so that no test sees another's boxes.
class ForgetBoxes : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        shownBoxes.clear();
        whileBoxShown = nullptr;
    }
    void OnTestEnd(const ::testing::TestInfo&) override { whileBoxShown = nullptr; }
};

const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetBoxes);
    return true;
}();

}  // namespace

}  // namespace support

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    static std::mutex lock;
    {
        std::lock_guard held(lock);
        support::shownBoxes.push_back({owner, text ? text : u"", caption ? caption : u"", type});
    }
    // Runs after the lock is released: the mutex is not recursive, so a hook that shows another
    // box would otherwise deadlock.
    if (support::whileBoxShown) support::whileBoxShown();
    return IDOK;
}
