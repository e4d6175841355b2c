// Pictures drawn into character cells with chafa. The picture is scaled to the cells its
// window gives it; chafa picks for every cell a symbol and two colours out of what the
// terminal has: 240 indexed colours, 16, 8, or none (shapes only). The symbols are those
// the terminal's fonts can be trusted with: block elements in a UTF-8 terminal (no line
// drawing, which would look like the frames of the windows), halves and shades on the
// Linux console, ASCII otherwise.
//
// chafa (with GLib and PCRE2 under it) is opened at run time, not by the dynamic loader
// before main: mapping and binding those three libraries and running their constructors took
// about half a millisecond of every start before anything else could happen. The terminal
// client opens it on a thread of its own while it sets up the terminal and makes its first
// windows (StartPreparingPictures). A frame drawn before that thread is done shows the
// pictures' coarse stand-in, and the thread's end has the screen drawn again, with chafa's
// pictures (chafa's own set-up, its symbols and palettes, is half a millisecond of work that
// the About window's title and text need not wait for). Without the library every picture
// keeps its stand-in; nothing else changes.
//
// The pictures are a few cells large: chafa draws them on the calling thread (its pool of
// worker threads would cost more to start and wake than the drawing itself), and each
// symbol map is made once and kept, as the front end's glyphs do not change.
#include <chafa.h>  // the types and constants; the functions come from Open below
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/terminal.h"
#include "platform/win/window_internal.h"

namespace platform::terminal {

namespace {

// The library's functions the front end calls.
struct Chafa {
    decltype(&chafa_set_n_threads) setThreads;
    decltype(&chafa_symbol_map_new) mapNew;
    decltype(&chafa_symbol_map_add_by_tags) mapAdd;
    decltype(&chafa_symbol_map_remove_by_tags) mapRemove;
    decltype(&chafa_canvas_config_new) configNew;
    decltype(&chafa_canvas_config_set_geometry) configGeometry;
    decltype(&chafa_canvas_config_set_canvas_mode) configMode;
    decltype(&chafa_canvas_config_set_symbol_map) configSymbols;
    decltype(&chafa_canvas_config_set_fg_color) configFg;
    decltype(&chafa_canvas_config_set_bg_color) configBg;
    decltype(&chafa_canvas_config_unref) configUnref;
    decltype(&chafa_canvas_new) canvasNew;
    decltype(&chafa_canvas_draw_all_pixels) canvasDraw;
    decltype(&chafa_canvas_get_char_at) canvasChar;
    decltype(&chafa_canvas_get_raw_colors_at) canvasColours;
    decltype(&chafa_canvas_unref) canvasUnref;
};

// The library's name, whether it was looked for, and what was found (null: no library),
// under the lock.
std::mutex openLock;
std::string libraryName = "libchafa.so.0";
bool lookedFor = false;
const Chafa* chafa = nullptr;
// The thread that opens the library and draws a first picture; started before the display
// thread and joined by the first picture (or at the end), so it needs no lock. Never
// destroyed: a program that ends without joining it must not end in std::terminate.
std::thread* preparing = nullptr;
std::atomic<bool> prepared{false};  // the thread's work is done (it may still be ending)

template <typename F>
bool Find(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

void Open() {
    // Bound at once: the first picture pays nothing for its functions.
    void* library = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    static Chafa found;  // kept with the library for the life of the process
    bool all = Find(library, "chafa_set_n_threads", found.setThreads) &&
               Find(library, "chafa_symbol_map_new", found.mapNew) &&
               Find(library, "chafa_symbol_map_add_by_tags", found.mapAdd) &&
               Find(library, "chafa_symbol_map_remove_by_tags", found.mapRemove) &&
               Find(library, "chafa_canvas_config_new", found.configNew) &&
               Find(library, "chafa_canvas_config_set_geometry", found.configGeometry) &&
               Find(library, "chafa_canvas_config_set_canvas_mode", found.configMode) &&
               Find(library, "chafa_canvas_config_set_symbol_map", found.configSymbols) &&
               Find(library, "chafa_canvas_config_set_fg_color", found.configFg) &&
               Find(library, "chafa_canvas_config_set_bg_color", found.configBg) &&
               Find(library, "chafa_canvas_config_unref", found.configUnref) &&
               Find(library, "chafa_canvas_new", found.canvasNew) &&
               Find(library, "chafa_canvas_draw_all_pixels", found.canvasDraw) &&
               Find(library, "chafa_canvas_get_char_at", found.canvasChar) &&
               Find(library, "chafa_canvas_get_raw_colors_at", found.canvasColours) &&
               Find(library, "chafa_canvas_unref", found.canvasUnref);
    if (!all) {
        dlclose(library);
        return;
    }
    chafa = &found;
}

const Chafa* Library() {
    std::lock_guard<std::mutex> held(openLock);
    if (!lookedFor) {
        lookedFor = true;
        Open();
    }
    return chafa;
}

ChafaCanvasMode CanvasMode(PictureColours colours) {
    switch (colours) {
        case PictureColours::Indexed240: return CHAFA_CANVAS_MODE_INDEXED_240;
        case PictureColours::Sixteen: return CHAFA_CANVAS_MODE_INDEXED_16;
        case PictureColours::Eight: return CHAFA_CANVAS_MODE_INDEXED_8;
        case PictureColours::None: break;
    }
    return CHAFA_CANVAS_MODE_FGBG;
}

ChafaSymbolMap* NewSymbolMap(const Chafa& c, Glyphs glyphs) {
    ChafaSymbolMap* map = c.mapNew();
    switch (glyphs) {
        case Glyphs::Full:
            c.mapAdd(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                       CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_HALF |
                                                       CHAFA_SYMBOL_TAG_QUAD));
            c.mapRemove(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
            break;
        case Glyphs::Limited:
            c.mapAdd(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                       CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_STIPPLE));
            c.mapRemove(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
            break;
        case Glyphs::Ascii:
            c.mapAdd(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_ASCII));
            break;
    }
    return map;
}

// Pictures are drawn by one thread at a time (the preparing thread, then the display
// thread after joining it), so the kept maps need no lock.
ChafaSymbolMap* SymbolsFor(const Chafa& c, Glyphs glyphs) {
    static ChafaSymbolMap* maps[3] = {};  // kept for the life of the process
    ChafaSymbolMap*& map = maps[static_cast<int>(glyphs)];
    if (!map) map = NewSymbolMap(c, glyphs);
    return map;
}

bool Render(const Picture& picture, int cols, int rows, PictureColours colours, Glyphs glyphs,
            std::vector<PictureCell>& out) {
    out.clear();
    if (cols <= 0 || rows <= 0 || picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() < static_cast<size_t>(picture.width) * picture.height * 4) {
        return false;
    }
    const Chafa* c = Library();
    if (!c) return false;
    c->setThreads(1);
    ChafaSymbolMap* symbols = SymbolsFor(*c, glyphs);
    ChafaCanvasConfig* config = c->configNew();
    c->configGeometry(config, cols, rows);
    c->configMode(config, CanvasMode(colours));
    c->configSymbols(config, symbols);
    // Without colours the shapes are drawn as light on the terminal's dark background.
    c->configFg(config, 0xFFFFFF);
    c->configBg(config, 0x000000);
    ChafaCanvas* canvas = c->canvasNew(config);
    bool drawn = canvas != nullptr;
    if (drawn) {
        c->canvasDraw(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, picture.rgba.data(), picture.width, picture.height,
                      picture.width * 4);
        out.resize(static_cast<size_t>(cols) * rows);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < cols; ++x) {
                PictureCell& cell = out[static_cast<size_t>(y) * cols + x];
                gunichar ch = c->canvasChar(canvas, x, y);
                cell.ch = ch ? static_cast<char32_t>(ch) : U' ';
                if (colours != PictureColours::None) {
                    // Raw colours are the terminal's colour numbers; -1 is transparent,
                    // shown in the terminal's own colour.
                    gint fg = -1, bg = -1;
                    c->canvasColours(canvas, x, y, &fg, &bg);
                    cell.fg = fg;
                    cell.bg = bg;
                }
            }
        }
        c->canvasUnref(canvas);
    }
    c->configUnref(config);
    return drawn;
}

