/*
 * Shows and edits the relay's settings and displays what the engine reports. The constructor loads
 * the settings, creates the engine, builds and fills the controls, connects the signals and only
 * then starts the engine. Most user changes go straight into settings_, and those that affect
 * ports, speeds or outputs are followed by a call that makes the engine act on them. In the other
 * direction, engine signals update lamps, client labels and monitor lines. The destructor stops
 * the engine and stores the settings, so a normal end saves them without the button.
 */
#include "apps/Sentrel/relay_window.h"

#include "platform/cp1252.h"
#include "platform/screen_fit.h"
#include "relay/host_caption.h"
#include "relay/sentence_filter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdio>

namespace sentrel {

using relay::kOutputCount;
using relay::kPortCount;

namespace {

QStringList comList()
{
    QStringList list;
    for (int i = 1; i <= kPortCount; ++i) list << QStringLiteral("COM %1").arg(i);
    return list;
}

// A port number outside the list gives -1, which shows the box with nothing selected;
// portOfListIndex turns -1 back into kNoPort.
int listIndexOf(uint8_t port) { return port < kPortCount ? port : -1; }

uint8_t portOfListIndex(int index)
{
    return index >= 0 && index < kPortCount ? static_cast<uint8_t>(index) : relay::kNoPort;
}

}  // namespace

TForm1::TForm1(const QString& settingsPath, relay::PortOpener opener, relay::OutputConfig outputs, QWidget* parent)
    : QWidget(parent), settingsPath_(settingsPath)
{
    settings_.load(settingsPath_);
    // The engine has to exist before the next two calls: build() reads its output configuration
    // and loadControls() its monitored port.
    engine_ = std::make_unique<relay::RelayEngine>(settings_, std::move(opener), std::move(outputs));
    build();
    loadControls();
    // The notice is visible from the start and cbBaudChange shows it again; this signal is what
    // takes it away.
    connect(engine_.get(), &relay::RelayEngine::portsInitialised, this, [this] { txInit_->setVisible(false); });
    connect(engine_.get(), &relay::RelayEngine::lampChanged, this, &TForm1::setLamp);
    connect(engine_.get(), &relay::RelayEngine::monitorShow, this, &TForm1::ShowSentence);
    connect(engine_.get(), &relay::RelayEngine::clientCountShown, this,
            [this](int output, int count) { clientLabel(output)->setText(QString::number(count)); });
    // An output whose server cannot listen (its port taken) says so in its
    // client label and in the log; it shows its count again once it listens.
    connect(&engine_->outputs(), &relay::RelayOutputs::listenFailed, this, [this](int output, const QString& error) {
        clientLabel(output)->setText(tr("port in use"));
        clientLabel(output)->setStyleSheet(QStringLiteral("color: red"));
        clientLabel(output)->setToolTip(error);
        std::fprintf(stderr, "Sentrel: output %d cannot listen: %s\n", output, qPrintable(error));
    });
    // Besides the count, this removes the red colour and the tooltip that a failed listen left on
    // the label.
    connect(&engine_->outputs(), &relay::RelayOutputs::clientsChanged, this, [this](int output, int count) {
        clientLabel(output)->setStyleSheet(QString());
        clientLabel(output)->setToolTip(QString());
        clientLabel(output)->setText(QString::number(count));
    });
    connect(&engine_->outputs(), &relay::RelayOutputs::acceptPaused, this, [](int output, const QString& error) {
        std::fprintf(stderr, "Sentrel: output %d paused accepting: %s\n", output, qPrintable(error));
    });
    connect(&engine_->outputs(), &relay::RelayOutputs::refusingClients, this, [](int output, const QString& why) {
        std::fprintf(stderr, "Sentrel: output %d refuses new clients: %s\n", output, qPrintable(why));
    });
    // Started last, so that signals sent during the start already find their controls and
    // connections.
    engine_->start();
}

// The settings are stored while the child widgets still exist, because StoreSettings reads the
// text fields; Qt deletes them only after this body has run.
TForm1::~TForm1()
{
    engine_->stop();
    StoreSettings();
    engine_->closeRelayPorts();
}

void TForm1::build()
{
    setWindowTitle(QString::fromLatin1(relay::kWindowCaption));
    // The controls scroll inside the window, so that it fits a small screen.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollControls"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    content_ = new QWidget;
    auto* top = new QHBoxLayout(content_);

    // Port rows.
    auto* rows = new QGridLayout;
    rows->addWidget(new QLabel(tr("Select input nmea port")), 0, 0);
    rows->addWidget(new QLabel(tr("Data activity:")), 0, 1);
    rows->addWidget(new QLabel(tr("Assign Tcp/Ip port, --- if unused")), 0, 2);
    portGroup_ = new QButtonGroup(this);
    // The outputs as started: the TCP ports and addresses of the options.
    const relay::OutputConfig& config = engine_->outputs().config();
    // The unused entry comes first so that the list index equals the output number: 0 is unused
    // and, with the default ports, index 2 shows 2002 and means output 2.
    QStringList outputs = {QStringLiteral(" - - -")};
    for (const quint16 port : config.tcpPorts) outputs << QString::number(port);
    for (int port = 0; port < kPortCount; ++port) {
        const auto i = static_cast<size_t>(port);
        rbPos_[i] = new QRadioButton(QStringLiteral("COM %1").arg(port + 1));
        rbPos_[i]->setObjectName(QStringLiteral("rbPos%1").arg(port + 1));
        // The button's id is the port number counted from 0, one less than the number in its
        // label.
        portGroup_->addButton(rbPos_[i], port);
        pn_[i] = new QFrame;
        pn_[i]->setObjectName(QStringLiteral("pn%1").arg(port + 1));
        pn_[i]->setFixedSize(16, 16);
        pn_[i]->setFrameShape(QFrame::Panel);
        // setLamp colours the panel through its Window palette entry, which is painted only with
        // this switched on.
        pn_[i]->setAutoFillBackground(true);
        cbPos_[i] = new QComboBox;
        cbPos_[i]->setObjectName(QStringLiteral("cbPos%1").arg(port + 1));
        cbPos_[i]->addItems(outputs);
        edTxt_[i] = new QLineEdit;
        edTxt_[i]->setObjectName(QStringLiteral("edTxt%1").arg(port + 1));
        edTxt_[i]->setMaxLength(20);
        rows->addWidget(rbPos_[i], port + 1, 0);
        rows->addWidget(pn_[i], port + 1, 1);
        rows->addWidget(cbPos_[i], port + 1, 2);
        rows->addWidget(edTxt_[i], port + 1, 3);
    }
    top->addLayout(rows);

    // Speed and filters of the monitored port.
    auto* filters = new QVBoxLayout;
    filters->addWidget(new QLabel(tr("Speed:")));
    filters->addWidget(new QLabel(tr("Set speed ")));
    cbBaud_ = new QComboBox;
    cbBaud_->setObjectName(QStringLiteral("cbBaud"));
    // The position in this list is what the settings store as the baud index (0 is 4800, 1 is
    // 9600, 2 is 38400), so reordering the entries would change the meaning of stored settings.
    cbBaud_->addItems({QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("38400")});
    filters->addWidget(cbBaud_);
    filters->addWidget(new QLabel(tr("Select nmea sentences to distribute")));
    ckNmea_ = new QCheckBox(tr("All"));
    ckNmea_->setObjectName(QStringLiteral("ckNmea"));
    filters->addWidget(ckNmea_);
    cklNmea_ = new QListWidget;
    cklNmea_->setObjectName(QStringLiteral("cklNmea"));
    // Sentence types count from 1 and list rows from 0, so row 0 holds type 1. Slot 0 of the
    // filters belongs to the "All" box.
    for (int type = 1; type <= relay::kSentenceTypeCount; ++type) {
        auto* item = new QListWidgetItem(QString::fromStdString(relay::sentenceTypeName(type)), cklNmea_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    filters->addWidget(cklNmea_);
    top->addLayout(filters);

    // Monitor, clients, UDP, options, conversion.
    auto* right = new QVBoxLayout;
    auto* monitor = new QFrame;
    monitor->setFrameShape(QFrame::StyledPanel);
    auto* monitorLayout = new QVBoxLayout(monitor);
    for (int line = 0; line < relay::MonitorLines::kLines; ++line) {
        tx_[static_cast<size_t>(line)] = new QLabel;
        tx_[static_cast<size_t>(line)]->setObjectName(QStringLiteral("Tx%1").arg(line + 1));
        // Received text may contain angle brackets, which a label would otherwise be free to read
        // as markup.
        tx_[static_cast<size_t>(line)]->setTextFormat(Qt::PlainText);
        // A long or garbled line is cut at the window's edge: it must not
        // widen the window (and its backing store) for good.
        tx_[static_cast<size_t>(line)]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        monitorLayout->addWidget(tx_[static_cast<size_t>(line)]);
    }
    right->addWidget(monitor);
    btClear_ = new QPushButton(tr("Clear"));
    right->addWidget(btClear_);

    auto* clients = new QGroupBox(tr("Clients"));
    auto* clientsLayout = new QGridLayout(clients);
    auto* udp = new QGroupBox(tr("UDP"));
    auto* udpLayout = new QVBoxLayout(udp);
    udpLayout->addWidget(new QLabel(tr("Optional UDP broadcast (addr. %1)").arg(config.udpAddress.toString())));
    auto* listenLabel = new QLabel(config.listenAddress.toString());
    listenLabel->setObjectName(QStringLiteral("txListen"));
    clientsLayout->addWidget(listenLabel, 0, 0, 1, 2);
    for (int output = 1; output <= kOutputCount; ++output) {
        const auto i = static_cast<size_t>(output - 1);
        clientsLayout->addWidget(new QLabel(QStringLiteral("%1:").arg(config.tcpPorts[i])), output, 0);
        txClinum_[i] = new QLabel(QStringLiteral("0"));
        txClinum_[i]->setObjectName(QStringLiteral("txClinum%1").arg(output));
        clientsLayout->addWidget(txClinum_[i], output, 1);
        ckUdp_[i] = new QCheckBox(QString::number(config.udpPorts[i]));
        ckUdp_[i]->setObjectName(QStringLiteral("ckUdp%1").arg(output));
        udpLayout->addWidget(ckUdp_[i]);
    }
    right->addWidget(clients);
    right->addWidget(udp);

    btnVBW_ = new QPushButton(tr("Options"));
    btnVBW_->setCheckable(true);
    right->addWidget(btnVBW_);
    pnVBW_ = new QGroupBox(tr("Conning data"));
    auto* vbw = new QGridLayout(pnVBW_);
    ckVBW_ = new QCheckBox(tr("Syntisize VBW"));
    ckROT_ = new QCheckBox(tr("Syntisize ROT"));
    cbVBWcog_ = new QComboBox;
    cbVBWcog_->addItems(comList());
    cbVBWhdg_ = new QComboBox;
    cbVBWhdg_->addItems(comList());
    seVBWforw_ = new QSpinBox;
    seVBWforw_->setRange(0, 500);
    seVBWaft_ = new QSpinBox;
    seVBWaft_->setRange(0, 500);
    vbw->addWidget(ckVBW_, 0, 0);
    vbw->addWidget(ckROT_, 0, 1);
    vbw->addWidget(new QLabel(tr("Select source ports")), 1, 0, 1, 2);
    vbw->addWidget(new QLabel(tr("SOG/COG")), 2, 0);
    vbw->addWidget(cbVBWcog_, 2, 1);
    vbw->addWidget(new QLabel(tr("HDG")), 3, 0);
    vbw->addWidget(cbVBWhdg_, 3, 1);
    vbw->addWidget(new QLabel(tr("Transverse offsets")), 4, 0, 1, 2);
    vbw->addWidget(new QLabel(tr("Forward m.")), 5, 0);
    vbw->addWidget(seVBWforw_, 5, 1);
    vbw->addWidget(new QLabel(tr("Aft m.")), 6, 0);
    vbw->addWidget(seVBWaft_, 6, 1);
    pnVBW_->setEnabled(false);
    pnVBW_->setVisible(false);
    right->addWidget(pnVBW_);

    auto* conversion = new QGroupBox(tr("Sentence conversion"));
    auto* conversionLayout = new QHBoxLayout(conversion);
    ckKV_ = new QCheckBox(tr("KV VDR to Orvang $PQVRA"));
    cbKVport_ = new QComboBox;
    cbKVport_->addItems(comList());
    conversionLayout->addWidget(ckKV_);
    conversionLayout->addWidget(cbKVport_);
    right->addWidget(conversion);

    btnSave_ = new QPushButton(tr("Save configuration"));
    right->addWidget(btnSave_);
    txInit_ = new QLabel(tr("Initiating - wait !"));
    txInit_->setStyleSheet(QStringLiteral("color: red"));
    right->addWidget(txInit_);
    right->addStretch();
    top->addLayout(right);
    // Set once content_ has its layout, as QScrollArea requires; the scroll area then owns the
    // widget.
    scroll->setWidget(content_);

    // Bindings.
    for (int port = 0; port < kPortCount; ++port)
        connect(cbPos_[static_cast<size_t>(port)], &QComboBox::activated, this, [this] { cbPos1Change(); });
    // clicked, idClicked and activated come only from the user, so filling these controls from
    // code does not feed back into the settings. itemChanged and valueChanged also fire on changes
    // made by code, which is why loadControls and showPortFilters block them.
    connect(portGroup_, &QButtonGroup::idClicked, this, [this] { rbPos1Click(); });
    connect(cbBaud_, &QComboBox::activated, this, [this] { cbBaudChange(); });
    connect(ckNmea_, &QCheckBox::clicked, this, [this] { ckNmeaClick(); });
    connect(cklNmea_, &QListWidget::itemChanged, this, &TForm1::cklNmeaClick);
    connect(btClear_, &QPushButton::clicked, this, &TForm1::btClearClick);
    for (int output = 1; output <= kOutputCount; ++output)
        connect(ckUdp_[static_cast<size_t>(output - 1)], &QCheckBox::clicked, this,
                [this, output] { ckUdpClick(output); });
    connect(btnVBW_, &QPushButton::toggled, pnVBW_, &QWidget::setVisible);
    connect(ckVBW_, &QCheckBox::clicked, this, [this](bool on) { settings_.setSynthVbw(on); });
    connect(ckROT_, &QCheckBox::clicked, this, [this](bool on) { settings_.setSynthRot(on); });
    connect(cbVBWcog_, &QComboBox::activated, this,
            [this](int index) { settings_.setVbwCogPort(portOfListIndex(index)); });
    connect(cbVBWhdg_, &QComboBox::activated, this,
            [this](int index) { settings_.setVbwHdgPort(portOfListIndex(index)); });
    // The spin box range of 0 to 500 keeps the cast to int16_t from losing anything.
    connect(seVBWforw_, &QSpinBox::valueChanged, this,
            [this](int metres) { settings_.setForwardOffset(static_cast<int16_t>(metres)); });
    connect(seVBWaft_, &QSpinBox::valueChanged, this,
            [this](int metres) { settings_.setAftOffset(static_cast<int16_t>(metres)); });
    connect(ckKV_, &QCheckBox::clicked, this, [this](bool on) { settings_.setConversionOn(on); });
    connect(cbKVport_, &QComboBox::activated, this,
            [this](int index) { settings_.setConversionPort(portOfListIndex(index)); });
    connect(btnSave_, &QPushButton::clicked, this, [this] { StoreSettings(); });
}

void TForm1::loadControls()
{
    rbPos_[0]->setChecked(true);
    settings_.terminateTexts();
    for (int port = 0; port < kPortCount; ++port) {
        const auto i = static_cast<size_t>(port);
        const int output = settings_.output(port);
        // 0 selects the unused entry. A stored number above kOutputCount selects nothing and stays
        // in the settings until cbPos1Change runs.
        cbPos_[i]->setCurrentIndex(output <= kOutputCount ? output : -1);
        edTxt_[i]->setText(platform::fromCp1252(settings_.text(port)));
        setLamp(port, relay::PortLamp::Closed);
    }
    for (int output = 1; output <= kOutputCount; ++output) {
        ckUdp_[static_cast<size_t>(output - 1)]->setChecked(settings_.udp(output));
        // An output's client count is greyed while its UDP box is ticked, the same rule as in
        // ckUdpClick.
        clientLabel(output)->setEnabled(!settings_.udp(output));
    }
    // Without the block, setValue would write back through valueChanged. A stored offset of 600
    // would be cut to 500 by the spin box and then overwrite the setting merely by being shown.
    const QSignalBlocker b1(seVBWforw_), b2(seVBWaft_);
    ckVBW_->setChecked(settings_.synthVbw());
    ckROT_->setChecked(settings_.synthRot());
    cbVBWcog_->setCurrentIndex(listIndexOf(settings_.vbwCogPort()));
    cbVBWhdg_->setCurrentIndex(listIndexOf(settings_.vbwHdgPort()));
    seVBWforw_->setValue(settings_.forwardOffset());
    seVBWaft_->setValue(settings_.aftOffset());
    ckKV_->setChecked(settings_.conversionOn());
    cbKVport_->setCurrentIndex(listIndexOf(settings_.conversionPort()));
    showPortFilters();
    // Comes after the boxes are filled, because it decides from their current index.
    EnableUsedPortButtons();
}

// Loads the speed and filter controls for whichever port the engine monitors, so a change of port
// has to reach the engine before this is called.
void TForm1::showPortFilters()
{
    const int port = engine_->monitoredPort();
    // Each setCheckState below would otherwise arrive in cklNmeaClick as if the user had ticked
    // the row.
    const QSignalBlocker block(cklNmea_);
    const uint8_t baud = settings_.baudIndex(port);
    // An index beyond the three speeds shows an empty box, and cbBaudChange then leaves the stored
    // value alone.
    cbBaud_->setCurrentIndex(baud <= 2 ? baud : -1);
    ckNmea_->setChecked(settings_.all(port));
    for (int row = 0; row < relay::kSentenceTypeCount; ++row)
        cklNmea_->item(row)->setCheckState(settings_.filter(port, row + 1) ? Qt::Checked : Qt::Unchecked);
    // "All" greys the list but keeps its ticks, so the single choices are back when it is cleared.
    cklNmea_->setEnabled(!settings_.all(port));
}

// main calls this before showMinimized, so the size and place are ready when the window is first
// restored.
void TForm1::FormShow()
{
    setWindowTitle(relay::captionWithAddresses(QString::fromLatin1(relay::kWindowCaption), relay::hostAddresses()));
    // All the controls where the screen has room; on a smaller screen the
    // window takes the screen's free area (less room for its title bar)
    // and its controls scroll.
    if (const QScreen* s = screen()) {
        // Room for the window's frame, which is not known before it shows.
        constexpr int kTitleBar = 32, kBorder = 8;
        // On a free area of 1024 by 768 this leaves 1008 by 728 for the controls.
        const QRect area = s->availableGeometry().adjusted(kBorder, kTitleBar, -kBorder, -kBorder);
        QRect frame(QPoint(), content_->sizeHint());
        frame.moveCenter(area.center());
        frame = platform::fitInside(frame, area);
        resize(frame.size());
        // move() places the outer frame while the rectangle describes the contents, so the margins
        // are taken off again: contents at (8, 32) put the frame at (0, 0).
        move(frame.topLeft() - QPoint(kBorder, kTitleBar));
    }
}

// The port texts are the one kind of control not written to settings_ as they change, so they are
// collected here just before storing. The result is that of the store.
bool TForm1::StoreSettings()
{
    for (int port = 0; port < kPortCount; ++port)
        settings_.setText(port, platform::toCp1252(edTxt_[static_cast<size_t>(port)]->text()));
    return settings_.store(settingsPath_);
}

// Both the unused entry (0) and no selection (-1) disable the port's monitor button.
void TForm1::EnableUsedPortButtons()
{
    for (int port = 0; port < kPortCount; ++port)
        rbPos_[static_cast<size_t>(port)]->setEnabled(cbPos_[static_cast<size_t>(port)]->currentIndex() > 0);
}

// Reads every port's box, whichever one changed. A box with nothing selected counts as -1 and is
// stored as 0, unused. cbBaudChange is then called for its restart of the engine, not for the
// speed.
void TForm1::cbPos1Change()
{
    for (int port = 0; port < kPortCount; ++port)
        settings_.setOutput(port, static_cast<uint8_t>(std::max(0, cbPos_[static_cast<size_t>(port)]->currentIndex())));
    cbBaudChange();
    EnableUsedPortButtons();
}

void TForm1::rbPos1Click()
{
    // Port 0 is the answer when no later button is checked, so the search can begin at 1.
    int port = 0;
    for (int i = 1; i < kPortCount; ++i) {
        if (rbPos_[static_cast<size_t>(i)]->isChecked()) {
            port = i;
            break;
        }
    }
    // The order matters: showPortFilters asks the engine for the monitored port. The monitor is
    // cleared because its lines came from the previous port.
    engine_->setMonitoredPort(port);
    showPortFilters();
    btClearClick();
}

void TForm1::cbBaudChange()
{
    txInit_->setVisible(true);
    const int index = cbBaud_->currentIndex();
    // The new speed is stored before the engine starts over. With nothing selected the index is -1
    // and the stored speed stays.
    if (index >= 0) settings_.setBaudIndex(engine_->monitoredPort(), static_cast<uint8_t>(index));
    engine_->reinitialise();
    btClearClick();
}

void TForm1::ckNmeaClick()
{
    settings_.setFilter(engine_->monitoredPort(), 0, ckNmea_->isChecked());
    cklNmea_->setEnabled(!ckNmea_->isChecked());
}

void TForm1::cklNmeaClick(QListWidgetItem* item)
{
    const int row = cklNmea_->row(item);
    // row() gives -1 for an item that is not in the list; row 0 sets filter 1.
    if (row >= 0) settings_.setFilter(engine_->monitoredPort(), row + 1, item->checkState() == Qt::Checked);
}

void TForm1::ckUdpClick(int output)
{
    const bool on = ckUdp_[static_cast<size_t>(output - 1)]->isChecked();
    settings_.setUdp(output, on);
    clientLabel(output)->setEnabled(!on);
    // Called after the setting is stored, so the outputs are armed with the new choice in place.
    engine_->armOutputs();
}

void TForm1::ShowSentence(const QByteArray& text, relay::MonitorColour colour)
{
    const std::string bytes(text.constData(), static_cast<size_t>(text.size()));
    // monitor_ decides which line the sentence goes to, and only that label is changed.
    const int line = monitor_.show(bytes, colour);
    QLabel* label = tx_[static_cast<size_t>(line)];
    QPalette palette = label->palette();
    // The label may still carry the colour of an earlier sentence, so the plain case takes its
    // colour from the window's palette and not from the label's.
    QColor c = palette.color(QPalette::WindowText);
    if (colour == relay::MonitorColour::Passed)
        c = Qt::blue;
    else if (colour == relay::MonitorColour::Error)
        c = Qt::red;
    else
        c = QWidget::palette().color(QPalette::WindowText);
    palette.setColor(QPalette::WindowText, c);
    label->setPalette(palette);
    // Control characters (line breaks among them) are shown as dots: one
    // monitor line stays one line.
    std::string shown = bytes;
    // A sentence ending in CR LF is shown with two dots. The cast matters where char is signed:
    // byte 0xE6 would be -26, fall below 0x20 and turn into a dot although it is a CP1252 letter.
    for (char& ch : shown)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '.';
    label->setText(platform::fromCp1252(shown));
}

void TForm1::btClearClick()
{
    // The line store and the labels are emptied together so that the two keep matching.
    monitor_.clear();
    for (QLabel* label : tx_) label->clear();
}

void TForm1::setLamp(int port, relay::PortLamp lamp)
{
    // A lamp that is neither Closed nor Active keeps the plain button colour.
    QColor colour = QWidget::palette().color(QPalette::Button);
    if (lamp == relay::PortLamp::Closed)
        colour = QColor(128, 128, 128);
    else if (lamp == relay::PortLamp::Active)
        colour = QColor(0, 255, 0);
    QFrame* panel = pn_[static_cast<size_t>(port)];
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, colour);
    panel->setPalette(palette);
}

}  // namespace sentrel
