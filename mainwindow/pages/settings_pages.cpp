/*
 * Builds the settings tabs, puts them in front of the tools' other pages and ties their controls
 * to the program. A user's change goes from the widget's signal mostly to
 * bridge::SettingsHandlers; the handlers' changed signal then runs refresh, which brings the
 * controls up to date. Sliders and spin boxes report changes made by code as well as by the user,
 * so values are put back through the quiet setters, or they would run the handlers again. The
 * constructor needs its order: build the pages, insert them, connect, then refresh once. Two lists
 * on the setup page serve as menus: they run one action and fall back to their caption.
 */
#include "mainwindow/pages/settings_pages.h"

#include "mainwindow/main_window.h"
#include "mainwindow/pages/named_widget.h"
#include "mainwindow/pages/voyage_forms.h"

#include "bridge/presentation/chart_presentation.h"
#include "bridge/program/main_program.h"
#include "bridge/settings/settings_handlers.h"
#include "sensors/monitor_outputs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace mainwindow {

namespace {

QComboBox* combo(QWidget* parent, const char* name, const QStringList& items)
{
    auto* c = named(new QComboBox(parent), name);
    c->addItems(items);
    // Lists longer than eight open without scrolling: the 13 AIS track items get 13 rows, while a
    // list of five keeps the limit of eight.
    c->setMaxVisibleItems(std::max(8, int(items.size())));
    return c;
}

QCheckBox* check(QWidget* parent, const char* name, const QString& text)
{
    return named(new QCheckBox(text, parent), name);
}

QLabel* label(QWidget* parent, const char* name, const QString& text) { return named(new QLabel(text, parent), name); }

// Four significant digits without trailing zeros: 0.5 gives "0.5" and 10.0 gives "10". From 10000
// on it would turn to exponent form, "1e+04".
QString number(double v) { return QString::number(v, 'g', 4); }

// Keeps the table's order, one text for each value, so a combo index is also the index into the
// table the list was made from.
template <typename T, typename F>
QStringList itemsOf(const std::vector<T>& table, F text)
{
    QStringList items;
    for (const T& v : table) items << text(v);
    return items;
}

QStringList lookAheadItems()
{
    // Whole-number division: 30 reads "30 sec." and 120 reads "2 min.", but 90 would read "1
    // min.", so table values from 60 up should be full minutes.
    return itemsOf(bridge::kLookAheadSeconds, [](int s) {
        return s < 60 ? QStringLiteral("%1 sec.").arg(s) : QStringLiteral("%1 min.").arg(s / 60);
    });
}

// The activated signal carries only the item's index, so the order here carries the meaning: a new
// or moved entry changes what the later indexes stand for.
QStringList aisTrackItems()
{
    return {QStringLiteral("3 min."),    QStringLiteral("6 min."),   QStringLiteral("12 min."),
            QStringLiteral("20 min."),   QStringLiteral("30 min."),  QStringLiteral("45 min."),
            QStringLiteral("1 h."),      QStringLiteral("1.5 h."),   QStringLiteral("2 h."),
            QStringLiteral("4 h.(2m)"),  QStringLiteral("6 h.(3m)"), QStringLiteral("12 h.(6m)"),
            QStringLiteral("24 h.(12m)")};
}

// Chosen by index as well; "no limit" is the last item, index 7.
QStringList aisRangeItems()
{
    return {QStringLiteral("3 NM"),  QStringLiteral("6 NM"),  QStringLiteral("12 NM"), QStringLiteral("20 NM"),
            QStringLiteral("30 NM"), QStringLiteral("40 NM"), QStringLiteral("50 NM"), QStringLiteral("no limit")};
}

// Sets a control's value without running its handler.
template <typename W, typename V>
void quietly(W* w, void (W::*set)(V), V value)
{
    // A control that was not built is skipped. Callers whose setter is inherited from a base class
    // must name W and V themselves, because the member pointer then has the base's type and W
    // cannot be deduced.
    if (!w) return;
    // The widget still takes the value and repaints; only its signals are held, until the end of
    // this call.
    const QSignalBlocker block(w);
    (w->*set)(value);
}

void quietIndex(QComboBox* c, int index)
{
    // An index outside the list leaves the present choice standing. Passed on, -1 would clear the
    // combo box.
    if (c && index >= 0 && index < c->count()) quietly(c, &QComboBox::setCurrentIndex, index);
}

}  // namespace

