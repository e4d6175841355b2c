// The program's shared state while every thread works at once, for the thread sanitizer
// (make test-tsan fails on a data race): the real program with the headless front end, logged
// in to our own server, while the server streams messages and status notices and now and
// then drops the connection (the reconnection logs in again from the receive thread with the
// settings of that moment), and the user meanwhile changes the settings and the description,
// and opens and closes the chat window. Without the sanitizer the test checks that nothing of
// it was lost: every message is in the archive, the last notices are applied, no box is left.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "core/ustawienia.h"
#include "gg_server.h"
#include "platform/testing.h"
#include "support/prepared_data.h"
#include "support/utf8.h"
#include "support/wait.h"
#include "web_server.h"

using namespace platform::headless;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kJa = 1001;
constexpr uint32_t kOla = 1002;
constexpr uint32_t kEla = 1003;
constexpr int kLimit = support::kTimeoutMs;
const char kArchiwum[] = "Archiwum/1002/2026-05-05 9.05";

std::string Screen() {
    return support::Utf8(ScreenText());
}

bool MainWindowShown() {
    return SoftKeyLabel(1) == u"Kontakty" && SoftKeyLabel(2) == u"Menu" && !TopMessageBox() && PopupItems().empty();
}
bool DialogShown(const std::u16string& title) {
    return TopWindowTitle() == title && !TopMessageBox() && SoftKeyLabel(1) == u"Wróć";
}

// Each opener sets OtwarteOkno back to 0 once it is done with the dialog.
void Settled() {
    ASSERT_TRUE(WaitFor([] { return MainWindowShown() && OtwarteOkno.load() == 0; }, kLimit)) << Screen();
}

// Tab by tab, each waited for (a move of the focus need not change the screen).
void FocusOn(int id) {
    for (int i = 0; i < 12 && FocusedControl() != id; i++) {
        int bylo = FocusedControl();
        PressKey(VK_TAB);
        support::WaitUntil([bylo] { return FocusedControl() != bylo; }, std::chrono::milliseconds(kLimit));
    }
    ASSERT_EQ(FocusedControl(), id);
}

class SharedState : public ::testing::Test {
protected:
    void SetUp() override {
        SYSTEMTIME start = {2026, 5, 2, 5, 9, 5, 0, 0};
        platform::testing::UseTestClock(1000 * 1000, start);
        server_ = std::make_unique<ggserver::Server>(ggserver::Config{.port = 0});
        server_->addAccount({.number = kJa, .password = "tajne"});
        server_->addAccount({.number = kOla, .password = "ola456", .nickname = "Ola"});
        server_->start();
        web_ = std::make_unique<ggserver::WebServer>(ggserver::WebConfig{.port = 0});
        web_->start();
        snprintf(UstawieniaSerwerGG, sizeof UstawieniaSerwerGG, "127.0.0.1");
        UstawieniaPortGG = server_->port();
        snprintf(UstawieniaSerwerWersji, sizeof UstawieniaSerwerWersji, "127.0.0.1");
        UstawieniaPortWersji = web_->port();

        appData_ = support::NewAppData();
        support::WriteDataFile(appData_, "kontakty.txt", support::ContactsFile({{"Ola", kOla}, {"Ela", kEla}}));
        support::WriteConfiguration(appData_, kJa, FlagaAutopolaczenie | FlagaDzwiekDostepnosci, "tajne", "w pracy");
        ASSERT_TRUE(support::StartProgram(appData_));
        ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"O programie"; }, kLimit));
        PressSoftKey(1);
        ASSERT_TRUE(server_->waitForLogin(kJa, 10s).has_value()) << Screen();
        ASSERT_TRUE(WaitFor(MainWindowShown, kLimit)) << Screen();
    }
    void TearDown() override {
        Stop();
        if (server_) server_->stop();
        if (web_) web_->stop();
        platform::testing::UseRealClock();
        support::RemoveFolder(appData_);
    }

    bool Archived(const std::string& tekst) const {
        std::string archiwum;
        return support::ReadDataFile(appData_, kArchiwum, &archiwum) &&
               archiwum.find(">" + tekst + "\r\n") != std::string::npos;
    }

    // What the server sends meanwhile, until the user is done (and at least 20 rounds): a
    // message from Ola, numbered, each once the one before is in the archive; Ela's status
    // going back and forth between busy with a description and busy without one; and every
    // tenth round the connection dropped, so that the client logs in again. Its own status
    // goes out on every login, so the notices reach it on every connection.
    void Stream() {
        for (int i = 0; i < 20 || !koniec_; ++i) {
            std::optional<ggserver::ConnectionId> c = server_->waitForLogin(kJa, 10s);
            if (!c) {
                ADD_FAILURE() << "the client did not log in again";
                return;
            }
            std::string tekst = "wiadomosc " + std::to_string(i);
            std::vector<uint8_t> dane = {0xEA, 0x03, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0};
            // Byte by byte: GCC 12 warns falsely (-Warray-bounds) of inserting the range.
            for (char ch : tekst) dane.push_back(static_cast<uint8_t>(ch));
            dane.push_back(0);
            ostatniOpis_ = i % 2 == 0 ? "opis " + std::to_string(i) : "";
            server_->setPresence(kEla, ostatniOpis_.empty() ? 3 : 5, ostatniOpis_);
            if (!server_->sendPacket(*c, 10, dane)) continue;  // closed meanwhile: sent again in the next round
            wyslane_.push_back(tekst);
            if (!support::WaitUntil([&] { return Archived(tekst); })) {
                ADD_FAILURE() << tekst << " was not delivered";
                return;
            }
            if (i % 10 == 9) {
                server_->disconnect(*c);
                server_->waitForClose(*c, 10s);
            }
        }
    }

    std::unique_ptr<ggserver::Server> server_;
    std::unique_ptr<ggserver::WebServer> web_;
    std::string appData_;
    // The feeding thread's, read after it has ended.
    std::vector<std::string> wyslane_;
    std::string ostatniOpis_;
    std::atomic<bool> koniec_ = false;  // the user is done
};

