// A fresh application-data folder for one test (under the system's temporary folder), made
// the stand-in's application-data folder, and its removal. Shared by the tests of the
// contact list, the configuration and the packet layer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing.h"

inline std::string UstawNowyKatalogAplikacji() {
    const char* tmp = std::getenv("TMPDIR");
    std::string wzor = std::string(tmp && *tmp ? tmp : "/tmp") + "/mobiczat-test-XXXXXX";
    EXPECT_NE(mkdtemp(wzor.data()), nullptr);
    platform::testing::SetAppDataFolder(wzor.c_str());
    return wzor;
}

inline void UsunKatalogAplikacji(const std::string& katalog) {
    platform::testing::SetAppDataFolder(nullptr);
    std::error_code pomin;
    std::filesystem::remove_all(katalog, pomin);
}
