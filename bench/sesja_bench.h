// What the delivery benchmarks share: the server and the logged-in client, made at the first
// run of any of them and kept for the rest (the program's connection is global and lives until
// the process ends, so one session serves every benchmark of the binary), a type-10 message as
// the server sends it, and emptying the contact list between runs.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "core/ustawienia.h"
#include "gg_server.h"
#include "protocol/protokol.h"
#include "tests/support/empty_list.h"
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

// A type-10 payload: sender, sequence 1, time 0, class 8 (chat), the text and its zero.
inline std::vector<uint8_t> Pakiet(uint32_t nadawca, const std::string& tekst) {
    std::vector<uint8_t> b;
    for (uint32_t v : {nadawca, 1u, 0u, 8u}) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    b.insert(b.end(), tekst.begin(), tekst.end());
    b.push_back(0);
    return b;
}

}  // namespace bench
