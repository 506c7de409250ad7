/*
 * Works out distance and bearing between two positions, or the destination from a start, a bearing
 * and a distance, and ties the result to speed and times. Positions are held as WGS-84 in fromWgs_
 * and toWgs_, while the boxes show them in each side's chosen datum; distance_ is kept in nautical
 * miles. Typing only sets a flag, and the next calculation reads the flagged boxes.
 * btnCalcDistClick goes from positions to distance, btnCalcToClick the other way, and both end in
 * edSpeedChange, which renews the passage time and the date pickers.
 */
#include "catalogue/forms/marine_calculator.h"

#include "platform/fonts.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>

#include <cmath>

namespace catalogue {

namespace {

QFont formFont() { return platform::narrowFormFont(14); }

QString q(const std::string& s) { return QString::fromStdString(s); }

// Day 0 of the day numbers used by the pickers: 1 January 1900 is day 2.
const QDate kDayZero(1899, 12, 30);

// An empty style sheet takes the red background away and returns the box to its normal look.
void markInvalid(QLineEdit* box, bool invalid)
{
    box->setStyleSheet(invalid ? QStringLiteral("QLineEdit { background: #ffb0b0; }") : QString());
}

}  // namespace

// Builds the boxes first, then connects them, and chooses the method last. The host is kept by
// reference and must outlive the window.
MarineCalculator::MarineCalculator(ICalculatorHost& host, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowCloseButtonHint),
      host_(host)
{
    setObjectName(QStringLiteral("MarCalc"));
    setWindowTitle(QStringLiteral("Maritime calculations"));
    setFont(formFont());
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(3);
    auto box = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    // From / To.
    auto side = [&](const char* boxName, const char* title, QLineEdit*& lat, QLineEdit*& lon, const char* latName,
                    const char* lonName, QComboBox*& datum, const char* datumName) {
        auto* g = new QGroupBox(QString::fromLatin1(title), this);
        g->setObjectName(QString::fromLatin1(boxName));
        auto* l = new QGridLayout(g);
        l->setContentsMargins(4, 2, 4, 2);
        // lat, lon and datum are references to the member pointers, so each call of this lambda
        // sets the members of its side.
        lat = box(latName);
        lon = box(lonName);
        datum = new QComboBox(this);
        datum->setObjectName(QString::fromLatin1(datumName));
        // The entries follow the order of datums_.names(), because the box's current index is
        // later passed to the converter as the datum number. Sorting or filtering the list would
        // pick the wrong datum.
        for (const std::string& n : datums_.names()) datum->addItem(q(n));
        datum->setMaxVisibleItems(20);
        l->addWidget(lat, 0, 0);
        l->addWidget(lon, 1, 0);
        return std::make_pair(g, l);
    };
    auto [fromBox, fromLayout] =
        side("gbFrom", "From", edFromLat_, edFromLon_, "edFromLat", "edFromLon", cbFromDatum_, "cbFromDatum");
    auto* btnShowFrom = button("btnShowFrom", "Pan to pos.");
    auto* btnCenterFrom = button("btnCenterFrom", "Chart center");
    fromLayout->addWidget(btnShowFrom, 0, 1);
    fromLayout->addWidget(btnCenterFrom, 1, 1);
    auto [toBox, toLayout] = side("gbTo", "To", edToLat_, edToLon_, "edToLat", "edToLon", cbToDatum_, "cbToDatum");
    auto* btnShowTo = button("btnShowTo", "Pan");
    auto* btnCenterTo = button("btnCenterTo", "Center");
    auto* btnCalcTo = button("btnCalcTo", "Calculate");
    toLayout->addWidget(btnShowTo, 0, 1);
    toLayout->addWidget(btnCenterTo, 1, 1);
    toLayout->addWidget(btnCalcTo, 0, 2, 2, 1);
    grid->addWidget(fromBox, 0, 0);
    grid->addWidget(toBox, 0, 1);
    // The datum each side's position shows in.
    auto* datums = new QGroupBox(QStringLiteral("Datum"), this);
    datums->setObjectName(QStringLiteral("gbDatum"));
    auto* dl = new QGridLayout(datums);
    dl->setContentsMargins(4, 2, 4, 2);
    // The two boxes were created by the side lambda with the window as parent; adding them to this
    // layout moves them into the Datum group.
    dl->addWidget(cbFromDatum_, 0, 0);
    dl->addWidget(cbToDatum_, 0, 1);
    grid->addWidget(datums, 2, 0, 1, 2);

    // Distance and bearing.
    auto* dist = new QGroupBox(QStringLiteral("Dist / brg."), this);
    dist->setObjectName(QStringLiteral("gbDist"));
    auto* d = new QGridLayout(dist);
    d->setContentsMargins(4, 2, 4, 2);
    edLoxDst_ = box("edLoxDst");
    edLoxBrg_ = box("edLoxBrg");
    edGcDst_ = box("edGcDst");
    edGcBrg_ = box("edGcBrg");
    edRetBrg_ = box("edRetBrg");
    rbRL_ = new QRadioButton(QStringLiteral("RL"), dist);
    rbGC_ = new QRadioButton(QStringLiteral("GC"), dist);
    rbRL_->setObjectName(QStringLiteral("rbRL"));
    rbGC_->setObjectName(QStringLiteral("rbGC"));
    auto* methods = new QButtonGroup(dist);
    methods->addButton(rbRL_);
    methods->addButton(rbGC_);
    ckMeter_ = new QCheckBox(QStringLiteral("meter"), dist);
    ckMeter_->setObjectName(QStringLiteral("ckMeter"));
    label5_ = new QLabel(QStringLiteral("NM"), dist);
    label6_ = new QLabel(QStringLiteral("NM"), dist);
    auto* btnCalcDist = button("btnCalcDist", "Calculate");
    d->addWidget(rbRL_, 0, 0);
    d->addWidget(edLoxDst_, 0, 1);
    d->addWidget(label5_, 0, 2);
    d->addWidget(edLoxBrg_, 0, 3);
    d->addWidget(rbGC_, 1, 0);
    d->addWidget(edGcDst_, 1, 1);
    d->addWidget(label6_, 1, 2);
    d->addWidget(edGcBrg_, 1, 3);
    d->addWidget(ckMeter_, 2, 0);
    d->addWidget(btnCalcDist, 2, 1);
    d->addWidget(new QLabel(QStringLiteral("ret."), dist), 2, 2);
    d->addWidget(edRetBrg_, 2, 3);
    grid->addWidget(dist, 1, 0);

    // Time.
    auto* time = new QGroupBox(QStringLiteral("Time"), this);
    time->setObjectName(QStringLiteral("gbTime"));
    auto* t = new QGridLayout(time);
    t->setContentsMargins(4, 2, 4, 2);
    dtFromD_ = new QDateEdit(time);
    dtFromH_ = new QTimeEdit(time);
    dtToD_ = new QDateEdit(time);
    dtToH_ = new QTimeEdit(time);
    dtFromD_->setObjectName(QStringLiteral("dtFromD"));
    dtFromH_->setObjectName(QStringLiteral("dtFromH"));
    dtToD_->setObjectName(QStringLiteral("dtToD"));
    dtToH_->setObjectName(QStringLiteral("dtToH"));
    for (QDateEdit* e : {dtFromD_, dtToD_}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    for (QTimeEdit* e : {dtFromH_, dtToH_}) e->setDisplayFormat(QStringLiteral("HH:mm"));
    edSpeed_ = box("edSpeed");
    edSpeed_->setText(QStringLiteral("10.0"));
    edDistTime_ = box("edDistTime");
    // The passage time is a result of distance and speed, so it is not open to typing.
    edDistTime_->setReadOnly(true);
    t->addWidget(dtFromD_, 0, 0);
    t->addWidget(dtFromH_, 0, 1);
    t->addWidget(dtToD_, 1, 0);
    t->addWidget(dtToH_, 1, 1);
    t->addWidget(edSpeed_, 2, 0);
    auto* txSpeed = new QLabel(QStringLiteral("kt."), time);
    txSpeed->setObjectName(QStringLiteral("txSpeed"));
    t->addWidget(txSpeed, 2, 1);
    t->addWidget(edDistTime_, 3, 0, 1, 2);
    grid->addWidget(time, 1, 1);

    // Typing marks a box to be read back.
    for (QLineEdit* e : {edFromLat_, edFromLon_})
        connect(e, &QLineEdit::textEdited, this, [this] { fromTyped_ = true; });
    // textEdited is sent for typing and not for setText, so positions written by the program do
    // not count as typed.
    for (QLineEdit* e : {edToLat_, edToLon_}) connect(e, &QLineEdit::textEdited, this, [this] { toTyped_ = true; });
    for (QLineEdit* e : {edLoxDst_, edLoxBrg_, edGcDst_, edGcBrg_})
        connect(e, &QLineEdit::textEdited, this, [this] { distanceTyped_ = true; });
    connect(edSpeed_, &QLineEdit::textEdited, this, [this] { edSpeedChange(); });
    connect(btnCalcDist, &QPushButton::clicked, this, [this] { btnCalcDistClick(); });
    connect(btnCalcTo, &QPushButton::clicked, this, [this] { btnCalcToClick(); });
    connect(btnShowFrom, &QPushButton::clicked, this, [this] { btnShowClick(false); });
    connect(btnShowTo, &QPushButton::clicked, this, [this] { btnShowClick(true); });
    connect(btnCenterFrom, &QPushButton::clicked, this, [this] { btnCenterClick(false); });
    connect(btnCenterTo, &QPushButton::clicked, this, [this] { btnCenterClick(true); });
    // The two buttons exclude each other, so RL toggles whichever of them is chosen and one
    // connection covers both directions.
    connect(rbRL_, &QRadioButton::toggled, this, [this] { methodChanged(); });
    connect(ckMeter_, &QCheckBox::toggled, this, [this](bool on) {
        label5_->setText(on ? QStringLiteral("mtr") : QStringLiteral("NM"));
        label6_->setText(label5_->text());
        // Recalculating rewrites both distances in the new unit. A distance typed but not yet used
        // gives way to the one between the two positions.
        btnCalcDistClick();
    });
    // A datum change re-reads the side's boxes in the new datum.
    connect(cbFromDatum_, &QComboBox::activated, this, [this] {
        // No text was edited, so the flag is set by hand; the same figures are then read as a
        // position in the new datum.
        fromTyped_ = true;
        btnCalcToClick();
    });
    // No flag is set for this side: the destination is worked out anew from the start, bearing and
    // distance, and is then written in the new datum.
    connect(cbToDatum_, &QComboBox::activated, this, [this] { btnCalcToClick(); });
    for (QDateTimeEdit* e : std::initializer_list<QDateTimeEdit*>{dtFromD_, dtFromH_})
        connect(e, &QDateTimeEdit::dateTimeChanged, this, [this] { pickersChanged(true); });
    for (QDateTimeEdit* e : std::initializer_list<QDateTimeEdit*>{dtToD_, dtToH_})
        connect(e, &QDateTimeEdit::dateTimeChanged, this, [this] { pickersChanged(false); });
    // Done after the connections, since the toggle runs methodChanged, which sets the read-only
    // state of the distance and bearing boxes.
    rbRL_->setChecked(true);
}

MarineCalculator::~MarineCalculator() = default;

// Rhumb line is also the answer while neither button is checked yet.
Method MarineCalculator::method() const { return rbGC_->isChecked() ? Method::GreatCircle : Method::RhumbLine; }

// Reads one side's boxes into its WGS-84 position. Both boxes are parsed and marked before the
// result is judged, so two bad entries show up together.
bool MarineCalculator::readSide(bool to)
{
    QLineEdit* lat = to ? edToLat_ : edFromLat_;
    QLineEdit* lon = to ? edToLon_ : edFromLon_;
    const auto la = parseCoordinate(lat->text().toStdString(), false);
    const auto lo = parseCoordinate(lon->text().toStdString(), true);
    markInvalid(lat, !la);
    markInvalid(lon, !lo);
    // The stored position and the typed flag stay as they were, so the next calculation tries the
    // boxes again.
    if (!la || !lo) return false;
    const int datum = (to ? cbToDatum_ : cbFromDatum_)->currentIndex();
    (to ? toWgs_ : fromWgs_) = datums_.toWgs84(datum, {*la, *lo});
    (to ? toTyped_ : fromTyped_) = false;
    return true;
}

// Reads back only the sides that were typed in. An untouched side keeps its stored position, which
// then does not suffer from the rounding of the displayed text.
bool MarineCalculator::readPositions()
{
    bool ok = true;
    // readSide stands before && so that it runs whatever ok holds; the other way round, a bad
    // first side would keep the second from being read and marked.
    if (fromTyped_) ok = readSide(false) && ok;
    if (toTyped_) ok = readSide(true) && ok;
    return ok;
}

// The reverse of readSide: converts the stored position to the side's datum and shows it. Box and
// position agree afterwards, so the error colour and the typed flag are cleared.
void MarineCalculator::writeSide(bool to)
{
    const int datum = (to ? cbToDatum_ : cbFromDatum_)->currentIndex();
    const LatLon shown = datums_.fromWgs84(datum, to ? toWgs_ : fromWgs_);
    (to ? edToLat_ : edFromLat_)->setText(q(formatCoordinate(shown.lat, false)));
    (to ? edToLon_ : edFromLon_)->setText(q(formatCoordinate(shown.lon, true)));
    markInvalid(to ? edToLat_ : edFromLat_, false);
    markInvalid(to ? edToLon_ : edFromLon_, false);
    (to ? toTyped_ : fromTyped_) = false;
}

bool MarineCalculator::readDistanceBearing()
{
    if (!distanceTyped_) return true;
    // Only the chosen method's pair is read; methodChanged keeps the other pair read-only.
    const bool gc = method() == Method::GreatCircle;
    QLineEdit* dst = gc ? edGcDst_ : edLoxDst_;
    QLineEdit* brg = gc ? edGcBrg_ : edLoxBrg_;
    // Empty boxes stand for nought.
    const auto dv = dst->text().trimmed().isEmpty() ? std::optional<double>(0.0)
                                                    : parseDistance(dst->text().toStdString(), ckMeter_->isChecked());
    bool brgOk = true;
    const double bv = brg->text().trimmed().isEmpty() ? 0.0 : brg->text().trimmed().toDouble(&brgOk);
    markInvalid(dst, !dv);
    // Both ends of the range are accepted: 0 and 360 pass, while 360.5 or -1 is marked.
    markInvalid(brg, !brgOk || bv < 0 || bv > 360);
    // Nothing is stored unless both values are good, so a new distance is not combined with an old
    // bearing.
    if (!dv || !brgOk || bv < 0 || bv > 360) return false;
    distance_ = *dv;
    bearing_ = bv;
    distanceTyped_ = false;
    return true;
}

void MarineCalculator::btnCalcDistClick()
{
    if (!readPositions()) return;
    const DistanceBearing r = distanceAndBearing(fromWgs_, toWgs_);
    // Both methods are worked out and shown side by side; the chosen one matters only for the
    // values stored below.
    const auto [rl, gc] = formatDistances(r.rhumbNm, r.greatCircleNm, ckMeter_->isChecked());
    edLoxDst_->setText(q(rl));
    edGcDst_->setText(q(gc));
    edLoxBrg_->setText(q(formatBearing(r.rhumbBearing)));
    edGcBrg_->setText(q(formatBearing(r.greatCircleBearing)));
    edRetBrg_->setText(q(formatBearing(r.returnBearing)));
    for (QLineEdit* e : {edLoxDst_, edGcDst_, edLoxBrg_, edGcBrg_}) markInvalid(e, false);
    const bool gcChosen = method() == Method::GreatCircle;
    // Stored in nautical miles and unrounded, even when the boxes show metres. The passage time
    // and a later btnCalcToClick work from these values and not from the text.
    distance_ = gcChosen ? r.greatCircleNm : r.rhumbNm;
    bearing_ = gcChosen ? r.greatCircleBearing : r.rhumbBearing;
    distanceTyped_ = false;
    edSpeedChange();
}

void MarineCalculator::btnCalcToClick()
{
    // The distance boxes are looked at only once the positions are good. On failure the
    // destination stays as it was, with the faulty boxes marked.
    if (!readPositions() || !readDistanceBearing()) return;
    // Uses the values stored by the last calculation unless the user has typed new ones, so
    // pressing Calculate again gives the same destination.
    toWgs_ = destination(fromWgs_, bearing_, distance_, method());
    writeSide(true);
    edSpeedChange();
}

void MarineCalculator::btnShowClick(bool to)
{
    if (!readPositions()) return;
    marked_ = to ? toWgs_ : fromWgs_;
    host_.panTo(*marked_);
}

void MarineCalculator::btnCenterClick(bool to)
{
    (to ? toWgs_ : fromWgs_) = host_.chartCentre();
    writeSide(to);
}

void MarineCalculator::methodChanged()
{
    const bool gc = method() == Method::GreatCircle;
    edLoxDst_->setReadOnly(gc);
    edLoxBrg_->setReadOnly(gc);
    edGcDst_->setReadOnly(!gc);
    edGcBrg_->setReadOnly(!gc);
    // Recalculating also switches distance_ and bearing_ to the newly chosen method, and with them
    // the passage time.
    btnCalcDistClick();
}

void MarineCalculator::edSpeedChange()
{
    bool ok = false;
    const double speed = edSpeed_->text().trimmed().toDouble(&ok);
    // An unreadable speed is passed on as 0. The method also runs after each calculation, because
    // a new distance changes the time as much as a new speed does.
    edDistTime_->setText(q(passageTimeText(distance_, ok ? speed : 0)));
    // The departure is held and the arrival moves.
    pickersChanged(true);
}

// Joins a side's date and time into one day number, with the time as the fraction: 1 January 1900
// at 06:00 is 2 + 21600000 / 86400000 = 2.25.
double MarineCalculator::pickerDays(bool to) const
{
    const QDate date = (to ? dtToD_ : dtFromD_)->date();
    const QTime time = (to ? dtToH_ : dtFromH_)->time();
    return double(kDayZero.daysTo(date)) + time.msecsSinceStartOfDay() / 86400000.0;
}

void MarineCalculator::setPickers(bool to, double days)
{
    // setDate and setTime send dateTimeChanged; without this flag pickersChanged would answer by
    // moving the other side.
    settingPickers_ = true;
    // floor, unlike a cast, keeps the fraction positive before day 0: -0.25 splits into day -1 and
    // 0.75, which is 18:00 on 29 December 1899.
    const double whole = std::floor(days);
    (to ? dtToD_ : dtFromD_)->setDate(kDayZero.addDays(qint64(whole)));
    (to ? dtToH_ : dtFromH_)->setTime(QTime(0, 0).addMSecs(int(std::lround((days - whole) * 86400000.0)) % 86400000));
    settingPickers_ = false;
}

// Keeps the two times one passage apart. The side the user changed stays, and the other is moved
// forward or back to fit.
void MarineCalculator::pickersChanged(bool fromSide)
{
    if (settingPickers_) return;  // the program's own moves do not echo
    bool ok = false;
    const double speed = edSpeed_->text().trimmed().toDouble(&ok);
    // Written as !(speed > 0) so that a value that is not a number is turned away along with zero
    // and negative speeds.
    if (!ok || !(speed > 0)) return;                             // no speed: the other side stays
    // Starting from day 0 makes the arrival equal to the length of the passage: 120 miles at 10
    // knots take 12 hours, or 0.5. The speed test must stay ahead of this, as the result is used
    // without a check.
    const double passage = *arrivalDays(0.0, distance_, speed);  // days under way
    if (fromSide)
        setPickers(true, pickerDays(false) + passage);
    else
        setPickers(false, pickerDays(true) - passage);
}

void MarineCalculator::showEvent(QShowEvent* event)
{
    // Puts the window at the left edge, with its lower side at the main window's height.
    move(0, host_.mainWindowHeight() - height());
    for (QLineEdit* e : {edLoxDst_, edLoxBrg_, edGcDst_, edGcBrg_, edRetBrg_}) e->clear();
    // clear() does not send textEdited, so the numbers behind the emptied boxes are reset here.
    distance_ = 0;
    bearing_ = 0;
    distanceTyped_ = false;
    const QDateTime now = QDateTime::currentDateTime();
    // All four pickers are set to the same moment; the flag keeps the first ones from moving the
    // others halfway through.
    settingPickers_ = true;
    dtFromD_->setDate(now.date());
    dtFromH_->setTime(now.time());
    dtToD_->setDate(now.date());
    dtToH_->setTime(now.time());
    settingPickers_ = false;
    // setCurrentIndex does not send activated, so no calculation starts here. The datum must be
    // set before writeSide, which converts to it.
    cbFromDatum_->setCurrentIndex(DatumConverter::kWgs84);
    cbToDatum_->setCurrentIndex(DatumConverter::kWgs84);
    rbRL_->setChecked(true);
    fromWgs_ = host_.ownPosition();
    // Also clears the typed flag of this side, so text left from the last showing is not read
    // back.
    writeSide(false);
    // setText does not run edSpeedChange, so the passage time waits for btnCalcToClick below.
    edSpeed_->setText(QString::asprintf("%.1f", host_.ownSpeed()));
    btnCalcToClick();
    // Mode 1 lasts while the window is shown; hideEvent sets it back to 0.
    host_.setKeyboardMode(1);
    QWidget::showEvent(event);
}

void MarineCalculator::hideEvent(QHideEvent* event)
{
    // Hiding runs this by whichever way the window goes, Escape included, so the button and the
    // keyboard mode are released in one place.
    host_.releaseCalculatorButton();
    host_.setKeyboardMode(0);
    QWidget::hideEvent(event);
}

void MarineCalculator::keyPressEvent(QKeyEvent* event)
{
    // A plain QWidget does not react to Escape as a dialog does. The key is used up here, and
    // other keys go on to the base class.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace catalogue
