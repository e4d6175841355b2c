// The real binary: Mobiczat in the terminal.
#include "core/rdzen.h"
#include "platform/entry.h"
#include "resources/zasoby.h"

int main() {
    return RunWithTerminal(WinMain, &ZasobyMobiczata);
}