TEST_F(SharedState, SettingsAndDialogsWhileMessagesAndNoticesStreamIn) {
    std::thread serwer([this] { Stream(); });
    for (int i = 0; i < 20; ++i) {
        // The settings: the message sound and the availability sound change places.
        ASSERT_TRUE(ChooseMenu({u"Menu", u"Konfiguracja"}));
        ASSERT_TRUE(WaitFor([] { return DialogShown(u"Konfiguracja"); }, kLimit)) << Screen();
        for (int pole : {IDC_DZWIEK_WIADOMOSCI, IDC_DZWIEK_DOSTEPNOSCI}) {
            FocusOn(pole);
            bool bylo = ControlChecked(pole);
            PressKey(VK_SPACE);
            ASSERT_TRUE(WaitFor([&] { return ControlChecked(pole) != bylo; }, kLimit));
        }
        PressSoftKey(2);
        Settled();

        // The description, which the next login announces.
        ASSERT_TRUE(ChooseMenu({u"Menu", u"Zmień status", u"Opis"}));
        ASSERT_TRUE(WaitFor([] { return DialogShown(u"Edycja opisu"); }, kLimit)) << Screen();
        PressKey(VK_END);
        Type(i % 2 == 0 ? u"!" : u"?");
        PressSoftKey(2);
        Settled();

        // A chat, into which the contact's messages go while it is open.
        PressKey(VK_DOWN);
        ASSERT_TRUE(WaitFor([] { return WybranyKontakt.load() != 0; }, kLimit));
        ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Rozmowa"}));
        ASSERT_TRUE(WaitFor([] { return SoftKeyLabel(2) == u"Wyślij" && !TopMessageBox(); }, kLimit)) << Screen();
        PressSoftKey(1);
        Settled();
    }
    koniec_ = true;
    serwer.join();

    // Every message the server handed over is in the archive once, in order.
    ASSERT_GE(wyslane_.size(), 20u);
    std::string archiwum;
    ASSERT_TRUE(support::ReadDataFile(appData_, kArchiwum, &archiwum));
    size_t od = 0;
    for (const std::string& tekst : wyslane_) {
        size_t gdzie = archiwum.find(">" + tekst + "\r\n", od);
        ASSERT_NE(gdzie, std::string::npos) << tekst << " missing from:\n" << archiwum;
        od = gdzie + 1;
    }
    // Ela's last notice is the one the list holds.
    EXPECT_TRUE(WaitFor(
        [&] {
            ListaZablokuj();
            Kontakt* ela = KontaktZnajdzUinDoOdczytu(kEla);
            bool jest = ela != nullptr && ela->Status == (ostatniOpis_.empty() ? 3 : 5) && ela->OpisKontaktu == ostatniOpis_;
            ListaOdblokuj();
            return jest;
        },
        kLimit));
    EXPECT_FALSE(TopMessageBox()) << Screen();
}

}  // namespace
