// Handing addresses to the browser: web addresses reach it as one argument, exactly as
// given; anything else (a file, an option, a script) is refused before the platform sees
// it. The browser is a small script that appends each argument it gets to a record.
#include <gtest/gtest.h>

#include "net/siec.h"
#include "net_fixture.h"

namespace {

class OtworzStroneWWWTest : public ::testing::Test {
protected:
    helpers::AppDataFolder folder_;
    helpers::TestBrowser browser_{folder_};
};

TEST_F(OtworzStroneWWWTest, OnlyWebAddressesReachTheBrowser) {
    const char* odrzucone[] = {
        "file:///etc/passwd",  "-x",      "--help", "javascript:alert(1)",    "/bin/sh", "ftp://host/", "mailto:a@b",
        "http:/jeden-ukosnik", "http://", "",       "http://host/\nrm -rf /",
    };
    for (const char* adres : odrzucone) {
        SCOPED_TRACE(adres);
        EXPECT_FALSE(OtworzStroneWWW(adres));
    }
    const std::string log = folder_.LogText();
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
    EXPECT_EQ(browser_.WaitForRecord(1), "http://127.0.0.1:8075/reklama?a=1&b=$HOME;x\n");
    ASSERT_TRUE(OtworzStroneWWW("HTTPS://example.com/ścieżka"));
    EXPECT_EQ(browser_.WaitForRecord(2),
              "http://127.0.0.1:8075/reklama?a=1&b=$HOME;x\n" +
                  std::string(reinterpret_cast<const char*>(u8"HTTPS://example.com/ścieżka\n")));
}

}  // namespace
