/*
 * Runs the target dialog over a target table, an alarm manager and a message log kept in a
 * temporary database. A test fills a slot, names it in hooks.selected and calls ShowTarget, then
 * presses buttons and checks the texts, the target record, the alarms or the sentences caught in
 * sent. Payload builds a received AIS message bit by bit; it goes in through ParseNmeaBytes and
 * reaches the dialog through the bound hooks. ListToDialog adds the way in from the alarm list,
 * where a row click selects and shows a target.
 */
#include "mainwindow/dialogs/target_dialog.h"

#include "core/setup_rec.h"
#include "platform/clock.h"
#include "records/record_files.h"
#include "sensors/com_ports.h"
#include "sensors/hooks.h"
#include "sensors/sensor_settings.h"
#include "support/dialog_test_support.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace dialogs;
using namespace sensors;

namespace {

// Six-bit payload writer for the received messages of the tests.
struct Payload {
    // One entry per bit, in sending order; groups of six are formed only in armoured(), so fields
    // may have any width.
    std::vector<bool> bits;
    Payload& put(std::uint32_t v, int n)
    {
        // The highest bit goes first, as AIS fields are sent: put(14, 6) appends 001110.
        for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
        return *this;
    }
    Payload& text(const std::string& s)
    {
        // AIS six-bit text keeps codes 32 to 63 and moves 64 to 95 down to 0 to 31: a space stays
        // 32 and 'S' (83) becomes 19. Lower-case letters have no code of their own, so callers
        // pass capitals.
        for (char ch : s) put(std::uint32_t(ch < 64 ? ch : ch - 64) & 0x3F, 6);
        return *this;
    }
    std::string armoured() const
    {
        std::string out;
        for (std::size_t i = 0; i < bits.size(); i += 6) {
            std::uint8_t v = 0;
            // Past the end of bits a zero is shifted in, which fills a short last group on the
            // right; the size test also keeps the index in range.
            for (std::size_t k = 0; k < 6; ++k) v = std::uint8_t(v << 1 | (i + k < bits.size() && bits[i + k]));
            out += armourSymbol(v);
        }
        return out;
    }
};

// Sets up everything the dialog works on afresh for each test. Members are built in declaration
// order, so those handed on by reference, such as rec, clock and hooks before nmea and targets,
// must stay declared ahead of their users. The link's callback records the channel and sentence in
// sent instead of writing to a port, and reports success.
class TargetDialogTest : public ::testing::Test {
protected:
    TargetDialogTest()
        : rec(core::ClearedSetupRec()),
          nmea(rec, sink, window, clock),
          targets(nmea, hooks),
          link(nullptr, [this](int k, const std::string& s) {
              sent.emplace_back(k, s);
              return true;
          })
    {
        dialogs_test::ensureApplication();
        // The process id keeps test processes running side by side out of each other's folder;
        // remove_all clears what an earlier process with the same id may have left.
        folder = std::filesystem::temp_directory_path() / ("target-dialog-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        objDb = records::IsamDatabase::open(folder, records::objectFileSets(), records::IsamDatabase::Durability::Full);
        targets.infoFile = objDb->file(records::kInfoFile);
        InstallTargetHandlers(nmea, targets);
        rec.mmsi = 257123000;
        rec.sensor_table.sensor_port[SlotAisTransponder] = 1;  // COM1: channel 0
        nmea.own.OwnLat = 59.0;
        nmea.own.OwnLon = 10.5;
        clock.setNow(std::chrono::sys_days{std::chrono::year{2026} / 6 / 14} + std::chrono::hours{12});
        dialog = std::make_unique<TargetDialog>(targets, manager, link, frame, hooks);
        // targets got its reference to hooks before the dialog existed, so the dialog can only be
        // bound here, once it is built.
        hooks.bind(dialog.get());
    }
    // The order matters: the dialog goes before the database it works with, and the database is
    // closed before its folder is removed.
    ~TargetDialogTest() override
    {
        dialog.reset();
        objDb.reset();
        std::filesystem::remove_all(folder);
    }

    // Fills a slot with a complete AIS target whose values give the texts checked below. The
    // reference points into the table, so a test can turn it into a radar or lost target
    // afterwards.
    TargetRecord& aisTarget(int slot)
    {
        TargetRecord& t = targets.slot(slot);
        t.id = 244000001;
        t.type = KindAisPosition;
        t.status = 'T';
        t.bearing = 12.3f;
        t.distance = 4.25f;
        t.course = 271.0f;
        t.speed = 11.5f;
        t.cpa = 0.75f;
        t.tcpa = 12.5f;
        t.pos = core::geoPointFromDegrees(59.1, 10.6);
        t.ais.mmsi = 244000001;
        t.ais.Hdg = 270;
        t.ais.rateOfTurn = 20;
        t.ais.navStatus = 0;
        t.ais.channel = 'B';
        t.aisStatic.shipType = 71;
        t.aisStatic.imo = 9123456;
        std::strcpy(t.aisStatic.callSign, "PBXY");
        std::strcpy(t.aisStatic.name, "NORDIC STAR");
        std::strcpy(t.aisStatic.destination, "ROTTERDAM");
        t.aisStatic.etaDay = 15;
        t.aisStatic.etaMonth = 6;
        // Hour 24 and minute 60 are the AIS values for "not available", so the panel shows the
        // date with --:-- for the time.
        t.aisStatic.etaHour = 24;
        t.aisStatic.etaMinute = 60;
        t.aisStatic.toBow = 100;
        t.aisStatic.toStern = 20;
        t.aisStatic.toPort = 9;
        t.aisStatic.toStarboard = 9;
        t.aisStatic.draught = 73;
        std::strcpy(t.info, "NORDIC STAR");
        return t;
    }

    QString text(const char* name) { return dialog->field(QString::fromLatin1(name))->text(); }

    std::filesystem::path folder;
    core::SetupRec rec;
    platform::FakeClock clock;
    NullAlarmSink sink;
    NullMainWindowHooks window;
    TargetDialogHooks hooks;
    NmeaContext nmea;
    TargetContext targets;
    std::vector<std::pair<int, std::string>> sent;
    TransponderLink link;
    // Time in days for the alarm manager, apart from clock; the manager's callback reads it at
    // each call, so a test can move it on.
    double now = 46000.5;
    alarms::AlarmManager manager{[this] { return now; }, nullptr};
    FakeMainFrame frame;
    std::unique_ptr<records::IsamDatabase> objDb;
    std::unique_ptr<TargetDialog> dialog;
};

}  // namespace

TEST_F(TargetDialogTest, AnAisTargetShowsItsDataAndAisPanel)
{
    aisTarget(5);
    hooks.selected = 5;
    dialog->ShowTarget();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->height(), dialog->basicHeight());
    EXPECT_EQ(dialog->windowTitle(), "AIS target");
    EXPECT_EQ(text("txId"), "  PBXY");
    EXPECT_EQ(text("txArpaBrg"), QString::fromUtf8("012.3 °"));
    EXPECT_EQ(text("txArpaCpa"), "0.75 NM");
    EXPECT_EQ(text("txArpaLat"), QString::fromUtf8(" 59° 06.000' N"));
    EXPECT_EQ(dialog->infoEdit().text(), "NORDIC STAR");

