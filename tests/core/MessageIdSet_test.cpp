#include "Managers/NicoManager/MessageIdSet.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string idNumber(int n)
{
    // Ids of the service share long prefixes and suffixes, as these do.
    return "Eh8KFgoMCJ3" + std::to_string(n) + "EgYIAhCYlhw";
}

} // namespace

// Many ids, so the table grows several times while holding them.
TEST(MessageIdSet, KeepsEveryIdExactlyOnceAcrossGrowth)
{
    MessageIdSet set;
    EXPECT_FALSE(set.contains("a"));
    for (int n = 0; n < 5000; ++n)
        ASSERT_TRUE(set.insert(idNumber(n))) << n;
    EXPECT_EQ(set.size(), 5000);
    for (int n = 0; n < 5000; ++n) {
        ASSERT_TRUE(set.contains(idNumber(n))) << n;
        ASSERT_FALSE(set.insert(idNumber(n))) << n;
    }
    // Only the whole id matches: no prefix, extension or neighbour of one.
    EXPECT_FALSE(set.contains("Eh8KFgoMCJ3"));
    EXPECT_FALSE(set.contains(idNumber(1) + "x"));
    EXPECT_FALSE(set.contains(idNumber(1).substr(1)));
    EXPECT_FALSE(set.contains(idNumber(5000)));
    EXPECT_EQ(set.size(), 5000);
}

TEST(MessageIdSet, UniteAddsOnlyWhatIsNewAndClearEmpties)
{
    MessageIdSet delivered;
    MessageIdSet history;
    for (int n = 0; n < 100; ++n)
        delivered.insert(idNumber(n));
    for (int n = 50; n < 300; ++n)
        history.insert(idNumber(n));
    delivered.unite(history);
    delivered.unite(delivered);
    EXPECT_EQ(delivered.size(), 300);
    EXPECT_TRUE(delivered.contains(idNumber(0)));
    EXPECT_TRUE(delivered.contains(idNumber(299)));
    EXPECT_EQ(history.size(), 250);

    delivered.clear();
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_FALSE(delivered.contains(idNumber(0)));
    EXPECT_TRUE(delivered.insert(idNumber(0)));
    EXPECT_EQ(delivered.size(), 1);
}
