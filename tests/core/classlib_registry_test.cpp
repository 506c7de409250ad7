/*
 * Tests a registry kept in files, using a new temporary directory for each test. The fixture opens
 * one RegistryStore there, and the cRegistry objects of a test share it, so what one writes
 * another can read. A cRegistry holds a root key and a current path; its calls take a subkey
 * relative to that path. The tests cover moving the path, reading and writing values, and the
 * modes of the file behind the machine root.
 */
#include "core/classlib/registry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <sys/stat.h>
#include <vector>

using core::cRegistry;
using core::cText;

namespace {

class ClasslibRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a store.
        ASSERT_TRUE(dir_.isValid());
        store_ = std::make_shared<platform::RegistryStore>(dir_.path() + "/registry");
    }

    std::vector<std::string> Names(cRegistry& reg, const char* sub)
    {
        std::vector<std::string> out;
        auto names = reg.ValueNames(sub);
        for (int i = 0; i < names->Count(); ++i) out.push_back(names->Text(i));
        return out;
    }

    // Declared before store_, so it is destroyed after it and the directory outlasts the fixture's
    // hold on the store.
    QTemporaryDir dir_;
    std::shared_ptr<platform::RegistryStore> store_;
};

}  // namespace

TEST_F(ClasslibRegistry, PathsJoinOpenAndUp)
{
    // A null path selects the built-in default path, which the next check shows.
    cRegistry reg(cRegistry::HKEY_CURRENT_USER, nullptr, store_);
    EXPECT_EQ(reg.Path().str(), "SOFTWARE\\C-Map");
    // Backslashes at both ends of the subkey are dropped, so the joined path has single
    // separators.
    EXPECT_EQ(reg.Join("\\\\one\\two\\\\").str(), "SOFTWARE\\C-Map\\one\\two");
    EXPECT_EQ(reg.Join(nullptr).str(), "SOFTWARE\\C-Map");
    EXPECT_EQ(reg.Join("").str(), "SOFTWARE\\C-Map");

    EXPECT_FALSE(reg.SetPath(""));
    EXPECT_EQ(reg.Path().str(), "SOFTWARE\\C-Map");
    EXPECT_TRUE(reg.SetPath("A\\B\\C"));
    // SetPath also creates the key in the store.
    EXPECT_TRUE(store_->keyExists(cRegistry::HKEY_CURRENT_USER, "A\\B\\C"));
    EXPECT_TRUE(reg.Up(2));
    EXPECT_EQ(reg.Path().str(), "A");
    reg.SetPath("A\\B\\C");
    // Only three levels exist, so climbing five fails, yet the path still ends up empty.
    EXPECT_FALSE(reg.Up(5));
    EXPECT_TRUE(reg.Path().IsEmpty());
    EXPECT_FALSE(reg.Up(1));
    // With an empty path no separator is put in front.
    EXPECT_EQ(reg.Join("x").str(), "x");

    EXPECT_FALSE(reg.Open(""));
    EXPECT_TRUE(reg.Open("Voldra"));
    EXPECT_TRUE(reg.Open("Respondents"));
    EXPECT_EQ(reg.Path().str(), "Voldra\\Respondents");
    // -1 climbs to the root in one step and counts as success.
    EXPECT_TRUE(reg.Up(-1));
    EXPECT_TRUE(reg.Path().IsEmpty());

    cRegistry fromPath(cRegistry::HKEY_LOCAL_MACHINE, "SOFTWARE\\Test", store_);
    EXPECT_EQ(fromPath.Path().str(), "SOFTWARE\\Test");
    cText full;
    EXPECT_EQ(fromPath.OpenKey("Missing", cRegistry::KEY_QUERY_VALUE, &full), cRegistry::kErrorFileNotFound);
    // The full path is filled in even when the key is missing.
    EXPECT_EQ(full.str(), "SOFTWARE\\Test\\Missing");
    // Opening for writing creates the key, so the same query succeeds afterwards.
    EXPECT_EQ(fromPath.OpenKey("Missing", cRegistry::KEY_SET_VALUE), cRegistry::kErrorSuccess);
    EXPECT_EQ(fromPath.OpenKey("Missing", cRegistry::KEY_QUERY_VALUE), cRegistry::kErrorSuccess);
}

TEST_F(ClasslibRegistry, ValuesReadWriteListDeleteInOrder)
{
    cRegistry reg(cRegistry::HKEY_CURRENT_USER, "SOFTWARE\\Voldra", store_);
    EXPECT_EQ(reg.ReadString("Respondents", "zeta", "none").str(), "none");
    EXPECT_TRUE(Names(reg, "Nothing").empty());

    EXPECT_TRUE(reg.WriteString("Respondents", "zeta", "1"));
    EXPECT_TRUE(reg.WriteString("Respondents", "alpha", "caf\xE9"));
    EXPECT_TRUE(reg.WriteString("Respondents", "", "default value"));
    EXPECT_TRUE(reg.WriteString("Respondents", "mid", "3"));
    EXPECT_TRUE(reg.WriteString("Respondents", "zeta", "again"));  // keeps its place
    // The value with the empty name is the key's default value and is not listed.
    EXPECT_EQ(Names(reg, "Respondents"), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(reg.ReadString("Respondents", "alpha", "").str(), "caf\xE9");
    EXPECT_EQ(reg.ReadString("Respondents", "zeta", "").str(), "again");
    // A null name reads the default value, like the empty name it was written under.
    EXPECT_EQ(reg.ReadString("Respondents", nullptr, "").str(), "default value");

    // A value of another type reads as the default.
    store_->writeDword(cRegistry::HKEY_CURRENT_USER, "SOFTWARE\\Voldra\\Respondents", "count", 3);
    EXPECT_EQ(reg.ReadString("Respondents", "count", "dflt").str(), "dflt");

    EXPECT_TRUE(reg.DeleteValue("Respondents", "alpha"));
    EXPECT_FALSE(reg.DeleteValue("Respondents", "alpha"));
    EXPECT_EQ(Names(reg, "Respondents"), (std::vector<std::string>{"zeta", "mid", "count"}));

    // A second object on the same store sees the values.
    cRegistry other(cRegistry::HKEY_CURRENT_USER, "SOFTWARE\\Voldra\\Respondents", store_);
    // A null or empty subkey means the object's own key.
    EXPECT_EQ(other.ReadString(nullptr, "mid", "").str(), "3");
    EXPECT_EQ(other.ReadString("", "mid", "").str(), "3");
}

TEST_F(ClasslibRegistry, MachineKeysKeepNormalFileModes)
{
    cRegistry machine(cRegistry::HKEY_LOCAL_MACHINE, "SOFTWARE\\C-Map", store_);
    ASSERT_TRUE(machine.WriteString("Shared\\Sub", "value", "x"));
    EXPECT_TRUE(core::GrantAllAccess(cRegistry::HKEY_LOCAL_MACHINE, "SOFTWARE\\C-Map", store_));
    // The grant needs an existing key and does not create one.
    EXPECT_FALSE(core::GrantAllAccess(cRegistry::HKEY_LOCAL_MACHINE, "SOFTWARE\\None", store_));

    struct stat st {};
    const QByteArray file = QFile::encodeName(store_->filePath(cRegistry::HKEY_LOCAL_MACHINE));
    // The write above has to come first, since it puts the machine root's file in place.
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    // The grant must not show in the file's mode: others and the group get no write permission.
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << std::oct << st.st_mode;
    EXPECT_EQ(st.st_mode & S_IWGRP, 0u) << std::oct << st.st_mode;
}