    dialog->aisButton().click();
    EXPECT_EQ(dialog->height(), dialog->panelHeight());
    EXPECT_EQ(dialog->panels().currentWidget(), dialog->aisPanel());
    // AIS codes the rate of turn as 4.733 times the square root of degrees per minute: (20 /
    // 4.733) squared is 17.9, shown as 18.
    EXPECT_EQ(text("pnRot"), QString::fromUtf8("18 °/m."));
    // Ship type 71 is split: the tens give the type, 70, and the last digit 1 the cargo category A
    // on the next line.
    EXPECT_EQ(text("pnType"), "70  Cargo ship");
    EXPECT_EQ(text("pnCargo"), "Hazard or pollutant cat. A");
    EXPECT_EQ(text("pnEta"), "15/06 --:--");
    // Length is bow plus stern, 100 + 20, and breadth port plus starboard, 9 + 9; the draught of
    // 73 is in tenths of a metre.
    EXPECT_EQ(text("pnSize"), "len:120  brd:18  drg:7.3 m.");
    EXPECT_EQ(text("pnImo"), "009123456");
    dialogs_test::grabToPng(*dialog, "target_dialog_ais");

    // The info text typed becomes the target's.
    dialog->infoEdit().clear();
    QTest::keyClicks(&dialog->infoEdit(), "PILOT");
    EXPECT_STREQ(targets.slot(5).info, "PILOT");
}

