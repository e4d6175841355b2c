// What the end-to-end benchmarks share: the contacts' names, the packets as the server sends
// them, and the login burst's order of contacts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace bench {

// Contact n is named k00001 ... k10000, so that the names sort as the numbers do.
inline std::string ContactName(int number) {
    char name[16];
    snprintf(name, sizeof name, "k%05d", number);
    return name;
}

inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A packet as the server sends it: type and payload length (both 32-bit little-endian), then
// the payload.
inline void AppendPacket(std::vector<uint8_t>& out, uint32_t type, const std::vector<uint8_t>& payload) {
    PutLe32(out, type);
    PutLe32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

// The contacts first..last in the order the burst brings them online: a random order, the
// same in every run.
inline std::vector<int> BurstOrder(int first, int last) {
    std::vector<int> order;
    for (int n = first; n <= last; ++n) order.push_back(n);
    std::shuffle(order.begin(), order.end(), std::mt19937(18));
    return order;
}

// One type-17 packet: those contacts available, 14-byte records.
inline std::vector<uint8_t> BurstPacket(const std::vector<int>& order) {
    std::vector<uint8_t> records, bytes;
    for (int n : order) {
        PutLe32(records, static_cast<uint32_t>(n));  // number (low 24 bits)
        records.push_back(2);                        // status: available
        records.insert(records.end(), 9, 0);         // the rest of the record
    }
    AppendPacket(bytes, 0x11, records);
    return bytes;
}

}  // namespace bench
