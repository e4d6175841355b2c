// The compositor: draws the window stack into the 40 × 20 cells of a Screen.
//   row 0      the title of the top window (reversed);
//   rows 1-18  the top window's controls at their cells, pictures as placements with a
//              coarse stand-in under them, an open popup above its soft key;
//   row 19     the soft-key labels, left label at the left, right label at the right.
// Message boxes are drawn last, on top, as a framed box with the caption in the frame, an
// icon marker before the wrapped text, and their buttons on the soft-key row. While the
// program is in the background the screen shows only a notice of that.
//
// The same pass lists the screen's elements for front ends that draw pixels: every control
// at its place in the handheld's pixels (the windows' own pixel rectangles, from the dialog
// templates' units), with its kind, texts, icon or picture, its place in cells, and what a
// tap on it does. Popups and message boxes, which have no window rectangle of their own,
// take their cells' place (6 × 16 pixels a cell).
#include <algorithm>
#include <map>

#include "platform/front/compositor_internal.h"
#include "platform/front/pictures_internal.h"
#include "platform/front/text_layout_internal.h"
#include "platform/unicode.h"
#include "platform/win/window_internal.h"

namespace platform {

// Turns the window system's state into one Screen: character cells, picture placements, a caret
// and a list of elements with pixel places and tap targets. Compose is the entry; it holds the
// window system's lock while it paints title, blits, controls, scroll marks, soft keys, popups and
// message boxes in that order, so later layers overwrite earlier cells and stand later in the
// element list. The drawing functions share a Painter, whose cell clip and pixel clip the caller
// sets for each control and puts back afterwards. Text is wrapped and measured alike for cells and
// elements, one cell to a code point.
Colour IconColourToColour(IconColour c) {
    switch (c) {
        case IconColourYellow: return Colour::Yellow;
        case IconColourRed: return Colour::Red;
        case IconColourBlue: return Colour::Blue;
        case IconColourGrey: return Colour::Grey;
        case IconColourGreen: return Colour::Green;
        case IconColourWhite: return Colour::White;
    }
    // Reached for a value without a case above, so an icon colour added later shows in the default
    // colour until it gets one.
    return Colour::Default;
}

}  // namespace platform

