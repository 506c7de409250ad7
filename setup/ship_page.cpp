/*
 * Edits one SetupRec in place through Qt widgets and paints a hull plan from the same record. The
 * constructor builds the number boxes from the ShipValues table, so one index ties together a
 * table row, its box in values_ and its record field. LoadFromRecord fills the widgets while
 * loading_ keeps their handlers from writing back, and it has to run before Commit. Number boxes,
 * check boxes and alarm buttons store a change at once, while name and MMSI reach the record in
 * Commit. DrawShipOutline keeps the picture and the red fields in step with the record.
 */
#include "setup/ship_page.h"

#include "core/init_system.h"

#include "platform/cp1252.h"
#include "setup/port_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace setup {

namespace {

constexpr int kScale = 2;  // picture pixels to screen pixels

// Coordinates are picture pixels, which the painter's scale turns into screen pixels. The second
// sensor and second antenna are drawn one pixel right and down, so two markers at the same place
// do not cover each other exactly. The transducer ignores x: 25 to 33 is centred on 29, the
// centreline.
void DrawMarker(QPainter& p, int marker, int x, int y)
{
    switch (marker) {
    case kMarkerConning:
        p.drawEllipse(QRect(QPoint(x - 5, y - 5), QPoint(x + 5, y + 5)));
        p.drawEllipse(QRect(QPoint(x - 3, y - 3), QPoint(x + 3, y + 3)));
        break;
    case kMarkerSensor1:
        p.drawLine(x - 6, y, x + 7, y);
        p.drawLine(x, y - 6, x, y + 7);
        break;
    case kMarkerSensor2:
        p.drawLine(x - 5, y + 1, x + 8, y + 1);
        p.drawLine(x + 1, y - 5, x + 1, y + 8);
        break;
    case kMarkerTransducer: p.drawEllipse(QRect(QPoint(25, y - 4), QPoint(33, y + 4))); break;
    case kMarkerAntenna1:
        p.drawLine(x - 7, y, x + 7, y);
        p.drawEllipse(QRect(QPoint(x - 3, y - 3), QPoint(x + 3, y + 3)));
        break;
    case kMarkerAntenna2:
        p.drawLine(x - 6, y + 1, x + 8, y + 1);
        p.drawEllipse(QRect(QPoint(x - 2, y - 2), QPoint(x + 4, y + 4)));
        break;
    default: break;
    }
}

}  // namespace

// Keeps a reference to the record, not a copy, so the record must outlive the widget and each
// repaint shows its current values.
HullView::HullView(const core::SetupRec& rec, QWidget* parent) : QWidget(parent), rec_(rec)
{
    setObjectName(QStringLiteral("imgShip"));
    setFixedSize(sizeHint());
}

// Leaves 12 picture pixels of margin on each side: (58 + 24) * 2 = 164 wide and (145 + 24) * 2 =
// 338 high. paintEvent shifts by the same 12, so change both together.
QSize HullView::sizeHint() const { return QSize((kHullWidth + 24) * kScale, (kHullHeight + 24) * kScale); }

