// Text laid out in pixels, for the pixel form of the screen: the front end that paints pixels
// lends the compositor its text metrics (the width of a run of text in the font it draws,
// kerned as a whole, and the height of a line), and multi-line text is wrapped at a box's
// width in those pixels, at blanks where there are any, with the same rules as the cells'
// wrapping (control_edit.cpp).
//
// A multi-line box's view is kept in lines of cells by the edit control (its scrolling, the
// caret's line). Its pixel lines are other lines, so the pixel view is placed by the text:
// it starts at the pixel line that holds the first character the cells show, keeps to the
// top or the end when the cells do, and moves so that the caret stays in sight. Only the
// paragraphs around the view are wrapped, so a long text (an archive) costs what it shows.
#include <algorithm>

#include "platform/front/text_layout_internal.h"

namespace platform::win {

namespace {

// Guarded by the window lock.
TextMetrics& Lent() {
    static TextMetrics* metrics = new TextMetrics;  // never destroyed: the display thread may outlive main
    return *metrics;
}

bool IsBreak(char16_t c) {
    return c == u'\r' || c == u'\n';
}

// The paragraph [start, end) that holds index i (i == text.size() is in the last one).
void ParagraphAt(const std::u16string& text, size_t i, size_t* start, size_t* end) {
    size_t s = std::min(i, text.size());
    while (s > 0 && !IsBreak(text[s - 1])) s--;
    size_t e = std::min(i, text.size());
    while (e < text.size() && !IsBreak(text[e])) e++;
    *start = s;
    *end = e;
}

// The start of the paragraph after the one ending at end, or npos after the last one. A text
// that ends with a line break has an empty last paragraph.
size_t NextParagraph(const std::u16string& text, size_t end) {
    if (end >= text.size()) return std::u16string::npos;
    return end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
}

// The end of the paragraph before the one starting at start, or npos before the first one.
size_t PreviousParagraphEnd(const std::u16string& text, size_t start) {
    if (start == 0) return std::u16string::npos;
    if (text[start - 1] == u'\n' && start >= 2 && text[start - 2] == u'\r') return start - 2;
    return start - 1;
}

std::vector<WrappedLine> Paragraph(const std::u16string& text, size_t start, size_t end, const LineRoom& room) {
    std::vector<WrappedLine> lines;
    WrapParagraph(text, start, end, room, lines);
    return lines;
}

// The index in lines of the line that holds character i: the last one starting at or before it
// (so a caret at a line's end belongs to the next line when one starts there).
size_t LineHolding(const std::vector<WrappedLine>& lines, size_t i) {
    size_t k = 0;
    for (size_t n = 0; n < lines.size(); n++)
        if (lines[n].start <= i) k = n;
    return k;
}

// Up to count lines from the line that holds character from on.
BoxLines Forward(const std::u16string& text, size_t from, int count, const LineRoom& room) {
    BoxLines out;
    size_t start, end;
    ParagraphAt(text, from, &start, &end);
    std::vector<WrappedLine> lines = Paragraph(text, start, end, room);
    size_t k = LineHolding(lines, from);
    out.above = start > 0 || k > 0;
    for (;;) {
        for (; k < lines.size(); k++) {
            if (int(out.lines.size()) == count) {
                out.below = true;
                return out;
            }
            out.lines.push_back(lines[k]);
        }
        size_t next = NextParagraph(text, end);
        if (next == std::u16string::npos) return out;
        if (int(out.lines.size()) == count) {
            out.below = true;
            return out;
        }
        start = next;
        end = next;
        while (end < text.size() && !IsBreak(text[end])) end++;
        lines = Paragraph(text, start, end, room);
        k = 0;
    }
}

// Up to count lines ending with the line that holds character to.
BoxLines Backward(const std::u16string& text, size_t to, int count, const LineRoom& room) {
    BoxLines out;
    size_t start, end;
    ParagraphAt(text, to, &start, &end);
    std::vector<WrappedLine> lines = Paragraph(text, start, end, room);
    size_t k = LineHolding(lines, to) + 1;
    out.below = k < lines.size() || NextParagraph(text, end) != std::u16string::npos;
    std::vector<WrappedLine> reversed;
    for (;;) {
        for (; k > 0; k--) {
            if (int(reversed.size()) == count) {
                out.above = true;
                break;
            }
            reversed.push_back(lines[k - 1]);
        }
        if (out.above) break;
        size_t previousEnd = PreviousParagraphEnd(text, start);
        if (previousEnd == std::u16string::npos) break;
        if (int(reversed.size()) == count) {
            out.above = true;
            break;
        }
        ParagraphAt(text, previousEnd, &start, &end);
        lines = Paragraph(text, start, end, room);
        k = lines.size();
    }
    out.lines.assign(reversed.rbegin(), reversed.rend());
    return out;
}

}  // namespace

void SetTextMetrics(TextMetrics metrics) {
    {
        std::lock_guard<std::mutex> lk(Sys().mu);
        Lent() = std::move(metrics);
    }
    Touch();  // the screen is laid out anew
}

const TextMetrics* LentMetrics() {
    return Lent().width ? &Lent() : nullptr;
}

LineRoom PixelRoom(const TextWidth& width, const std::u16string& text, int widthPx) {
    return [&width, &text, widthPx](size_t start, size_t end) -> size_t {
        // The longest run from start that fits: widths grow with the run, so halve the range.
        size_t lo = 1, hi = end - start;
        if (hi <= 1 || width(std::u16string_view(text).substr(start, hi)) <= widthPx) return hi;
        while (lo + 1 < hi) {
            size_t mid = (lo + hi) / 2;
            if (width(std::u16string_view(text).substr(start, mid)) <= widthPx)
                lo = mid;
            else
                hi = mid;
        }
        return lo;
    };
}

std::vector<WrappedLine> WrapInPixels(const std::u16string& text, int widthPx) {
    return WrapText(text, PixelRoom(Lent().width, text, widthPx));
}

BoxLines BoxViewInPixels(const std::u16string& text, int widthPx, int rows, const BoxPlace& place) {
    LineRoom room = PixelRoom(Lent().width, text, widthPx);
    rows = std::max(rows, 1);
    BoxLines view = place.atEnd ? Backward(text, text.size(), rows, room)
                                : Forward(text, place.atTop ? 0 : place.first, rows, room);
    if (place.caret == std::u16string::npos || view.lines.empty()) return view;
    // The caret's line, by where it starts: lines start at growing indices.
    size_t start, end;
    ParagraphAt(text, place.caret, &start, &end);
    std::vector<WrappedLine> lines = Paragraph(text, start, end, room);
    size_t caretLine = lines[LineHolding(lines, place.caret)].start;
    if (caretLine < view.lines.front().start) return Forward(text, place.caret, rows, room);
    if (caretLine > view.lines.back().start) return Backward(text, place.caret, rows, room);
    return view;
}

}  // namespace platform::win
