// The headless front end (keys from a queue that the driver fills, nothing drawn) and the
// driver that starts the program and reads the window system as the compositor shows it.
#include "platform/headless.h"
#include "platform/front/compositor_internal.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/display.h"
#include "platform/testing.h"
#include "platform/win/window_internal.h"

namespace platform::headless {

namespace {

// What the test's thread, the display thread and the program's thread share. mu guards the keys,
// their two counts and the started and exit fields; the atomics are read and written without it.
// cv signals the program's exit alone, since changes of windows are waited for on the window
// system's own condition.
struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<KeyInput> keys;
    uint64_t taken = 0;      // keys the display thread took
    uint64_t delivered = 0;  // of those, the ones it had handed on when it came back for more
    bool started = false;
    bool exited = false;
    int exitCode = 0;
    std::atomic<int> bells{0};
    std::atomic<bool> flashing{false};
    std::atomic<int> attentions{0};
    std::atomic<int> unread{0};
    std::u16string commandLine;
    std::atomic<uint64_t> frames{0};
    std::mutex frameMu;  // guards onFrame, which the display thread calls under it
    std::function<void(const Screen&)> onFrame;
};

Shared& Driver() {
    static Shared* shared = new Shared;  // never destroyed: the program's thread may outlive the test
    return *shared;
}

// The key leaves the queue and is counted in taken under one lock, so nobody holding mu can find
// the queue empty while a key in hand is still uncounted.
bool TakeKey(KeyInput& key) {
    Shared& d = Driver();
    std::lock_guard<std::mutex> lk(d.mu);
    if (d.keys.empty()) return false;
    key = d.keys.front();
    d.keys.pop_front();
    d.taken++;
    return true;
}

// Its methods run on the display thread, where the factory also makes it and its mirror. The
// mirror may be null; it gets the frames, but no bells, flashes or key reads.
class HeadlessFrontEnd : public FrontEnd {
public:
    explicit HeadlessFrontEnd(std::unique_ptr<FrontEnd> mirror) : mirror_(std::move(mirror)) {}
    // The driver composes what it reads itself; the title's count is kept, and a frame is
    // shown by the mirror, counted and shown to the hook.
    void Present(const Screen& screen) override {
        // The mirror draws before the count rises, so whoever sees a new FrameCount knows that the
        // mirror and the unread count have that frame. The hook comes last, and a FrameCount read
        // inside it includes the frame it is given.
        if (mirror_) mirror_->Present(screen);
        Shared& d = Driver();
        d.unread = screen.unread;
        d.frames++;
        std::lock_guard<std::mutex> lk(d.frameMu);
        if (d.onFrame) d.onFrame(screen);
    }
    // The driver wakes the display thread for every key it queues, so waiting on the
    // wake-up descriptor alone sees them.
    bool ReadKey(KeyInput& key, int wakeFd, int timeoutMs) override {
        // The display loop comes back here only after DeliverKey has returned for the previous
        // key, so entering means that every key taken so far was handed on. After the first key
        // taken is 1 and delivered 0; the next call makes both 1.
        bool handedOn;
        {
            Shared& d = Driver();
            std::lock_guard<std::mutex> lk(d.mu);
            handedOn = d.delivered != d.taken;
            d.delivered = d.taken;
        }
        if (handedOn) platform::win::CountIdle();  // a WaitForIdle may wait for just this
        // The queue is looked at before the wait: the loop may have emptied the descriptor already
        // for a key queued earlier, and several keys can share one wake-up. Waiting first, without
        // a time limit, would leave such a key lying there.
        if (TakeKey(key)) return true;
        pollfd wake{wakeFd, POLLIN, 0};
        // With a negative descriptor poll gets no entries and simply sleeps for timeoutMs. The
        // descriptor is not read here; the loop empties it on its next round. A wake-up for a mere
        // change of the screen finds no key, and the false returned sends the loop on to compose.
        poll(&wake, wakeFd >= 0 ? 1 : 0, timeoutMs);
        return TakeKey(key);
    }
    void Bell() override { Driver().bells++; }
    void Flash(bool on) override { Driver().flashing = on; }
    // False makes the display loop mark the window system as in the background, which InBackground
    // then reports.
    bool NavigateBack() override { return false; }
    void ComeForward() override { Driver().bells++; }  // the terminal rings
    void Attention() override { Driver().attentions++; }

private:
    std::unique_ptr<FrontEnd> mirror_;
};

// The key is queued before the wake-up: in the other order the display thread could use up the
// wake-up, find nothing and sleep on with the key waiting.
void Push(const KeyInput& key) {
    Shared& d = Driver();
    {
        std::lock_guard<std::mutex> lk(d.mu);
        d.keys.push_back(key);
    }
    platform::display::Wake();
}

using namespace platform::win;

// The reads below take the window system's lock.
Window* ShownBox() {
    Window* top = nullptr;
    for (HWND h : Sys().zorder) {
        Window* w = Find(h);
        if (w && w->visible && w->kind == Kind::MessageBox) top = w;
    }
    return top;
}

// Searches the direct children of the top frame. The soft key bar is passed over so that its id
// cannot be taken for a control's; visibility is not tested, so a hidden control is found too.
Window* ShownControl(int id) {
    Window* frame = TopFrame();
    if (!frame) return nullptr;
    for (HWND h : frame->children) {
        Window* c = Find(h);
        if (c && c->kind != Kind::SoftKeyBar && c->ctrlId == id) return c;
    }
    return nullptr;
}

// Also makes sure that the list of open popups is not empty, which lets the callers use
// open.back() without a check.
Window* OpenBar() {
    Window* bar = SoftKeyBarOf(TopFrame());
    return bar && bar->bar.openKey >= 0 && !bar->bar.open.empty() ? bar : nullptr;
}

int PopupDepth() {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* bar = OpenBar();
    return bar ? int(bar->bar.open.size()) : 0;
}

// One line per screen row, with no line break after the last. Characters beyond 0xFFFF become a
// surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D and 0xDE00. An empty cell
// becomes a space, so the columns keep their places.
std::u16string Joined(const Screen& screen) {
    std::u16string out;
    for (int r = 0; r < kScreenRows; r++) {
        if (r) out += u'\n';
        for (int c = 0; c < kScreenCols; c++) {
            char32_t ch = screen.cells[r][c].ch;
            if (ch > 0xFFFF) {
                ch -= 0x10000;
                out += char16_t(0xD800 + (ch >> 10));
                out += char16_t(0xDC00 + (ch & 0x3FF));
            } else {
                out += char16_t(ch ? ch : U' ');
            }
        }
    }
    return out;
}

}  // namespace

