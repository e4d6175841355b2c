// The contact list: records, searches, adding, removing and the bulk status resets.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "platform/testing.h"
#include "list_fixture.h"
#include "support/packet_connection.h"

namespace {

using platform::testing::FailNth;
using platform::testing::Fault;

// Exercises the contact list from the single link operations up to adding and removing with a
// server connected. The usual path is to fill ListaKontaktow with AddEntries, run one operation,
// then read the result back from several sides: the records in order, kontakty.txt, the view's row
// count and the message boxes shown. The list and its count are globals that the tests share, so
// each test relies on the fixture handing it an empty list. Tests of what must stay untouched
// first plant a value the operation would overwrite.
class Lista : public ContactListTest {};

TEST_F(Lista, EmptyListHasNoRecords) {
    // An empty list holds no null links: the first link leads to Zakonczenie inside the header and
    // the last link to the header itself, both viewed as Kontakt. A walk therefore has to stop on
    // KontaktJestRekordem, not on nullptr.
    EXPECT_EQ(ListaKontaktow.Pierwszy, (Kontakt*)&ListaKontaktow.Zakonczenie);
    EXPECT_EQ(ListaKontaktow.Ostatni, (Kontakt*)&ListaKontaktow);
    EXPECT_FALSE(KontaktJestRekordem(ListaKontaktow.Pierwszy));
    EXPECT_EQ(ListaWyjmijPierwszy(&ListaKontaktow), nullptr);
    EXPECT_EQ(KontaktZnajdzUin(0), nullptr);
    EXPECT_EQ(KontaktZnajdzNazwe(""), nullptr);
    // Position 0 belongs to the first record, so on an empty list even that finds nothing.
    for (int32_t pozycja : {-1, 0, 1}) EXPECT_EQ(KontaktZnajdzPozycje(pozycja), nullptr) << pozycja;
    EXPECT_TRUE(ListRecords().empty());
}

TEST_F(Lista, NamesKeepTheirFirst32Bytes) {
    const std::string dlugie(40, 'x');
    struct {
        const char* nazwa;
        std::string zapisana;
    } przypadki[] = {
        {"Ala", "Ala"},
        {"", ""},
        {nullptr, ""},
        {dlugie.c_str() + 8, std::string(32, 'x')},  // exactly 32 bytes: whole
        {dlugie.c_str() + 7, std::string(32, 'x')},  // 33 bytes
        {dlugie.c_str(), std::string(32, 'x')},      // 40 bytes
        {"Łukasz Żółć", "Łukasz Żółć"},
    };
    // Incremented before each use, so the seven rows get the numbers 101 to 107. With no number
    // repeated, the search below can only succeed by finding the record just added.
    int32_t uin = 100;
    for (const auto& p : przypadki) {
        Kontakt* k = KontaktDodaj(&ListaKontaktow, p.nazwa, ++uin);
        ASSERT_NE(k, nullptr);
        // Nazwa is read as a C string, so the rows that keep 32 bytes also need a terminator in
        // the byte after them.
        EXPECT_EQ(std::string(k->Nazwa), p.zapisana) << uin;
        EXPECT_EQ(KontaktZnajdzUin(uin), k);
    }
}

TEST_F(Lista, NewRecordIsZeroedAndAppended) {
    // Ola before Ala is not name order, so the final comparison also shows that KontaktDodaj
    // appends without sorting.
    AddEntries({{1, "Ola"}, {2, "Ala"}});
    Kontakt* k = KontaktDodaj(&ListaKontaktow, "Ewa", 3);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Status, 0);
    EXPECT_EQ(k->Koperta, 0);
    EXPECT_STREQ(k->PlikArchiwum, "");
    EXPECT_STREQ(k->OpisKontaktu, "");
    for (int i = 0; i < ILOSC_STRON_ROZMOWY; ++i) EXPECT_EQ(k->BuforRozmowy[i], nullptr) << i;
    EXPECT_EQ(k->NiewyslanaWiadomosc, nullptr);
    EXPECT_EQ(k->StronaHistorii, 0);
    EXPECT_EQ(ListaKontaktow.Ostatni, k);
    // The last record links on to the sentinel in the header, which is what ends a forward walk.
    EXPECT_EQ(k->Nastepny, (Kontakt*)&ListaKontaktow.Zakonczenie);
    EXPECT_EQ(ListAsEntries(), (Entries{{1, "Ola"}, {2, "Ala"}, {3, "Ewa"}}));
}

