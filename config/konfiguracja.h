// The configuration: the user's number, option word and password in "config", the own
// status description in "desc", both in the data folder, and the five option variables
// derived from the option word.
//
// "config" is an ASCII header "%d;%d;%d;" (number, option word, password length) followed
// by exactly that many password bytes, each XOR a key byte: the low byte of the number, or
// StalyKluczHasla when that byte is 0. "desc" holds the description's bytes and nothing
// else. Both files are replaced safely ("config" readable by its owner only), and the
// password never reaches the log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platforma.h"

// The key byte used when the low byte of the number is 0.
constexpr uint8_t StalyKluczHasla = 0xA7;

// Option bits of Flagi.
constexpr int32_t FlagaDzwiekDostepnosci = 0x01;
constexpr int32_t FlagaDzwiekWiadomosci = 0x02;
constexpr int32_t FlagaAutopolaczenie = 0x04;
constexpr int32_t FlagaOpisyObokNazw = 0x08;
constexpr int32_t FlagaNiewidoczny = 0x10;

// ---- config/konfiguracja.cpp: the files ----

// Loads both files into MojUin, Flagi, Haslo and Opis. 0 when both were read; -1 when
// either cannot be opened or "config" is malformed (then no value changes).
int32_t WczytajKonfiguracje();

// Writes both files from the current values. On failure the user is told and the files
// that could not be written keep their old content.
void ZapiszKonfiguracje();

// Sets the five option variables from Flagi.
void PrzetlumaczKonfiguracje();

// The readers over the files' bytes (also used on bytes from elsewhere).
//
// The content of "config": true and the three values when it is well formed; false, with
// nothing written, when a header field is missing or not a 32-bit number, the length is
// negative or above 63, or fewer password bytes follow than the header says. haslo gets
// the password and its zero (at least 64 bytes).
bool KonfiguracjaCzytajConfig(const unsigned char* dane, size_t dlugosc, uint32_t* uin, int32_t* flagi, char* haslo);

// The content of "desc": its first line, at most 69 bytes, the line feed kept when it
// comes sooner. False for empty content (the description is then left as it was); opis
// gets at least 70 bytes.
bool KonfiguracjaCzytajOpis(const unsigned char* dane, size_t dlugosc, char* opis);

// The settings dialog (number, password, the five options) and the own-description dialog.
// Each is modal, owned by the main window; on OK it has changed the values in memory and
// its opener writes both files. Both return when the dialog has closed, with OtwarteOkno 0.

// ---- config/okno_konfiguracji.cpp ----

void OknoKonfiguracji();
INT_PTR OknoKonfiguracjiObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);

// ---- config/okno_opisu.cpp ----

void OknoEdycjiOpisu();
INT_PTR OknoEdycjiOpisuObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);
