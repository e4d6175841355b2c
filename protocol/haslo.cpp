// The login hash: proves the password to the server without sending it. The server sends
// a seed in its welcome packet; the client answers with this hash of the password and the
// seed. Only the hash ever leaves the device.
#include "protocol/protokol.h"

uint32_t GGHashHasla(const char* haslo, uint32_t ziarno) {
    uint32_t y = ziarno;
    uint32_t x = 0;
    for (const char* znak = haslo; *znak != '\0'; ++znak) {
        // The byte is read as signed and widened with its sign: a byte of 0x80 or above sets
        // all 24 upper bits, whatever was carried over from the previous byte. The server
        // computes the hash this way, so Polish letters depend on it.
        uint32_t c = (uint32_t)(int32_t)(int8_t)(uint8_t)*znak;
        x = (x & 0xFFFFFF00u) | c;
        y = (y ^ x) + x;
        y ^= x << 8;
        y -= x << 16;
        y ^= x << 24;
        x <<= 24;
        uint32_t z = y & 31;
        if (z != 0) y = (y << z) | (y >> (32 - z));
    }
    return y;
}