// Works once per process: started is set under the lock, so two callers cannot both pass, and
// nothing clears it again, neither Stop nor a display that failed to start.
bool Start(WinMainProc winMain, const ModuleResources* resources, const Options& options) {
    Shared& d = Driver();
    {
        std::lock_guard<std::mutex> lk(d.mu);
        if (d.started || !winMain) return false;
        d.started = true;
        d.commandLine = options.commandLine;
    }
    if (!options.appDataFolder.empty()) platform::testing::SetAppDataFolder(options.appDataFolder.c_str());
    if (!display::Start([mirror = options.mirror] {
            return std::unique_ptr<FrontEnd>(new HeadlessFrontEnd(mirror ? mirror() : nullptr));
        }))
        return false;
    int show = options.showCommand;
    // The thread is detached, so its end is learnt through Shared and WaitForExit. The command
    // line is passed from Shared because that buffer is never freed; resources is passed as a bare
    // pointer and must stay valid as long as the program runs.
    std::thread([winMain, resources, show] {
        Shared& shared = Driver();
        int code = winMain(InstanceFromResources(resources), nullptr, shared.commandLine.data(), show);
        std::lock_guard<std::mutex> lk(shared.mu);
        shared.exited = true;
        shared.exitCode = code;
        shared.cv.notify_all();
    }).detach();
    return true;
}

// Ends the display thread and waits for it; the program's own thread is not told and runs on.
void Stop() {
    display::Stop();
}

void PressSoftKey(int which) {
    Push(KeyInput{which == 2 ? VK_F2 : VK_F1, 0, false});
}

void PressKey(int vk, bool shift) {
    Push(KeyInput{vk, 0, shift});
}

// Sends one key per character, with no virtual key. A surrogate pair is joined first: 0xD83D and
// 0xDE00 give 0x10000 + 0xF400 + 0x200, that is 0x1F600, so it arrives as one key.
void Type(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); i++) {
        char32_t ch = text[i];
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size()) {
            ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        }
        Push(KeyInput{0, ch, false});
    }
}

