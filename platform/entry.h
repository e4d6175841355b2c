// How a program runs on the stand-in: the real binary's main() hands its WinMain and its
// resource table to RunWithChosenFrontEnd, which runs it in the terminal or in a desktop
// window; tests use the headless front end (platform/headless.h).
#pragma once

#include "platform/resource.h"
#include "platform/types.h"

typedef int (*WinMainProc)(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

// Runs the program in the terminal: needs a terminal on standard input and output (else
// says so on standard error and returns 1), starts the display thread, runs winMain on
// the calling thread, restores the terminal and returns winMain's exit code. SIGTERM and
// SIGHUP close the main window as the exit command does.
int RunWithTerminal(WinMainProc winMain, const ModuleResources* resources);

// Runs the program in a desktop window that shows the handheld's screen in pixels: with no
// display (or no font) says so on standard error and returns 1. Otherwise as RunWithTerminal.
int RunWithWindow(WinMainProc winMain, const ModuleResources* resources);

// The window when the options hold "--okno" or MOBICZAT_FRONTEND is "okno", else the terminal.
bool WindowChosen(int argc, const char* const* argv);
int RunWithChosenFrontEnd(WinMainProc winMain, const ModuleResources* resources, int argc, const char* const* argv);
