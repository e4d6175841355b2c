// The Gadu-Gadu status numbers and their classes: the vocabulary that the contact list, the
// protocol and the windows share. A contact record keeps the low byte of the last status the
// server reported; the own status is sent with the same numbers.
#pragma once

#include <cstdint>

// Status numbers: own status (types 2 and 21) and contacts' statuses (types 2, 15, 17),
// kept in the Status field of a contact record. Classes: CzyDostepny, CzyNiedostepny.
constexpr uint8_t GGStatusNieznany = 0x00;         // nothing known; not available
constexpr uint8_t GGStatusNiedostepny = 0x01;      // not available
constexpr uint8_t GGStatusDostepny = 0x02;         // available
constexpr uint8_t GGStatusZajety = 0x03;           // busy, shown as be right back
constexpr uint8_t GGStatusDostepnyOpis = 0x04;     // available, with description
constexpr uint8_t GGStatusZajetyOpis = 0x05;       // busy, with description
constexpr uint8_t GGStatusNiewidoczny = 0x14;      // invisible; neither class
constexpr uint8_t GGStatusNiedostepnyOpis = 0x15;  // not available, with description
constexpr uint8_t GGStatusNiewidocznyOpis = 0x16;  // invisible, with description; neither class
constexpr uint8_t GGStatusNiedostepnyInny = 0x99;  // counted as not available; never sent

// Status classes; both look at the low byte of the status only (core/statusy.cpp).
bool CzyDostepny(uint32_t status);     // 2, 3, 4, 5
bool CzyNiedostepny(uint32_t status);  // 0, 1, 21, 153

// True for the statuses that carry a description: 4, 5 and 21.
inline bool StatusZOpisem(uint8_t status) {
    return status == GGStatusDostepnyOpis || status == GGStatusZajetyOpis || status == GGStatusNiedostepnyOpis;
}
