// The terminal front end in a real terminal: the demo mode of this program in a tmux pane,
// driven with send-keys and read with capture-pane.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <set>

#include "demo.h"
#include "harness.h"
#include "platform/display.h"
#include "platform/front/pictures_internal.h"
#include "platform/terminal.h"
#include "platform/window.h"
#include "resources/zasoby.h"

namespace {

using harness::Dump;
using harness::Joined;
using harness::Tmux;
using harness::Utf8;
using platform::terminal::DecodeUtf8;
using platform::terminal::EncodeUtf8;

// Entries for the started program's environment. LC_ALL overrides LANG and the other LC_
// variables, so the machine's own locale does not decide what the tests see.
constexpr const char* kUtf8 = "LC_ALL=C.UTF-8";
constexpr const char* kAscii = "LC_ALL=C";

// Starts this same test binary again; the flag has to be the first argument, because demo::Main
// reads its options from the one after it.
std::vector<std::string> DemoCommand(const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {harness::SelfPath(), demo::kFlag};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// A row of the screen as code points, padded with blanks to the given width.
std::u32string Row(const std::vector<std::string>& screen, size_t row, size_t width = 80) {
    // A row the capture does not have counts as blank. Padding lets callers index any column below
    // the width, even where the captured line ends early; a longer line is not cut, so surplus
    // text still shows up in a comparison.
    std::u32string line = row < screen.size() ? DecodeUtf8(screen[row]) : U"";
    if (line.size() < width) line.resize(width, U' ');
    return line;
}

// Resizes in code points before encoding, because in UTF-8 a letter such as "ó" is two bytes and a
// byte count would leave the row short. Text longer than the width is cut.
std::string Padded(const std::u32string& text, size_t width) {
    std::u32string line = text;
    line.resize(width, U' ');
    return EncodeUtf8(line);
}

// The demo screen drawn whole: its title, the overlay over the picture, the soft-key row and
// the frame's last line (a capture can catch the terminal in the middle of a redraw).
bool ShowsDemo(const std::vector<std::string>& screen) {
    std::string all = Joined(screen);
    for (const char* part : {"Mobiczat - pokaz", "MENU", "Prawy"}) {
        if (all.find(part) == std::string::npos) return false;
    }
    // The corner of a UTF-8 frame or, in a terminal without UTF-8, the plus sign that stands for
    // it. An unframed screen therefore does not pass, and the resizing test uses a check of its
    // own.
    return all.find(Utf8(u8"┘")) != std::string::npos || all.find("+") != std::string::npos;
}

// For tests that need tmux: a skip in SetUp keeps the test's body from running. Tests that go
// through several cases make a fresh Tmux for each, so no case sees the screen or the modes left
// by the one before.
class TerminalDemo : public testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    }
    harness::TempFolder folder_;
};