// The whole text travels in a single KeyInput, so it is delivered in one piece, unlike the
// separate keys of Type.
void Paste(const std::u16string& text) {
    KeyInput key;
    for (char16_t c : text) key.paste += char32_t(c);
    Push(key);
}

// Goes through the same queue as the keys, so it keeps its place among them.
void ComeIntoView() {
    KeyInput key;
    key.inView = true;
    Push(key);
}

// The first element of path names a soft key, each further one an item of the popup opened by the
// step before. Labels are compared without mnemonics. timeoutMs limits each wait separately, so a
// long path may take several times as long.
bool ChooseMenu(std::initializer_list<std::u16string> path, int timeoutMs) {
    auto it = path.begin();
    if (it == path.end()) return false;
    const std::u16string& key = *it;
    if (!WaitFor([&] { return SoftKeyLabel(1) == key || SoftKeyLabel(2) == key; }, timeoutMs)) return false;
    PressSoftKey(SoftKeyLabel(1) == key ? 1 : 2);
    int depth = 0;
    for (++it; it != path.end(); ++it) {
        const std::u16string& label = *it;
        depth++;
        int target = -1;
        if (!WaitFor(
                [&] {
                    // Depth is 1 for the first popup and 2 for its submenu. Checking it keeps an
                    // item of the same name in the parent, still open while the key is on its way,
                    // from being taken for the submenu's.
                    if (PopupDepth() != depth) return false;
                    auto items = PopupItems();
                    auto found = std::find(items.begin(), items.end(), label);
                    target = found == items.end() ? -1 : int(found - items.begin());
                    return target >= 0;
                },
                timeoutMs))
            return false;
        // Each press waits until the selection has moved, since keys are handled on another thread
        // and further presses would overshoot the target. The bound ends an endless round: with
        // three items, four presses are made at most.
        for (size_t steps = 0; PopupSelection() != target; steps++) {
            if (steps > PopupItems().size()) return false;  // the item cannot be reached
            int before = PopupSelection();
            PressKey(VK_DOWN);
            if (!WaitFor([&] { return PopupSelection() != before; }, timeoutMs)) return false;
        }
        PressKey(VK_RETURN);
    }
    // A path of one element opened no popup that was awaited, so depth is 0 and this succeeds at
    // once. Otherwise the chosen item must have closed its popup or opened another level.
    return WaitFor([&] { return PopupDepth() != depth || depth == 0; }, timeoutMs);
}

// Finds the button by its exact text, presses the key that stands for its position and waits until
// that very box is gone. The handle is kept rather than the pointer, so a following box is not
// mistaken for this one.
bool AnswerMessageBox(const std::u16string& button, int timeoutMs) {
    HWND box = nullptr;
    int index = -1, count = 0;
    bool shown = WaitFor(
        [&] {
            std::lock_guard<std::mutex> lk(Sys().mu);
            Window* w = ShownBox();
            if (!w) return false;
            auto& buttons = w->box.buttons;
            for (size_t i = 0; i < buttons.size(); i++)
                if (buttons[i].first == button) {
                    box = w->handle;
                    index = int(i);
                    count = int(buttons.size());
                    return true;
                }
            return false;
        },
        timeoutMs);
    if (!shown) return false;
    // The first two buttons are on the soft keys; a later one can be reached only if it is last,
    // by Escape. Of three buttons the third (index 2) gets Escape; of four the third has no key
    // and the call fails.
    if (index == 0)
        PressSoftKey(1);
    else if (index == 1)
        PressSoftKey(2);
    else if (index == count - 1)
        PressKey(VK_ESCAPE);
    else
        return false;
    return WaitFor(
        [&] {
            std::lock_guard<std::mutex> lk(Sys().mu);
            return Find(box) == nullptr;
        },
        timeoutMs);
}

std::u16string TopWindowTitle() {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* frame = TopFrame();
    return frame ? frame->text : u"";
}

// An absent control and an empty one both give an empty text. An edit field gives its text as
// displayed, not as stored.
std::u16string ControlText(int id) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* c = ShownControl(id);
    if (!c) return u"";
    return c->kind == Kind::Edit ? DisplayedEditText(*c) : c->text;
}

bool ControlChecked(int id) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* c = ShownControl(id);
    return c && c->check == BST_CHECKED;
}

