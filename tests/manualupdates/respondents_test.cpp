// The respondents remembered in the user's registry.
#include "manualupdates/respondents.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace manualupdates {
namespace {

using Root = platform::RegistryStore::Root;

// Each name is stored as a registry value called after the respondent with empty text, while the
// key's default value holds the name last used.
TEST(Respondents, ANewNameCreatesTheKeyAndBecomesTheDefault)
{
    QTemporaryDir dir;
    platform::RegistryStore registry(dir.path());
    RespondentList list(registry);
    list.Load();
    EXPECT_TRUE(list.names().empty());
    // An empty name is refused; as a value name it would address the default value.
    EXPECT_FALSE(list.Choose(""));
    EXPECT_TRUE(list.Choose("TESTER"));
    EXPECT_EQ(registry.readString(Root::CurrentUser, kRespondentKey, "TESTER"), "");
    EXPECT_EQ(registry.readString(Root::CurrentUser, kRespondentKey, ""), "TESTER");
    // A second list over the same registry shows that Choose itself writes through, with no
    // separate save.
    RespondentList again(registry);
    again.Load();
    EXPECT_EQ(again.names(), std::vector<std::string>{"TESTER"});
    EXPECT_EQ(again.lastUsed(), "TESTER");
}

// Twenty names run from 0 to 19. Choosing 0 again gives 1 to 19, then 0; "Master" would be the
// twenty-first, so 1 is dropped and 2 leads.
TEST(Respondents, AChosenNameMovesToTheEndAndTheOldestGoBeyondTwenty)
{
    QTemporaryDir dir;
    platform::RegistryStore registry(dir.path());
    RespondentList list(registry);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(list.Choose("Officer " + std::to_string(i)));
    ASSERT_EQ(list.names().size(), 20u);
    list.Choose("Officer 0");  // used again: the newest now
    EXPECT_EQ(list.names().front(), "Officer 1");
    EXPECT_EQ(list.names().back(), "Officer 0");
    list.Choose("Master");
    ASSERT_EQ(list.names().size(), 20u);
    EXPECT_EQ(list.names().front(), "Officer 2");  // the oldest went
    EXPECT_EQ(list.names().back(), "Master");
    EXPECT_EQ(list.lastUsed(), "Master");
    // The dropped name must leave the registry too, or the next Load could bring it back.
    EXPECT_FALSE(registry.readString(Root::CurrentUser, kRespondentKey, "Officer 1"));
}

}  // namespace
}  // namespace manualupdates
