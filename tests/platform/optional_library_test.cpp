/*
 * Checks the wrapper around shared libraries that a program can do without. A library is loaded by
 * path, its entries are looked up by name, and each failure shows as a false result or a null
 * pointer plus an error text. The tests use the small C plugin for real calls, files that are not
 * libraries for failed loads, and empty files for the search by Windows name.
 */
#include "platform/optional_library.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <utility>

using platform::OptionalLibrary;

namespace {

// The build supplies this path as a macro; the test below that cuts it down to the bare file name
// relies on it having a folder part.
const std::string kPlugin = VOLDRA_TEST_PLUGIN;

}  // namespace

TEST(OptionalLibrary, BindsEntryPointsUnderEitherSpelling)
{
    OptionalLibrary lib(kPlugin);
    ASSERT_TRUE(lib.isLoaded()) << lib.lastError();
    EXPECT_EQ(lib.path(), kPlugin);

    using Answer = int (*)();
    using Add = int (*)(int, int);
    const auto answer = lib.function<Answer>("plugin_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // The underscored name finds the plain entry, and the reverse.
    EXPECT_EQ(lib.function<Answer>("_plugin_answer"), answer);
    const auto add = lib.function<Add>("underscored_add");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    EXPECT_EQ(lib.function<Add>("_underscored_add"), add);
    // symbol returns a plain address, so it serves for variables as well as functions; the cast
    // must match the type in the plugin.
    EXPECT_EQ(*static_cast<int*>(lib.symbol("plugin_counter")), 7);

    EXPECT_EQ(lib.symbol("KELVOGetStat"), nullptr);  // missing entry: feature off
    // One underscore is added or removed, not more: taking one from this name still leaves
    // _plugin_answer, which is not exported.
    EXPECT_EQ(lib.symbol("__plugin_answer"), nullptr);
    EXPECT_EQ(lib.symbol("_"), nullptr);
    EXPECT_EQ(lib.symbol(""), nullptr);

    lib.unload();
    EXPECT_FALSE(lib.isLoaded());
    // Lookups after unload give null. Pointers fetched earlier, such as answer, must not be called
    // any more.
    EXPECT_EQ(lib.symbol("plugin_answer"), nullptr);
}

TEST(OptionalLibrary, MissingOrBadLibrariesAreSilentlyOff)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile text(dir.filePath("kelvo.so"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
    text.close();

    // Covers a missing file, a text file with a library's name, a folder, a bare file name and an
    // empty path.
    const std::string paths[] = {
        "/nonexistent/VuDud9i.so",
        QFile::encodeName(dir.filePath("kelvo.so")).toStdString(),
        QFile::encodeName(dir.path()).toStdString(),
        QFileInfo(QString::fromStdString(kPlugin)).fileName().toStdString(),  // relative: search path refused
        "",
    };
    for (const auto& path : paths) {
        OptionalLibrary lib;
        EXPECT_FALSE(lib.load(path)) << path;
        EXPECT_FALSE(lib.isLoaded());
        EXPECT_FALSE(lib.lastError().empty());
        EXPECT_EQ(lib.symbol("plugin_answer"), nullptr);
    }

    // A failed load leaves no earlier library loaded either.
    OptionalLibrary lib(kPlugin);
    ASSERT_TRUE(lib.isLoaded());
    // The old library is dropped even though the new one cannot be opened, so a caller cannot go
    // on with the wrong one.
    EXPECT_FALSE(lib.load("/nonexistent/XNAME.so"));
    EXPECT_FALSE(lib.isLoaded());
}

TEST(OptionalLibrary, MovesOwnership)
{
    OptionalLibrary a(kPlugin);
    ASSERT_TRUE(a.isLoaded());
    OptionalLibrary b(std::move(a));
    EXPECT_TRUE(b.isLoaded());
    EXPECT_NE(b.symbol("plugin_answer"), nullptr);
    OptionalLibrary c;
    c = std::move(b);
    EXPECT_TRUE(c.isLoaded());
    // The call goes through the second move, so the library must have stayed loaded while its
    // ownership passed from a to b to c.
    EXPECT_EQ(c.function<int (*)()>("plugin_answer")(), 42);
}

TEST(OptionalLibrary, FindsTheLibraryOfAWindowsName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The files stay empty, since the search goes by name and does not open them as libraries.
    const auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    EXPECT_FALSE(OptionalLibrary::findInFolder(dir.path(), "kelvo.dll").has_value());
    touch("libkelvo.so");
    EXPECT_EQ(OptionalLibrary::findInFolder(dir.path(), "kelvo.dll"), dir.filePath("libkelvo.so"));
    touch("KELVO.so");
    // Now two files fit; the one without the lib prefix wins over libkelvo.so, even in another
    // case.
    EXPECT_EQ(OptionalLibrary::findInFolder(dir.path(), "kelvo.dll"), dir.filePath("KELVO.so"));
    touch("xname.so");
    EXPECT_EQ(OptionalLibrary::findInFolder(dir.path(), "XNAME.DLL"), dir.filePath("xname.so"));
    // A name with a folder part is refused, so the search cannot leave the given folder.
    EXPECT_FALSE(OptionalLibrary::findInFolder(dir.path(), "../kelvo.dll").has_value());
    EXPECT_FALSE(OptionalLibrary::findInFolder(dir.path(), "").has_value());
    EXPECT_FALSE(OptionalLibrary::findInFolder("/nonexistent", "kelvo.dll").has_value());

    // A found file that is no library still just means "off".
    const auto found = OptionalLibrary::findInFolder(dir.path(), "kelvo.dll");
    ASSERT_TRUE(found);
    OptionalLibrary lib;
    EXPECT_FALSE(lib.load(*found));
}
