// Pictures: decoding, the bitmap handles the program asks for, the coarse stand-in under a
// placed picture, and chafa's cells.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "harness.h"
#include "platform/display.h"
#include "platform/front/pictures_internal.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "platform/terminal.h"
#include "platform/window.h"
#include "resources/zasoby.h"

namespace {

using platform::Cell;
using platform::Colour;
using platform::Picture;

// Channels run from 0 to 255, in the byte order of the RGBA buffers that TwoHalves fills and
// ExpectPixel reads. The same type serves as pixel, as expected value and as palette entry.
struct Rgba {
    uint8_t r, g, b, a;
};

// A picture whose left half is one colour and right half another.
std::vector<uint8_t> TwoHalves(int width, int height, Rgba left, Rgba right) {
    // The halves split at width / 2 with integer division: width 16 gives columns 0 to 7 to the
    // left colour and 8 to 15 to the right. With an odd width the extra column goes right.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgba p = x < width / 2 ? left : right;
            pixels.insert(pixels.end(), {p.r, p.g, p.b, p.a});
        }
    }
    return pixels;
}

// The pixels are taken by value and moved in, so the picture owns its buffer. Nothing here checks
// the size: the caller must pass width * height * 4 bytes.
Picture MakePicture(int width, int height, std::vector<uint8_t> rgba) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba = std::move(rgba);
    return p;
}

// Write callback for stb_image_write, with the output vector as its context. The encoder may hand
// over one image in several pieces, so the bytes are appended and must not replace what is already
// there.
void Collect(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
}

constexpr Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};

// Encodes through Collect into memory, so no file is needed. The PNG writer also wants the row
// length in bytes (width * 4), and the JPEG writer a quality, here 95. A format name that matches
// none of the three yields an empty vector.
std::vector<unsigned char> Encoded(const char* format, int width, int height, const std::vector<uint8_t>& rgba) {
    std::vector<unsigned char> out;
    std::string f = format;
    if (f == "png") stbi_write_png_to_func(Collect, &out, width, height, 4, rgba.data(), width * 4);
    if (f == "bmp") stbi_write_bmp_to_func(Collect, &out, width, height, 4, rgba.data());
    if (f == "jpeg") stbi_write_jpg_to_func(Collect, &out, width, height, 4, rgba.data(), 95);
    return out;
}

// A 1 × 1 GIF whose only pixel is red.
const std::vector<unsigned char> kRedGif = {'G', 'I',  'F', '8', '9', 'a', 1, 0,    1,    0, 0x80, 0,
                                            0,   0xFF, 0,   0,   0,   0,   0, 0x2C, 0,    0, 0,    0,
                                            1,   0,    1,   0,   0,   2,   2, 0x44, 0x01, 0, 0x3B};

// The header of a 24-bit BMP of the given size, without its pixels.
std::vector<unsigned char> BmpHeader(int32_t width, int32_t height) {
    std::vector<unsigned char> b(54, 0);
    // Stores the value low byte first, as BMP fields require: 100000 is 0x000186A0 and becomes A0
    // 86 01 00.
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    // The total size and the pixel offset are both 54, the 14-byte file header plus the 40-byte
    // info header, because no pixels follow. Width and height sit at 18 and 22, one plane at 26
    // and the bits per pixel at 28.
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    return b;
}

// Rows are stored top to bottom without padding, so pixel (15, 7) of a 16 × 8 picture starts at
// byte (7 * 16 + 15) * 4 = 508 of 512. Nothing checks the bounds here, so callers must know the
// buffer size first. Alpha must be exactly 255 whatever the tolerance, so this suits opaque
// pixels.
void ExpectPixel(const Picture& p, int x, int y, Rgba expected, int tolerance) {
    const uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
    EXPECT_NEAR(px[0], expected.r, tolerance) << "red at " << x << "," << y;
    EXPECT_NEAR(px[1], expected.g, tolerance) << "green at " << x << "," << y;
    EXPECT_NEAR(px[2], expected.b, tolerance) << "blue at " << x << "," << y;
    EXPECT_EQ(px[3], 255) << "alpha at " << x << "," << y;
}

