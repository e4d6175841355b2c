// Edit boxes: single-line (also password and numeric), multi-line with wrapping at the
// box's width in cells, read-only, scrolling by lines and pages, selection and
// replacement, pasting, and the typing keys.
//
// Keys. Beside the arrows, Home, End, Backspace and Delete, the editing keys of a shell
// line: Ctrl+A and Ctrl+E go to the start and the end of the line, Ctrl+U erases from the
// start of the line to the caret, Ctrl+W the word before the caret (and the blanks after
// it), whatever is selected. Their line is the text between two line ends, whatever the
// box wraps. The moving keys with Shift extend the selection.
//
// Lines. A multi-line box breaks its text at CR LF (a lone CR or LF counts too) and wraps
// each paragraph at its width: after the last blank that fits, or inside a word longer
// than the width. EM_GETLINECOUNT counts these lines; a text that ends with a line break
// has an empty last line, and an empty text has one line. The same wrapping serves the
// window's pixels, where a line's room is what fits the box's width in the font drawn. The
// lines in cells are kept with the box (EditLines) until its text, width or style changes;
// every change of the text moves the window's textRevision on (SetText, Replace).
#include <algorithm>

#include "platform/display.h"
#include "platform/win/window_internal.h"

namespace platform::win {

void WrapParagraph(const std::u16string& text, size_t start, size_t end, const LineRoom& room,
                   std::vector<WrappedLine>& lines) {
    for (;;) {
        size_t fits = std::max<size_t>(1, std::min(room(start, end), end - start));
        if (end - start <= fits) break;
        size_t limit = start + fits;
        size_t brk = limit;
        while (brk > start && text[brk] != u' ') brk--;
        if (brk > start) {
            lines.push_back({start, brk - start});
            start = brk + 1;  // the blank stays at the end of the line
        } else {
            lines.push_back({start, fits});
            start = limit;
        }
    }
    lines.push_back({start, end - start});
}

std::vector<WrappedLine> WrapText(const std::u16string& text, const LineRoom& room) {
    std::vector<WrappedLine> lines;
    size_t pos = 0, n = text.size();
    for (;;) {
        size_t end = pos;
        while (end < n && text[end] != u'\r' && text[end] != u'\n') end++;
        WrapParagraph(text, pos, end, room, lines);
        if (end >= n) break;
        pos = end + ((text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ? 2 : 1);
        if (pos >= n) {
            lines.push_back({n, 0});
            break;
        }
    }
    return lines;
}

std::vector<WrappedLine> WrapText(const std::u16string& text, int width) {
    size_t cells = size_t(std::max(width, 1));
    return WrapText(text, [cells](size_t, size_t) { return cells; });
}

// One star per UTF-16 unit keeps the length, so caret and selection indices fit the shown text as
// well as the real one.
std::u16string DisplayedEditText(const Window& w) {
    if (w.style & ES_PASSWORD) return std::u16string(w.text.size(), u'*');
    return w.text;
}

const std::vector<WrappedLine>& EditLines(const Window& w) {
    EditLinesKept& kept = w.edit.kept;
    DWORD style = w.style & (ES_MULTILINE | ES_PASSWORD);
    if (kept.made && kept.revision == w.textRevision && kept.size == w.text.size() && kept.cols == w.cells.cols &&
        kept.style == style)
        return kept.lines;
    if (style & ES_MULTILINE)
        kept.lines = WrapText(style & ES_PASSWORD ? DisplayedEditText(w) : w.text, w.cells.cols);
    else
        kept.lines = {{0, w.text.size()}};
    kept.made = true;
    kept.revision = w.textRevision;
    kept.size = w.text.size();
    kept.cols = w.cells.cols;
    kept.style = style;
    return kept.lines;
}

namespace {

bool Multiline(const Window& w) {
    return (w.style & ES_MULTILINE) != 0;
}
bool ReadOnly(const Window& w) {
    return (w.style & ES_READONLY) != 0;
}

int LineOf(const std::vector<WrappedLine>& lines, size_t index) {
    for (size_t i = lines.size(); i-- > 0;)
        if (lines[i].start <= index) return int(i);
    return 0;
}

// 20 lines in 8 rows give 12; a text shorter than the box gives 0.
int MaxFirstLine(const Window& w, size_t lineCount) {
    return std::max(0, int(lineCount) - std::max(w.cells.rows, 1));
}

void ScrollTo(Window& w, int first, size_t lineCount) {
    first = std::clamp(first, 0, MaxFirstLine(w, lineCount));
    if (first != w.edit.firstLine) {
        w.edit.firstLine = first;
        Touch();
    }
}

void ScrollCaret(Window& w) {
    if (!Multiline(w)) return;
    const auto& lines = EditLines(w);
    int line = LineOf(lines, w.edit.caret);
    int rows = std::max(w.cells.rows, 1);
    int first = w.edit.firstLine;
    if (line < first) first = line;
    if (line >= first + rows) first = line - rows + 1;
    ScrollTo(w, first, lines.size());
}

// The caret may stand before or after the anchor; when the two are equal nothing is selected.
size_t SelMin(const Window& w) {
    return std::min(w.edit.caret, w.edit.anchor);
}
size_t SelMax(const Window& w) {
    return std::max(w.edit.caret, w.edit.anchor);
}

// Replaces the selection; false when the limit leaves no room (nothing changes).
bool Replace(Window& w, const std::u16string& with, bool cutToFit) {
    size_t a = std::min(SelMin(w), w.text.size()), b = std::min(SelMax(w), w.text.size());
    std::u16string insert = with;
    size_t remaining = w.text.size() - (b - a);
    if (remaining + insert.size() > w.edit.limit) {
        if (!cutToFit) return false;
        insert.resize(w.edit.limit > remaining ? w.edit.limit - remaining : 0);
    }
    w.text.replace(a, b - a, insert);
    ++w.textRevision;
    w.edit.caret = w.edit.anchor = a + insert.size();
    Touch();
    return true;
}

// Call it after the text has changed, since ScrollCaret wraps the new text to find the caret's
// line.
void Changed(Window& w, Notes& notes) {
    ScrollCaret(w);
    NoteCommand(notes, w, EN_CHANGE);
}

bool LineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}
bool Blank(char16_t c) {
    return c == u' ' || c == u'\t' || LineEnd(c);
}

// The start and the end of the line (between line ends) that holds the index.
size_t LineStart(const std::u16string& text, size_t index) {
    while (index > 0 && !LineEnd(text[index - 1])) index--;
    return index;
}
size_t LineFinish(const std::u16string& text, size_t index) {
    while (index < text.size() && !LineEnd(text[index])) index++;
    return index;
}

// Where Ctrl+W erases from: back over blanks, then over the word before them.
size_t WordStart(const std::u16string& text, size_t index) {
    while (index > 0 && Blank(text[index - 1])) index--;
    while (index > 0 && !Blank(text[index - 1])) index--;
    return index;
}

// Erases from the index to the caret, as a shell does: a selection is not looked at.
void EraseBack(Window& w, size_t from, Notes& notes) {
    auto& e = w.edit;
    if (ReadOnly(w) || from >= e.caret) return;
    e.anchor = from;
    Replace(w, u"", false);
    Changed(w, notes);
}

// The editing keys of a shell line; false for other control characters.
bool ShellLineKey(Window& w, char32_t ch, Notes& notes) {
    auto& e = w.edit;
    switch (ch) {
        case kCtrlA:
        case kCtrlE:
            e.caret = e.anchor = ch == kCtrlA ? LineStart(w.text, e.caret) : LineFinish(w.text, e.caret);
            ScrollCaret(w);
            Touch();
            return true;
        case kCtrlU: EraseBack(w, LineStart(w.text, e.caret), notes); return true;
        case kCtrlW: EraseBack(w, WordStart(w.text, e.caret), notes); return true;
        default: return false;
    }
}

// A pasted text as the box takes it: CR LF, CR and LF are one line end, CR LF in a
// multi-line box; a single-line box drops the line ends at the end (a copied line's) and
// makes the others blanks; tabs are blanks and other control characters go.
std::u16string PastedText(const Window& w, std::u16string text) {
    bool multiline = Multiline(w);
    if (!multiline)
        while (!text.empty() && LineEnd(text.back())) text.pop_back();
    std::u16string out;
    for (size_t i = 0; i < text.size(); i++) {
        char16_t c = text[i];
        if (LineEnd(c)) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') i++;
            out += multiline ? u"\r\n" : u" ";
        } else if (c == u'\t') {
            out += u' ';
        } else if (c >= 0x20 && c != 0x7F) {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool EditPaste(Window& w, const std::u16string& text, Notes& notes) {
    std::u16string insert = PastedText(w, text);
    bool digits = std::all_of(insert.begin(), insert.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    size_t room = w.edit.limit - std::min(w.edit.limit, w.text.size() - (SelMax(w) - SelMin(w)));
    if (ReadOnly(w) || insert.empty() || (w.edit.numeric && !digits)) {
        platform::display::Bell();
        return false;
    }
    // What does not fit is cut, and the bell says so.
    if (insert.size() > room) platform::display::Bell();
    Replace(w, insert, true);
    Changed(w, notes);
    return true;
}

std::u16string EditSelectedText(const Window& w) {
    if (w.style & ES_PASSWORD) return {};
    size_t a = std::min(SelMin(w), w.text.size()), b = std::min(SelMax(w), w.text.size());
    return w.text.substr(a, b - a);
}

LRESULT EditMessage(Window& w, UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) {
    handled = true;
    auto& e = w.edit;
    switch (msg) {
        case EM_GETSEL: {
            DWORD a = DWORD(SelMin(w)), b = DWORD(SelMax(w));
            if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
            if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
            return MAKELONG(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
        }
        case EM_SETSEL: {
            int a = int(wParam), b = int(lParam);
            size_t n = w.text.size();
            if (a < 0) {
                e.anchor = e.caret;  // no selection; the caret stays
            } else {
                e.anchor = std::min(size_t(a), n);
                e.caret = b < 0 ? n : std::min(size_t(b), n);
            }
            Touch();
            return 0;
        }
        case EM_REPLACESEL:
            Replace(w, lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"", true);
            ScrollCaret(w);
            return 0;
        case EM_GETLINECOUNT: return LRESULT(EditLines(w).size());
        case EM_LINEINDEX: {
            const auto& lines = EditLines(w);
            int line = int(wParam) < 0 ? LineOf(lines, e.caret) : int(wParam);
            if (line >= int(lines.size())) return -1;
            return LRESULT(lines[size_t(line)].start);
        }
        case EM_LINELENGTH: {
            const auto& lines = EditLines(w);
            int index = int(wParam);
            int line = index < 0 ? LineOf(lines, e.caret) : LineOf(lines, size_t(index));
            return LRESULT(lines[size_t(line)].length);
        }
        case EM_GETFIRSTVISIBLELINE: return e.firstLine;
        case EM_LINESCROLL:
            if (!Multiline(w)) return FALSE;
            ScrollTo(w, e.firstLine + int(lParam), EditLines(w).size());
            return TRUE;
        case EM_SCROLL: {
            if (!Multiline(w)) return FALSE;
            int rows = std::max(w.cells.rows, 1), delta = 0;
            switch (wParam) {
                case SB_LINEUP: delta = -1; break;
                case SB_LINEDOWN: delta = 1; break;
                case SB_PAGEUP: delta = -rows; break;
                case SB_PAGEDOWN: delta = rows; break;
                default: return FALSE;
            }
            int before = e.firstLine;
            ScrollTo(w, before + delta, EditLines(w).size());
            return MAKELONG(WORD(SHORT(e.firstLine - before)), TRUE);
        }
        case EM_SCROLLCARET: ScrollCaret(w); return TRUE;
        case EM_LIMITTEXT: e.limit = wParam == 0 ? 0x7FFFFFFE : size_t(wParam); return 0;
        case EM_SETREADONLY:
            if (wParam)
                w.style |= ES_READONLY;
            else
                w.style &= ~DWORD(ES_READONLY);
            Touch();
            return TRUE;
        case EM_SETINPUTMODE: e.numeric = (w.style & ES_NUMBER) || lParam == IM_NUMBERS; return TRUE;
        default: handled = false; return 0;
    }
}

bool EditKey(Window& w, UINT msg, WPARAM wParam, Notes& notes) {
    auto& e = w.edit;
    if (msg == WM_CHAR) {
        char32_t ch = char32_t(wParam);
        if (ch == 0x08) return EditKey(w, WM_KEYDOWN, VK_BACK, notes);
        std::u16string insert;
        if (ch == U'\r' || ch == U'\n') {
            if (!Multiline(w) || !(w.style & ES_WANTRETURN)) return false;
            insert = u"\r\n";
        } else if (ch < 0x20) {
            return ShellLineKey(w, ch, notes);
        } else if (ch > 0xFFFF) {
            ch -= 0x10000;
            insert = {char16_t(0xD800 + (ch >> 10)), char16_t(0xDC00 + (ch & 0x3FF))};
        } else {
            insert = std::u16string(1, char16_t(ch));
        }
        bool digit = insert.size() == 1 && insert[0] >= u'0' && insert[0] <= u'9';
        if (ReadOnly(w) || (e.numeric && !digit) || !Replace(w, insert, false)) {
            platform::display::Bell();
            return true;
        }
        Changed(w, notes);
        return true;
    }
    if (msg != WM_KEYDOWN) return false;
    size_t n = w.text.size();
    const auto& lines = EditLines(w);
    int line = LineOf(lines, e.caret);
    // With Shift the anchor stays, and the selection runs from it to the caret.
    ThreadQueue* thread = CurrentQueue();
    bool extend = thread && thread->shiftDown;
    auto moveCaret = [&](size_t to) {
        e.caret = std::min(to, n);
        if (!extend) e.anchor = e.caret;
        ScrollCaret(w);
        Touch();
    };
    switch (wParam) {
        case VK_RETURN: return EditKey(w, WM_CHAR, U'\r', notes);
        case VK_BACK:
        case VK_DELETE: {
            if (ReadOnly(w)) return true;
            if (SelMin(w) == SelMax(w)) {
                if (wParam == VK_BACK) {
                    if (e.caret == 0) return true;
                    size_t from = e.caret - 1;
                    if (from > 0 && w.text[from] == u'\n' && w.text[from - 1] == u'\r') from--;
                    if (from > 0 && w.text[from] >= 0xDC00 && w.text[from] <= 0xDFFF) from--;
                    e.anchor = from;
                } else {
                    if (e.caret >= n) return true;
                    size_t to = e.caret + 1;
                    if (w.text[e.caret] == u'\r' && to < n && w.text[to] == u'\n') to++;
                    if (w.text[e.caret] >= 0xD800 && w.text[e.caret] <= 0xDBFF && to < n) to++;
                    e.anchor = to;
                }
            }
            Replace(w, u"", false);
            Changed(w, notes);
            return true;
        }
        case VK_LEFT:
            if (e.caret == 0) return true;
            moveCaret(e.caret -
                      ((e.caret >= 2 && w.text[e.caret - 1] == u'\n' && w.text[e.caret - 2] == u'\r') ? 2 : 1));
            return true;
        case VK_RIGHT:
            if (e.caret >= n) return true;
            moveCaret(e.caret +
                      ((w.text[e.caret] == u'\r' && e.caret + 1 < n && w.text[e.caret + 1] == u'\n') ? 2 : 1));
            return true;
        case VK_HOME: moveCaret(Multiline(w) ? lines[size_t(line)].start : 0); return true;
        case VK_END: moveCaret(Multiline(w) ? lines[size_t(line)].start + lines[size_t(line)].length : n); return true;
        case VK_UP:
        case VK_DOWN: {
            if (!Multiline(w)) return false;
            int step = wParam == VK_UP ? -1 : 1;
            if (ReadOnly(w)) {
                int before = e.firstLine;
                ScrollTo(w, before + step, lines.size());
                return e.firstLine != before;
            }
            int target = line + step;
            if (target < 0 || target >= int(lines.size())) return false;
            size_t column = e.caret - lines[size_t(line)].start;
            const WrappedLine& t = lines[size_t(target)];
            moveCaret(t.start + std::min(column, t.length));
            return true;
        }
        case VK_PRIOR:
        case VK_NEXT:
        case VK_TVOLUMEUP:
        case VK_TVOLUMEDOWN: {
            if (!Multiline(w)) return false;
            int rows = std::max(w.cells.rows, 1);
            bool up = wParam == VK_PRIOR || wParam == VK_TVOLUMEUP;
            ScrollTo(w, e.firstLine + (up ? -rows : rows), lines.size());
            return true;
        }
        default: return false;
    }
}

}  // namespace platform::win