void HullView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.scale(kScale, kScale);
    // Comes after the scaling, so the 12 counts picture pixels (24 on screen). The margin gives
    // room to markers clamped to the hull's edge, whose arms reach up to 8 pixels out.
    p.translate(12, 12);

    // Our own hull: a top view, bow up, full beam from a third of the way aft.
    QPainterPath hull;
    // The outline is fixed and does not follow the ship's length and beam. Those only decide where
    // MarkerPlaces puts the markers inside the 58 x 145 frame.
    hull.moveTo(29, 0);
    hull.cubicTo(44, 8, 57, 26, 57.5, 48);
    hull.lineTo(57.5, 139);
    hull.lineTo(53, 145);
    hull.lineTo(5, 145);
    hull.lineTo(0.5, 139);
    hull.lineTo(0.5, 48);
    hull.cubicTo(1, 26, 14, 8, 29, 0);
    p.setPen(QPen(QColor(60, 60, 70), 1));
    p.setBrush(QColor(214, 222, 232));
    p.drawPath(hull);
    p.setPen(QPen(QColor(150, 160, 175), 0.5, Qt::DashLine));
    p.drawLine(QPointF(29, 4), QPointF(29, 143));
    // The bridge house.
    p.setPen(QPen(QColor(120, 130, 145), 0.5));
    p.setBrush(QColor(196, 205, 218));
    p.drawRect(QRectF(8, 100, 42, 24));

    const auto places = MarkerPlaces(rec_);
    // Without a usable length and beam the hull stays bare.
    if (!places) return;
    // The white fill lets an antenna's circle, drawn after its line, hide the middle of that line.
    p.setBrush(Qt::white);
    for (int m = 0; m < kMarkerCount; ++m) {
        const MarkerPlace& place = (*places)[std::size_t(m)];
        p.setPen(QPen(place.outsideHull ? QColor(255, 0, 0) : QColor(Qt::black), 1));
        DrawMarker(p, m, place.x, place.y);
    }
}

