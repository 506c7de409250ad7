/*
 * Builds the setup page for sensor inputs, output sentences and special ports, and keeps its
 * controls in step with the setup record. Port, speed, sentence and network edits go into the
 * record at once through the change handlers, while descriptions, output ticks and the conning
 * switch wait for Commit. ShowSensorPorts redraws colours and the port editor from the record, and
 * on the way ends a network test and clears the received text. During a load the flag loading_
 * silences the handlers that write to the record; elsewhere signal blockers do so for one control
 * at a time. The broadcast address and port go to the settings file instead, by LoadBroadcast and
 * StoreBroadcast.
 */
#include "setup/nmea_page.h"

#include "core/settings.h"
#include "platform/cp1252.h"
#include "platform/ini_file.h"
#include "sensors/station_link_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace setup {

QColor SelectedRowColour() { return QColor(0, 255, 0); }
QColor ConflictColour() { return QColor(255, 0, 0); }
QColor LitColour() { return QColor(0, 128, 0); }
QColor LampGreen() { return QColor(0, 255, 0); }
QColor LampGrey() { return QColor(128, 128, 128); }

// Sets two palette roles because line edits and spin boxes paint their field with Base, while
// frames use Window. A child frame does not paint its Window colour unless autoFillBackground is
// on, so the lamps would stay uncoloured without the last call.
void SetBackground(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Window, colour);
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

void SetTextColour(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::ButtonText, colour);
    widget->setPalette(p);
}

namespace {

// A default-constructed QPalette carries the application's colours. Reading the normal colour from
// there, and not from the widget, matters because SetBackground has already overwritten the
// widget's own palette.
QColor WindowColour() { return QPalette().color(QPalette::Base); }
QColor FaceColour() { return QPalette().color(QPalette::Button); }

QSpinBox* SpinBox(QWidget* parent, const char* name, int lo, int hi)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(lo, hi);
    box->setFixedWidth(52);
    return box;
}

}  // namespace

