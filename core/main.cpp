// The real binary: Mobiczat in the terminal, or with --okno (MOBICZAT_FRONTEND=okno) in a
// desktop window that shows the handheld's screen.
#include "core/rdzen.h"
#include "platform/entry.h"
#include "resources/zasoby.h"

int main(int argc, char** argv) {
    return RunWithChosenFrontEnd(WinMain, &ZasobyMobiczata, argc, argv);
}
