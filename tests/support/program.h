// Starting the real program in a test: a fresh application-data folder of its own, the
// headless front end, and (from data_folder.h and log_record.h) the files the program keeps and
// the entries it logs. Each test that starts the program runs in a process of its own (the
// program's state is global).
#pragma once

#include <string>

#include "core/rdzen.h"
#include "platform/headless.h"
#include "platform/testing.h"
#include "resources/zasoby.h"
#include "support/data_folder.h"
#include "support/log_record.h"

namespace support {

// Starts Mobiczat with the headless front end on the given application-data folder.
inline bool StartProgram(const std::string& appData) {
    platform::headless::Options options;
    options.appDataFolder = appData;
    return platform::headless::Start(WinMain, &ZasobyMobiczata, options);
}

constexpr int kTimeoutMs = 10000;

}  // namespace support