// The record, monitor, panel and test are held by reference and must outlive the page. Nothing is
// read from the record here; the controls stay at their defaults until LoadFromRecord and
// SelectRow run. The builders come before the connections because the lamp handler uses pnIp_,
// which BuildSpecialPorts creates.
NmeaPage::NmeaPage(core::SetupRec& rec, PortMonitor& monitor, ReceivedPanel& panel, NetworkTest& test, QWidget* parent)
    : QWidget(parent), rec_(rec), monitor_(monitor), panel_(panel), test_(test)
{
    setObjectName(QStringLiteral("NmeaData"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);

    auto* left = new QVBoxLayout;
    auto* inputs = new QGroupBox(QStringLiteral(" Inputs "), this);
    BuildRows(inputs);
    left->addWidget(inputs);
    left->addWidget(BuildEditor());
    left->addStretch(1);
    outer->addLayout(left, 0);

    auto* right = new QVBoxLayout;
    right->addWidget(BuildOutputs());
    right->addWidget(BuildSpecialPorts());
    right->addWidget(BuildReceived(), 1);
    outer->addLayout(right, 1);

    // Qt drops the connections below together with the page, but this callback stays stored in the
    // panel, so the panel must not call it once the page is gone.
    panel_.changed = [this](int line) { ShowPanelLine(line); };
    connect(&test_, &NetworkTest::stateText, this, [this](const QString& t) { panel_.SetLine(15, t); });
    connect(&test_, &NetworkTest::errorText, this, [this](const QString& t) { panel_.SetLine(14, t); });
    connect(&test_, &NetworkTest::lampChanged, this, [this] {
        switch (test_.lamp()) {
        case NetworkTest::Lamp::Grey: SetBackground(pnIp_, LampGrey()); break;
        case NetworkTest::Lamp::Face: SetBackground(pnIp_, FaceColour()); break;
        case NetworkTest::Lamp::Green: SetBackground(pnIp_, LampGreen()); break;
        case NetworkTest::Lamp::Red: SetBackground(pnIp_, ConflictColour()); break;
        }
    });
}

// Grid row 0 holds the headings, so sensor row n sits in grid row n + 1. The widgets are kept in
// arrays indexed by sensor row, which is how the load, commit and redraw methods find them again.
void NmeaPage::BuildRows(QWidget* box)
{
    auto* grid = new QGridLayout(box);
    grid->setVerticalSpacing(2);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->addWidget(new QLabel(QStringLiteral("Select sensor"), box), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Sentence"), box), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Port"), box), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Sensor describtion"), box), 0, 3);
    const auto& rows = SensorRows();
    for (int row = 0; row < kSensorRows; ++row) {
        const SensorRowDef& def = rows[std::size_t(row)];
        auto* radio = new QRadioButton(QString::fromLatin1(def.caption), box);
        radio->setObjectName(QString::fromLatin1(def.radio));
        radios_[std::size_t(row)] = radio;
        // The signal is clicked and not toggled: clicked does not fire on setChecked, so SelectRow
        // can set the button itself without being called again.
        connect(radio, &QRadioButton::clicked, this, [this, row] { SelectRow(row); });
        grid->addWidget(radio, row + 1, 0);
        // Rows with a fixed sentence get a flat button in place of the list, and their entry in
        // boxes_ stays null. LoadFromRecord and Commit test for that null.
        if (def.itemCount > 0) {
            auto* combo = new QComboBox(box);
            combo->setObjectName(QString::fromLatin1(def.box));
            for (int i = 0; i < def.itemCount; ++i) combo->addItem(QString::fromLatin1(def.items[i]));
            combo->setFixedWidth(70);
            // Connected after the items are added, because adding the first item moves the current
            // index from -1 to 0 and would otherwise write to the record and select the row while
            // the page is still being built.
            connect(combo, &QComboBox::currentIndexChanged, this, [this, row](int index) {
                if (loading_ || index < 0) return;
                // The record stores the sensor code, not the list position: with an offset of 4,
                // for example, choosing the second entry (index 1) stores 5.
                rec_.sensor_table.sensor_id[row] =
                    static_cast<std::uint8_t>(index + SensorRows()[std::size_t(row)].codeOffset);
                SelectRow(row);
            });
            boxes_[std::size_t(row)] = combo;
            grid->addWidget(combo, row + 1, 1);
        } else {
            auto* label = new QPushButton(QString::fromLatin1(def.label), box);
            label->setFlat(true);
            label->setFixedWidth(70);
            connect(label, &QPushButton::clicked, this, [this, row] { SelectRow(row); });
            grid->addWidget(label, row + 1, 1);
        }
        auto* port = new QLineEdit(box);
        port->setReadOnly(true);
        port->setFixedWidth(64);
        port->setObjectName(QStringLiteral("edPort%1").arg(row + 1));
        // A line edit has no clicked signal, so the page watches its events and eventFilter turns
        // a mouse press into a row selection.
        port->installEventFilter(this);
        portFields_[std::size_t(row)] = port;
        grid->addWidget(port, row + 1, 2);
        auto* text = new QLineEdit(box);
        text->setObjectName(QString::fromLatin1(def.textField));
        text->setMaxLength(core::kSensorTextSize - 1);
        text->setFixedWidth(170);
        texts_[std::size_t(row)] = text;
        grid->addWidget(text, row + 1, 3);
    }
}

