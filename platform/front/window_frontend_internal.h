// Inside the stand-in: the window front end, which shows the handheld's screen in pixels in a
// desktop window (SDL2, text with SDL2_ttf). Painting (front/window_paint.cpp) turns the
// compositor's elements into a 240 × 320 picture; the front end (front/window_frontend.cpp)
// owns the window, scales the picture into it, turns keys, typed text and clicks into input,
// and tells of messages out of sight (its title, its urgency hint, and the desktop's notices,
// front/window_notices.cpp). Only the window client links these files.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/front/text_layout_internal.h"
#include "platform/frontend.h"

namespace platform::window {

// ---- front/window_paint.cpp ----

// The fonts the screen is drawn with; a fixed file, so that the same screen gives the same
// pixels. MOBICZAT_FONT (and MOBICZAT_FONT_BOLD) name other files.
struct Fonts;
// Null (with the reason in error) when a font cannot be opened; starts SDL2_ttf when needed.
std::shared_ptr<Fonts> OpenFonts(std::string* error);
// Draws the screen into a new 240 × 320 surface (ARGB8888); null when SDL has no memory.
SDL_Surface* PaintScreen(const Screen& screen, Fonts& fonts);
// The fonts' text metrics, for the compositor to lay text out with (win::SetTextMetrics).
win::TextMetrics TextMetricsOf(std::shared_ptr<Fonts> fonts);

// ---- front/window_notices.cpp ----

// The desktop's notices (freedesktop notifications on the session bus), one per
// conversation: Show puts one up (once for a conversation until it is withdrawn), Withdraw
// takes it down. Neither waits for the bus; the notices still up go when the object does.
class DesktopNotices {
public:
    explicit DesktopNotices(std::string application);
    ~DesktopNotices();
    DesktopNotices(const DesktopNotices&) = delete;
    DesktopNotices& operator=(const DesktopNotices&) = delete;

    void Show(uint32_t conversation, const std::u16string& title);
    void Withdraw(uint32_t conversation);

private:
    struct Request {
        enum Kind { Show, Withdraw } kind = Show;
        uint32_t conversation = 0;
        std::string title;  // UTF-8
    };
    struct Bus;
    void Push(Request request);
    void Serve();  // the notices' thread

    std::string application_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Request> requests_;  // under mu_, as the rest below
    std::set<uint32_t> shown_;      // conversations put up and not withdrawn
    bool quit_ = false;
    std::thread thread_;
};

// ---- front/window_frontend.cpp ----

// Opens the window (SDL's video, the display thread calls it); null with the reason in error
// when there is no display or no font.
std::unique_ptr<FrontEnd> CreateFrontEnd(std::string* error);

}  // namespace platform::window
