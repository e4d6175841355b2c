// Inside the stand-in: the display thread and what the other pieces of the stand-in ask of it.
// The display thread owns the front end (it creates it, calls it and destroys it, so that a
// terminal library is only ever called from that thread), composes the window stack into a
// Screen whenever it changed, presents it, and turns each key into input for the thread
// that owns the window on top. The drawing objects' records are here too, since the
// compositor and the front ends read the pictures of bitmaps; decoding pictures is in
// platform/front/pictures_internal.h.
#pragma once

#include <functional>
#include <memory>

#include "platform/frontend.h"
#include "platform/resource.h"
#include "platform/types.h"

namespace platform {

// The drawing objects (fonts, bitmaps, brushes) share one header, so DeleteObject can
// release any of them.
struct GdiObject {
    enum class Kind { Font, Bitmap, Brush, Icon };
    explicit GdiObject(Kind k) : kind(k) {}
    virtual ~GdiObject() = default;
    Kind kind;
};

}  // namespace platform

struct HBITMAP__ : platform::GdiObject {
    HBITMAP__() : GdiObject(Kind::Bitmap) {}
    std::shared_ptr<const platform::Picture> picture;  // decoded pixels
};

// ---- front/compositor.cpp ----

namespace platform {

// The screen colour of an icon's colour class.
Colour IconColourToColour(IconColour colour);

}  // namespace platform

// ---- front/display.cpp ----

namespace platform::display {

using FrontEndFactory = std::function<std::unique_ptr<FrontEnd>()>;

// Starts the display thread; it calls the factory first. Returns false when the factory
// gave no front end (the thread has then ended).
bool Start(FrontEndFactory factory);
// Ends the display thread; the front end is destroyed on it before this returns.
void Stop();
bool Running();

// Wakes the display thread to look at the screen and its requests again. Thread-safe and
// cheap when repeated before the thread woke; the window system calls it on every change.
void Wake();

// Thread-safe requests, carried out by the display thread.
void Bell();
void Flash(bool on);
void NavigateBack();
// Another copy asked this one to come forward (FrontEnd::ComeForward).
void ComeForward();
// A message arrived (FrontEnd::Attention); the unread conversations for the title, and those
// of them the program named.
void Attention();
void SetUnread(int count, std::vector<WaitingConversation> named);
// Ends the program as the exit command would (SIGTERM, SIGHUP): closes the main window.
void RequestClose();

}  // namespace platform::display