// Gives 0 when there is no top frame or its focus names no existing window.
int FocusedControl() {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* frame = TopFrame();
    Window* f = frame ? Find(frame->focus) : nullptr;
    return f ? f->ctrlId : 0;
}

// Reads the first visible list view of the top frame, and of it just the rows scrolled into view:
// with top 10, 5 rows of cells and 12 items, these are items 10 and 11. At least one row is tried
// even if the view has no height.
std::vector<ListRow> ListRows() {
    std::lock_guard<std::mutex> lk(Sys().mu);
    std::vector<ListRow> rows;
    Window* frame = TopFrame();
    if (!frame) return rows;
    for (HWND h : frame->children) {
        Window* v = Find(h);
        if (!v || v->kind != Kind::ListView || !v->visible) continue;
        const auto& view = v->view;
        for (int i = view.top; i < std::min(view.count, view.top + std::max(v->cells.rows, 1)); i++) {
            ListRow row;
            row.selected = i == view.sel;
            auto it = view.rows.find(i);
            // A row without stored contents is still added, with empty text, so that positions in
            // the result match those in the view.
            if (it != view.rows.end()) {
                row.text = it->second.text;
                int image = it->second.image;
                if (view.images && image >= 0 && image < int(view.images->icons.size()) &&
                    view.images->icons[size_t(image)])
                    row.iconId = view.images->icons[size_t(image)]->id;
            }
            rows.push_back(row);
        }
        break;
    }
    return rows;
}

std::vector<std::u16string> ListBoxItems(int id, int* selected) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* c = ShownControl(id);
    // Written before the early return, so the caller gets -1 when there is no such list box.
    if (selected) *selected = c && c->kind == Kind::ListBox ? c->list.sel : -1;
    if (!c || c->kind != Kind::ListBox) return {};
    return c->list.items;
}

std::optional<MessageBoxView> TopMessageBox() {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* w = ShownBox();
    if (!w) return std::nullopt;
    MessageBoxView view;
    view.caption = w->box.caption;
    view.text = w->text;
    // Keeps the icon bits of the box's type and drops those of the buttons: 0x24 gives 0x20.
    view.icon = w->box.type & 0xF0;
    for (auto& b : w->box.buttons) view.buttons.push_back(b.first);
    return view;
}

// Follows who owns the soft keys at the moment: nobody in the background, then a message box with
// its first two buttons, then the top frame's bar. A box with one button leaves the second label
// empty and does not let the bar's show through.
std::u16string SoftKeyLabel(int which) {
    std::lock_guard<std::mutex> lk(Sys().mu);
    if (Sys().background) return u"";
    size_t index = which == 2 ? 1 : 0;
    if (Window* box = ShownBox()) return index < box->box.buttons.size() ? box->box.buttons[index].first : u"";
    Window* bar = SoftKeyBarOf(TopFrame());
    if (!bar || index >= bar->bar.keys.size()) return u"";
    return StripMnemonic(bar->bar.keys[index].label);
}

std::vector<std::u16string> PopupItems() {
    std::lock_guard<std::mutex> lk(Sys().mu);
    std::vector<std::u16string> items;
    Window* bar = OpenBar();
    if (!bar) return items;
    Menu* m = FindMenu(bar->bar.open.back().menu);
    if (!m) return items;
    // Separators stay in the list as empty texts, because ChooseMenu compares positions here with
    // PopupSelection, which counts them too.
    for (const MenuItem& item : m->items) items.push_back(item.flags & MF_SEPARATOR ? u"" : StripMnemonic(item.text));
    return items;
}

int PopupSelection() {
    std::lock_guard<std::mutex> lk(Sys().mu);
    Window* bar = OpenBar();
    return bar ? bar->bar.open.back().sel : -1;
}

bool InBackground() {
    std::lock_guard<std::mutex> lk(Sys().mu);
    return Sys().background;
}

// Composes afresh on the caller's thread, so it shows the windows as they are now and not the last
// frame presented. Compose takes the window system's lock; the caller must not hold it.
std::u16string ScreenText() {
    Screen screen;
    Compose(screen);
    return Joined(screen);
}

std::vector<PicturePlacement> Pictures() {
    Screen screen;
    Compose(screen);
    return screen.pictures;
}

int AttentionCount() {
    return Driver().attentions.load();
}

// The count carried by the last frame presented, so a new one appears here only after the display
// thread has drawn again.
int UnreadShown() {
    return Driver().unread.load();
}

