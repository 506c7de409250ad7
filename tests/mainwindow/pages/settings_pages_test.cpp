// The settings pages of the tools on the running program: controls changed
// as the mariner changes them reach "dta4.res" and "Skarnelo.ini" at the
// switch-off; rules between the controls and changes made elsewhere (the
// keys, the tool bar) show in the controls; the chart-set list adds and
// removes chart sets; the dead-reckoning up-downs steer the own ship.
#include "mainwindow/pages/settings_pages.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "mainwindow/main_window.h"
#include "mainwindow/pages/voyage_forms.h"

#include "bridge/program/main_program.h"
#include "bridge/presentation/radar_runtime.h"
#include "core/settings.h"
#include "platform/ini_file.h"
#include "sensors/output_sentences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

using namespace mainwindow;
using mainwindow_test::DemoWindow;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForSettingsPagesTest = mainwindow_test::makeApplication("settings_pages_test");

template <typename W>
W* child(MainWindow& w, const char* name)
{
    W* found = w.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// A choice made in a list as the mariner makes it.
void choose(MainWindow& w, const char* name, int item)
{
    auto* c = child<QComboBox>(w, name);
    ASSERT_TRUE(c);
    c->setCurrentIndex(item);
    emit c->activated(item);
}

class SettingsPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string error = demo.start();
        ASSERT_TRUE(error.empty()) << error;
        w = demo.window.get();
        p = demo.program;
    }
    DemoWindow demo;
    MainWindow* w = nullptr;
    bridge::MainProgram* p = nullptr;
};

}  // namespace

TEST_F(SettingsPagesTest, PagesAreToolTabsInFrontOfTheLogAndData)
{
    QTabWidget* tools = w->voyageForms().toolPages();
    ASSERT_EQ(tools->count(), 6);
    const QStringList names = {"TabSafety", "TabBoat", "TabChart", "TabSetup", "TabLog", "TabData"};
    for (int i = 0; i < tools->count(); ++i) EXPECT_EQ(tools->widget(i)->objectName(), names[i]);
    // The sector list has all the half-angles of its table.
    EXPECT_EQ(child<QComboBox>(*w, "cbSector")->count(), 11);

    // A look at every page.
    tools->resize(420, 520);
    tools->show();
    for (int i = 0; i < 4; ++i) {
        tools->setCurrentIndex(i);
        settle();
        const QImage picture = tools->grab().toImage();
        EXPECT_FALSE(picture.isNull());
        picture.save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/settings_page_%1.png").arg(i));
    }
}

// Button k shows display set k; a set the navigator cleared on purpose
// stays clear when chosen again and after the switch-off, while a set never
// stored starts from the boxes as they stand.
TEST_F(SettingsPagesTest, EachSetButtonShowsItsOwnSetAndASetClearedOnPurposeStaysClear)
{
    QListWidget* layers = child<QListWidget>(*w, "cklChart");
    ASSERT_TRUE(layers);
    const auto ticked = [&] {
        int n = 0;
        for (int i = 0; i < layers->count(); ++i) n += layers->item(i)->checkState() == Qt::Checked;
        return n;
    };
    const auto setButton = [&](int k) {
        auto* b = child<QRadioButton>(*w, k == 1 ? "rbFull1" : k == 2 ? "rbFull2" : "rbFull3");
        EXPECT_TRUE(b);
        if (b) b->click();
        settle();
    };
    setButton(1);
    layers->item(10)->setCheckState(Qt::Checked);  // the grid, in set 1
    const int inSet1 = ticked();
    ASSERT_GT(inSet1, 1);
    EXPECT_EQ(+p->settings().show_2[10], 1);
    // Set 3, never stored: the boxes as they stand; then cleared box by box.
    setButton(3);
    EXPECT_EQ(ticked(), inSet1);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < layers->count(); ++i)
            if (layers->item(i)->checkState() == Qt::Checked && (layers->item(i)->flags() & Qt::ItemIsEnabled))
                layers->item(i)->setCheckState(Qt::Unchecked);
    ASSERT_EQ(ticked(), 0);
    // Set 1 as it was, set 3 still clear.
    setButton(1);
    EXPECT_EQ(ticked(), inSet1);
    EXPECT_EQ(layers->item(10)->checkState(), Qt::Checked);
    setButton(3);
    EXPECT_EQ(ticked(), 0) << "the cleared set 3 was filled again";
    for (int i = 0; i < bridge::kChartLayerItems; ++i) EXPECT_EQ(+p->settings().show_4[i], 0) << i;
    // Set 2, never stored: the boxes as they stand (set 3's, none).
    setButton(1);
    setButton(2);
    EXPECT_EQ(ticked(), inSet1);

    demo.rig.boxes.answers = {bridge::BoxAnswer::Yes, bridge::BoxAnswer::Yes};
    ASSERT_TRUE(p->ExitExecute(bridge::SwitchOffCause::ExitButton));
    core::SetupRec saved = core::ClearedSetupRec();
    ASSERT_EQ(core::ReadSetupRecFile(demo.rig.root() + QStringLiteral("/dta4.res"), saved),
              core::RecordFileStatus::Read);
    const platform::IniFile ini(demo.rig.root() + QStringLiteral("/Skarnelo.ini"));
    EXPECT_EQ(ini.readString("MenuSetup", "show_4", ""), std::string(21, '0') + "1");
    EXPECT_EQ(saved.show_2[10], 1);
}

