// The configuration files "config" and "desc": round trips, the password scrambling, bad
// files, failed writes and the option variables.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "core/rdzen.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "support/data_folder.h"
#include "support/message_box_double.h"

namespace {

// Each message box shown, as "caption: text", with " (error)" for an error box.
std::vector<std::u16string> PokazaneKomunikaty() {
    std::vector<std::u16string> komunikaty;
    for (const support::ShownBox& b : support::shownBoxes) {
        komunikaty.push_back(b.caption + u": " + b.text + (b.type == MB_ICONERROR ? u" (error)" : u""));
    }
    return komunikaty;
}

// The settings under test are global variables, so each test starts by resetting them and gets a
// data folder of its own. Tests set the globals with Ustaw, save or load, and compare the globals
// or the raw files.
class Konfiguracja : public ::testing::Test {
protected:
    void SetUp() override {
        katalogAplikacji = support::NewAppDataFolder();
        // The data folder inside the fresh application-data folder has to be made here; the empty
        // name makes Sciezka return the folder itself.
        ASSERT_EQ(mkdir(Sciezka("").c_str(), 0700), 0);
        support::shownBoxes.clear();
        Ustaw(0, 0, "", "");
    }
    void TearDown() override { support::RemoveAppDataFolder(katalogAplikacji); }
    std::string Sciezka(const std::string& nazwa) const { return support::DataFolder(katalogAplikacji) + "/" + nazwa; }
    std::string Czytaj(const std::string& nazwa) const { return support::ReadWholeFile(Sciezka(nazwa)); }
    void Zapisz(const std::string& nazwa, const std::string& tresc) const {
        support::WriteWholeFile(Sciezka(nazwa), tresc);
    }
    // Sets all four globals at once; the texts are copied with the sizes of their buffers as
    // limits.
    static void Ustaw(uint32_t uin, int32_t flagi, const char* haslo, const char* opis) {
        MojUin = uin;
        Flagi = flagi;
        KopiujTekst(Haslo, ROZMIAR_HASLA, haslo);
        KopiujTekst(Opis, ROZMIAR_OPISU, opis);
    }
    // A load that fails (-1) leaves every value as it was.
    static void LadowanieNieZmieniaNiczego() {
        // These values differ from those the callers put in the files, so a load that changed even
        // one variable before failing would show.
        Ustaw(5, 6, "stare", "stary");
        EXPECT_EQ(WczytajKonfiguracje(), -1);
        EXPECT_EQ(MojUin, 5);
        EXPECT_EQ(Flagi, 6);
        EXPECT_STREQ(Haslo, "stare");
        EXPECT_STREQ(Opis, "stary");
    }
    // Works out the expected password bytes independently of the code under test: each byte is
    // XORed with the key, so 'h' (0x68) with key 0xD2 gives 0xBA. Applying it twice gives the
    // password back.
    static std::string Zaszyfrowane(const std::string& haslo, uint8_t klucz) {
        std::string wynik = haslo;
        for (char& znak : wynik) znak = (char)((uint8_t)znak ^ klucz);
        return wynik;
    }
    std::string katalogAplikacji;
};

struct Ustawienia {
    uint32_t uin;
    int32_t flagi;
    std::string haslo;
    std::string opis;
};

// The key comes from the user's number: 1234 is 0x4D2, so its low byte 0xD2 is used, while 512 is
// 0x200, whose low byte is 0, so the fixed key takes over. 63 bytes is the longest password that
// loads; MalformedConfigLoadsNothing has the 64-byte case.
TEST_F(Konfiguracja, RoundTripsWithTheKeyByte) {
    const std::string haslo63(63, 'h');
    struct {
        Ustawienia u;
        uint8_t klucz;  // the low byte of the number, or the fixed key when that is 0
    } przypadki[] = {
        {{1234, 5, "tajne1", "Jestem"}, 0xD2},
        {{512, 0x1F | 0x100 | 0x40000000, "Zażółć gęślą", "Zaraz wracam"}, StalyKluczHasla},
        {{0, 0, "x", ""}, StalyKluczHasla},
        {{4294967295u, -1, haslo63, "opis"}, 0xFF},
        {{1234, 0, "", "bez hasła"}, 0xD2},
        {{77, 2, "M\x01\x80\xff", "x"}, 77},  // bytes of any value; 'M' is the key and is stored as 0
    };
    for (const auto& p : przypadki) {
        SCOPED_TRACE(p.u.uin);
        Ustaw(p.u.uin, p.u.flagi, p.u.haslo.c_str(), p.u.opis.c_str());
        ZapiszKonfiguracje();
        // The first case gives "1234;5;6;" followed by the six scrambled bytes of "tajne1". The
        // stored length lets a password contain any byte once scrambled, including zero or a
        // semicolon.
        EXPECT_EQ(Czytaj("config"), std::to_string(p.u.uin) + ";" + std::to_string(p.u.flagi) + ";" +
                                        std::to_string(p.u.haslo.size()) + ";" + Zaszyfrowane(p.u.haslo, p.klucz));
        EXPECT_EQ(Czytaj("desc"), p.u.opis);

        // Other values go into the globals before loading, so the comparisons below can pass only
        // if the load brought the saved ones back.
        Ustaw(99, 99, "inne", "inny");
        ASSERT_EQ(WczytajKonfiguracje(), 0);
        EXPECT_EQ(MojUin, p.u.uin);
        EXPECT_EQ(Flagi, p.u.flagi);
        EXPECT_EQ(std::string(Haslo), p.u.haslo);
        EXPECT_EQ(std::string(Opis), p.u.opis.empty() ? "inny" : p.u.opis) << "an empty desc leaves the description";
    }
    EXPECT_TRUE(PokazaneKomunikaty().empty());
}

TEST_F(Konfiguracja, ConfigIsPrivateToItsOwner) {
    Ustaw(1234, 0, "tajne", "");
    ZapiszKonfiguracje();
    struct stat st {};
    ASSERT_EQ(stat(Sciezka("config").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for the group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The line feed stays part of the description, and at most 69 bytes are taken: 80 letters come
// back as 69, and exactly 69 come back whole.
TEST_F(Konfiguracja, DescriptionIsItsFirstLine) {
    const std::string dlugi(80, 'o');
    struct {
        std::string tresc;
        std::string opis;
    } przypadki[] = {
        {"Jestem\nw pracy", "Jestem\n"},
        {std::string(69, 'o'), std::string(69, 'o')},
        {dlugi, std::string(69, 'o')},
        {"\n", "\n"},
        {"Łódź", "Łódź"},
    };
    for (const auto& p : przypadki) {
        SCOPED_TRACE(p.tresc);
        // The shortest header that loads: number 1, no flags and a password of length 0, so only
        // "desc" decides the outcome.
        Zapisz("config", "1;0;0;");
        Zapisz("desc", p.tresc);
        ASSERT_EQ(WczytajKonfiguracje(), 0);
        EXPECT_EQ(std::string(Opis), p.opis);
    }
}

TEST_F(Konfiguracja, BothFilesAreNeeded) {
    for (const char* brakujacy : {"config", "desc"}) {
        SCOPED_TRACE(brakujacy);
        Ustaw(1234, 3, "tajne", "opis");
        // Both files are written anew in each round, so exactly one is absent when the load is
        // tried.
        ZapiszKonfiguracje();
        std::filesystem::remove(Sciezka(brakujacy));
        LadowanieNieZmieniaNiczego();
    }
    EXPECT_TRUE(PokazaneKomunikaty().empty()) << "the loader shows nothing; the settings dialog follows";
}

// A "config" that is not exactly the header and its password bytes loads nothing.
TEST_F(Konfiguracja, MalformedConfigLoadsNothing) {
    // The bytes are scrambled correctly for number 1234, so the length of 64 is the only thing
    // wrong with this case.
    const std::string haslo64(64, 'h' ^ 0xD2);
    // Besides absent fields and text in place of numbers, the cases step just outside the ranges:
    // 4294967296 is one past an unsigned 32-bit number, and 2147483648 is one past the signed
    // flags. The last promises six password bytes but has three.
    const char* przypadki[] = {
        "",
        "1234",
        "1234;5;",
        "1234;5;6",
        "abc;5;0;",
        "1234;x;0;",
        "1234;5;;",
        "1234;5;-1;",
        "99999999999;5;0;",
        "4294967296;5;0;",
        "-1234;5;0;",
        "1234;5;2147483648;",
        "1234;5;6;abc",
    };
    std::vector<std::string> tresci(std::begin(przypadki), std::end(przypadki));
    tresci.push_back("1234;5;64;" + haslo64);
    for (const auto& tresc : tresci) {
        SCOPED_TRACE(tresc);
        Zapisz("config", tresc);
        // A good "desc" is present each time, so the failure comes from "config" alone, and the
        // description must still not be taken from it.
        Zapisz("desc", "opis z pliku");
        LadowanieNieZmieniaNiczego();
    }
}

// Leading blanks and a plus sign are accepted. 2147483648 is 0x80000000, so its low byte is 0 and
// the fixed key applies, as it does for 512.
TEST_F(Konfiguracja, HeaderReadsAsNumbers) {
    struct {
        std::string tresc;
        Ustawienia u;
    } przypadki[] = {
        {"1234;5;63;" + Zaszyfrowane(std::string(63, 'p'), 0xD2), {1234, 5, std::string(63, 'p'), ""}},
        {" 1234;+5; 2;" + Zaszyfrowane("ab", 0xD2), {1234, 5, "ab", ""}},
        {"2147483648;0;1;" + Zaszyfrowane("q", StalyKluczHasla), {2147483648u, 0, "q", ""}},
        {"512;1;2;" + Zaszyfrowane("ok", StalyKluczHasla) + "reszta", {512, 1, "ok", ""}},  // nothing more is read
    };
    for (const auto& p : przypadki) {
        SCOPED_TRACE(p.tresc);
        Zapisz("config", p.tresc);
        // The file is empty but has to exist, because a load without it fails.
        Zapisz("desc", "");
        ASSERT_EQ(WczytajKonfiguracje(), 0);
        EXPECT_EQ(MojUin, p.u.uin);
        EXPECT_EQ(Flagi, p.u.flagi);
        EXPECT_EQ(std::string(Haslo), p.u.haslo);
    }
}

// Each file is replaced on its own: one that cannot be written (a folder stands in its
// place) stays as it was, and the user is told.
TEST_F(Konfiguracja, FailedWriteKeepsTheOldFile) {
    // "config" is written before "desc": when the first fails, the old description stays, but when
    // the second fails, the new "config" is already in place.
    struct {
        const char* zablokowany;
        bool nowyConfig;   // "config" holds the new values afterwards
        const char* desc;  // what "desc" holds afterwards, when it is a file
    } przypadki[] = {
        {"config", false, "stary opis"},  // nothing after the failure is written
        {"desc", true, nullptr},
    };
    for (const auto& p : przypadki) {
        SCOPED_TRACE(p.zablokowany);
        Ustaw(1234, 1, "stare", "stary opis");
        ZapiszKonfiguracje();
        // A folder takes the file's name after a good first save, so the second save has old
        // contents to preserve and one target it cannot replace.
        std::filesystem::remove(Sciezka(p.zablokowany));
        ASSERT_EQ(mkdir(Sciezka(p.zablokowany).c_str(), 0700), 0);
        // Boxes from the first save are dropped, so the count below belongs to the failing save
        // alone.
        support::shownBoxes.clear();
        Ustaw(4321, 2, "nowe", "nowy opis");
        ZapiszKonfiguracje();
        EXPECT_TRUE(std::filesystem::is_directory(Sciezka(p.zablokowany)));
        if (p.nowyConfig) {
            // 4321 is 0x10E1, so the key is 0xE1; the 4 before the password is the length of
            // "nowe".
            EXPECT_EQ(Czytaj("config"), "4321;2;4;" + Zaszyfrowane("nowe", 4321 & 0xFF));
        }
        if (p.desc) {
            EXPECT_EQ(Czytaj("desc"), p.desc);
        }
        ASSERT_EQ(PokazaneKomunikaty().size(), 1u);
        EXPECT_EQ(PokazaneKomunikaty()[0], u"Błąd: Błąd zapisu konfiguracji (error)");
        // The folder is removed so that the next round's first save can write both files again.
        std::filesystem::remove(Sciezka(p.zablokowany));
    }
}

TEST_F(Konfiguracja, PasswordNeverReachesTheLog) {
    Ustaw(1234, 0, "SekretneHaslo", "");
    ZapiszKonfiguracje();
    ASSERT_EQ(WczytajKonfiguracje(), 0);
    // The password stands here unscrambled with a claimed length of 99, which is over the limit.
    // The load fails and logs something, and neither the plain nor the scrambled form may appear
    // in that log.
    Zapisz("config", "1234;0;99;SekretneHaslo");
    EXPECT_EQ(WczytajKonfiguracje(), -1);
    EXPECT_NE(Czytaj("log.txt"), "") << "the failed load is logged";
    EXPECT_EQ(Czytaj("log.txt").find("SekretneHaslo"), std::string::npos);
    EXPECT_EQ(Czytaj("log.txt").find(Zaszyfrowane("SekretneHaslo", 0xD2)), std::string::npos);
}

// Each variable holds its masked bit, not 0 or 1: flags 0x15 give 1, 0, 4, 0 and 0x10. Higher bits
// such as 0x100 must not leak into any of the five.
TEST_F(Konfiguracja, OptionVariablesHoldTheirBits) {
    struct {
        int32_t flagi;
        int32_t oczekiwane[5];
    } przypadki[] = {
        {0, {0, 0, 0, 0, 0}},
        {0x1F, {1, 2, 4, 8, 0x10}},
        {0x15 | 0x100, {1, 0, 4, 0, 0x10}},
        {-1 & ~0x1F, {0, 0, 0, 0, 0}},
    };
    for (const auto& p : przypadki) {
        SCOPED_TRACE(p.flagi);
        Flagi = p.flagi;
        // The option variables are worked out from Flagi by this call, so it has to follow the
        // assignment.
        PrzetlumaczKonfiguracje();
        int32_t opcje[5] = {DzwiekDostepnosci, DzwiekWiadomosci, Autopolaczenie, OpisyObokNazw, Niewidoczny};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(opcje[i], p.oczekiwane[i]) << i;
    }
}

}  // namespace
