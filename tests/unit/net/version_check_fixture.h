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
#include "net_fixture.h"
#include "server/web_server.h"

namespace headless = platform::headless;
using namespace std::chrono_literals;

namespace helpers {

// The scenario's exit code: the caller of the check went on.
constexpr int kAfterCheck = 77;
constexpr int kLimitMs = 10000;

const ExpectedBox kNewerVersionBox = {u"Nowsza wersja",
                                u"Masz starą wersję Mobiczat.\nZe strony http://mobiczat.example/ można już pobrać "
                                u"najnowszą wersję Mobiczat",
                                MB_ICONINFORMATION};
const ExpectedBox kNoServerBox = {u"Błąd", u"Błąd połączenia z serwerem", MB_ICONERROR};

class SprawdzWersjeTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.start();
        KopiujTekst(UstawieniaSerwerWersji, sizeof UstawieniaSerwerWersji, "127.0.0.1");
        UstawieniaPortWersji = server_.port();
        KopiujTekst(UstawieniaStronaWWW, sizeof UstawieniaStronaWWW, "http://mobiczat.example/");
        MojUin = 4321;
    }
    void TearDown() override { headless::Stop(); }

    void Run() {
        ASSERT_TRUE(helpers::RunScenario(
            [] {
                SprawdzWersje();
                return OtwarteOkno == 0 ? kAfterCheck : -1;
            },
            folder_));
    }
    static void Answer(const ExpectedBox& oczekiwany) { helpers::AnswerBox(oczekiwany); }

    helpers::AppDataFolder folder_;
    ggserver::WebServer server_{ggserver::WebConfig{.port = 0, .recordRequests = true}};
};

}  // namespace helpers
