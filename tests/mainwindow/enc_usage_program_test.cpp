// The ENC usage log inside the running program on the demo chart: the
// one-second tick writes the demo cell into the slot of the current minute,
// the "12 h. ENC use" report names it, and the archive made of the ring
// carries a CRC that verifies (and fails once a byte is changed).
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"
#include "mainwindow/dialogs/report_viewer.h"
#include "mainwindow/main_window.h"
#include "mainwindow/pages/voyage_forms.h"

#include "bridge/program/main_program.h"
#include "chart/map_view.h"
#include "bridge/voyage/voyage_records.h"
#include "records/enc_usage_log.h"
#include "tools/demochart/harbour.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>

#include <chrono>

using namespace mainwindow;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForEncUsageProgramTest = mainwindow_test::makeApplication("enc_usage_program_test");

TEST(EncUsageInTheProgram, TheCurrentMinuteNamesTheDemoCellAndTheArchiveVerifies)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900)), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;
    bridge::VoyageRecords& voyage = p.voyage();

    // The main view over the harbour: the demo cell is the one drawn at its centre.
    const core::GeoPoint harbour = core::geoPointFromDegrees(47.6658, -122.3985);
    chart::MapView* view = p.mainView();
    ASSERT_EQ(view->SetView(10000, harbour.lon, harbour.lat, 0, 0), chartengine::S_OK);
    ASSERT_TRUE(view->WaitForScene(20000));

    // A minute later the tick writes the slot of that minute.
    demo.rig.clock.advance(std::chrono::seconds(61));
    p.scheduler().fire(bridge::Tick::S1);
    const std::int64_t now = voyage.nowUtcSeconds();
    const int slot = records::EncUsageLog::slotOf(now, bridge::ProgramZoneMinutes(p.settings()));
    const records::EncRing ring = voyage.encUsage().readRing();
    const records::EncUsageSlot& used = ring[std::size_t(slot)];
    EXPECT_EQ(std::string(used.name, strnlen(used.name, sizeof used.name)), demochart::kCellName);
    // Packed fields are compared by value.
    const std::int32_t agency = used.agency;
    const std::int32_t nextAgency = ring[std::size_t(slot + 1) % records::kEncSlots].agency;
    EXPECT_NE(agency, 0);
    EXPECT_NE(agency, records::kEncEndMark);
    EXPECT_EQ(nextAgency, records::kEncEndMark);

    // The report of the log page names the cell, in the report viewer.
    auto* button = w.findChild<QPushButton*>(QStringLiteral("btn12hENC"));
    ASSERT_TRUE(button);
    button->click();
    settle();
    dialogs::ReportViewer* viewer = w.voyageForms().reportViewer();
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->encLogShown());
    EXPECT_TRUE(viewer->memo().toPlainText().contains(QLatin1String(demochart::kCellName)));
    viewer->hide();

    // The archive of the ring verifies; a changed byte does not.
    const auto archive = voyage.encUsage().ArchiveEncUsageLog(now);
    ASSERT_TRUE(archive.has_value());
    EXPECT_TRUE(records::EncUsageLog::VerifyArchive(*archive));
    QFile file(*archive);
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const int at = slot * records::kEncSlotSize + 6;  // the first letter of the name
    ASSERT_GT(bytes.size(), at);
    EXPECT_EQ(bytes[at], demochart::kCellName[0]);
    bytes[at] = 'X';
    file.seek(0);
    file.write(bytes);
    file.close();
    EXPECT_FALSE(records::EncUsageLog::VerifyArchive(*archive));
}

}  // namespace