// What closing does depends on the danger value: 1 becomes 5 and the target stays, while 2 frees
// the slot. A target with status 'L' is freed by hiding alone, without the button. When a slot is
// freed, its alarm must not stay active.
TEST_F(TargetDialogTest, CloseAcknowledgesOrRemovesAndALostTargetIsFreedOnHide)
{
    TargetRecord& t = aisTarget(3);
    t.type = KindRadar;
    t.id = 7;
    t.danger = 1;
    // The slot number is the alarm's source, which ties the alarm to its target.
    manager.RaiseAlarm(3, alarms::code::Cpa, "CPA");
    hooks.selected = 3;
    dialog->ShowTarget();
    EXPECT_EQ(dialog->windowTitle(), "Radar target");
    dialog->btnOKClick();
    EXPECT_EQ(t.danger, 5);
    EXPECT_EQ(t.id, 7);
    EXPECT_EQ(manager.entries().size(), 1u);

    t.danger = 2;
    dialog->ShowTarget();
    dialog->btnOKClick();
    EXPECT_EQ(t.id, kFreeSlot);
    // The alarm may be gone or still listed, as long as it is no longer active.
    EXPECT_TRUE(manager.entries().empty() || !manager.entries()[0].active);

    TargetRecord& lost = aisTarget(4);
    lost.type = KindRadar;
    lost.status = 'L';
    manager.RaiseAlarm(4, alarms::code::CpaWarning, "CPA warning");
    hooks.selected = 4;
    dialog->ShowTarget();
    dialog->hide();
    EXPECT_EQ(lost.id, kFreeSlot);
    for (const auto& e : manager.entries())
        if (e.source == 4) { EXPECT_FALSE(e.active); }
}

TEST_F(TargetDialogTest, AReceivedSafetyMessageIsLoggedAndShown)
{
    Payload p;
    // A safety broadcast: message type 14, repeat indicator, sender's MMSI, two spare bits, then
    // the text.
    p.put(14, 6).put(0, 2).put(244000001, 30).put(0, 2).text("STORM WARNING");
    std::string s = "!AIVDM,1,1,,A," + p.armoured() + ",0";
    // The checksum covers the finished sentence, so it is added last.
    AppendNmeaChecksum(s);
    ParseNmeaBytes(nmea, 0, s.data(), s.size());

    EXPECT_TRUE(dialog->isVisible());
    // The message opens the dialog on the own AIS record, though no target was selected.
    EXPECT_EQ(dialog->shownSlot(), kOwnAisSlot);
    EXPECT_EQ(dialog->panels().currentWidget(), dialog->messagePanel());
    EXPECT_TRUE(dialog->panels().isVisible());
    EXPECT_TRUE(dialog->safetyChoice().isChecked());
    EXPECT_EQ(dialog->messageText().toPlainText(), "STORM WARNING");
    EXPECT_TRUE(dialog->messageList().currentText().endsWith("Bd.Safe"));
    dialogs_test::grabToPng(*dialog, "target_dialog_message");

    // The log holds it; opening the panel of the own AIS record lists it.
    dialog->messageButton().setChecked(true);
    // setChecked() does not emit clicked(), so the click handler is called directly.
    dialog->btnMessClick();
    ASSERT_EQ(dialog->messageList().count(), 1);
    EXPECT_EQ(dialog->messageText().toPlainText(), "STORM WARNING");
}

TEST_F(TargetDialogTest, SendingATypedMessageLogsItAndUsesTheNextSequenceId)
{
    targets.AisPortIndex = 12;  // network input 1
    TargetRecord& own = targets.slot(kOwnAisSlot);
    own.type = KindOwnAis;
    own.ais.mmsi = 257123000;
    hooks.selected = kOwnAisSlot;
    dialog->ShowTarget();
    dialog->messageButton().setChecked(true);
    dialog->btnMessClick();
    dialog->btnNewClick();
    QTest::keyClicks(&dialog->messageText(), "sos~ at 5");
    // The AIS character set has neither lower-case letters nor '~', so typing is turned into
    // capitals and the '~' is dropped.
    EXPECT_EQ(dialog->messageText().toPlainText(), "SOS AT 5");
    dialog->safetyChoice().setChecked(true);
    dialog->btnSendClick();
    ASSERT_EQ(sent.size(), 1u);
    // Port index 12 goes out on channel 1, and 13 on channel 2 in the voyage data test.
    EXPECT_EQ(sent[0].first, 1);
    // rfind with position 0 tests only the start of the sentence. The third field is the sequence
    // id, 0 for this first message; the next line finds it moved on to 1.
    EXPECT_EQ(sent[0].second.rfind("!AIBBM,1,1,0,0,14,", 0), 0u) << sent[0].second;
    EXPECT_EQ(dialog->sequence().current(), 1);
    // The log is read back from the info file, so this checks what was stored and not what the
    // dialog shows.
    const auto log = readMessageLog(*targets.infoFile, targets.NowUtc(), 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, "SOS AT 5");
    EXPECT_TRUE(log[0].header.ends_with("  Broadcast   Tx Safe"));

    // The transponder alarm: acknowledged with its number.
    targets.PendingAisAlarm = 7;
    dialog->showTransponderAlarm("ALARM -- ALARM -- ALARM -- ALARM", "ANTENNA FAULT");
    // Confirming sends the acknowledgement with the pending number, resets that to -1 and closes
    // the dialog.
    dialog->btnConfirmClick();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].second.rfind("$AIACK,7*", 0), 0u);
    EXPECT_EQ(targets.PendingAisAlarm, -1);
    EXPECT_FALSE(dialog->isVisible());
}