// Builds and connects the widgets but reads no settings, so the boxes hold only range defaults
// until LoadFromRecord runs. The record is kept by reference and must outlive the page.
ShipPage::ShipPage(core::SetupRec& rec, QWidget* parent) : QWidget(parent), rec_(rec)
{
    setObjectName(QStringLiteral("ShipPage"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);

    auto* left = new QVBoxLayout;
    hull_ = new HullView(rec_, this);
    left->addWidget(hull_, 0, Qt::AlignHCenter);
    left->addStretch(1);
    auto* version = new QLabel(QStringLiteral("ver. 1.0.2.15"), this);
    left->addWidget(version);
    outer->addLayout(left);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    outer->addLayout(grid, 1);

    // The value groups, in the order of the value table.
    const auto& defs = ShipValues();
    QGroupBox* group = nullptr;
    QFormLayout* form = nullptr;
    int groupIndex = 0;
    for (int i = 0; i < kShipValues; ++i) {
        const ShipValueDef& def = defs[std::size_t(i)];
        // A new box starts whenever the group title changes, so rows of one group must stand next
        // to each other in the table. A row placed apart would open a second box with the same
        // title.
        if (!group || group->title() != QString::fromLatin1(def.group)) {
            group = new QGroupBox(QString::fromLatin1(def.group), this);
            group->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
            form = new QFormLayout(group);
            form->setContentsMargins(6, 2, 6, 2);
            form->setVerticalSpacing(2);
            // Fills downwards, four boxes to a column: group 5 lands in row 1 of column 1. The
            // eight groups take columns 0 and 1, which leaves column 2 to the text fields and the
            // alarm box.
            grid->addWidget(group, groupIndex % 4, groupIndex / 4);
            ++groupIndex;
        }
        auto* spin = new QSpinBox(group);
        spin->setObjectName(QString::fromLatin1(def.name));
        // Set before the handler is connected, because a minimum of 1 moves a new box from 0 to 1.
        // Connected earlier, that change would be written over the stored value.
        spin->setRange(def.minimum, def.maximum);
        spin->setFixedWidth(64);
        values_[std::size_t(i)] = spin;
        form->addRow(QString::fromLatin1(def.label), spin);
        // Stores the value before redrawing, since DrawShipOutline works from the record and not
        // from the boxes. The index is captured by value because the loop variable is gone when
        // the handler runs.
        connect(spin, &QSpinBox::valueChanged, this, [this, i](int v) {
            if (loading_) return;
            const ShipValueDef& d = ShipValues()[std::size_t(i)];
            WriteInt16(rec_, d.offset, static_cast<std::int16_t>(v));
            if (d.redrawsOutline) DrawShipOutline();
        });
        // The check box exists only because the table has a row of this name. Without that row
        // ckBackward_ would stay null, and both the switch list below and LoadFromRecord use it
        // unchecked.
        if (std::string_view(def.name) == "udScreen") {
            ckBackward_ = new QCheckBox(QStringLiteral("backward (gyro - 180\u00b0)"), group);
            ckBackward_->setObjectName(QStringLiteral("ckBackward"));
            form->addRow(ckBackward_);
        }
    }

    auto* switches = new QGridLayout;
    int switchCount = 0;
    ckTrueRadar_ = new QCheckBox(QStringLiteral("Radar use true EBL reference"), this);
    ckTrueRadar_->setObjectName(QStringLiteral("ckTrueRadar"));
    ckRadarAtConning_ = new QCheckBox(QStringLiteral("Arpa is conning referenced"), this);
    ckRadarAtConning_->setObjectName(QStringLiteral("ckRadarAtConning"));
    ckHDTalarm_ = new QCheckBox(QStringLiteral("Raise alarm if HDT1 - HDT2 > 2.5\u00b0"), this);
    ckHDTalarm_->setObjectName(QStringLiteral("ckHDTalarm"));
    ckShiphandle_ = new QCheckBox(QStringLiteral("Shiphandle mode (selectable CPA alarm)"), this);
    ckShiphandle_->setObjectName(QStringLiteral("ckShiphandle"));
    struct Switch {
        QCheckBox* box;
        std::uint8_t core::SetupRec::*field;
    };
    const Switch switchList[] = {{ckBackward_, &core::SetupRec::backward},
                                 {ckTrueRadar_, &core::SetupRec::true_radar},
                                 {ckRadarAtConning_, &core::SetupRec::conning_radar},
                                 {ckHDTalarm_, &core::SetupRec::HDTalarm},
                                 {ckShiphandle_, &core::SetupRec::alarm_lane}};
    // One handler serves all five switches through a pointer to the record member. The pointer is
    // copied into the lambda, since the loop's s does not live on.
    for (const Switch& s : switchList) {
        connect(s.box, &QCheckBox::toggled, this, [this, field = s.field](bool on) {
            if (!loading_) rec_.*field = on ? 1 : 0;
        });
        // The backward box already sits in the monitor group; the other four form a two by two
        // block.
        if (s.box != ckBackward_) {
            switches->addWidget(s.box, switchCount % 2, switchCount / 2);
            ++switchCount;
        }
    }
    auto* alarmBox = new QGroupBox(QStringLiteral(" Alarm "), this);
    alarmBox->setObjectName(QStringLiteral("rgAlarmType"));
    auto* alarmLayout = new QHBoxLayout(alarmBox);
    alarmType_ = new QButtonGroup(this);
    for (int i = 0; i < 2; ++i) {
        auto* b = new QRadioButton(i == 0 ? QStringLiteral("PC speaker") : QStringLiteral("Monitor buzzer"), alarmBox);
        // The button id is the value stored in alarm_type, so 0 and 1 must keep their meaning.
        alarmType_->addButton(b, i);
        alarmLayout->addWidget(b);
    }
    // idClicked comes from clicks and not from setChecked, so loading the page cannot trigger it
    // and no loading_ test is needed.
    connect(alarmType_, &QButtonGroup::idClicked, this, [this](int id) { rec_.alarm_type = std::int16_t(id); });
    switches->setColumnStretch(2, 1);
    grid->addLayout(switches, 5, 0, 1, 3);
    grid->addWidget(alarmBox, 1, 2, Qt::AlignTop);

    auto* texts = new QGroupBox(this);
    auto* textForm = new QFormLayout(texts);
    name_ = new QLineEdit(texts);
    name_->setObjectName(QStringLiteral("edName"));
    name_->setMaxLength(core::kShipNameSize - 1);
    // setText does not emit textEdited, so the handler does not call itself. It does move the
    // cursor to the end, hence the saved position, without which typing in the middle of a name
    // would jump.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString upper = t.toUpper();
        if (upper != t) {
            const int cursor = name_->cursorPosition();
            name_->setText(upper);
            name_->setCursorPosition(cursor);
        }
    });
    mmsi_ = new QLineEdit(texts);
    mmsi_->setObjectName(QStringLiteral("edMmsi"));
    mmsi_->setInputMask(QStringLiteral("999999999"));
    exportIp_ = new QLineEdit(texts);
    exportIp_->setObjectName(QStringLiteral("edTransferIp"));
    exportIp_->setMaxLength(core::kAddressTextSize - 1);
    // textEdited reports the user's typing only, so filling the field in LoadFromRecord does not
    // raise exportAddressEdited.
    connect(exportIp_, &QLineEdit::textEdited, this, &ShipPage::exportAddressEdited);
    textForm->addRow(QStringLiteral("Name"), name_);
    textForm->addRow(QStringLiteral("MMSI"), mmsi_);
    textForm->addRow(QStringLiteral("Data export Ip:"), exportIp_);
    textForm->addRow(new QLabel(QStringLiteral("( Ip address to second Ecdis unit)"), texts));
    installation_ = new QSpinBox(texts);
    installation_->setObjectName(QStringLiteral("seInstallationNumber"));
    installation_->setRange(1, 0xFFFF);
    routeIdBase_ = new QLabel(texts);
    routeIdBase_->setObjectName(QStringLiteral("lbRouteIdBase"));
    routeIdBase_->setWordWrap(true);
    connect(installation_, &QSpinBox::valueChanged, this, [this] { showRouteIdBase(); });
    textForm->addRow(QStringLiteral("Installation number"), installation_);
    textForm->addRow(routeIdBase_);
    // The label needs this first call: the range moved the box to 1 before its handler was
    // connected, and setting the number to 1 later emits no change.
    showRouteIdBase();
    grid->addWidget(texts, 0, 2, Qt::AlignTop);

    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("Save setup default values"), this);
    save->setObjectName(QStringLiteral("btnSaveDefaults"));
    auto* read = new QPushButton(QStringLiteral("Restore saved default values"), this);
    read->setObjectName(QStringLiteral("btnReadDefaults"));
    auto* erase = new QPushButton(QStringLiteral("Erase Secondary past track"), this);
    erase->setObjectName(QStringLiteral("btnTrackErase"));
    connect(save, &QPushButton::clicked, this, &ShipPage::saveDefaultsClicked);
    connect(read, &QPushButton::clicked, this, &ShipPage::readDefaultsClicked);
    connect(erase, &QPushButton::clicked, this, &ShipPage::eraseTrackClicked);
    buttons->addWidget(save);
    buttons->addWidget(read);
    buttons->addWidget(erase);
    buttons->addStretch(1);
    grid->addLayout(buttons, 4, 0, 1, 3);
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(2, 1);
}

