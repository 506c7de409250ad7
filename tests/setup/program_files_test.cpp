// The program's own files put into a program folder by the setup program:
// copied where missing or different, left alone where equal, skipped where
// the delivery lacks them, refused cleanly where the folder cannot take them.
#include "setup/program_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(ProgramFiles, TheDictionaryGoesIntoTheProgramFolderWhereMissingOrDifferent)
{
    ASSERT_TRUE(setup::programFileNames().contains(QStringLiteral("ManUpdate.htm")));
    QTemporaryDir dir;
    const QString from = dir.filePath("bin"), to = dir.filePath("prog");
    QDir().mkpath(from);
    QDir().mkpath(to);

    // Nothing delivered: nothing to do.
    EXPECT_TRUE(setup::installProgramFiles(from, to));
    EXPECT_FALSE(QFile::exists(to + "/ManUpdate.htm"));

    write(from + "/ManUpdate.htm", "<html>new</html>");
    QString error;
    ASSERT_TRUE(setup::installProgramFiles(from, to, &error)) << error.toStdString();
    EXPECT_EQ(read(to + "/ManUpdate.htm"), "<html>new</html>");
    EXPECT_FALSE(QFile::exists(to + "/ManUpdate.htm.new"));

    // An equal copy stays as it is (not written again).
    const QDateTime written = QFileInfo(to + "/ManUpdate.htm").lastModified();
    QFile::setPermissions(to + "/ManUpdate.htm", QFile::ReadOwner);
    EXPECT_TRUE(setup::installProgramFiles(from, to));
    EXPECT_EQ(QFileInfo(to + "/ManUpdate.htm").lastModified(), written);
    QFile::setPermissions(to + "/ManUpdate.htm", QFile::ReadOwner | QFile::WriteOwner);

    // A different one is replaced by the delivered one.
    write(to + "/ManUpdate.htm", "<html>old</html>");
    EXPECT_TRUE(setup::installProgramFiles(from, to));
    EXPECT_EQ(read(to + "/ManUpdate.htm"), "<html>new</html>");

    // A program folder that cannot take it: false with the reason, no
    // leftovers (where the rights of the run heed folder permissions).
    write(to + "/ManUpdate.htm", "<html>old</html>");
    QFile::setPermissions(to, QFile::ReadOwner | QFile::ExeOwner);
    if (!QFileInfo(to).isWritable()) {
        EXPECT_FALSE(setup::installProgramFiles(from, to, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(read(to + "/ManUpdate.htm"), "<html>old</html>");
        EXPECT_FALSE(QFile::exists(to + "/ManUpdate.htm.new"));
    }
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

// The skin pack of the conning and autopilot panels is one of the files the
// setup program puts into the program folder.
TEST(ProgramFiles, TheSkinPackGoesIntoTheProgramFolder)
{
    ASSERT_TRUE(setup::programFileNames().contains(QStringLiteral("osv2.dat")));
    QTemporaryDir fromDir, toDir;
    const QByteArray skins("SKINS\0\x01\x02", 8);
    write(fromDir.path() + "/osv2.dat", skins);
    ASSERT_TRUE(setup::installProgramFiles(fromDir.path(), toDir.path()));
    EXPECT_EQ(read(toDir.path() + "/osv2.dat"), skins);
}
