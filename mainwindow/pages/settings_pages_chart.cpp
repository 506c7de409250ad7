// The chart page, the small panels (dead reckoning, position offset, F1/F2
// keys, the CPA notice), the chart-set list and the refresh of every control.
#include "mainwindow/pages/settings_pages.h"

#include "mainwindow/main_window.h"
#include "mainwindow/overlays/marks_overlay.h"
#include "mainwindow/pages/named_widget.h"

#include "bridge/program/main_program.h"
#include "bridge/settings/settings_handlers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace mainwindow {

namespace {

// Captions of the chart layer items until a language file names them.
QString layerCaption(int item)
{
    // Item numbers without a caption of their own fall through to a numbered one: item 8 reads
    // "Layer 8".
    switch (item) {
    case 7: return QStringLiteral("Cables and pipelines");
    case 9: return QStringLiteral("Harbour facilities");
    case 10: return QStringLiteral("Lat/lon grid");
    case 11: return QStringLiteral("Light sectors");
    case 12: return QStringLiteral("Light descriptions");
    case 13: return QStringLiteral("Light animation");
    case 14: return QStringLiteral("Own-ship sector lights");
    case 16: return QStringLiteral("Quality of data");
    default: return QStringLiteral("Layer %1").arg(item);
    }
}

// Puts a button into the state the settings hold. A null button or one already in that state is
// left alone, and the blocker holds back the toggled signal, so a refresh is not taken for the
// navigator's own change.
void setChecked(QAbstractButton* b, bool on)
{
    if (!b || b->isChecked() == on) return;
    const QSignalBlocker block(b);
    b->setChecked(on);
}

// The quiet counterpart for a spin box: valueChanged is what calls the handlers here, so it must
// not fire when the program sets the number. QSpinBox clamps to its range, so a new range has to
// be set before the value.
void setSpin(QSpinBox* s, int value)
{
    if (!s || s->value() == value) return;
    const QSignalBlocker block(s);
    s->setValue(value);
}

// Works like setSpin; a slider clamps to its range too, so the range comes first here as well.
void setSlider(QSlider* s, int value)
{
    if (!s || s->value() == value) return;
    const QSignalBlocker block(s);
    s->setValue(value);
}

// An index outside the list, such as -1 or 4 in a box of four items, leaves the selection as it
// was instead of clearing it. A stored setting that does not fit the box therefore shows the
// previous choice.
void setIndex(QComboBox* c, int index)
{
    if (!c || index < 0 || index >= c->count() || c->currentIndex() == index) return;
    const QSignalBlocker block(c);
    c->setCurrentIndex(index);
}

}  // namespace

// ---- the chart page ----------------------------------------------------------------

