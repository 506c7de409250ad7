/*
 * Edits the track control bytes of the settings record. AddSpin makes a box, ties it to a record
 * offset and lists it in spins_, so that LoadFromRecord can fill all such boxes in one loop.
 * Controls with extra duties, such as the minimum radius, the rate of turn and the lists, are
 * built and loaded one by one. Handlers store a user's change at once, and loading_ silences them
 * while the page is being filled. The minimum radius also sets the lower limit of the default turn
 * radius, which fixes the order of loading.
 */
#include "setup/track_page.h"

#include "setup/port_settings.h"
#include "setup/ship_settings.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace setup {

// For plain byte values only: lo and hi must lie within 0..255 or the cast in the handler would
// cut the value. Adding the returned box to a group's layout later gives it that group as parent.
QSpinBox* TrackPage::AddSpin(const char* name, std::size_t offset, int lo, int hi)
{
    auto* box = new QSpinBox(this);
    box->setObjectName(QString::fromLatin1(name));
    // Has to precede the connection, as raising the minimum moves a new box from 0 to lo, and that
    // must not reach the record.
    box->setRange(lo, hi);
    box->setFixedWidth(64);
    spins_.push_back({box, offset});
    connect(box, &QSpinBox::valueChanged, this, [this, offset](int v) {
        if (!loading_) WriteByte(rec_, offset, static_cast<std::uint8_t>(v));
    });
    return box;
}

TrackPage::TrackPage(core::SetupRec& rec, QWidget* parent) : QWidget(parent), rec_(rec)
{
    setObjectName(QStringLiteral("TrackControl"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);

    auto* portRow = new QHBoxLayout;
    seTrackPort_ = new QSpinBox(this);
    seTrackPort_->setObjectName(QStringLiteral("seTrackPort"));
    seTrackPort_->setRange(0, 12);
    seTrackPort_->setFixedWidth(64);
    // The port goes into the record before the signal, so a receiver that reads the record finds
    // the new one. Loading neither stores nor signals.
    connect(seTrackPort_, &QSpinBox::valueChanged, this, [this](int v) {
        if (loading_) return;
        SetTrackPort(rec_, v);
        emit trackPortChanged();
    });
    portRow->addWidget(new QLabel(QStringLiteral("Anschutz AP 2025 PLUS at port COM"), this));
    portRow->addWidget(seTrackPort_);
    portRow->addWidget(new QLabel(QStringLiteral("( 0 : none )"), this));
    portRow->addStretch(1);
    outer->addLayout(portRow);

    auto* start = new QGroupBox(QStringLiteral(" Starting requirements "), this);
    auto* startForm = new QFormLayout(start);
    startForm->addRow(QStringLiteral("max course deviation"), AddSpin("seCrsDelta", kTcCourseDelta, 5, 60));
    cbLaneDelta_ = new QComboBox(start);
    cbLaneDelta_->setObjectName(QStringLiteral("cbLaneDelta"));
    cbLaneDelta_->setFixedWidth(80);
    for (const char* item : LaneDeltaItems()) cbLaneDelta_->addItem(QString::fromLatin1(item));
    // Connected after the items are added, because the first item moves the index from -1 to 0,
    // which would overwrite the stored choice. An index of -1 means no selection and is not
    // stored.
    connect(cbLaneDelta_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!loading_ && i >= 0) WriteByte(rec_, kTcLaneDelta, static_cast<std::uint8_t>(i));
    });
    startForm->addRow(QStringLiteral("max lane deviation"), cbLaneDelta_);
    startForm->addRow(QStringLiteral("min. speed"), AddSpin("seSpeedMin", kTcSpeedMin, 2, 12));
    outer->addWidget(start);

    auto* route = new QGroupBox(QStringLiteral(" Default values new route "), this);
    auto* form = new QFormLayout(route);
    form->addRow(QStringLiteral("speed kn"), AddSpin("seSpdStd", kTcSpeedStd, 5, 60));
    form->addRow(QStringLiteral("lane x 0.01 NM"), AddSpin("seIndexStd", kTcLaneStd, 5, 100));
    // Kept in a member because the minimum radius handler and LoadFromRecord both move its lower
    // limit.
    seTurnStd_ = AddSpin("seTurnStd", kTcTurnStd, 1, 10);
    form->addRow(QStringLiteral("turn radius x 0.1 NM"), seTurnStd_);
    // Not made with AddSpin, since its handler does more than store; it is therefore missing from
    // spins_ and loaded separately.
    seRadiusMin_ = new QSpinBox(route);
    seRadiusMin_->setObjectName(QStringLiteral("seRadiusMin"));
    seRadiusMin_->setRange(1, 100);
    seRadiusMin_->setFixedWidth(64);
    // A new minimum of 25 gives a limit of 3, so a turn radius of 2 rises to 3 and is stored too.
    // Lowering the minimum leaves the turn radius as it was. During loading the handler does
    // nothing, so LoadFromRecord sets the limit itself.
    connect(seRadiusMin_, &QSpinBox::valueChanged, this, [this](int v) {
        if (loading_) return;
        WriteByte(rec_, kTcRadiusMin, static_cast<std::uint8_t>(v));
        // Raising the bound raises the box, whose handler stores it.
        seTurnStd_->setMinimum(std::min(TurnRadiusLowerBound(v), 10));
    });
    form->addRow(QStringLiteral("min. allowed turn radius x 0.01 NM"), seRadiusMin_);
    form->addRow(QStringLiteral("max. allowed WOL distance x 0.01 NM"), AddSpin("seMaxWol", kTcMaxWol, 10, 100));
    auto* rotRow = new QHBoxLayout;
    udRotMax_ = new QSpinBox(route);
    udRotMax_->setObjectName(QStringLiteral("udRotMax"));
    udRotMax_->setRange(2, 35);
    udRotMax_->setFixedWidth(64);
    edRotMax_ = new QLineEdit(route);
    edRotMax_->setObjectName(QStringLiteral("edRotMax"));
    edRotMax_->setReadOnly(true);
    edRotMax_->setFixedWidth(100);
    // The text follows the box even during loading; only the store is held back.
    connect(udRotMax_, &QSpinBox::valueChanged, this, [this](int v) {
        edRotMax_->setText(RateOfTurnText(v));
        if (!loading_) WriteByte(rec_, kTcRotMax, static_cast<std::uint8_t>(v));
    });
    rotRow->addWidget(edRotMax_);
    rotRow->addWidget(udRotMax_);
    rotRow->addStretch(1);
    form->addRow(QStringLiteral("max Remote Control ROT"), rotRow);
    cbWpWarning_ = new QComboBox(route);
    cbWpWarning_->setObjectName(QStringLiteral("cbWpWarning"));
    cbWpWarning_->setFixedWidth(260);
    for (const char* item : WaypointWarningItems()) cbWpWarning_->addItem(QString::fromLatin1(item));
    connect(cbWpWarning_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!loading_ && i >= 0) WriteByte(rec_, kTcWpWarning, static_cast<std::uint8_t>(i));
    });
    form->addRow(QStringLiteral("WP warning and alarm time"), cbWpWarning_);
    form->addRow(QStringLiteral("Alarm limit difference primary and secondary heading"),
                 AddSpin("seHDTdifference", kTcHeadingDiff, 1, 30));
    form->addRow(QStringLiteral("Alarm limit difference primary and secondary position x 0.01 NM"),
                 AddSpin("sePosDifference", kTcPositionDiff, 1, 100));
    outer->addWidget(route);
    outer->addStretch(1);
    outer->addWidget(new QLabel(
        QStringLiteral("Use common heading and log sensors for VOLDRA primary input and autopilot !"), this));
}