QWidget* NmeaPage::BuildEditor()
{
    auto* box = new QGroupBox(QStringLiteral(" Port of the selected sensor "), this);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(6, 4, 6, 4);
    auto* row = new QHBoxLayout;
    auto* net = new QHBoxLayout;
    rows->addLayout(row);
    rows->addLayout(net);
    // One number covers every kind of input: 0 for neither kind, 1 to kSerialPorts for the COM
    // ports, and kFirstNetworkCode to kMaxPortCode for the network inputs. ShowSensorPorts picks
    // the visible half of the editor from it.
    udPort_ = SpinBox(box, "udPort", 0, kMaxPortCode);
    udPort_->setWrapping(false);
    connect(udPort_, &QSpinBox::valueChanged, this, &NmeaPage::OnPortStep);
    row->addWidget(new QLabel(QStringLiteral("Port"), box));
    row->addWidget(udPort_);
    speedLabel_ = new QLabel(QStringLiteral("Speed"), box);
    cbBaud_ = new QComboBox(box);
    cbBaud_->setObjectName(QStringLiteral("cbBaud"));
    // The position in this list is the value kept in port_baud: 1 is 4800, 2 is 9600 and 3 is
    // 38400. Reordering the entries would change the meaning of stored records. They are added
    // before the connection so that filling the list does not reach OnBaudChange.
    cbBaud_->addItems(
        {QStringLiteral(" - - - -"), QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("38400")});
    connect(cbBaud_, &QComboBox::currentIndexChanged, this, &NmeaPage::OnBaudChange);
    row->addSpacing(12);
    row->addWidget(speedLabel_);
    row->addWidget(cbBaud_);
    row->addStretch(1);
    rbTcp_ = new QRadioButton(QStringLiteral("TCP"), box);
    rbTcp_->setObjectName(QStringLiteral("rbTCP"));
    rbUdp_ = new QRadioButton(QStringLiteral("UDP"), box);
    rbUdp_->setObjectName(QStringLiteral("rbUDP"));
    edTcpIp_ = new QLineEdit(box);
    edTcpIp_->setObjectName(QStringLiteral("edTcpIp"));
    edTcpIp_->setMaxLength(core::kAddressTextSize - 1);
    edTcpIp_->setFixedWidth(120);
    ipPortLabel_ = new QLabel(QStringLiteral("IP port"), box);
    edIpPort_ = new QLineEdit(box);
    edIpPort_->setObjectName(QStringLiteral("edIpPort"));
    edIpPort_->setFixedWidth(60);
    btnTest_ = new QPushButton(QStringLiteral("Test"), box);
    btnTest_->setObjectName(QStringLiteral("btnTestIp"));
    // Choosing TCP stores nothing yet. This page writes no protocol flag; on a redraw the address
    // alone decides between TCP and UDP, so the choice lasts once another address has been typed.
    connect(rbTcp_, &QRadioButton::clicked, this, [this] { edTcpIp_->setEnabled(true); });
    // The all-zero address is what marks an input as UDP. Setting the text from code does not emit
    // textEdited, so the store has to be called here explicitly.
    connect(rbUdp_, &QRadioButton::clicked, this, [this] {
        edTcpIp_->setText(QStringLiteral("0.0.0.0"));
        edTcpIp_->setEnabled(false);
        StoreNetworkFields();
    });
    // textEdited reports typing but not setText, so ShowSensorPorts can fill the field without
    // writing it back. The test is closed first because it still runs with the old address.
    connect(edTcpIp_, &QLineEdit::textEdited, this, [this] {
        test_.Close();
        StoreNetworkFields();
        emit networkFieldEdited();
    });
    connect(edIpPort_, &QLineEdit::textEdited, this, [this] {
        test_.Close();
        StoreNetworkFields();
        emit networkFieldEdited();
    });
    connect(btnTest_, &QPushButton::clicked, this, &NmeaPage::OnTest);
    for (QWidget* w : std::initializer_list<QWidget*>{rbTcp_, rbUdp_, edTcpIp_, ipPortLabel_, edIpPort_, btnTest_})
        net->addWidget(w);
    net->addStretch(1);
    return box;
}

// The order of the names is the bit order of the output mask: APB is bit 0, RMB bit 1, RMC bit 2
// and RTE bit 3. LoadFromRecord and Commit rely on the same order through the first index of
// outputs_.
QWidget* NmeaPage::BuildOutputs()
{
    auto* box = new QGroupBox(QStringLiteral(" Outputs "), this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setSpacing(1);
    static const char* const names[4] = {"APB", "RMB", "RMC", "RTE"};
    static const char* const prefixes[4] = {"ckApb", "ckRmb", "ckRmc", "ckRte"};
    for (int n = 0; n < core::kSerialPorts; ++n) {
        auto* head = new QLabel(QString::number(n + 1), box);
        head->setAlignment(Qt::AlignCenter);
        grid->addWidget(head, 0, n + 1);
    }
    for (int b = 0; b < 4; ++b) {
        grid->addWidget(new QLabel(QString::fromLatin1(names[b]), box), b + 1, 0);
        for (int n = 0; n < core::kSerialPorts; ++n) {
            auto* check = new QCheckBox(box);
            check->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(prefixes[b])).arg(n + 1));
            outputs_[std::size_t(b)][std::size_t(n)] = check;
            grid->addWidget(check, b + 1, n + 1, Qt::AlignCenter);
        }
    }
    return box;
}