TEST_F(TerminalDemo, ScreenIsFramedAndCentredWithPolishTextIconsAndPicture) {
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(80, 24, {kUtf8}, DemoCommand()));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux.WaitForScreen(ShowsDemo, &screen)) << Dump(screen);

    // 42 × 22 with the frame in 80 × 24: one row above, nineteen columns to the left.
    const std::string margin(19, ' ');
    // Ends at the right-hand bar, with nothing for the columns after it; the comparison below then
    // also requires the rest of the terminal's row to be empty.
    auto framed = [&](const std::u32string& content) {
        return margin + Utf8(u8"│") + Padded(content, 40) + Utf8(u8"│");
    };
    // A blank before each glyph puts the icons in columns 1, 3, 5 and so on, as BuildScreen does.
    // BuildScreen keeps only a glyph's first code point while the whole glyph is added here, so
    // the two agree as long as each glyph is one code point.
    std::u32string icons;
    for (size_t i = 0; i < ZasobyMobiczata.iconCount; ++i) {
        icons += U' ';
        icons += DecodeUtf8(ZasobyMobiczata.icons[i].glyphUtf8);
    }
    // The keys are terminal rows, two more than the demo's rows: one for the margin and one for
    // the frame's top line. So kPolishRow 2 is found in row 4 and kSoftKeyRow 19 in row 21. The
    // picture's rows, 10 to 12, are left out because they are checked separately below.
    const std::map<size_t, std::string> expected = {
        {0, ""},
        {1, margin + Utf8(u8"┌") + EncodeUtf8(std::u32string(40, U'─')) + Utf8(u8"┐")},
        {2, framed(U" Mobiczat - pokaz")},
        {3, framed(U"")},
        {4, framed(U" Zażółć gęślą jaźń")},
        {5, framed(U" ZAŻÓŁĆ GĘŚLĄ JAŹŃ")},
        {7, framed(icons)},
        {8, framed(U" X X X X X X X X X")},
        {15, framed(U" Klawisz: -")},
        {16, framed(U" Tekst:")},
        {20, framed(U"")},
        {21, framed(U" Lewy                             Prawy")},
        {22, margin + Utf8(u8"└") + EncodeUtf8(std::u32string(40, U'─')) + Utf8(u8"┘")},
    };
    // Each captured row is padded only to the width of its expected text. Row 0 gets width 0, so
    // it has to be truly empty.
    for (const auto& [row, text] : expected) {
        EXPECT_EQ(EncodeUtf8(Row(screen, row, text.empty() ? 0 : DecodeUtf8(text).size())), text)
            << "row " << row << Dump(screen);
    }

    // The picture: chafa's cells replace the coarse stand-in, except where a popup lies
    // over the picture.
    const int top = 2 + demo::kPictureRow, left = 20 + demo::kPictureCol;
    // Terminal row 11, columns 26 to 29: the popup's letters have to survive the drawing of the
    // picture under them.
    EXPECT_EQ(Row(screen, 2 + demo::kOverlayRow).substr(20 + demo::kOverlayCol, 4), U"MENU") << Dump(screen);
    HBITMAP about = LoadBitmapW(InstanceFromResources(&ZasobyMobiczata), MAKEINTRESOURCEW(IDB_O_PROGRAMIE));
    ASSERT_NE(about, nullptr);
    std::unique_ptr<HBITMAP__> owned(about);
    platform::Cell standIn[demo::kPictureRows][demo::kPictureCols];
    platform::pictures::Rasterise(*about->picture, demo::kPictureCols, demo::kPictureRows, &standIn[0][0],
                                  demo::kPictureCols);
    int differing = 0;
    for (int r = 0; r < demo::kPictureRows; ++r) {
        std::u32string row = Row(screen, top + r);
        // Compares all 27 cells, including the four under "MENU". Row pads to 80 columns, so the
        // index stays inside the string.
        for (int c = 0; c < demo::kPictureCols; ++c) {
            if (row[left + c] != standIn[r][c].ch) ++differing;
        }
    }
    // "MENU" alone can make four cells differ, so a single difference would prove nothing; more
    // than nine can only come from the picture itself having been drawn.
    EXPECT_GT(differing, demo::kPictureCols) << "the picture still shows its stand-in" << Dump(screen);
}

