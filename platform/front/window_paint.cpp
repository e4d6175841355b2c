// Painting the handheld's screen in pixels, from the compositor's elements alone: a blue
// title bar, the white content area with the controls at their pixel places, the real
// 16 × 16 icons and the pictures at their own size, popups above the soft keys, message
// boxes with their icons, and the dark soft-key bar with its two labels. The elements come
// bottom first, so painting them in order puts each where the compositor stacked it.
// The fonts are fixed files (DejaVu Sans, which has every Polish letter): the same screen
// always gives the same pixels, which the golden pictures of the tests rely on. Text is drawn
// a run at a time, kerned, with its glyphs at their fractional places; the compositor lays
// multi-line text out with the same widths (TextMetricsOf). Every colour is a name of the
// palette below.
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "platform/front/pictures_internal.h"
#include "platform/front/text_layout_internal.h"
#include "platform/front/window_frontend_internal.h"
#include "platform/unicode.h"

namespace platform::window {

struct Fonts {
    // Held while the fonts are used: painting on the display thread, and measuring on any
    // thread that composes a screen.
    std::mutex mu;
    TTF_Font* regular = nullptr;
    TTF_Font* bold = nullptr;
    // The icons' pictures, decoded once.
    std::map<const IconResource*, std::shared_ptr<const Picture>> icons;
    ~Fonts() {
        if (regular) TTF_CloseFont(regular);
        if (bold) TTF_CloseFont(bold);
    }
};

namespace {

// Both fonts open at this size. LineHeight follows it, but the fixed pixel numbers below, such as
// the 15-pixel caption and the 11-pixel tick box, do not, so they have to be checked when it
// changes.
constexpr int kFontSize = 11;
constexpr const char* kRegularFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct Rgb {
    uint8_t r, g, b;
};

// The palette.
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kText{20, 20, 20};
constexpr Rgb kGreyText{150, 150, 150};
constexpr Rgb kBorder{120, 128, 140};
constexpr Rgb kFocus{24, 88, 200};
constexpr Rgb kSelection{49, 106, 197};
constexpr Rgb kTitleTop{40, 100, 200};
constexpr Rgb kTitleBottom{12, 52, 140};
constexpr Rgb kBarTop{70, 74, 82};
constexpr Rgb kBarBottom{24, 26, 30};
constexpr Rgb kBarDivider{110, 114, 122};
constexpr Rgb kPanel{236, 238, 242};
constexpr Rgb kReadOnlyField{248, 248, 250};
constexpr Rgb kShadow{90, 90, 90};
constexpr Rgb kPopupFrame{60, 64, 72};
constexpr Rgb kErrorDisc{210, 30, 30};
constexpr Rgb kQuestionDisc{30, 90, 200};
constexpr Rgb kWarningDisc{245, 190, 20};

// The width of a run of text in a font, kerned as a whole (the fonts' lock held).
int RunWidth(TTF_Font* font, std::u16string_view text) {
    int w = 0, h = 0;
    std::string utf8 = Utf8FromWide(text);
    if (utf8.empty() || TTF_SizeUTF8(font, utf8.c_str(), &w, &h) != 0) return 0;
    return w;
}

class Canvas {
public:
    Canvas(SDL_Surface* surface, Fonts& fonts) : surface_(surface), fonts_(fonts) {}

