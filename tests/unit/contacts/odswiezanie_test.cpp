// ListaOdswierz: at once on the view's thread; from another thread one request to the main
// window for any number of changes until the view's thread makes it, with the count of that
// moment; and held back over a batch, one refresh at its end.
#include <gtest/gtest.h>

#include <thread>

#include "core/rdzen.h"
#include "platform/window.h"
#include "list_fixture.h"

namespace {

int Zlecenia = 0;  // WM_ODSWIEZ_LISTE dispatched to the main window

LRESULT OknoGlowneTestu(HWND okno, UINT wiadomosc, WPARAM wParam, LPARAM lParam) {
    if (wiadomosc == WM_ODSWIEZ_LISTE) {
        ++Zlecenia;
        ListaOdswierzOczekujace();
        return 0;
    }
    return DefWindowProcW(okno, wiadomosc, wParam, lParam);
}

class Odswiezanie : public ContactListTest {
protected:
    void SetUp() override {
        ContactListTest::SetUp();
        WNDCLASSW klasa{};
        klasa.lpfnWndProc = OknoGlowneTestu;
        klasa.lpszClassName = u"TestOdswiezania";
        RegisterClassW(&klasa);
        OknoGlowne = CreateWindowExW(0, u"TestOdswiezania", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(OknoGlowne, nullptr);
        Zlecenia = 0;
    }
    void TearDown() override {
        DestroyWindow(OknoGlowne);
        OknoGlowne = nullptr;
        ContactListTest::TearDown();
    }
    // Dispatches what waits in this thread's queue.
    static void Obsluz() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    static void ZInnegoWatku(const std::function<void()>& f) { std::thread(f).join(); }
};

TEST_F(Odswiezanie, OnTheViewsThreadTheCountIsSetAtOnce) {
    IloscKontaktow = 7;
    ListaOdswierz(IloscKontaktow);
    EXPECT_EQ(ViewRows(), 7);
    Obsluz();
    EXPECT_EQ(Zlecenia, 0);
}

TEST_F(Odswiezanie, ManyChangesFromAnotherThreadAreOneRefreshWithTheLatestCount) {
    SetViewRows(0);
    ZInnegoWatku([] {
        for (int i = 1; i <= 500; ++i) {
            IloscKontaktow = i;
            ListaOdswierz(IloscKontaktow);
        }
    });
    EXPECT_EQ(ViewRows(), 0);  // nothing waited on this thread
    Obsluz();
    EXPECT_EQ(Zlecenia, 1);
    EXPECT_EQ(ViewRows(), 500);
    // Made, so the next change asks again.
    ZInnegoWatku([] {
        IloscKontaktow = 3;
        ListaOdswierz(IloscKontaktow);
    });
    Obsluz();
    EXPECT_EQ(Zlecenia, 2);
    EXPECT_EQ(ViewRows(), 3);
    IloscKontaktow = 0;
}

TEST_F(Odswiezanie, HeldBackRefreshesAreOneAtTheEndOfTheBatch) {
    SetViewRows(0);
    ZInnegoWatku([] {
        ListaOdswiezanieWstrzymaj();
        ListaOdswiezanieWstrzymaj();  // nested
        for (int i = 1; i <= 5; ++i) {
            IloscKontaktow = i;
            ListaOdswierz(IloscKontaktow);
        }
        ListaOdswiezanieWznow();
        ListaOdswiezanieWznow();
        // A batch with no refresh asked for gives none.
        ListaOdswiezanieWstrzymaj();
        ListaOdswiezanieWznow();
    });
    Obsluz();
    EXPECT_EQ(Zlecenia, 1);
    EXPECT_EQ(ViewRows(), 5);
    IloscKontaktow = 0;
}

}  // namespace
