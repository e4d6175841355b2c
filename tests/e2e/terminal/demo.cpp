// The demo mode: the terminal front end driven by a hand-made screen (see demo.h).
#include "demo.h"

#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "harness.h"
#include "platform/display.h"
#include "platform/front/pictures_internal.h"
#include "platform/terminal.h"
#include "platform/window.h"
#include "resources/zasoby.h"

namespace demo {

namespace {

using platform::Cell;
using platform::Colour;
using platform::IconColourToColour;
using platform::Screen;

// Puts one code point in each cell from col rightwards and stops at the right edge. The row and a
// negative col are not checked, so callers pass positions inside the screen.
void Write(Screen& screen, int row, int col, const std::u32string& text, Colour fg = Colour::Default,
           Colour bg = Colour::Default) {
    for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < platform::kScreenCols; ++i) {
        Cell& cell = screen.cells[row][col + i];
        cell = Cell{};
        cell.ch = text[i];
        cell.fg = fg;
        cell.bg = bg;
    }
}

void FillRow(Screen& screen, int row, Colour fg, Colour bg) {
    for (Cell& cell : screen.cells[row]) {
        cell = Cell{};
        cell.fg = fg;
        cell.bg = bg;
    }
}

std::string Describe(const platform::KeyInput& key) {
    char line[64];
    std::snprintf(line, sizeof line, "vk=0x%02x ch=0x%x shift=%d", key.vk, static_cast<unsigned>(key.ch),
                  key.shift ? 1 : 0);
    return line;
}

// The file is opened and closed for each line, so a test polling it finds a key's line as soon as
// the key is handled. Without --report the path is empty and nothing is written.
void Report(const std::string& path, const std::string& line) {
    if (path.empty()) return;
    if (FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Widens byte by byte, so the text must be ASCII: a letter of two UTF-8 bytes would take two
// cells.
std::u32string Ascii(const std::string& text) {
    return std::u32string(text.begin(), text.end());
}

Screen BuildScreen() {
    Screen screen;
    FillRow(screen, kTitleRow, Colour::White, Colour::Blue);
    Write(screen, kTitleRow, 1, U"Mobiczat - pokaz", Colour::White, Colour::Blue);
    Write(screen, kPolishRow, 1, U"Zażółć gęślą jaźń");
    Write(screen, kPolishCapitalsRow, 1, U"ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
    for (size_t i = 0; i < ZasobyMobiczata.iconCount; ++i) {
        const IconResource& icon = ZasobyMobiczata.icons[i];
        std::u32string glyph = platform::terminal::DecodeUtf8(icon.glyphUtf8);
        // Nothing clips this column: with 40 columns there is room for i up to 19, which lands in
        // column 39.
        Cell& cell = screen.cells[kIconRow][1 + 2 * i];
        cell.ch = glyph.empty() ? U'?' : glyph[0];
        cell.ascii = icon.asciiGlyph;
        cell.fg = IconColourToColour(icon.colour);
    }
    const Colour colours[] = {Colour::Yellow,  Colour::Red,  Colour::Blue,  Colour::Grey,   Colour::Green,
                              Colour::Magenta, Colour::Cyan, Colour::White, Colour::Default};
    for (size_t i = 0; i < std::size(colours); ++i) Write(screen, kColourRow, 1 + 2 * i, U"X", colours[i]);

    // The About picture with its stand-in under it, and a popup's corner drawn over it,
    // as the compositor leaves them.
    HBITMAP bitmap = LoadBitmapW(InstanceFromResources(&ZasobyMobiczata), MAKEINTRESOURCEW(IDB_O_PROGRAMIE));
    if (bitmap) {
        std::unique_ptr<HBITMAP__> owned(bitmap);
        // Rasterise writes straight into the screen's cells; the last argument is the step from
        // one row to the next, here a whole screen row and not the picture's nine columns.
        platform::pictures::Rasterise(*bitmap->picture, kPictureCols, kPictureRows,
                                      &screen.cells[kPictureRow][kPictureCol], platform::kScreenCols);
        screen.pictures.push_back({kPictureCol, kPictureRow, kPictureCols, kPictureRows, bitmap->picture});
    }
    // Has to follow Rasterise, which would otherwise cover the letters: they take columns 6 to 9
    // of row 9, inside the picture's columns 1 to 9.
    Write(screen, kOverlayRow, kOverlayCol, U"MENU", Colour::Black, Colour::White);

    FillRow(screen, kSoftKeyRow, Colour::Black, Colour::White);
    Write(screen, kSoftKeyRow, 1, U"Lewy", Colour::Black, Colour::White);
    Write(screen, kSoftKeyRow, platform::kScreenCols - 6, U"Prawy", Colour::Black, Colour::White);
    return screen;
}

std::atomic<bool> closing{false};
// A program that does not close when asked: the second signal must end it.
std::atomic<bool> ignoreClose{false};
// A count and not a flag, so that the loop can tell a second request from the first and show its
// number.
std::atomic<int> closeRequests{0};

}  // namespace

int Main(int argc, char** argv) {
    std::string reportPath, pidPath;
    bool caret = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--report") && i + 1 < argc)
            reportPath = argv[++i];
        else if (!std::strcmp(argv[i], "--pid") && i + 1 < argc)
            pidPath = argv[++i];
        else if (!std::strcmp(argv[i], "--caret"))
            caret = true;
        else if (!std::strcmp(argv[i], "--ignore-close"))
            ignoreClose = true;
    }
    // Takes the locale from the environment; without this call the process would stay in the "C"
    // locale whatever LC_ALL says.
    std::setlocale(LC_ALL, "");
    if (!platform::terminal::RequireTerminal()) return 1;
    platform::terminal::BeginSession([] {
        ++closeRequests;
        if (!ignoreClose) closing = true;
    });
    std::unique_ptr<platform::FrontEnd> frontEnd = platform::terminal::CreateFrontEnd();
    if (!frontEnd) {
        platform::terminal::EndSession();
        platform::terminal::SayOnStandardError("demo: the terminal cannot be used");
        return 1;
    }
    // Written only once the front end exists, so whoever signals this pid meets a session that has
    // already begun.
    if (!pidPath.empty()) {
        if (FILE* f = std::fopen(pidPath.c_str(), "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            std::fclose(f);
        }
    }

    Screen screen = BuildScreen();
    std::u32string typed;
    // The twenty blanks wipe the tail of a longer earlier text, as Write touches only the cells it
    // fills: after Backspace the removed letter would otherwise stay.
    auto update = [&](const std::string& keyText) {
        Write(screen, kKeyRow, 1, Ascii("Klawisz: " + keyText + std::string(20, ' ')));
        Write(screen, kTextRow, 1, U"Tekst: " + typed + std::u32string(20, U' '));
        screen.caretVisible = caret;
        screen.caretRow = kTextRow;
        // Column 1 plus the seven characters of "Tekst: " gives 8; after "ab" the caret is in
        // column 10.
        screen.caretCol = 8 + static_cast<int>(typed.size());
        frontEnd->Present(screen);
    };
    update("-");
    int requestsShown = 0;
    while (!closing) {
        platform::KeyInput key;
        if (!frontEnd->ReadKey(key, -1, 100)) {
            // Nothing else is presented after a timeout: a resize must be redrawn by the
            // front end itself.
            if (ignoreClose && closeRequests != requestsShown) {
                // Read once into requestsShown, so the number drawn is the number remembered; a
                // request arriving in between is shown on the next timeout.
                requestsShown = closeRequests;
                Write(screen, kStatusRow, 1, Ascii("Zamkniecie zignorowane: " + std::to_string(requestsShown)));
                frontEnd->Present(screen);
            }
            continue;
        }
        std::string text = Describe(key);
        Report(reportPath, text);
        if (key.vk == 0 && key.ch == U'!') {
            // The key's own line is already in the report, so a '!' gives two lines: the key, then
            // the result. It is not added to the typed text.
            Report(reportPath, frontEnd->NavigateBack() ? "back=1" : "back=0");
        } else if (key.vk == 0 && key.ch) {
            typed += key.ch;
        } else if (key.vk == VK_BACK && !typed.empty()) {
            typed.pop_back();
        }
        update(text);
    }
    // The front end goes before the session it draws in, and the last line is printed after both,
    // on the normal screen where it stays readable.
    frontEnd.reset();
    platform::terminal::EndSession();
    std::printf("demo: closed\n");
    return 0;
}

}  // namespace demo
