// The version check's fixture, shared by its own tests and the advertisement's (which comes
// through it): the project's web service on loopback, and a scenario that runs the check in
// the program through the headless driver; in every case the caller goes on afterwards (the
// scenario's exit code shows it), with no dialog left marked open.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ustawienia.h"
#include "net/siec.h"
#include "platform/headless.h"
#include "pomocnicze.h"
#include "server/web_server.h"

namespace headless = platform::headless;
using namespace std::chrono_literals;

namespace testy {

// The scenario's exit code: the caller of the check went on.
constexpr int PoSprawdzeniu = 77;
constexpr int LimitMs = 10000;

const Komunikat NowszaWersja = {u"Nowsza wersja",
                                u"Masz starą wersję Mobiczat.\nZe strony http://mobiczat.example/ można już pobrać "
                                u"najnowszą wersję Mobiczat",
                                MB_ICONINFORMATION};
const Komunikat BrakSerwera = {u"Błąd", u"Błąd połączenia z serwerem", MB_ICONERROR};

class SprawdzWersjeTest : public ::testing::Test {
protected:
    void SetUp() override {
        serwer_.start();
        KopiujTekst(UstawieniaSerwerWersji, sizeof UstawieniaSerwerWersji, "127.0.0.1");
        UstawieniaPortWersji = serwer_.port();
        KopiujTekst(UstawieniaStronaWWW, sizeof UstawieniaStronaWWW, "http://mobiczat.example/");
        MojUin = 4321;
    }
    void TearDown() override { headless::Stop(); }

    void Uruchom() {
        ASSERT_TRUE(testy::UruchomScenariusz(
            [] {
                SprawdzWersje();
                return OtwarteOkno == 0 ? PoSprawdzeniu : -1;
            },
            folder_));
    }
    static void Odpowiedz(const Komunikat& oczekiwany) { testy::OdpowiedzNaKomunikat(oczekiwany); }

    testy::FolderDanych folder_;
    ggserver::WebServer serwer_{ggserver::WebConfig{.port = 0, .recordRequests = true}};
};

}  // namespace testy