QWidget* NmeaPage::BuildSpecialPorts()
{
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);
    monitorLabel_ = new QLabel(QStringLiteral("Monitor ctrl"), box);
    alarmLabel_ = new QLabel(QStringLiteral("Alarm ctrl"), box);
    keyboardLabel_ = new QLabel(QStringLiteral("KPX-310 ctrl"), box);
    seMonitorPort_ = SpinBox(box, "seMonitorPort", 0, 12);
    seAlarmPort_ = SpinBox(box, "seAlarmPort", 0, 12);
    seControlPort_ = SpinBox(box, "seControlPort", 0, 25);
    QLabel* labels[3] = {monitorLabel_, alarmLabel_, keyboardLabel_};
    QSpinBox* spins[3] = {seMonitorPort_, seAlarmPort_, seControlPort_};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(labels[i], i, 0);
        grid->addWidget(new QLabel(QStringLiteral("COM"), box), i, 1);
        grid->addWidget(spins[i], i, 2);
        grid->addWidget(new QLabel(QStringLiteral("( 0 : none )"), box), i, 3);
    }
    // A new monitor port can create or clear a conflict with other ports, so the whole page is
    // redrawn to refresh the colours.
    connect(seMonitorPort_, &QSpinBox::valueChanged, this, [this](int v) {
        if (loading_) return;
        SetMonitorPort(rec_, v);
        ShowSensorPorts();
    });
    connect(seAlarmPort_, &QSpinBox::valueChanged, this, [this](int v) {
        if (loading_) return;
        // SetAlarmPort may answer with another port than the one entered. If it returns 3 for an
        // entry of 4, previousAlarm_ becomes 3 and the box is put back to 3; the blocker keeps
        // that correction from entering this handler a second time.
        const int accepted = SetAlarmPort(rec_, v, previousAlarm_);
        previousAlarm_ = accepted;
        if (accepted != v) {
            const QSignalBlocker block(seAlarmPort_);
            seAlarmPort_->setValue(accepted);
        }
        ShowSensorPorts();
        // The label may still be lit for the old port; black holds until ShowMonitorState finds
        // the alarm counter above zero.
        SetTextColour(alarmLabel_, Qt::black);
    });
    connect(seControlPort_, &QSpinBox::valueChanged, this, [this](int v) {
        if (loading_) return;
        SetKeyboardPort(rec_, v);
        // The mailbox is optional: while setMailbox has not supplied one, the new port goes into
        // the record and no request is made.
        if (mailbox_) RequestKeyboardPort(*mailbox_, v);
        monitor_.setRefreshCountdown(5);
        SetTextColour(keyboardLabel_, Qt::black);
    });
    // The port number in this caption is a placeholder until LoadBroadcast puts in the one from
    // the settings.
    ckConningServer_ = new QCheckBox(QStringLiteral("Activate conning IP server port 2000"), box);
    ckConningServer_->setObjectName(QStringLiteral("ckConningServer"));
    grid->addWidget(ckConningServer_, 3, 0, 1, 4);
    // Where the conning link broadcasts its steering sentences (UDP), used
    // only while the link is switched on.
    auto* broadcastRow = new QHBoxLayout;
    broadcastRow->setSpacing(4);
    broadcastRow->addWidget(new QLabel(QStringLiteral("Broadcast to"), box));
    edConningBroadcastIp_ = new QLineEdit(box);
    edConningBroadcastIp_->setObjectName(QStringLiteral("edConningBroadcastIp"));
    edConningBroadcastIp_->setMaxLength(15);
    edConningBroadcastIp_->setFixedWidth(120);
    connect(edConningBroadcastIp_, &QLineEdit::textChanged, this, [this](const QString& text) {
        SetTextColour(edConningBroadcastIp_, sensors::IsDottedIpv4(text.trimmed()) ? Qt::black : ConflictColour());
    });
    broadcastRow->addWidget(edConningBroadcastIp_);
    broadcastRow->addWidget(new QLabel(QStringLiteral("port"), box));
    // The range 1 to 65535 keeps port 0 out and lets broadcast() convert the value to 16 bits
    // without loss.
    seConningBroadcastPort_ = SpinBox(box, "seConningBroadcastPort", 1, 65535);
    seConningBroadcastPort_->setFixedWidth(70);
    broadcastRow->addWidget(seConningBroadcastPort_);
    broadcastRow->addStretch(1);
    const auto follow = [this](bool on) {
        edConningBroadcastIp_->setEnabled(on);
        seConningBroadcastPort_->setEnabled(on);
    };
    connect(ckConningServer_, &QCheckBox::toggled, this, follow);
    // toggled fires on a change, and the box starts unticked, so the initial disabled state must
    // be set by hand.
    follow(false);
    grid->addLayout(broadcastRow, 4, 0, 1, 5);

    auto* lampRow = new QHBoxLayout;
    lampRow->setSpacing(2);
    for (int n = 0; n < core::kSerialPorts; ++n) {
        auto* lamp = new QFrame(box);
        lamp->setObjectName(QStringLiteral("pn%1").arg(n + 1));
        lamp->setFrameShape(QFrame::Panel);
        lamp->setFrameShadow(QFrame::Sunken);
        lamp->setFixedSize(18, 14);
        lamp->setToolTip(QStringLiteral("COM%1").arg(n + 1));
        SetBackground(lamp, LampGrey());
        lamps_[std::size_t(n)] = lamp;
        lampRow->addWidget(lamp);
    }
    lampRow->addSpacing(8);
    lampRow->addWidget(new QLabel(QStringLiteral("Ip"), box));
    // Unlike the COM lamps, which ShowMonitorState colours after a tick, this one follows the
    // network test through its lampChanged signal.
    pnIp_ = new QFrame(box);
    pnIp_->setObjectName(QStringLiteral("pnIp"));
    pnIp_->setFrameShape(QFrame::Panel);
    pnIp_->setFrameShadow(QFrame::Sunken);
    pnIp_->setFixedSize(18, 14);
    SetBackground(pnIp_, LampGrey());
    lampRow->addWidget(pnIp_);
    lampRow->addStretch(1);
    grid->addLayout(lampRow, 5, 0, 1, 5);
    grid->setColumnStretch(4, 1);
    return box;
}

