/*
 * Gives each contact-list test a real list view and an empty data folder, and reads the linked
 * list back in a form that is easy to compare. SetUp publishes the view in the global OknoListy
 * before the list is initialised; TearDown empties the list while the view still exists, then
 * destroys the window and the folder. The helpers work on the program's global list, so tests
 * cannot share a process at the same time.
 */
#include "list_fixture.h"

#include <sys/stat.h>

#include "core/rdzen.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "support/data_folder.h"
#include "support/empty_list.h"

namespace {
HWND OknoTestu = nullptr;

// The contact view inside a window of its own, on the test's thread.
HWND CreateView() {
    // A window class can be registered only once per process, so later tests reuse it.
    static bool zarejestrowana = false;
    if (!zarejestrowana) {
        WNDCLASSW klasa{};
        klasa.lpfnWndProc = DefWindowProcW;
        klasa.lpszClassName = u"TestKontaktow";
        zarejestrowana = RegisterClassW(&klasa) != 0;
    }
    OknoTestu = CreateWindowExW(0, u"TestKontaktow", u"", WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    // An owner-data view stores no rows, only their count, which is why SetViewRows can change it
    // without adding contacts.
    return CreateWindowExW(0, WC_LISTVIEWW, u"",
                           WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_NOCOLUMNHEADER, 0, 0, 240, 300,
                           OknoTestu, (HMENU)2000, nullptr, nullptr);
}
}  // namespace

int ViewRows() {
    return (int)SendMessageW(OknoListy, LVM_GETITEMCOUNT, 0, 0);
}

void SetViewRows(int wiersze) {
    SendMessageW(OknoListy, LVM_SETITEMCOUNT, (WPARAM)wiersze, 0);
}

void ContactListTest::SetUp() {
    appFolder = support::NewAppDataFolder();
    dataFolderPath = support::DataFolder(appFolder);
    ASSERT_EQ(mkdir(dataFolderPath.c_str(), 0700), 0);
    platform::testing::ResetFaults();
    support::shownBoxes.clear();
    OknoListy = CreateView();
    ASSERT_NE(OknoListy, nullptr);
    // Comes last because it loads the contacts file, so the folder has to exist.
    KontaktInicjacjaListy();
}

void ContactListTest::TearDown() {
    // Failures a test left armed are cleared first, so they cannot strike during the clean-up.
    platform::testing::ResetFaults();
    EmptyTheList();  // so that tests run in one process stay clean
    DestroyWindow(OknoTestu);
    OknoListy = nullptr;
    support::RemoveAppDataFolder(appFolder);
}

void EmptyTheList() {
    support::EmptyTheContactList();
}

std::string ContactListTest::ReadAppFile(const char* nazwa) const {
    return support::ReadWholeFile(PathOf(nazwa));
}

void ContactListTest::WriteAppFile(const char* nazwa, const std::string& tresc) const {
    support::WriteWholeFile(PathOf(nazwa), tresc);
}

std::vector<Kontakt*> ListRecords() {
    std::vector<Kontakt*> rekordy;
    for (Kontakt* k = ListaKontaktow.Pierwszy; KontaktJestRekordem(k); k = k->Nastepny) {
        // This holds for the last record too, because the chain ends in a node that is not a
        // record but still links back.
        EXPECT_EQ(k->Nastepny->Poprzedni, k) << "broken back link";
        rekordy.push_back(k);
    }
    EXPECT_EQ((size_t)IloscKontaktow, rekordy.size());
    return rekordy;
}

Entries ListAsEntries() {
    Entries wpisy;
    // The cast does not lose large numbers: 4294967295 becomes -1 and turns back into 4294967295
    // in the unsigned pair.
    for (Kontakt* k : ListRecords()) wpisy.push_back({int32_t(k->Uin), std::string(k->Nazwa)});
    return wpisy;
}

void AddEntries(const Entries& wpisy) {
    for (const auto& [uin, nazwa] : wpisy) ASSERT_TRUE(ListaDodajKontakt(uin, nazwa.c_str(), 0));
}
