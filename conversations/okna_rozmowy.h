// The conversation windows: the chat window with one contact, and the archive browser (the
// choice of an archived conversation, then its view). All of them run on the user-interface
// thread as modal dialogs owned by the main window.
#pragma once

#include <cstdint>

#include "core/rdzen.h"

// ---- Chat window (dialogs 107 / 126) ----

// Shows the chat window for the contact of that number (callers pass WybranyKontakt) and
// returns when it has closed; clears the contact's envelope first. A number not on the
// list does nothing. Afterwards OtwarteOkno is 0 and the contact view is sorted and redrawn.
void OknoRozmowy(int32_t numer);
// Its dialog procedure: 1 for WM_INITDIALOG, WM_COMMAND and WM_HOTKEY, else 0. Results:
// 1002 "Wróć", -2 a message that could not be sent, -1 a set-up or memory failure.
INT_PTR OknoRozmowyObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);

// The font of the conversation boxes (chat and archive view): "Tahoma", height 16 on a
// screen 320 pixels high and 12 otherwise. Given to the box, which redraws.
void UstawCzcionkeRozmowy(HWND okno, int kontrolka);

// Longest web address the address search offers; a longer one is passed over.
#define DLUGOSC_ADRESU_MAX 400

// The address search of the chat window over an 8-bit text, from position od: the first
// "http://" or "www." (case counts) at or after od. Gives the start of the match and the
// length of the address in the text (up to the first CR after it, else the first space,
// else the end). False when there is none.
bool ZnajdzAdresWWW(const char* tekst, size_t od, size_t* poczatek, size_t* dlugosc);

// ---- Archive browser (dialogs 118 / 127, then 125 / 128) ----

// Most of an archive file that the view reads; a longer file is shown up to this size and
// its label says so.
#define ROZMIAR_ARCHIWUM_MAX (1024 * 1024)

// Runs the choice window for the contact of that number (callers pass WybranyKontakt) and,
// when a file was chosen, the view window. Returns when both have closed; OtwarteOkno is 0.
void OknoWyboruArchiwum(int32_t numer);
// Runs the view window for the file at position WybranyPlik of the contact's archive folder.
void OknoArchiwum(int32_t numer);
// The two dialog procedures: 1 for WM_INITDIALOG, WM_COMMAND and WM_HOTKEY, else 0.
INT_PTR OknoWyboruArchiwumObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);
INT_PTR OknoArchiwumObsluga(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam);