TEST(PictureDecode, ReadsEveryFormatTheProgramMeets) {
    const std::vector<uint8_t> pixels = TwoHalves(16, 8, kRed, kBlue);
    // The tolerance is the difference allowed in a colour channel. JPEG is lossy and gets 40; the
    // other formats must give back the exact values.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int width, height, tolerance;
    } cases[] = {
        {"png", Encoded("png", 16, 8, pixels), 16, 8, 0},
        {"bmp", Encoded("bmp", 16, 8, pixels), 16, 8, 0},
        {"jpeg", Encoded("jpeg", 16, 8, pixels), 16, 8, 40},
        {"gif", kRedGif, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = platform::pictures::Decode(c.bytes.data(), c.bytes.size());
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        // Fatal on purpose: ExpectPixel indexes straight into this buffer, and a short one would
        // be read past its end.
        ASSERT_EQ(picture->rgba.size(), static_cast<size_t>(c.width) * c.height * 4);
        ExpectPixel(*picture, 0, 0, kRed, c.tolerance);
        // The opposite corner shows that the whole picture was decoded and not mirrored. The
        // one-pixel GIF has no right half, so it is left out.
        if (c.width > 1) ExpectPixel(*picture, c.width - 1, c.height - 1, kBlue, c.tolerance);
    }
}

TEST(PictureDecode, RefusesWhatIsNoPicture) {
    std::vector<unsigned char> png = Encoded("png", 16, 8, TwoHalves(16, 8, kRed, kBlue));
    // Half of the file still begins with the PNG signature, so it is recognised as a PNG and has
    // to fail on the missing data.
    std::vector<unsigned char> truncated(png.begin(), png.begin() + png.size() / 2);
    std::vector<unsigned char> text = {'<', 'h', 't', 'm', 'l', '>', '4', '0', '4'};
    // A header that claims a picture far larger than anything shown: refused before any
    // pixel memory is taken.
    std::vector<unsigned char> huge = BmpHeader(100000, 100000);
    struct Case {
        const char* name;
        const std::vector<unsigned char>* bytes;
    } cases[] = {{"truncated png", &truncated}, {"text", &text}, {"huge bmp", &huge}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::pictures::Decode(c.bytes->data(), c.bytes->size()), nullptr) << c.name;
    }
    // The null pointer comes with a non-zero length and the zero length with good bytes, so
    // neither refusal can hide behind the other.
    EXPECT_EQ(platform::pictures::Decode(nullptr, 10), nullptr);
    EXPECT_EQ(platform::pictures::Decode(png.data(), 0), nullptr);
}

TEST(PictureRasterise, EachCellTakesTheColourOfItsBlock) {
    // Two by two cells over 8 × 4 pixels make blocks of 4 × 2: cell column 0 covers x 0 to 3, all
    // red, and column 1 covers x 4 to 7, all blue.
    Picture picture = MakePicture(8, 4, TwoHalves(8, 4, kRed, kBlue));
    // A sentinel column beyond the placement shows that the stride is kept.
    Cell cells[2][3];
    cells[0][2].ch = U'#';
    cells[1][2].ch = U'#';
    // The placement is two cells wide but the rows lie three apart. If the width were used as the
    // stride, the second row would start at cells[0][2] and overwrite its sentinel.
    platform::pictures::Rasterise(picture, 2, 2, &cells[0][0], 3);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(cells[row][0].fg, Colour::Red) << "row " << row;
        EXPECT_EQ(cells[row][1].fg, Colour::Blue) << "row " << row;
        EXPECT_NE(cells[row][0].ch, U' ');
        EXPECT_NE(cells[row][0].ascii, 0) << "a stand-in for terminals without UTF-8";
        EXPECT_EQ(cells[row][2].ch, U'#') << "outside the placement";
    }
}

TEST(PictureRasterise, TransparentBlocksStayBlankAndSmallPicturesFillTheirCells) {
    // Each cell covers two pixel columns, the first transparent and the second red. The '#' put in
    // beforehand shows that a transparent block is written as a blank, not skipped.
    Picture clear = MakePicture(4, 4, TwoHalves(4, 4, kClear, kRed));
    Cell cells[1][2];
    cells[0][0].ch = U'#';
    platform::pictures::Rasterise(clear, 2, 1, &cells[0][0], 2);
    EXPECT_EQ(cells[0][0].ch, U' ');
    EXPECT_EQ(cells[0][0].fg, Colour::Default);
    EXPECT_EQ(cells[0][1].fg, Colour::Red);

    // Six cells share one pixel, so a block is smaller than a pixel here. Rounding it down to no
    // pixels at all would leave cells without a colour.
    Picture dot = MakePicture(1, 1, {0, 0, 255, 255});
    Cell grid[2][3];
    platform::pictures::Rasterise(dot, 3, 2, &grid[0][0], 3);
    for (auto& row : grid) {
        for (Cell& cell : row) EXPECT_EQ(cell.fg, Colour::Blue);
    }
}