// The window is the QObject parent and deletes this object; the program and its handlers are only
// referenced and must live as long.
SettingsPages::SettingsPages(MainWindow& window, bridge::MainProgram& program)
    : QObject(&window), window_(window), program_(program), h_(program.settingsHandlers())
{
    // The builders create the controls that the tabs and refresh below rely on, so they run first.
    buildSafety();
    buildBoat();
    buildChart();
    buildSetup();
    buildPanels();
    buildScrollAndRadar();

    // The settings pages come first, the log and data pages after them.
    QTabWidget* tools = window_.voyageForms().toolPages();
    // The pages are made without a parent; insertTab hands them to the tab widget, which owns them
    // from here on. Inserting at 0 to 3 pushes the pages already there to the right.
    tools->insertTab(0, safety_, QStringLiteral("Safety"));
    tools->insertTab(1, boat_, QStringLiteral("Own ship"));
    tools->insertTab(2, chart_, QStringLiteral("Chart"));
    tools->insertTab(3, setup_, QStringLiteral("Setup"));
    tools->setCurrentIndex(1);
    // A page captioned "- - - -" is a spacer: page 1 is shown instead.
    connect(tools, &QTabWidget::currentChanged, this, [tools](int index) {
        // The index is -1 when no tab is left. Going to page 1 emits this signal again, but that
        // page does not carry the dashes, so it ends there.
        if (index >= 0 && tools->tabText(index) == QStringLiteral("- - - -")) tools->setCurrentIndex(1);
    });

    bindChartSets();
    connect(&h_, &bridge::SettingsHandlers::changed, this, &SettingsPages::refresh);
    // The panel can be switched from the keys or from the sensor window; both end in
    // showDeadReckoning. Of the three flags the key signal carries, only the first is used.
    connect(&program_.keys(), &bridge::KeyRuntime::deadReckoningChanged, this,
            [this](bool shown, bool, bool) { showDeadReckoning(shown); });
    connect(&program_.sensorWindow(), &bridge::SensorWindowModel::deadReckoningPanelChanged, this,
            &SettingsPages::showDeadReckoning);
    // The connections only report later changes, so the starting values are loaded here.
    refresh();
}

// ---- the safety page ---------------------------------------------------------------

