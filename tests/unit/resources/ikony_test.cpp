// The status icons of the contact view: one terminal cell each, and a person tells every
// status apart without colour, and without UTF-8 from the ASCII stand-ins.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/front/pictures_internal.h"
#include "lookup.h"

namespace {

// The image list's order: index i of the contact view shows WidokKontaktow[i].
const WORD WidokKontaktow[] = {IDI_DOSTEPNY, IDI_NIEDOSTEPNY,   IDI_ZARAZ_WRACAM,      IDI_KOPERTA,
                               IDI_NIEZNANY, IDI_DOSTEPNY_OPIS, IDI_ZARAZ_WRACAM_OPIS, IDI_NIEDOSTEPNY_OPIS};

// The one code point of a UTF-8 text, or -1 when it is not exactly one valid code point.
long JedenZnak(const char* s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    int dlugosc = p[0] < 0x80 ? 1 : (p[0] >> 5) == 6 ? 2 : (p[0] >> 4) == 14 ? 3 : (p[0] >> 3) == 30 ? 4 : 0;
    if (dlugosc == 0) return -1;
    long znak = dlugosc == 1 ? p[0] : p[0] & (0x7F >> dlugosc);
    for (int i = 1; i < dlugosc; ++i) {
        if ((p[i] >> 6) != 2) return -1;
        znak = (znak << 6) | (p[i] & 0x3F);
    }
    return p[dlugosc] == 0 ? znak : -1;
}

TEST(Ikony, EveryIconIsOneCell) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (size_t i = 0; i < ZasobyMobiczata.iconCount; ++i) {
        const IconResource& ikona = ZasobyMobiczata.icons[i];
        SCOPED_TRACE(testing::Message() << "icon " << ikona.id);
        ASSERT_NE(ikona.glyphUtf8, nullptr);
        const long znak = JedenZnak(ikona.glyphUtf8);
        ASSERT_GT(znak, 0) << "not one UTF-8 character";
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(znak)), 1) << "not one cell wide";
        EXPECT_TRUE(ikona.asciiGlyph > ' ' && ikona.asciiGlyph < 0x7F) << "no printable ASCII stand-in";
        EXPECT_TRUE(ikona.description && *ikona.description);
    }
}

TEST(Ikony, StatusesAreToldApartWithoutColour) {
    std::set<std::pair<std::string, bool>> znaki;
    std::set<std::pair<char, bool>> ascii;
    for (WORD id : WidokKontaktow) {
        const IconResource* ikona = FindIcon(id);
        ASSERT_NE(ikona, nullptr) << id;
        EXPECT_TRUE(znaki.insert({ikona->glyphUtf8, ikona->withDescription}).second)
            << "icon " << id << " looks like another one";
        EXPECT_TRUE(ascii.insert({ikona->asciiGlyph, ikona->withDescription}).second)
            << "icon " << id << " reads like another one in ASCII";
    }
}

// The window front end draws the real pictures: each is 16 × 16 and no two look the same.
TEST(Ikony, EveryIconHasASixteenPixelPictureOfItsOwn) {
    std::set<std::vector<uint8_t>> obrazki;
    for (size_t i = 0; i < ZasobyMobiczata.iconCount; ++i) {
        const IconResource& ikona = ZasobyMobiczata.icons[i];
        SCOPED_TRACE(testing::Message() << "icon " << ikona.id);
        auto obrazek = platform::pictures::Decode(ikona.image, ikona.imageSize);
        ASSERT_NE(obrazek, nullptr);
        EXPECT_EQ(obrazek->width, 16);
        EXPECT_EQ(obrazek->height, 16);
        EXPECT_TRUE(obrazki.insert(obrazek->rgba).second) << "the same picture as another icon";
    }
}

// A status with description looks like the same status plus the badge.
TEST(Ikony, DescriptionVariantsAreTheSameStatusesWithAMark) {
    const std::pair<WORD, WORD> pary[] = {{IDI_DOSTEPNY, IDI_DOSTEPNY_OPIS},
                                          {IDI_ZARAZ_WRACAM, IDI_ZARAZ_WRACAM_OPIS},
                                          {IDI_NIEDOSTEPNY, IDI_NIEDOSTEPNY_OPIS}};
    for (auto [bez, z] : pary) {
        const IconResource* a = FindIcon(bez);
        const IconResource* b = FindIcon(z);
        ASSERT_TRUE(a && b) << bez << ", " << z;
        EXPECT_FALSE(a->withDescription) << bez;
        EXPECT_TRUE(b->withDescription) << z;
        EXPECT_EQ(std::string(a->glyphUtf8), std::string(b->glyphUtf8)) << bez << " against " << z;
        EXPECT_EQ(a->asciiGlyph, b->asciiGlyph) << bez << " against " << z;
        EXPECT_EQ(a->colour, b->colour) << bez << " against " << z;
    }
    for (WORD id : {IDI_KOPERTA, IDI_NIEZNANY, IDI_PROGRAM}) {
        const IconResource* ikona = FindIcon(id);
        ASSERT_NE(ikona, nullptr) << id;
        EXPECT_FALSE(ikona->withDescription) << id;
    }
}

}  // namespace