TEST_F(SettingsPagesTest, ChangesThroughThePagesAreOnDiskAfterSwitchOff)
{
    QSpinBox* draught = child<QSpinBox>(*w, "udDraught");
    ASSERT_TRUE(draught);
    // The start's 30 m made shallower (10 m), then a deeper draught.
    EXPECT_EQ(child<QComboBox>(*w, "cbSafety")->currentText(), QStringLiteral("30 m"));
    choose(*w, "cbSafety", 5);
    EXPECT_EQ(child<QComboBox>(*w, "cbSafety")->currentText(), QStringLiteral("10 m"));
    draught->setValue(12);
    // The draught raised the safety depth and its list follows.
    EXPECT_EQ(child<QComboBox>(*w, "cbSafety")->currentText(), QStringLiteral("12 m"));
    EXPECT_EQ(child<QLabel>(*w, "edDraught")->text(), QStringLiteral("12 m."));
    choose(*w, "cbSafety", 0);  // 5 m is below the draught: still 12
    EXPECT_EQ(child<QComboBox>(*w, "cbSafety")->currentText(), QStringLiteral("12 m"));
    choose(*w, "cbShallowCont", 3);
    choose(*w, "cbDeepCont", 5);
    choose(*w, "cbSector", 10);
    choose(*w, "cbCpaDist", 7);
    child<QCheckBox>(*w, "ckCautionAlarm")->click();
    EXPECT_TRUE(child<QCheckBox>(*w, "ckResareAlarm")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(*w, "ckResareAlarm")->isEnabled());
    choose(*w, "cmbAisRange", 7);  // no limit
    EXPECT_FALSE(child<QCheckBox>(*w, "ckAisActive")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(*w, "ckAisActive")->isEnabled());
    choose(*w, "cmbAisTrack", 12);
    child<QSlider>(*w, "tbBoatSens")->setValue(7);
    child<QSpinBox>(*w, "udWheelover")->setValue(25);
    EXPECT_EQ(child<QLabel>(*w, "edWheelover")->text(), QStringLiteral("0.25 NM"));
    child<QSpinBox>(*w, "udTimeZone")->setValue(-9);
    EXPECT_EQ(child<QLabel>(*w, "edTimeZone")->text(), QStringLiteral(" -1h.30m"));
    child<QCheckBox>(*w, "ckHints")->click();
    child<QSpinBox>(*w, "udMiniSpeed")->setValue(4);
    child<QRadioButton>(*w, "rbFull2")->click();
    child<QSpinBox>(*w, "udXfact")->setValue(13);
    EXPECT_EQ(child<QLabel>(*w, "edXfact")->text(), QStringLiteral("x1.3"));
    // A layer ticked in set 2 is stored in that set.
    QListWidget* layers = child<QListWidget>(*w, "cklChart");
    ASSERT_TRUE(layers);
    layers->item(10)->setCheckState(Qt::Checked);
    EXPECT_EQ(+p->settings().show_3[10], 1);

    demo.rig.boxes.answers = {bridge::BoxAnswer::Yes, bridge::BoxAnswer::Yes};
    ASSERT_TRUE(p->ExitExecute(bridge::SwitchOffCause::ExitButton));
    core::SetupRec saved = core::ClearedSetupRec();
    ASSERT_EQ(core::ReadSetupRecFile(demo.rig.root() + QStringLiteral("/dta4.res"), saved),
              core::RecordFileStatus::Read);
    EXPECT_EQ(+saved.draught, 12);
    EXPECT_EQ(+saved.safety_depth, 12);
    EXPECT_EQ(+saved.shallow_cont_sel, 20);
    EXPECT_EQ(+saved.deep_cont_sel, 100);
    EXPECT_EQ(+saved.safe_sector_sel, 45);
    EXPECT_EQ(+saved.alarm_caution, 1);
    EXPECT_EQ(+saved.alarm_resare, 1);
    EXPECT_EQ(+saved.ais_range_sel, 9999);
    EXPECT_EQ(+saved.ais_active, 0);
    EXPECT_EQ(+saved.ais_track_sel, 120);
    EXPECT_EQ(+saved.ais_track_del, 11);
    EXPECT_EQ(+saved.boat_sens, 7);
    EXPECT_EQ(+saved.wp_wol, 25);
    EXPECT_EQ(+saved.time_zone, -9);
    EXPECT_EQ(+saved.display_base, 2);
    EXPECT_EQ(+saved.x_factor, 13);
    EXPECT_EQ(+saved.mini_speed, 4);
    EXPECT_EQ(+saved.show_3[10], 1);

    platform::IniFile ini;
    ASSERT_TRUE(ini.load(demo.rig.root() + QStringLiteral("/Skarnelo.ini")));
    EXPECT_EQ(ini.readString("Setup", "draught", ""), "12");
    EXPECT_EQ(ini.readString("MenuSetup", "shallow_cont", ""), "3");
    EXPECT_EQ(ini.readString("MenuSetup", "deep_cont", ""), "5");
    EXPECT_EQ(ini.readString("MenuSetup", "cpa_dist", ""), "7");
    EXPECT_EQ(ini.readString("MenuSetup", "ais_range", ""), "7");
    EXPECT_EQ(ini.readString("MenuSetup", "alarm_caution", ""), "1");
    EXPECT_EQ(ini.readString("MenuSetup", "time_zone", ""), "-9");
    EXPECT_EQ(ini.readString("MenuSetup", "hints", ""), "1");
    EXPECT_EQ(ini.readString("MenuSetup", "boat_sens", ""), "7");
}

