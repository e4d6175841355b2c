// The login hash against values worked out step by step from the algorithm (each byte read
// as signed, the running value rotated by its own low five bits).
#include "gg_server.h"

#include <gtest/gtest.h>

namespace {

struct HashCase {
    const char* password;
    std::uint32_t seed;
    std::uint32_t hash;
};

void PrintTo(const HashCase& c, std::ostream* os) {
    *os << "seed " << c.seed;
}

class LoginHash : public ::testing::TestWithParam<HashCase> {};

TEST_P(LoginHash, MatchesTheValueWorkedOutByHand) {
    EXPECT_EQ(ggserver::loginHash(GetParam().password, GetParam().seed), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P(Table, LoginHash,
                         ::testing::Values(HashCase{"", 0x12345678, 0x12345678},  // empty: the seed itself
                                           HashCase{"a", 0, 0x7A7D870A}, HashCase{"a", 1, 0x3D3EC383},
                                           HashCase{"ala123", 0x9ABCDEF0, 0xB64499D7},
                                           HashCase{"haslo", 0xFFFFFFFF, 0x8425D78F},
                                           // 0x80 read as signed: 0x7F808100 if it were unsigned
                                           HashCase{"\x80", 0, 0x80807F00},
                                           // "zażółć" in Windows-1250: 0x7A6B99BF if read unsigned
                                           HashCase{"za\xBF\xF3\xB3\xE6", 0x01020304, 0xB2BAA5F2}));

TEST(LoginHashText, StopsAtTheFirstZeroByte) {
    using namespace std::string_view_literals;
    EXPECT_EQ(ggserver::loginHash("ala\0xyz"sv, 77), ggserver::loginHash("ala", 77));
}

}  // namespace
