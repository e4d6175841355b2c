// The prepared data folder: contacts and a configuration written the way the program writes
// them; and the contact view's rows as a person reads them.
#pragma once

#include <string>
#include <vector>

#include "config/konfiguracja.h"
#include "contacts/kontakty.h"
#include "support/program.h"

namespace support {

struct Contact {
    const char* name;
    int32_t number;
};

// One line of the contacts file as the program writes it (the loader takes a bare LF too).
inline std::string ContactLine(const std::string& name, int32_t number, const char* lineEnd = "\r\n") {
    return ";;;" + name + ";;;" + std::to_string(number) + ";;0;;0;" + lineEnd;
}

inline std::string ContactsFile(const std::vector<Contact>& contacts, const char* lineEnd = "\r\n") {
    std::string text;
    for (const Contact& c : contacts) {
        text += ContactLine(c.name, c.number, lineEnd);
    }
    return text;
}

// Writes the configuration (both files) with the program's own writer, then clears the values
// again so that the program reads them from the files.
inline void WriteConfiguration(const std::string& appData, uint32_t number = 4321, int32_t flags = 0,
                               const char* password = "tajne", const char* description = "") {
    platform::testing::SetAppDataFolder(appData.c_str());
    MojUin = number;
    Flagi = flags;
    KopiujTekst(Haslo, ROZMIAR_HASLA, password);
    KopiujTekst(Opis, ROZMIAR_OPISU, description);
    ZapiszKonfiguracje();
    MojUin = 0;
    Flagi = 0;
    Haslo[0] = 0;
    Opis[0] = 0;
}

inline std::vector<std::u16string> RowTexts() {
    std::vector<std::u16string> texts;
    for (const platform::headless::ListRow& row : platform::headless::ListRows()) {
        texts.push_back(row.text);
    }
    return texts;
}

inline bool RowsAre(const std::vector<std::u16string>& texts) {
    return RowTexts() == texts;
}

// A contact's status and description set as the receive thread sets them on a status notice:
// under the list's lock, then a sort and a refresh. False when the number is not on the list.
inline bool SetStatusAsReceived(int32_t number, uint8_t status, const char* description) {
    ListaZablokuj();
    Kontakt* k = KontaktZnajdzUin(number);
    if (k != nullptr) {
        k->Status = status;
        KopiujTekst(k->OpisKontaktu, ROZMIAR_OPISU_KONTAKTU, description);
        ListaSortuj(&ListaKontaktow);
    }
    ListaOdblokuj();
    if (k != nullptr) ListaOdswierz(IloscKontaktow);
    return k != nullptr;
}

}  // namespace support