// Fills the controls and leaves the record alone, even where a box clamps a stored value to its
// range.
void TrackPage::LoadFromRecord()
{
    loading_ = true;
    const int radius = ReadByte(rec_, kTcRadiusMin);
    seRadiusMin_->setValue(radius);
    // Must come before the loop: with an old limit of 5 still in force, a stored turn radius of 3
    // would show as 5. It takes the box's value rather than the raw byte, so a stored 0 counts as
    // 1 and gives a limit of 1.
    seTurnStd_->setMinimum(std::clamp(TurnRadiusLowerBound(seRadiusMin_->value()), 1, 10));
    for (const Spin& s : spins_) {
        int value = ReadByte(rec_, s.offset);
        // A route default nobody set shows what the main program gives new
        // routes for it.
        if (value == 0 && s.offset == kTcSpeedStd) value = core::kDefaultRouteSpeed10 / 10;
        // The substitute is only shown; the record keeps its 0 until the user changes the box.
        if (value == 0 && s.offset == kTcLaneStd) value = core::kDefaultRouteLane100;
        if (value == 0 && s.offset == kTcTurnStd) value = core::kDefaultRouteTurn100 / 10;
        s.box->setValue(value);
    }
    // A byte beyond the list selects the last item instead of leaving the box as it was or empty.
    cbLaneDelta_->setCurrentIndex(std::min<int>(ReadByte(rec_, kTcLaneDelta), 5));
    cbWpWarning_->setCurrentIndex(std::min<int>(ReadByte(rec_, kTcWpWarning), 4));
    udRotMax_->setValue(ReadByte(rec_, kTcRotMax));
    // Set here as well, because a box already holding the value emits no change. The text shows
    // the raw byte, so a stored 0 reads as 0 °/min. while the box stands at its minimum of 2.
    edRotMax_->setText(RateOfTurnText(ReadByte(rec_, kTcRotMax)));
    seTrackPort_->setValue(std::min(TrackPort(rec_), 12));
    // Cleared last, since from here on each change counts as the user's and is stored.
    loading_ = false;
}

}  // namespace setup
