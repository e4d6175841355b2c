// The temporary data folder of the network tests, seen through the program's own file helpers.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/rdzen.h"
#include "platform/testing.h"
#include "pomocnicze.h"

namespace testy {

// Makes a uniquely named folder under the system's temporary directory and points the platform's
// data-folder setting at it. The reading methods ask the program's own helper for the path on each
// call.
FolderDanych::FolderDanych() {
    std::string wzor = (std::filesystem::temp_directory_path() / "mobiczat-net-XXXXXX").string();
    char* utworzony = mkdtemp(wzor.data());
    sciezka_ = utworzony != nullptr ? utworzony : "";
    platform::testing::SetAppDataFolder(sciezka_.c_str());
}

FolderDanych::~FolderDanych() {
    // The error_code overload reports a failed removal through blad instead of throwing from the
    // destructor.
    std::error_code blad;
    std::filesystem::remove_all(sciezka_, blad);
}

std::string FolderDanych::KatalogProgramu() const {
    char* katalog = ZnajdzKatalogGlowny();
    std::string wynik = katalog != nullptr ? katalog : "";
    LocalFree(katalog);
    return wynik;
}

bool FolderDanych::CzytajPlik(const std::string& nazwa, std::string* tresc) const {
    std::ifstream plik(KatalogProgramu() + "/" + nazwa, std::ios::binary);
    if (!plik) {
        return false;
    }
    std::stringstream bufor;
    bufor << plik.rdbuf();
    *tresc = bufor.str();
    return true;
}

std::string FolderDanych::Log() const {
    std::string tresc;
    // When the file cannot be opened, CzytajPlik leaves tresc untouched, so the result stays
    // empty.
    CzytajPlik("log.txt", &tresc);
    return tresc;
}

}  // namespace testy