namespace platform::win {

// Compose walks this array with a fixed bound of 3 and puts the lines on rows 8 to 10, so another
// line needs that loop changed too.
const char16_t* const kBackgroundNotice[3] = {
    u"Mobiczat działa w tle.",
    u"Naciśnij dowolny klawisz,",
    u"aby wrócić do programu.",
};

// Drops an ampersand and keeps the character after it unexamined, so "&Plik" gives "Plik" and "A
// && B" gives "A & B". An ampersand at the very end has nothing to mark and is kept.
std::u16string StripMnemonic(const std::u16string& label) {
    std::u16string out;
    for (size_t i = 0; i < label.size(); i++) {
        if (label[i] == u'&' && i + 1 < label.size()) i++;
        out += label[i];
    }
    return out;
}

namespace {

// Whole-number division: the 240 × 320 pixel screen over 40 × 20 cells gives 6 × 16. A screen size
// that is not a multiple of the cell counts would leave a strip that no cell maps to.
constexpr int kCellWidthPx = kScreenWidthPx / kScreenCols;
constexpr int kCellHeightPx = kScreenHeightPx / kScreenRows;
constexpr int kContentTop = 1;
// Row 0 belongs to the title and the last row to the soft keys, which leaves 18 rows of content.
constexpr int kContentRows = kScreenRows - 2;
constexpr int kSoftKeyRow = kScreenRows - 1;

// A cell rectangle with exclusive right and bottom edges. Inside takes the overlap with another
// rectangle, so a clip derived from the whole screen can only shrink. When nothing overlaps, col1
// ends up at or below col0 (or row1 at or below row0) and Has refuses all cells.
struct Clip {
    int col0 = 0, row0 = 0, col1 = kScreenCols, row1 = kScreenRows;
    Clip Inside(int col, int row, int cols, int rows) const {
        Clip c;
        c.col0 = std::max(col0, col);
        c.row0 = std::max(row0, row);
        c.col1 = std::min(col1, col + cols);
        c.row1 = std::min(row1, row + rows);
        return c;
    }
    bool Has(int col, int row) const { return col >= col0 && col < col1 && row >= row0 && row < row1; }
};

// Rectangles that do not meet give a zero size, never a negative one: x 0 width 10 against x 20
// width 5 gives x0 20 and x1 10, so the width becomes 0.
Rect Intersect(const Rect& a, const Rect& b) {
    int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return Rect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Gives a pixel place to things laid out in cells only: column 1, row 2, 3 × 1 cells becomes x 6,
// y 32, 18 × 16 pixels.
Rect PixelsOfCells(int col, int row, int cols, int rows) {
    return Rect{col * kCellWidthPx, row * kCellHeightPx, cols * kCellWidthPx, rows * kCellHeightPx};
}

const Rect kWholeScreenPx{0, 0, kScreenWidthPx, kScreenHeightPx};

struct Painter {
    Screen& screen;
    Clip clip;
    Rect pxClip = kWholeScreenPx;
    Rect areaPx = kWholeScreenPx;  // the top window's content area
    // Whether each multi-line box's pixel lines go on above and below its view, as its
    // drawing found them, for the marks drawn after every control.
    std::map<HWND, std::pair<bool, bool>> pixelMarks;

    // Adds an element, clipped as the cells are (an element clipped away is still listed,
    // empty, so that the lines of a box stay in order).
    Element& Add(ElementKind kind, const Rect& px, const Rect& cells) {
        // Callers finish with the returned reference before they add the next element. Code that
        // must come back to an element later keeps its index instead, as DrawPopups does for its
        // frame.
        Element& e = screen.elements.emplace_back();
        e.kind = kind;
        e.px = Intersect(px, pxClip);
        e.cells = Intersect(cells, Rect{clip.col0, clip.row0, clip.col1 - clip.col0, clip.row1 - clip.row0});
        return e;
    }

    void Put(int col, int row, char32_t ch, uint8_t attrs = AttrNone, Colour fg = Colour::Default, char ascii = 0) {
        // The one bounds check for cell writes made through the painter. Since a clip starts as
        // the whole screen and only shrinks, a cell that passes lies inside the array.
        if (!clip.Has(col, row)) return;
        Cell& c = screen.cells[row][col];
        c.ch = ch;
        c.attrs = attrs;
        c.fg = fg;
        // The whole cell is replaced, including background and ASCII form, so nothing of a lower
        // layer shows through.
        c.bg = Colour::Default;
        c.ascii = ascii;
    }
    void Fill(int col, int row, int cols, uint8_t attrs) {
        // Writes blanks, not just attributes, so it also erases whatever was drawn there before.
        for (int i = 0; i < cols; i++) Put(col + i, row, U' ', attrs);
    }
    // Writes text from col on, at most maxCols cells; returns the cells used.
    int Text(int col, int row, const std::u16string& text, int maxCols, uint8_t attrs = AttrNone,
             Colour fg = Colour::Default) {
        int used = 0;
        for (size_t i = 0; i < text.size() && used < maxCols; i++) {
            char32_t ch = text[i];
            // Joins a surrogate pair into one code point, so that it takes one cell. D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate that ends the text
            // is passed on as it is.
            if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size()) {
                ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                i++;
            }
            // Line breaks and tabs become a blank, so they still take the one cell that Width
            // counts for them.
            if (ch == u'\r' || ch == u'\n' || ch == u'\t') ch = U' ';
            Put(col + used, row, ch, attrs, fg);
            // Counts cells that Put refused as well, so text partly outside the clip is cut there
            // and not shifted.
            used++;
        }
        return used;
    }
};

// Counts the cells that Text would use: low surrogates are skipped, so a pair counts once. A
// letter followed by one pair is three units but width 2. Centring and right alignment rely on the
// two agreeing.
int Width(const std::u16string& text) {
    int n = 0;
    for (char16_t c : text)
        if (c < 0xDC00 || c > 0xDFFF) n++;
    return n;
}

// Takes only the first code point of the string; a null pointer or a string that decodes to
// nothing gives a question mark, so an icon always has something to show in its cell.
char32_t GlyphOf(const char* utf8) {
    std::u32string glyph = utf8 ? DecodeUtf8(utf8) : std::u32string();
    return glyph.empty() ? U'?' : glyph[0];
}

// A picture at its own size from the pixel origin at, and in the cells given.
void DrawPicture(Painter& p, const std::shared_ptr<const Picture>& picture, int col, int row, int cols, int rows,
                 const Clip& clip, int x, int y) {
    Screen& screen = p.screen;
    Clip c = clip.Inside(col, row, cols, rows);
    // Besides skipping a missing picture, this keeps an empty clip away from the direct cell
    // access at the end, which does not go through Put.
    if (!picture || c.col1 <= c.col0 || c.row1 <= c.row0) return;
    Clip saved = p.clip;
    // Add clips against the painter's own clip, so the picture's is swapped in for that one call.
    // The pixel clip stays the caller's.
    p.clip = c;
    p.Add(ElementKind::Picture, Rect{x, y, picture->width, picture->height}, Rect{col, row, cols, rows}).picture =
        picture;
    p.clip = saved;
    PicturePlacement placed;
    // The placement covers just the visible cells, while the element above keeps the picture's
    // unscaled size, cut by the pixel clip.
    placed.col = c.col0;
    placed.row = c.row0;
    placed.cols = c.col1 - c.col0;
    placed.rows = c.row1 - c.row0;
    placed.picture = picture;
    screen.pictures.push_back(placed);
    // Writes the coarse picture straight into the screen's cells, starting at the placement's
    // first cell; the width of a screen row is passed along because the placement is usually
    // narrower than the row.
    platform::pictures::Rasterise(*picture, placed.cols, placed.rows, &screen.cells[placed.row][placed.col],
                                  kScreenCols);
}

// One shown line of an edit box, as an element: px is where its text stands (the painter
// draws it from px's left, vertically centred), the caret and the selection in its terms.
void AddEditLine(Painter& p, const Rect& px, int col, int row, int cols, const std::u16string& text, size_t start,
                 size_t length, size_t caret, bool showCaret, size_t selFrom, size_t selTo) {
    Element& e = p.Add(ElementKind::EditLine, px, Rect{col, row, cols, 1});
    e.text = text.substr(start, length);
    // Both ends count: a caret equal to start + length stands after the line's last character. For
    // a caret outside the line, or one not to be shown, the field is left untouched.
    if (showCaret && caret >= start && caret <= start + length) e.caret = int(caret - start);
    // Cuts the selection to this line and makes it relative. For a line starting at 10 with length
    // 5, a selection of 8 to 12 becomes 0 to 2; one wholly outside collapses to an empty range.
    size_t from = std::clamp(selFrom, start, start + length), to = std::clamp(selTo, start, start + length);
    e.selFrom = int(from - start);
    e.selTo = int(to - start);
}

// An edit box's text keeps this far from its frame, left and right, in pixels.
constexpr int kEditTextInsetPx = 3;

Rect EditTextArea(const Rect& at) {
    return Rect{at.x + kEditTextInsetPx, at.y, std::max(0, at.w - 2 * kEditTextInsetPx), at.h};
}

// A multi-line box in pixels: its lines at the font's line height from the top of the text
// area, as many as its height holds.
struct PixelLines {
    BoxLines view;
    int lineHeight = 0;
    Rect area;
};

PixelLines PixelLinesOf(const Window& w, const std::u16string& text, const std::vector<WrappedLine>& cellLines,
                        const Rect& at, size_t caret) {
    const TextMetrics& metrics = *LentMetrics();
    PixelLines out;
    out.area = EditTextArea(Rect{at.x, at.y + 2, at.w, std::max(0, at.h - 4)});
    out.lineHeight = std::max(1, metrics.lineHeight);
    int rows = std::max(1, out.area.h / out.lineHeight);
    BoxPlace place;
    size_t first = size_t(std::max(w.edit.firstLine, 0));
    place.first = first < cellLines.size() ? cellLines[first].start : text.size();
    // When the cells show the end (all of the text, say) the pixels do too: the newest lines
    // of a conversation stay in sight.
    place.atEnd = first + size_t(std::max(w.cells.rows, 1)) >= cellLines.size();
    place.atTop = !place.atEnd && first == 0;
    place.caret = caret;
    out.view = BoxViewInPixels(text, out.area.w, rows, place);
    return out;
}

// The text as the box shows it: its own, or a password's stars (made in stars).
const std::u16string& ShownEditText(const Window& w, std::u16string& stars) {
    if (!(w.style & ES_PASSWORD)) return w.text;
    stars = DisplayedEditText(w);
    return stars;
}

void DrawEdit(Painter& p, const Window& w, int col, int row, const Rect& at, bool focused) {
    bool editable = !(w.style & ES_READONLY);
    uint8_t attrs = editable ? AttrUnderline : AttrNone;
    std::u16string stars;
    const std::u16string& text = ShownEditText(w, stars);
    Element& box = p.Add(ElementKind::EditBox, at, Rect{col, row, w.cells.cols, w.cells.rows});
    box.flags = uint16_t((focused ? ElementFocused : ElementNone) | (editable ? ElementNone : ElementReadOnly));
    box.tap = Tap{TapKind::Control, w.handle};
    size_t selFrom = std::min(w.edit.anchor, w.edit.caret), selTo = std::max(w.edit.anchor, w.edit.caret);
    if (!focused) selFrom = selTo = 0;
    size_t caret = std::min(w.edit.caret, text.size());
    const TextMetrics* metrics = LentMetrics();
    if (!(w.style & ES_MULTILINE)) {
        p.Fill(col, row, w.cells.cols, attrs);
        size_t from = caret >= size_t(w.cells.cols) ? caret - size_t(w.cells.cols) + 1 : 0;
        p.Text(col, row, text.substr(from), w.cells.cols, attrs);
        // In pixels the line starts where the text up to the caret fits the box.
        Rect area = EditTextArea(at);
        size_t fromPx = from;
        if (metrics) {
            fromPx = 0;
            while (fromPx < caret && metrics->width(std::u16string_view(text).substr(fromPx, caret - fromPx)) > area.w)
                fromPx++;
        }
        AddEditLine(p, area, col, row, w.cells.cols, text, fromPx, text.size() - fromPx, caret, focused && editable,
                    selFrom, selTo);
        // The selection of the focused box shows reversed: typing replaces it.
        if (focused && selTo > selFrom) {
            for (size_t i = std::max(selFrom, from); i < std::min(selTo, text.size()); i++) {
                if (int(i - from) >= w.cells.cols) break;
                Cell& cell = p.screen.cells[row][col + int(i - from)];
                if (p.clip.Has(col + int(i - from), row)) cell.attrs |= AttrReverse;
            }
        }
        if (focused && editable) {
            p.screen.caretVisible = true;
            p.screen.caretCol = col + int(caret - from);
            p.screen.caretRow = row;
        }
        return;
    }
    const auto& lines = EditLines(w);
    int rows = std::max(w.cells.rows, 1);
    for (int r = 0; r < w.cells.rows; r++) {
        p.Fill(col, row + r, w.cells.cols, attrs);
        size_t li = size_t(w.edit.firstLine + r);
        if (li >= lines.size()) continue;
        p.Text(col, row + r, text.substr(lines[li].start, lines[li].length), w.cells.cols, attrs);
        if (metrics) continue;
        Rect line = EditTextArea(Rect{at.x, at.y + r * at.h / rows, at.w, (r + 1) * at.h / rows - r * at.h / rows});
        // The caret at a line's end belongs to the next line when one starts there.
        bool atNext = li + 1 < lines.size() && caret == lines[li + 1].start;
        AddEditLine(p, line, col, row + r, w.cells.cols, text, lines[li].start, lines[li].length, caret,
                    focused && editable && !atNext, selFrom, selTo);
    }
    if (metrics) {
        PixelLines px = PixelLinesOf(w, text, lines, at, focused && editable ? caret : std::u16string::npos);
        p.pixelMarks[w.handle] = {px.view.above, px.view.below};
        const auto& shown = px.view.lines;
        for (size_t i = 0; i < shown.size(); i++) {
            Rect line{px.area.x, px.area.y + int(i) * px.lineHeight, px.area.w, px.lineHeight};
            bool atNext = i + 1 < shown.size() && caret == shown[i + 1].start;
            int cellRow = row + std::min(int(i), rows - 1);
            AddEditLine(p, line, col, cellRow, w.cells.cols, text, shown[i].start, shown[i].length, caret,
                        focused && editable && !atNext, selFrom, selTo);
        }
    }
    if (focused && editable) {
        int line = 0;
        for (size_t i = 0; i < lines.size(); i++)
            if (lines[i].start <= caret) line = int(i);
        int r = line - w.edit.firstLine;
        if (r >= 0 && r < w.cells.rows) {
            p.screen.caretVisible = true;
            p.screen.caretCol = col + std::min(int(caret - lines[size_t(line)].start), w.cells.cols - 1);
            p.screen.caretRow = row + r;
        }
    }
}

// Where a multi-line box's text goes on above or below its view: ▲ at its top row, ▼ at its
// bottom row, in the column beside the box when the window has that column free (the box
// keeps every column for its text), else in the box's own last column. In pixels the marks
// follow the pixel lines' view.
void DrawContinuationMarks(Painter& p, const Window& frame, const Window& w, int col, int row, const Rect& at) {
    if (w.kind != Kind::Edit || !(w.style & ES_MULTILINE) || w.cells.rows < 1) return;
    size_t lineCount = EditLines(w).size();
    bool above = w.edit.firstLine > 0, below = w.edit.firstLine + w.cells.rows < int(lineCount);
    bool abovePx = above, belowPx = below;
    if (auto drawn = p.pixelMarks.find(w.handle); drawn != p.pixelMarks.end()) {
        abovePx = drawn->second.first;
        belowPx = drawn->second.second;
    }
    int markCol = col + w.cells.cols - 1;
    if (w.cells.col + w.cells.cols < frame.cells.cols) {
        bool free = true;
        for (HWND h : frame.children) {
            Window* c = Find(h);
            if (!c || c == &w || !c->visible || c->kind == Kind::SoftKeyBar) continue;
            int beside = w.cells.col + w.cells.cols;
            if (beside >= c->cells.col && beside < c->cells.col + c->cells.cols &&
                c->cells.row < w.cells.row + w.cells.rows && w.cells.row < c->cells.row + c->cells.rows)
                free = false;
        }
        if (free) markCol = col + w.cells.cols;
    }
    int bottom = row + w.cells.rows - 1;
    if (above) p.Put(markCol, row, U'▲', AttrBold, Colour::Default, '^');
    if (below) p.Put(markCol, bottom, U'▼', AttrBold, Colour::Default, 'v');
    // In pixels the marks sit inside the box's right edge, under its frame's corner.
    constexpr int kMark = 9;
    if (abovePx)
        p.Add(ElementKind::MoreAbove, Rect{at.x + at.w - kMark - 2, at.y + 2, kMark, kMark}, Rect{markCol, row, 1, 1});
    if (belowPx)
        p.Add(ElementKind::MoreBelow, Rect{at.x + at.w - kMark - 2, at.y + at.h - kMark - 2, kMark, kMark},
              Rect{markCol, bottom, 1, 1});
}

// The pixel place of row r of a list that shows rows rows in at.
Rect ListRowPixels(const Rect& at, int r, int rows) {
    // Guards the division. Computing each edge from the full height spreads the remainder: 100
    // pixels over 3 rows gives edges 0, 33, 66 and 100, so heights 33, 33 and 34 with neither gap
    // nor overlap.
    rows = std::max(rows, 1);
    return Rect{at.x, at.y + r * at.h / rows, at.w, (r + 1) * at.h / rows - r * at.h / rows};
}

Element& AddListRow(Painter& p, const Window& w, const Rect& at, int col, int row, int r, int index, bool selected) {
    Element& e = p.Add(ElementKind::ListRow, ListRowPixels(at, r, w.cells.rows), Rect{col, row + r, w.cells.cols, 1});
    e.flags = selected ? ElementSelected : ElementNone;
    // The tap carries the item's index in the list, not the shown row, so it stays right when the
    // list is scrolled.
    e.tap = Tap{TapKind::ListRow, w.handle, index};
    return e;
}

// Shows the items from v.top on until the rows or the items run out. The selected row is reversed
// whether or not the list has the focus; focus appears only as a flag on the frame element.
void DrawListView(Painter& p, const Window& w, int col, int row, const Rect& at, bool focused) {
    const auto& v = w.view;
    Element& frame = p.Add(ElementKind::ListFrame, at, Rect{col, row, w.cells.cols, w.cells.rows});
    frame.flags = focused ? ElementFocused : ElementNone;
    for (int r = 0; r < w.cells.rows; r++) {
        int index = v.top + r;
        if (index >= v.count) break;
        bool selected = index == v.sel;
        uint8_t attrs = selected ? AttrReverse : AttrNone;
        p.Fill(col, row + r, w.cells.cols, attrs);
        Element& e = AddListRow(p, w, at, col, row, r, index, selected);
        auto it = v.rows.find(index);
        // An item without stored row data still has its blank, possibly reversed, row and its
        // tappable element; just icon and text are left out.
        if (it == v.rows.end()) continue;
        const ListViewRow& rowData = it->second;
        const IconResource* icon = nullptr;
        // An image index outside the image list, or no list at all, means no icon, and the name
        // keeps its column.
        if (v.images && rowData.image >= 0 && rowData.image < int(v.images->icons.size()))
            icon = v.images->icons[size_t(rowData.image)];
        e.icon = icon;
        e.text = rowData.text;
        if (icon) {
            p.Put(col, row + r, GlyphOf(icon->glyphUtf8), attrs | AttrBold, IconColourToColour(icon->colour),
                  icon->asciiGlyph);
            if (icon->withDescription) p.Put(col + 1, row + r, U'ⁱ', attrs, IconColourToColour(icon->colour), 'i');
        }
        // Icon, the description mark or a blank, a blank, the name: every name starts in one
        // column, with a blank before it.
        p.Text(col + 3, row + r, rowData.text, w.cells.cols - 3, attrs);
    }
    (void)focused;
}

// The single-line field that a label of one line names: the nearest edit box to its right
// whose pixel rows take in the middle of the label's. Null when there is none.
const Window* FieldBeside(const Window& label) {
    const Window* parent = Find(label.parent);
    if (!parent || label.cells.rows != 1) return nullptr;
    int middle = label.px.y + label.px.h / 2;
    const Window* nearest = nullptr;
    for (HWND h : parent->children) {
        const Window* c = Find(h);
        if (!c || !c->visible || c->kind != Kind::Edit || (c->style & ES_MULTILINE)) continue;
        if (c->px.x < label.px.x + label.px.w / 2 || middle < c->px.y || middle >= c->px.y + c->px.h) continue;
        if (!nearest || c->px.x < nearest->px.x) nearest = c;
    }
    return nearest;
}

// The label's pixels on the field's line: its own left and width, the field's top and height,
// so that both texts, vertically centred, stand on one baseline.
Rect LabelOnFieldLine(const Window& label, const Window& field, const Rect& at) {
    return Rect{at.x, at.y + field.px.y - label.px.y, at.w, field.px.h};
}

// A control at its cells (col, row) and its pixels at, both on the screen.
void DrawControl(Painter& p, const Window& w, int col, int row, const Rect& at, bool focused) {
    Rect cells{col, row, w.cells.cols, w.cells.rows};
    switch (w.kind) {
        case Kind::Static: {
            DWORD type = w.style & 0x1F;
            if (type == SS_BITMAP) {
                if (w.image) {
                    auto* bitmap = static_cast<const HBITMAP__*>(
                        static_cast<const platform::GdiObject*>(static_cast<const void*>(w.image)));
                    // The control takes the picture's own size, as a bitmap static does.
                    Rect saved = p.pxClip;
                    p.pxClip = Intersect(p.areaPx, Rect{at.x, at.y, kScreenWidthPx, kScreenHeightPx});
                    DrawPicture(p, bitmap->picture, col, row, w.cells.cols, w.cells.rows, p.clip, at.x, at.y);
                    p.pxClip = saved;
                }
                return;
            }
            const Window* field = FieldBeside(w);
            Rect place = field ? LabelOnFieldLine(w, *field, at) : at;
            Rect saved = p.pxClip;
            p.pxClip = Intersect(p.areaPx, place);
            Element& label = p.Add(ElementKind::Label, place, cells);
            p.pxClip = saved;
            label.text = w.text;
            if (type == SS_CENTER) label.flags = ElementCentre;
            if (type == SS_RIGHT) label.flags = ElementRight;
            if (field) label.flags |= ElementBesideField;
            auto lines = WrapText(w.text, w.cells.cols);
            for (int r = 0; r < w.cells.rows && size_t(r) < lines.size(); r++) {
                std::u16string line = w.text.substr(lines[size_t(r)].start, lines[size_t(r)].length);
                int width = Width(line), offset = 0;
                if (type == SS_CENTER) offset = std::max(0, (w.cells.cols - width) / 2);
                if (type == SS_RIGHT) offset = std::max(0, w.cells.cols - width);
                p.Text(col + offset, row + r, line, w.cells.cols - offset);
            }
            return;
        }
        case Kind::Edit: DrawEdit(p, w, col, row, at, focused); return;
        case Kind::Button: {
            uint8_t attrs = focused ? AttrReverse : AttrNone;
            int type = int(w.style & 0xF);
            bool checkBox = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
            Element& e = p.Add(checkBox ? ElementKind::CheckBox : ElementKind::Button, at, cells);
            e.text = StripMnemonic(w.text);
            e.flags = uint16_t((focused ? ElementFocused : ElementNone) |
                              (w.check == BST_CHECKED ? ElementChecked : ElementNone));
            e.tap = Tap{TapKind::Control, w.handle};
            if (checkBox) {
                std::u16string box = w.check == BST_CHECKED ? u"[x] " : u"[ ] ";
                p.Text(col, row, box + StripMnemonic(w.text), w.cells.cols, attrs);
            } else {
                p.Text(col, row, u"[" + StripMnemonic(w.text) + u"]", w.cells.cols, attrs);
            }
            return;
        }
        case Kind::ListBox: {
            const auto& l = w.list;
            Element& frame = p.Add(ElementKind::ListFrame, at, cells);
            frame.flags = focused ? ElementFocused : ElementNone;
            frame.tap = Tap{TapKind::Control, w.handle};
            for (int r = 0; r < w.cells.rows; r++) {
                int index = l.top + r;
                if (index >= int(l.items.size())) break;
                uint8_t attrs = index == l.sel ? AttrReverse : AttrNone;
                p.Fill(col, row + r, w.cells.cols, attrs);
                p.Text(col, row + r, l.items[size_t(index)], w.cells.cols, attrs);
                AddListRow(p, w, at, col, row, r, index, index == l.sel).text = l.items[size_t(index)];
            }
            return;
        }
        case Kind::ListView: DrawListView(p, w, col, row, at, focused); return;
        case Kind::UpDown: {
            // Two arrows: up (or right) first, each a tap that spins the control its way.
            bool horizontal = w.style & UDS_HORZ;
            Rect up =
                horizontal ? Rect{at.x + at.w / 2, at.y, at.w - at.w / 2, at.h} : Rect{at.x, at.y, at.w, at.h / 2};
            Rect down =
                horizontal ? Rect{at.x, at.y, at.w / 2, at.h} : Rect{at.x, at.y + at.h / 2, at.w, at.h - at.h / 2};
            uint8_t kind = horizontal ? ElementRight : ElementNone;
            Element& more = p.Add(ElementKind::UpDown, up, Rect{col + (horizontal ? 1 : 0), row, 1, 1});
            more.flags = uint16_t(kind | ElementChecked);
            more.tap = Tap{TapKind::Control, w.handle, 1};
            Element& less = p.Add(ElementKind::UpDown, down, Rect{col + (horizontal ? 0 : 1), row, 1, 1});
            less.flags = kind;
            less.tap = Tap{TapKind::Control, w.handle, -1};
            if (w.style & UDS_HORZ) {
                p.Put(col, row, U'◄', AttrNone, Colour::Default, '<');
                p.Put(col + 1, row, U'►', AttrNone, Colour::Default, '>');
            } else {
                p.Put(col, row, U'▲', AttrNone, Colour::Default, '^');
                p.Put(col + 1, row, U'▼', AttrNone, Colour::Default, 'v');
            }
            return;
        }
        default: return;
    }
}

void DrawFrameBox(Painter& p, int col, int row, int cols, int rows) {
    // Blanks the whole box first, so that the windows underneath do not show between the frame
    // lines.
    for (int r = 0; r < rows; r++) p.Fill(col, row + r, cols, AttrNone);
    for (int i = 1; i < cols - 1; i++) {
        p.Put(col + i, row, U'─', AttrNone, Colour::Default, '-');
        p.Put(col + i, row + rows - 1, U'─', AttrNone, Colour::Default, '-');
    }
    for (int r = 1; r < rows - 1; r++) {
        p.Put(col, row + r, U'│', AttrNone, Colour::Default, '|');
        p.Put(col + cols - 1, row + r, U'│', AttrNone, Colour::Default, '|');
    }
    p.Put(col, row, U'┌', AttrNone, Colour::Default, '+');
    p.Put(col + cols - 1, row, U'┐', AttrNone, Colour::Default, '+');
    p.Put(col, row + rows - 1, U'└', AttrNone, Colour::Default, '+');
    p.Put(col + cols - 1, row + rows - 1, U'┘', AttrNone, Colour::Default, '+');
}

// The cells cut the title at the screen's width, but the element keeps it in full.
void DrawTitle(Painter& p, const std::u16string& title) {
    p.Fill(0, 0, kScreenCols, AttrReverse);
    p.Text(0, 0, title, kScreenCols, AttrReverse | AttrBold);
    p.Add(ElementKind::TitleBar, Rect{0, 0, kScreenWidthPx, kTitleBarPx}, Rect{0, 0, kScreenCols, 1}).text = title;
}

void DrawSoftKeys(Painter& p, const std::u16string& left, const std::u16string& right) {
    p.Fill(0, kSoftKeyRow, kScreenCols, AttrReverse);
    // Each label gets at most 19 of the 40 cells, which keeps at least two blanks between them. A
    // longer right label loses its end, not its start, since w limits the text and also sets where
    // it begins.
    int half = kScreenCols / 2 - 1;
    p.Text(0, kSoftKeyRow, left, half, AttrReverse | AttrBold);
    int w = std::min(Width(right), half);
    p.Text(kScreenCols - w, kSoftKeyRow, right, w, AttrReverse | AttrBold);
    // In pixels each label owns its half of the bar, which is what a tap hits.
    const int y = kScreenHeightPx - kSoftKeyBarPx;
    p.Add(ElementKind::SoftKeyBar, Rect{0, y, kScreenWidthPx, kSoftKeyBarPx}, Rect{0, kSoftKeyRow, kScreenCols, 1});
    // An empty label adds no element, so that half of the bar has nothing to tap. The bar itself
    // is listed in any case.
    if (!left.empty()) {
        Element& e = p.Add(ElementKind::SoftKey, Rect{0, y, kScreenWidthPx / 2, kSoftKeyBarPx},
                           Rect{0, kSoftKeyRow, std::min(Width(left), half), 1});
        e.text = left;
        e.tap = Tap{TapKind::SoftKey, nullptr, 0};
    }
    if (!right.empty()) {
        Element& e = p.Add(ElementKind::SoftKey, Rect{kScreenWidthPx / 2, y, kScreenWidthPx / 2, kSoftKeyBarPx},
                           Rect{kScreenCols - w, kSoftKeyRow, w, 1});
        e.text = right;
        e.flags = ElementRight;
        e.tap = Tap{TapKind::SoftKey, nullptr, 1};
    }
}

// Popups in pixels have a layout of their own, for the proportional font: a width that the
// longest label fits in, items taller than a cell and thin separators.
constexpr int kPopupCharPx = 7, kPopupItemPx = 18, kPopupSeparatorPx = 7, kPopupPadPx = 3;

// What a submenu needs to know of its parent popup: left edge, width and selY, the top of the
// parent's selected item.
struct PopupPixels {
    int x = 0, y = 0, w = 0, selY = 0;
};

PopupPixels PlacePopupPixels(const Menu& m, int labelWidth, bool rightKey, size_t level, const PopupPixels& prev) {
    PopupPixels r;
    // A longest label of 12 characters gives 12 × 7 + 36 = 120 pixels; the extra 36 are fixed room
    // around the text.
    r.w = std::min(kScreenWidthPx, labelWidth * kPopupCharPx + 36);
    int h = 2 * kPopupPadPx;
    for (const MenuItem& item : m.items)
        h += (item.flags & MF_SEPARATOR || item.text.empty()) ? kPopupSeparatorPx : kPopupItemPx;
    const int bottom = kScreenHeightPx - kSoftKeyBarPx;
    h = std::min(h, kContentHeightPx);
    // The first popup stands on the soft-key bar, at the side of the key that opened it.
    if (level == 0) {
        r.x = rightKey ? kScreenWidthPx - r.w : 0;
        r.y = bottom - h;
    } else {
        // A submenu overlaps its parent by 8 pixels and opens away from the opening key's side:
        // leftwards for the right key, rightwards for the left.
        r.x = rightKey ? prev.x - r.w + 8 : prev.x + prev.w - 8;
        // Taking off the padding lines the submenu's first item up with the parent's selected one,
        // unless the submenu must move up to fit above the bar.
        r.y = std::min(prev.selY - kPopupPadPx, bottom - h);
    }
    r.x = std::clamp(r.x, 0, kScreenWidthPx - r.w);
    // Comes last, so a popup too tall for both edges keeps its top in view.
    r.y = std::max(r.y, kContentTopPx);
    return r;
}

void DrawPopups(Painter& p, const BarState& bar) {
    int prevCol = 0, prevWidth = 0, prevSelRow = 0;
    PopupPixels prevPx;
    for (size_t level = 0; level < bar.open.size(); level++) {
        const Menu* m = FindMenu(bar.open[level].menu);
        if (!m) return;
        int labelWidth = 0;
        for (const MenuItem& item : m->items) labelWidth = std::max(labelWidth, Width(StripMnemonic(item.text)));
        int width = std::min(labelWidth + 6, kScreenCols);
        int height = std::min(int(m->items.size()) + 2, kContentRows);
        int col, top;
        if (level == 0) {
            col = bar.openKey == 1 ? kScreenCols - width : 0;
            top = kContentTop + kContentRows - height;
        } else {
            col = bar.openKey == 1 ? prevCol - width + 1 : prevCol + prevWidth - 1;
            top = std::min(prevSelRow - 1, kContentTop + kContentRows - height);
        }
        col = std::clamp(col, 0, kScreenCols - width);
        top = std::max(top, kContentTop);
        DrawFrameBox(p, col, top, width, height);
        PopupPixels px = PlacePopupPixels(*m, labelWidth, bar.openKey == 1, level, prevPx);
        size_t frame = p.screen.elements.size();  // its height is known once the items are laid out
        p.Add(ElementKind::Popup, Rect{px.x, px.y, px.w, 0}, Rect{col, top, width, height});
        int y = px.y + kPopupPadPx;
        for (int i = 0; i < height - 2; i++) {
            const MenuItem& item = m->items[size_t(i)];
            int r = top + 1 + i;
            if (item.flags & MF_SEPARATOR || item.text.empty()) {
                for (int c = 1; c < width - 1; c++) p.Put(col + c, r, U'─', AttrDim, Colour::Default, '-');
                p.Add(ElementKind::MenuSeparator, Rect{px.x + 1, y, px.w - 2, kPopupSeparatorPx},
                      Rect{col + 1, r, width - 2, 1});
                y += kPopupSeparatorPx;
                continue;
            }
            bool selected = i == bar.open[level].sel;
            uint8_t attrs = (selected ? AttrReverse : AttrNone) | ((item.flags & MF_GRAYED) ? AttrDim : AttrNone);
            if (i == bar.open[level].sel) px.selY = y;
            Element& e =
                p.Add(ElementKind::MenuItem, Rect{px.x + 1, y, px.w - 2, kPopupItemPx}, Rect{col + 1, r, width - 2, 1});
            y += kPopupItemPx;
            e.text = StripMnemonic(item.text);
            e.flags =
                uint16_t((selected ? ElementSelected : ElementNone) | ((item.flags & MF_GRAYED) ? ElementGrayed : 0) |
                        ((item.flags & MF_CHECKED) ? ElementChecked : 0) | (item.sub ? ElementSubmenu : 0));
            e.tap = Tap{TapKind::MenuItem, nullptr, i, int(level)};
            p.Fill(col + 1, r, width - 2, attrs);
            if (item.flags & MF_CHECKED) p.Put(col + 1, r, U'✓', attrs, Colour::Default, '*');
            p.Text(col + 3, r, StripMnemonic(item.text), width - 5, attrs);
            if (item.sub) p.Put(col + width - 2, r, U'►', attrs, Colour::Default, '>');
            if (selected) prevSelRow = r;
        }
        p.screen.elements[frame].px.h = y + kPopupPadPx - px.y;
        prevCol = col;
        prevWidth = width;
        prevPx = px;
    }
}

void DrawMessageBox(Painter& p, const Window& box) {
    const int width = 38, inner = width - 6;
    auto lines = WrapText(box.text, inner);
    int height = std::min(int(lines.size()) + 2, kContentRows);
    int col = (kScreenCols - width) / 2;
    int top = kContentTop + (kContentRows - height) / 2;
    DrawFrameBox(p, col, top, width, height);
    // In pixels the text has the box's width less the icon's column, wrapped in the font drawn;
    // the box is as tall as its lines there, a cell's height each.
    const int textWidthPx = (width - 5) * kCellWidthPx - 4;
    auto linesPx = LentMetrics() ? WrapInPixels(box.text, textWidthPx) : lines;
    int heightPx = std::min(int(linesPx.size()) + 2, kContentRows);
    int topPx = kContentTop + (kContentRows - heightPx) / 2;
    Element& frame =
        p.Add(ElementKind::MessageBox, PixelsOfCells(col, topPx, width, heightPx), Rect{col, top, width, height});
    frame.text = box.box.caption;
    frame.boxIcon = box.box.type & 0xF0;
    std::u16string caption = u" " + box.box.caption + u" ";
    p.Text(col + 2, top, caption, width - 4, AttrBold);
    char32_t icon = 0;
    char ascii = 0;
    Colour colour = Colour::Default;
    switch (box.box.type & 0xF0) {
        case MB_ICONERROR:
            icon = U'✖';
            ascii = 'X';
            colour = Colour::Red;
            break;
        case MB_ICONQUESTION:
            icon = U'?';
            ascii = '?';
            colour = Colour::Cyan;
            break;
        case MB_ICONWARNING:
            icon = U'⚠';
            ascii = '!';
            colour = Colour::Yellow;
            break;
        case MB_ICONINFORMATION:
            icon = U'ℹ';
            ascii = 'i';
            colour = Colour::Blue;
            break;
        default: break;
    }
    if (icon) p.Put(col + 2, top + 1, icon, AttrBold, colour, ascii);
    for (int i = 0; i < height - 2; i++) {
        const WrappedLine& l = lines[size_t(i)];
        p.Text(col + 4, top + 1 + i, box.text.substr(l.start, l.length), inner);
    }
    for (int i = 0; i < heightPx - 2; i++) {
        const WrappedLine& l = linesPx[size_t(i)];
        Rect line = PixelsOfCells(col + 4, topPx + 1 + i, inner, 1);
        line.w = textWidthPx;
        p.Add(ElementKind::BoxLine, line, Rect{col + 4, top + 1 + std::min(i, height - 3), inner, 1}).text =
            box.text.substr(l.start, l.length);
    }
}

}  // namespace

void Compose(Screen& screen) {
    System& s = Sys();
    // Held to the end, because the window pointers from Find and TopFrame are used throughout.
    std::lock_guard<std::mutex> lk(s.mu);
    // Starts from an empty screen, so cells, elements, placements and the caret of the last pass
    // cannot linger.
    screen = Screen{};
    Painter p{screen, Clip{}};
    if (s.background) {
        screen.background = true;
        DrawTitle(p, u"Mobiczat");
        for (int i = 0; i < 3; i++) {
            std::u16string line = kBackgroundNotice[i];
            p.Text(std::max(0, (kScreenCols - Width(line)) / 2), 8 + i, line, kScreenCols);
            Element& e =
                p.Add(ElementKind::Notice, PixelsOfCells(0, 8 + i, kScreenCols, 1), Rect{0, 8 + i, kScreenCols, 1});
            e.text = line;
            e.flags = ElementCentre;
        }
        DrawSoftKeys(p, u"", u"");
        // Leaves before any window is looked at, so in the background there are no controls,
        // popups or boxes to tap.
        return;
    }

    Window* frame = TopFrame();
    Window* bar = SoftKeyBarOf(frame);
    // Needed before the controls are drawn, since an open popup takes the focus look away from
    // them.
    bool popupOpen = bar && bar->bar.openKey >= 0 && !bar->bar.open.empty();
    if (frame) {
        DrawTitle(p, frame->text);
        // A frame's position is relative to the content area, so the title's row, and in pixels
        // the title's height, is added.
        int col = frame->cells.col, row = kContentTop + frame->cells.row;
        int x = frame->px.x, y = kContentTopPx + frame->px.y;
        // Cut twice: to the window's own cells and to rows 1 to 18, so a window larger than the
        // content area cannot write over the title or the soft keys.
        Clip area = Clip{}
                        .Inside(col, row, frame->cells.cols, frame->cells.rows)
                        .Inside(0, kContentTop, kScreenCols, kContentRows);
        Rect areaPx =
            Intersect(Rect{x, y, frame->px.w, frame->px.h}, Rect{0, kContentTopPx, kScreenWidthPx, kContentHeightPx});
        p.pxClip = areaPx;
        p.areaPx = areaPx;
        // Pictures the window painted itself come first, so its controls lie over them.
        for (const Blit& b : frame->blits) {
            Rect saved = p.pxClip;
            p.pxClip = Intersect(areaPx, Rect{x + b.px.x, y + b.px.y, b.px.w, b.px.h});
            DrawPicture(p, b.picture, col + b.cells.col, row + b.cells.row, b.cells.cols, b.cells.rows, area,
                        x + b.px.x, y + b.px.y);
            p.pxClip = saved;
        }
        for (HWND h : frame->children) {
            Window* c = Find(h);
            if (!c || !c->visible || c->kind == Kind::SoftKeyBar) continue;
            Rect at{x + c->px.x, y + c->px.y, c->px.w, c->px.h};
            p.clip = area.Inside(col + c->cells.col, row + c->cells.row, c->cells.cols, c->cells.rows);
            p.pxClip = Intersect(areaPx, at);
            // While a popup is open no control counts as focused, which hides its caret, selection
            // and highlight.
            DrawControl(p, *c, col + c->cells.col, row + c->cells.row, at, frame->focus == h && !popupOpen);
        }
        // The marks may stand in the column beside their box, outside its own clip, so the clip is
        // widened to the window. They get a second pass so that no control drawn later covers
        // them.
        p.clip = area;
        p.pxClip = areaPx;
        for (HWND h : frame->children) {
            Window* c = Find(h);
            if (c && c->visible)
                DrawContinuationMarks(p, *frame, *c, col + c->cells.col, row + c->cells.row,
                                      Rect{x + c->px.x, y + c->px.y, c->px.w, c->px.h});
        }
        // Soft keys, popups and message boxes are placed on the whole screen, so the window's
        // clips must be lifted first.
        p.clip = Clip{};
        p.pxClip = kWholeScreenPx;
    }
    if (bar) {
        std::u16string left = bar->bar.keys.size() > 0 ? StripMnemonic(bar->bar.keys[0].label) : u"";
        std::u16string right = bar->bar.keys.size() > 1 ? StripMnemonic(bar->bar.keys[1].label) : u"";
        DrawSoftKeys(p, left, right);
        if (popupOpen) DrawPopups(p, bar->bar);
    } else {
        DrawSoftKeys(p, u"", u"");
    }
    const Window* topBox = nullptr;
    // Boxes later in the order paint over earlier ones, and the last visible one is taken as the
    // top box.
    for (HWND h : s.zorder) {
        Window* w = Find(h);
        if (w && w->visible && w->kind == Kind::MessageBox) {
            DrawMessageBox(p, *w);
            topBox = w;
        }
    }
    if (topBox) {
        // The caret set by an edit box underneath would otherwise show through the message box.
        screen.caretVisible = false;
        const auto& buttons = topBox->box.buttons;
        // Replaces the window's labels with the top box's first two buttons; a missing button
        // leaves its side empty. The new soft-key elements follow the old ones in the list.
        DrawSoftKeys(p, buttons.size() > 0 ? buttons[0].first : u"", buttons.size() > 1 ? buttons[1].first : u"");
    }
}

}  // namespace platform::win