// Every size on the way down and back up: framed while there is room, unframed at the
// screen's own size, the notice below it, and the screen back when the terminal grows.
TEST_F(TerminalDemo, ResizingRedrawsFramedUnframedOrTheSizeNotice) {
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(80, 24, {kUtf8}, DemoCommand()));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux.WaitForScreen(ShowsDemo, &screen)) << Dump(screen);
    enum Shape { Framed, Unframed, Notice };
    // The cases run in order in one terminal, each starting from the size before it, so going down
    // and coming back are both tried. The 40 × 20 screen with its frame needs 42 × 22; one column
    // and one row less and the frame goes.
    struct Case {
        int cols, rows;
        Shape shape;
        // Half the spare room plus one for the frame. At 100 × 30 that is (30 - 22) / 2 + 1 = 5
        // rows and (100 - 42) / 2 + 1 = 30 columns; at 41 × 21 the odd row and column are left at
        // the far side and the screen starts at 0, 0.
        size_t top, left;  // the screen's first cell (inside the frame)
    } cases[] = {
        {80, 24, Framed, 2, 20},  {42, 22, Framed, 1, 1},  {41, 21, Unframed, 0, 0},
        {40, 20, Unframed, 0, 0}, {39, 20, Notice, 0, 0},  {30, 10, Notice, 0, 0},
        {40, 19, Notice, 0, 0},   {80, 24, Framed, 2, 20}, {100, 30, Framed, 5, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        tmux.Resize(c.cols, c.rows);
        if (c.shape == Notice) {
            const std::string notice = Utf8(u8"Powiększ okno terminala do co najmniej 40 × 20 znaków (teraz ") +
                                       std::to_string(c.cols) + Utf8(u8" × ") + std::to_string(c.rows) + ").";
            // The notice is longer than any of these terminals is wide, so the rows are joined
            // before comparing. Equality, and not a search, also shows that nothing of the
            // previous screen was left behind.
            bool shown =
                tmux.WaitForScreen([&](const std::vector<std::string>& s) { return Joined(s) == notice; }, &screen);
            EXPECT_TRUE(shown) << Dump(screen);
            continue;
        }
        const std::u32string title = U" Mobiczat - pokaz";
        // A framed screen is whole once both corners stand: a capture may come while the
        // redraw after the resize is still on its way down the screen.
        auto framed = [&](const std::vector<std::string>& s) {
            // Looks for the top left and bottom right corners: at 80 × 24 these are row 1, column
            // 19 and row 22, column 60. The size check comes first, as a capture may have fewer
            // rows. Use it only for framed cases: with top and left at 0 the subtractions would
            // wrap round.
            return s.size() > c.top + 20 && Row(s, c.top - 1, c.cols)[c.left - 1] == U'┌' &&
                   Row(s, c.top + 20, c.cols)[c.left + 40] == U'┘';
        };
        bool shown = tmux.WaitForScreen(
            [&](const std::vector<std::string>& s) {
                // The title's place tells a redrawn screen from the old one, since it moves with
                // the margins. The shape is tested before framed is called, which keeps unframed
                // cases out of it.
                return s.size() > c.top && Row(s, c.top, c.cols).substr(c.left, title.size()) == title &&
                       (c.shape != Framed || framed(s));
            },
            &screen);
        EXPECT_TRUE(shown) << Dump(screen);
        if (c.shape == Framed) {
            EXPECT_TRUE(framed(screen)) << Dump(screen);
        } else {
            // At 41 × 21 and 40 × 20 a frame left over from the larger size would be a failed
            // redraw, so its corner must be gone.
            const bool frameShown = Joined(screen).find(Utf8(u8"┌")) != std::string::npos;
            EXPECT_FALSE(frameShown) << Dump(screen);
        }
    }
}

TEST_F(TerminalDemo, TerminalWithoutUtf8GetsAsciiStandIns) {
    Tmux tmux;
    ASSERT_TRUE(tmux.Start(80, 24, {kAscii}, DemoCommand()));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux.WaitForScreen(ShowsDemo, &screen)) << Dump(screen);
    const std::string margin(19, ' ');
    std::string icons;
    for (size_t i = 0; i < ZasobyMobiczata.iconCount; ++i)
        icons += std::string(" ") + ZasobyMobiczata.icons[i].asciiGlyph;
    EXPECT_EQ(screen[1], margin + "+" + std::string(40, '-') + "+") << Dump(screen);
    EXPECT_EQ(screen[4], margin + "|" + Padded(U" Zazolc gesla jazn", 40) + "|") << Dump(screen);
    EXPECT_EQ(screen[5], margin + "|" + Padded(U" ZAZOLC GESLA JAZN", 40) + "|") << Dump(screen);
    EXPECT_EQ(screen[7], margin + "|" + Padded(DecodeUtf8(icons), 40) + "|") << Dump(screen);
    for (const std::string& line : screen) {
        // Looks at every byte on the screen, which also covers the picture and anything else the
        // rows above do not name. ASSERT stops at the first such byte instead of repeating the
        // dump for each one.
        for (unsigned char c : line) ASSERT_LT(c, 0x80) << "a byte outside ASCII" << Dump(screen);
    }
    // The size notice is text of its own and not part of the demo screen, so its plain form is
    // checked too: letters without their marks, and "x" for the multiplication sign.
    tmux.Resize(30, 10);
    EXPECT_TRUE(tmux.WaitForScreen(
        [](const std::vector<std::string>& s) {
            return Joined(s) == "Powieksz okno terminala do co najmniej 40 x 20 znakow (teraz 30 x 10).";
        },
        &screen))
        << Dump(screen);
}