// Owns the bitmaps a test loads. GoogleTest runs TearDown even after a fatal assertion, so the
// handles are freed when a test stops early.
class Bitmaps : public testing::Test {
protected:
    void TearDown() override {
        for (HBITMAP b : loaded_) delete b;
    }
    // Records the handle and passes it on, so it can wrap a call in place. Null passes through
    // unrecorded, which lets calls that are expected to fail be wrapped too: a bitmap returned by
    // mistake is still freed.
    HBITMAP Keep(HBITMAP b) {
        if (b) loaded_.push_back(b);
        return b;
    }
    std::vector<HBITMAP> loaded_;
};

TEST_F(Bitmaps, LoadBitmapFindsTheModulesPictureByNumber) {
    HINSTANCE instance = InstanceFromResources(&ZasobyMobiczata);
    HBITMAP about = Keep(LoadBitmapW(instance, MAKEINTRESOURCEW(IDB_O_PROGRAMIE)));
    ASSERT_NE(about, nullptr);
    int width = 0, height = 0;
    ASSERT_TRUE(GetBitmapSize(about, &width, &height));
    EXPECT_EQ(width, 51);
    EXPECT_EQ(height, 45);

    // Cleared first, so that the code read below must come from the failed load and not from an
    // earlier call.
    SetLastError(0);
    EXPECT_EQ(Keep(LoadBitmapW(instance, MAKEINTRESOURCEW(4242))), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(Keep(LoadBitmapW(instance, u"O_PROGRAMIE")), nullptr);
    EXPECT_FALSE(GetBitmapSize(nullptr, &width, &height));
}

TEST_F(Bitmaps, LoadBitmapRefusesBrokenPictureBytes) {
    // The bytes open with the BMP signature but end long before a full header. Number 7 is in the
    // table, so the null result comes from decoding, not from a failed lookup.
    static const unsigned char broken[] = {'B', 'M', 1, 2, 3};
    static const BitmapResource bitmaps[] = {{7, broken, sizeof broken}};
    ModuleResources module{};
    module.bitmaps = bitmaps;
    module.bitmapCount = 1;
    EXPECT_EQ(Keep(LoadBitmapW(InstanceFromResources(&module), MAKEINTRESOURCEW(7))), nullptr);
}

TEST_F(Bitmaps, PictureFilesAreLoadedAndFaultsReported) {
    harness::TempFolder folder;
    std::vector<unsigned char> png = Encoded("png", 6, 4, TwoHalves(6, 4, kRed, kBlue));
    // A fatal assertion returns from the function it stands in, so this lambda must return void,
    // and a failure in it does not end the test. Opening with "wb" already creates the file, which
    // is all the empty one needs.
    auto write = [&](const std::string& name, const std::vector<unsigned char>& bytes) {
        FILE* f = std::fopen(folder.File(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    write("temp", png);
    write("empty", {});
    std::filesystem::create_directory(folder.File("folder"));
    // Widens char by char, which is correct for ASCII paths.
    auto wide = [](const std::string& path) { return std::u16string(path.begin(), path.end()); };

    // Written with either separator, as the program may build its paths.
    for (std::string path : {folder.File("temp"), folder.Path() + "\\temp"}) {
        HBITMAP picture = Keep(SHLoadImageFile(wide(path).c_str()));
        ASSERT_NE(picture, nullptr) << path;
        int width = 0, height = 0;
        EXPECT_TRUE(GetBitmapSize(picture, &width, &height));
        EXPECT_EQ(width, 6);
        EXPECT_EQ(height, 4);
    }
    SetLastError(0);
    EXPECT_EQ(Keep(SHLoadImageFile(wide(folder.File("missing")).c_str())), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // An empty file is what an answer without a body leaves behind.
    EXPECT_EQ(Keep(SHLoadImageFile(wide(folder.File("empty")).c_str())), nullptr);
    EXPECT_EQ(Keep(SHLoadImageFile(wide(folder.File("folder")).c_str())), nullptr);
    EXPECT_EQ(Keep(SHLoadImageFile(u"")), nullptr);
}

// The colour of a cell of the 240-colour palette (the 6 × 6 × 6 cube and the greys).
Rgba PaletteColour(int index) {
    // Valid for indexes 16 to 255. The greys start at 232 and rise by 10, from 8 up to 238 at 255.
    // Below them the index less 16 is read as three base-6 digits, red first: 196 gives 180,
    // digits 5, 0, 0, so (255, 0, 0); 21 gives 5, digits 0, 0, 5, so pure blue.
    static const uint8_t levels[] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        uint8_t v = static_cast<uint8_t>(8 + 10 * (index - 232));
        return {v, v, v, 255};
    }
    int i = index - 16;
    return {levels[i / 36], levels[(i / 6) % 6], levels[i % 6], 255};
}

TEST(PictureChafa, DrawsThePictureInTheTerminalsColours) {
    // Two cells side by side take 8 × 16 pixels each, so the colour border falls between them and
    // each cell has a single colour.
    Picture picture = MakePicture(16, 16, TwoHalves(16, 16, kRed, kBlue));
    std::vector<platform::terminal::PictureCell> cells;
    ASSERT_TRUE(platform::terminal::RenderPicture(picture, 2, 1, platform::terminal::PictureColours::Indexed240,
                                                  platform::terminal::Glyphs::Full, cells));
    ASSERT_EQ(cells.size(), 2u);
    // A cell of one colour shows it either as its background (a blank) or as its
    // foreground (a full block); look at the colour that covers the cell.
    auto shown = [](const platform::terminal::PictureCell& c) { return c.ch == U' ' ? c.bg : c.fg; };
    for (int i = 0; i < 2; ++i) {
        int index = shown(cells[i]);
        // The lower bound keeps out -1, which stands for no colour, and the 16 base colours. It is
        // fatal because PaletteColour would index its table wrongly below 16.
        ASSERT_GE(index, 16) << "cell " << i;
        ASSERT_LE(index, 255) << "cell " << i;
        Rgba colour = PaletteColour(index);
        if (i == 0) {
            // The limits leave room for a near palette entry instead of demanding the exact one;
            // pure red at 196 passes with 255 and 0.
            EXPECT_GT(colour.r, 200);
            EXPECT_LT(colour.b, 100);
        } else {
            EXPECT_GT(colour.b, 200);
            EXPECT_LT(colour.r, 100);
        }
    }
}

TEST(PictureChafa, WithoutColoursOrUtf8OnlyShapesAndAscii) {
    Picture picture = MakePicture(16, 16, TwoHalves(16, 16, {255, 255, 255, 255}, {0, 0, 0, 255}));
    std::vector<platform::terminal::PictureCell> cells;
    ASSERT_TRUE(platform::terminal::RenderPicture(picture, 4, 2, platform::terminal::PictureColours::None,
                                                  platform::terminal::Glyphs::Ascii, cells));
    ASSERT_EQ(cells.size(), 8u);
    // Blank cells would pass all the checks in the loop, so at least one visible character is
    // demanded separately.
    bool someInk = false;
    for (const auto& c : cells) {
        EXPECT_LT(static_cast<uint32_t>(c.ch), 0x80u);
        EXPECT_EQ(c.fg, -1);
        EXPECT_EQ(c.bg, -1);
        someInk = someInk || c.ch != U' ';
    }
    EXPECT_TRUE(someInk) << "the light half is drawn";
    // A placement without columns and a picture without pixels must both be reported as failure,
    // not as success with no cells.
    EXPECT_FALSE(platform::terminal::RenderPicture(picture, 0, 2, platform::terminal::PictureColours::None,
                                                   platform::terminal::Glyphs::Ascii, cells));
    Picture empty;
    EXPECT_FALSE(platform::terminal::RenderPicture(empty, 4, 2, platform::terminal::PictureColours::None,
                                                   platform::terminal::Glyphs::Ascii, cells));
}

// Without the library (a name that is not there), a picture is not drawn and the front end
// keeps its stand-in; with it again, pictures are drawn.
TEST(PictureChafa, WithoutTheLibraryNothingIsDrawn) {
    Picture picture = MakePicture(16, 16, TwoHalves(16, 16, kRed, kBlue));
    std::vector<platform::terminal::PictureCell> cells;
    // The library name outlives this call and affects later rendering, so it has to be put back
    // below. The checks in between are non-fatal, so the restoring line is reached even when one
    // of them fails.
    platform::testing::SetPictureLibrary("libchafa-not-installed.so.0");
    EXPECT_FALSE(platform::terminal::RenderPicture(picture, 2, 1, platform::terminal::PictureColours::Indexed240,
                                                   platform::terminal::Glyphs::Full, cells));
    EXPECT_TRUE(cells.empty());
    platform::testing::SetPictureLibrary("libchafa.so.0");
    // Drawing again shows that the failed attempt is not remembered once the name is set anew.
    EXPECT_TRUE(platform::terminal::RenderPicture(picture, 2, 1, platform::terminal::PictureColours::Indexed240,
                                                  platform::terminal::Glyphs::Full, cells));
    EXPECT_EQ(cells.size(), 2u);
}

}  // namespace
