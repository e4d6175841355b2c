// Inside the stand-in: the terminal front end of the display thread and what surrounds it.
//
// The front end (front/terminal_frontend.cpp) draws the compositor's 40 × 20 Screen with
// ncursesw, centred and framed when the terminal has room, and turns keys into KeyInput. It
// is made and used on the display thread only. The session (front/terminal_session.cpp)
// belongs to the thread that runs the program: it checks that there is a terminal, turns
// SIGTERM, SIGHUP and SIGINT into a close request, and puts the terminal back in order when
// the program dies of a crash signal. The text helpers (front/terminal_text.cpp) decide how
// characters reach a terminal whose locale or font cannot show them. Pictures are drawn
// into cells with chafa (front/terminal_chafa.cpp).
#pragma once

#include "platform/unicode.h"

#include <signal.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/frontend.h"

namespace platform::terminal {

// ---- front/terminal_frontend.cpp: the front end ----

// Sets up ncurses on the terminal of standard input and output and returns the front end;
// null when the terminal cannot be used (unknown TERM, for instance). Call on the thread
// that will use it: the display thread.
std::unique_ptr<FrontEnd> CreateFrontEnd();

// The smallest terminal that shows the screen, unframed, and the one that shows it framed.
constexpr int kMinCols = kScreenCols, kMinRows = kScreenRows;
constexpr int kFramedCols = kScreenCols + 2, kFramedRows = kScreenRows + 2;

// ---- front/terminal_session.cpp: the session ----

// True when standard input and standard output are both terminals.
bool HaveTerminal();
// Tells the person at the terminal, on standard error, in a form the locale the environment
// names can show (whatever locale the process itself has set).
void SayOnStandardError(const std::string& utf8Line);
// The checks every run makes before it takes the terminal: false (after saying why on
// standard error) when there is no terminal. Call after setlocale.
bool RequireTerminal();

// Starts the session on the calling thread, before any other thread of the program exists:
// remembers the terminal's modes; SIGTERM, SIGHUP and SIGINT call closeRequest on a
// thread of the session (not in signal context), and a second one ends the process at
// once; SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGQUIT put the terminal back and
// then take their usual course. Window-size and stop signals are blocked on the calling
// thread (and so on every thread it starts) and taken by the front end's thread only.
void BeginSession(std::function<void()> closeRequest);
// Ends the session: the handlers and the signal mask are as before BeginSession.
void EndSession();
// Called by the front end once ncurses owns the terminal: the bytes that take the
// terminal out of ncurses' modes (alternate screen, hidden cursor, keypad mode), written
// by the crash path, which cannot call ncurses.
void SetRestoreSequence(const std::string& bytes);
// Blocks the window-size and stop signals on the calling thread and returns its signal mask
// without them: the front end's thread takes them only inside its wait (ppoll with that
// mask), so a resize that comes just before the wait still ends it.
sigset_t TerminalSignalsWaitMask();

// ---- front/terminal_text.cpp: text ----

// How much of Unicode the terminal can show.
enum class Glyphs {
    Ascii,    // the locale is not UTF-8: only ASCII leaves the program
    Limited,  // the Linux console: Latin letters, box drawing and block elements
    Full,     // any other UTF-8 terminal
};
Glyphs GlyphsForTerminal(const char* codeset, const char* term);

// The character to show for ch; standIn is the cell's own ASCII stand-in (0 when none).
// Every result takes exactly one column.
char32_t DisplayChar(char32_t ch, char standIn, Glyphs glyphs);
// An ASCII form of ch: Polish (and other Latin) letters without their marks, box drawing
// as + - |, '?' for the rest.
char AsciiFor(char32_t ch);
// A UTF-8 text for a terminal or a log with the given glyphs (ASCII letters when needed).
std::string TextForTerminal(const std::string& utf8, Glyphs glyphs);

// The notice of a terminal too small for the screen, as lines.
std::vector<std::string> SizeNotice(int cols, int rows);

// UTF-8 to code points and back (the stand-in's shared conversions).
using platform::DecodeUtf8;
using platform::EncodeUtf8;

// ---- front/terminal_chafa.cpp: pictures ----

// One cell of a picture drawn by chafa: a symbol and terminal colour numbers (-1 for the
// terminal's default colour).
struct PictureCell {
    char32_t ch = U' ';
    int fg = -1;
    int bg = -1;
};

// The colours available to a picture.
enum class PictureColours { None, Eight, Sixteen, Indexed240 };

// Opens chafa and makes it ready for the glyphs (its symbols and its first drawing) on a
// thread of its own, so that neither the start nor the first picture shown waits for that.
// Called once, before the display thread starts.
void StartPreparingPictures(Glyphs glyphs);
// Whether that thread is done (or was never started): until then a frame keeps the
// pictures' stand-ins, and the thread's end marks the screen changed.
bool PicturesReady();
// Waits for that thread, if it was started and is not joined yet (RenderPicture does; the
// end of the session too).
void FinishPreparingPictures();
// Draws a picture into cols × rows cells; false when chafa could not (or is not installed).
bool RenderPicture(const Picture& picture, int cols, int rows, PictureColours colours, Glyphs glyphs,
                   std::vector<PictureCell>& out);

}  // namespace platform::terminal