TEST_F(TerminalDemo, KeysArriveAsTheHandheldsKeys) {
    Tmux tmux;
    const std::string report = folder_.File("keys");
    ASSERT_TRUE(tmux.Start(80, 24, {kUtf8}, DemoCommand({"--report", report})));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux.WaitForScreen(ShowsDemo, &screen)) << Dump(screen);
    struct Case {
        std::string key;
        // True sends the text itself, false lets tmux look up a key by its name. A key either has
        // a vk code with ch 0 or is a character with vk 0: Space is a character, Backspace a key,
        // and BTab is Tab with shift.
        bool literal;
        std::string expected;
    } cases[] = {
        {"F1", false, "vk=0x70 ch=0x0 shift=0"},         {"F2", false, "vk=0x71 ch=0x0 shift=0"},
        {"Escape", false, "vk=0x1b ch=0x0 shift=0"},     {"Enter", false, "vk=0x0d ch=0x0 shift=0"},
        {"PPage", false, "vk=0x75 ch=0x0 shift=0"},      {"NPage", false, "vk=0x76 ch=0x0 shift=0"},
        {"Up", false, "vk=0x26 ch=0x0 shift=0"},         {"Down", false, "vk=0x28 ch=0x0 shift=0"},
        {"Left", false, "vk=0x25 ch=0x0 shift=0"},       {"Right", false, "vk=0x27 ch=0x0 shift=0"},
        {"Tab", false, "vk=0x09 ch=0x0 shift=0"},        {"BTab", false, "vk=0x09 ch=0x0 shift=1"},
        {"Space", false, "vk=0x00 ch=0x20 shift=0"},     {"BSpace", false, "vk=0x08 ch=0x0 shift=0"},
        {"DC", false, "vk=0x2e ch=0x0 shift=0"},         {"Home", false, "vk=0x24 ch=0x0 shift=0"},
        {"End", false, "vk=0x23 ch=0x0 shift=0"},        {"a", true, "vk=0x00 ch=0x61 shift=0"},
        {Utf8(u8"ż"), true, "vk=0x00 ch=0x17c shift=0"}, {Utf8(u8"Ł"), true, "vk=0x00 ch=0x141 shift=0"},
        {Utf8(u8"ę"), true, "vk=0x00 ch=0x119 shift=0"},
    };
    // Number of reports expected so far. The demo appends to one file, so after the third key its
    // line is the third, at index 2.
    size_t count = 0;
    for (const Case& c : cases) {
        if (c.literal) {
            tmux.Literal(c.key);
        } else {
            tmux.Keys({c.key});
        }
        ++count;
        std::vector<std::string> lines;
        // Waits for at least count lines, so that a key reported twice ends the wait too and is
        // then caught by the exact comparison below.
        bool arrived = harness::WaitUntil([&] {
            lines = harness::ReadLines(report);
            return lines.size() >= count;
        });
        ASSERT_TRUE(arrived) << "no report for " << c.key;
        EXPECT_EQ(lines[count - 1], c.expected) << "key " << c.key;
        ASSERT_EQ(lines.size(), count) << "one key, one report: " << c.key;
    }
    // The typed letters reach the screen as they were typed (Backspace took the space).
    EXPECT_TRUE(tmux.WaitForText(Utf8(u8"Tekst: ażŁę"), &screen)) << Dump(screen);
}