TEST_F(SettingsPagesTest, PresentationChangedByKeysShowsInThePage)
{
    // The standard presentation (key 15 of the bridge keyboard with Std up).
    p->keys().run(bridge::KeyCommand::UserPress);
    child<QRadioButton>(*w, "rbFull3")->click();
    EXPECT_TRUE(child<QRadioButton>(*w, "rbFull3")->isChecked());
    p->keys().run(bridge::KeyCommand::StdPress);
    QListWidget* layers = child<QListWidget>(*w, "cklChart");
    ASSERT_TRUE(layers);
    for (int i = 0; i < layers->count(); ++i) {
        EXPECT_EQ(layers->item(i)->checkState() == Qt::Checked, i == 6) << i;
        EXPECT_EQ(layers->item(i)->flags().testFlag(Qt::ItemIsEnabled),
                  !(i == 3 || i == 4 || i == 7 || i == 8 || i == 9 || i == 18))
            << i;
    }
    for (const char* rb : {"rbBase", "rbFull1", "rbFull2", "rbFull3"})
        EXPECT_FALSE(child<QRadioButton>(*w, rb)->isChecked()) << rb;
    EXPECT_TRUE(child<QPushButton>(*w, "btnS52")->isChecked());
    EXPECT_EQ(child<QSpinBox>(*w, "udXfact")->value(), 10);

    // The F1 function "Chart Base" ticks the base set on the page.
    p->settings().f1f2_mode = 10;
    p->keys().bridgeKeys().HandleKeyboardKey(12, 0);
    settle();  // the key's press runs from the event loop, as a click does
    EXPECT_TRUE(child<QRadioButton>(*w, "rbBase")->isChecked());
    EXPECT_FALSE(layers->item(2)->flags().testFlag(Qt::ItemIsEnabled));
}