// Duplicate numbers and names, looked up before and after a sort (the searches then go
// through the sorted order's snapshot instead of the links).
TEST_F(Lista, SearchesFindTheFirstMatchFromTheFront) {
    // 1001 appears twice, and Ala and ala differ only in case. The sort turns this order into Ala,
    // ala, Ala bis, Ola: the two equal names keep their old order, and both come before the longer
    // one.
    AddEntries({{1001, "Ala"}, {1002, "Ola"}, {1001, "Ala bis"}, {1003, "ala"}});
    for (bool posortowana : {false, true}) {
        if (posortowana) ListaSortuj(&ListaKontaktow);  // all status 0: by name, Ala before Ala bis
        // Read again in each round because the sort moves records; the positions expected below
        // come from this walk, not from the searches being tested.
        std::vector<Kontakt*> rekordy = ListRecords();
        ASSERT_EQ(rekordy.size(), 4u);
        auto pozycja = [&](const char* nazwa) {
            for (size_t i = 0; i < rekordy.size(); ++i)
                if (strcmp(rekordy[i]->Nazwa, nazwa) == 0) return rekordy[i];
            return (Kontakt*)nullptr;
        };
        // Ala bis has the number 1001 too, but stands behind Ala both before and after the sort,
        // so Ala is the answer in both rounds.
        EXPECT_EQ(KontaktZnajdzUin(1001), pozycja("Ala")) << posortowana;
        EXPECT_EQ(KontaktZnajdzUin(1003), pozycja("ala")) << posortowana;
        EXPECT_EQ(KontaktZnajdzUin(1004), nullptr) << posortowana;
        EXPECT_EQ(KontaktZnajdzNazwe("ala"), pozycja("ala")) << "case counts";
        EXPECT_EQ(KontaktZnajdzNazwe("Ala"), pozycja("Ala"));
        // A prefix is no match; the whole name has to be equal.
        EXPECT_EQ(KontaktZnajdzNazwe("Al"), nullptr);
        EXPECT_EQ(KontaktZnajdzNazwe(nullptr), nullptr);
        EXPECT_EQ(KontaktZnajdzPozycje(-1), nullptr);
        for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(KontaktZnajdzPozycje(i), rekordy[i]) << i;
        // Positions count from zero, so with four records 4 is the first one past the end.
        EXPECT_EQ(KontaktZnajdzPozycje(4), nullptr);
    }
}

TEST_F(Lista, PrimitivesLinkBothWays) {
    ListaNaglowek lista;
    ListaNowa(&lista);
    Kontakt a{}, b{}, c{};
    ListaDodajNaKoniec(&lista, &a);
    ListaDodajNaKoniec(&lista, &c);
    // The first argument is the record put in and the second the one it goes in front of, which
    // turns a, c into a, b, c.
    ListaWstawPrzed(&b, &c);
    EXPECT_EQ(a.Poprzedni, (Kontakt*)&lista);
    EXPECT_EQ(a.Nastepny, &b);
    EXPECT_EQ(b.Nastepny, &c);
    EXPECT_EQ(c.Poprzedni, &b);
    EXPECT_EQ(c.Nastepny, (Kontakt*)&lista.Zakonczenie);
    EXPECT_EQ(lista.Ostatni, &c);
    ListaWyjmij(&c);  // the last one: the header stands in for its successor
    EXPECT_EQ(lista.Ostatni, &b);
    // Taking the front record must also point b back at the header, or a later removal of b would
    // write through a link to a.
    EXPECT_EQ(ListaWyjmijPierwszy(&lista), &a);
    EXPECT_EQ(lista.Pierwszy, &b);
    EXPECT_EQ(b.Poprzedni, (Kontakt*)&lista);
    // ListaWyjmij gets no list, only the record, so it works through the neighbours' links.
    // Removing the sole record must bring back both links of an empty list.
    ListaWyjmij(&b);
    EXPECT_EQ(lista.Pierwszy, (Kontakt*)&lista.Zakonczenie);
    EXPECT_EQ(lista.Ostatni, (Kontakt*)&lista);
}

