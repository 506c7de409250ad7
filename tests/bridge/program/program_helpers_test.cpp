// Small rules of the main program: the network check by address octets, the
// past-track ring repair, the default message texts.
#include "bridge/settings/lng_messages.h"
#include "bridge/program/main_program.h"

#include <gtest/gtest.h>

using namespace bridge;

TEST(NetworkCheck, ComparesTheFirstTwoOctetsNotSubstrings)
{
    struct Case {
        std::string exportAddress;
        std::vector<std::string> local;
        int score;
    };
    const Case cases[] = {
        {"10.1.5.7", {"10.1.20.3"}, 1},
        // "10.1." is inside "110.1.4.4" as text, but another network.
        {"10.1.5.7", {"110.1.4.4"}, 0},
        {"10.1.5.7", {"10.10.4.4"}, 0},
        {"10.1.5.7", {"127.0.0.1"}, -1},
        {"192.168.1.20", {"192.168.7.1", "127.0.0.1", "10.0.0.1"}, 0},
        {"192.168.1.20", {"192.168.7.1", "192.168.1.2"}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(MainProgram::NetworkCheckScore(c.exportAddress, c.local), c.score);
    // No usable export address: the check does nothing.
    for (const char* none : {"", "10.1", "station2", "300.1.1.1", "10.x.1.1"})
        EXPECT_EQ(MainProgram::NetworkCheckScore(none, {"10.1.1.1"}), INT32_MIN) << none;
}

TEST(TrackRing, AnIndexOutsideTheRingIsRepairedToZero)
{
    core::SetupRec rec = core::ClearedSetupRec();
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
    messages.onFatalStop = [&] { order.push_back("stop"); };
    boxes.onShow = [&](const BoxRequest&) { order.push_back("box"); };
    messages.afterFatal = [&] { order.push_back("switch-off"); };
    messages.ShowLngMessage(QStringLiteral("C-Map"), 115, kFatalMessage);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Error:115"));
    EXPECT_TRUE(boxes.shown[0].fatal);
    EXPECT_EQ(order, (std::vector<std::string>{"stop", "box", "switch-off"}));
    EXPECT_EQ(messages.lastFatal(), QStringLiteral("C-Map 115"));

    class Texts final : public IMessageTexts {
    public:
        bool message(const QString& section, int number, QString& text) const override
        {
            if (section != QStringLiteral("C-Map") || number != 102) return false;
            text = QStringLiteral("No chart set installed");
            return true;
        }
        QString caption(const QString& s) const override { return s; }
    } texts;
    messages.setTexts(&texts);
    EXPECT_EQ(messages.text(QStringLiteral("C-Map"), 102), QStringLiteral("No chart set installed"));
    EXPECT_EQ(messages.text(QStringLiteral("C-Map"), 104), QStringLiteral("Error:104"));
}
