// The terminal front end: the handheld's 40 × 20 screen in a terminal, with ncursesw.
//
// The screen is drawn centred, inside a frame when the terminal has two columns and two
// rows to spare; a terminal smaller than the screen gets a notice of the size it needs
// instead. The last screen is kept, so a resize (or Ctrl+L) redraws at once. Each cell
// keeps its colours where the terminal has colours; where it has none, the colours become
// attributes (bold, underline, dim, ...) so that cells which differ only in colour, such as
// the contact icons, still look different. Pictures replace their coarse stand-in with chafa's
// rendering in every cell that still shows the stand-in (a menu over the picture stays).
//
// Input is read as UTF-8 whatever the locale says: under a locale that is not UTF-8 (LANG=C)
// ncurses decodes with the C.UTF-8 character type while the drawing stays ASCII, so the
// Polish letters a person types arrive whole. While the terminal is smaller than the screen
// a key is dropped with the bell: nothing goes invisibly into a window that cannot be seen.
//
// The program out of sight: the front end asks the terminal for focus reports (CSI ? 1004 h)
// and, inside tmux, asks tmux whether its window is the current one of an attached session.
// A message that arrives while the program is out of sight rings the bell once (tmux then
// flags the window). The terminal's title is the main window's title, after "(n) " while n
// conversations wait to be read; the title the terminal had is pushed at the start and put
// back at the end. A focus report that the terminal has the focus again ends the "running in
// the background" notice, as a key would: the person is looking at the program again.
//
// Paste: the front end asks for bracketed paste (CSI ? 2004 h, off again at the end), so a
// pasted text comes between two marks and is handed on whole, line ends included, to go into
// the focused edit box as text instead of arriving as typing (whose line end would send a
// message half written). Ctrl+A, Ctrl+E, Ctrl+U and Ctrl+W are handed on as the editing keys.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/display.h"
#include "platform/front/pictures_internal.h"
#include "platform/front/terminal_mouse_internal.h"
#include "platform/sys/spawn_internal.h"
#include "platform/terminal.h"