// The display sets "1".."3" of the Chart page: a set nothing was stored in
// yet starts from the boxes as they stand (choosing it does not clear every
// box); from then on each set shows its own boxes.
TEST_F(SettingsPagesTest, AChosenDisplaySetKeepsTheBoxesUntilItHasItsOwn)
{
    p->keys().run(bridge::KeyCommand::UserPress);
    child<QRadioButton>(*w, "rbFull1")->click();
    QListWidget* layers = child<QListWidget>(*w, "cklChart");
    ASSERT_TRUE(layers);
    for (const int item : {5, 10, 12})
        if (layers->item(item)->checkState() != Qt::Checked) layers->item(item)->setCheckState(Qt::Checked);
    const auto ticks = [&] {
        std::vector<bool> t;
        for (int i = 0; i < layers->count(); ++i) t.push_back(layers->item(i)->checkState() == Qt::Checked);
        return t;
    };
    const std::vector<bool> set1 = ticks();
    ASSERT_TRUE(set1[5] && set1[10] && set1[12]);
    ASSERT_TRUE(std::all_of(std::begin(p->settings().show_4), std::end(p->settings().show_4),
                            [](std::uint8_t f) { return f == 0; }));

    child<QRadioButton>(*w, "rbFull3")->click();
    EXPECT_EQ(ticks(), set1) << "the first choice of set 3 keeps the boxes";
    EXPECT_EQ(+p->settings().display_base & 3, 3);
    layers->item(10)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(+p->settings().show_4[10], 0);
    EXPECT_EQ(+p->settings().show_4[12], 1);

    child<QRadioButton>(*w, "rbFull1")->click();
    EXPECT_EQ(ticks(), set1);
    child<QRadioButton>(*w, "rbFull3")->click();
    EXPECT_EQ(layers->item(10)->checkState(), Qt::Unchecked) << "set 3 shows its own boxes";
    EXPECT_EQ(layers->item(12)->checkState(), Qt::Checked);
}

TEST_F(SettingsPagesTest, DeadReckoningUpDownsSteerTheOwnShip)
{
    sensors::OwnShip& own = p->nmea().own;
    own.CogRef = 'X';
    own.SogRef = 'D';
    own.OwnCog = 358;
    own.OwnStw = 6.0f;
    p->sensorWindow().setDeadReckoningPanelVisible(true);
    settle();
    QWidget* panel = w->settingsPages()->drPanel();
    ASSERT_TRUE(panel->isVisible());
    QSpinBox* course = child<QSpinBox>(*w, "udDRcrs");
    QSpinBox* speed = child<QSpinBox>(*w, "udDRspd");
    QLineEdit* courseText = child<QLineEdit>(*w, "edDRcrs");
    EXPECT_EQ(course->value(), 358);
    course->stepUp();
    course->stepUp();  // 360 wraps to 0
    EXPECT_EQ(course->value(), 0);
    EXPECT_FLOAT_EQ(own.OwnCog, 0.0f);
    EXPECT_FLOAT_EQ(own.OwnHdgInUse, 0.0f);
    EXPECT_EQ(courseText->text(), QStringLiteral("0"));
    course->stepDown();  // below 0 wraps to 359
    EXPECT_EQ(course->value(), 359);
    EXPECT_FLOAT_EQ(own.OwnCog, 359.0f);

    // The speed is an offset to the water speed, at most 10 kn either way.
    speed->setValue(15);
    EXPECT_FLOAT_EQ(own.OwnSog, 7.5f);
    EXPECT_EQ(child<QLineEdit>(*w, "edDRspd")->text(), QStringLiteral("+1.5"));
    speed->setValue(-400);
    EXPECT_EQ(speed->value(), -100);
    EXPECT_FLOAT_EQ(own.OwnSog, 0.0f);  // never below zero
    // A typed speed becomes the up-down's position.
    QLineEdit* speedText = child<QLineEdit>(*w, "edDRspd");
    speedText->setFocus();
    speedText->setText(QString());
    QTest::keyClicks(speedText, QStringLiteral("2.5"));
    EXPECT_EQ(speed->value(), 25);
    EXPECT_FLOAT_EQ(own.OwnSog, 8.5f);

    p->sensorWindow().setDeadReckoningPanelVisible(false);
    EXPECT_FALSE(panel->isVisible());
}