// The last argument of ListaDodajKontakt separates a contact read from the file (0) from a new one
// (1). For 0 the record is appended and the row count updated, but nothing is written back.
TEST_F(Lista, AddingLoadedContactOnlyCountsAndShows) {
    ASSERT_TRUE(ListaDodajKontakt(1234, "Ala", 0));
    ASSERT_TRUE(ListaDodajKontakt(99, "Zenek", 0));
    EXPECT_EQ(ListAsEntries(), (Entries{{1234, "Ala"}, {99, "Zenek"}}));
    EXPECT_EQ(ViewRows(), 2);
    EXPECT_FALSE(std::ifstream(PathOf("kontakty.txt")).good()) << "a loaded contact is not saved";
}

// Without a connection the server cannot be told; the contact is still sorted in, saved
// and shown, and nothing is reported.
TEST_F(Lista, AddingNewContactWithoutConnectionSortsAndSaves) {
    // Deliberately out of name order: adding Ala as a new contact sorts the whole list, so Ewa
    // moves ahead of Ola as well.
    AddEntries({{2, "Ola"}, {3, "Ewa"}});
    ASSERT_TRUE(ListaDodajKontakt(1234, "Ala", 1));
    EXPECT_EQ(ListAsEntries(), (Entries{{1234, "Ala"}, {3, "Ewa"}, {2, "Ola"}}));
    // The lines follow the sorted order, so the save has to come after the sort.
    EXPECT_EQ(ReadAppFile("kontakty.txt"), ";;;Ala;;;1234;;0;;0;\r\n;;;Ewa;;;3;;0;;0;\r\n;;;Ola;;;2;;0;;0;\r\n");
    EXPECT_EQ(ViewRows(), 3);
    EXPECT_TRUE(support::shownBoxes.empty());
}

TEST_F(Lista, FailedAllocationAddsNothing) {
    for (int n : {1, 2}) {  // the record, then its name buffer
        SCOPED_TRACE(n);
        support::shownBoxes.clear();
        FailNth(Fault::Alloc, n);
        EXPECT_EQ(KontaktDodaj(&ListaKontaktow, "Ala", 5), nullptr);
        // Armed again because the call above used up the first fault.
        FailNth(Fault::Alloc, n);
        EXPECT_FALSE(ListaDodajKontakt(5, "Ala", 1));
        // With n at 2 the record already exists when its name buffer fails, so a half-made record
        // must not stay linked.
        EXPECT_TRUE(ListRecords().empty());
        // Two failed calls give two boxes: ListaDodajKontakt adds no second message of its own.
        // The boxes are cleared at the top of each round, so the count covers this round alone.
        ASSERT_EQ(support::shownBoxes.size(), 2u);
        EXPECT_EQ(support::shownBoxes[0].text, u"Błąd alokacji pamięci");
        EXPECT_EQ(support::shownBoxes[0].caption, u"Błąd");
        EXPECT_EQ(support::shownBoxes[0].type, (UINT)MB_ICONERROR);
        EXPECT_FALSE(std::ifstream(PathOf("kontakty.txt")).good());
    }
}