QWidget* NmeaPage::BuildReceived()
{
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("Received data on selected port"), box));
    head->addStretch(1);
    ckSave_ = new QCheckBox(QStringLiteral("Save to file"), box);
    ckSave_->setObjectName(QStringLiteral("ckSave"));
    connect(ckSave_, &QCheckBox::toggled, this, &NmeaPage::OnSaveToggled);
    auto* clear = new QPushButton(QStringLiteral("Clear"), box);
    clear->setObjectName(QStringLiteral("btClear"));
    connect(clear, &QPushButton::clicked, this, &NmeaPage::ClearPanel);
    head->addWidget(ckSave_);
    head->addWidget(clear);
    v->addLayout(head);
    auto* frame = new QFrame(box);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Sunken);
    SetBackground(frame, WindowColour());
    auto* lines = new QVBoxLayout(frame);
    lines->setContentsMargins(4, 2, 4, 2);
    lines->setSpacing(0);
    QFont mono(QStringLiteral("monospace"));
    // The family name may not exist on every system; the hint steers Qt's substitute towards a
    // fixed-width font, so that sentences stay aligned.
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPointSize(7);
    for (int i = 0; i < ReceivedPanel::kLines; ++i) {
        auto* line = new QLabel(frame);
        line->setObjectName(QStringLiteral("Tx%1").arg(i + 1));
        line->setFont(mono);
        // By default a QLabel guesses whether its text is markup. Received data can hold
        // characters such as "<", so plain text is forced to show the bytes as they came.
        line->setTextFormat(Qt::PlainText);
        lines_[std::size_t(i)] = line;
        lines->addWidget(line);
    }
    lines->addStretch(1);
    v->addWidget(frame, 1);
    return box;
}

// Selects the row whose port field was pressed, then passes the event to the base class, so the
// field still handles the press itself.
bool NmeaPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        for (int row = 0; row < kSensorRows; ++row)
            if (watched == portFields_[std::size_t(row)]) SelectRow(row);
    }
    return QWidget::eventFilter(watched, event);
}

void NmeaPage::ShowPanelLine(int line)
{
    if (line >= 1 && line <= ReceivedPanel::kLines) lines_[std::size_t(line - 1)]->setText(panel_.line(line));
}

// Both parts are needed: clearing the text alone would leave the decoder holding a half-assembled
// sentence, which could then be joined to data from a newly selected port.
void NmeaPage::ClearPanel()
{
    panel_.Clear();
    monitor_.decoder().ClearDisplay();
}

// Fills the controls while loading_ is set, since setting a value emits the same signals as a
// user's change and would write back into the record. The port box and the row's radio button are
// not set here; SelectRow does that.
void NmeaPage::LoadFromRecord()
{
    loading_ = true;
    StopDataLog();
    const PortControls controls = PortControlsFromRecord(rec_);
    for (int row = 0; row < kSensorRows; ++row) {
        if (QComboBox* box = boxes_[std::size_t(row)]) box->setCurrentIndex(controls.choiceIndex[std::size_t(row)]);
        texts_[std::size_t(row)]->setText(platform::fromCp1252(controls.descriptions[std::size_t(row)]));
    }
    // Bit b of a port's mask drives the box in row b: a mask of 5 (binary 0101) ticks APB and RMC
    // for that port.
    for (int b = 0; b < 4; ++b)
        for (int n = 0; n < core::kSerialPorts; ++n)
            outputs_[std::size_t(b)][std::size_t(n)]->setChecked((controls.outputMask[std::size_t(n)] >> b) & 1);
    // The enabling of the broadcast fields does not look at loading_, so they follow this switch
    // during a load too.
    ckConningServer_->setChecked(controls.conningServer);
    // Must be taken from the record here, because the alarm handler returns early during a load
    // and would not update it. It is the value handed to SetAlarmPort at the next change.
    previousAlarm_ = AlarmCom(rec_);
    seAlarmPort_->setValue(previousAlarm_);
    // A stored port above the box's range is shown as the highest one, so 20 appears as 12. The
    // load does not write the limited number back, as loading_ silences the handler.
    seMonitorPort_->setValue(std::min(MonitorPort(rec_), 12));
    seControlPort_->setValue(std::min(KeyboardPort(rec_), 25));
    loading_ = false;
    ShowSensorPorts();
}

