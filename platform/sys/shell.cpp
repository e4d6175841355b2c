// The shell's "open" of a web address: only http:// and https:// addresses are opened, with
// the browser named by $BROWSER (the first of its ":"-separated commands; "%s" in it stands
// for the address, else the address is added at the end), else with xdg-open. The browser
// is started without a shell, from an argument vector, so nothing in the address can become
// a command; addresses with control characters are refused too.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys/spawn_internal.h"
#include "platform/system.h"
#include "platform/unicode.h"
#include "platform/window.h"

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool IsWebAddress(const std::string& address) {
    if (!StartsWithNoCase(address, "http://") && !StartsWithNoCase(address, "https://")) return false;
    for (unsigned char c : address)
        if (c < 0x20 || c == 0x7F) return false;
    return address.size() > (StartsWithNoCase(address, "http://") ? 7u : 8u);
}

std::vector<std::string> BrowserCommand(const std::string& address) {
    std::vector<std::string> argv;
    const char* browser = std::getenv("BROWSER");
    std::string first = browser ? std::string(browser).substr(0, std::string(browser).find(':')) : "";
    std::istringstream words(first);
    bool placed = false;
    for (std::string word; words >> word;) {
        if (word == "%s") {
            word = address;
            placed = true;
        }
        argv.push_back(word);
    }
    if (argv.empty()) argv.push_back("xdg-open");
    if (!placed) argv.push_back(address);
    return argv;
}

}  // namespace

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (!info || !info->lpFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string verb = info->lpVerb ? platform::Utf8FromWide(info->lpVerb) : "open";
    std::string address = platform::Utf8FromWide(info->lpFile);
    if (!StartsWithNoCase(verb, "open") || verb.size() != 4 || !IsWebAddress(address)) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(ERROR_ACCESS_DENIED));
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!platform::spawn::Start(BrowserCommand(address))) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(ERROR_FILE_NOT_FOUND));
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(33));  // above 32: done
    return TRUE;
}
