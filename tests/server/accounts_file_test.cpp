// The accounts file of mobiczat-server: accounts, the echo option, stored list lines, the
// UTF-8 to Windows-1250 conversion and the errors that name their line.
#include "accounts_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// Gives short texts to parseAccounts and compares the results field by field, then reads files
// through loadAccounts. A parameterised test takes one BadLine at a time and checks the line
// number carried by the error. In the first text a contact line precedes its owner's account line,
// so owners can only be matched once the accounts are known.
TEST(AccountsFile, ReadsAccountsEchoAndStoredListsInWindows1250) {
    auto accounts = ggserver::parseAccounts(
        "# demo\r\n"
        "\n"
        "contact;1001;Óla;1002\n"
        "1001;zażółć;Ala;Alicja;Kraków;1990\r\n"
        "1000;;Echo;;;;echo\n"
        "   # indented comment\n"
        "contact;1001;Echo;1000\n");
    ASSERT_EQ(accounts.size(), 2u);
    const auto& ala = accounts[0];
    EXPECT_EQ(ala.number, 1001u);
    // Each Polish letter, two bytes in UTF-8, becomes one byte here: BF, F3, B3 and E6 for ż, ó, ł
    // and ć.
    EXPECT_EQ(ala.password, "za\xBF\xF3\xB3\xE6");
    EXPECT_EQ(ala.nickname, "Ala");
    EXPECT_EQ(ala.firstName, "Alicja");
    EXPECT_EQ(ala.city, "Krak\xF3w");
    EXPECT_EQ(ala.birthYear, "1990");
    EXPECT_FALSE(ala.echo);
    // Contacts keep the file's order; the name goes into the fourth field and the number into the
    // seventh.
    EXPECT_EQ(ala.contactList, ";;;\xD3la;;;1002;;0;;0;\r\n;;;Echo;;;1000;;0;;0;\r\n");
    EXPECT_TRUE(accounts[1].echo);
    EXPECT_EQ(accounts[1].number, 1000u);
}

// line counts from 1 and includes blank lines and comments.
struct BadLine {
    const char* text;
    std::size_t line;
};

class AccountsFileError : public ::testing::TestWithParam<BadLine> {};

TEST_P(AccountsFileError, NamesTheLine) {
    try {
        ggserver::parseAccounts(GetParam().text);
        // Reached only when parsing did not throw, so an accepted bad text fails the test.
        ADD_FAILURE() << "accepted: " << GetParam().text;
    } catch (const ggserver::AccountsFileError& e) {
        EXPECT_EQ(e.line, GetParam().line) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountsFileError,
                         ::testing::Values(BadLine{"1001;a;b;c;d\n", 1},                          // too few fields
                                           BadLine{"# x\nabc;a;b;c;d;e\n", 2},                    // not a number
                                           BadLine{"0;a;b;c;d;e\n", 1},                           // number 0
                                           BadLine{"4294967296;a;b;c;d;e\n", 1},                  // too large
                                           BadLine{"1001;;b;c;d;e\n", 1},                         // empty password
                                           BadLine{"1001;a;b;c;d;e;bot\n", 1},                    // unknown option
                                           BadLine{"1001;a;b;c;d;e\n1001;x;b;c;d;e\n", 2},        // twice
                                           BadLine{"1001;a€;b;c;d;e\n\n1002;日本;b;c;d;e\n", 3},  // not in cp1250
                                           BadLine{"1001;\xC3;b;c;d;e\n", 1},                     // broken UTF-8
                                           BadLine{"contact;1001;Ola\n", 1},
                                           BadLine{"contact;1001;Ola;1002\n", 1}));  // no such owner

TEST(AccountsFile, MissingFileIsAnError) {
    EXPECT_THROW(ggserver::loadAccounts("/nonexistent/accounts.txt"), std::runtime_error);
}

TEST(AccountsFile, TheDemoFileHasTwoAccountsAndAnEcho) {
    // This file is tests/server/ of the source tree; the demo file is in server/.
    auto demo = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "server/demo-accounts.txt";
    auto accounts = ggserver::loadAccounts(demo.string());
    ASSERT_EQ(accounts.size(), 3u);
    EXPECT_EQ(std::count_if(accounts.begin(), accounts.end(), [](const auto& a) { return a.echo; }), 1);
    for (const auto& a : accounts) {
        // The echo account is exempt; the others must have a stored list.
        if (!a.echo) {
            EXPECT_FALSE(a.contactList.empty()) << a.number;
        }
    }
}

}  // namespace