void SettingsPages::buildChart()
{
    chart_ = named(new QWidget, "TabChart");
    cklChart_ = named(new QListWidget(chart_), "cklChart");
    // The row of an item is its layer number: the change handler passes the row on and
    // refreshChart indexes the presentation state with it. Sorting the list or inserting a row
    // would tick the wrong layer. The rows are filled before itemChanged is connected, so the
    // first Unchecked does not reach the handler.
    for (int i = 0; i < bridge::kChartLayerItems; ++i) {
        auto* item = new QListWidgetItem(layerCaption(i), cklChart_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }

    auto* user = named(new QFrame(chart_), "pnUser");
    user->setFrameShape(QFrame::StyledPanel);
    static constexpr const char* kSets[] = {"rbBase", "rbFull1", "rbFull2", "rbFull3"};
    static const QString kSetTexts[] = {QStringLiteral("Base"), QStringLiteral("1"), QStringLiteral("2"),
                                        QStringLiteral("3")};
    auto* sets = new QHBoxLayout;
    // The index is the display set that refreshChart compares with displaySet: 0 is Base, 1 to 3
    // the numbered sets.
    for (int i = 0; i < 4; ++i) {
        rbSets_[i] = named(new QRadioButton(kSetTexts[i], user), kSets[i]);
        sets->addWidget(rbSets_[i]);
    }
    btnS52_ = named(new QPushButton(QStringLiteral("S-52"), user), "btnS52");
    btnInt1_ = named(new QPushButton(QStringLiteral("INT-1"), user), "btnInt1");
    // A button group is exclusive by default, so pressing one of the two releases the other, and a
    // click on the one already down leaves it down.
    auto* presentation = new QButtonGroup(this);
    for (QPushButton* b : {btnS52_, btnInt1_}) {
        b->setCheckable(true);
        presentation->addButton(b);
    }
    udXfact_ = named(new QSpinBox(user), "udXfact");
    // A new spin box stands at 0, so this range moves it to 5 and emits valueChanged. The
    // connection is made further down, so the handler does not take that for a choice.
    udXfact_->setRange(5, 15);
    edXfact_ = named(new QLabel(user), "edXfact");
    auto* legend = named(new QPushButton(QStringLiteral("Legend"), user), "btnLegend");
    legend->setCheckable(true);
    auto* ul = new QGridLayout(user);
    ul->addLayout(sets, 0, 0, 1, 3);
    ul->addWidget(btnS52_, 1, 0);
    ul->addWidget(btnInt1_, 1, 1);
    ul->addWidget(legend, 1, 2);
    ul->addWidget(new QLabel(QStringLiteral("Symbol size"), user), 2, 0);
    ul->addWidget(udXfact_, 2, 1);
    ul->addWidget(edXfact_, 2, 2);

    auto* column = new QVBoxLayout(chart_);
    column->addWidget(cklChart_, 1);
    column->addWidget(user);

    // itemChanged fires for a change of the flags as well as of the tick, and both are rewritten
    // by refreshChart; refreshing_ keeps those changes from coming back as clicks.
    connect(cklChart_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (refreshing_) return;
        h_.cklChartClickCheck(cklChart_->row(item), item->checkState() == Qt::Checked);
    });
    // The clicked signal comes from the user and not from setChecked, so ticking these in
    // refreshChart does not choose a display set again. Base has a handler of its own, the other
    // three share one that takes the number.
    connect(rbSets_[0], &QRadioButton::clicked, &h_, &bridge::SettingsHandlers::rbBaseClick);
    for (int n = 1; n <= 3; ++n) connect(rbSets_[n], &QRadioButton::clicked, this, [this, n] { h_.rbFull1Click(n); });
    connect(btnS52_, &QPushButton::clicked, this, [this] { h_.btnS52Click(true); });
    connect(btnInt1_, &QPushButton::clicked, this, [this] { h_.btnInt1Click(true); });
    // The handler returns the text for the label beside the box. A refresh sets the box quietly,
    // past this connection, and so writes the label itself.
    connect(udXfact_, &QSpinBox::valueChanged, this, [this](int v) { edXfact_->setText(h_.udXfactChangingEx(v)); });
    connect(legend, &QPushButton::toggled, this, [this](bool down) {
        if (IForm* f = window_.forms().existing(QStringLiteral("Legend"))) f->setFormVisible(down);
    });
}

void SettingsPages::refreshChart()
{
    // Everything below is copied from the handlers' presentation state to the controls, without
    // calling a handler.
    const bridge::PresentationState& p = h_.presentation();
    refreshing_ = true;
    {
        // Both setCheckState and setFlags make the list emit itemChanged, so the blocker covers
        // the whole loop.
        const QSignalBlocker block(cklChart_);
        for (int i = 0; i < bridge::kChartLayerItems && i < cklChart_->count(); ++i) {
            QListWidgetItem* item = cklChart_->item(i);
            item->setCheckState(p.layers.checked[std::size_t(i)] ? Qt::Checked : Qt::Unchecked);
            Qt::ItemFlags f = item->flags();
            f.setFlag(Qt::ItemIsEnabled, p.layers.enabled[std::size_t(i)]);
            item->setFlags(f);
        }
    }
    cklChart_->viewport()->update();
    refreshing_ = false;
    // Radio buttons of one parent are exclusive: none ticked needs the
    // exclusivity off for a moment.
    for (QRadioButton* rb : rbSets_) rb->setAutoExclusive(false);
    // With userPresentation off no button is ticked at all; with it on and displaySet 2, "rbFull2"
    // alone is.
    for (int i = 0; i < 4; ++i) setChecked(rbSets_[i], p.userPresentation && p.displaySet == i);
    for (QRadioButton* rb : rbSets_) rb->setAutoExclusive(true);
    // An exclusive group refuses to release its checked button directly. When INT-1 takes over,
    // this call therefore changes nothing, and checking btnInt1_ in the next one releases S-52.
    setChecked(btnS52_, !p.int1);
    setChecked(btnInt1_, p.int1);
    setSpin(udXfact_, p.xFactor);
    edXfact_->setText(bridge::SettingsHandlers::xFactorText(p.xFactor));
}

