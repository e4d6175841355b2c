// A desktop of a test's own for the window client: an X server (Xvfb) on a display number it
// picks itself, X clients run on it with their output captured, the window found by its name,
// the handheld's screen read back from a screenshot of the window (ImageMagick's import), and
// keys and clicks given with xdotool. The window tests and the window's benchmarks use it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/frontend.h"

namespace harness {

// True when the program is on PATH.
bool HaveProgram(const std::string& name);

class Desktop {
public:
    // The window's layout as the window front end draws it at its first scale.
    static constexpr int kBezel = 14, kScale = 2;

    Desktop() = default;
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Starts Xvfb; false when it did not say its display number within 10 s.
    bool Start();
    const std::string& Display() const { return name_; }
    // Runs an X client on the display; its standard output, empty when it failed.
    std::string Run(const std::vector<std::string>& argv) const;
    // The id of the top-level window of that name, empty when there is none.
    std::string WindowId(const std::string& name = "Mobiczat") const;
    // The handheld's 240 × 320 screen from a screenshot of the window (taken through the
    // file scratchPng, and kept as keepAs when given); null when there is none.
    std::shared_ptr<const platform::Picture> Screen(const std::string& window, const std::string& scratchPng,
                                                    const std::string& keepAs = "") const;
    // A tap of the stylus: a click of the left button on the screen's pixel (x, y).
    void Tap(const std::string& window, int x, int y) const;
    // Keys as the keyboard gives them (XTEST) into the window, which gets the input focus first;
    // keysyms the keyboard map lacks (the Polish letters) xdotool maps to a spare key.
    void Keys(const std::string& window, const std::vector<std::string>& keysyms) const;

private:
    pid_t pid_ = 0;
    std::string name_;
};

// True when the pixel (x, y) of the picture is near the colour.
bool PixelNear(const platform::Picture& picture, int x, int y, int r, int g, int b);

}  // namespace harness
