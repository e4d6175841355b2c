// A message from another account reaches the real program: Mobiczat in a tmux pane logged
// in to the real mobiczat-server (on the built-in default address), another user on a raw
// socket of this test sends it a message. The sender's row shows the envelope, and the
// archive holds the line.
#include <gtest/gtest.h>

#if defined(MOBICZAT_BIN) && defined(MOBICZAT_SERVER_BIN)

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "core/ustawienia.h"
#include "harness.h"
#include "support/surowy_klient.h"

namespace {

using harness::Dump;
using harness::Tmux;
using harness::Utf8;

std::string EnvelopeGlyph() { return Utf8(u8"✉"); }
std::string AvailableGlyph() { return Utf8(u8"☀"); }
std::string NotAvailableGlyph() { return Utf8(u8"✖"); }

// The glyph has to stand before the name in the same row, so an icon belonging to another
// contact's row does not count. Both positions are byte offsets of the first match in the row; an
// empty screen gives false.
bool RowShows(const std::vector<std::string>& screen, const std::string& glyph, const std::string& name) {
    for (const std::string& row : screen) {
        size_t at = row.find(name);
        size_t icon = row.find(glyph);
        if (at != std::string::npos && icon != std::string::npos && icon < at) return true;
    }
    return false;
}

class TerminalMessage : public testing::Test {
protected:
    void SetUp() override {
        if (!Tmux::Available()) GTEST_SKIP() << "tmux is not installed; the terminal tests need it";
    }
    // Members are destroyed in reverse order, so the tmux session goes before the folders that the
    // program in its pane uses.
    harness::TempFolder data_, folder_;
    Tmux tmux_;
};

TEST_F(TerminalMessage, TheSendersRowShowsTheEnvelopeAndTheArchiveHoldsTheLine) {
    // The stream is a temporary that closes at the end of this statement, so both accounts are on
    // disk before the server starts.
    std::ofstream(folder_.File("accounts.txt")) << "1001;ala123;Ala;Alicja;Krakow;1990\n1002;ola456;Ola;Aleksandra;Gdansk;1992\n";
    const std::string serverLog = folder_.File("server.log");
    harness::ServerProgram server;
    ASSERT_TRUE(server.Start(folder_.File("accounts.txt"), serverLog)) << harness::ReadFile(serverLog);
    std::vector<std::string> screen;
    ASSERT_TRUE(harness::StartMobiczat(tmux_, data_.Path(), 1001, "ala123", FlagaAutopolaczenie | FlagaDzwiekWiadomosci,
                                       ";;;Ola;;;1002;;0;;0;\n", &screen))
        << Dump(screen);
    // Seeing Ola as not available first shows that the list is drawn and that the next glyph comes
    // from her login below.
    ASSERT_TRUE(tmux_.WaitForScreen([](const std::vector<std::string>& s) { return RowShows(s, NotAvailableGlyph(), "Ola"); },
                                    &screen, std::chrono::seconds(20)))
        << Dump(screen) << harness::ReadFile(serverLog);

    int ola = support::ZalogujSurowo(UstawieniaPortGG, 1002, "ola456");
    ASSERT_GE(ola, 0) << harness::ReadFile(serverLog);
    ASSERT_TRUE(tmux_.WaitForScreen([](const std::vector<std::string>& s) { return RowShows(s, AvailableGlyph(), "Ola"); },
                                    &screen, std::chrono::seconds(20)))
        << Dump(screen);
    ASSERT_TRUE(support::WyslijWiadomoscSurowo(ola, 1001, "Cześć, tu Ola"));  // Windows-1250 bytes
    EXPECT_TRUE(tmux_.WaitForScreen([](const std::vector<std::string>& s) { return RowShows(s, EnvelopeGlyph(), "Ola"); },
                                    &screen, std::chrono::seconds(20)))
        << Dump(screen);

    std::string archive = data_.Path() + "/Mobiczat/Archiwum/1002";
    std::vector<std::string> files;
    // The archive may be written after the envelope appears, so this polls. The error code turns a
    // folder that does not exist yet into an empty listing instead of an exception, and the list
    // is cleared because each try fills it again.
    ASSERT_TRUE(harness::WaitUntil([&] {
        files.clear();
        std::error_code none;
        for (const auto& entry : std::filesystem::directory_iterator(archive, none)) files.push_back(entry.path());
        return files.size() == 1 && harness::ReadFile(files[0]).size() >= 6;
    }));
    std::string line = harness::ReadFile(files[0]);
    // The line is five characters with a colon in third place, then '>', which makes 6 bytes, then
    // the text and CR LF for the last 2. The text's length comes from the same literal that was
    // sent, so both sides count the same bytes.
    ASSERT_EQ(line.size(), 6u + std::string("Cześć, tu Ola").size() + 2) << line;
    EXPECT_EQ(line[2], ':');
    EXPECT_EQ(line.substr(5), std::string(">Cześć, tu Ola\r\n"));
    support::ZamknijSurowo(ola);
}

}  // namespace

#endif