// ---- the small panels --------------------------------------------------------------

void SettingsPages::buildPanels()
{
    // Panels with the canvas as parent lie over the chart and are placed in its coordinates. They
    // start hidden, and the code that shows one also places and raises it.
    QWidget* canvas = window_.canvas();

    // Dead reckoning: course and speed, shown with the dead-reckoning panel.
    dr_ = named(new QFrame(canvas), "gbDR");
    static_cast<QFrame*>(dr_)->setFrameShape(QFrame::Panel);
    dr_->setAutoFillBackground(true);
    udDRcrs_ = named(new QSpinBox(dr_), "udDRcrs");
    // One step more than 0 to 359 at each end, so that the arrows can go past north in either
    // direction; the position in the handler's answer then replaces the number.
    udDRcrs_->setRange(-1, 360);
    udDRcrs_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    edDRcrs_ = named(new QLineEdit(dr_), "edDRcrs");
    udDRspd_ = named(new QSpinBox(dr_), "udDRspd");
    // Speed is counted in tenths: 125 stands for 12.5, and the range runs from -100.0 to 100.0.
    udDRspd_->setRange(-1000, 1000);
    edDRspd_ = named(new QLineEdit(dr_), "edDRspd");
    for (QLineEdit* e : {edDRcrs_, edDRspd_}) e->setMaximumWidth(60);
    for (QSpinBox* s : {udDRcrs_, udDRspd_}) {
        // Only the arrows: the number is shown and typed in the edit box.
        s->setMaximumWidth(22);
        s->setMinimumWidth(22);
    }
    auto* dl = new QGridLayout(dr_);
    dl->addWidget(named(new QLabel(QStringLiteral("COG"), dr_), "txDRcrs"), 0, 0);
    dl->addWidget(edDRcrs_, 0, 1);
    dl->addWidget(udDRcrs_, 0, 2);
    dl->addWidget(named(new QLabel(QStringLiteral("SOG"), dr_), "txDRspd"), 1, 0);
    dl->addWidget(edDRspd_, 1, 1);
    dl->addWidget(udDRspd_, 1, 2);
    dr_->hide();
    // Shows the handler's answer to a step. An empty answer changes nothing. The position goes in
    // quietly, or valueChanged would call the handler again, and the text is left alone while the
    // field has the focus, so typing is not overwritten.
    const auto applyStep = [](QSpinBox* up, QLineEdit* edit, const std::optional<bridge::DrStep>& step) {
        if (!step) return;
        setSpin(up, step->position);
        if (!edit->hasFocus()) edit->setText(step->text);
    };
    connect(udDRcrs_, &QSpinBox::valueChanged, this,
            [this, applyStep](int v) { applyStep(udDRcrs_, edDRcrs_, h_.udDRcrsChangingEx(v)); });
    connect(udDRspd_, &QSpinBox::valueChanged, this,
            [this, applyStep](int v) { applyStep(udDRspd_, edDRspd_, h_.udDRspdChangingEx(v)); });
    // Typing takes the same way as the arrows: a text that parses sets the spin box, whose
    // valueChanged calls the handler. A text that does not parse leaves the last value. textEdited
    // does not fire for setText, so the text written by applyStep does not come back here.
    connect(edDRcrs_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (auto v = bridge::SettingsHandlers::drCourseTyped(text)) udDRcrs_->setValue(*v);
    });
    connect(edDRspd_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (auto v = bridge::SettingsHandlers::drSpeedTyped(text)) udDRspd_->setValue(*v);
    });

    // The navigation position offset: a small window of its own over the
    // chart's top left, so that it opens in front of the Tools window whose
    // button shows it (a panel inside the chart would lie behind it).
    offset_ = named(new QFrame(&window_, Qt::Tool | Qt::FramelessWindowHint), "OffsetPanel");
    static_cast<QFrame*>(offset_)->setFrameShape(QFrame::Panel);
    offset_->setAutoFillBackground(true);
    mePosOffsN_ = named(new QLineEdit(offset_), "mePosOffsN");
    mePosOffsE_ = named(new QLineEdit(offset_), "mePosOffsE");
    // The mask fixes the layout: a digit, the point, three digits, the minute sign, a space and
    // one letter, which the ">" turns to upper case.
    mePosOffsN_->setInputMask(QStringLiteral("9.999' >A"));
    mePosOffsE_->setInputMask(QStringLiteral("9.999' >A"));
    mePosOffsN_->setText(QStringLiteral("0.000' N"));
    mePosOffsE_->setText(QStringLiteral("0.000' E"));
    auto* ol = new QVBoxLayout(offset_);
    ol->addWidget(new QLabel(QStringLiteral("Position offset"), offset_));
    ol->addWidget(mePosOffsN_);
    ol->addWidget(mePosOffsE_);
    offset_->adjustSize();
    offset_->hide();
    for (QLineEdit* e : {mePosOffsN_, mePosOffsE_}) {
        // Held by value for the lambda, because the loop variable is gone by the time the field is
        // edited.
        const bool latitude = e == mePosOffsN_;
        connect(e, &QLineEdit::textEdited, this, [this, latitude](const QString& text) {
            // The mask leaves blanks for digits not typed yet; each field
            // takes only its own hemispheres.
            QString t = text;
            for (int i = 0; i < 5 && i < t.size(); ++i)
                if (t[i] == QLatin1Char(' ')) t[i] = QLatin1Char('0');
            // The hemisphere letter is the eighth character, index 7 in "0.000' N". A shorter text
            // gives a null character, which passes neither test below, so the handler is not
            // called.
            const QChar h = t.size() > 7 ? t.at(7) : QChar();
            // Both fields call the same handler with nothing but the text, so the letter is what
            // tells a latitude offset from a longitude one.
            if (latitude ? (h == u'N' || h == u'S') : (h == u'E' || h == u'W')) h_.mePosOffsChange(t);
        });
        // QLineEdit has no signal for a click, so eventFilter watches for the mouse press.
        e->installEventFilter(this);
    }

    // The F1/F2 keys' choices.
    f1f2_ = named(new QFrame(canvas), "pnF1F2");
    static_cast<QFrame*>(f1f2_)->setFrameShape(QFrame::Panel);
    f1f2_->setAutoFillBackground(true);
    rbF1_ = named(new QRadioButton(QStringLiteral("F1"), f1f2_), "rbF1");
    rbF2_ = named(new QRadioButton(QStringLiteral("F2"), f1f2_), "rbF2");
    cbF1F2_ = named(new QComboBox(f1f2_), "cbF1F2");
    cbF1F2_->addItems(bridge::SettingsHandlers::f1f2Items());
    // The whole list opens at once, without scrolling.
    cbF1F2_->setMaxVisibleItems(cbF1F2_->count());
    auto* close = named(new QPushButton(QStringLiteral("X"), f1f2_), "btnX");
    close->setMaximumWidth(24);
    auto* fl = new QGridLayout(f1f2_);
    fl->addWidget(rbF1_, 0, 0);
    fl->addWidget(rbF2_, 0, 1);
    fl->addWidget(close, 0, 2);
    fl->addWidget(cbF1F2_, 1, 0, 1, 3);
    f1f2_->hide();
    // One key has to be chosen from the start: a pick from the list is stored for F1 or F2 by the
    // state of this button.
    rbF1_->setChecked(true);
    // activated fires for the user's pick and not for setIndex, so showing the stored choice of a
    // key does not store it again.
    connect(cbF1F2_, &QComboBox::activated, this, [this](int item) { h_.cbF1F2Change(item, rbF1_->isChecked()); });
    // Changing the key shows that key's own stored choice: f1f2_mode for F1, f1f2_mode2 for F2.
    connect(rbF1_, &QRadioButton::clicked, this, [this] { setIndex(cbF1F2_, program_.settings().f1f2_mode); });
    connect(rbF2_, &QRadioButton::clicked, this, [this] { setIndex(cbF1F2_, program_.settings().f1f2_mode2); });
    connect(close, &QPushButton::clicked, f1f2_, &QWidget::hide);

    // "CPA alarm disabled !" while the CPA alarm is suppressed.
    cpaOff_ = named(new QLabel(QStringLiteral("CPA alarm disabled !"), canvas), "CpaAlarmOffPanel");
    static_cast<QLabel*>(cpaOff_)->setFrameShape(QFrame::Panel);
    cpaOff_->setAutoFillBackground(true);
    cpaOff_->hide();
}