// Gathers the controls into a PortControls and lets CommitPorts write them. Row ports, speeds,
// special ports and network fields are not collected, because their handlers have already stored
// them.
void NmeaPage::Commit()
{
    PortControls controls;
    for (int row = 0; row < kSensorRows; ++row) {
        QComboBox* box = boxes_[std::size_t(row)];
        // -1 stands for a row without a list as well as for a list with nothing chosen.
        controls.choiceIndex[std::size_t(row)] = box ? box->currentIndex() : -1;
        controls.descriptions[std::size_t(row)] = platform::toCp1252(texts_[std::size_t(row)]->text());
    }
    for (int n = 0; n < core::kSerialPorts; ++n) {
        // The reverse of the load: APB and RTE ticked give 1 + 8 = 9. Boxes greyed out by
        // ShowSensorPorts keep their ticks and are counted as well.
        std::int32_t mask = 0;
        for (int b = 0; b < 4; ++b)
            if (outputs_[std::size_t(b)][std::size_t(n)]->isChecked()) mask |= 1 << b;
        controls.outputMask[std::size_t(n)] = mask;
    }
    controls.conningServer = ckConningServer_->isChecked();
    CommitPorts(rec_, controls);
}

// Keeps the loaded values in broadcast_ besides showing them, because broadcast() falls back on
// them and StoreBroadcast needs them as the starting state. It therefore has to run before either
// of the two.
void NmeaPage::LoadBroadcast(const platform::ProgramFolder& folder)
{
    const platform::IniFile ini = ReadSettingsFile(folder);
    broadcast_ = sensors::ConningBroadcastSettings::load(ini);
    // The port the main program's conning server opens ("conning_port").
    const quint16 port = sensors::LoadStationLinkSettings(ini, rec_).conningPort;
    ckConningServer_->setText(QStringLiteral("Activate conning IP server port %1").arg(port));
    edConningBroadcastIp_->setText(broadcast_.address);
    seConningBroadcastPort_->setValue(broadcast_.port);
}

sensors::ConningBroadcastSettings NmeaPage::broadcast() const
{
    sensors::ConningBroadcastSettings s = broadcast_;
    // An address that is no IPv4 address is not stored: the last one stays.
    const QString address = edConningBroadcastIp_->text().trimmed();
    if (sensors::IsDottedIpv4(address)) s.address = address;
    s.port = quint16(seConningBroadcastPort_->value());
    return s;
}

// Hands over two writers, first for the values as loaded, then for those now on the page. Both
// have the same signature, so swapping them would compile without complaint.
bool NmeaPage::StoreBroadcast(const platform::ProgramFolder& folder)
{
    return ChangeSettingsFile(
        folder, [this](platform::IniFile& ini) { broadcast_.save(ini); },
        [this](platform::IniFile& ini) { broadcast().save(ini); });
}

// The range check here is what keeps selectedRow_ valid; the other methods index the record with
// it unchecked. The row is set before ShowSensorPorts, which reads it to choose the highlighted
// field and the editor's contents.
void NmeaPage::SelectRow(int row)
{
    if (row < 0 || row >= kSensorRows) return;
    selectedRow_ = row;
    ShowSensorPorts();
    {
        // Without the blocker, showing the row's port would run OnPortStep, which stores the port
        // again, redraws and stops a data log.
        const QSignalBlocker block(udPort_);
        udPort_->setValue(rec_.sensor_table.sensor_port[row]);
    }
    radios_[std::size_t(row)]->setChecked(true);
}

// SetRowPort decides what is really stored and returns it; when that differs from the entry, the
// box is corrected silently. The redraw follows, since the new port may change conflicts and the
// kind of editor.
void NmeaPage::OnPortStep(int value)
{
    if (loading_) return;
    const int stored = SetRowPort(rec_, selectedRow_, value);
    if (stored != value) {
        const QSignalBlocker block(udPort_);
        udPort_->setValue(stored);
    }
    ShowSensorPorts();
    // A data log is opened for the source of the selected port, so it ends when that port changes.
    StopDataLog();
}

