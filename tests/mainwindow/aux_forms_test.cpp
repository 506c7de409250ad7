// The auxiliary forms in the running program: the setup list opens the real
// chart library, manual update, chart update and INT-1 windows (the radar
// dialog only in service mode), a form the program does not have yet says
// so, the target dialog opens for the selected target with the
// simulated-target dialog beside it for a simulated one, and the
// anti-grounding alerts open on the look-ahead's list.
#include "mainwindow/aux_forms.h"
#include "catalogue/forms/chart_legend_window.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "mainwindow/dialogs/antigrounding_alerts_dialog.h"
#include "mainwindow/dialogs/sim_target_dialog.h"
#include "mainwindow/dialogs/target_dialog.h"
#include "mainwindow/main_window.h"

#include "bridge/program/main_program.h"
#include "chart/map_view.h"
#include "core/geodesy.h"
#include "bridge/presentation/toolbar_actions.h"
#include "bridge/traffic/targets_runtime.h"
#include "sensors/target_table.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QPushButton>

#include <cstring>
#include <memory>

using namespace mainwindow;
using mainwindow_test::DemoWindow;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForAuxFormsTest = mainwindow_test::makeApplication("aux_forms_test");

void chooseSetup(MainWindow& w, int item)
{
    auto* list = w.findChild<QComboBox*>(QStringLiteral("cmbSetup"));
    ASSERT_TRUE(list);
    list->setCurrentIndex(item);
    emit list->activated(item);
    settle();
}

bool shown(MainWindow& w, const char* name)
{
    const IForm* f = w.forms().existing(QString::fromLatin1(name));
    return f && f->formVisible();
}

}  // namespace

TEST(AuxForms, SetupListOpensTheRealForms)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    // The manual updates read the object-class dictionary from the program folder.
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(VOLDRA_SOURCE_DIR) + QStringLiteral("/manualupdates/data/ManUpdate.htm"),
                            demo.rig.root() + QStringLiteral("/ManUpdate.htm")));
    MainWindow& w = *demo.window;
    for (const char* name : {"ArpaDlg", "AlarmDlg", "FormCC", "FormMU", "Cm93Update", "Int1Dic", "RadarDlg", "MarCalc",
                             "SetupPort", "AisDbDlg", "Legend", "DockingForm"}) {
        const IForm* f = w.forms().existing(QString::fromLatin1(name));
        ASSERT_TRUE(f) << name;
    }
    const struct {
        int item;
        const char* form;
    } cases[] = {{1, "FormCC"}, {2, "FormMU"}, {3, "Cm93Update"}, {5, "Int1Dic"}};
    for (const auto& c : cases) {
        chooseSetup(w, c.item);
        EXPECT_TRUE(shown(w, c.form)) << c.form;
        EXPECT_EQ(w.findChild<QComboBox*>(QStringLiteral("cmbSetup"))->currentIndex(), 0);
        w.forms().existing(QString::fromLatin1(c.form))->setFormVisible(false);
    }
    EXPECT_TRUE(demo.rig.boxes.shown.empty());
    // The radar dialog is a service tool.
    chooseSetup(w, 6);
    EXPECT_FALSE(shown(w, "RadarDlg"));
    ASSERT_EQ(demo.rig.boxes.shown.size(), 1u);
    EXPECT_EQ(demo.rig.boxes.shown[0].text, QStringLiteral("Option only allowed in Servicemode!"));
}

