// The login hash and the contacts-file line form of stored contact lists (made and split).
#include "gg_server.h"

namespace ggserver {

std::uint32_t loginHash(std::string_view password, std::uint32_t seed) {
    return gg32Hash(password, seed, true);
}

std::uint32_t gg32Hash(std::string_view password, std::uint32_t seed, bool signedBytes) {
    std::uint32_t y = seed;
    std::uint32_t x = 0;
    for (char ch : password) {
        if (ch == 0) break;
        // Read as signed, a byte of 0x80..0xFF sets all upper bits of x.
        auto c = signedBytes ? static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(ch)))
                             : static_cast<std::uint32_t>(static_cast<unsigned char>(ch));
        x = (x & 0xFFFFFF00u) | c;
        y = (y ^ x) + x;
        y ^= x << 8;
        y -= x << 16;
        y ^= x << 24;
        x <<= 24;
        std::uint32_t z = y & 31;
        if (z != 0) y = (y << z) | (y >> (32 - z));
    }
    return y;
}

std::string contactListLine(std::string_view displayName, std::uint32_t number) {
    // Fields 0..2 empty, 3 the name, 4..5 empty, 6 the number, then the trailing fields.
    std::string line = ";;;";
    line += displayName;
    line += ";;;";
    line += std::to_string(number);
    line += ";;0;;0;\r\n";
    return line;
}

std::vector<std::string> splitListFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t sep = line.find(';', start);
        fields.emplace_back(line.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
        if (sep == std::string_view::npos) return fields;
        start = sep + 1;
    }
}

}  // namespace ggserver