TEST_F(Lista, RemovingTakesTheFirstRecordOfTheNumberAndWipesIt) {
    AddEntries({{7, "Ala"}, {8, "Ola"}, {7, "Ala bis"}});
    // Kept across the removal, since afterwards no search can reach this record and its wiped
    // fields are checked through this pointer.
    Kontakt* usuwany = KontaktZnajdzUin(7);
    // Pages 0 and 3 exist, the others were never needed, and there is unsent text.
    for (int i : {0, 3}) {
        usuwany->BuforRozmowy[i] = (char*)LocalAlloc(LPTR, ROZMIAR_STRONY_ROZMOWY);
        strcpy(usuwany->BuforRozmowy[i], "12:00>tajna rozmowa");
    }
    // The text takes 12 of the 16 bytes in UTF-8: ten letters, one of them two bytes long, and the
    // terminator.
    usuwany->NiewyslanaWiadomosc = (char*)LocalAlloc(LPTR, 16);
    strcpy(usuwany->NiewyslanaWiadomosc, "niewysłane");
    usuwany->Koperta = 1;
    usuwany->StronaHistorii = 3;
    strcpy(usuwany->PlikArchiwum, "Archiwum/7/2006-5-1.txt");
    strcpy(usuwany->OpisKontaktu, "opis");

    ASSERT_TRUE(KontaktUsun(7));
    // Ala bis would come first by name, so this order shows that removal closes the gap without
    // sorting.
    EXPECT_EQ(ListAsEntries(), (Entries{{8, "Ola"}, {7, "Ala bis"}}));
    // With the first record gone, the second one with the number 7 becomes the match.
    EXPECT_EQ(KontaktZnajdzUin(7)->Nazwa, std::string("Ala bis"));
    // The record itself is kept for whoever still holds it, emptied.
    for (int i = 0; i < ILOSC_STRON_ROZMOWY; ++i) EXPECT_EQ(usuwany->BuforRozmowy[i], nullptr) << i;
    EXPECT_EQ(usuwany->NiewyslanaWiadomosc, nullptr);
    EXPECT_EQ(usuwany->Koperta, 0);
    EXPECT_EQ(usuwany->StronaHistorii, 0);
    EXPECT_STREQ(usuwany->PlikArchiwum, "");
    EXPECT_STREQ(usuwany->OpisKontaktu, "");
    // Name and number survive the wipe, so a holder of the pointer can still tell whose record it
    // was.
    EXPECT_STREQ(usuwany->Nazwa, "Ala");
    EXPECT_EQ(usuwany->Uin, 7);
    EXPECT_EQ(ReadAppFile("kontakty.txt"), ";;;Ola;;;8;;0;;0;\r\n;;;Ala bis;;;7;;0;;0;\r\n");
    EXPECT_EQ(ViewRows(), 2);
    EXPECT_TRUE(support::shownBoxes.empty());
}

TEST_F(Lista, RemovingAMissingNumberChangesNothing) {
    AddEntries({{7, "Ala"}});
    // Differs from what the list would be saved as, so any write of the file would show.
    WriteAppFile("kontakty.txt", ";;;Stary;;;1;;0;;0;\r\n");
    // 99 cannot come from a list of one record, so a refresh of the view would show as well.
    SetViewRows(99);
    EXPECT_FALSE(KontaktUsun(8));
    EXPECT_EQ(ListAsEntries(), (Entries{{7, "Ala"}}));
    EXPECT_EQ(ReadAppFile("kontakty.txt"), ";;;Stary;;;1;;0;;0;\r\n");
    EXPECT_EQ(ViewRows(), 99);
    ASSERT_EQ(support::shownBoxes.size(), 1u);
    EXPECT_EQ(support::shownBoxes[0].text, u"Próba usunięcia kontaktu, którego nie ma na liście");
    EXPECT_EQ(support::shownBoxes[0].caption, u"Błąd");
    EXPECT_EQ(support::shownBoxes[0].type, (UINT)MB_ICONERROR);
}

