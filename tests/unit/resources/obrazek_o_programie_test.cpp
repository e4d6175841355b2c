// The About picture is a BMP that a decoder reads as 51 × 45 pixels, with all its pixel rows
// inside the bytes, and it shows something (more than one colour).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>

#include "lookup.h"

namespace {

uint32_t Czytaj32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Czytaj16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}

TEST(AboutPicture, AboutPictureIsA51By45Bitmap) {
    const BitmapResource* obraz = FindBitmap(IDB_O_PROGRAMIE);
    ASSERT_NE(obraz, nullptr);
    const unsigned char* d = obraz->data;
    ASSERT_GE(obraz->size, 54u);
    ASSERT_EQ(d[0], 'B');
    ASSERT_EQ(d[1], 'M');
    EXPECT_EQ(Czytaj32(d + 2), obraz->size) << "file size field";
    const uint32_t poczatekPikseli = Czytaj32(d + 10);
    ASSERT_GE(Czytaj32(d + 14), 40u) << "info header";
    const int32_t szerokosc = int32_t(Czytaj32(d + 18));
    const int32_t wysokosc = int32_t(Czytaj32(d + 22));  // negative: rows run top-down
    EXPECT_EQ(szerokosc, 51);
    EXPECT_EQ(std::abs(wysokosc), 45);
    EXPECT_EQ(Czytaj16(d + 26), 1) << "planes";
    ASSERT_EQ(Czytaj16(d + 28), 24) << "bits per pixel";
    ASSERT_EQ(Czytaj32(d + 30), 0u) << "compression";

    const size_t wiersz = (size_t(szerokosc) * 3 + 3) & ~size_t(3);
    ASSERT_GE(poczatekPikseli, 54u);
    ASSERT_LE(poczatekPikseli + wiersz * size_t(std::abs(wysokosc)), obraz->size) << "pixel rows cut off";

    std::set<uint32_t> kolory;
    for (int y = 0; y < std::abs(wysokosc); ++y)
        for (int x = 0; x < szerokosc; ++x) {
            const unsigned char* p = d + poczatekPikseli + size_t(y) * wiersz + size_t(x) * 3;
            kolory.insert(p[0] | p[1] << 8 | uint32_t(p[2]) << 16);
        }
    EXPECT_GT(kolory.size(), 1u) << "a blank picture";
}

}  // namespace
