// The server and the logged-in client that the delivery benchmarks share: made at the first
// run of any of them and kept for the rest (the program's connection is global and lives until
// the process ends, so one session serves every benchmark of the binary).
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>

#include "core/rdzen.h"
#include "core/ustawienia.h"
#include "gg_server.h"
#include "protocol/protokol.h"
#include "web_server.h"

namespace bench {

// The number the program logs in with.
constexpr uint32_t kMojNumer = 5000;

struct Sesja {
    ggserver::Server serwer{{.port = 0}};
    ggserver::WebServer www{{.port = 0}};
    std::optional<ggserver::ConnectionId> polaczenie;
};

// The session, logged in; null when the login failed (the benchmark then skips its run).
inline Sesja* Zaloguj() {
    static Sesja* sesja = [] {
        Sesja* s = new Sesja;
        s->serwer.addAccount({.number = kMojNumer, .password = "haslo"});
        s->serwer.start();
        s->www.start();
        snprintf(UstawieniaSerwerGG, sizeof UstawieniaSerwerGG, "127.0.0.1");
        UstawieniaPortGG = s->serwer.port();
        snprintf(UstawieniaSerwerWersji, sizeof UstawieniaSerwerWersji, "127.0.0.1");
        UstawieniaPortWersji = s->www.port();
        MojUin = kMojNumer;
        KopiujTekst(Haslo, ROZMIAR_HASLA, "haslo");
        if (GGPolacz(MojUin, Haslo)) s->polaczenie = s->serwer.waitForLogin(kMojNumer, std::chrono::seconds(10));
        return s;
    }();
    return sesja->polaczenie ? sesja : nullptr;
}

}  // namespace bench