TEST_F(TerminalDemo, CaretStandsInTheEditBoxOnlyWhenTheScreenHasOne) {
    // The option is fixed when the demo starts, so each case needs its own terminal. The run
    // without a caret shows that the cursor is hidden, and not merely placed elsewhere.
    for (bool caret : {true, false}) {
        SCOPED_TRACE(caret ? "with caret" : "without caret");
        Tmux tmux;
        ASSERT_TRUE(tmux.Start(80, 24, {kUtf8},
                               DemoCommand(caret ? std::vector<std::string>{"--caret"} : std::vector<std::string>{})));
        std::vector<std::string> screen;
        ASSERT_TRUE(tmux.WaitForScreen(ShowsDemo, &screen)) << Dump(screen);
        tmux.Literal("ab");
        ASSERT_TRUE(tmux.WaitForText("Tekst: ab", &screen)) << Dump(screen);
        // After "Tekst: ab": column 8 + 2 of screen row 14, inside the frame at (20, 2).
        const std::string where = std::to_string(20 + 8 + 2) + "," + std::to_string(2 + demo::kTextRow);
        // Visibility and position are polled together, because the text may already be on the
        // screen when the cursor has not yet reached its place. A hidden cursor has no position
        // worth checking, so only its flag counts.
        bool placed = harness::WaitUntil([&] {
            return tmux.Format("#{cursor_flag}") == (caret ? "1" : "0") &&
                   (!caret || tmux.Format("#{cursor_x},#{cursor_y}") == where);
        });
        EXPECT_TRUE(placed) << tmux.Format("#{cursor_flag} #{cursor_x},#{cursor_y}");
    }
}

// Cells that differ only in colour must look different in every terminal: by their colours
// where it has them, by their attributes where it has none.
TEST_F(TerminalDemo, ColoursStayDistinguishableWithAndWithoutColourSupport) {
    struct Case {
        const char* term;
        bool noColour;
    } cases[] = {{"screen", false}, {"screen-256color", false}, {"vt100", false}, {"screen-256color", true}};
    // Covers a terminal with few colours, one with 256, one with none, and one that has colours
    // while NO_COLOR asks for none.
    for (const Case& c : cases) {
        const std::string term = c.term;
        SCOPED_TRACE(term + (c.noColour ? " with NO_COLOR" : ""));
        Tmux tmux;
        // tmux sets TERM itself; the program is started with the one the case needs.
        std::vector<std::string> argv = DemoCommand();
        argv.insert(argv.begin(), {"env", "TERM=" + term});
        // Goes right after "env", giving "env NO_COLOR=1 TERM=... program": env takes assignments
        // only before the program's name.
        if (c.noColour) argv.insert(argv.begin() + 1, "NO_COLOR=1");
        ASSERT_TRUE(tmux.Start(80, 24, {kUtf8}, argv));
        std::vector<std::string> screen;
        ASSERT_TRUE(tmux.WaitForScreen(ShowsDemo, &screen)) << Dump(screen);
        auto styled = harness::ParseStyled(tmux.ScreenWithStyles());
        // Two rows for the margin and the frame's top line, so the demo's row 6 is row 8 of the
        // terminal.
        const size_t row = 2 + demo::kColourRow;
        ASSERT_GT(styled.size(), row);
        // Yellow, red, blue, grey and green (the icons' colours), then white.
        std::set<std::string> styles;
        // The X of colour i stands in terminal column 21 + 2 * i, so these are columns 21 to 29,
        // in the order of the colours array in BuildScreen.
        for (int i = 0; i < 5; ++i) {
            const harness::StyledCell& cell = styled[row].at(20 + 1 + 2 * i);
            EXPECT_EQ(cell.ch, "X");
            styles.insert(cell.style);
        }
        // Index 7 in that array is white, in column 35. Magenta, cyan and the default colour are
        // not compared.
        styles.insert(styled[row].at(20 + 1 + 2 * 7).style);
        // A set keeps equal styles once, so six entries mean that no two of the six cells look the
        // same.
        EXPECT_EQ(styles.size(), 6u) << "colours that look alike";
        if (term == "vt100" || c.noColour) {
            // Goes through the whole screen, as the icons, the title bar and the picture could
            // each bring a colour in.
            for (const auto& line : styled) {
                for (const auto& cell : line) {
                    ASSERT_EQ(cell.style.find("fg"), std::string::npos) << "a colour sent to a terminal without";
                    ASSERT_EQ(cell.style.find("bg"), std::string::npos) << "a colour sent to a terminal without";
                }
            }
            // The title bar's background shows as reverse video.
            EXPECT_NE(styled[2].at(21).style.find("reverse"), std::string::npos);
        }
    }
}