// A click into a position-offset field: the bridge keyboard's digits go there.
bool SettingsPages::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the base class result is returned, so the field still receives
    // the click and sets its cursor.
    if ((watched == mePosOffsN_ || watched == mePosOffsE_) && event->type() == QEvent::MouseButtonPress)
        h_.mePosOffsClick();
    // The panels are placed from the right and bottom edges, so they have to follow each new
    // canvas size.
    if (watched == canvas_ && event->type() == QEvent::Resize) placeChartPanels();
    return QObject::eventFilter(watched, event);
}

// Places the panels that are shown along the chart's right edge, 8 pixels in. On a canvas 1000
// wide a dead-reckoning panel of 120 lands at x = 872. Hidden panels are skipped, so a panel has
// to be shown before this is called for it.
void SettingsPages::placeChartPanels()
{
    const QWidget* canvas = canvas_;
    // canvas_ is set while the radar panel is built; until then there is nothing to place against.
    if (!canvas) return;
    const int right = canvas->width() - 8;
    if (dr_ && !dr_->isHidden()) dr_->move(right - dr_->width(), 48);
    if (cpaOff_ && !cpaOff_->isHidden()) cpaOff_->move(right - cpaOff_->width(), canvas->height() / 2);
    if (radar_ && !radar_->isHidden()) {
        // Above the depth unit box the marks overlay draws at the chart's foot.
        const int bottom = canvas->height() - unitBoxReach(canvas->font()) - 8;
        radar_->move(right - radar_->width(), bottom - radar_->height());
    }
}

