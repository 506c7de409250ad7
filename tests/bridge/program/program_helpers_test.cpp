// Small rules of the main program: the past-track ring repair, the default
// message texts.
#include "bridge/settings/lng_messages.h"
#include "bridge/program/main_program.h"

#include <gtest/gtest.h>

using namespace bridge;

TEST(TrackRing, AnIndexOutsideTheRingIsRepairedToZero)
{
    core::SetupRec rec = core::ClearedSetupRec();
    // The pairs sit on both edges of the valid range 0 to 719: 719 is kept, while 720 and -1 both
    // become 0 rather than wrapping or clamping to the nearest end.
    for (auto [in, out] : {std::pair{0, 0}, {719, 719}, {720, 0}, {-1, 0}, {100000, 0}, {355, 355}}) {
        rec.ring_index = in;
        MainProgram::RepairTrackRingIndex(rec);
        const std::int32_t got = rec.ring_index;
        EXPECT_EQ(got, out) << in;
    }
}

TEST(LngMessages, AMissingKeyUsesTheDefaultAndAFatalMessageStopsFirst)
{
    ScriptedMessageBoxes boxes;
    LngMessages messages(boxes, nullptr);
    std::vector<std::string> order;
    // All three callbacks append to one vector, so the test checks their relative order and that
    // each ran exactly once.
    messages.onFatalStop = [&] { order.push_back("stop"); };
    boxes.onShow = [&](const BoxRequest&) { order.push_back("box"); };
    messages.afterFatal = [&] { order.push_back("switch-off"); };
    messages.ShowLngMessage(QStringLiteral("C-Map"), 115, kFatalMessage);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Error:115"));
    EXPECT_TRUE(boxes.shown[0].fatal);
    EXPECT_EQ(order, (std::vector<std::string>{"stop", "box", "switch-off"}));
    // The fatal record keeps section and number, not the "Error:115" text shown in the box.
    EXPECT_EQ(messages.lastFatal(), QStringLiteral("C-Map 115"));

    class Texts final : public IMessageTexts {
    public:
        bool message(const QString& section, int number, QString& text) const override
        {
            // Returning false leaves text untouched and makes the caller fall back to its default.
            if (section != QStringLiteral("C-Map") || number != 102) return false;
            text = QStringLiteral("No chart set installed");
            return true;
        }
        QString caption(const QString& s) const override { return s; }
    } texts;
    // The object is passed by pointer and used by the lookups below, so it must outlive them.
    messages.setTexts(&texts);
    EXPECT_EQ(messages.text(QStringLiteral("C-Map"), 102), QStringLiteral("No chart set installed"));
    // Same section but an unknown number: the default applies per message, even with texts
    // installed.
    EXPECT_EQ(messages.text(QStringLiteral("C-Map"), 104), QStringLiteral("Error:104"));
}
