// Our 6.0 client (the real program, headless) and a libgadu user, as finch runs it, on our
// server: each sees the other's status and description, and they chat both ways with Polish
// letters, "<b>" and "&" exact in the libgadu user's UTF-8 and in our archive's Windows-1250;
// and a list a libgadu program put on the server, in any of its forms, is what our client's
// import brings in.
//
// This file is compiled with the program's Windows-1250 character set: narrow literals are
// Windows-1250, the libgadu side's UTF-8 texts are u8 literals.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "accounts_file.h"
#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/ustawienia.h"
#include "e2e/libgadu/peer.h"
#include "gg_server.h"
#include "platform/testing.h"
#include "support/prepared_data.h"
#include "web_server.h"

using namespace platform::headless;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kFinch = 3001;
constexpr int kLimit = support::kTimeoutMs;
constexpr int GG_ACK_DELIVERED_VALUE = 2;  // the server's "delivered"

std::string Utf8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}

const std::string kPassword = Utf8(u8"zażółć");
const std::string kFinchDescription = Utf8(u8"na zajęciach – gęślą");
const std::string kOurDescription = "w domu, źdźbło";  // Windows-1250
const std::string kOurDescriptionUtf8 = Utf8(u8"w domu, źdźbło");
const std::u16string kToFinch = u"zażółć gęślą jaźń <b> & koniec";
const std::string kToFinchUtf8 = Utf8(u8"zażółć gęślą jaźń <b> & koniec");
const std::string kFromFinchUtf8 = Utf8(u8"odpowiedź: jaźń & <i>źdźbło</i>");
const std::string kFromFinch = "odpowiedź: jaźń & <i>źdźbło</i>";  // Windows-1250

class Mixed : public ::testing::Test {
protected:
    void SetUp() override {
        SYSTEMTIME start = {2026, 5, 2, 5, 9, 5, 0, 0};
        platform::testing::UseTestClock(1000 * 1000, start);
        setenv("BROWSER", "true", 1);
        server_ = std::make_unique<ggserver::Server>(ggserver::Config{.port = 0});
        server_->addAccount({.number = 1001, .password = "tajne"});
        server_->addAccount(
            {.number = kFinch, .password = ggserver::utf8ToCp1250(kPassword), .passwordUtf8 = kPassword});
        server_->start();
        web_ = std::make_unique<ggserver::WebServer>(ggserver::WebConfig{.port = 0});
        web_->start();
        snprintf(UstawieniaSerwerGG, sizeof UstawieniaSerwerGG, "127.0.0.1");
        UstawieniaPortGG = server_->port();
        snprintf(UstawieniaSerwerWersji, sizeof UstawieniaSerwerWersji, "127.0.0.1");
        UstawieniaPortWersji = web_->port();
    }
    void TearDown() override {
        peer_.reset();
        Stop();
        if (server_) server_->stop();
        if (web_) web_->stop();
        platform::testing::UseRealClock();
        support::RemoveFolder(appData_);
    }

    // The libgadu user, logged in with finch's features and a description, watching 1001.
    void FinchLogsIn(int protocol) {
        peer_ = std::make_unique<mixed::FinchPeer>(server_->port(), kFinch, kPassword, protocol, kFinchDescription);
        ASSERT_TRUE(peer_->loggedIn());
        peer_->watch(1001);
    }
    // Our client, logged in on its automatic connection with a description, Finch its contact.
    void OursLogsIn() {
        appData_ = support::NewAppData();
        support::WriteDataFile(appData_, "kontakty.txt", support::ContactsFile({{"Finch", kFinch}}));
        support::WriteConfiguration(appData_, 1001, FlagaAutopolaczenie, "tajne", kOurDescription.c_str());
        ASSERT_TRUE(support::StartProgram(appData_));
        ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"O programie"; }, kLimit));
        PressSoftKey(1);
        ASSERT_TRUE(server_->waitForLogin(1001, 10s).has_value());
        ASSERT_TRUE(WaitFor([] { return SoftKeyLabel(1) == u"Kontakty" && !TopMessageBox(); }, kLimit));
        PressKey(VK_DOWN);
        ASSERT_TRUE(WaitFor([] { return WybranyKontakt.load() == kFinch; }, kLimit));
    }
    // Finch's record in our client: status and description.
    static std::pair<int, std::string> FinchAsWeSeeIt() {
        std::pair<int, std::string> seen{0, ""};
        ListaZablokuj();
        if (Kontakt* k = KontaktZnajdzUinDoOdczytu(kFinch)) seen = {k->Status, k->OpisKontaktu};
        ListaOdblokuj();
        return seen;
    }
    static std::string Archive(const std::string& appData) {
        std::string content;
        support::ReadDataFile(appData, "Archiwum/3001/2026-05-05 9.05", &content);
        return content;
    }

    std::unique_ptr<ggserver::Server> server_;
    std::unique_ptr<ggserver::WebServer> web_;
    std::unique_ptr<mixed::FinchPeer> peer_;
    std::string appData_;
};

