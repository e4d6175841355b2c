// The program mode of the terminal test program: started as `test_terminal --run-mobiczat
// --gg HOST:PORT --web HOST:PORT [--okno]` in a tmux pane, it is Mobiczat itself (its WinMain
// in the terminal or its window, as the real binaries' main runs it) with the Gadu-Gadu server and the
// version-check service at the given addresses instead of the built-in defaults, so that a
// test's own server needs no fixed port.
#pragma once

namespace mobiczat_program {

constexpr const char* kFlag = "--run-mobiczat";

int Main(int argc, char** argv);

}  // namespace mobiczat_program
