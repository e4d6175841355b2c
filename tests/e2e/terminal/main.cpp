// The terminal test program. Started with --present-demo, --run-entry or --run-mobiczat it is
// the program that the tmux tests run in a pane (demo.h, entry_program.h, mobiczat_program.h);
// otherwise it runs the tests.
#include <gtest/gtest.h>

#include <cstring>

#include "demo.h"
#include "entry_program.h"
#include "mobiczat_program.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], demo::kFlag) == 0) return demo::Main(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], entry_program::kFlag) == 0) return entry_program::Main(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], mobiczat_program::kFlag) == 0) return mobiczat_program::Main(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