TEST_F(Lista, BulkStatusResetsKeepOrderDescriptionAndEnvelope) {
    AddEntries({{1, "Ola"}, {2, "Ala"}, {3, "Ewa"}});
    struct {
        void (*operacja)();
        uint8_t status;
    } przypadki[] = {{ListaUstawNiedostepni, 1}, {ListaWyczyscStatusy, 0}};
    for (const auto& p : przypadki) {
        SCOPED_TRACE((int)p.status);
        // The three records get 2, 3 and 4, none of them equal to a reset value, so every status
        // has to be really written in both rounds.
        uint8_t inny = 2;
        for (Kontakt* k : ListRecords()) {
            k->Status = inny++;
            strcpy(k->OpisKontaktu, "jestem");
            k->Koperta = 1;
        }
        SetViewRows(99);
        p.operacja();
        // Sorting by name would give Ala, Ewa, Ola; the unchanged order shows that the resets
        // leave the records where they are.
        EXPECT_EQ(ListAsEntries(), (Entries{{1, "Ola"}, {2, "Ala"}, {3, "Ewa"}}));
        for (Kontakt* k : ListRecords()) {
            EXPECT_EQ(k->Status, p.status);
            EXPECT_STREQ(k->OpisKontaktu, "jestem");
            EXPECT_EQ(k->Koperta, 1);
        }
        // Back from 99 to 3, so each reset refreshes the view even though the number of contacts
        // did not change.
        EXPECT_EQ(ViewRows(), 3);
    }
}

// The count follows every add and remove, including removals from the front, the middle
// and the end and of duplicates.
// A long contacts file has the list's memory made ready before the start-up reads it (while
// the About window waits): the start-up then takes hardly a page fault, and the list is the
// same, its records as zeroed as ever. A short file prepares nothing.
TEST_F(Lista, LongListsMemoryIsReadyBeforeTheStartUpReadsIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps every block in malloc's memory";
#endif
    WriteAppFile("kontakty.txt", ";;;Ala;;;1;\r\n;;;Ola;;;2;\r\n");
    KontaktPrzygotujPamiec();
    EXPECT_FALSE(platform::testing::WaitForPreparedMemory(0)) << "two contacts need nothing prepared";

    constexpr int kContacts = 6000;
    std::string tresc;
    // Written from 6000 down to 1, so the ascending order checked below has to come from the
    // start-up's sort. Adding 100000 gives every name six digits, which makes name order equal
    // number order; unpadded, Kontakt 10 would sort ahead of Kontakt 2.
    for (int i = kContacts; i >= 1; --i) tresc += ";;;Kontakt " + std::to_string(100000 + i) + ";;;" + std::to_string(i) + ";;0;;0;\r\n";
    WriteAppFile("kontakty.txt", tresc);
    KontaktPrzygotujPamiec();
    // The preparation has to be finished before measuring, or the start-up could take the page
    // faults itself.
    ASSERT_TRUE(platform::testing::WaitForPreparedMemory(20000));
    rusage przed{}, po{};
    // RUSAGE_THREAD counts the calling thread alone, so faults taken by other threads stay out of
    // the difference.
    getrusage(RUSAGE_THREAD, &przed);
    KontaktInicjacjaListy();
    getrusage(RUSAGE_THREAD, &po);
#if !defined(__SANITIZE_THREAD__)  // whose shadow memory faults on its own
    // Unprepared, the records alone would fault on some 750 pages.
    EXPECT_LT(po.ru_minflt - przed.ru_minflt, 40);
#endif
    std::vector<Kontakt*> rekordy = ListRecords();
    ASSERT_EQ(rekordy.size(), (size_t)kContacts);
    for (int i = 0; i < kContacts; ++i) {
        Kontakt* k = rekordy[(size_t)i];
        ASSERT_EQ(k->Uin, (uint32_t)(i + 1));
        ASSERT_EQ(std::string(k->Nazwa), "Kontakt " + std::to_string(100001 + i));
        // Prepared memory has to look like a fresh zeroed block, since the code relies on null
        // pages and empty texts in a new record.
        ASSERT_TRUE(k->Status == 0 && k->Koperta == 0 && k->PlikArchiwum[0] == 0 && k->OpisKontaktu[0] == 0 &&
                    k->NiewyslanaWiadomosc == nullptr && k->StronaHistorii == 0);
        for (char* strona : k->BuforRozmowy) ASSERT_EQ(strona, nullptr);
    }
    EXPECT_TRUE(platform::testing::WaitForPreparedMemory(20000)) << "the start-up closed it, the rest went back";
    platform::testing::ForgetPreparedMemory();
}

