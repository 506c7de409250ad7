/*
 * Tests a replacement for the Windows registry that keeps each root in a file of its own inside
 * one folder. Calls name a root, a key path and a value; the change is on disk when the call
 * returns, so a second store on the same folder sees it. Several tests rely on this by opening a
 * new store to check what an earlier one wrote. The others cover files that cannot be used,
 * writers working at the same time, and limits on paths and names.
 */
#include "platform/registry_store.h"

#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using platform::RegistryStore;
using Root = RegistryStore::Root;
using Names = std::vector<std::string>;

namespace {

// The usual key of these tests. Its spelling is the one stored first, so later listings must
// return it whatever case a call uses.
const char* const kEnum = "SOFTWARE\\C-Map\\CM93v3\\Enum";

// Lists the files that were set aside, recognised by the mark in their names; an empty list means
// that no damage was found.
QStringList damagedFiles(const QString& folder)
{
    return QDir(folder).entryList(QStringList{"*.damaged-*"}, QDir::Files);
}

}  // namespace

TEST(RegistryStore, ReadWriteListDeleteSurviveAReload)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        RegistryStore store(dir.path());
        EXPECT_FALSE(store.readString(Root::LocalMachine, kEnum, "KeyPath").has_value());
        EXPECT_TRUE(store.valueNames(Root::LocalMachine, kEnum).empty());

        // The empty name is the default value of the key, a value like the others and listed with
        // them.
        ASSERT_TRUE(store.writeString(Root::LocalMachine, kEnum, "", "World"));
        ASSERT_TRUE(store.writeString(Root::LocalMachine, kEnum, "KeyPath", "C:\\Cm93v3\\"));
        ASSERT_TRUE(
            store.writeString(Root::LocalMachine, "\\software\\c-map\\CM93V3\\", "IHOGeoDatabasesPath", "E:\\db\\"));
        // Creates the missing levels on the way, which is why Topics shows up as a subkey later.
        ASSERT_TRUE(store.writeString(Root::LocalMachine, "SOFTWARE\\C-Map\\Topics\\{4c0d}\\Pres\\S52", "Name", "S52"));
        ASSERT_TRUE(store.writeDword(Root::LocalMachine, kEnum, "Count", 7));
        ASSERT_TRUE(store.writeString(Root::LocalMachine, kEnum, "Zeta", "z"));
        ASSERT_TRUE(store.writeString(Root::LocalMachine, kEnum, "alpha", "a\xB0"));
        // Same value in another case: the text is replaced, while the first spelling and the
        // second place in the list stay.
        ASSERT_TRUE(store.writeString(Root::LocalMachine, kEnum, "KEYPATH", "D:\\Cm93v3\\"));  // keeps its place
        ASSERT_TRUE(store.writeString(Root::CurrentUser, "SOFTWARE\\Orvang\\VOLDRA\\Manual Updates\\Respondent List",
                                      "Hansen", ""));
    }
    // The first store is gone by now, so whatever is read from here on came from the files.
    RegistryStore store(dir.path());
    // Values come back in the order they were first written, not sorted: Zeta stands before alpha.
    EXPECT_EQ(store.valueNames(Root::LocalMachine, "software\\C-MAP\\cm93v3\\enum"),
              (Names{"", "KeyPath", "Count", "Zeta", "alpha"}));
    EXPECT_EQ(store.readString(Root::LocalMachine, kEnum, ""), "World");
    EXPECT_EQ(store.readString(Root::LocalMachine, kEnum, "keypath"), "D:\\Cm93v3\\");
    EXPECT_EQ(store.readString(Root::LocalMachine, kEnum, "ALPHA"), "a\xB0");
    EXPECT_EQ(store.readDword(Root::LocalMachine, kEnum, "Count"), 7u);
    // A number is not converted to text; asking for the wrong type gives no result, as for a
    // missing value.
    EXPECT_FALSE(store.readString(Root::LocalMachine, kEnum, "Count").has_value()) << "not a string value";
    EXPECT_EQ(store.valueType(Root::LocalMachine, kEnum, "Count"), RegistryStore::ValueType::Dword);
    // CM93v3 keeps its first spelling although a later write used CM93V3.
    EXPECT_EQ(store.subkeyNames(Root::LocalMachine, "SOFTWARE\\C-Map"), (Names{"CM93v3", "Topics"}));
    EXPECT_EQ(store.subkeyNames(Root::LocalMachine, "SOFTWARE\\C-Map\\CM93v3"), Names{"Enum"});
    EXPECT_EQ(store.readString(Root::LocalMachine, "SOFTWARE\\C-Map\\CM93v3", "IHOGeoDatabasesPath"), "E:\\db\\");
    // The two roots are separate.
    EXPECT_FALSE(store.keyExists(Root::CurrentUser, kEnum));
    EXPECT_FALSE(store.keyExists(Root::LocalMachine, "SOFTWARE\\Orvang"));
    EXPECT_EQ(store.valueNames(Root::CurrentUser, "Software\\Orvang\\VOLDRA\\Manual Updates\\Respondent List"),
              Names{"Hansen"});

    EXPECT_TRUE(store.deleteValue(Root::LocalMachine, kEnum, "zeta"));
    EXPECT_FALSE(store.deleteValue(Root::LocalMachine, kEnum, "zeta"));
    EXPECT_FALSE(store.deleteValue(Root::LocalMachine, "SOFTWARE\\None", "x"));
    EXPECT_FALSE(store.keyExists(Root::LocalMachine, "SOFTWARE\\None")) << "a failed delete creates nothing";
    EXPECT_TRUE(store.deleteKey(Root::LocalMachine, "Software\\C-Map\\CM93v3"));  // with its subkeys
    EXPECT_FALSE(store.deleteKey(Root::LocalMachine, "Software\\C-Map\\CM93v3"));
    // The path is empty once the separator is taken away, and a root itself cannot be deleted.
    EXPECT_FALSE(store.deleteKey(Root::LocalMachine, "\\"));
    EXPECT_TRUE(store.createKey(Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"));
    // Creating an existing key succeeds and changes nothing; the listing below still shows
    // Microsoft in its first spelling.
    EXPECT_TRUE(store.createKey(Root::LocalMachine, "software\\microsoft"));

    // Opened afresh to show that the deletions reached the disk, not just the memory of the store
    // before.
    RegistryStore again(dir.path());
    EXPECT_FALSE(again.keyExists(Root::LocalMachine, kEnum));
    EXPECT_EQ(again.subkeyNames(Root::LocalMachine, "SOFTWARE\\C-Map"), Names{"Topics"});
    EXPECT_EQ(again.subkeyNames(Root::LocalMachine, "SOFTWARE"), (Names{"C-Map", "Microsoft"}));
    EXPECT_TRUE(again.keyExists(Root::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"));
    EXPECT_TRUE(again.problems().isEmpty());
    EXPECT_TRUE(damagedFiles(dir.path()).isEmpty());
}

TEST(RegistryStore, DamagedFileIsMovedAsideAndReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Four ways a file can be unusable: broken syntax, no content, valid JSON of another shape,
    // and the right shape with a dword below zero.
    const char* const damaged[] = {
        "{\"format\":\"voldra-registry\",\"version\":1,\"keys\":{\"name\":\"\",\"values\":[",  // cut short
        "",                                                                                    // empty
        "[1,2,3]",                                                                             // not ours
        // bad value
        R"({"format":"voldra-registry","version":1,"keys":{"name":"","values":[{"name":"a","type":"dword","data":-1}],"subkeys":[]}})",
    };
    int expectedDamaged = 0;
    for (const char* content : damaged) {
        // A new store for each round, so its problem list starts empty and must hold exactly one
        // entry afterwards.
        RegistryStore store(dir.path());
        ASSERT_TRUE(platform::writeFileAtomically(store.filePath(Root::LocalMachine), std::string_view(content)));
        // The read finds the damage, moves the file away and answers as if the key did not exist.
        EXPECT_FALSE(store.readString(Root::LocalMachine, kEnum, "KeyPath").has_value());
        ++expectedDamaged;
        EXPECT_EQ(store.problems().size(), 1) << content;
        const QStringList aside = damagedFiles(dir.path());
        // Grows by one each round, so files set aside earlier must not be overwritten by a later
        // one.
        ASSERT_EQ(aside.size(), expectedDamaged) << content;
        EXPECT_FALSE(QFileInfo::exists(store.filePath(Root::LocalMachine)));
        // The store goes on working with a fresh file.
        ASSERT_TRUE(store.writeString(Root::LocalMachine, kEnum, "KeyPath", "x"));
        // Read through another store to prove that the fresh file was really written.
        EXPECT_EQ(RegistryStore(dir.path()).readString(Root::LocalMachine, kEnum, "KeyPath"), "x");
        QFile::remove(store.filePath(Root::LocalMachine));
    }
    // The damaged content is kept byte for byte.
    bool found = false;
    // The names do not tell which round a file came from, so all of them are searched for the
    // first content.
    for (const QString& name : damagedFiles(dir.path()))
        found = found || platform::readWholeFile(dir.filePath(name)) == std::string(damaged[0]);
    EXPECT_TRUE(found);
}

TEST(RegistryStore, NewerFileIsLeftAloneAndChangesAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RegistryStore store(dir.path());
    // Right format but a higher version. It is not damage, so the file must be neither moved nor
    // rewritten.
    const std::string newer = "{\"format\":\"voldra-registry\",\"version\":99,\"keys\":{}}";
    ASSERT_TRUE(platform::writeFileAtomically(store.filePath(Root::CurrentUser), newer));
    // Writing would lose whatever the newer format holds, so the change is refused and reported as
    // a problem.
    EXPECT_FALSE(store.writeString(Root::CurrentUser, "A", "b", "c"));
    EXPECT_EQ(platform::readWholeFile(store.filePath(Root::CurrentUser)), newer);
    EXPECT_EQ(store.problems().size(), 1);
    EXPECT_TRUE(damagedFiles(dir.path()).isEmpty());
    EXPECT_TRUE(store.writeString(Root::LocalMachine, "A", "b", "c")) << "the other root is not affected";
}

TEST(RegistryStore, SeesChangesOfAnotherStoreOnTheSameFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RegistryStore a(dir.path());
    RegistryStore b(dir.path());
    ASSERT_TRUE(a.writeString(Root::LocalMachine, kEnum, "KeyPath", "one"));
    // b was made before the write, so it has to look at the file again instead of trusting what it
    // knew.
    EXPECT_EQ(b.readString(Root::LocalMachine, kEnum, "KeyPath"), "one");
    ASSERT_TRUE(b.writeString(Root::LocalMachine, kEnum, "Other", "two"));
    // a last saw the file without Other. It must take in the current content before it adds its
    // own value, or it would write back the old state.
    ASSERT_TRUE(a.writeString(Root::LocalMachine, kEnum, "Third", "three"));  // does not lose "Other"
    EXPECT_EQ(RegistryStore(dir.path()).valueNames(Root::LocalMachine, kEnum), (Names{"KeyPath", "Other", "Third"}));
}

TEST(RegistryStore, ConcurrentWritersLoseNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RegistryStore shared(dir.path());
    RegistryStore other(dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Threads 0 and 2 share one store, 1 and 3 the other. That tests both calls into the
            // same object and two objects competing for one file.
            RegistryStore& store = t % 2 ? other : shared;
            for (int i = 0; i < 25; ++i)
                EXPECT_TRUE(
                    store.writeString(Root::CurrentUser, "K", "t" + std::to_string(t) + "_" + std::to_string(i), "v"));
        });
    }
    // Must come before the count, which is complete only when all writers have ended.
    for (auto& th : threads) th.join();
    // 4 threads write 25 different names each, so 100 values remain if no write was lost.
    EXPECT_EQ(RegistryStore(dir.path()).valueNames(Root::CurrentUser, "K").size(), 100u);
}

TEST(RegistryStore, RefusesOverlongPathsAndNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RegistryStore store(dir.path());
    std::string deep;
    // The loop includes the limit itself, so the path is one level deeper than allowed.
    for (std::size_t i = 0; i <= RegistryStore::kMaxKeyDepth; ++i) deep += "k\\";
    EXPECT_FALSE(store.writeString(Root::LocalMachine, deep, "v", "x"));
    // One character too many is refused, while the exact limit on the next line is accepted.
    EXPECT_FALSE(store.createKey(Root::LocalMachine, std::string(RegistryStore::kMaxKeyNameLength + 1, 'n')));
    EXPECT_TRUE(store.createKey(Root::LocalMachine, std::string(RegistryStore::kMaxKeyNameLength, 'n')));
    // The single key is the one of allowed length; the overlong path did not leave its upper
    // levels behind.
    EXPECT_EQ(store.subkeyNames(Root::LocalMachine, "").size(), 1u);
}

TEST(RegistryStore, DefaultFolderIsInTheProgramFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("Registry"));
    // The empty drive map is passed in, so no drives file is looked for.
    const platform::ProgramFolder folder(dir.path(), {});
    EXPECT_EQ(RegistryStore::defaultFolder(folder), dir.path() + "/Registry");
    auto store = std::make_shared<RegistryStore>(RegistryStore::defaultFolder(folder));
    RegistryStore::setShared(store);
    EXPECT_EQ(RegistryStore::shared().get(), store.get());
    // Gives up the shared reference to a store whose folder is deleted at the end of this test.
    RegistryStore::setShared(nullptr);
}
