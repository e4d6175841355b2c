// The heap and the Nth-call faults behind it.
#include <gtest/gtest.h>

#include "platform/system.h"
#include "platform/testing.h"

namespace {

namespace pt = platform::testing;

class Heap : public ::testing::Test {
protected:
    void TearDown() override { pt::ResetFaults(); }
};

TEST_F(Heap, BlocksKnowTheirSizeAndCanBeZeroed) {
    auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, 100));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0);
    EXPECT_EQ(LocalSize(block), 100u);
    EXPECT_EQ(LocalFree(block), nullptr);
    HANDLE empty = LocalAlloc(LMEM_FIXED, 0);
    EXPECT_NE(empty, nullptr);
    EXPECT_EQ(LocalFree(empty), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
    int notOurs[8] = {};
    EXPECT_EQ(LocalFree(&notOurs[4]), &notOurs[4]);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Heap, TheNthAllocationFailsOnce) {
    pt::FailNth(pt::Fault::Alloc, 3);
    pt::FailNth(pt::Fault::Alloc, 5);
    std::vector<bool> succeeded;
    for (int i = 0; i < 6; ++i) {
        SetLastError(0);
        HANDLE block = LocalAlloc(LPTR, 16);
        succeeded.push_back(block != nullptr);
        if (!block) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        }
        LocalFree(block);
    }
    EXPECT_EQ(succeeded, (std::vector<bool>{true, true, false, true, false, true}));
}

TEST_F(Heap, ResetDisarmsAndKindsCountApart) {
    pt::FailNth(pt::Fault::Alloc, 1);
    pt::ResetFaults();
    HANDLE block = LocalAlloc(LPTR, 1);
    EXPECT_NE(block, nullptr);
    LocalFree(block);
    pt::FailNth(pt::Fault::Send, 1);  // another kind: allocations go on
    block = LocalAlloc(LPTR, 1);
    EXPECT_NE(block, nullptr);
    LocalFree(block);
    pt::FailNth(pt::Fault::Alloc, 0);  // not a call number: nothing is armed
    block = LocalAlloc(LPTR, 1);
    EXPECT_NE(block, nullptr);
    LocalFree(block);
}

}  // namespace