// Counts requests to come forward as well, while bells asked for in quick succession may count as
// one.
int BellCount() {
    return Driver().bells.load();
}

bool Flashing() {
    return Driver().flashing.load();
}

uint64_t FrameCount() {
    return Driver().frames.load();
}

// Waits for a hook that is running; after the return the old one is not called again, and what it
// refers to may go. A hook must not call this itself, as frameMu is held around it. An empty
// function removes the hook.
void OnFrame(std::function<void(const Screen&)> hook) {
    Shared& d = Driver();
    std::lock_guard<std::mutex> lk(d.frameMu);
    d.onFrame = std::move(hook);
}

// The condition is tried at least once, even with a timeout of 0, and with no lock held, so it may
// take the window system's lock itself.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    System& s = Sys();
    for (;;) {
        // The version is read before the condition is tried: a change during the trial then
        // differs from seen, and the wait below ends at once instead of missing it.
        uint64_t seen = s.version.load();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Wait for the next change (or a short while: not everything that matters is drawn).
        std::unique_lock<std::mutex> lk(s.changedMu);
        s.changed.wait_for(lk, std::chrono::milliseconds(5), [&] { return s.version.load() != seen; });
    }
}

// Idle means that no key is queued or being handed on and that every thread owning a window is
// idle. Windows without a thread do not count.
bool WaitForIdle(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    System& s = Sys();
    auto idle = [] {
        {
            Shared& d = Driver();
            std::lock_guard<std::mutex> lk(d.mu);
            // The keys are checked before the threads: a key handed on by now shows as work of its
            // thread below. The other way round, a key delivered between the two checks would go
            // unseen.
            if (!d.keys.empty() || d.delivered != d.taken) return false;
        }
        std::lock_guard<std::mutex> lk(Sys().mu);
        for (auto& [id, w] : Sys().windows)
            if (w->thread && !ThreadIdleLocked(w->thread)) return false;
        return true;
    };
    for (;;) {
        uint64_t seen = s.idles.load();
        if (idle()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::unique_lock<std::mutex> lk(s.changedMu);
        // Sleeps right up to the deadline with no regular second look, unlike WaitFor, so whatever
        // ends the last piece of work has to raise idles. That is why ReadKey calls CountIdle
        // after a key was handed on.
        s.changed.wait_until(lk, deadline, [&] { return s.idles.load() != seen; });
    }
}

// Delivered means handed to the owner thread, which may still be working on it; WaitForIdle waits
// for that as well.
bool WaitForKeysDelivered(int timeoutMs) {
    return WaitFor(
        [] {
            Shared& d = Driver();
            std::lock_guard<std::mutex> lk(d.mu);
            return d.keys.empty() && d.delivered == d.taken;
        },
        timeoutMs);
}

// Looks beyond the drawn screen, in titles, boxes, rows and controls, so a text that the drawing
// cuts or wraps is still found.
bool WaitForText(const std::u16string& text, int timeoutMs) {
    return WaitFor(
        [&] {
            if (ScreenText().find(text) != std::u16string::npos) return true;
            if (TopWindowTitle().find(text) != std::u16string::npos) return true;
            if (auto box = TopMessageBox())
                if (box->text.find(text) != std::u16string::npos || box->caption.find(text) != std::u16string::npos)
                    return true;
            for (const ListRow& row : ListRows())
                if (row.text.find(text) != std::u16string::npos) return true;
            // Taken only now, because the calls above each take this lock themselves and a
            // std::mutex cannot be locked twice by one thread.
            std::lock_guard<std::mutex> lk(Sys().mu);
            Window* frame = TopFrame();
            if (!frame) return false;
            for (HWND h : frame->children) {
                Window* c = Find(h);
                if (!c) continue;
                const std::u16string shown = c->kind == Kind::Edit ? DisplayedEditText(*c) : c->text;
                if (shown.find(text) != std::u16string::npos) return true;
            }
            return false;
        },
        timeoutMs);
}

// Nothing when the time runs out first. The exit stays recorded, so later calls return the same
// code at once.
std::optional<int> WaitForExit(int timeoutMs) {
    Shared& d = Driver();
    std::unique_lock<std::mutex> lk(d.mu);
    if (!d.cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return d.exited; })) return std::nullopt;
    return d.exitCode;
}

}  // namespace platform::headless