void SettingsPages::buildSafety()
{
    safety_ = named(new QWidget, "TabSafety");
    auto* contours = named(new QGroupBox(QStringLiteral("Contours"), safety_), "gbContours");
    // The contour lists are filled from the handlers' own tables, so the index sent on a choice
    // fits them; 5.0 shows as "5 m".
    cbSafety_ = combo(contours, "cbSafety",
                      itemsOf(bridge::kSafetyContours, [](double m) { return number(m) + QStringLiteral(" m"); }));
    cbShallow_ = combo(contours, "cbShallowCont",
                       itemsOf(bridge::kShallowContours, [](double m) { return number(m) + QStringLiteral(" m"); }));
    cbDeep_ = combo(contours, "cbDeepCont",
                    itemsOf(bridge::kDeepContours, [](double m) { return number(m) + QStringLiteral(" m"); }));
    auto* cf = new QFormLayout(contours);
    cf->addRow(QStringLiteral("Safety"), cbSafety_);
    cf->addRow(QStringLiteral("Shallow"), cbShallow_);
    cf->addRow(QStringLiteral("Deep"), cbDeep_);

    auto* ahead = named(new QGroupBox(QStringLiteral("Anti-grounding"), safety_), "gbAntiGrounding");
    cbFwd_ = combo(ahead, "cbFwd", lookAheadItems());
    cbSector_ = combo(ahead, "cbSector", bridge::SettingsHandlers::sectorItems());
    auto* af = new QFormLayout(ahead);
    af->addRow(QStringLiteral("Time"), cbFwd_);
    af->addRow(QStringLiteral("Sector"), cbSector_);

    auto* cpa = named(new QGroupBox(QStringLiteral("CPA"), safety_), "gbCpa");
    cbCpaTime_ = combo(cpa, "cbCpaTime",
                       itemsOf(bridge::kTcpaLimits, [](double m) { return number(m) + QStringLiteral(" min."); }));
    cbCpaDist_ = combo(cpa, "cbCpaDist",
                       itemsOf(bridge::kCpaLimits, [](double nm) { return number(nm) + QStringLiteral(" NM"); }));
    ckCpaShow_ = check(cpa, "ckCpaShow", QStringLiteral("Show dangerous CPA"));
    auto* pf = new QFormLayout(cpa);
    pf->addRow(QStringLiteral("TCPA"), cbCpaTime_);
    pf->addRow(QStringLiteral("CPA"), cbCpaDist_);
    pf->addRow(ckCpaShow_);

    auto* alarms = named(new QGroupBox(QStringLiteral("Alarms"), safety_), "gbSetupAlarm");
    ckAlarmWp_ = check(alarms, "ckAlarmWp", QStringLiteral("New WP / CTS"));
    ckWorld_ = check(alarms, "ckWorldCheck", QStringLiteral("Non - ENC dangers"));
    ckCaution_ = check(alarms, "ckCautionAlarm", QStringLiteral("Caution area"));
    ckResare_ = check(alarms, "ckResareAlarm", QStringLiteral("Restricted area"));
    ckPossible_ = check(alarms, "ckPossibleAlarm", QStringLiteral("Possible danger"));
    ckNoCpa_ = check(alarms, "ckNoCpaAlarm", QStringLiteral("Surpress CPA alarm"));
    auto* al = new QVBoxLayout(alarms);
    for (QWidget* w : {ckAlarmWp_, ckWorld_, ckCaution_, ckResare_, ckPossible_, ckNoCpa_}) al->addWidget(w);

    auto* grid = new QGridLayout(safety_);
    grid->addWidget(contours, 0, 0);
    grid->addWidget(ahead, 0, 1);
    grid->addWidget(cpa, 1, 0);
    grid->addWidget(alarms, 1, 1);
    // The empty third row takes the spare height and keeps the groups together at the top.
    grid->setRowStretch(2, 1);

    using H = bridge::SettingsHandlers;
    // activated and clicked come only from the user, so a value set by code does not reach these
    // handlers. activated also comes when the same item is picked again.
    connect(cbSafety_, &QComboBox::activated, &h_, &H::cbSafetyChange);
    connect(cbShallow_, &QComboBox::activated, &h_, &H::cbShallowContChange);
    connect(cbDeep_, &QComboBox::activated, &h_, &H::cbDeepContChange);
    connect(cbFwd_, &QComboBox::activated, &h_, &H::cbFwdChange);
    connect(cbSector_, &QComboBox::activated, &h_, &H::cbSectorChange);
    connect(cbCpaTime_, &QComboBox::activated, &h_, &H::cbCpaTimeChange);
    connect(cbCpaDist_, &QComboBox::activated, &h_, &H::cbCpaDistChange);
    connect(ckCpaShow_, &QCheckBox::clicked, &h_, &H::ckCpaShowClick);
    connect(ckAlarmWp_, &QCheckBox::clicked, &h_, &H::ckAlarmWpClick);
    connect(ckWorld_, &QCheckBox::clicked, &h_, &H::ckWorldCheckClick);
    connect(ckCaution_, &QCheckBox::clicked, &h_, &H::ckCautionAlarmClick);
    connect(ckResare_, &QCheckBox::clicked, &h_, &H::ckResareAlarmClick);
    connect(ckPossible_, &QCheckBox::clicked, &h_, &H::ckPossibleAlarmClick);
    connect(ckNoCpa_, &QCheckBox::clicked, &h_, &H::ckNoCpaAlarmClick);
}

// ---- the own-ship page -------------------------------------------------------------

