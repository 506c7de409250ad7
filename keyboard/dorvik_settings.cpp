/*
 * Keeps the keyboard port in an ini file and switches session autostart by writing or deleting a
 * desktop entry. The objects hold only a path, so the files themselves are the state. toggle()
 * asks isRegistered() and then calls unregister() or registerCommand(), which quotes the command
 * through execLine() before the atomic write.
 */
#include "keyboard/dorvik_settings.h"

#include "platform/atomic_file.h"
#include "platform/ini_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace keyboard {

DorvikSettings::DorvikSettings(const QString& programFolder)
{
    const platform::ProgramFolder folder(programFolder);
    // If the name does not resolve, the path is joined from the root, so path_ is set either way.
    path_ = folder.resolve(fileName()).value_or(folder.root() + QLatin1Char('/') + fileName());
}

int DorvikSettings::port() const { return platform::getProfileInt(path_, "DATA", "Port", 0); }

bool DorvikSettings::setPort(int port, QString* error)
{
    platform::IniFile ini;
    ini.load(path_);
    // load() has to come first: save() is given no path of its own.
    ini.writeInt("DATA", "Port", port);
    return ini.save(error);
}

Autostart::Autostart(const QString& folder) : folder_(folder) {}

QString Autostart::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString Autostart::entryPath() const { return folder_ + QLatin1Char('/') + entryName(); }

bool Autostart::isRegistered() const
{
    const auto text = platform::readWholeFile(entryPath(), 1 << 16);
    if (!text) return false;
    platform::IniFile ini;
    ini.loadFromBytes(*text);
    // An entry without a command counts as unregistered, so toggle() rewrites it instead of
    // deleting it.
    return !ini.readString("Desktop Entry", "Exec").empty();
}

QString Autostart::execLine(const QString& program, const QStringList& arguments)
{
    // Reserved characters of the desktop entry format force quoting; inside
    // quotes '"', '`', '$' and '\' take a backslash.  '%' starts a field
    // code, so a literal one is doubled.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList parts;
    // For example, the program "/opt/my app/x" with the argument 50% gives "/opt/my app/x" 50%%,
    // and an empty argument becomes a pair of quotes.
    for (const QString& arg : QStringList{program} + arguments) {
        bool quote = arg.isEmpty();
        QString out;
        for (QChar c : arg) {
            if (reserved.contains(c)) quote = true;
            // These four are also in the reserved list, so a backslash is only added to an
            // argument that ends up quoted.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            if (c == QLatin1Char('%')) out += QLatin1Char('%');
            out += c;
        }
        parts << (quote ? QLatin1Char('"') + out + QLatin1Char('"') : out);
    }
    QString line = parts.join(QLatin1Char(' '));
    // An entry is one line.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

bool Autostart::registerCommand(const QString& program, const QStringList& arguments, QString* error)
{
    if (!QDir().mkpath(folder_)) {
        if (error) *error = QStringLiteral("cannot make ") + folder_;
        return false;
    }
    // One arg() call fills in the command; a second one chained after it would take a %1 inside
    // the command for a place marker.
    const QString text = QStringLiteral(
                             "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=DORVIK\n"
                             "Comment=Tarnel Keyboard Interface\n"
                             "Exec=%1\n"
                             "Terminal=false\n")
                             .arg(execLine(program, arguments));
    return platform::writeFileAtomically(entryPath(), text.toUtf8(), error);
}

bool Autostart::unregister()
{
    QFile file(entryPath());
    // An entry that is already gone counts as success.
    return !file.exists() || file.remove();
}

bool Autostart::toggle(const QString& program, const QStringList& arguments, bool* ok)
{
    bool done;
    bool registered;
    if (isRegistered()) {
        done = unregister();
        // A failed removal leaves the entry in place, so the state returned is still registered.
        registered = !done;
    } else {
        done = registerCommand(program, arguments);
        registered = done;
    }
    if (ok) *ok = done;
    return registered;
}

}  // namespace keyboard
