// Sounds. A sound file is played by the system's player (paplay, else aplay) found on PATH,
// started without a shell and detached, so sndPlaySoundW with SND_ASYNC returns at once.
// When the file is missing or no player exists, the default sound is played instead (unless
// SND_NODEFAULT): the terminal bell, rung by the display thread when the display runs.
#include <sys/stat.h>

#include "platform/sys/spawn_internal.h"
#include "platform/system.h"
#include "platform/unicode.h"

// The display is linked into every program that has one; a program or test without a
// display still links, and then has no default sound.
namespace platform::display {
__attribute__((weak)) bool Running();
__attribute__((weak)) void Bell();
}  // namespace platform::display

namespace {

bool PlayDefaultSound() {
    if (!platform::display::Running || !platform::display::Bell || !platform::display::Running()) return false;
    platform::display::Bell();
    return true;
}

}  // namespace

BOOL sndPlaySoundW(LPCWSTR path, UINT flags) {
    if (!path) return TRUE;  // "stop the current sound": our sounds are short and detached
    std::string file = platform::Utf8FromWide(path);
    struct stat st {};
    if (!file.empty() && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        for (const char* player : {"paplay", "aplay"}) {
            if (platform::spawn::FindProgram(player).empty()) continue;
            std::vector<std::string> argv{player};
            if (std::string(player) == "aplay") argv.push_back("-q");
            argv.push_back("--");
            argv.push_back(file);
            if (platform::spawn::Start(argv, !(flags & SND_ASYNC))) return TRUE;
        }
    }
    if (flags & SND_NODEFAULT) return FALSE;
    return PlayDefaultSound() ? TRUE : FALSE;
}
