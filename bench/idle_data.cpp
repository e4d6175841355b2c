// The data folder of the idle run, written with the program's own writers: a configuration
// that logs in by itself as 1001, and the echo account on the contact list.
#include <fstream>
#include <string>

#include "config/konfiguracja.h"
#include "core/rdzen.h"
#include "platform/testing.h"

void PrepareIdleDataFolder(const std::string& folder) {
    platform::testing::SetAppDataFolder(folder.c_str());
    MojUin = 1001;
    Flagi = FlagaAutopolaczenie;
    KopiujTekst(Haslo, ROZMIAR_HASLA, "ala123");
    ZapiszKonfiguracje();
    std::ofstream(folder + "/Mobiczat/kontakty.txt") << ";;;Echo;;;1000;;0;;0;\n";
}
