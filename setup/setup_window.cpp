/*
 * Builds the setup window and runs its life from show to close. FormShow loads the settings into
 * the pages, remembers them as the unchanged state and starts the timer; each MonitorTick then
 * feeds the port monitor and refreshes the first page. Closing goes through closeEvent, which may
 * ask first, to FormClose, which commits the pages, stores the files, releases the ports and
 * passes the keyboard port on. The pages and the session share one record, so controls must be
 * committed before the record is stored or compared.
 */
#include "setup/setup_window.h"

#include "core/init_system.h"

#include "setup/nmea_page.h"
#include "setup/port_settings.h"
#include "setup/radar_box.h"
#include "setup/ship_page.h"
#include "setup/ship_settings.h"
#include "setup/track_page.h"

#include "chartengine/chart_set_service.h"
#include "platform/ini_file.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace setup {

SetupWindow::SetupWindow(const platform::ProgramFolder& folder, SetupWindowOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), session_(folder)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QString::fromLatin1(kCaption));
    setFixedSize(885, 636);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    // Built before the sensor page, whose constructor takes a reference to it.
    monitor_ =
        std::make_unique<PortMonitor>(session_.rec(), platform::PortMap(folder.root()), panel_, options_.portFactory);
    networkTest_ = new NetworkTest(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    pages_ = new QTabWidget(this);
    layout->addWidget(pages_);

    nmeaPage_ = new NmeaPage(session_.rec(), *monitor_, panel_, *networkTest_, pages_);
    // The page gets the address while the calls are still empty; BindMailbox later fills this same
    // object.
    nmeaPage_->setMailbox(&mailboxCalls_);
    nmeaPage_->installationNumber = [this] { return static_cast<std::int64_t>(session_.rec().mmsi); };
    shipPage_ = new ShipPage(session_.rec(), pages_);
    // The chart manager is created on this registry. The registry is declared before it in the
    // class, so it is also destroyed after it.
    registry_ = std::make_unique<platform::RegistryStore>(platform::RegistryStore::defaultFolder(folder));
    chartManager_ = SetupManager::create(folder, *registry_);
    chartPage_ = new ChartInstallPage(*chartManager_, folder, options_.chartHooks, pages_);
    // The radar overlay's settings under the page's miscellaneous box.
    radarBox_ = new RadarSettingsBox(chartPage_);
    if (auto* column = qobject_cast<QVBoxLayout*>(chartPage_->layout())) column->insertWidget(1, radarBox_);
    chartPage_->setMainWindow(this);
    chartPage_->setMonitorTypeSource([this] { return session_.MonitorType(); });
    trackPage_ = new TrackPage(session_.rec(), pages_);
    pages_->addTab(nmeaPage_, QStringLiteral("Nmea Data"));
    pages_->addTab(shipPage_, QStringLiteral("Ship Particulars"));
    pages_->addTab(chartPage_, QStringLiteral("Chart Installation / Misc"));
    pages_->addTab(trackPage_, QStringLiteral("Track Control"));

    connect(trackPage_, &TrackPage::trackPortChanged, nmeaPage_, &NmeaPage::ShowSensorPorts);
    connect(shipPage_, &ShipPage::exportAddressEdited, networkTest_, &NetworkTest::Close);
    connect(shipPage_, &ShipPage::saveDefaultsClicked, this, &SetupWindow::SaveDefaults);
    connect(shipPage_, &ShipPage::readDefaultsClicked, this, &SetupWindow::RestoreDefaults);
    connect(shipPage_, &ShipPage::eraseTrackClicked, this, &SetupWindow::EraseTrack);
    connect(chartPage_, &ChartInstallPage::chartSetInstalled, this, &SetupWindow::ChooseInstalledChartSet);

    // Only the interval is set here; FormShow starts the timer once the record is loaded.
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &SetupWindow::MonitorTick);
}

SetupWindow::~SetupWindow()
{
    timer_.stop();
    // Covers a window destroyed without a close event. The pages are child widgets, deleted by the
    // base destructor, so they can still be read here.
    if (!closed_) FormClose();
}

