// Pictures of the stand-in: decoding encoded images (PNG, JPEG, GIF, BMP) into RGBA pixels
// with stb_image, the bitmap handles that the program asks for (a picture file, a bitmap
// resource of its module), and the coarse cell rendering that the compositor puts under
// every placed picture, so that a front end which cannot draw pictures still shows one.
//
// A decoded picture is immutable and shared: a bitmap handle, the compositor's placements
// and a front end's cache may all hold the same pixels.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/display.h"
#include "platform/front/pictures_internal.h"
#include "platform/system.h"
#include "platform/unicode.h"
#include "platform/window.h"

// Only the formats that the program may meet; a picture larger than this on either side
// is refused before any pixel memory is taken (the advertisement comes from outside).
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 8192
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace platform::pictures {

namespace {

// Picture files are read whole; nothing the program shows comes near this.
constexpr long kMaxFileBytes = 16L * 1024 * 1024;

struct PaletteEntry {
    Colour colour;
    int r, g, b;
};

// The colours a cell can take, as a terminal usually shows them.
constexpr std::array<PaletteEntry, 9> kPalette = {{
    {Colour::Black, 0, 0, 0},
    {Colour::Red, 205, 0, 0},
    {Colour::Green, 0, 205, 0},
    {Colour::Yellow, 205, 205, 0},
    {Colour::Blue, 0, 0, 238},
    {Colour::Magenta, 205, 0, 205},
    {Colour::Cyan, 0, 205, 205},
    {Colour::White, 229, 229, 229},
    {Colour::Grey, 127, 127, 127},
}};

Colour NearestColour(int r, int g, int b) {
    const PaletteEntry* best = &kPalette[0];
    long bestDistance = LONG_MAX;
    for (const PaletteEntry& e : kPalette) {
        long dr = r - e.r, dg = g - e.g, db = b - e.b;
        // Weighted as the eye weighs the channels.
        long d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = &e;
        }
    }
    return best->colour;
}

// Shade glyphs by coverage, with their stand-ins for terminals without UTF-8.
struct Shade {
    char32_t glyph;
    char ascii;
};
constexpr std::array<Shade, 4> kShades = {{{U'░', '.'}, {U'▒', ':'}, {U'▓', '%'}, {U'█', '#'}}};

HBITMAP BitmapFromPicture(std::shared_ptr<const Picture> picture) {
    auto* bitmap = new HBITMAP__();
    bitmap->picture = std::move(picture);
    return bitmap;
}

}  // namespace

std::shared_ptr<const Picture> Decode(const unsigned char* data, size_t size) {
    if (!data || size == 0 || size > static_cast<size_t>(INT_MAX)) return nullptr;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
    if (!pixels) return nullptr;
    auto picture = std::make_shared<Picture>();
    picture->width = width;
    picture->height = height;
    picture->rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return picture;
}

void Rasterise(const Picture& picture, int cols, int rows, Cell* cells, int stride) {
    if (cols <= 0 || rows <= 0 || !cells) return;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            Cell& cell = cells[row * stride + col];
            cell = Cell{};
            if (picture.width <= 0 || picture.height <= 0) continue;
            // The block of pixels behind this cell; at least one pixel, so a picture
            // smaller than its placement still fills it.
            int x0 = col * picture.width / cols, x1 = std::max(x0 + 1, (col + 1) * picture.width / cols);
            int y0 = row * picture.height / rows, y1 = std::max(y0 + 1, (row + 1) * picture.height / rows);
            long r = 0, g = 0, b = 0, alpha = 0, count = 0;
            for (int y = y0; y < y1 && y < picture.height; ++y) {
                for (int x = x0; x < x1 && x < picture.width; ++x) {
                    const uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
                    r += p[0] * p[3];
                    g += p[1] * p[3];
                    b += p[2] * p[3];
                    alpha += p[3];
                    ++count;
                }
            }
            // Mostly transparent blocks stay blank.
            if (count == 0 || alpha * 2 < count * 255) continue;
            int ar = static_cast<int>(r / alpha), ag = static_cast<int>(g / alpha), ab = static_cast<int>(b / alpha);
            cell.fg = NearestColour(ar, ag, ab);
            // Brighter blocks get denser glyphs, so the picture keeps its shape without colour.
            int light = (3 * ar + 4 * ag + 2 * ab) / 9;
            const Shade& shade = kShades[std::min<size_t>(kShades.size() - 1, light * kShades.size() / 256)];
            cell.ch = shade.glyph;
            cell.ascii = shade.ascii;
        }
    }
}

}  // namespace platform::pictures

HBITMAP SHLoadImageFile(LPCWSTR path) {
    if (!path || !path[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string name = platform::Utf8FromWide(path);
    // The program's paths may be written with either separator.
    std::replace(name.begin(), name.end(), '\\', '/');
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > platform::pictures::kMaxFileBytes) {
        std::fclose(file);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    auto picture = platform::pictures::Decode(reinterpret_cast<const unsigned char*>(bytes.data()), got);
    if (!picture) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return platform::pictures::BitmapFromPicture(std::move(picture));
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    const ModuleResources* resources = ResourcesFromInstance(instance);
    // Bitmaps are looked up by number only, as the program names them.
    if (!resources || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    for (size_t i = 0; i < resources->bitmapCount; ++i) {
        const BitmapResource& resource = resources->bitmaps[i];
        if (resource.id != id) continue;
        auto picture = platform::pictures::Decode(resource.data, resource.size);
        if (!picture) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return platform::pictures::BitmapFromPicture(std::move(picture));
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

BOOL GetBitmapSize(HBITMAP bitmap, int* width, int* height) {
    if (!bitmap || !bitmap->picture) return FALSE;
    if (width) *width = bitmap->picture->width;
    if (height) *height = bitmap->picture->height;
    return TRUE;
}