// Opens or closes the dead-reckoning panel. On opening, the controls are filled from the own-ship
// data without calling the handlers, so a look at the panel changes no course or speed.
void SettingsPages::showDeadReckoning(bool shown)
{
    if (!shown) {
        dr_->hide();
        return;
    }
    // The up-downs start from the values in use: a manual value, or no offset.
    const sensors::OwnShip& own = program_.nmea().own;
    // Rounding can reach 360: 359.6 becomes 360, and the remainder brings it back to 0.
    setSpin(udDRcrs_, own.CogRef == 'X' ? int(std::lround(own.OwnCog)) % 360 : 0);
    // Tenths again: a manual speed of 12.5 sets 125. Without a manual value the arrows start at 0.
    setSpin(udDRspd_, own.SogRef == 'X' ? int(std::lround(own.OwnSog * 10.0)) : 0);
    // The texts are taken from the spin boxes, so they show the value the range let through. The
    // plus sign marks an offset instead of a manual value.
    edDRcrs_->setText(own.CogRef == 'X' ? QString::number(udDRcrs_->value()) : QStringLiteral("+0"));
    edDRspd_->setText(own.SogRef == 'X' ? QString::number(udDRspd_->value() * 0.1, 'f', 1) : QStringLiteral("+0.0"));
    dr_->adjustSize();
    // Shown before it is placed, because placeChartPanels passes over hidden panels; the size is
    // settled before that, as the position depends on the width.
    dr_->show();
    placeChartPanels();
    dr_->raise();
}

