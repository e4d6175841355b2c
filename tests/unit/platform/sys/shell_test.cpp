// Opening web addresses in the browser.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/system.h"
#include "platform/window.h"
#include "support/temp_folder.h"

namespace {

// Points BROWSER at a shell script that records its arguments, so a test can compare what
// ShellExecuteExW started with what it was asked to open.
class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        folder = support::MakeTempFolder();
        ASSERT_FALSE(folder.empty());
        // A browser that writes its arguments down, one a line.
        std::ofstream(folder + "/przegladarka")
            << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << folder << "/args.part' && mv '"
            << folder << "/args.part' '" << folder << "/args'\n";
        // A file made by ofstream has no execute permission, and the script could not be started
        // without it.
        ASSERT_EQ(chmod((folder + "/przegladarka").c_str(), 0700), 0);
        const char* old = std::getenv("BROWSER");
        saved = old ? old : "";
        // Kept apart from the text so that TearDown can tell an unset variable from an empty one.
        hadBrowser = old != nullptr;
    }
    void TearDown() override {
        if (hadBrowser)
            setenv("BROWSER", saved.c_str(), 1);
        else
            unsetenv("BROWSER");
        support::RemoveFolder(folder);
    }
    BOOL Open(const char16_t* address, const char16_t* verb = u"open") {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_FLAG_NO_UI;
        info.lpVerb = verb;
        info.lpFile = address;
        info.nShow = 11;
        return ShellExecuteExW(&info);
    }
    // What the browser was given, once it has run (waits up to 10 s).
    std::string Arguments() {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The script writes args.part and renames it, so once args exists it is complete.
        while (access((folder + "/args").c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(folder + "/args");
        std::stringstream all;
        all << in.rdbuf();
        // Removed so that the next call waits for the next run instead of reading this one's
        // result.
        unlink((folder + "/args").c_str());
        return all.str();
    }
    std::string folder, saved;
    bool hadBrowser = false;
};

TEST_F(Browser, OpensWebAddressesAsOneArgument) {
    // The option in BROWSER is split off at the blank and comes first. The address stays one
    // argument, and $(touch x) and ;ls arrive as plain text because no shell reads them.
    setenv("BROWSER", (folder + "/przegladarka --new-tab").c_str(), 1);
    EXPECT_TRUE(Open(u"http://127.0.0.1:8075/reklama?a=1&b=$(touch x);ls"));
    EXPECT_EQ(Arguments(), "--new-tab\nhttp://127.0.0.1:8075/reklama?a=1&b=$(touch x);ls\n");
    // With %s the address takes that place and is not added at the end. The colon separates
    // alternative browsers; the first one starts, so the second name is not among the arguments.
    setenv("BROWSER", (folder + "/przegladarka %s --potem:inna-przegladarka").c_str(), 1);
    // The scheme matches in any case, ą arrives as the UTF-8 bytes C4 85, and the blank does not
    // split the address.
    EXPECT_TRUE(Open(u"HTTPS://example.org/ą b"));
    EXPECT_EQ(Arguments(), "HTTPS://example.org/\xC4\x85 b\n--potem\n");
}

TEST_F(Browser, RefusesEverythingElse) {
    setenv("BROWSER", (folder + "/przegladarka").c_str(), 1);
    // Other schemes, a bare path, a scheme with no host, a line break inside the address and a
    // leading dash are each refused.
    for (const char16_t* address : {u"ftp://example.org/", u"file:///etc/passwd", u"javascript:alert(1)", u"/bin/sh",
                                    u"http://", u"http://a\nb", u"-http://x"}) {
        EXPECT_FALSE(Open(address));
    }
    EXPECT_FALSE(Open(u"http://example.org/", u"edit"));
    EXPECT_FALSE(Open(nullptr));
    EXPECT_EQ(access((folder + "/args").c_str(), F_OK), -1) << "no browser was started";
}

}  // namespace