// The library opened, its symbols for the glyphs made and its first drawing done (chafa
// makes its tables then), so that the first picture shown waits for none of it.
void Prepare(Glyphs glyphs) {
    Picture dot;
    dot.width = dot.height = 1;
    dot.rgba = {0x80, 0x80, 0x80, 0xFF};
    std::vector<PictureCell> cells;
    Render(dot, 1, 1, PictureColours::Indexed240, glyphs, cells);
}

}  // namespace

void StartPreparingPictures(Glyphs glyphs) {
    if (preparing) return;
    preparing = new std::thread([glyphs] {
        Prepare(glyphs);
        prepared.store(true);
        // The screen drawn so far shows stand-ins: it is drawn again.
        win::Touch();
    });
}

bool PicturesReady() {
    return !preparing || prepared.load();
}

void FinishPreparingPictures() {
    if (preparing && preparing->joinable()) preparing->join();
}

bool RenderPicture(const Picture& picture, int cols, int rows, PictureColours colours, Glyphs glyphs,
                   std::vector<PictureCell>& out) {
    FinishPreparingPictures();
    return Render(picture, cols, rows, colours, glyphs, out);
}

}  // namespace platform::terminal

namespace platform::testing {

void SetPictureLibrary(const char* name) {
    using namespace platform::terminal;
    std::lock_guard<std::mutex> held(openLock);
    libraryName = name;
    lookedFor = false;
    chafa = nullptr;
}

}  // namespace platform::testing
