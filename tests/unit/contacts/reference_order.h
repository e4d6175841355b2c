// The display order's rule in its plainest form, for checking ListaSortuj: take the
// records in their old order and insert each in front of the first record it strictly
// precedes (an available one precedes every not-available one; within a class a smaller
// name, by stricmp, precedes a greater one), else at the end.
#pragma once

#include <vector>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "protocol/protokol.h"

inline std::vector<Kontakt*> ReferenceOrder(const std::vector<Kontakt*>& stare) {
    std::vector<Kontakt*> nowe;
    for (Kontakt* k : stare) {
        size_t i = 0;
        for (; i < nowe.size(); ++i) {
            Kontakt* r = nowe[i];
            if (CzyDostepny(k->Status) && CzyNiedostepny(r->Status)) break;
            if (CzyDostepny(k->Status) && CzyDostepny(r->Status) && stricmp(k->Nazwa, r->Nazwa) < 0) break;
            if (CzyNiedostepny(k->Status) && CzyNiedostepny(r->Status) && stricmp(k->Nazwa, r->Nazwa) < 0) break;
        }
        nowe.insert(nowe.begin() + (ptrdiff_t)i, k);
    }
    return nowe;
}