void SetupWindow::FormShow()
{
    session_.Load();
    radarBox_->Load(session_.folder());
    nmeaPage_->LoadBroadcast(session_.folder());
    loadedInstallation_ = core::ConfiguredInstallationNumber(session_.folder());
    shipPage_->setInstallationNumber(loadedInstallation_);
    nmeaPage_->StopDataLog();
    chartPage_->ShowMonitorType();
    SettingsToControls();
    // What "unchanged" means at close: the pages' values as loaded.
    ControlsToSettings();
    // The snapshot is taken after the values have gone into the controls and back. A value that a
    // control rounds or reformats on that way does not count as a change by the user.
    const auto bytes = core::SetupRecBytes(session_.rec());
    loadedRecord_.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    loadedAddress_ = shipPage_->transferAddress();
    nmeaPage_->SelectRow(0);
    setWindowTitle(CaptionWithAddresses(QString::fromLatin1(kCaption), HostAddresses()));
    if (!session_.loadReport().warning.isEmpty()) {
        // Not modal: the window stays usable and a close request still closes it.
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kSetupTitle),
                                    session_.loadReport().warning, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setObjectName(QStringLiteral("settingsWarning"));
        box->open();
    }
    // Started last, so that the first tick finds the record and the pages filled.
    timer_.start();
}

void SetupWindow::SettingsToControls()
{
    nmeaPage_->LoadFromRecord();
    shipPage_->LoadFromRecord();
    trackPage_->LoadFromRecord();
    pages_->setCurrentWidget(nmeaPage_);
    shipPage_->DrawShipOutline();
}

void SetupWindow::ControlsToSettings()
{
    nmeaPage_->Commit();
    shipPage_->Commit();
}

void SetupWindow::BindMailbox()
{
    bool bound = false;
    // A given path is final: when the file does not exist, there is no fallback to the program
    // folder.
    if (!options_.mailboxLibrary.isEmpty()) {
        if (QFileInfo::exists(options_.mailboxLibrary)) bound = mailbox_.BindFile(options_.mailboxLibrary);
    } else {
        bound = mailbox_.BindNearProgram(session_.folder().root());
    }
    if (bound) {
        mailboxCalls_.getStat = [this] { return mailbox_.GetStat(); };
        mailboxCalls_.putSPort = [this](int port) { mailbox_.PutSPort(port); };
    } else {
        // Emptying the calls makes loaded() false, so RequestKeyboardPort refuses instead of
        // calling a library that is not bound.
        mailboxCalls_ = {};
    }
}

void SetupWindow::MonitorTick()
{
    if (closed_) return;
    const QByteArray text = networkTest_->TakeText();
    // Handed over before Tick, so that text from the network test is already with the monitor when
    // this tick runs.
    if (!text.isEmpty()) monitor_->AppendNetworkText(std::string_view(text.constData(), std::size_t(text.size())));
    const PortMonitor::TickResult result = monitor_->Tick();
    if (result.opened) {
        // One-time steps when ports are first opened: the track tab is shown, the alarm box is
        // locked, the mailbox is bound and the window's position is remembered.
        if (result.firstOpening) {
            pages_->setTabVisible(pages_->indexOf(trackPage_), true);
            shipPage_->hdtAlarmBox()->setEnabled(false);
            BindMailbox();
            if (options_.holdWindowPosition && isVisible()) heldPosition_ = pos();
        }
    }
    // A window that was dragged away goes back at the next tick, within about 100 ms. A minimized
    // window is left alone, as its position is not the one to hold.
    if (heldPosition_ && isVisible() && !isMinimized() && pos() != *heldPosition_) move(*heldPosition_);
    nmeaPage_->ShowMonitorState();
    if (result.refreshPage) nmeaPage_->ShowSensorPorts();
}

