#include "setup/program_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace setup {

const QStringList& programFileNames()
{
    static const QStringList names{QStringLiteral("ManUpdate.htm")};
    return names;
}

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

bool installProgramFiles(const QString& fromFolder, const QString& programFolder, QString* error)
{
    const QDir from(fromFolder), to(programFolder);
    if (QFileInfo(fromFolder).canonicalFilePath() == QFileInfo(programFolder).canonicalFilePath()) return true;
    bool ok = true;
    for (const QString& name : programFileNames()) {
        const QString source = from.filePath(name);
        if (!QFileInfo(source).isFile()) continue;
        const QString target = to.filePath(name);
        const QByteArray wanted = contentsOf(source);
        if (QFileInfo(target).isFile() && contentsOf(target) == wanted) continue;
        const QString temp = target + QStringLiteral(".new");
        QFile::remove(temp);
        QFile out(temp);
        const bool written = out.open(QIODevice::WriteOnly) && out.write(wanted) == wanted.size() && out.flush();
        out.close();
        if (written && (!QFile::exists(target) || QFile::remove(target)) && QFile::rename(temp, target)) continue;
        QFile::remove(temp);
        ok = false;
        if (error)
            *error +=
                (error->isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("cannot install ") + target;
    }
    return ok;
}

}  // namespace setup
