// The program folder and the translation of the program's Windows-style paths
// into real paths below it.
//
// Every program and tool works in one program folder, given by "--root DIR"
// (default: the current directory).  Paths are written as on Windows:
// ".\dta4.res", "\Data_A\id", "Color\Monitor.cfg", "\log\".  resolve() turns
// them into real paths:
// - backslashes and slashes both separate components;
// - a leading "\" or ".\", or no prefix at all, means the program folder;
// - each component that exists on disk is matched case-insensitively (an
//   exact match wins), so "\log\" and "\Log\" are one folder; from the first
//   missing component on, the rest is kept as written;
// - "." components are dropped and ".." goes up one level, but a path never
//   leaves its root: one that would is refused;
// - a drive root "C:" .. "Z:" is available only when the drive is mapped to a
//   folder in "drives.ini" of the program folder (section [Drives], lines such
//   as "C=/srv/voldra/c"); paths on other drives and network paths
//   ("\\server\share") are refused.
// A refused path resolves to nothing ("not available").
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string_view>

namespace platform {

class ProgramFolder {
public:
    // The current directory, with the drive map of its "drives.ini".
    ProgramFolder();
    // `root` (made absolute), with the drive map of its "drives.ini".
    explicit ProgramFolder(const QString& root);
    // `root` with the given drive map (letter -> folder); "drives.ini" is not read.
    ProgramFolder(const QString& root, std::map<char, QString> drives);

    // The folder given by "--root DIR" or "--root=DIR" in the arguments, else
    // the current directory.
    static ProgramFolder fromArguments(const QStringList& arguments);
    static ProgramFolder fromArguments(int argc, const char* const* argv);
    // Removes "--root DIR" / "--root=DIR" from `arguments` and returns DIR
    // (empty when absent), so that the rest can be parsed as before.
    static QString takeRootArgument(QStringList& arguments);

    // The program folder: absolute, no trailing slash.
    const QString& root() const { return root_; }
    // Mapped drives: upper-case letter -> absolute folder.
    const std::map<char, QString>& drives() const { return drives_; }

    // The real path of a Windows-style path, or nothing when it is not
    // available (see the file comment).  A trailing separator is kept.  The
    // 8-bit form takes Windows-1252 text (as stored in records and ini files).
    std::optional<QString> resolve(const QString& windowsPath) const;
    std::optional<QString> resolve(std::string_view windowsPath) const;
    std::optional<QString> resolve(const char* windowsPath) const { return resolve(std::string_view(windowsPath)); }

    // Resolves a folder path and creates it with its parents when missing.
    // The real folder, or nothing when the path is refused or cannot be made.
    std::optional<QString> ensureFolder(const QString& windowsPath) const;

    // Name of the drive map file in the program folder.
    static QString driveMapFileName() { return QStringLiteral("drives.ini"); }
    // Reads the [Drives] section of "drives.ini" below `root`; relative
    // folders are taken relative to `root`, empty entries are ignored.
    static std::map<char, QString> readDriveMap(const QString& root);

private:
    QString root_;
    std::map<char, QString> drives_;
};

// Creates a real folder with its parents; true when it exists afterwards.
bool ensureFolder(const QString& realPath);

// The program folder of this process, set once at start-up by the program's
// main() (default: the current directory).
const ProgramFolder& programFolder();
void setProgramFolder(const ProgramFolder& folder);

}  // namespace platform
