/*
 * Moves the setup settings between one in-memory record, the settings files, the defaults files
 * and a marker drive. Load fills the record and StoreAtClose writes it out, then copies the stored
 * files. The free functions below edit the ini file key by key and build the caption text from the
 * host's addresses.
 */
#include "setup/setup_session.h"

#include <array>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "setup/port_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>

#include <cstring>

namespace setup {

bool RequestKeyboardPort(const KeyboardMailboxCalls& mailbox, int port)
{
    // The binding is tested first because calling an empty std::function throws.
    if (!mailbox.loaded() || port == 0) return false;
    if (mailbox.getStat() == 0) return false;
    mailbox.putSPort(port);
    return true;
}

SetupSession::SetupSession(platform::ProgramFolder folder) : folder_(std::move(folder))
{
    // Clears any padding bytes between the fields too, since the record is handled as raw bytes.
    std::memset(static_cast<void*>(&rec_), 0, sizeof rec_);
}

const core::SettingsLoadReport& SetupSession::Load()
{
    loadReport_ = core::LoadSettings(rec_, folder_, core::SettingsProgram::Setup);
    return loadReport_;
}

QString SetupSession::MonitorType() const
{
    const auto path = folder_.resolve(kMonitorConfigFileName);
    platform::IniFile ini;
    if (path) ini.load(*path);
    return QString::fromStdString(ini.readString("Monitor", "Type", "no info"));
}

CloseReport SetupSession::StoreAtClose(const QString& transferAddress)
{
    CloseReport report;
    const std::string address = transferAddress.trimmed().toStdString();
    // Text that is neither empty nor an IPv4 address leaves the record's earlier address in place;
    // empty text clears it.
    if (address.empty() || IsIpv4Address(address)) SetFieldText(rec_.transfer_ip, core::kAddressTextSize, address);
    report.saved = core::StoreSettings(rec_, folder_, core::SettingsProgram::Setup);
    // Must follow the store: the copies are taken from the files on disk, not from the record.
    report.markerDrive = CopyToMarkerDrive(&report.copiesMade);
    return report;
}

// The first drive with the marker ends the search, even when copying to it fails. The returned
// root therefore tells only that a marker was found; `copied` becomes true only when both files
// were written.
QString SetupSession::CopyToMarkerDrive(bool* copied) const
{
    if (copied) *copied = false;
    for (char drive : kMarkerDrives) {
        const QString root = QStringLiteral("%1:\\").arg(QLatin1Char(drive));
        const auto marker = folder_.resolve(root + QLatin1String(kServiceMarkerFileName));
        if (!marker || !QFileInfo(*marker).isFile()) continue;
        bool all = true;
        for (const char* name : {core::kSetupRecFileName, core::kSettingsIniFileName}) {
            const auto source = folder_.resolve(name);
            // Backslashes become slashes so that QFileInfo finds the last path part on any
            // platform: ".\name" gives "name".
            const QString fileName = QFileInfo(QString::fromLatin1(name).replace('\\', '/')).fileName();
            const auto target = folder_.resolve(root + fileName);
            if (!source || !target) {
                all = false;
                continue;
            }
            const auto bytes = platform::readWholeFile(*source);
            // A failed file clears the flag but does not keep the other one from being copied.
            if (!bytes || !platform::writeFileAtomically(*target, *bytes)) all = false;
        }
        if (copied) *copied = all;
        return folder_.resolve(root).value_or(root);
    }
    return {};
}

bool SetupSession::SaveDefaults() const
{
    const auto first = folder_.resolve(kDefaultsFileName);
    const bool written = first && core::WriteSetupRecFile(*first, rec_);
    const auto dataFolder = folder_.resolve(".\\data");
    const auto second = folder_.resolve(kSecondDefaultsFileName);
    // The second file is an extra: the folder is not created for it, and its outcome does not
    // affect the result.
    if (dataFolder && QFileInfo(*dataFolder).isDir() && second) core::WriteSetupRecFile(*second, rec_);
    return written;
}

// Changes the record only, so the caller has to refill the controls afterwards.
bool SetupSession::RestoreDefaults()
{
    const auto path = folder_.resolve(kDefaultsFileName);
    if (!path) return false;
    return core::ReadSetupRecFile(*path, rec_) == core::RecordFileStatus::Read;
}

QString CaptionWithAddresses(const QString& caption, const QStringList& addresses)
{
    QString text = caption;
    for (const QString& address : addresses) {
        text += address;
        const QStringList octets = address.split(QLatin1Char('.'));
        if (octets.size() == 4 && octets[0] == QLatin1String("172") && octets[1] == QLatin1String("31") &&
            octets[2] == QLatin1String("3"))
            break;
    }
    return text;
}

platform::IniFile ReadSettingsFile(const platform::ProgramFolder& folder)
{
    platform::IniFile ini;
    if (const auto path = folder.resolve(core::kSettingsIniFileName)) ini.load(*path);
    return ini;
}

bool ChangeSettingsFile(const platform::ProgramFolder& folder, const std::function<void(platform::IniFile&)>& change)
{
    const auto path = folder.resolve(core::kSettingsIniFileName);
    if (!path) return false;
    platform::IniFile ini;
    // The existing content is loaded before the change so that the save keeps the other keys.
    ini.load(*path);
    change(ini);
    return ini.save();
}

bool ChangeSettingsFile(const platform::ProgramFolder& folder, const std::function<void(platform::IniFile&)>& loaded,
                        const std::function<void(platform::IniFile&)>& current)
{
    // Both callbacks write into empty in-memory files, which are then compared as text. If
    // `loaded` writes a port as 5 and `current` writes 6, that one key goes to the real file. A
    // key that only `loaded` writes is not removed.
    platform::IniFile was, now;
    loaded(was);
    current(now);
    std::vector<std::array<std::string, 3>> changed;
    for (const std::string& section : now.sections())
        for (const std::string& key : now.keys(section)) {
            std::string value = now.readString(section, key);
            // The hasKey test tells a missing key from one with an empty value.
            if (!was.hasKey(section, key) || was.readString(section, key) != value)
                changed.push_back({section, key, std::move(value)});
        }
    // With no difference the settings file is not opened at all, and that counts as success.
    if (changed.empty()) return true;
    return ChangeSettingsFile(folder, [&](platform::IniFile& ini) {
        for (const auto& [section, key, value] : changed) ini.writeString(section, key, value);
    });
}

QStringList HostAddresses()
{
    QStringList list;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) list << address.toString();
    return list;
}

}  // namespace setup
