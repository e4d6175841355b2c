// Sounds. A sound file is played by the system's player (paplay, else aplay) found on PATH,
// started without a shell and detached, so sndPlaySoundW with SND_ASYNC returns at once.
// When the file is missing or no player exists, the default sound is played instead (unless
// SND_NODEFAULT): the terminal bell, rung by the display thread when the display runs.
//
// Whether a sound file is there is looked up once per path and kept until its folder
// changes: an inotify watch on the folder of the files asked for tells of any file created,
// removed, renamed or written there, and the answers kept are then forgotten. Without a
// watch (the kernel refused one, or the folder is missing) every call looks again. A message
// flood with its sound on thus costs no file-system lookup per message.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <utility>
#include <vector>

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

bool IsRegularFile(const std::string& file) {
    struct stat st {};
    return !file.empty() && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The answers kept, for the files of one watched folder.
struct FileCache {
    std::mutex mu;
    int fd = -1;  // inotify, non-blocking; -1 when none could be had
    bool tried = false;
    int watch = -1;
    std::u16string folder;
    std::vector<std::pair<std::u16string, bool>> isFile;  // by the path as given (a few sounds)
};

FileCache& Cache() {
    static FileCache* cache = new FileCache;  // never destroyed: sounds may play at exit
    return *cache;
}

// Forgets every answer when the watched folder reported a change; a folder removed or moved
// away ends its watch, and the next call watches the path again. Under the lock.
void TakeChanges(FileCache& c) {
    alignas(inotify_event) char events[4096];
    bool changed = false;
    for (ssize_t n; (n = read(c.fd, events, sizeof events)) > 0;) {
        changed = true;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) c.watch = -1;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (changed) c.isFile.clear();
}

// Whether the sound file is there, from the cache when its folder is watched; the path is
// converted only when it has to be looked up.
bool SoundFileIsThere(std::u16string_view path) {
    size_t slash = path.rfind(u'/');
    if (slash == std::u16string_view::npos || slash == 0) return IsRegularFile(platform::Utf8FromWide(path));
    FileCache& c = Cache();
    std::lock_guard<std::mutex> lk(c.mu);
    if (!c.tried) {
        c.tried = true;
        c.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    if (c.fd < 0) return IsRegularFile(platform::Utf8FromWide(path));
    std::u16string_view folder = path.substr(0, slash);
    if (c.watch < 0 || folder != std::u16string_view(c.folder)) {
        if (c.watch >= 0) inotify_rm_watch(c.fd, c.watch);
        c.isFile.clear();
        c.folder = std::u16string(folder);
        c.watch = inotify_add_watch(c.fd, platform::Utf8FromWide(folder).c_str(),
                                    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                        IN_DELETE_SELF | IN_MOVE_SELF);
        if (c.watch < 0) return IsRegularFile(platform::Utf8FromWide(path));
    }
    TakeChanges(c);
    if (c.watch < 0) return IsRegularFile(platform::Utf8FromWide(path));
    for (const auto& [known, there] : c.isFile) {
        if (known == path) return there;
    }
    bool there = IsRegularFile(platform::Utf8FromWide(path));
    if (c.isFile.size() < 16) c.isFile.emplace_back(std::u16string(path), there);
    return there;
}

}  // namespace

BOOL sndPlaySoundW(LPCWSTR path, UINT flags) {
    if (!path) return TRUE;  // "stop the current sound": our sounds are short and detached
    if (SoundFileIsThere(path)) {
        std::string file = platform::Utf8FromWide(path);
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
