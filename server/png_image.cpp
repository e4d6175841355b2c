// A minimal PNG writer (palette images, uncompressed deflate) and the built-in advertisement
// picture drawn with it.
//
// A PNG is the 8-byte signature and chunks of length (big-endian), type, data and CRC-32 over
// type and data. The image data (IDAT) is a zlib stream: a 2-byte header, deflate blocks and
// the Adler-32 of the raw data. Stored deflate blocks carry at most 65535 bytes each, so no
// compressor is needed. Each raw row starts with its filter byte (0, none).
#include "web_server.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace ggserver {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t adler32(const Bytes& data) {
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void putBE32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void appendChunk(Bytes& out, std::string_view type, const Bytes& data) {
    putBE32(out, static_cast<std::uint32_t>(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    putBE32(out, crc32(out.data() + start, out.size() - start));
}

Bytes zlibStored(const Bytes& raw) {
    Bytes z = {0x78, 0x01};
    std::size_t offset = 0;
    do {
        std::size_t n = std::min<std::size_t>(65535, raw.size() - offset);
        bool last = offset + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(n & 0xFF);
        z.push_back(n >> 8);
        z.push_back(~n & 0xFF);
        z.push_back((~n >> 8) & 0xFF);
        z.insert(z.end(), raw.begin() + offset, raw.begin() + offset + n);
        offset += n;
    } while (offset < raw.size());
    putBE32(z, adler32(raw));
    return z;
}

}  // namespace

std::vector<std::uint8_t> encodePng(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& palette,
                                    const std::vector<std::uint8_t>& pixels) {
    if (width == 0 || height == 0 || pixels.size() != std::size_t(width) * height || palette.empty() ||
        palette.size() % 3 != 0 || palette.size() > 3 * 256)
        throw std::invalid_argument("encodePng: inconsistent image");

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    putBE32(header, width);
    putBE32(header, height);
    header.insert(header.end(), {8, 3, 0, 0, 0});  // depth 8, palette, deflate, filter 0, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "PLTE", palette);

    Bytes raw;
    raw.reserve((width + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + std::size_t(y) * width, pixels.begin() + std::size_t(y + 1) * width);
    }
    appendChunk(png, "IDAT", zlibStored(raw));
    appendChunk(png, "IEND", {});
    return png;
}

std::vector<std::uint8_t> advertisementPicture() {
    constexpr std::uint32_t w = 176, h = 200;
    // 0..15: a blue-to-teal gradient; 16 white; 17 orange; 18 dark navy.
    Bytes palette;
    for (int i = 0; i < 16; ++i)
        palette.insert(palette.end(), {std::uint8_t(20 + 4 * i), std::uint8_t(60 + 9 * i), std::uint8_t(170 - 3 * i)});
    palette.insert(palette.end(), {255, 255, 255, 250, 140, 20, 10, 20, 60});

    Bytes pixels(w * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t c = static_cast<std::uint8_t>(y * 16 / h);
            bool frame = x < 4 || y < 4 || x >= w - 4 || y >= h - 4;
            int dx = int(x) - 88, dy = int(y) - 80;
            bool sun = dx * dx + dy * dy < 40 * 40;
            bool ring = !sun && dx * dx + dy * dy < 46 * 46;
            bool band = y >= 150 && y < 175 && x >= 20 && x < w - 20;
            if (frame)
                c = 18;
            else if (sun)
                c = 17;
            else if (ring || band)
                c = 16;
            pixels[y * w + x] = c;
        }
    }
    return encodePng(w, h, palette, pixels);
}

}  // namespace ggserver