void SettingsPages::refreshPanels()
{
    const bool cpaOff = h_.cpaAlarmSuppressed();
    // Acts on the change alone: a notice already visible is not resized, placed and raised again
    // at each refresh.
    if (cpaOff && !cpaOff_->isVisible()) {
        cpaOff_->adjustSize();
        cpaOff_->show();
        placeChartPanels();
        cpaOff_->raise();
    } else if (!cpaOff) {
        cpaOff_->hide();
    }
}

// ---- the chart sets ----------------------------------------------------------------

void SettingsPages::bindChartSets()
{
    // sets_ mirrors the list row for row: reload fills it from the program, and a tick in the list
    // is compared with it to find out whether anything changed.
    QListWidget* list = window_.chartSetList();
    const auto reload = [this] {
        sets_.clear();
        bool worldOnly = false;
        for (const auto& row : program_.chartSets()) sets_.push_back({row.name.toStdString(), row.checked});
        // worldOnly ends up describing the last ticked set, so it counts only together with a
        // single tick: "World" alone gives true, "World" beside another set gives false.
        int ticked = 0;
        for (const auto& s : sets_)
            if (s.checked) {
                ++ticked;
                worldOnly = s.name == "World" || s.name == "Professional+";
            }
        // An empty list during start-up is not reported, since the sets may still be coming; once
        // StartupDone is set, an empty list is passed on too.
        if (program_.flags().StartupDone || !sets_.empty()) h_.chartSetsChosen(ticked == 1 && worldOnly);
    };
    connect(&program_, &bridge::MainProgram::chartSetsChanged, this, reload);
    connect(list, &QListWidget::itemChanged, this, [this, list](QListWidgetItem* item) {
        const int row = list->row(item);
        // Rows are matched by number, so a list whose length differs from sets_ cannot be compared
        // and its changes are passed over.
        if (row < 0 || row >= int(sets_.size()) || list->count() != int(sets_.size())) return;  // refilled
        const bool on = item->checkState() == Qt::Checked;
        // itemChanged also comes for changes other than the tick; those find the same state here
        // and stop.
        if (sets_[std::size_t(row)].checked == on) return;
        chartSetChanged(row);
    });
    // Takes over the sets that were there before chartSetsChanged was connected.
    reload();
}

// Passes one tick to the handler and then writes the result back to the list. The row must be
// valid in both the list and sets_, which the caller has checked.
void SettingsPages::chartSetChanged(int row)
{
    QListWidget* list = window_.chartSetList();
    sets_[std::size_t(row)].checked = list->item(row)->checkState() == Qt::Checked;
    h_.cklDataSetClickCheck(sets_, row);
    // The list shows what the handler kept (a refused clear is ticked again).
    const QSignalBlocker block(list);
    for (int i = 0; i < list->count() && i < int(sets_.size()); ++i)
        list->item(i)->setCheckState(sets_[std::size_t(i)].checked ? Qt::Checked : Qt::Unchecked);
    // The program keeps the ticks for the list's next refresh.
    for (int i = 0; i < int(sets_.size()); ++i) program_.chartSetTicked(i, sets_[std::size_t(i)].checked);
}

// ---- every control from the handlers ----------------------------------------------