// Later calls return the first report. After a Discard answer the storing is skipped, but the
// ports, the network test and the log are still closed and the keyboard request is still made.
const CloseReport& SetupWindow::FormClose()
{
    if (closed_) return closeReport_;
    // Set before the work starts, so that a nested call or a late tick returns at once.
    closed_ = true;
    timer_.stop();
    if (!discard_) {
        // Brings the last edits into the record, which StoreAtClose writes out below.
        ControlsToSettings();
        // [Radar] and the conning broadcast first: the settings' store keeps
        // them and the marker drive's copies carry them.
        const bool radarStored = radarBox_->Store(session_.folder());
        const bool broadcastStored = nmeaPage_->StoreBroadcast(session_.folder());
        // The number is written once the navigator changes it; until then
        // the machine's own number stands.
        if (const int number = shipPage_->installationNumber(); number != loadedInstallation_)
            ChangeSettingsFile(session_.folder(), [number](platform::IniFile& ini) {
                ini.writeInt("Program", "InstallationNumber", number);
            });
        // This assignment replaces the whole report, so the two earlier results wait in locals and
        // are entered after it.
        closeReport_ = session_.StoreAtClose(shipPage_->transferAddress());
        closeReport_.radarStored = radarStored;
        closeReport_.broadcastStored = broadcastStored;
    }
    networkTest_->Close();
    // The ports are released before the keyboard request, because a relay cannot open a COM port
    // that this program still holds.
    monitor_->CloseComPorts();
    panel_.log().Close();
    // Closed before the first monitor tick: the mailbox is bound now.
    if (!mailboxCalls_.loaded()) BindMailbox();
    closeReport_.keyboardRequested = RequestKeyboardPort(mailboxCalls_, KeyboardPort(session_.rec()));
    return closeReport_;
}

// Not a pure query: it commits the controls into the record and then compares the bytes with the
// snapshot. The address is compared separately because StoreAtClose is what copies it into the
// record, and the installation number because FormClose writes it to the ini by itself.
bool SetupWindow::HasUnsavedChanges()
{
    // An empty snapshot means FormShow has not run, so there is nothing to compare with.
    if (loadedRecord_.empty()) return false;
    ControlsToSettings();
    const auto bytes = core::SetupRecBytes(session_.rec());
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) != loadedRecord_ ||
        shipPage_->transferAddress() != loadedAddress_ || shipPage_->installationNumber() != loadedInstallation_;
}

void SetupWindow::closeWithoutQuestion()
{
    // Must be set first, since close() runs closeEvent before it returns.
    noQuestion_ = true;
    close();
}

void SetupWindow::closeEvent(QCloseEvent* event)
{
    // HasUnsavedChanges stands last because it commits the controls; it is not run when no
    // question could follow.
    if (!closed_ && !noQuestion_ && options_.askToSave && HasUnsavedChanges()) {
        switch (options_.askToSave(this)) {
        // Returns before FormClose, so the timer and the ports go on and a later close asks again.
        case SetupWindowOptions::CloseAnswer::Cancel: event->ignore(); return;
        case SetupWindowOptions::CloseAnswer::Discard: discard_ = true; break;
        case SetupWindowOptions::CloseAnswer::Save: break;
        }
    }
    FormClose();
    event->accept();
}

void SetupWindow::SaveDefaults()
{
    // Without this the defaults file would miss edits that are still only in the controls.
    ControlsToSettings();
    session_.SaveDefaults();
}

void SetupWindow::RestoreDefaults()
{
    if (!session_.RestoreDefaults()) return;
    // The load snapshot is left as it was, so restored defaults that differ from it count as
    // unsaved changes.
    SettingsToControls();
    nmeaPage_->ShowSensorPorts();
}

void SetupWindow::EraseTrack() { EraseSecondaryTrack(session_.rec()); }

void SetupWindow::ChooseInstalledChartSet(const QString& name)
{
    // With no chart set chosen yet (the first install) the new one becomes
    // the choice, so that the main program starts on it without asking to
    // check the selection.  A choice made before stays.
    core::SetupRec& rec = session_.rec();
    if (std::any_of(std::begin(rec.chartset), std::end(rec.chartset), [](std::uint8_t on) { return on != 0; })) return;
    // The main program numbers the sets it lists, in the library's order.
    int listed = 0;
    for (const TSetupDatabase& set : chartManager_->databases()) {
        // Helper sets are skipped without being counted. With sets A, a helper and B, installing B
        // gives `listed` 1, not 2.
        if (chartengine::IsHelperChartSet(set.name)) continue;
        if (QString::fromStdString(set.name) == name) break;
        ++listed;
    }
    // Keeps the index inside the record's array; a set beyond its end is not chosen automatically.
    if (listed >= core::kChartSets) return;
    rec.chartset[listed] = 1;
    // The record counts from 0 and the ini keys from 1: index 1 belongs to "chartset_2".
    const std::string key = "chartset_" + std::to_string(listed + 1);
    // Written at once rather than at close, so the choice is in the file even if the window is
    // later closed with Discard.
    ChangeSettingsFile(session_.folder(), [&](platform::IniFile& ini) { ini.writeInt("MenuSetup", key, 1); });
}

}  // namespace setup