// While the voyage data are being edited the dialog must not refresh, or incoming data would
// overwrite the input. Setting them ends the editing, sends the sentence, remembers the
// destination and lets the display catch up.
TEST_F(TargetDialogTest, OwnVoyageDataAreEditedWithoutRefreshAndSent)
{
    targets.AisPortIndex = 13;
    TargetRecord& own = targets.slot(kOwnAisSlot);
    own.type = KindOwnAis;
    own.ais.mmsi = 257123000;
    own.aisStatic.shipType = 70;
    own.aisStatic.draught = 62;
    std::strcpy(own.aisStatic.destination, "OSLO");
    rec.ais_persons = 14;
    hooks.selected = kOwnAisSlot;
    dialog->ShowTarget();
    dialog->btnOwnClick();
    EXPECT_TRUE(dialog->editing());
    EXPECT_EQ(hooks.activeDialogCode, 2);
    EXPECT_EQ(dialog->height(), dialog->fullHeight());
    EXPECT_EQ(dialog->typeList().currentIndex(), 19);
    EXPECT_EQ(dialog->destinationList().currentText(), "OSLO");
    EXPECT_EQ(dialog->draughtEdit().text(), "06.2");
    dialogs_test::grabToPng(*dialog, "target_dialog_voyage");

    // New target data while editing change nothing.
    own.ais.Sog = 123;
    // A speed of 123 tenths would read 12.3 kn; the text stays at 0.0 until editing ends.
    dialog->Update();
    EXPECT_EQ(text("txArpaSog"), "0.0 kn");

    // A comma separates fields in an NMEA sentence, so the one typed here has to become a space.
    dialog->destinationList().setEditText("BERGEN,NO");
    // Each part is beyond its range and is brought back to the limit: day 31, month 12, time
    // 23:59, sent as 235900,31,12.
    dialog->etaEdit().setText("32/13  25:61");
    dialog->statusList().setCurrentIndex(1);
    dialog->btnSetClick();
    EXPECT_FALSE(dialog->editing());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 2);
    // Cutting at '*' leaves the checksum out of the comparison. The fields are ship type, draught,
    // persons, destination, arrival time, day and month, and the status chosen above.
    EXPECT_EQ(sent[0].second.substr(0, sent[0].second.find('*')), "$AIVSD,70,6.2,14,BERGEN NO,235900,31,12,1,");
    EXPECT_STREQ(rec.ais_destinations[0], "BERGEN NO");
    EXPECT_EQ(text("txArpaSog"), "12.3 kn");
}

#include "mainwindow/dialogs/alarm_list_window.h"

namespace {

// The alarm list bound to the target dialog as the main window binds them.
struct ListToDialog final : IAlarmListHost {
    TargetDialogHooks& hooks;
    explicit ListToDialog(TargetDialogHooks& h) : hooks(h) {}
    void showLookAheadAlerts() override {}
    void inspectChartObject(const alarms::TAlarm&) override {}
    // The selection must be set first, because ShowTargetDialog is given no slot.
    void showTarget(int slot) override
    {
        hooks.SetSelectedTarget(slot);
        hooks.ShowTargetDialog();
    }
    void setInspectorHeight(int) override {}
    void hideInspector() override {}
    void releaseAlertButton() override {}
};

}  // namespace

// Follows a row click through the list, the host and the hooks to the dialog. Opening the target
// this way must leave the CPA alarm unacknowledged.
TEST_F(TargetDialogTest, AClickOnACpaRowOfTheAlarmListOpensThatTarget)
{
    TargetRecord& t = aisTarget(9);
    t.type = KindRadar;
    t.id = 31;
    manager.RaiseAlarm(9, alarms::code::Cpa, "CPA alarm");
    // One minute, as a fraction of a day. It makes the second alarm newer, which puts it in row 0
    // and the CPA alarm in row 1.
    now += 1.0 / 1440.0;
    manager.RaiseAlarm(1, alarms::code::Offtrack, "");
    ListToDialog bind(hooks);
    AlarmListWindow list(manager, frame, bind);
    list.show();
    ASSERT_EQ(list.entries().size(), 2u);
    list.clickRow(1);  // the older CPA row
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->shownSlot(), 9);
    EXPECT_EQ(text("txArpaId"), "31");
    EXPECT_TRUE(manager.IsUnacknowledged(alarms::code::Cpa));
}