void SettingsPages::refresh()
{
    // Copies the settings to the controls with the quiet setters above, so a refresh does not
    // store anything by itself. Where a range depends on the settings too, it is set before the
    // value, or the value would be clamped to the old range.
    const core::SetupRec& rec = program_.settings();
    setIndex(cbSafety_, rec.safety_sel);
    setIndex(cbShallow_, rec.shallow_cont);
    setIndex(cbDeep_, rec.deep_cont);
    setIndex(cbFwd_, rec.safe_fwd);
    setIndex(cbSector_, rec.safe_sector);
    setIndex(cbCpaTime_, rec.cpa_time);
    setIndex(cbCpaDist_, rec.cpa_dist);
    setChecked(ckCpaShow_, rec.ais_show_cpa != 0);
    setChecked(ckAlarmWp_, rec.alarm_wp != 0);
    setChecked(ckWorld_, rec.ag_world != 0);
    ckWorld_->setEnabled(h_.worldCheckEnabled());
    setChecked(ckCaution_, rec.alarm_caution != 0);
    setChecked(ckResare_, rec.alarm_resare != 0);
    ckResare_->setEnabled(h_.resareEnabled());
    setChecked(ckPossible_, rec.alarm_posdanger != 0);
    setChecked(ckNoCpa_, h_.cpaAlarmSuppressed());

    setSlider(tbBoatOff_, rec.boat_off);
    setSlider(tbBoatSens_, rec.boat_sens);
    setIndex(cbVector_, rec.boat_vector);
    setChecked(ckShipsign_, rec.shipsign != 0);
    setIndex(cmbAisRange_, rec.ais_range);
    setIndex(cmbAisTrack_, rec.ais_track);
    setChecked(ckAisActive_, rec.ais_active != 0);
    ckAisActive_->setEnabled(h_.aisActiveEnabled());
    // A limit of 0 or less counts as none and gives a maximum of 100.
    udWheelover_->setMaximum(rec.wol_limit > 0 ? int(rec.wol_limit) : 100);
    setSpin(udWheelover_, rec.wp_wol);
    edWheelover_->setText(bridge::SettingsHandlers::wheeloverText(rec.wp_wol));

    // The draught limits count only when the lower one is above 0 and below the upper one;
    // otherwise the range is 0 to 50. The upper end stays at 50 at most: limits of 20 and 80 give
    // 20 to 50, limits of 9 and 9 give 0 to 50.
    const int low = rec.draught_min > 0 && rec.draught_min < rec.draught_max ? rec.draught_min : 0;
    const int high = rec.draught_min > 0 && rec.draught_min < rec.draught_max ? std::min<int>(rec.draught_max, 50) : 50;
    if (udDraught_->minimum() != low || udDraught_->maximum() != high) {
        // A narrower range can move the current value, which would reach the handler as a new
        // draught.
        const QSignalBlocker block(udDraught_);
        udDraught_->setRange(low, high);
    }
    setSpin(udDraught_, rec.draught);
    edDraught_->setText(bridge::SettingsHandlers::draughtText(rec.draught));
    setSpin(udTimeZone_, rec.time_zone);
    edTimeZone_->setText(bridge::SettingsHandlers::timeZoneText(rec.time_zone));
    // Refilled when the number of languages differs, not at each refresh. Clearing and filling
    // move the current index, hence the blocker; setIndex then selects the language in use.
    if (cmbLanguage_->count() != program_.language().languages().size()) {
        const QSignalBlocker block(cmbLanguage_);
        cmbLanguage_->clear();
        cmbLanguage_->addItems(program_.language().languages());
    }
    setIndex(cmbLanguage_, program_.language().selected());
    setChecked(ckHints_, rec.hints != 0);
    // Without a proper pair of limits the slider keeps the range it has.
    const bool limits = rec.MaxValue > rec.MinValue;
    if (limits && (tbVolume_->minimum() != rec.MinValue || tbVolume_->maximum() != rec.MaxValue)) {
        const QSignalBlocker block(tbVolume_);
        tbVolume_->setRange(rec.MinValue, rec.MaxValue);
        // About ten ticks over the range: 0 to 100 gives one every 10. A span of 5 would divide to
        // 0, so the interval is at least 1.
        tbVolume_->setTickInterval(std::max(1, (rec.MaxValue - rec.MinValue) / 10));
        tbVolume_->setTickPosition(QSlider::TicksBelow);
    }
    setSlider(tbVolume_, rec.alarm_volume);
    setSpin(udMiniSpeed_, rec.mini_speed);
    // The list shows the choice of the key that is selected at the moment, by the same rule as the
    // clicks on F1 and F2.
    setIndex(cbF1F2_, rbF2_->isChecked() ? rec.f1f2_mode2 : rec.f1f2_mode);

    refreshChart();
    refreshPanels();
    refreshRadarPanel();
}

}  // namespace mainwindow
