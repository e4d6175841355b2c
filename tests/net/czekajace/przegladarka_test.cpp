// Handing addresses to the browser: web addresses reach it as one argument, exactly as
// given; anything else (a file, an option, a script) is refused before the platform sees
// it. The browser is a small script that appends each argument it gets to a record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "net/siec.h"
#include "pomocnicze.h"

using namespace std::chrono_literals;

namespace {

class OtworzStroneWWWTest : public ::testing::Test {
protected:
    void SetUp() override {
        zapis_ = folder_.Sciezka() + "/zapis.txt";
        const std::string skrypt = folder_.Sciezka() + "/przegladarka.sh";
        std::ofstream(skrypt) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << zapis_ << "'\n";
        ASSERT_EQ(chmod(skrypt.c_str(), 0700), 0);
        setenv("BROWSER", skrypt.c_str(), 1);
    }

    // Waits until the record holds n lines; returns them.
    std::string CzekajNaZapis(size_t n) {
        std::string tresc;
        testy::CzekajAz(
            [&] {
                std::ifstream plik(zapis_);
                tresc.assign(std::istreambuf_iterator<char>(plik), std::istreambuf_iterator<char>());
                return static_cast<size_t>(std::count(tresc.begin(), tresc.end(), '\n')) >= n;
            },
            10s);
        return tresc;
    }

    testy::FolderDanych folder_;
    std::string zapis_;
};

TEST_F(OtworzStroneWWWTest, TylkoAdresyWWWTrafiajaDoPrzegladarki) {
    const char* odrzucone[] = {
        "file:///etc/passwd", "-x", "--help", "javascript:alert(1)", "/bin/sh", "ftp://host/", "mailto:a@b",
        "http:/jeden-ukosnik", "", "http://host/\nrm -rf /",
    };
    for (const char* adres : odrzucone) {
        SCOPED_TRACE(adres);
        EXPECT_FALSE(OtworzStroneWWW(adres));
    }
    const std::string log = folder_.Log();
    size_t linie = 0;
    for (size_t i = log.find("OtworzStroneWWW(): Odrzucony adres"); i != std::string::npos;
         i = log.find("OtworzStroneWWW(): Odrzucony adres", i + 1)) {
        linie++;
    }
    EXPECT_EQ(linie, std::size(odrzucone)) << log;
    // The log line shows the address's control characters as "?", so it stays one line.
    EXPECT_NE(log.find("http://host/?rm -rf /"), std::string::npos) << log;

    // The browser gets the address as one argument, unchanged by any shell; the Polish
    // letters of the 8-bit text reach it in the system's own encoding.
    ASSERT_TRUE(OtworzStroneWWW("http://127.0.0.1:8075/reklama?a=1&b=$HOME;x"));
    EXPECT_EQ(CzekajNaZapis(1), "http://127.0.0.1:8075/reklama?a=1&b=$HOME;x\n");
    ASSERT_TRUE(OtworzStroneWWW("HTTPS://example.com/ścieżka"));
    EXPECT_EQ(CzekajNaZapis(2), "http://127.0.0.1:8075/reklama?a=1&b=$HOME;x\n" +
                                    std::string(reinterpret_cast<const char*>(u8"HTTPS://example.com/ścieżka\n")));
}

}  // namespace
