/*
 * Turns Windows-style paths into real ones below a root folder or a mapped drive folder. resolve()
 * first settles the base folder, then reduces "." and ".." on the text alone, and last walks the
 * remaining components on disk to find their real spelling. The drive map is read once, when a
 * ProgramFolder is built, so later edits of the file do not reach an existing object. One
 * process-wide ProgramFolder is kept at the end of the code for callers that are not handed their
 * own.
 */
#include "platform/paths.h"

#include "platform/cp1252.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFileInfo>

namespace platform {
namespace {

QString absoluteClean(const QString& path) { return QDir::cleanPath(QDir(path).absolutePath()); }

// A folder such as "/" already ends in a slash; adding another would give "//name".
QString joined(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The name under which `name` exists in `folder`: itself when it exists as
// written, else the first entry (in name order) that matches it
// case-insensitively; nothing when there is none.
std::optional<QString> existingName(const QString& folder, const QString& name)
{
    // exists() is false for a link whose target is missing, yet the name is taken, so isSymLink()
    // is asked as well.
    const QFileInfo exact(joined(folder, name));
    if (exact.exists() || exact.isSymLink()) return name;
    const QDir dir(folder);
    if (!dir.exists()) return std::nullopt;
    // Sorting by name settles which entry wins when several differ only in case.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return entry;
    return std::nullopt;
}

bool isDriveLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

}  // namespace

ProgramFolder::ProgramFolder() : ProgramFolder(QDir::currentPath()) {}

// `root_` is declared before `drives_` and so is initialised first; readDriveMap() depends on that
// order.
ProgramFolder::ProgramFolder(const QString& root)
    : root_(absoluteClean(root.isEmpty() ? QDir::currentPath() : root)), drives_(readDriveMap(root_))
{}

ProgramFolder::ProgramFolder(const QString& root, std::map<char, QString> drives)
    : root_(absoluteClean(root.isEmpty() ? QDir::currentPath() : root))
{
    // The map is walked in character order, so if both 'C' and 'c' are given, the folder of 'c'
    // overwrites that of 'C'. A relative folder is taken from `root_`.
    for (auto& [letter, folder] : drives) {
        const char upper = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 0x20 : letter);
        if (upper >= 'A' && upper <= 'Z' && !folder.isEmpty())
            drives_[upper] = absoluteClean(QDir(root_).filePath(folder));
    }
}

QString ProgramFolder::takeRootArgument(QStringList& arguments)
{
    QString root;
    const QString option = QStringLiteral("--root");
    // After a removal the next argument moves to index `i`, so `i` advances only when nothing was
    // removed. {"prog", "--root", "/a", "-x"} returns "/a" and leaves {"prog", "-x"}. With several
    // options the last wins; a "--root" at the very end is removed and gives an empty root.
    for (qsizetype i = 0; i < arguments.size();) {
        const QString& arg = arguments[i];
        if (arg == option) {
            root = i + 1 < arguments.size() ? arguments[i + 1] : QString();
            arguments.remove(i, i + 1 < arguments.size() ? 2 : 1);
        } else if (arg.startsWith(option + QLatin1Char('='))) {
            // `arg` refers into the list, so its text is taken out before remove() shifts the
            // entries.
            root = arg.mid(option.size() + 1);
            arguments.remove(i);
        } else {
            ++i;
        }
    }
    return root;
}

ProgramFolder ProgramFolder::fromArguments(const QStringList& arguments)
{
    QStringList copy = arguments;
    return ProgramFolder(takeRootArgument(copy));
}

ProgramFolder ProgramFolder::fromArguments(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return fromArguments(arguments);
}

std::map<char, QString> ProgramFolder::readDriveMap(const QString& root)
{
    std::map<char, QString> drives;
    const auto name = existingName(root, driveMapFileName());
    if (!name) return drives;
    const IniFile ini(joined(root, *name));
    for (const std::string& key : ini.keys("Drives")) {
        // Accepts "C" and "C:" as keys; longer keys are skipped.
        if (key.empty() || (key.size() == 2 && key[1] != ':') || key.size() > 2) continue;
        char letter = key[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
        if (letter < 'A' || letter > 'Z') continue;
        const QString folder = fromCp1252(ini.readString("Drives", key));
        if (folder.isEmpty()) continue;
        drives[letter] = absoluteClean(QDir(root).filePath(folder));
    }
    return drives;
}

std::optional<QString> ProgramFolder::resolve(const QString& windowsPath) const
{
    QString text = windowsPath;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (text.startsWith(QLatin1String("//"))) return std::nullopt;  // network path

    QString base = root_;
    if (text.size() >= 2 && text[1] == QLatin1Char(':') && isDriveLetter(text[0])) {
        const auto it = drives_.find(static_cast<char>(text[0].toUpper().toLatin1()));
        if (it == drives_.end()) return std::nullopt;
        base = it->second;
        // What follows the colon counts from the drive folder with or without a separator: "C:log"
        // and "C:\log" resolve alike.
        text = text.mid(2);
    }
    const bool trailing = text.endsWith(QLatin1Char('/'));

    QStringList parts;
    for (const QString& part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            // In "Data_A\..\..\x" the first ".." removes "Data_A" and the second finds nothing
            // left, so the path is refused. Disk is not consulted here: "a\..\b" works even when
            // "a" does not exist.
            if (parts.isEmpty()) return std::nullopt;  // would leave the root
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }

    QString path = base;
    bool onDisk = true;
    for (const QString& part : parts) {
        QString name = part;
        if (onDisk) {
            if (const auto found = existingName(path, part))
                name = *found;
            else
                onDisk = false;
        }
        path = joined(path, name);
    }
    if (trailing && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

std::optional<QString> ProgramFolder::resolve(std::string_view windowsPath) const
{
    return resolve(fromCp1252(windowsPath));
}

std::optional<QString> ProgramFolder::ensureFolder(const QString& windowsPath) const
{
    const auto path = resolve(windowsPath);
    // The qualifier is needed because the member function hides the free function of the same
    // name.
    if (!path || !platform::ensureFolder(*path)) return std::nullopt;
    return path;
}

bool ensureFolder(const QString& realPath)
{
    if (realPath.isEmpty()) return false;
    return QDir().mkpath(realPath) && QFileInfo(realPath).isDir();
}

namespace {
ProgramFolder& currentFolder()
{
    // Built on first use, from the directory that is current then. setProgramFolder() assigns to
    // this same object, so a reference obtained earlier shows the new folder.
    static ProgramFolder folder;
    return folder;
}
}  // namespace

const ProgramFolder& programFolder() { return currentFolder(); }

void setProgramFolder(const ProgramFolder& folder) { currentFolder() = folder; }

}  // namespace platform
