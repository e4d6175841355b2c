// The contacts file "kontakty.txt": what each kind of line loads, bad content, the writer
// and the round trip.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "contacts/kontakty.h"
#include "core/rdzen.h"
#include "platform/testing.h"
#include "list_fixture.h"

namespace {

using platform::testing::FailNth;
using platform::testing::Fault;

const char* const OstrzezenieFormatu = "ListaWczytaj(): Nieprawidłowy format pliku kontaktów";

class PlikKontaktow : public ContactListTest {
protected:
    Entries Wczytaj(const std::string& tresc) {
        EmptyTheList();
        WriteAppFile("kontakty.txt", tresc);
        ListaWczytaj();
        return ListAsEntries();
    }
    bool Ostrzezono() const { return ReadAppFile("log.txt").find(OstrzezenieFormatu) != std::string::npos; }
};

TEST_F(PlikKontaktow, MissingFileLoadsNothingQuietly) {
    ListaWczytaj();
    EXPECT_TRUE(ListAsEntries().empty());
    EXPECT_TRUE(support::shownBoxes.empty());
    EXPECT_EQ(ReadAppFile("log.txt"), "");
}

TEST_F(PlikKontaktow, EachKindOfLine) {
    const std::string pole40(40, 'N');
    struct {
        const char* opis;
        std::string tresc;
        Entries wynik;
        bool ostrzezenie;  // the format warning reaches the log
    } przypadki[] = {
        {"own line", ";;;Ala;;;1234;;0;;0;\r\n", {{1234, "Ala"}}, false},
        {"line feed only", ";;;Ala;;;1234;;0;;0;\n;;;Ola;;;5;;0;;0;\n", {{1234, "Ala"}, {5, "Ola"}}, false},
        {"no last line end", ";;;Ala;;;1234;;0;;0;\r\n;;;Ola;;;5", {{1234, "Ala"}, {5, "Ola"}}, false},
        {"empty number", ";;;Ala;;;;;0;;0;\r\n", {}, false},
        {"number zero", ";;;Ala;;;0;;0;;0;\r\n", {}, false},
        {"number not a number", ";;;Ala;;;abc;;0;\r\n", {}, false},
        {"number followed by text", ";;;Ala;;;12ab;\r\n", {{12, "Ala"}}, false},
        {"negative number", ";;;Ala;;;-7;\r\n", {}, false},
        {"numbers of 2^31 and more",
         ";;;Duzy;;;2147483648;\r\n;;;Wielki;;;4294967295;\r\n;;;Dziesiec;;;1234567890;\r\n",
         {{2147483648u, "Duzy"}, {4294967295u, "Wielki"}, {1234567890, "Dziesiec"}},
         false},
        {"number past 32 bits", ";;;Ala;;;4294967296;\r\n;;;Ola;;;2147483647;\r\n", {{2147483647, "Ola"}}, false},
        {"field 3 of 40 bytes", ";;;" + pole40 + ";;;77;\r\n", {{77, std::string(32, 'N')}}, false},
        {"empty field 3", ";;;;;;88;;0;;0;\r\n", {{88, ""}}, true},
        {"other fields full of text",
         "Jan;Kowalski;Janek;Jasio;grupa;x;4321;jan@poczta;0;12;0;\r\n",
         {{4321, "Jasio"}},
         false},
        {"7.0 export",
         "GG70ExportString,;;;;;;;;;;\r\n;;;Ala;;;1;\r\nGG70ExportString,a;b;c;Zły;e;f;66;\r\n",
         {{1, "Ala"}},
         false},
        {"too few fields", "Ala;1234\r\n", {}, true},
        {"name carried over a short line", ";;;Ala;;;1;\r\nx;y\r\n;;;;;;3;\r\n", {{1, "Ala"}, {3, ""}}, true},
        {"Polish and binary bytes", ";;;Łoś\x01\xff;;;9;\r\n", {{9, "Łoś\x01\xff"}}, false},
        {"zero byte ends the piece", std::string(";;;Ab\0cd;;;8;\r\n;;;Ola;;;5;\r\n", 28), {{5, "Ola"}}, false},
        {"semicolon in a name does not come back", ";;;Ala;Ola;;;3;\r\n", {}, false},
    };
    for (const auto& p : przypadki) {
        SCOPED_TRACE(p.opis);
        WriteAppFile("log.txt", "");
        EXPECT_EQ(Wczytaj(p.tresc), p.wynik);
        EXPECT_EQ(Ostrzezono(), p.ostrzezenie);
        EXPECT_TRUE(support::shownBoxes.empty());
    }
}

// A line is read 254 bytes at a time and each piece is a line of its own: a long line
// cannot overrun anything, and the lines after it load.
TEST_F(PlikKontaktow, LongLinesAreReadInPieces) {
    std::string dluga = ";;;" + std::string(250, 'x') + ";;;5;\r\n";  // its number falls into the second piece
    std::string kawalek = std::string(254, 'y');
    std::string drugiKawalek = ";;;Ewa;;;6;\r\n";  // the second piece of a 267-byte line is a line itself
    EXPECT_EQ(Wczytaj(dluga + kawalek + drugiKawalek + ";;;Ola;;;7;\r\n"), (Entries{{6, "Ewa"}, {7, "Ola"}}));
}

TEST_F(PlikKontaktow, TensOfThousandsOfLines) {
    std::string tresc;
    for (int i = 1; i <= 30000; ++i)
        tresc += ";;;Kontakt " + std::to_string(i) + ";;;" + std::to_string(i) + ";;0;;0;\n";
    Entries wpisy = Wczytaj(tresc);
    ASSERT_EQ(wpisy.size(), 30000u);
    EXPECT_EQ(wpisy.front(), (std::pair<uint32_t, std::string>{1, "Kontakt 1"}));
    EXPECT_EQ(wpisy.back(), (std::pair<uint32_t, std::string>{30000, "Kontakt 30000"}));
}

TEST_F(PlikKontaktow, WrittenListReadsBackInFileOrder) {
    const std::string nazwa32(32, 'z');
    Entries wpisy = {{1234, "Ala"}, {4294967291u, "Źdźbło"}, {2147483648u, nazwa32}, {7, ""}, {1234, "Ala"}};
    AddEntries(wpisy);
    for (Kontakt* k : ListRecords()) {
        k->Status = 2;
        KopiujTekst(k->OpisKontaktu, ROZMIAR_OPISU_KONTAKTU, "opis");
    }
    ASSERT_TRUE(ListaZapisz());
    EXPECT_EQ(ReadAppFile("kontakty.txt").substr(0, 22), ";;;Ala;;;1234;;0;;0;\r\n");
    EmptyTheList();
    ListaWczytaj();
    EXPECT_EQ(ListAsEntries(), wpisy);
    for (Kontakt* k : ListRecords()) {
        EXPECT_EQ(k->Status, 0) << "statuses are not stored";
        EXPECT_STREQ(k->OpisKontaktu, "");
    }
}

TEST_F(PlikKontaktow, StartUpLoadsClearsAndSorts) {
    WriteAppFile("kontakty.txt", ";;;Ola;;;1;\r\n;;;ewa;;;2;\r\n;;;Ala;;;3;\r\n");
    KontaktInicjacjaListy();
    EXPECT_EQ(ListAsEntries(), (Entries{{3, "Ala"}, {2, "ewa"}, {1, "Ola"}}));
    for (Kontakt* k : ListRecords()) EXPECT_EQ(k->Status, 0);
}

// The new list goes to a temporary file first, so a file that cannot be written leaves
// the old one (here a folder stands where the file should be) and the list as they were.
TEST_F(PlikKontaktow, FailedWriteKeepsEverythingAndTellsTheUser) {
    AddEntries({{1, "Ala"}});
    ASSERT_EQ(mkdir(PathOf("kontakty.txt").c_str(), 0700), 0);
    EXPECT_FALSE(ListaZapisz());
    struct stat st {};
    ASSERT_EQ(stat(PathOf("kontakty.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(ListAsEntries(), (Entries{{1, "Ala"}}));
    ASSERT_EQ(support::shownBoxes.size(), 1u);
    EXPECT_EQ(support::shownBoxes[0].text, u"Błąd otwarcia pliku kontaktów");
    EXPECT_EQ(support::shownBoxes[0].caption, u"Błąd");
    EXPECT_EQ(support::shownBoxes[0].type, (UINT)MB_ICONERROR);
}

TEST_F(PlikKontaktow, LoaderWithoutMemoryReadsNothing) {
    char tresc[] = ";;;Ala;;;1;\r\n";
    for (int n : {1, 2}) {  // the name buffer, then the line buffer
        SCOPED_TRACE(n);
        support::shownBoxes.clear();
        FILE* strumien = fmemopen(tresc, sizeof tresc - 1, "r");
        ASSERT_NE(strumien, nullptr);
        FailNth(Fault::Alloc, n);
        ListaWczytajZeStrumienia(strumien);
        fclose(strumien);
        EXPECT_TRUE(ListAsEntries().empty());
        ASSERT_EQ(support::shownBoxes.size(), 1u);
        EXPECT_EQ(support::shownBoxes[0].text, u"Błąd alokacji pamięci");
    }
}

}  // namespace