    void Fill(const Rect& r, Rgb c) {
        SDL_Rect sr{r.x, r.y, r.w, r.h};
        SDL_FillRect(surface_, &sr, SDL_MapRGB(surface_->format, c.r, c.g, c.b));
    }
    // A top-to-bottom gradient, one row at a time.
    void Gradient(const Rect& r, Rgb top, Rgb bottom) {
        for (int i = 0; i < r.h; i++) {
            int t = r.h > 1 ? i * 256 / (r.h - 1) : 0;
            auto mix = [t](uint8_t a, uint8_t b) { return uint8_t(a + ((int(b) - int(a)) * t) / 256); };
            Fill(Rect{r.x, r.y + i, r.w, 1}, Rgb{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)});
        }
    }
    void Frame(const Rect& r, Rgb c, int width = 1) {
        Fill(Rect{r.x, r.y, r.w, width}, c);
        Fill(Rect{r.x, r.y + r.h - width, r.w, width}, c);
        Fill(Rect{r.x, r.y, width, r.h}, c);
        Fill(Rect{r.x + r.w - width, r.y, width, r.h}, c);
    }
    // Text in one line, clipped to clip; x, y is the top-left of the line. Returns its width.
    int Text(const std::u16string& text, int x, int y, Rgb c, const Rect& clip, bool bold = false) {
        if (text.empty()) return 0;
        std::string utf8 = Utf8FromWide(std::u16string_view(text));
        for (char& ch : utf8)
            if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';
        SDL_Surface* s =
            TTF_RenderUTF8_Blended(bold ? fonts_.bold : fonts_.regular, utf8.c_str(), SDL_Color{c.r, c.g, c.b, 255});
        if (!s) return 0;
        SDL_Rect old;
        SDL_GetClipRect(surface_, &old);
        SDL_Rect sc{clip.x, clip.y, clip.w, clip.h};
        SDL_SetClipRect(surface_, &sc);
        SDL_Rect dst{x, y, s->w, s->h};
        SDL_BlitSurface(s, nullptr, surface_, &dst);
        SDL_SetClipRect(surface_, &old);
        int w = s->w;
        SDL_FreeSurface(s);
        return w;
    }
    int Width(std::u16string_view text, bool bold = false) { return RunWidth(bold ? fonts_.bold : fonts_.regular, text); }
    int LineHeight() { return TTF_FontHeight(fonts_.regular); }
    // Text vertically centred in r, from its left (or centred, or from its right).
    void TextIn(const std::u16string& text, const Rect& r, Rgb c, bool bold = false, int align = 0, int pad = 3) {
        int w = Width(text, bold);
        int x = align == 0 ? r.x + pad : align == 1 ? r.x + (r.w - w) / 2 : r.x + r.w - pad - w;
        Text(text, x, r.y + (r.h - LineHeight()) / 2, c, r, bold);
    }
    // Text wrapped at the width of r as the compositor wraps a box's (at blanks where there are
    // any), line under line from its top.
    void Wrapped(const std::u16string& text, const Rect& r, Rgb c, int align) {
        win::TextWidth width = [this](std::u16string_view run) { return Width(run); };
        auto lines = win::WrapText(text, win::PixelRoom(width, text, r.w));
        int h = LineHeight();
        for (size_t n = 0; n < lines.size(); n++) {
            std::u16string line = text.substr(lines[n].start, lines[n].length);
            int w = Width(line);
            int x = align == 0 ? r.x : align == 1 ? r.x + (r.w - w) / 2 : r.x + r.w - w;
            Text(line, x, r.y + int(n) * h, c, r);
        }
    }
    // A picture at its own size from r's top-left, clipped to r; alpha blends over what is there.
    void Picture(const platform::Picture& p, const Rect& r) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(p.rgba.data()), p.width, p.height, 32,
                                                            p.width * 4, SDL_PIXELFORMAT_ABGR8888);
        if (!s) return;
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
        SDL_Rect src{0, 0, std::min(p.width, r.w), std::min(p.height, r.h)};
        SDL_Rect dst{r.x, r.y, src.w, src.h};
        SDL_BlitSurface(s, &src, surface_, &dst);
        SDL_FreeSurface(s);
    }
    // A filled disc of diameter d with its top-left at x, y.
    void Disc(int x, int y, int d, Rgb c) {
        for (int i = 0; i < d; i++) {
            double dy = i + 0.5 - d / 2.0;
            double half = std::sqrt(std::max(0.0, d * d / 4.0 - dy * dy));
            int from = int(d / 2.0 - half + 0.5), to = int(d / 2.0 + half + 0.5);
            Fill(Rect{x + from, y + i, to - from, 1}, c);
        }
    }
    // A triangle pointing up (or down), w wide, centred in r.
    void Arrow(const Rect& r, bool up, Rgb c) {
        int w = std::min(r.w, r.h * 2) / 2 * 2 - 1;
        int rows = (w + 1) / 2;
        int x0 = r.x + (r.w - w) / 2, y0 = r.y + (r.h - rows) / 2;
        for (int i = 0; i < rows; i++) {
            int k = up ? i : rows - 1 - i;
            Fill(Rect{x0 + rows - 1 - k, y0 + i, 2 * k + 1, 1}, c);
        }
    }
    // A triangle pointing right (or left), centred in r.
    void SideArrow(const Rect& r, bool right, Rgb c) {
        int h = std::min(r.h, r.w * 2) / 2 * 2 - 1;
        int cols = (h + 1) / 2;
        int x0 = r.x + (r.w - cols) / 2, y0 = r.y + (r.h - h) / 2;
        for (int i = 0; i < cols; i++) {
            int k = right ? cols - 1 - i : i;
            Fill(Rect{x0 + i, y0 + cols - 1 - k, 1, 2 * k + 1}, c);
        }
    }
    Fonts& fonts() { return fonts_; }

