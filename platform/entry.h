// How a program runs on the stand-in: the real binaries' main() hands their WinMain and
// resource table to RunWithTerminal (mobiczat) or RunWithWindow (mobiczat-okno); tests use
// the headless front end (platform/headless.h).
//
// The terminal client links no desktop library: the window front end (SDL2) is in the window
// client alone, and the terminal client asked for the window hands its process to that
// program (RunWindowClient).
#pragma once

#include "platform/resource.h"
#include "platform/types.h"

typedef int (*WinMainProc)(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

// ---- front/entry.cpp ----

// Runs the program in the terminal: needs a terminal on standard input and output (else
// says so on standard error and returns 1), starts the display thread, runs winMain on
// the calling thread, restores the terminal and returns winMain's exit code. SIGTERM and
// SIGHUP close the main window as the exit command does.
int RunWithTerminal(WinMainProc winMain, const ModuleResources* resources);

// The window was asked for: the options hold "--okno" or MOBICZAT_FRONTEND is "okno".
bool WindowChosen(int argc, const char* const* argv);

// The name of the window client's program and of its Debian package.
constexpr const char* kWindowClientName = "mobiczat-okno";

// Replaces this process with the window client, found beside this program's own file, else
// on PATH (executed directly, never through a shell), with this program's options less
// "--okno". Returns only when it could not: it has then said on standard error which package
// to install (or why the program found did not start), and the exit code is 1.
int RunWindowClient(int argc, const char* const* argv);

// ---- front/window_frontend.cpp (the window client only) ----

// Runs the program in a desktop window that shows the handheld's screen in pixels: with no
// display (or no font) says so on standard error and returns 1. Otherwise as RunWithTerminal.
int RunWithWindow(WinMainProc winMain, const ModuleResources* resources);
