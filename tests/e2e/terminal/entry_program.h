// The entry mode of the terminal test program: started as `test_terminal --run-entry` in a
// tmux pane, it runs a small program of its own through RunWithTerminal, as the real
// binary runs WinMain: a message box ("Komunikat") first, then a main window with the
// soft keys "Kontakty" and "Menu" of the program's own resources, whose "Wyjście" ends it.
//
// Options: --report FILE (the program's own lines: "start", then "koniec N" when its
// WinMain returns N), --pid FILE, --lock-first (WinMain takes the program's one-copy lock,
// "zamek", before the display thread may say whether the terminal was set up).
#pragma once

namespace entry_program {

constexpr const char* kFlag = "--run-entry";

int Main(int argc, char** argv);

}  // namespace entry_program