// Applies to COM ports alone: codes count from 1 and port_baud from 0, so COM3 uses port_baud[2].
// Code 0 and network codes return early. The COM ports are closed so that none stays open at the
// old speed, and the text received at that speed is cleared.
void NmeaPage::OnBaudChange(int index)
{
    if (loading_ || index < 0) return;
    const int code = rec_.sensor_table.sensor_port[selectedRow_];
    if (code < 1 || code > core::kSerialPorts) return;
    rec_.port_baud[code - 1] = static_cast<std::uint8_t>(index);
    monitor_.CloseComPorts();
    ClearPanel();
}

// Passes both fields to StoreNetworkInput together and shows its verdict: a duplicate resets the
// port field to 0, a bad address turns the address field red. The reset does not emit textEdited,
// so it does not call this method again.
void NmeaPage::StoreNetworkFields()
{
    const NetworkStoreResult r = StoreNetworkInput(rec_, selectedRow_, edTcpIp_->text().toLatin1().toStdString(),
                                                   edIpPort_->text().toLatin1().toStdString());
    if (r.duplicate) edIpPort_->setText(QStringLiteral("0"));
    SetBackground(edTcpIp_, r.outcome == NetworkStore::BadAddress ? ConflictColour() : WindowColour());
}

// The panel is cleared even when no test follows. An empty port field, letters or 0 end here;
// otherwise Toggle decides from its own state whether to start a test or end one.
void NmeaPage::OnTest()
{
    ClearPanel();
    bool ok = false;
    const int port = edIpPort_->text().trimmed().toInt(&ok);
    if (!ok || port == 0) return;
    test_.Toggle(rbTcp_->isChecked(), rbUdp_->isChecked(), edTcpIp_->text().trimmed(), port);
}

// The common redraw after a change of row or port. Besides colouring, it ends the network test,
// points the decoder at the selected port and empties the received text, so calling it is not free
// of side effects.
void NmeaPage::ShowSensorPorts()
{
    const PortColours colours = ComputePortColours(rec_);
    for (int row = 0; row < kSensorRows; ++row) {
        const int code = rec_.sensor_table.sensor_port[row];
        QLineEdit* field = portFields_[std::size_t(row)];
        field->setText(PortCodeText(code));
        // The conflict colour is applied last and wins: a selected row with a conflict is red, not
        // green.
        QColor colour = row == selectedRow_ ? SelectedRowColour() : WindowColour();
        if (colours.rowRed[std::size_t(row)]) colour = ConflictColour();
        SetBackground(field, colour);
    }
    SetBackground(seMonitorPort_, colours.monitorRed ? ConflictColour() : WindowColour());
    SetBackground(seAlarmPort_, colours.alarmRed ? ConflictColour() : WindowColour());
    SetBackground(seControlPort_, colours.keyboardRed ? ConflictColour() : WindowColour());
    for (int n = 0; n < core::kSerialPorts; ++n)
        for (int b = 0; b < 4; ++b)
            outputs_[std::size_t(b)][std::size_t(n)]->setEnabled(colours.outputsEnabled[std::size_t(n)]);

    // A running test belongs to the input selected before. Closing it this early means that any
    // state text it still sends to the panel is wiped by the ClearPanel at the end.
    test_.Close();
    const int code = rec_.sensor_table.sensor_port[selectedRow_];
    // The decoder numbers its sources from 0 while port codes start at 1: code 3 becomes source 2,
    // and code 0 becomes -1.
    monitor_.decoder().setSelectedSource(code - 1);

    const bool network = code >= kFirstNetworkCode && code <= kMaxPortCode;
    speedLabel_->setVisible(!network);
    cbBaud_->setVisible(!network);
    for (QWidget* w : std::initializer_list<QWidget*>{rbTcp_, rbUdp_, edTcpIp_, ipPortLabel_, edIpPort_, btnTest_})
        w->setVisible(network);
    // Network inputs have their own arrays counted from the first network code, so that code maps
    // to index 0. TCP or UDP is worked out from the address.
    if (network) {
        const int k = code - kFirstNetworkCode;
        const std::string address = FieldText(rec_.tcp_adr[k], core::kAddressTextSize);
        edIpPort_->setText(QString::number(rec_.tcp_port[k]));
        edTcpIp_->setText(QString::fromLatin1(address));
        SetBackground(edTcpIp_, WindowColour());
        const bool tcp = address != "0.0.0.0";
        edTcpIp_->setEnabled(tcp);
        (tcp ? rbTcp_ : rbUdp_)->setChecked(true);
    } else {
        // Without the blocker, moving to a row with another speed would run OnBaudChange, closing
        // the COM ports and clearing the panel.
        const QSignalBlocker block(cbBaud_);
        if (code >= 1 && code <= core::kSerialPorts) {
            const int baud = rec_.port_baud[code - 1];
            // A stored speed of 2 shows 9600. Values above 3 have no entry, so the list is left
            // without a selection rather than showing a wrong speed.
            cbBaud_->setCurrentIndex(baud <= 3 ? baud : -1);
        } else {
            cbBaud_->setCurrentIndex(0);
        }
    }
    // The keyboard label is lit at mailbox status 2 and black at any other. With no loaded mailbox
    // or with port 0 it keeps the colour it had.
    if (mailbox_ && mailbox_->loaded() && KeyboardPort(rec_) != 0)
        SetTextColour(keyboardLabel_, mailbox_->getStat() == 2 ? LitColour() : QColor(Qt::black));
    ClearPanel();
}