// Shows the record without altering it. A box clamps what it is given, so a stored length of 0
// appears as 1 while the record keeps 0; without loading_ the handler would store the 1. The
// outline is drawn once at the end instead of after each value.
void ShipPage::LoadFromRecord()
{
    loading_ = true;
    const auto& defs = ShipValues();
    for (int i = 0; i < kShipValues; ++i)
        values_[std::size_t(i)]->setValue(ReadInt16(rec_, defs[std::size_t(i)].offset));
    ckBackward_->setChecked(rec_.backward != 0);
    ckTrueRadar_->setChecked(rec_.true_radar != 0);
    ckRadarAtConning_->setChecked(rec_.conning_radar != 0);
    ckHDTalarm_->setChecked(rec_.HDTalarm != 0);
    ckShiphandle_->setChecked(rec_.alarm_lane != 0);
    const int type = rec_.alarm_type;
    // Any stored type other than 1 selects the first button; the record keeps its value until a
    // button is clicked.
    if (QAbstractButton* b = alarmType_->button(type == 1 ? 1 : 0)) b->setChecked(true);
    mmsi_->setText(QString::number(rec_.mmsi));
    name_->setText(platform::fromCp1252(FieldText(rec_.name, core::kShipNameSize)).toUpper());
    exportIp_->setText(QString::fromLatin1(FieldText(rec_.transfer_ip, core::kAddressTextSize)));
    loading_ = false;
    DrawShipOutline();
}

