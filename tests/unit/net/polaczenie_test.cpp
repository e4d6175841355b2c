// The Internet connection through the stand-in's connection manager and the "Wymagane
// połączenie" dialog, driven as a person would through the headless driver. The stand-in
// offers one destination, "The Internet", and connects when the Gadu-Gadu server's address
// can be reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ustawienia.h"
#include "net/siec.h"
#include "platform/headless.h"
#include "net_fixture.h"
#include "resources/zasoby.h"

namespace headless = platform::headless;

namespace {

constexpr int kLimitMs = 10000;
// The scenario's exit code: 10 when the dialog could be shown, plus 1 when the
// connection is up afterwards.
constexpr int Pokazano = 10;
constexpr int Polaczono = 1;

class PolaczenieTest : public ::testing::Test {
protected:
    void SetUp() override { KopiujTekst(UstawieniaSerwerGG, sizeof UstawieniaSerwerGG, "127.0.0.1"); }
    void TearDown() override { headless::Stop(); }

    void Run() {
        ASSERT_TRUE(helpers::RunScenario(
            [] {
                bool pokazano = InternetOtworzPolaczenie();
                return (pokazano ? Pokazano : 0) + (InternetSprawdzPolaczenie() ? Polaczono : 0);
            },
            folder_));
    }
    // Waits until the dialog is set up: its list filled and an item chosen, its keys shown.
    static void OczekujOkna() {
        ASSERT_TRUE(headless::WaitFor(
            [] {
                int wybrany = -1;
                return headless::TopWindowTitle() == u"Wymagane połączenie" &&
                       !headless::ListBoxItems(IDC_LISTA_POLACZEN, &wybrany).empty() && wybrany >= 0 &&
                       headless::SoftKeyLabel(2) == u"Połącz";
            },
            kLimitMs));
    }

    helpers::AppDataFolder folder_;
};

TEST_F(PolaczenieTest, BeforeAConnectionIsAskedForThereIsNoneAndNothingIsLogged) {
    EXPECT_FALSE(InternetSprawdzPolaczenie());
    EXPECT_EQ(folder_.LogText(), "");
}

TEST_F(PolaczenieTest, ChoosesTheInternetAndClosesOnceConnected) {
    Run();
    OczekujOkna();
    int wybrany = -1;
    EXPECT_EQ(headless::ListBoxItems(IDC_LISTA_POLACZEN, &wybrany), std::vector<std::u16string>{u"The Internet"});
    EXPECT_EQ(wybrany, 0);
    EXPECT_EQ(headless::ControlText(IDC_STAN_POLACZENIA), u"Wybierz połączenie");
    EXPECT_EQ(headless::SoftKeyLabel(1), u"Powrót");
    EXPECT_EQ(headless::SoftKeyLabel(2), u"Połącz");

    headless::PressSoftKey(2);
    EXPECT_EQ(headless::WaitForExit(kLimitMs), Pokazano + Polaczono);
    EXPECT_EQ(folder_.LogText().find("InternetSprawdzPolaczenie()"), std::string::npos) << folder_.LogText();
}

TEST_F(PolaczenieTest, AutoConnectConnectsByItself) {
    Autopolaczenie = 4;
    Run();
    EXPECT_EQ(headless::WaitForExit(kLimitMs), Pokazano + Polaczono);
}

TEST_F(PolaczenieTest, UnreachableServerLeavesTheWindowWithAMessage) {
    // A name that never resolves: the Gadu-Gadu server cannot be reached.
    KopiujTekst(UstawieniaSerwerGG, sizeof UstawieniaSerwerGG, "nie-ma-takiego-serwera.invalid");
    Run();
    OczekujOkna();
    headless::PressSoftKey(2);
    EXPECT_TRUE(headless::WaitFor(
        [] { return headless::ControlText(IDC_STAN_POLACZENIA) == u"Połączenie z dostawcą internetu niemożliwe"; },
        kLimitMs))
        << std::string(headless::ControlText(IDC_STAN_POLACZENIA).size(), '?');
    EXPECT_EQ(headless::TopWindowTitle(), u"Wymagane połączenie");
    // The failed request was released: no connection, and nothing to log about it.
    headless::PressSoftKey(1);
    EXPECT_EQ(headless::WaitForExit(kLimitMs), Pokazano);
    EXPECT_EQ(folder_.LogText().find("InternetSprawdzPolaczenie()"), std::string::npos) << folder_.LogText();
}

}  // namespace
