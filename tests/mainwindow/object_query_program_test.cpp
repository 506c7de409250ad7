// The object query dialog inside the running program: a select-pick of the
// chart mouse opens it for a stored symbol, the note typed there is stored
// when it hides, "Query chart" shows the chart objects at the clicked
// position in the inspector, and a point of the past-track ring opens it in
// ring mode.
#include "mainwindow/dialogs/object_inspector.h"
#include "mainwindow/dialogs/object_query_dialog.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/stored_symbol.h"
#include "mainwindow/support/window_app.h"
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/main_window.h"

#include "bridge/program/main_program.h"
#include "chart/map_view.h"
#include "records/object_database.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

using namespace mainwindow;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForObjectQueryProgramTest =
    mainwindow_test::makeApplication("object_query_program_test");

TEST(ObjectQueryInTheProgram, APickedSymbolTakesANoteAndQueriesTheChartBelowIt)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900)), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;
    records::ObjectDatabase* db = p.database();
    ASSERT_TRUE(db);

    // A symbol on the first approach buoy of the demo harbour.
    const core::GeoPoint buoy = core::geoPointFromDegrees(47.6658, -122.3985);
    chart::MapView* view = p.mainView();
    ASSERT_EQ(view->SetView(10000, buoy.lon, buoy.lat, 0, 0), chartengine::S_OK);
    ASSERT_TRUE(view->WaitForScene(20000));
    const records::DbObjectHeader symbol = mainwindow_test::storedSymbolHeader(50042, buoy);
    ASSERT_EQ(db->headers().add(records::toBytes(symbol)), records::IsamOk);

    const bridge::ObjectPickResult pick = mainwindow_test::storedSymbolPick(symbol, buoy);
    p.storedObjects().openQuery(pick);
    settle();
    auto* dialog = w.findChild<dialogs::ObjectQueryDialog*>(QStringLiteral("QueryDlg"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("Mariner object: SYMBOL  (id: 50042)")));
    // The note's caption, spelt right.
    QStringList captions;
    for (const QLabel* l : dialog->findChildren<QLabel*>()) captions << l->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("Additional text"))) << captions.join(QLatin1Char('|')).toStdString();
    dialog->ObjInfo->setPlainText(QStringLiteral("Buoy dragged 20 m east"));
    dialog->ObjInfo->document()->setModified(true);

    // "Query chart": the dialog hides (the note is stored) and the inspector shows the buoy.
    p.requests().ChartRedrawReq = false;
    dialog->QueryBtn->click();
    EXPECT_TRUE(p.requests().ChartRedrawReq);  // before the ticks of the event loop take it
    settle();
    EXPECT_FALSE(dialog->isVisible());
    ObjectInspector* inspector = w.mainToolbar()->inspector();
    ASSERT_TRUE(inspector);
    EXPECT_TRUE(inspector->isVisible());
    // Its caption names the clicked position (the object it selects first may re-caption it).
    EXPECT_TRUE(inspector->windowTitle().contains(QString::fromLatin1("  47\xB0 39.948' N")))
        << inspector->windowTitle().toStdString();
    bool buoyShown = false;
    for (int i = 0; i < inspector->tree()->topLevelItemCount(); ++i)
        buoyShown = buoyShown || inspector->tree()->topLevelItem(i)->text(0) == QStringLiteral("BOYLAT");
    EXPECT_TRUE(buoyShown);
    ASSERT_TRUE(p.storedObjects().query());
    EXPECT_EQ(p.storedObjects().query()->readNote(50042, 0), "Buoy dragged 20 m east");

    // A point of the past-track ring: shown only, its name and note fields greyed.
    core::TrackRingEntry& entry = p.settings().SecondaryTrackRing[3];
    entry.lat = buoy.lat;
    entry.lon = buoy.lon;
    entry.cog = 450;
    entry.sog = 62;
    entry.time = 1'700'000'000;
    // The query click finds it within 10 pixels; nothing lies 30 pixels away.
    QPointF px;
    ASSERT_TRUE(view->GeoToScreen(buoy, px));
    const core::ScreenPoint near{int(std::lround(px.x())) + 6, int(std::lround(px.y())) - 7};
    const core::ScreenPoint far{near.x + 30, near.y};
    EXPECT_EQ(p.storedObjects().queryRingAt(far), -1);
    EXPECT_EQ(p.storedObjects().queryRingAt(near), 3);
    settle();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Past Track"));
    EXPECT_FALSE(dialog->Text->isEnabled());
    EXPECT_TRUE(dialog->ObjData->toPlainText().startsWith(QStringLiteral(" Point: 4")));
    dialog->OKBtn->click();
    EXPECT_EQ(p.storedObjects().query()->readNote(50042, 0), "Buoy dragged 20 m east");
}

}  // namespace
