// The terminal test program. Started with --present-demo it is the program that the tmux
// tests run in a pane (demo.h); otherwise it runs the tests.
#include <gtest/gtest.h>

#include <cstring>

#include "demo.h"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], demo::kFlag) == 0) return demo::Main(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