namespace platform::terminal {

namespace {

using Clock = std::chrono::steady_clock;

// While the device vibrates, the screen flashes this often.
constexpr auto kFlashPeriod = std::chrono::milliseconds(250);
// Esc is the Back key: it must not wait long for a sequence that never comes.
constexpr int kEscapeDelayMs = 25;
// Rendered pictures kept for the next presents.
constexpr size_t kPictureCacheSize = 8;
// The key codes ncurses gives the terminal's focus reports.
constexpr int kFocusIn = KEY_MAX + 1;
constexpr int kFocusOut = KEY_MAX + 2;
// ... and the marks around a pasted text.
constexpr int kPasteStart = KEY_MAX + 3;
constexpr int kPasteEnd = KEY_MAX + 4;
// A longer paste is cut (the longest edit box holds far less).
constexpr size_t kPasteLimit = 65536;
// How long the question to tmux may take.
constexpr int kTmuxAnswerMs = 1000;
const char kFocusReportsOn[] = "\033[?1004h";
const char kFocusReportsOff[] = "\033[?1004l";
const char kBracketedPasteOn[] = "\033[?2004h";
const char kBracketedPasteOff[] = "\033[?2004l";
const char kPushTitle[] = "\033[22;0t";
const char kPopTitle[] = "\033[23;0t";

void WriteToTerminal(const std::string& bytes) {
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
}

attr_t CellAttributes(uint8_t attrs) {
    attr_t a = A_NORMAL;
    if (attrs & AttrBold) a |= A_BOLD;
    if (attrs & AttrReverse) a |= A_REVERSE;
    if (attrs & AttrUnderline) a |= A_UNDERLINE;
    if (attrs & AttrDim) a |= A_DIM;
    return a;
}

// Bytes of a terminfo string without its padding ("$<5>"), which only ncurses interprets.
std::string Capability(const char* name) {
    const char* value = tigetstr(name);
    if (!value || value == reinterpret_cast<const char*>(-1)) return {};
    std::string out;
    for (const char* p = value; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

bool SameCell(const Cell& a, const Cell& b) {
    return a.ch == b.ch && a.fg == b.fg && a.bg == b.bg && a.attrs == b.attrs && a.ascii == b.ascii;
}

class TerminalFrontEnd final : public FrontEnd {
public:
    TerminalFrontEnd(SCREEN* screen, Glyphs glyphs, std::string savedCharacterType)
        : screen_(screen), glyphs_(glyphs), savedCharacterType_(std::move(savedCharacterType)) {
        const char* term = std::getenv("TERM");
        // The Linux console has no title and no focus reports.
        titles_ = glyphs_ != Glyphs::Limited && !(term && std::strncmp(term, "linux", 5) == 0);
        cbreak();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        keypad(stdscr, TRUE);
        set_escdelay(kEscapeDelayMs);
        curs_set(0);
        // NO_COLOR is the common way of asking terminal programs for no colours.
        const char* noColour = std::getenv("NO_COLOR");
        if ((!noColour || !*noColour) && has_colors() && start_color() == OK) {
            colour_ = true;
            defaultColours_ = use_default_colors() == OK;
            pictureColours_ = COLORS >= 256  ? PictureColours::Indexed240
                              : COLORS >= 16 ? PictureColours::Sixteen
                                             : PictureColours::Eight;
        }
        ChooseMonoAttributes();
        define_key("\033[I", kFocusIn);
        define_key("\033[O", kFocusOut);
        define_key("\033[200~", kPasteStart);
        define_key("\033[201~", kPasteEnd);
        std::string restore = Capability("sgr0") + Capability("cnorm") + Capability("rmkx") + Capability("rmcup") +
                              kBracketedPasteOff;
        if (titles_) {
            restore += std::string(kFocusReportsOff) + kPopTitle;
            WriteToTerminal(std::string(kPushTitle) + kFocusReportsOn);
        }
        WriteToTerminal(kBracketedPasteOn);
        SetRestoreSequence(restore);
        waitMask_ = TerminalSignalsWaitMask();
        EnableMouse();
    }

    ~TerminalFrontEnd() override {
        SetRestoreSequence({});
        endwin();
        WriteToTerminal(kBracketedPasteOff);
        if (titles_) WriteToTerminal(std::string(kFocusReportsOff) + kPopTitle);
        delscreen(screen_);
        if (!savedCharacterType_.empty()) std::setlocale(LC_CTYPE, savedCharacterType_.c_str());
    }

    void Present(const Screen& screen) override {
        if (!last_) last_ = std::make_unique<Screen>();
        *last_ = screen;
        Draw();
        ShowTitle(screen);
    }

    void Attention() override {
        if (!InView()) beep();
    }

    // Takes what ncurses has already read first; only when it has nothing does the thread
    // sleep, in one ppoll on the terminal and the wake-up descriptor, with the window-size
    // and stop signals let in just for that wait. While the device vibrates, the wait also
    // ends for the next flash.
    bool ReadKey(KeyInput& key, int wakeFd, int timeoutMs) override {
        const bool forever = timeoutMs < 0;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
        wtimeout(stdscr, 0);
        for (;;) {
            wint_t ch = 0;
            int kind = wget_wch(stdscr, &ch);
            if (pasting_ && kind != ERR) {
                if (TakePasted(kind, ch, key)) return true;
                continue;
            }
            if (kind == KEY_CODE_YES) {
                if (ch == KEY_RESIZE) {
                    Draw();
                    continue;
                }
                if (ch == kFocusIn || ch == kFocusOut) {
                    focused_ = ch == kFocusIn;
                    if (!focused_) continue;
                    key = KeyInput{};
                    key.inView = true;
                    return true;
                }
                if (ch == kPasteStart) {
                    pasting_ = true;
                    pasted_.clear();
                    continue;
                }
                if (ch == KEY_MOUSE) {
                    if (MouseTap(last_.get(), shownTop_, shownLeft_, key) && Usable()) return true;
                    continue;
                }
                if (MapFunctionKey(ch, key) && Usable()) return true;
                continue;
            }
            if (kind == OK) {
                if (ch == 0x0C) {  // Ctrl+L: draw everything again
                    clearok(curscr, TRUE);
                    Draw();
                } else if (MapCharacter(ch, key) && Usable()) {
                    return true;
                }
                continue;
            }
            Clock::time_point now = Clock::now();
            if (!forever && now >= deadline) return false;
            long wait = forever ? -1 : Millis(deadline - now);
            if (flashing_) {
                if (now >= nextFlash_) {
                    flash();
                    nextFlash_ = now + kFlashPeriod;
                }
                long untilFlash = std::max<long>(1, Millis(nextFlash_ - now));
                wait = wait < 0 ? untilFlash : std::min(wait, untilFlash);
            }
            pollfd fds[2] = {{terminalOpen_ ? STDIN_FILENO : -1, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            timespec limit{wait / 1000, (wait % 1000) * 1000000};
            int ready = ppoll(fds, 2, wait < 0 ? nullptr : &limit, &waitMask_);
            if (ready > 0 && (fds[1].revents & POLLIN)) return false;
            // A terminal that hung up is not watched any more: it would end every wait at once.
            if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) terminalOpen_ = false;
        }
    }

    void Bell() override { beep(); }

    // Inside a paste: a character joins the text; the end mark hands the text on (true, in
    // key) when the terminal shows the screen. Keys that the terminal decoded from the
    // pasted bytes are not keys the person pressed: they are left out.
    bool TakePasted(int kind, wint_t ch, KeyInput& key) {
        if (kind == KEY_CODE_YES && ch == kPasteEnd) {
            pasting_ = false;
            if (pasted_.empty() || !Usable()) return false;
            key = KeyInput{};
            key.paste.swap(pasted_);
            return true;
        }
        if (kind == KEY_CODE_YES && ch == KEY_RESIZE) Draw();
        if (kind == OK && pasted_.size() < kPasteLimit && ch <= 0x10FFFF && !(ch >= 0xD800 && ch < 0xE000))
            pasted_ += static_cast<char32_t>(ch);
        return false;
    }

    void Flash(bool on) override {
        flashing_ = on;
        if (on) {
            flash();
            nextFlash_ = Clock::now() + kFlashPeriod;
        }
    }

    // Inside tmux the copy's own window and pane are selected (the pane tmux started it in),
    // then the terminal rings and flashes, so a person sees which copy runs.
    void ComeForward() override {
        const char* tmux = std::getenv("TMUX");
        const char* pane = std::getenv("TMUX_PANE");
        if (tmux && *tmux && pane && *pane) {
            spawn::Start({"tmux", "select-window", "-t", pane}, true);
            spawn::Start({"tmux", "select-pane", "-t", pane}, true);
        }
        beep();
        flash();
    }

    // The previous window of the session of the copy's own pane. Without a pane (tmux runs
    // a popup's program with TMUX set and no TMUX_PANE) there is nothing to go back from, and
    // an untargeted command would act on whichever session tmux guesses, another copy's too.
    // Without a previous window tmux refuses; the program then shows its own notice.
    bool NavigateBack() override {
        const char* tmux = std::getenv("TMUX");
        const char* pane = std::getenv("TMUX_PANE");
        if (!tmux || !*tmux || !pane || !*pane) return false;
        return spawn::Start({"tmux", "last-window", "-t", pane}, true);
    }

private:
    static long Millis(Clock::duration d) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }

    // Without colours, each colour becomes a set of attributes of its own, out of those the
    // terminal has: first the natural one (grey is dim, yellow bold, ...), else the first
    // set not taken yet.
    void ChooseMonoAttributes() {
        const attr_t have = termattrs();
        const attr_t sets[] = {
            A_BOLD,
            A_DIM,
            A_UNDERLINE,
            A_BOLD | A_UNDERLINE,
            A_DIM | A_UNDERLINE,
            A_ITALIC,
            A_BOLD | A_ITALIC,
            A_BLINK,
            A_BOLD | A_BLINK,
            A_UNDERLINE | A_BLINK,
            A_DIM | A_BLINK,
        };
        struct Preference {
            Colour colour;
            attr_t natural;
        };
        const Preference preferences[] = {
            {Colour::Yellow, A_BOLD},
            {Colour::Grey, A_DIM},
            {Colour::Red, A_BOLD | A_UNDERLINE},
            {Colour::Blue, A_UNDERLINE},
            {Colour::Green, A_DIM | A_UNDERLINE},
            {Colour::Magenta, A_ITALIC},
            {Colour::Cyan, A_BOLD | A_ITALIC},
        };
        std::vector<attr_t> taken;
        auto free = [&](attr_t a) {
            return (a & have) == a && std::find(taken.begin(), taken.end(), a) == taken.end();
        };
        for (const Preference& p : preferences) {
            attr_t chosen = A_NORMAL;
            if (free(p.natural)) {
                chosen = p.natural;
            } else {
                for (attr_t a : sets) {
                    if (free(a)) {
                        chosen = a;
                        break;
                    }
                }
            }
            if (chosen != A_NORMAL) taken.push_back(chosen);
            mono_[static_cast<int>(p.colour)] = chosen;
        }
    }

    int ColourNumber(Colour c, bool foreground, attr_t& extra) const {
        switch (c) {
            case Colour::Default: return defaultColours_ ? -1 : (foreground ? COLOR_WHITE : COLOR_BLACK);
            case Colour::Black: return COLOR_BLACK;
            case Colour::Red: return COLOR_RED;
            case Colour::Green: return COLOR_GREEN;
            case Colour::Yellow: return COLOR_YELLOW;
            case Colour::Blue: return COLOR_BLUE;
            case Colour::Magenta: return COLOR_MAGENTA;
            case Colour::Cyan: return COLOR_CYAN;
            case Colour::White: return COLOR_WHITE;
            case Colour::Grey:
                // Colour 8 is grey; with eight colours, grey letters are dim white where the
                // terminal dims, else bright black.
                if (COLORS >= 16) return 8;
                if (!foreground) return COLOR_WHITE;
                if (termattrs() & A_DIM) {
                    extra |= A_DIM;
                    return COLOR_WHITE;
                }
                extra |= A_BOLD;
                return COLOR_BLACK;
        }
        return -1;
    }

    int PairFor(int fg, int bg) const {
        if (fg == -1 && bg == -1) return 0;
        int pair = alloc_pair(fg, bg);
        return pair < 0 ? 0 : pair;
    }

    void Put(int y, int x, char32_t ch, attr_t attrs, int pair) {
        wchar_t text[2] = {static_cast<wchar_t>(ch), 0};
        cchar_t cell;
        setcchar(&cell, text, attrs, 0, &pair);
        mvadd_wch(y, x, &cell);
    }

    void PutCell(int y, int x, const Cell& cell) {
        attr_t attrs = CellAttributes(cell.attrs);
        int pair = 0;
        if (colour_) {
            int fg = ColourNumber(cell.fg, true, attrs);
            int bg = ColourNumber(cell.bg, false, attrs);
            pair = PairFor(fg, bg);
        } else {
            attrs |= mono_[static_cast<int>(cell.fg)];
            // A coloured background (a bar, a highlight) shows as reverse video.
            if (cell.bg != Colour::Default && cell.bg != Colour::Black) attrs ^= A_REVERSE;
        }
        Put(y, x, DisplayChar(cell.ch, cell.ascii, glyphs_), attrs, pair);
    }

    void DrawFrame(int top, int left) {
        const bool lines = glyphs_ != Glyphs::Ascii;
        const char32_t horizontal = lines ? U'─' : U'-', vertical = lines ? U'│' : U'|';
        const int bottom = top + kFramedRows - 1, right = left + kFramedCols - 1;
        Put(top, left, lines ? U'┌' : U'+', A_NORMAL, 0);
        Put(top, right, lines ? U'┐' : U'+', A_NORMAL, 0);
        Put(bottom, left, lines ? U'└' : U'+', A_NORMAL, 0);
        Put(bottom, right, lines ? U'┘' : U'+', A_NORMAL, 0);
        for (int x = left + 1; x < right; ++x) {
            Put(top, x, horizontal, A_NORMAL, 0);
            Put(bottom, x, horizontal, A_NORMAL, 0);
        }
        for (int y = top + 1; y < bottom; ++y) {
            Put(y, left, vertical, A_NORMAL, 0);
            Put(y, right, vertical, A_NORMAL, 0);
        }
    }

    void DrawNotice(int cols, int rows) {
        std::vector<std::string> lines = SizeNotice(cols, rows);
        int top = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
        for (size_t i = 0; i < lines.size() && top + static_cast<int>(i) < rows; ++i) {
            std::u32string text = DecodeUtf8(lines[i]);
            int left = std::max(0, (cols - static_cast<int>(text.size())) / 2);
            for (size_t k = 0; k < text.size() && left + static_cast<int>(k) < cols; ++k) {
                Put(top + static_cast<int>(i), left + static_cast<int>(k), DisplayChar(text[k], 0, glyphs_), A_NORMAL,
                    0);
            }
        }
    }

    const std::vector<PictureCell>* Rendered(const PicturePlacement& placement) {
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->picture == placement.picture && it->cols == placement.cols && it->rows == placement.rows) {
                return it->ok ? &it->cells : nullptr;
            }
        }
        // chafa is still being made ready: the stand-in this time, chafa's cells in the frame
        // drawn when it is (nothing is kept of this one).
        if (!PicturesReady()) return nullptr;
        if (cache_.size() >= kPictureCacheSize) cache_.pop_back();
        CachedPicture entry{placement.picture, placement.cols, placement.rows, false, {}};
        entry.ok = RenderPicture(*placement.picture, placement.cols, placement.rows,
                                 colour_ ? pictureColours_ : PictureColours::None, glyphs_, entry.cells);
        cache_.push_front(std::move(entry));
        return cache_.front().ok ? &cache_.front().cells : nullptr;
    }

    void DrawPicture(int top, int left, const PicturePlacement& placement) {
        if (!placement.picture || placement.cols <= 0 || placement.rows <= 0) return;
        const std::vector<PictureCell>* rendered = Rendered(placement);
        if (!rendered) return;  // the stand-in stays
        std::vector<Cell> standIn(static_cast<size_t>(placement.cols) * placement.rows);
        pictures::Rasterise(*placement.picture, placement.cols, placement.rows, standIn.data(), placement.cols);
        for (int r = 0; r < placement.rows; ++r) {
            int row = placement.row + r;
            if (row < 0 || row >= kScreenRows) continue;
            for (int c = 0; c < placement.cols; ++c) {
                int col = placement.col + c;
                if (col < 0 || col >= kScreenCols) continue;
                size_t at = static_cast<size_t>(r) * placement.cols + c;
                // Anything drawn over the picture (a menu, a message box) stays on top.
                if (!SameCell(last_->cells[row][col], standIn[at])) continue;
                const PictureCell& cell = (*rendered)[at];
                int pair = colour_ ? PairFor(cell.fg, cell.bg) : 0;
                Put(top + row, left + col, DisplayChar(cell.ch, 0, glyphs_), A_NORMAL, pair);
            }
        }
    }

    void Draw() {
        int rows = 0, cols = 0;
        getmaxyx(stdscr, rows, cols);
        werase(stdscr);
        bool caret = false;
        int caretY = 0, caretX = 0;
        shownTop_ = shownLeft_ = -1;
        if (cols < kMinCols || rows < kMinRows) {
            DrawNotice(cols, rows);
        } else {
            bool framed = cols >= kFramedCols && rows >= kFramedRows;
            int top = (rows - (framed ? kFramedRows : kScreenRows)) / 2;
            int left = (cols - (framed ? kFramedCols : kScreenCols)) / 2;
            if (framed) {
                DrawFrame(top, left);
                ++top;
                ++left;
            }
            shownTop_ = top;
            shownLeft_ = left;
            if (last_) {
                for (int y = 0; y < kScreenRows; ++y) {
                    for (int x = 0; x < kScreenCols; ++x) PutCell(top + y, left + x, last_->cells[y][x]);
                }
                for (const PicturePlacement& placement : last_->pictures) DrawPicture(top, left, placement);
                if (last_->caretVisible && last_->caretCol >= 0 && last_->caretCol < kScreenCols &&
                    last_->caretRow >= 0 && last_->caretRow < kScreenRows) {
                    caret = true;
                    caretY = top + last_->caretRow;
                    caretX = left + last_->caretCol;
                }
            }
        }
        if (caret) {
            move(caretY, caretX);
            curs_set(1);
        } else {
            curs_set(0);
        }
        refresh();
    }

    bool MapFunctionKey(wint_t code, KeyInput& key) const {
        key = KeyInput{};
        switch (code) {
            case KEY_F(1): key.vk = VK_F1; return true;
            case KEY_F(2): key.vk = VK_F2; return true;
            case KEY_PPAGE: key.vk = VK_TVOLUMEUP; return true;
            case KEY_NPAGE: key.vk = VK_TVOLUMEDOWN; return true;
            case KEY_UP: key.vk = VK_UP; return true;
            case KEY_DOWN: key.vk = VK_DOWN; return true;
            case KEY_LEFT: key.vk = VK_LEFT; return true;
            case KEY_RIGHT: key.vk = VK_RIGHT; return true;
            case KEY_SR:
                key.vk = VK_UP;
                key.shift = true;
                return true;
            case KEY_SF:
                key.vk = VK_DOWN;
                key.shift = true;
                return true;
            case KEY_SLEFT:
                key.vk = VK_LEFT;
                key.shift = true;
                return true;
            case KEY_SRIGHT:
                key.vk = VK_RIGHT;
                key.shift = true;
                return true;
            case KEY_BTAB:
                key.vk = VK_TAB;
                key.shift = true;
                return true;
            case KEY_BACKSPACE: key.vk = VK_BACK; return true;
            case KEY_DC: key.vk = VK_DELETE; return true;
            case KEY_HOME:
            case KEY_FIND: key.vk = VK_HOME; return true;
            case KEY_END:
            case KEY_SELECT: key.vk = VK_END; return true;
            case KEY_SHOME:
                key.vk = VK_HOME;
                key.shift = true;
                return true;
            case KEY_SEND:
                key.vk = VK_END;
                key.shift = true;
                return true;
            case KEY_ENTER: key.vk = VK_RETURN; return true;
            default: return false;
        }
    }

    bool MapCharacter(wint_t ch, KeyInput& key) const {
        key = KeyInput{};
        switch (ch) {
            case 0x1B: key.vk = VK_ESCAPE; return true;
            case '\r':
            case '\n': key.vk = VK_RETURN; return true;
            case '\t': key.vk = VK_TAB; return true;
            case 0x7F:
            case 0x08: key.vk = VK_BACK; return true;
            case kCtrlA:
            case kCtrlE:
            case kCtrlU:
            case kCtrlW: key.ch = static_cast<char32_t>(ch); return true;
            default: break;
        }
        if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return false;
        if (ch > 0x10FFFF || (ch >= 0xD800 && ch < 0xE000)) return false;
        key.ch = static_cast<char32_t>(ch);
        return true;
    }

    struct CachedPicture {
        std::shared_ptr<const Picture> picture;
        int cols, rows;
        bool ok;
        std::vector<PictureCell> cells;
    };

    // The terminal shows the screen: a key the program takes is one the person could see go
    // in. A key while it is too small rings instead.
    bool Usable() {
        int rows = 0, cols = 0;
        getmaxyx(stdscr, rows, cols);
        if (cols >= kMinCols && rows >= kMinRows) return true;
        beep();
        return false;
    }

    // Out of sight: the terminal reported the focus lost, or, inside tmux, the program's
    // window is not the current one of its session or nobody is attached to the session.
    bool InView() const {
        if (!focused_) return false;
        const char* tmux = std::getenv("TMUX");
        const char* pane = std::getenv("TMUX_PANE");
        if (!tmux || !*tmux || !pane || !*pane) return true;
        std::string answer;
        int active = 0, attached = 0;
        if (!spawn::Output({"tmux", "display-message", "-p", "-t", pane, "#{window_active} #{session_attached}"},
                           &answer, kTmuxAnswerMs) ||
            std::sscanf(answer.c_str(), "%d %d", &active, &attached) != 2)
            return true;  // tmux did not say: nothing is rung in doubt
        return active != 0 && attached != 0;
    }

    void ShowTitle(const Screen& screen) {
        if (!titles_) return;
        std::u32string title;
        if (screen.unread > 0) {
            for (char c : "(" + std::to_string(screen.unread) + ") ") title += static_cast<char32_t>(c);
        }
        for (char16_t c : screen.title) {
            // Control characters never reach the terminal inside the title's sequence.
            title += c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ? U' ' : static_cast<char32_t>(c);
        }
        std::string text = TextForTerminal(EncodeUtf8(title), glyphs_);
        if (text == shownTitle_) return;
        shownTitle_ = text;
        WriteToTerminal("\033]2;" + text + "\033\\");
    }

    SCREEN* screen_;
    Glyphs glyphs_ = Glyphs::Full;
    std::string savedCharacterType_;  // LC_CTYPE to put back, when the input needed another
    bool titles_ = false;
    bool focused_ = true;
    bool pasting_ = false;  // between the marks of a paste
    std::u32string pasted_;
    std::string shownTitle_;
    bool colour_ = false;
    bool defaultColours_ = false;
    PictureColours pictureColours_ = PictureColours::None;
    attr_t mono_[static_cast<int>(Colour::Grey) + 1] = {};
    std::unique_ptr<Screen> last_;
    int shownTop_ = -1, shownLeft_ = -1;  // where the screen's top-left cell is drawn; -1: not shown
    std::deque<CachedPicture> cache_;
    bool flashing_ = false;
    Clock::time_point nextFlash_{};
    sigset_t waitMask_{};
    bool terminalOpen_ = true;
};

}  // namespace

std::unique_ptr<FrontEnd> CreateFrontEnd() {
    Glyphs glyphs = GlyphsForTerminal(nl_langinfo(CODESET), std::getenv("TERM"));
    // Keys come as UTF-8 whatever the locale: without a UTF-8 locale ncurses would drop the
    // bytes of every letter beyond ASCII. The drawing follows the locale's own glyphs.
    std::string saved;
    if (glyphs == Glyphs::Ascii) {
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        std::string before = current ? current : "C";
        if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) saved = before;
    }
    // newterm, unlike initscr, reports an unusable terminal instead of ending the process.
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        if (!saved.empty()) std::setlocale(LC_CTYPE, saved.c_str());
        return nullptr;
    }
    set_term(screen);
    return std::make_unique<TerminalFrontEnd>(screen, glyphs, saved);
}

}  // namespace platform::terminal
