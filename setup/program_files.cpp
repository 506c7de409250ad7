/*
 * Brings the data files in the program folder up to date, comparing whole contents and writing
 * those that differ or are missing.
 */
#include "setup/program_files.h"

#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>

namespace setup {

const QStringList& programFileNames()
{
    static const QStringList names{QStringLiteral("ManUpdate.htm"), QStringLiteral("osv2.dat"),
                                   QStringLiteral("alarm.wav")};
    return names;
}

bool installProgramFiles(const QString& fromFolder, const QString& programFolder, QString* error)
{
    const QDir from(fromFolder), to(programFolder);
    // Canonical paths resolve links and relative parts, so two spellings of one folder are
    // recognised and nothing is copied onto itself.
    if (QFileInfo(fromFolder).canonicalFilePath() == QFileInfo(programFolder).canonicalFilePath()) return true;
    bool ok = true;
    for (const QString& name : programFileNames()) {
        const QString source = from.filePath(name);
        if (!QFileInfo(source).isFile()) continue;
        const QString target = to.filePath(name);
        const std::optional<std::string> wanted = platform::readWholeFile(source);
        if (wanted && QFileInfo(target).isFile() && platform::readWholeFile(target) == wanted) continue;
        if (wanted && platform::writeFileAtomically(target, *wanted)) continue;
        // An unreadable source and a failed write both end here; the loop goes on, so error can
        // list several files.
        ok = false;
        if (error)
            *error +=
                (error->isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("cannot install ") + target;
    }
    return ok;
}

}  // namespace setup