private:
    SDL_Surface* surface_;
    Fonts& fonts_;
};

// A rectangle too small for the margin ends up with size 0, never negative.
Rect Inset(const Rect& r, int by) {
    return Rect{r.x + by, r.y + by, std::max(0, r.w - 2 * by), std::max(0, r.h - 2 * by)};
}

int Align(uint16_t flags) {
    return (flags & ElementCentre) ? 1 : (flags & ElementRight) ? 2 : 0;
}

// The message box's icon, 16 pixels: a red disc with a cross, a blue disc with a question
// mark or an "i", a yellow disc with an exclamation mark.
void PaintBoxIcon(Canvas& c, unsigned icon, int x, int y) {
    Rgb disc{}, mark = kWhite;
    std::u16string glyph;
    switch (icon) {
        case MB_ICONERROR: disc = kErrorDisc, glyph = u"✕"; break;
        case MB_ICONQUESTION: disc = kQuestionDisc, glyph = u"?"; break;
        case MB_ICONWARNING: disc = kWarningDisc, mark = kBlack, glyph = u"!"; break;
        case MB_ICONINFORMATION: disc = kQuestionDisc, glyph = u"i"; break;
        default: return;
    }
    // The disc's rim: its colour three quarters as bright.
    c.Disc(x, y, 16, Rgb{uint8_t(disc.r * 3 / 4), uint8_t(disc.g * 3 / 4), uint8_t(disc.b * 3 / 4)});
    c.Disc(x + 1, y + 1, 14, disc);
    c.TextIn(glyph, Rect{x, y, 16, 16}, mark, true, 1, 0);
}

void PaintEditLine(Canvas& c, const Element& e) {
    const Rect& r = e.px;
    int top = r.y + (r.h - c.LineHeight()) / 2;
    // The selection first, then the text over it, then the caret.
    auto prefix = [&](int n) { return c.Width(e.text.substr(0, size_t(std::clamp(n, 0, int(e.text.size()))))); };
    if (e.selTo > e.selFrom) {
        int x0 = prefix(e.selFrom), x1 = prefix(e.selTo);
        c.Fill(Rect{r.x + x0, top, x1 - x0, c.LineHeight()}, kSelection);
        c.Text(e.text.substr(0, size_t(e.selFrom)), r.x, top, kText, r);
        c.Text(e.text.substr(size_t(e.selFrom), size_t(e.selTo - e.selFrom)), r.x + x0, top, kWhite, r);
        c.Text(e.text.substr(size_t(e.selTo)), r.x + x1, top, kText, r);
    } else {
        c.Text(e.text, r.x, top, kText, r);
    }
    if (e.caret >= 0) c.Fill(Rect{std::min(r.x + prefix(e.caret), r.x + r.w - 1), top, 1, c.LineHeight()}, kBlack);
}

