// Delivery's own failure: a sender who cannot be added as a contact (memory runs out) is
// reported, and the message is dropped without a trace in the archive or the pages.
#include <gtest/gtest.h>

#include <filesystem>

#include "contacts/kontakty.h"
#include "conversations/rozmowy.h"
#include "core/rdzen.h"
#include "platform/testing.h"
#include "support/data_folder.h"
#include "support/message_box_double.h"

namespace {

class Dostarczanie : public support::DataFolderTest {};

TEST_F(Dostarczanie, ASenderThatCannotBeAddedIsReportedAndTheMessageDropped) {
    DzwiekWiadomosci = 1;  // no second of vibration
    for (int n = 1; n <= 20; ++n) platform::testing::FailNth(platform::testing::Fault::Alloc, n);
    GGPokazWiadomosc(777, "halo");
    platform::testing::ResetFaults();

    EXPECT_EQ(KontaktZnajdzUin(777), nullptr);
    ASSERT_FALSE(support::shownBoxes.empty());
    EXPECT_EQ(support::shownBoxes.back().text, u"GGPokazWiadomosc(): Błąd dodania nowego kontaktu");
    EXPECT_EQ(support::shownBoxes.back().caption, u"Błąd");
    EXPECT_EQ(support::shownBoxes.back().owner, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dataFolder() + "/Archiwum"));
}

}  // namespace