class MixedVersions : public Mixed, public ::testing::WithParamInterface<int> {};

TEST_P(MixedVersions, StatusesDescriptionsAndMessagesCrossBothWays) {
    FinchLogsIn(GetParam());
    OursLogsIn();

    // Each sees the other's status and description.
    auto ours = peer_->waitAvailableWithDescription(1001);
    ASSERT_TRUE(ours) << "the libgadu user never saw our status";
    EXPECT_EQ(*ours, kOurDescriptionUtf8);
    ASSERT_TRUE(WaitFor([] { return FinchAsWeSeeIt().first == 4; }, kLimit));
    EXPECT_EQ(FinchAsWeSeeIt().second, "na zajęciach – gęślą");

    // Ours to Finch.
    ASSERT_TRUE(ChooseMenu({u"Kontakty", u"Rozmowa"}));
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"Finch (3001)" && SoftKeyLabel(2) == u"Wyślij"; }, kLimit));
    Type(kToFinch);
    ASSERT_TRUE(WaitFor([] { return ControlText(IDC_WIADOMOSC) == kToFinch; }, kLimit));
    PressSoftKey(2);
    auto got = peer_->waitMessageFrom(1001);
    ASSERT_TRUE(got) << "nothing reached the libgadu user";
    EXPECT_EQ(*got, kToFinchUtf8);

    // Finch to ours: shown, and archived in Windows-1250 after ours.
    peer_->send(1001, kFromFinchUtf8);
    EXPECT_EQ(peer_->waitAck(), GG_ACK_DELIVERED_VALUE);
    std::string expected = "09:05<zażółć gęślą jaźń <b> & koniec\r\n09:05>" + kFromFinch + "\r\n";
    std::string appData = appData_;
    EXPECT_TRUE(WaitFor([&] { return Archive(appData) == expected; }, kLimit)) << Archive(appData);
}

INSTANTIATE_TEST_SUITE_P(Finch, MixedVersions, ::testing::Values(0, 0x2e),
                         [](const auto& info) { return info.param == 0 ? std::string("V11") : std::string("V80"); });

struct ListForm {
    const char* name;
    int format;  // 0: the old form; 1 and 2: the newer one, GG 7.0 lines or GG 10 XML
    std::string list;
};

void PrintTo(const ListForm& f, std::ostream* os) {
    *os << f.name;
}

class ImportFromServer : public Mixed, public ::testing::WithParamInterface<ListForm> {};

TEST_P(ImportFromServer, OurClientImportsWhatALibgaduProgramPut) {
    {
        mixed::FinchPeer other(server_->port(), 1001, "tajne", 0x2e, Utf8(u8"w biegu"));
        ASSERT_TRUE(other.loggedIn());
        ASSERT_TRUE(other.putList(GetParam().format, GetParam().list));
    }
    appData_ = support::NewAppData();
    support::WriteConfiguration(appData_, 1001, FlagaAutopolaczenie, "tajne", "");
    ASSERT_TRUE(support::StartProgram(appData_));
    ASSERT_TRUE(WaitFor([] { return TopWindowTitle() == u"O programie"; }, kLimit));
    PressSoftKey(1);
    ASSERT_TRUE(WaitFor([] { return TopMessageBox() && TopMessageBox()->caption == u"Import kontaktów"; }, kLimit));
    ASSERT_TRUE(AnswerMessageBox(u"Tak"));
    auto names = [] {
        std::vector<std::string> seen;
        ListaZablokuj();
        for (int32_t n : {3001, 3002})
            if (Kontakt* k = KontaktZnajdzUinDoOdczytu(n)) seen.push_back(k->Nazwa);
        ListaOdblokuj();
        return seen;
    };
    ASSERT_TRUE(WaitFor([&] { return names().size() == 2; }, kLimit));
    EXPECT_EQ(names(), (std::vector<std::string>{"Gęś", "Żaneta"}));  // Windows-1250
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ImportFromServer,
    ::testing::Values(ListForm{"OldForm", 0, Utf8(u8";;;Gęś;;;3001;;0;;0;\r\n;;;Żaneta;;;3002;;0;;0;\r\n")},
                      ListForm{"NewerFormLines", 1, Utf8(u8";;;Gęś;;;3001;;0;;0;\r\n;;;Żaneta;;;3002;;0;;0;\r\n")},
                      ListForm{"NewerFormXml", 2,
                               Utf8(u8"<ContactBook><Groups/><Contacts>"
                                    u8"<Contact><Guid>a</Guid><GGNumber>3001</GGNumber><ShowName>Gęś</ShowName></Contact>"
                                    u8"<Contact><Guid>b</Guid><GGNumber>3002</GGNumber><ShowName>Żaneta</ShowName>"
                                    u8"</Contact></Contacts></ContactBook>")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