// The calculator, the NMEA input status and the AIS database open from
// their buttons; the status window's own closing releases its button.
TEST(AuxForms, ToolFormsOpenFromTheirButtons)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    MainWindow& w = *demo.window;
    auto* nmeaData = w.findChild<QPushButton*>(QStringLiteral("btnNmeaData"));
    ASSERT_TRUE(nmeaData);
    nmeaData->click();
    settle();
    EXPECT_TRUE(shown(w, "SetupPort"));
    nmeaData->click();
    EXPECT_FALSE(shown(w, "SetupPort"));
    auto* aisDb = w.findChild<QPushButton*>(QStringLiteral("btnAisDb"));
    ASSERT_TRUE(aisDb);
    aisDb->click();
    settle();
    EXPECT_TRUE(shown(w, "AisDbDlg"));
    // The legend lists the demo chart's dataset at the chart's centre;
    // closing it releases its button.
    bridge::MainProgram& p = *demo.program;
    chart::MapView* view = p.mainView();
    // The voyage's safety contour set on the Safety page, 10 m (the start's
    // 30 m is deeper than any contour of the demo chart: the legend says none).
    auto* safety = w.findChild<QComboBox*>(QStringLiteral("cbSafety"));
    ASSERT_TRUE(safety);
    safety->setCurrentIndex(safety->findText(QStringLiteral("10 m")));
    emit safety->activated(safety->currentIndex());
    settle();
    const core::GeoPoint harbour = core::geoPointFromDegrees(47.650, -122.415);
    ASSERT_EQ(view->SetView(25000, harbour.lon, harbour.lat, 0, 0), chartengine::S_OK);
    ASSERT_TRUE(bridge_test::ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return bridge_test::ProgramRig::chartTaken(p);
    }));
    auto* legendButton = w.findChild<QPushButton*>(QStringLiteral("btnLegend"));
    ASSERT_TRUE(legendButton);
    legendButton->click();
    settle();
    ASSERT_TRUE(shown(w, "Legend"));
    auto* legend = qobject_cast<catalogue::ChartLegendWindow*>(w.forms().existing(QStringLiteral("Legend"))->widget());
    ASSERT_TRUE(legend);
    EXPECT_GE(legend->datasetsShown(), 1);
    EXPECT_GE(legend->tabs().count(), 1);
    // Its safety contour is the one the Safety page shows: one stored value.
    const double pageMetres = safety->currentText().section(QLatin1Char(' '), 0, 0).toDouble();
    EXPECT_EQ(pageMetres, 10.0) << safety->currentText().toStdString();
    ASSERT_FALSE(legend->data().empty());
    for (const auto& d : legend->data()) EXPECT_DOUBLE_EQ(d.safetyContour, pageMetres) << d.fileName;
    legend->grab().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/aux_forms_Legend.png"));
    legend->hide();
    EXPECT_FALSE(legendButton->isChecked());
    // The conning panel shows with its tool bar button (key 25 on a narrow
    // screen) and comes down with it; closed by itself the button comes up.
    p.toolbar().ConningBtnClick(true);
    settle();
    EXPECT_TRUE(shown(w, "DockingForm"));
    for (int i = 0; i < 8; ++i) p.scheduler().fire(bridge::Tick::Ms100);  // one update of the panel
    w.forms()
        .existing(QStringLiteral("DockingForm"))
        ->widget()
        ->grab()
        .save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/aux_forms_DockingForm.png"));
    w.forms().existing(QStringLiteral("DockingForm"))->setFormVisible(false);
    EXPECT_FALSE(p.toolbar().checked(bridge::ToolButton::Conning));
    demo.program->toolbar().CalcBtnClick(true);
    settle();
    EXPECT_TRUE(shown(w, "MarCalc"));
    for (const char* name : {"MarCalc", "AisDbDlg"})
        w.forms()
            .existing(QString::fromLatin1(name))
            ->widget()
            ->grab()
            .save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/aux_forms_%1.png").arg(QLatin1String(name)));
}

// Before the chart manager is up the chart's forms do not exist: the setup
// list says so instead of showing an empty stand-in.
TEST(AuxForms, FormNotMadeYetGivesAMessage)
{
    bridge_test::ProgramRig rig;
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(rig.root(), "DEMO", error)) << error;
    bridge::MainProgram& program = rig.make();
    auto w = std::make_unique<MainWindow>(program, nullptr);
    chooseSetup(*w, 1);
    EXPECT_FALSE(shown(*w, "FormCC"));
    ASSERT_EQ(rig.boxes.shown.size(), 1u);
    EXPECT_TRUE(rig.boxes.shown[0].text.contains(QStringLiteral("chart library form")));
    EXPECT_TRUE(rig.boxes.shown[0].text.contains(QStringLiteral("not available")));
    w.reset();
    program.teardown();
}

TEST(AuxForms, TargetDialogOpensForTheSelectedTargetWithTheSimulationBesideIt)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    MainWindow& w = *demo.window;
    bridge::MainProgram& p = *demo.program;
    sensors::TargetContext& targets = p.targets().targets();
    sensors::TargetRecord& t = targets.slot(5);
    t.id = 4001;
    t.type = 3;  // simulated
    t.status = 'T';
    t.pos = p.OwnPosNrm();
    t.reportedPos = t.pos;
    t.speed = 6.5f;
    t.course = 90.0f;
    std::strncpy(t.info, "SIM. TARGET", sizeof t.info - 1);
    p.targets().selectedTarget = 5;

    IForm* arpa = w.forms().existing(QStringLiteral("ArpaDlg"));
    ASSERT_TRUE(arpa);
    arpa->setFormVisible(true);
    settle();
    auto* dialog = qobject_cast<dialogs::TargetDialog*>(arpa->widget());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->shownSlot(), 5);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Simulated target"));
    // The simulation dialog opens beside it, on that target.
    IForm* sim = w.forms().existing(QStringLiteral("SimDlg"));
    ASSERT_TRUE(sim);
    EXPECT_TRUE(sim->formVisible());
    auto* simDialog = qobject_cast<dialogs::SimTargetDialog*>(sim->widget());
    ASSERT_TRUE(simDialog);
    EXPECT_EQ(simDialog->editSlot(), 5);
    w.grabPicture().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/aux_forms_target.png"));
    dialog->grab().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/aux_forms_target_dialog.png"));

    // "Delete" in the simulation dialog removes the target and closes both.
    simDialog->CancelBtnClick();
    settle();
    EXPECT_EQ(t.id, -1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(sim->formVisible());

    // Without a selected target the dialog stays closed.
    p.targets().selectedTarget = -1;
    arpa->setFormVisible(true);
    EXPECT_FALSE(dialog->isVisible());
}

TEST(AuxForms, AlertsOpenOnTheLookAheadWhenNoRouteWasChecked)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    MainWindow& w = *demo.window;
    IForm* alerts = w.forms().existing(QStringLiteral("AlarmDlg"));
    ASSERT_TRUE(alerts);
    alerts->setFormVisible(true);
    settle();
    auto* dialog = qobject_cast<dialogs::AntigroundingAlertsDialog*>(alerts->widget());
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->mode(), 0);
    alerts->setFormVisible(false);
    EXPECT_FALSE(dialog->isVisible());
}