void PaintElement(Canvas& c, const Element& e) {
    const Rect& r = e.px;
    if (r.w <= 0 || r.h <= 0) return;
    bool focused = e.flags & ElementFocused, selected = e.flags & ElementSelected;
    switch (e.kind) {
        case ElementKind::TitleBar:
            c.Gradient(r, kTitleTop, kTitleBottom);
            c.TextIn(e.text, r, kWhite, true, 0, 4);
            return;
        case ElementKind::SoftKeyBar:
            c.Gradient(r, kBarTop, kBarBottom);
            c.Fill(Rect{r.x + r.w / 2, r.y + 3, 1, r.h - 6}, kBarDivider);
            return;
        case ElementKind::SoftKey: c.TextIn(e.text, r, kWhite, true, 1); return;
        case ElementKind::Label:
            // Beside a field its one line is centred as the field's text is, on one baseline.
            if (e.flags & ElementBesideField)
                c.TextIn(e.text, r, kText, false, Align(e.flags), 0);
            else
                c.Wrapped(e.text, r, kText, Align(e.flags));
            return;
        case ElementKind::Notice: c.TextIn(e.text, r, kText, false, 1); return;
        case ElementKind::EditBox:
            c.Fill(r, (e.flags & ElementReadOnly) ? kReadOnlyField : kWhite);
            c.Frame(r, focused ? kFocus : kBorder);
            return;
        case ElementKind::EditLine: PaintEditLine(c, e); return;
        case ElementKind::Button:
            c.Fill(r, kPanel);
            c.Frame(r, focused ? kFocus : kBorder, focused ? 2 : 1);
            c.TextIn(e.text, r, kText, false, 1);
            return;
        case ElementKind::CheckBox: {
            int box = 11, y = r.y + (r.h - box) / 2;
            Rect square{r.x + 1, y, box, box};
            c.Fill(square, kWhite);
            c.Frame(square, focused ? kFocus : kBorder);
            if (e.flags & ElementChecked) c.TextIn(u"✓", Rect{square.x, square.y - 1, box, box + 2}, kText, true, 1, 0);
            Rect label{r.x + box + 5, r.y, r.w - box - 5, r.h};
            int w = c.Width(e.text);
            if (focused) c.Fill(Rect{label.x - 2, label.y + 1, std::min(w + 4, label.w), label.h - 2}, kSelection);
            c.TextIn(e.text, label, focused ? kWhite : kText, false, 0, 0);
            return;
        }
        case ElementKind::ListFrame:
            if (e.tap.kind == TapKind::Control) {  // a list box has a frame; the contact view fills its area
                c.Fill(r, kWhite);
                c.Frame(r, focused ? kFocus : kBorder);
            }
            return;
        case ElementKind::ListRow: {
            Rect row = e.icon ? r : Inset(r, 1);
            if (selected) c.Fill(row, kSelection);
            Rgb ink = selected ? kWhite : kText;
            int x = row.x + 3;
            if (e.icon) {
                auto& pic = c.fonts().icons[e.icon];
                if (!pic && e.icon->image) pic = pictures::Decode(e.icon->image, e.icon->imageSize);
                if (pic) c.Picture(*pic, Rect{row.x + 2, row.y + (row.h - pic->height) / 2, pic->width, pic->height});
                x = row.x + 22;
            }
            c.TextIn(e.text, Rect{x, row.y, row.x + row.w - x, row.h}, ink, false, 0, 0);
            return;
        }
        case ElementKind::UpDown: {
            c.Fill(r, kPanel);
            c.Frame(r, kBorder);
            bool up = e.flags & ElementChecked;
            if (e.flags & ElementRight)
                c.SideArrow(Inset(r, 3), up, kText);
            else
                c.Arrow(Inset(r, 3), up, kText);
            return;
        }
        case ElementKind::Picture:
            if (e.picture) c.Picture(*e.picture, r);
            return;
        case ElementKind::Popup:
            c.Fill(Rect{r.x + 3, r.y + 3, r.w, r.h}, kShadow);
            c.Fill(r, kWhite);
            c.Frame(r, kPopupFrame);
            return;
        case ElementKind::MenuItem: {
            Rect item{r.x + 1, r.y, r.w - 2, r.h};
            if (selected) c.Fill(item, kSelection);
            Rgb ink = (e.flags & ElementGrayed) ? kGreyText : selected ? kWhite : kText;
            if (e.flags & ElementChecked) c.TextIn(u"✓", Rect{item.x, item.y, 14, item.h}, ink, true, 1, 0);
            c.TextIn(e.text, Rect{item.x + 16, item.y, item.w - 30, item.h}, ink, false, 0, 0);
            if (e.flags & ElementSubmenu) {
                Rect mark{item.x + item.w - 12, item.y + 4, 8, item.h - 8};
                for (int i = 0; i < mark.h; i++) {
                    int k = std::min(i, mark.h - 1 - i);
                    c.Fill(Rect{mark.x + 2, mark.y + i, k + 1, 1}, ink);
                }
            }
            return;
        }
        case ElementKind::MenuSeparator: c.Fill(Rect{r.x + 4, r.y + r.h / 2, r.w - 8, 1}, kBorder); return;
        case ElementKind::MessageBox: {
            c.Fill(Rect{r.x + 3, r.y + 3, r.w, r.h}, kShadow);
            c.Fill(r, kWhite);
            c.Frame(r, kTitleBottom);
            Rect caption{r.x + 1, r.y + 1, r.w - 2, 15};
            c.Gradient(caption, kTitleTop, kTitleBottom);
            c.TextIn(e.text, caption, kWhite, true, 0, 4);
            PaintBoxIcon(c, e.boxIcon, r.x + 4, r.y + 18);
            return;
        }
        case ElementKind::BoxLine: c.TextIn(e.text, r, kText, false, 0, 0); return;
        case ElementKind::MoreAbove:
        case ElementKind::MoreBelow: c.Arrow(r, e.kind == ElementKind::MoreAbove, kFocus); return;
    }
}

}  // namespace