// Needs a loaded page: with the fields still empty it would store an MMSI of 0 and an empty name.
void ShipPage::Commit()
{
    const auto& defs = ShipValues();
    for (int i = 0; i < kShipValues; ++i) {
        // The monitor size and the conning height are stored by their
        // handlers only.
        const ShipValueDef& def = defs[std::size_t(i)];
        const std::string_view name = def.name;
        if (name == "udScreen" || name == "udConningHeight") continue;
        // A box still showing the stored value (raised to its minimum where
        // the record holds less, e.g. an offset of 0 nobody entered) stores
        // nothing: only what the user set goes into the record.
        const int shown = values_[std::size_t(i)]->value();
        // With a stored length of 0 and a minimum of 1 the clamp gives 1. A box showing 1
        // therefore counts as untouched and the 0 stays in the record.
        if (shown == std::clamp<int>(ReadInt16(rec_, def.offset), def.minimum, def.maximum)) continue;
        WriteInt16(rec_, def.offset, static_cast<std::int16_t>(shown));
    }
    rec_.mmsi = MmsiFromText(mmsi_->text().toStdString());
    // Cut after the change to capitals, because that can lengthen the text: a sharp s becomes SS.
    SetFieldText(rec_.name, core::kShipNameSize,
                 platform::toCp1252(name_->text().toUpper().left(core::kShipNameSize - 1)));
}

// Call it after the record has changed. update() only schedules the repaint, while the field
// colours are set at once.
void ShipPage::DrawShipOutline()
{
    hull_->update();
    // The fields of a place off the hull turn red, like its marker.
    static const char* const fields[kMarkerCount][2] = {
        {"udConningBow", "udConningStbd"}, {"udGpsBow1", "udGpsStbd1"},
        {"udGpsBow2", "udGpsStbd2"},       {"udDptBow", nullptr},
        {"udRadarBow1", "udRadarStbd1"},   {"udRadarBow2", "udRadarStbd2"}};
    const auto places = MarkerPlaces(rec_);
    // The name table above follows the order of the Marker enum, as m indexes both. The names must
    // equal those in ShipValues, since a box that findChild does not find is skipped silently.
    for (int m = 0; m < kMarkerCount; ++m) {
        // With no places, as when length or beam is below 1, every field returns to the normal
        // colour.
        const bool outside = places && (*places)[std::size_t(m)].outsideHull;
        for (const char* name : fields[m]) {
            if (!name) continue;
            if (auto* box = findChild<QSpinBox*>(QString::fromLatin1(name))) {
                QPalette p = box->palette();
                // Both fields of a place turn red even if only one distance is too large. A
                // default QPalette supplies the application's usual background for the way back.
                p.setColor(QPalette::Base, outside ? QColor(255, 0, 0) : QPalette().color(QPalette::Base));
                box->setPalette(p);
            }
        }
    }
}

QString ShipPage::transferAddress() const { return exportIp_->text(); }

// The box limits the number to 1..65535, so 0 arrives as 1. A changed value also renews the
// route-id text.
void ShipPage::setInstallationNumber(int number) { installation_->setValue(number); }

int ShipPage::installationNumber() const { return installation_->value(); }

// The box's range fits 16 bits, so the cast loses nothing. A result of 0 from
// InstallationNumberSharingBase leaves out the part about another number.
void ShipPage::showRouteIdBase()
{
    const auto number = static_cast<std::uint16_t>(installation_->value());
    QString text = QStringLiteral("Route-id base %1").arg(core::RouteIdBaseFor(number));
    if (const std::uint16_t other = core::InstallationNumberSharingBase(number))
        text += QStringLiteral(", also that of installation number %1").arg(other);
    text += QStringLiteral(" (the second station needs another base)");
    routeIdBase_->setText(text);
}

}  // namespace setup