void SettingsPages::buildBoat()
{
    boat_ = named(new QWidget, "TabBoat");
    tbBoatOff_ = named(new QSlider(Qt::Horizontal, boat_), "tbBoatOff");
    tbBoatOff_->setRange(0, 10);
    tbBoatSens_ = named(new QSlider(Qt::Horizontal, boat_), "tbBoatSens");
    // Raising the minimum to 1 moves the slider off its initial 0 and emits valueChanged. The
    // handler is connected further down, so it does not take this for a user's setting; keep that
    // order.
    tbBoatSens_->setRange(1, 10);
    for (QSlider* s : {tbBoatOff_, tbBoatSens_}) {
        s->setTickPosition(QSlider::TicksBelow);
        // The default page step of 10 would carry a click beside the handle across the whole
        // range.
        s->setPageStep(1);
    }

    auto* vector = named(new QGroupBox(QStringLiteral("Own ship"), boat_), "gbBoatVector");
    cbVector_ = combo(vector, "cbBoatVector",
                      itemsOf(bridge::kVectorMinutes, [](int m) { return QStringLiteral("%1 min.").arg(m); }));
    ckShipsign_ = check(vector, "ckShipsign", QStringLiteral("Show double circle"));
    auto* vf = new QFormLayout(vector);
    vf->addRow(label(vector, "txBoatVector", QStringLiteral("Vector")), cbVector_);
    vf->addRow(ckShipsign_);

    cmbAisRange_ = combo(boat_, "cmbAisRange", aisRangeItems());
    cmbAisTrack_ = combo(boat_, "cmbAisTrack", aisTrackItems());
    ckAisActive_ = check(boat_, "ckAisActive", QStringLiteral("All targets active"));
    udWheelover_ = named(new QSpinBox(boat_), "udWheelover");
    udWheelover_->setRange(-1, 100);
    edWheelover_ = label(boat_, "edWheelover", QString());
    // The label starts empty; the minimum width keeps room for its text.
    edWheelover_->setMinimumWidth(70);

    auto* form = new QFormLayout(boat_);
    form->addRow(label(boat_, "txBoatOff", QStringLiteral("To show further ahead")), tbBoatOff_);
    form->addRow(label(boat_, "txBoatSens", QStringLiteral("How frequent to change chart display")), tbBoatSens_);
    form->addRow(vector);
    form->addRow(label(boat_, "txAisRange", QStringLiteral("AIS range")), cmbAisRange_);
    form->addRow(label(boat_, "txAisTrack", QStringLiteral("AIS track")), cmbAisTrack_);
    form->addRow(ckAisActive_);
    auto* wol = new QHBoxLayout;
    wol->addWidget(udWheelover_);
    wol->addWidget(edWheelover_);
    form->addRow(label(boat_, "txWheelover", QStringLiteral("Wheel over")), wol);

    using H = bridge::SettingsHandlers;
    // valueChanged comes during a drag too, and after any setValue from code that does not block
    // signals.
    connect(tbBoatOff_, &QSlider::valueChanged, &h_, &H::tbBoatOffChange);
    connect(tbBoatSens_, &QSlider::valueChanged, &h_, &H::tbBoatSensChange);
    connect(cbVector_, &QComboBox::activated, &h_, &H::cbBoatVectorChange);
    connect(ckShipsign_, &QCheckBox::clicked, &h_, &H::ckShipsignClick);
    connect(cmbAisRange_, &QComboBox::activated, &h_, &H::cmbAisRangeChange);
    connect(cmbAisTrack_, &QComboBox::activated, &h_, &H::cmbAisTrackChange);
    connect(ckAisActive_, &QCheckBox::clicked, &h_, &H::ckAisActiveClick);
    // Unlike the draught and time zone boxes, this one does not write the label beside it here.
    connect(udWheelover_, &QSpinBox::valueChanged, this, [this](int v) { h_.udWheeloverChangingEx(v); });
}

// ---- the setup page ----------------------------------------------------------------