// However the program ends, the terminal is as it was: the shell's line settings, the
// normal screen, a visible cursor.
TEST_F(TerminalDemo, TerminalIsRestoredOnEveryWayOut) {
    // A program that closes by itself returns 0 and prints its last line. One ended by a signal is
    // seen by the shell as 128 plus the signal's number, for example 143 for SIGTERM, and never
    // gets to that line.
    struct Case {
        const char* name;
        std::vector<int> signals;
        bool ignoreClose;
        int exitCode;
        bool closedItself;
    } cases[] = {
        {"SIGTERM", {SIGTERM}, false, 0, true},
        {"SIGHUP", {SIGHUP}, false, 0, true},
        {"SIGINT", {SIGINT}, false, 0, true},
        {"second SIGTERM of a program that does not close", {SIGTERM, SIGTERM}, true, 128 + SIGTERM, false},
        {"SIGSEGV", {SIGSEGV}, false, 128 + SIGSEGV, false},
        {"SIGABRT", {SIGABRT}, false, 128 + SIGABRT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tmux tmux;
        harness::TempFolder folder;
        const std::string pid = folder.File("pid");
        // A shell runs the program, so the pane outlives it and can still be examined. The line
        // settings from before and after the run are left in two files for comparison.
        harness::ShellAround shell(folder);
        // The pane's own process is the shell, so the demo has to tell its pid itself for the
        // signal to reach it and not the shell.
        std::vector<std::string> program = DemoCommand({"--pid", pid});
        if (c.ignoreClose) program.push_back("--ignore-close");
        ASSERT_TRUE(tmux.Start(80, 24, {kUtf8}, shell.Command(program)));
        std::vector<std::string> screen;
        ASSERT_TRUE(tmux.WaitForScreen(ShowsDemo, &screen)) << Dump(screen);
        ASSERT_TRUE(harness::WaitUntil([&] { return !harness::ReadFile(pid).empty(); }));
        // While it runs, the terminal is in ncurses' modes: the checks below can fail.
        const std::string tty = tmux.Format("#{pane_tty}");
        EXPECT_EQ(tmux.Format("#{alternate_on}"), "1");
        // If the settings were the same while the program runs, finding them equal afterwards
        // would prove nothing.
        harness::RunResult running = harness::Run({"stty", "-F", tty, "-g"}, "/dev/null");
        EXPECT_NE(running.out, harness::ReadFile(shell.before));

        pid_t demoPid = std::stoi(harness::ReadFile(pid));
        for (size_t i = 0; i < c.signals.size(); ++i) {
            if (i > 0) {
                // The second signal only after the first was taken (two pending ones
                // would be one).
                ASSERT_TRUE(tmux.WaitForText("Zamkniecie zignorowane: " + std::to_string(i), &screen)) << Dump(screen);
            }
            kill(demoPid, c.signals[i]);
        }
        const std::string rc = "rc=" + std::to_string(c.exitCode);
        // The exit code appears only when the program has ended and the shell has gone on, so from
        // here the pane is in its final state.
        ASSERT_TRUE(tmux.WaitForText(rc, &screen)) << Dump(screen);
        // The settings are waited for separately, since the code on the screen does not by itself
        // show that the file has been filled.
        ASSERT_TRUE(harness::WaitUntil([&] { return !harness::ReadFile(shell.after).empty(); }));
        EXPECT_EQ(harness::ReadFile(shell.after), harness::ReadFile(shell.before));
        EXPECT_EQ(tmux.Format("#{alternate_on}"), "0");
        EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
        EXPECT_EQ(tmux.Format("#{keypad_cursor_flag}"), "0");
        // Checked in both directions: the line has to be there after an orderly close and absent
        // when a signal ended the program.
        EXPECT_EQ(Joined(screen).find("demo: closed") != std::string::npos, c.closedItself) << Dump(screen);
    }
}

// Needs no tmux and so does not use the fixture: here standard input is /dev/null and the output
// is captured.
TEST(TerminalRequired, WithoutATerminalTheProgramSaysSoAndFails) {
    struct Case {
        const char* locale;
        std::string message;
    } cases[] = {
        {kUtf8, Utf8(u8"Mobiczat: potrzebny jest terminal (standardowe wejście i wyjście programu muszą być "
                     u8"terminalem).\n")},
        {kAscii, "Mobiczat: potrzebny jest terminal (standardowe wejscie i wyjscie programu musza byc terminalem).\n"},
    };
    for (const Case& c : cases) {
        harness::RunResult r = harness::Run({harness::SelfPath(), demo::kFlag}, "/dev/null", {c.locale});
        EXPECT_EQ(r.exitCode, 1) << c.locale;
        // The whole of standard error is compared, so the message must be the only thing written
        // there.
        EXPECT_EQ(r.err, c.message) << c.locale;
        // No control sequence may reach the output either: demo::Main asks for the terminal before
        // it begins the session.
        EXPECT_EQ(r.out, "") << c.locale;
    }
}

// Here standard input is the pane's terminal and only the outputs go to files, so a check of the
// input alone would let the program start.
TEST_F(TerminalDemo, OutputThatIsNoTerminalIsRefusedToo) {
    Tmux tmux;
    const std::string out = folder_.File("out"), err = folder_.File("err");
    std::string command =
        "'" + harness::SelfPath() + "' " + demo::kFlag + " > " + out + " 2> " + err + "; echo rc=$?; exec cat";
    // The command ends in "exec cat", which keeps the pane open; without it the pane would close
    // with the shell and "rc=1" could not be read.
    ASSERT_TRUE(tmux.Start(80, 24, {kUtf8}, {"sh", "-c", command}));
    std::vector<std::string> screen;
    ASSERT_TRUE(tmux.WaitForText("rc=1", &screen)) << Dump(screen);
    EXPECT_EQ(harness::ReadFile(out), "");
    EXPECT_NE(harness::ReadFile(err).find("Mobiczat: potrzebny jest terminal"), std::string::npos);
}

// Returning to the previous application: inside tmux, the previous tmux window.
TEST_F(TerminalDemo, BackToThePreviousApplicationSelectsThePreviousTmuxWindow) {
    // The demo runs in window 1, opened after window 0. Inside tmux the '!' should lead back to 0;
    // with TMUX removed from its environment the demo cannot switch, reports 0 and window 1 stays
    // current.
    struct Case {
        bool insideTmux;
        const char* reported;
        const char* activeWindow;
    } cases[] = {{true, "back=1", "0"}, {false, "back=0", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insideTmux ? "inside tmux" : "outside tmux");
        Tmux tmux;
        harness::TempFolder folder;
        const std::string report = folder.File("keys");
        ASSERT_TRUE(tmux.Start(80, 24, {kUtf8}, {"sh", "-c", "echo first window; exec cat"}));
        std::vector<std::string> argv = DemoCommand({"--report", report});
        if (!c.insideTmux) argv.insert(argv.begin(), {"env", "-u", "TMUX"});
        ASSERT_TRUE(tmux.NewWindow({kUtf8}, argv));
        std::vector<std::string> screen;
        ASSERT_TRUE(tmux.WaitForScreen(ShowsDemo, &screen)) << Dump(screen);
        // A target naming only the session means its current window. This makes sure the demo's
        // window is in front first, or the final check could pass without any switch.
        ASSERT_EQ(tmux.Format("#{window_index}", "demo"), "1");
        tmux.Literal("!", "demo:1");
        std::vector<std::string> lines;
        // Two lines are due for the one key: the report of '!' itself, then the result at index 1.
        ASSERT_TRUE(harness::WaitUntil([&] {
            lines = harness::ReadLines(report);
            return lines.size() >= 2;
        }));
        EXPECT_EQ(lines[1], c.reported);
        // Needs no wait: the result is reported only after NavigateBack has returned.
        EXPECT_EQ(tmux.Format("#{window_index}", "demo"), c.activeWindow);
    }
}

}  // namespace
