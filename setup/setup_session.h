// The setup program's settings for one run: the one settings record, its
// load at show and store at close through core's settings, the defaults
// files, the copies for a service-mode marker drive and the keyboard port
// request to a running keyboard relay.
#pragma once

#include "core/settings.h"
#include "core/setup_rec.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace setup {

inline constexpr char kSetupTitle[] = "VOLDRA Setup";
inline constexpr char kMainProgramTitle[] = "VOLDRA";
inline constexpr char kDefaultsFileName[] = ".\\dta4.setup";
inline constexpr char kSecondDefaultsFileName[] = ".\\data\\dta4.res";
inline constexpr char kMonitorConfigFileName[] = "Color\\Monitor.cfg";
inline constexpr char kServiceMarkerFileName[] = "vuved.svc";
// Drives looked at for the service-mode marker, in this order.
inline constexpr char kMarkerDrives[] = {'C', 'E', 'F', 'G'};

// The keyboard mailbox entry points the setup program uses.
struct KeyboardMailboxCalls {
    std::function<int()> getStat;       // 0 no relay, 1 relay, 2 keyboard present
    std::function<void(int)> putSPort;  // asks the relay to (re)open a COM port
    bool loaded() const { return getStat && putSPort; }
};

// Asks a running keyboard relay to reopen the keyboard port: only with the
// mailbox bound, a port other than 0 and a relay that runs. True when the
// request was made.
bool RequestKeyboardPort(const KeyboardMailboxCalls& mailbox, int port);

struct CloseReport {
    core::SettingsSaveReport saved;
    QString markerDrive;  // the drive root that received the copies, empty when none
    bool copiesMade = false;
    bool keyboardRequested = false;
    bool radarStored = false;      // section [Radar] written
    bool broadcastStored = false;  // the conning broadcast's keys written
};

class SetupSession {
public:
    explicit SetupSession(platform::ProgramFolder folder);

    core::SetupRec& rec() { return rec_; }
    const core::SetupRec& rec() const { return rec_; }
    const platform::ProgramFolder& folder() const { return folder_; }

    // The record file, then the ini (a record file of the wrong size is set
    // aside by core's loader, never read into the start of the record).
    const core::SettingsLoadReport& Load();
    const core::SettingsLoadReport& loadReport() const { return loadReport_; }

    // [Monitor] "Type" of "Color\Monitor.cfg"; "no info" without one.
    QString MonitorType() const;

    // The close sequence's file part: the transfer address into the record
    // (when it is an IPv4 address or empty), both settings files written
    // atomically, then the copies to the marker drive.
    CloseReport StoreAtClose(const QString& transferAddress);

    // Copies "dta4.res" and "Skarnelo.ini" to the root of the first mapped
    // drive of C:, E:, F:, G: that has "vuved.svc" there. The drive root, or
    // empty when no drive has the marker.
    QString CopyToMarkerDrive(bool* copied = nullptr) const;

    // "Save setup default values": the record to ".\dta4.setup" and, when
    // the folder "data" exists, to ".\data\dta4.res". True when the first
    // was written.
    bool SaveDefaults() const;
    // "Restore saved default values": true when ".\dta4.setup" was a whole
    // record and is now in the record; otherwise nothing changes.
    bool RestoreDefaults();

private:
    platform::ProgramFolder folder_;
    core::SetupRec rec_{};
    core::SettingsLoadReport loadReport_;
};

// The caption's address part: the addresses run together, stopping after the
// first that lies in 172.31.3.x (octets compared, so 172.31.30.x does not
// count).
QString CaptionWithAddresses(const QString& caption, const QStringList& addresses);

// The folder's settings file as it is (empty when there is none).
platform::IniFile ReadSettingsFile(const platform::ProgramFolder& folder);
// Lets `change` write its keys into the folder's settings file, every other
// section and key kept; false when the file cannot be written.
bool ChangeSettingsFile(const platform::ProgramFolder& folder, const std::function<void(platform::IniFile&)>& change);
// Writes into the settings file only the values that `current` writes
// differently from `loaded` (the same settings as they were read): a value
// the user did not change is never added to the file.
bool ChangeSettingsFile(const platform::ProgramFolder& folder, const std::function<void(platform::IniFile&)>& loaded,
                        const std::function<void(platform::IniFile&)>& current);
// The IPv4 addresses of this host, loopback left out.
QStringList HostAddresses();
inline constexpr char kCaption[] = "VOLDRA / Skarnelo ECS Setup,     local Ip:";

}  // namespace setup