std::shared_ptr<Fonts> OpenFonts(std::string* error) {
    if (!TTF_WasInit() && TTF_Init() != 0) {
        if (error) *error = TTF_GetError();
        return nullptr;
    }
    auto fonts = std::make_shared<Fonts>();
    const char* regular = std::getenv("MOBICZAT_FONT");
    const char* bold = std::getenv("MOBICZAT_FONT_BOLD");
    regular = regular && *regular ? regular : kRegularFont;
    bold = bold && *bold ? bold : kBoldFont;
    fonts->regular = TTF_OpenFont(regular, kFontSize);
    fonts->bold = TTF_OpenFont(bold, kFontSize);
    if (!fonts->regular || !fonts->bold) {
        if (error) *error = std::string("brak czcionki ") + (fonts->regular ? bold : regular);
        return nullptr;
    }
    // A fixed hinting, so that the pixels do not depend on a setting of the machine: light
    // (glyphs stay crisp at this small size) with the glyphs at their fractional places along
    // the run. Whole-pixel places made uneven gaps ("Ec ho").
    for (TTF_Font* font : {fonts->regular, fonts->bold}) {
        TTF_SetFontHinting(font, TTF_HINTING_LIGHT_SUBPIXEL);
        TTF_SetFontKerning(font, 1);
    }
    return fonts;
}

win::TextMetrics TextMetricsOf(std::shared_ptr<Fonts> fonts) {
    win::TextMetrics metrics;
    {
        std::lock_guard<std::mutex> lk(fonts->mu);
        metrics.lineHeight = TTF_FontLineSkip(fonts->regular);
    }
    metrics.width = [fonts = std::move(fonts)](std::u16string_view text) {
        std::lock_guard<std::mutex> lk(fonts->mu);
        return RunWidth(fonts->regular, text);
    };
    return metrics;
}

SDL_Surface* PaintScreen(const Screen& screen, Fonts& fonts) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, kScreenWidthPx, kScreenHeightPx, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    std::lock_guard<std::mutex> lk(fonts.mu);
    Canvas c(surface, fonts);
    c.Fill(Rect{0, 0, kScreenWidthPx, kScreenHeightPx}, kWhite);
    for (const Element& e : screen.elements) PaintElement(c, e);
    return surface;
}

}  // namespace platform::window