void SettingsPages::buildSetup()
{
    setup_ = named(new QWidget, "TabSetup");
    // The positions are the case numbers in cmbSetupChange: "Chart library" is 1, "Radar overlay"
    // is 6, and the "-" at 4 does nothing. Adding or moving an entry means changing both places.
    cmbSetup_ = combo(setup_, "cmbSetup",
                      {QStringLiteral("Setup ..."), QStringLiteral("Chart library"), QStringLiteral("Manual update"),
                       QStringLiteral("Chart update"), QStringLiteral("-"), QStringLiteral("INT-1 dictionary"),
                       QStringLiteral("Radar overlay")});
    // Numbered in the same way for cmbAuxChange, with the caption at 0 and the actions at 1 to 4.
    cmbAux_ = combo(setup_, "cmbAux",
                    {QStringLiteral("Functions ..."), QStringLiteral("Monitor setup"), QStringLiteral("Conning 1"),
                     QStringLiteral("Conning 2"), QStringLiteral("F1/F2 keys")});
    udDraught_ = named(new QSpinBox(setup_), "udDraught");
    edDraught_ = label(setup_, "edDraught", QString());
    udTimeZone_ = named(new QSpinBox(setup_), "udTimeZone");
    udTimeZone_->setRange(-71, 71);
    edTimeZone_ = label(setup_, "edTimeZone", QString());
    // The names are read once, here; the chosen index goes back to the program as it is, so both
    // must keep the same order.
    cmbLanguage_ = combo(setup_, "cmbLanguage", program_.language().languages());
    ckHints_ = check(setup_, "ckHints", QStringLiteral("Show help hints"));
    tbVolume_ = named(new QSlider(Qt::Horizontal, setup_), "tbAlarmVolume");
    udMiniSpeed_ = named(new QSpinBox(setup_), "udMiniSpeed");
    udMiniSpeed_->setRange(1, 6);
    btnPosOffset_ = named(new QPushButton(QStringLiteral("Nav. position offset"), setup_), "btnPosOffset");
    btnPosOffset_->setCheckable(true);
    // `btnNmeaData`: the NMEA input status window while down (key 27 too).
    auto* nmeaData = named(new QPushButton(QStringLiteral("Nmea input status"), setup_), "btnNmeaData");
    nmeaData->setCheckable(true);

    auto* form = new QFormLayout(setup_);
    form->addRow(cmbSetup_);
    form->addRow(cmbAux_);
    auto* draught = new QHBoxLayout;
    draught->addWidget(udDraught_);
    draught->addWidget(edDraught_);
    form->addRow(label(setup_, "txDraught", QStringLiteral("Draught")), draught);
    auto* zone = new QHBoxLayout;
    zone->addWidget(udTimeZone_);
    zone->addWidget(edTimeZone_);
    form->addRow(label(setup_, "txTimeZone", QStringLiteral("Time zone")), zone);
    form->addRow(label(setup_, "txLanguage", QStringLiteral("Language")), cmbLanguage_);
    form->addRow(ckHints_);
    form->addRow(label(setup_, "txAlarmVolume", QStringLiteral("Alarm volume")), tbVolume_);
    form->addRow(label(setup_, "txMiniSpeed", QStringLiteral("Overview speed")), udMiniSpeed_);
    form->addRow(btnPosOffset_);
    form->addRow(nmeaData);

    using H = bridge::SettingsHandlers;
    connect(cmbSetup_, &QComboBox::activated, this, &SettingsPages::cmbSetupChange);
    connect(cmbAux_, &QComboBox::activated, this, &SettingsPages::cmbAuxChange);
    // The handler returns the text for the label. A value put in quietly does not pass through
    // here, so whoever does that must set the label as well.
    connect(udDraught_, &QSpinBox::valueChanged, this,
            [this](int v) { edDraught_->setText(h_.udDraughtChangingEx(v)); });
    connect(udTimeZone_, &QSpinBox::valueChanged, this,
            [this](int v) { edTimeZone_->setText(h_.udTimeZoneChangingEx(v)); });
    connect(cmbLanguage_, &QComboBox::activated, this, [this](int index) { program_.selectLanguage(index); });
    connect(ckHints_, &QCheckBox::clicked, &h_, &H::ckHintsClick);
    connect(tbVolume_, &QSlider::valueChanged, &h_, &H::tbAlarmVolumeChange);
    connect(udMiniSpeed_, &QSpinBox::valueChanged, &h_, &H::udMiniSpeedChangingEx);
    connect(nmeaData, &QPushButton::toggled, this, [this](bool down) {
        // The form is looked up at each toggle and may not exist; the button then still goes down,
        // but nothing is shown.
        if (IForm* f = window_.forms().existing(QStringLiteral("SetupPort"))) f->setFormVisible(down);
    });
    connect(btnPosOffset_, &QPushButton::toggled, this, [this](bool down) {
        // The handlers learn of the change in both directions, before the panel itself is shown or
        // hidden.
        h_.setPositionOffsetShown(down);
        if (down) {
            // The panel is read when the button is pressed, not when this is connected, so it may
            // be built after this page. Its place is worked out in screen coordinates at each
            // press, 8 pixels in from the chart's corner, and so follows a moved window.
            offset_->move(window_.canvas()->mapToGlobal(QPoint(8, 8)));
            offset_->show();
            offset_->raise();
        } else {
            offset_->hide();
        }
    });
}