// Copies the monitor's lamps and counters onto the page. The counters hold one entry per sensor
// row plus separate ones for the monitor and alarm ports; a label is lit while its counter is
// above zero and turns black once it is not.
void NmeaPage::ShowMonitorState()
{
    for (int n = 0; n < core::kSerialPorts; ++n) {
        QColor colour = LampGrey();
        switch (monitor_.lamp(n)) {
        case PortMonitor::Lamp::Grey: break;
        case PortMonitor::Lamp::Face: colour = FaceColour(); break;
        case PortMonitor::Lamp::Green: colour = LampGreen(); break;
        }
        SetBackground(lamps_[std::size_t(n)], colour);
    }
    const auto& counters = monitor_.decoder().counters();
    for (int row = 0; row < kSensorRows; ++row)
        SetTextColour(radios_[std::size_t(row)], counters[std::size_t(row)] > 0 ? LitColour() : QColor(Qt::black));
    SetTextColour(monitorLabel_, counters[MonitorDecoder::kMonitorCounter] > 0 ? LitColour() : QColor(Qt::black));
    SetTextColour(alarmLabel_, counters[MonitorDecoder::kAlarmCounter] > 0 ? LitColour() : QColor(Qt::black));
}

// Returns at once when no log runs, which leaves the panel's last line alone. Otherwise the box is
// unticked under a blocker, as OnSaveToggled would repeat the closing.
void NmeaPage::StopDataLog()
{
    if (!ckSave_->isChecked() && !panel_.log().isOpen()) return;
    const QSignalBlocker block(ckSave_);
    ckSave_->setChecked(false);
    panel_.log().Close();
    panel_.SetLine(ReceivedPanel::kLines, QString());
}

// Ticking asks for a file, opens the log and shows the progress text in the panel's last line;
// unticking closes the log and empties that line. The hook chooseLogFile, when set, replaces the
// dialog.
void NmeaPage::OnSaveToggled(bool on)
{
    if (!on) {
        panel_.log().Close();
        panel_.SetLine(ReceivedPanel::kLines, QString());
        return;
    }
    QString path;
    if (chooseLogFile) {
        path = chooseLogFile();
    } else {
        QFileDialog dialog(this, QStringLiteral("Save to file"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("Skarnelo data log (*.log)"));
        dialog.setDefaultSuffix(QStringLiteral("log"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().first();
    }
    // The suffix is tested without regard to case: "run1" becomes "run1.log", "RUN1.LOG" stays,
    // and "run1.txt" becomes "run1.txt.log". An empty path is left empty because it means
    // cancelled.
    if (!path.isEmpty() && !path.endsWith(QLatin1String(".log"), Qt::CaseInsensitive)) path += QStringLiteral(".log");
    const std::int64_t installation = installationNumber ? installationNumber() : 0;
    const int source = rec_.sensor_table.sensor_port[selectedRow_] - 1;
    // Cancelling and a failed Open end the same way: the box is unticked silently, so it does not
    // claim a log that is not running. The empty path is tested first, so Open is not called with
    // it.
    if (path.isEmpty() || !panel_.log().Open(path, installation, source, QDateTime::currentDateTime())) {
        const QSignalBlocker block(ckSave_);
        ckSave_->setChecked(false);
        return;
    }
    // The panel is cleared before the progress text is set; the other way round the text would be
    // wiped.
    ClearPanel();
    panel_.SetLine(ReceivedPanel::kLines, QString::fromLatin1(kDataLogProgress));
}

}  // namespace setup
