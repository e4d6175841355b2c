// Pictures drawn into character cells with chafa. The picture is scaled to the cells its
// window gives it; chafa picks for every cell a symbol and two colours out of what the
// terminal has: 240 indexed colours, 16, 8, or none (shapes only). The symbols are those
// the terminal's fonts can be trusted with: block elements in a UTF-8 terminal (no line
// drawing, which would look like the frames of the windows), halves and shades on the
// Linux console, ASCII otherwise.
//
// The pictures are a few cells large: chafa draws them on the calling thread (its pool of
// worker threads would cost more to start and wake than the drawing itself), and each
// symbol map is made once and kept, as the front end's glyphs do not change. The front end
// has both made while the program makes its first windows (PreparePictures), before the
// About window's picture needs them.
#include <chafa.h>

#include "platform/terminal.h"

namespace platform::terminal {

namespace {

ChafaCanvasMode CanvasMode(PictureColours colours) {
    switch (colours) {
        case PictureColours::Indexed240: return CHAFA_CANVAS_MODE_INDEXED_240;
        case PictureColours::Sixteen: return CHAFA_CANVAS_MODE_INDEXED_16;
        case PictureColours::Eight: return CHAFA_CANVAS_MODE_INDEXED_8;
        case PictureColours::None: break;
    }
    return CHAFA_CANVAS_MODE_FGBG;
}

ChafaSymbolMap* NewSymbolMap(Glyphs glyphs) {
    ChafaSymbolMap* map = chafa_symbol_map_new();
    switch (glyphs) {
        case Glyphs::Full:
            chafa_symbol_map_add_by_tags(
                map,
                static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_BLOCK |
                                             CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_QUAD));
            chafa_symbol_map_remove_by_tags(map,
                                            static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
            break;
        case Glyphs::Limited:
            chafa_symbol_map_add_by_tags(
                map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                  CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_STIPPLE));
            chafa_symbol_map_remove_by_tags(map,
                                            static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
            break;
        case Glyphs::Ascii:
            chafa_symbol_map_add_by_tags(map,
                                         static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_ASCII));
            break;
    }
    return map;
}

// Only the display thread draws pictures, so the kept maps need no lock.
ChafaSymbolMap* SymbolsFor(Glyphs glyphs) {
    static ChafaSymbolMap* maps[3] = {};  // kept for the life of the process
    ChafaSymbolMap*& map = maps[static_cast<int>(glyphs)];
    if (!map) map = NewSymbolMap(glyphs);
    return map;
}

}  // namespace

void PreparePictures(PictureColours colours, Glyphs glyphs) {
    Picture dot;
    dot.width = dot.height = 1;
    dot.rgba = {0x80, 0x80, 0x80, 0xFF};
    std::vector<PictureCell> cells;
    RenderPicture(dot, 1, 1, colours, glyphs, cells);
}

bool RenderPicture(const Picture& picture, int cols, int rows, PictureColours colours, Glyphs glyphs,
                   std::vector<PictureCell>& out) {
    out.clear();
    if (cols <= 0 || rows <= 0 || picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() < static_cast<size_t>(picture.width) * picture.height * 4) {
        return false;
    }
    chafa_set_n_threads(1);
    ChafaSymbolMap* symbols = SymbolsFor(glyphs);
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, cols, rows);
    chafa_canvas_config_set_canvas_mode(config, CanvasMode(colours));
    chafa_canvas_config_set_symbol_map(config, symbols);
    // Without colours the shapes are drawn as light on the terminal's dark background.
    chafa_canvas_config_set_fg_color(config, 0xFFFFFF);
    chafa_canvas_config_set_bg_color(config, 0x000000);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    bool drawn = canvas != nullptr;
    if (drawn) {
        chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, picture.rgba.data(), picture.width,
                                     picture.height, picture.width * 4);
        out.resize(static_cast<size_t>(cols) * rows);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < cols; ++x) {
                PictureCell& cell = out[static_cast<size_t>(y) * cols + x];
                gunichar ch = chafa_canvas_get_char_at(canvas, x, y);
                cell.ch = ch ? static_cast<char32_t>(ch) : U' ';
                if (colours != PictureColours::None) {
                    // Raw colours are the terminal's colour numbers; -1 is transparent,
                    // shown in the terminal's own colour.
                    gint fg = -1, bg = -1;
                    chafa_canvas_get_raw_colors_at(canvas, x, y, &fg, &bg);
                    cell.fg = fg;
                    cell.bg = bg;
                }
            }
        }
        chafa_canvas_unref(canvas);
    }
    chafa_canvas_config_unref(config);
    return drawn;
}

}  // namespace platform::terminal