// Items 0 and 4 match no branch and only reset the list. The radar form is toggled by its item;
// the other forms are only opened, so choosing one again leaves it open.
void SettingsPages::cmbSetupChange(int item)
{
    // A form this program does not have says so instead of showing nothing.
    const auto realForm = [this](const char* name) -> IForm* {
        const QString n = QString::fromLatin1(name);
        IForm* f = window_.forms().existing(n);
        if (f) return f;
        // The message names the form by its role when the registry has one, otherwise by the
        // form's own name.
        const QString role = FormRegistry::roleOf(n);
        program_.boxes().show(
            {QStringLiteral("Note !"),
             QStringLiteral("The %1 is not available in this version.").arg(role.isEmpty() ? n : role),
             bridge::BoxIcon::Information});
        return nullptr;
    };
    if (item == 6) {
        // The radar dialog is a service tool.
        if (!program_.serviceMode()) {
            program_.boxes().show({QStringLiteral("Note !"), QStringLiteral("Option only allowed in Servicemode!"),
                                   bridge::BoxIcon::Warning});
        } else if (IForm* f = realForm("RadarDlg")) {
            // Reached only in service mode; realForm has already told the user if the form does
            // not exist.
            f->setFormVisible(!f->formVisible());
        }
    } else if (item == 1 || item == 2 || item == 3 || item == 5) {
        // Indexed by the item itself: item 5 gives "Int1Dic". The empty strings hold places 0 and
        // 4, which the condition above never lets through.
        static constexpr const char* kForms[] = {"", "FormCC", "FormMU", "Cm93Update", "", "Int1Dic"};
        if (IForm* f = realForm(kForms[item])) {
            f->setFormVisible(true);
            // A form that was already open may lie behind another window, so it is brought to the
            // front as well.
            if (QWidget* widget = f->widget()) widget->raise();
        }
    }
    // Puts the caption back after every choice, also when the form was missing or refused.
    quietIndex(cmbSetup_, 0);
}

// An item without a branch, such as the caption, falls through to the reset at the end.
void SettingsPages::cmbAuxChange(int item)
{
    if (item == 1) {
        // The monitor's picture settings again, one command every 100 ms.
        for (int i = 0; i < 7; ++i)
            QTimer::singleShot(100 * i, this, [this, command = sensors::MonitorBrightness + i] {
                // Each timer keeps its own command, MonitorBrightness + 0 to + 6, sent at 0 to 600
                // ms; this relies on the seven commands being numbered in a row. With this object
                // as context, timers still waiting are dropped when it is destroyed.
                program_.equipment().SendMonitorCommand(command);
            });
    } else if (item == 2 || item == 3) {
        // Turns the list position into the flag number: "Conning 1" at item 2 is flag 0, "Conning
        // 2" at item 3 is flag 1.
        h_.toggleConningFlag(item - 2);
    } else if (item == 4) {
        // The F1/F2 panel left of the main panel, F1's choice shown.
        quietly<QRadioButton, bool>(rbF1_, &QRadioButton::setChecked, true);
        // F1 was selected without signals, so the list that goes with it has to be set here; a
        // stored mode outside the list leaves the list as it was.
        quietIndex(cbF1F2_, program_.settings().f1f2_mode);
        // The size must be settled first, because the place below is worked out from the panel's
        // width.
        f1f2_->adjustSize();
        const QRect chart = window_.canvas()->geometry();
        // Leaves 4 pixels to the chart's right edge: with a chart 1000 wide and a panel 200 wide,
        // x is 796 and y is 40. mapTo then turns this from chart into window coordinates.
        f1f2_->move(window_.canvas()->mapTo(&window_, QPoint(chart.width() - f1f2_->width() - 4, 40)));
        f1f2_->show();
        f1f2_->raise();
    }
    quietIndex(cmbAux_, 0);
}

}  // namespace mainwindow
