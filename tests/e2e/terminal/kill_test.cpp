// The contacts file through a SIGKILL: the real program (the test program's Mobiczat mode in
// a tmux pane) logged in to the project's server, here in this process, which sends it one
// message from each of thousands of numbers not on its list, as fast as it can. Each stranger
// becomes a contact before the message reaches the archive, so whenever the program dies,
// every number whose folder the archive holds must have its line in "kontakty.txt", no line
// torn or doubled. The program is killed at moments the file system shows (watched with
// inotify, so that the kill follows the moment at once): when the archive's first folder
// appears, when the batched rewrite of the file has its temporary file open, right after that
// rewrite is renamed into place, and in the middle of the flood. Each run starts from the file
// the killed one left, and the program's own loader reads it.
#include <gtest/gtest.h>

#if defined(MOBICZAT_SERVER_BIN)

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "folder_watch.h"
#include "harness.h"
#include "in_process_server.h"
#include "platform/testing.h"
#include "support/empty_list.h"
#include "support/prepared_data.h"

namespace {

using harness::Dump;
using harness::Tmux;

constexpr uint32_t kAla = harness::InProcessServers::kAla;
// Per run. The runs' strangers stay contacts: the login's list of them all must stay one packet
// the server takes (at most 65535 bytes, 5 a contact).
constexpr int kStrangers = 2500;

class KilledProgram : public testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
        servers_ = std::make_unique<harness::InProcessServers>(
            ggserver::Config{.port = 0, .sendQueueLimit = 16 * 1024 * 1024});
        support::WriteConfiguration(data_.Path(), kAla, FlagaAutopolaczenie | FlagaDzwiekWiadomosci, "ala123");
        support::WriteDataFile(data_.Path(), "kontakty.txt", support::ContactsFile({{"Ola", 1002}}));
        std::filesystem::create_directories(Archive());
    }
    std::string Data() const { return data_.Path() + "/Mobiczat"; }
    std::string Archive() const { return Data() + "/Archiwum"; }

    // Starts the program on the data folder and waits for its login; the connection's id.
    std::optional<ggserver::ConnectionId> StartAndLogIn(Tmux& tmux) {
        if (!tmux.Start(80, 24, {"LC_ALL=C.UTF-8", "XDG_DATA_HOME=" + data_.Path()}, servers_->ProgramCommand()))
            return std::nullopt;
        std::vector<std::string> screen;
        if (!tmux.WaitForText("O programie", &screen)) {
            ADD_FAILURE() << Dump(screen);
            return std::nullopt;
        }
        tmux.Keys({"F1"});
        return servers_->gg->waitForLogin(kAla, std::chrono::seconds(20));
    }

    // The numbers whose archive folder holds a line.
    std::set<uint32_t> Archived() const {
        std::set<uint32_t> numbers;
        for (const auto& folder : std::filesystem::directory_iterator(Archive())) {
            bool line = false;
            for (const auto& file : std::filesystem::directory_iterator(folder.path()))
                line = line || harness::ReadFile(file.path()).find("\r\n") != std::string::npos;
            if (line) numbers.insert(static_cast<uint32_t>(std::stoul(folder.path().filename().string())));
        }
        return numbers;
    }

    // Every line of the file whole and of the program's own form, no number twice; the numbers.
    std::set<uint32_t> NumbersOnFile() const {
        const std::string file = harness::ReadFile(Data() + "/kontakty.txt");
        std::set<uint32_t> numbers;
        const std::regex line(";;;[^;\r\n]*;;;([0-9]+);;0;;0;\r");
        size_t at = 0;
        while (at < file.size()) {
            size_t end = file.find('\n', at);
            EXPECT_NE(end, std::string::npos) << "a torn last line: " << file.substr(at);
            if (end == std::string::npos) break;
            std::smatch m;
            const std::string text = file.substr(at, end - at);
            bool whole = std::regex_match(text, m, line);
            EXPECT_TRUE(whole) << text;
            if (whole) {
                EXPECT_TRUE(numbers.insert(static_cast<uint32_t>(std::stoul(m[1]))).second) << "doubled: " << text;
            }
            at = end + 1;
        }
        return numbers;
    }

    // How many numbers of `wanted` are not in `have`, with the first few of them; empty when none.
    static std::string Missing(const std::set<uint32_t>& wanted, const std::set<uint32_t>& have) {
        std::string few;
        size_t missing = 0;
        for (uint32_t number : wanted) {
            if (have.count(number)) continue;
            if (++missing <= 5) few += " " + std::to_string(number);
        }
        return missing == 0 ? "" : std::to_string(missing) + ":" + few;
    }

    harness::TempFolder data_;
    std::unique_ptr<harness::InProcessServers> servers_;
};

