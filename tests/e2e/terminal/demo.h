// The demo mode of the terminal test program: started as `test_terminal --present-demo`
// in a tmux pane, it takes the terminal as the real program does (the terminal session and
// the terminal front end), presents a screen made by hand as the compositor would, and
// shows and reports every key it reads. SIGTERM, SIGHUP and Ctrl+C end it as the exit
// command ends the program.
//
// Options: --report FILE (one line per key: "vk=0x70 ch=0x0 shift=0"), --pid FILE, --caret
// (the caret after the typed text), --ignore-close (a close request is not followed). A typed '!' returns to the previous application and
// reports "back=1" or "back=0".
#pragma once

namespace demo {

constexpr const char* kFlag = "--present-demo";

int Main(int argc, char** argv);

// Where the demo screen puts things (screen cells).
constexpr int kTitleRow = 0;
constexpr int kPolishRow = 2, kPolishCapitalsRow = 3;
constexpr int kIconRow = 5;    // the program's icons, one every second column from column 1
constexpr int kColourRow = 6;  // an "X" in each colour, one every second column from column 1
constexpr int kPictureRow = 8, kPictureCol = 1, kPictureCols = 9, kPictureRows = 3;
constexpr int kOverlayRow = 9, kOverlayCol = 6;  // "MENU" drawn over the picture's right part
constexpr int kKeyRow = 13;                      // "Klawisz: ..." the last key
constexpr int kTextRow = 14;                     // "Tekst: ..." the typed text; the caret follows it
constexpr int kStatusRow = 16;                   // "Zamkniecie zignorowane: N" with --ignore-close
constexpr int kSoftKeyRow = 19;

}  // namespace demo