TEST_F(Lista, CountAlwaysMatchesTheWalk) {
    AddEntries({{1, "a"}, {2, "b"}, {3, "c"}, {2, "d"}, {4, "e"}});
    // Trace of the names: a leaves the front, e the end, then the first 2 takes b, the second
    // takes d, and c goes last.
    for (int32_t uin : {1, 4, 2, 2, 3}) {
        ASSERT_TRUE(KontaktUsun(uin)) << uin;
        // The result is dropped on purpose; the call is made for its own check of IloscKontaktow
        // against the walk.
        ListRecords();
    }
    EXPECT_EQ(IloscKontaktow, 0);
    EXPECT_EQ(ListaKontaktow.Pierwszy, (Kontakt*)&ListaKontaktow.Zakonczenie);
    EXPECT_EQ(ListaKontaktow.Ostatni, (Kontakt*)&ListaKontaktow);
    EXPECT_EQ(ReadAppFile("kontakty.txt"), "") << "an empty list writes an empty file";
}

// With a connection, a new contact and a removed one are announced to the server, one
// packet each, the removal only for a number that was on the list.
class ListWithServer : public ContactListTest {
protected:
    // The base fixture comes first, then the login. A failed assertion here makes gtest skip the
    // test body but still run TearDown, which must therefore cope with a connection that was never
    // made.
    void SetUp() override {
        ContactListTest::SetUp();
        auto id = support::packets::StartAndLogIn(serwer, 4321, "haslo");
        ASSERT_TRUE(id.has_value());
        polaczenieSerwera = *id;
    }
    // Undone in reverse: the client's socket closes before the server stops, and the base fixture
    // goes last.
    void TearDown() override {
        GGZamknijGniazdo();
        serwer.stop();
        ContactListTest::TearDown();
    }
    // Port 0 lets the system choose a free port, so runs side by side do not collide. Recording is
    // what gives the test packets to read back.
    ggserver::Server serwer{{.port = 0, .recordPackets = true}};
    ggserver::ConnectionId polaczenieSerwera = 0;
};

TEST_F(ListWithServer, NewAndRemovedContactsAreAnnounced) {
    ASSERT_TRUE(ListaDodajKontakt(1001, "Ala", 1));
    ASSERT_TRUE(ListaDodajKontakt(1002, "Ola", 0));  // loaded from the file: not announced
    // Not on the list, so it fails and sends nothing; of the four calls only the first and the
    // last produce a packet.
    EXPECT_FALSE(KontaktUsun(1003));
    ASSERT_TRUE(KontaktUsun(1001));
    auto pakiety = support::packets::Received(serwer, polaczenieSerwera, 2);
    ASSERT_EQ(pakiety.size(), 2u);
    EXPECT_EQ(pakiety[0].type, GGWysylaneDodaniePowiadomienia);
    // 1001 is 0x3E9, sent as four bytes with the lowest first: E9 03 00 00. The fifth byte is 3 in
    // both the add and the remove packet, so only the packet type tells them apart.
    EXPECT_EQ(pakiety[0].payload, (std::vector<uint8_t>{0xE9, 0x03, 0x00, 0x00, 0x03}));
    EXPECT_EQ(pakiety[1].type, GGWysylaneUsunieciePowiadomienia);
    EXPECT_EQ(pakiety[1].payload, (std::vector<uint8_t>{0xE9, 0x03, 0x00, 0x00, 0x03}));
}

}  // namespace