TEST(SettingsPagesChartSets, SetsAreAddedAndRemovedAndTheLastOneStays)
{
    DemoWindow demo;
    std::string error;
    ASSERT_TRUE(bridge_test::makeDemoChartSet(demo.rig.root(), "World", error)) << error;
    ASSERT_TRUE(
        demo.start(QSize(1200, 900), "[MenuSetup]\nchartset_1=1\nchartset_2=1\n[ShipData]\nmmsi=257999004\n").empty());
    MainWindow& w = *demo.window;
    bridge::MainProgram& p = *demo.program;
    QListWidget* list = w.chartSetList();
    ASSERT_EQ(list->count(), 2);
    int world = -1, other = -1;
    for (int i = 0; i < 2; ++i) (list->item(i)->text() == QStringLiteral("World") ? world : other) = i;
    ASSERT_GE(world, 0);
    ASSERT_GE(other, 0);
    ASSERT_EQ(list->item(world)->checkState(), Qt::Checked);
    ASSERT_EQ(list->item(other)->checkState(), Qt::Checked);
    QCheckBox* worldCheck = w.findChild<QCheckBox*>(QStringLiteral("ckWorldCheck"));
    ASSERT_TRUE(worldCheck);
    EXPECT_TRUE(worldCheck->isEnabled());

    // Clearing the other set leaves only non-ENC charts: their dangers are
    // checked and the box is locked.
    list->item(other)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(+p.settings().chartset[other], 0);
    EXPECT_EQ(QString::fromStdString(p.mapManager()->GetDatabaseNames()).contains(QStringLiteral("DEMO")), false);
    EXPECT_TRUE(worldCheck->isChecked());
    EXPECT_FALSE(worldCheck->isEnabled());
    EXPECT_EQ(+p.settings().ag_world, 1);

    // The last set cannot be cleared.
    list->item(world)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(list->item(world)->checkState(), Qt::Checked);
    EXPECT_EQ(+p.settings().chartset[world], 1);

    // Ticking the other set again adds it and frees the box.
    list->item(other)->setCheckState(Qt::Checked);
    EXPECT_EQ(+p.settings().chartset[other], 1);
    EXPECT_TRUE(QString::fromStdString(p.mapManager()->GetDatabaseNames()).contains(QStringLiteral("DEMO")));
    EXPECT_TRUE(worldCheck->isEnabled());
}

TEST_F(SettingsPagesTest, ScrollPanelMovesTheChartAndTheRadarPanelFollowsItsButton)
{
    // The scroll key shows the panel; its north arrow brings the top edge's
    // middle to the centre of the chart (at a harbour's scale).
    p->toolbar().BandExecute(6);
    p->keys().run(bridge::KeyCommand::ShowScrollPanel);
    QWidget* scroll = w->settingsPages()->scrollPanel();
    ASSERT_TRUE(scroll->isVisible());
    settle();
    w->grab().toImage().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/scroll_panel.png"));
    chart::MapView* view = p->mainView();
    const QSize size = p->mainViewSize();
    core::GeoPoint top{}, centre{};
    ASSERT_TRUE(view->ScreenToGeo(QPointF(size.width() / 2.0, 0), top));
    p->keys().bridgeKeys().HandleKeyboardKey(19, 0);  // the pad's "2" is the north arrow
    settle();
    EXPECT_FALSE(scroll->isVisible());
    ASSERT_TRUE(view->ScreenToGeo(QPointF(size.width() / 2.0, size.height() / 2.0), centre));
    EXPECT_NEAR(core::nrm2deg(centre.lat), core::nrm2deg(top.lat), 0.0001);
    EXPECT_NEAR(core::nrm2deg(centre.lon), core::nrm2deg(top.lon), 0.0001);

    // The radar overlay's panel is there while its button is down, and its
    // sliders set the highlight and the transparency.
    QWidget* radar = w->settingsPages()->radarPanel();
    // The simulated radar's library in the program folder.
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(VOLDRA_RADARSIM_LIBRARY), p->folder().root() + QStringLiteral("/libradarsim.so")));
    p->radarRuntime()->settings().library = "libradarsim.so";
    p->toolbar().RadarExecute(true);
    EXPECT_TRUE(radar->isVisible());
    // It keeps to the chart's lower right corner, whole and clear of the
    // depth unit box at the chart's foot, when the chart changes size (the
    // window maximised after start-up, say).
    const QWidget* canvas = w->canvas();
    const auto inCorner = [&] {
        const QRect r = radar->geometry();
        return r.right() == canvas->width() - 9 && r.bottom() < canvas->height() - 28 &&
            r.bottom() > canvas->height() - 60 && r.top() >= 0;
    };
    EXPECT_TRUE(inCorner());
    for (const QSize grow : {QSize(220, 160), QSize(-300, -200)}) {
        const QSize before = canvas->size();
        w->resize(w->size() + grow);
        settle();
        ASSERT_NE(canvas->size(), before);
        EXPECT_TRUE(inCorner()) << "chart " << canvas->width() << " x " << canvas->height() << ", panel at "
                                << radar->x() << "," << radar->y();
    }
    auto* hiLi = child<QSlider>(*w, "slRadarHiLi");
    auto* trans = child<QSlider>(*w, "slRadarTrans");
    hiLi->setValue(2);
    EXPECT_EQ(+p->settings().radar_hicol, 1);
    trans->setValue(3);
    EXPECT_EQ(p->settings().radar_transp, 7);
    EXPECT_NEAR(p->settingsHandlers().radarTransparency(), 0.7, 1e-9);
    settle();
    w->grab().toImage().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/radar_panel.png"));
    p->toolbar().RadarExecute(false);
    EXPECT_FALSE(radar->isVisible());
}