TEST_F(KilledProgram, EveryStrangerWhoseMessageWasArchivedIsInTheContactsFile) {
    struct Moment {
        const char* name;
        // Whether the event is the moment to kill; count is the events of that kind seen so far.
        std::function<bool(const std::string& name, bool inArchive, bool movedTo, int& count)> now;
    } moments[] = {
        {"the archive's first folder", [](const std::string&, bool inArchive, bool, int&) { return inArchive; }},
        {"the batched rewrite under way",
         [](const std::string& name, bool inArchive, bool movedTo, int& count) {
             // The first new contact is saved at once; the saving thread's rewrite is the second.
             return !inArchive && !movedTo && name.rfind(".kontakty.txt.", 0) == 0 && ++count == 2;
         }},
        {"the batched rewrite renamed into place",
         [](const std::string& name, bool, bool movedTo, int& count) {
             return movedTo && name == "kontakty.txt" && ++count == 2;
         }},
        {"the middle of the flood",
         [](const std::string&, bool inArchive, bool, int& count) { return inArchive && ++count == kStrangers / 2; }},
    };
    uint32_t first = 100000;
    std::set<uint32_t> before = {1002};
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        Tmux tmux;
        std::optional<ggserver::ConnectionId> c = StartAndLogIn(tmux);
        ASSERT_TRUE(c.has_value());
        const pid_t program = std::stoi(tmux.Format("#{pane_pid}"));
        // From here on: the start checks the folder with a file of its own.
        harness::FolderWatch watch({{Data(), IN_CREATE | IN_MOVED_TO}, {Archive(), IN_CREATE}});
        ASSERT_TRUE(watch.ok());
        for (int i = 0; i < kStrangers; ++i)
            ASSERT_TRUE(servers_->gg->sendPacket(
                *c, 10, harness::MessageFrom(first + static_cast<uint32_t>(i), "dzień dobry")));
        int count = 0;
        bool reached =
            watch.Until([&](size_t folder, const std::string& name,
                            uint32_t mask) { return moment.now(name, folder == 1, (mask & IN_MOVED_TO) != 0, count); },
                        std::chrono::seconds(60));
        ASSERT_EQ(kill(program, SIGKILL), 0);
        ASSERT_TRUE(reached);
        ASSERT_TRUE(harness::WaitUntil([&] { return tmux.Format("#{pane_dead}") == "1"; }));
        // The next run's login must not be taken for this one's.
        ASSERT_TRUE(harness::WaitUntil([&] {
            std::optional<ggserver::ConnectionInfo> old = servers_->gg->connection(*c);
            return !old || !old->open;
        }));

        std::set<uint32_t> archived = Archived();
        std::set<uint32_t> onFile = NumbersOnFile();
        EXPECT_EQ(Missing(archived, onFile), "") << "archived, not on file";
        EXPECT_EQ(Missing(before, onFile), "") << "on file before this run, lost from it";

        // The program's own loader reads what the next start reads.
        platform::testing::SetAppDataFolder(data_.Path().c_str());
        support::EmptyTheContactList();
        ListaWczytaj();
        std::set<uint32_t> loaded;
        for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) loaded.insert(k->Uin);
        EXPECT_EQ(loaded, onFile);
        EXPECT_EQ(static_cast<size_t>(IloscKontaktow), onFile.size());
        support::EmptyTheContactList();

        before = onFile;
        first += kStrangers;
    }
    // The first kill may come before any line reached the archive; the later ones do not.
    EXPECT_GT(Archived().size(), static_cast<size_t>(kStrangers));
}

}  // namespace

#endif
