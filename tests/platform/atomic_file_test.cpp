/*
 * Checks the writing and reading of whole files against a real temporary folder. Each test writes
 * through writeFileAtomically and then looks at the content, the file's kind or permissions, or
 * the folder's entries. Together they ask that a write replaces the content completely, and that a
 * failed one leaves the folder as it was.
 */
#include "platform/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using platform::readWholeFile;
using platform::writeFileAtomically;

namespace {

// Hidden entries are listed too, so a temporary file left behind under a name starting with a dot
// would be noticed.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(AtomicFile, WritesReplacesAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("dta4.res");

    // Zero bytes between a nonzero first and last byte show that the content is handled by length:
    // stopping at the first zero byte would lose the end at index 13917.
    std::string bytes(13918, '\0');
    bytes[0] = '\x01';
    bytes[13917] = '\xB0';
    ASSERT_TRUE(writeFileAtomically(path, bytes));
    EXPECT_EQ(readWholeFile(path), bytes);

    ::chmod(QFile::encodeName(path).constData(), 0640);
    // The new content is much shorter than the old, so any remainder of the 13918 bytes would
    // show.
    ASSERT_TRUE(writeFileAtomically(path, std::string_view("short")));
    EXPECT_EQ(readWholeFile(path), std::string("short"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "an existing file keeps its permissions";

    EXPECT_EQ(entriesOf(dir.path()), QStringList{"dta4.res"});
}

TEST(AtomicFile, FailureLeavesOldFileAndReportsReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    // The parent folder does not exist; the write fails and does not create it.
    EXPECT_FALSE(writeFileAtomically(dir.filePath("missing/x.ini"), std::string_view("a"), &error));
    EXPECT_FALSE(error.isEmpty());

    // A folder in the way of the file is not replaced.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Log"));
    EXPECT_FALSE(writeFileAtomically(dir.filePath("Log"), std::string_view("a"), &error));
    EXPECT_TRUE(QFileInfo(dir.filePath("Log")).isDir());
    EXPECT_EQ(entriesOf(dir.path()), QStringList{"Log"});
}

TEST(AtomicFile, WritesThroughSymbolicLink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFileAtomically(dir.filePath("real.ini"), std::string_view("old")));
    ASSERT_TRUE(QFile::link(dir.filePath("real.ini"), dir.filePath("link.ini")));
    // Renaming a new file onto the link's own path would replace the link and leave real.ini old,
    // so the write has to reach the link's target.
    ASSERT_TRUE(writeFileAtomically(dir.filePath("link.ini"), std::string_view("new")));
    EXPECT_TRUE(QFileInfo(dir.filePath("link.ini")).isSymLink());
    EXPECT_EQ(readWholeFile(dir.filePath("real.ini")), std::string("new"));
}

TEST(AtomicFile, ReadRefusesMissingFoldersAndOversizedFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(readWholeFile(dir.filePath("none")).has_value());
    EXPECT_FALSE(readWholeFile(dir.path()).has_value());
    ASSERT_TRUE(writeFileAtomically(dir.filePath("big"), std::string(100, 'x')));
    // The limit is inclusive: 100 bytes are refused at 99 and read at 100.
    EXPECT_FALSE(readWholeFile(dir.filePath("big"), 99).has_value());
    EXPECT_EQ(readWholeFile(dir.filePath("big"), 100)->size(), 100u);
    ASSERT_TRUE(writeFileAtomically(dir.filePath("empty"), std::string()));
    // An empty file gives an empty string, which callers can tell from the missing value of a
    // failed read.
    EXPECT_EQ(readWholeFile(dir.filePath("empty")), std::string());
}