// 1.500' N and 2.000' W move the own position north and west while the
// offset panel shows; a pass without a new fix does not add them again.
TEST_F(SettingsPagesTest, PositionOffsetMovesTheOwnPositionOnce)
{
    child<QPushButton>(*w, "btnPosOffset")->click();
    ASSERT_TRUE(w->settingsPages()->offsetPanel()->isVisible());
    auto* north = child<QLineEdit>(*w, "mePosOffsN");
    auto* east = child<QLineEdit>(*w, "mePosOffsE");
    north->setCursorPosition(0);
    QTest::keyClicks(north, QStringLiteral("1500N"));
    east->setCursorPosition(0);
    QTest::keyClicks(east, QStringLiteral("2000W"));
    EXPECT_EQ(east->text(), QStringLiteral("2.000' W"));
    EXPECT_NEAR(p->settingsHandlers().posOffsetLat(), 0.025, 1e-12);
    EXPECT_NEAR(p->settingsHandlers().posOffsetLon(), -2.0 / 60.0, 1e-12);

    p->scheduler().stop(bridge::Tick::Ms100);
    sensors::OwnShip& own = p->nmea().own;
    const auto pass = [&] {
        p->nmea().NewSensorData = true;
        p->requests().OwnShipPassCountdown = 0;
        p->scheduler().fire(bridge::Tick::Ms100);
    };
    own.OwnLat = 47.6630;
    own.OwnLon = -122.4100;
    pass();
    EXPECT_NEAR(own.OwnLat, 47.6630 + 0.025, 1e-9);
    EXPECT_NEAR(own.OwnLon, -122.4100 - 2.0 / 60.0, 1e-9);
    pass();  // no new fix: the offset is in already
    EXPECT_NEAR(own.OwnLat, 47.6630 + 0.025, 1e-9);
    // Hidden, the fixes are taken as they come.
    child<QPushButton>(*w, "btnPosOffset")->click();
    own.OwnLat = 47.6630;
    pass();
    EXPECT_NEAR(own.OwnLat, 47.6630, 1e-9);
}

// "Conning 1" and "Conning 2" of the auxiliary list toggle the mariner's two
// conning bits: the conning link's sentence carries them, the list returns
// to its first item, and they are in the settings after the switch-off.
TEST_F(SettingsPagesTest, AuxiliaryListTogglesTheConningBits)
{
    const auto inputs = [this] {
        sensors::OutputInputs in;
        sensors::FillSensorInputs(p->nmea(), in);
        return in;
    };
    const auto sent = [&] { return inputs().conningFlags & 3; };
    p->nmea().own.ConningFlags = 0x804;  // bits of the sensors and the panel stay as they are
    choose(*w, "cmbAux", 2);
    EXPECT_EQ(sent(), 1);
    EXPECT_EQ(child<QComboBox>(*w, "cmbAux")->currentIndex(), 0);
    choose(*w, "cmbAux", 3);
    EXPECT_EQ(sent(), 3);
    choose(*w, "cmbAux", 2);
    EXPECT_EQ(sent(), 2);
    EXPECT_EQ(p->nmea().own.ConningFlags, 0x806);
    EXPECT_NE(sensors::FormatPqvrc(inputs()).find(",2054,"), std::string::npos);

    demo.rig.boxes.answers = {bridge::BoxAnswer::Yes, bridge::BoxAnswer::Yes};
    ASSERT_TRUE(p->ExitExecute(bridge::SwitchOffCause::ExitButton));
    core::SetupRec saved = core::ClearedSetupRec();
    ASSERT_EQ(core::ReadSetupRecFile(demo.rig.root() + QStringLiteral("/dta4.res"), saved),
              core::RecordFileStatus::Read);
    EXPECT_EQ(+saved.conning, 2);
}
