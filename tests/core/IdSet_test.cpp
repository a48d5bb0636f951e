#include "Managers/MessageContainer/UserIdSet.h"
#include "Managers/NicoManager/MessageIdSet.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string idNumber(int n)
{
    // Ids of the service share long prefixes and suffixes, as these do.
    return "Eh8KFgoMCJ3" + std::to_string(n) + "EgYIAhCYlhw";
}

// Ids around the length up to which the set keeps an id in its slot, ids that
// share a long prefix, the empty id and ids outside ASCII: each must keep its
// own number, whether compared in the slot or against its text.
QStringList trickyIds()
{
    return {QString(),
            QStringLiteral("1"),
            QStringLiteral("123456789"),
            QStringLiteral("1234567890"),
            QStringLiteral("12345678901"),
            QStringLiteral("1234567891"),
            QStringLiteral("a:abcdefghijklmnopqrstuv"),
            QStringLiteral("a:abcdefghijklmnopqrstuw"),
            QStringLiteral("a:ABCDEFGHIJKLMNOPQRSTUV"),
            QStringLiteral("ユーザー"),
            QStringLiteral("１２３")};
}

TEST(UserIdSetTest, NumbersIdsInOrderOfFirstInsertionThroughGrowth)
{
    UserIdSet set;
    QStringList ids = trickyIds();
    for (int i = 0; i < 5000; ++i)
        ids << (i % 2 ? QString::number(10000000 + i) : QStringLiteral("a:%1xyzxyzxyz").arg(i));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const UserIdSet::Insertion insertion = set.insert(ids[i]);
        ASSERT_TRUE(insertion.added) << ids[i].toStdString();
        ASSERT_EQ(insertion.number, i) << ids[i].toStdString();
    }
    EXPECT_EQ(set.size(), ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const UserIdSet::Insertion again = set.insert(ids[i]);
        EXPECT_FALSE(again.added) << ids[i].toStdString();
        EXPECT_EQ(again.number, i) << ids[i].toStdString();
        EXPECT_EQ(set.indexOf(ids[i]), i) << ids[i].toStdString();
    }
    EXPECT_EQ(set.size(), ids.size());
}

TEST(UserIdSetTest, IdsThatAreNotMembersAreNotFound)
{
    UserIdSet set;
    EXPECT_EQ(set.indexOf(QString()), UserIdSet::none);
    for (const QString &id : trickyIds())
        set.insert(id);
    for (const char *absent : {"12", "12345678", "123456789012", "a:abcdefghijklmnopqrstu", "A:abcdefghijklmnopqrstuv",
                               "ユーザ", "123", " 1"})
        EXPECT_FALSE(set.contains(QString::fromUtf8(absent))) << absent;
}

TEST(UserIdSetTest, ClearingStartsTheNumberingAgain)
{
    UserIdSet set;
    for (int i = 0; i < 100; ++i)
        set.insert(QString::number(i));
    set.clear();
    EXPECT_EQ(set.size(), 0);
    EXPECT_FALSE(set.contains(QStringLiteral("5")));
    const UserIdSet::Insertion first = set.insert(QStringLiteral("5"));
    EXPECT_TRUE(first.added);
    EXPECT_EQ(first.number, 0);
}

// Many ids, so the table grows several times while holding them.
TEST(MessageIdSet, KeepsEveryIdExactlyOnceAcrossGrowth)
{
    MessageIdSet set;
    EXPECT_FALSE(set.contains("a"));
    for (int n = 0; n < 5000; ++n)
        ASSERT_TRUE(set.insert(idNumber(n)).added) << n;
    EXPECT_EQ(set.size(), 5000);
    for (int n = 0; n < 5000; ++n) {
        ASSERT_TRUE(set.contains(idNumber(n))) << n;
        ASSERT_FALSE(set.insert(idNumber(n)).added) << n;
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
    // Ids short enough to lie in their slot are carried over as well.
    for (const char *shortId : {"", "x", "wxyz"})
        history.insert(shortId);
    delivered.unite(history);
    delivered.unite(delivered);
    EXPECT_EQ(delivered.size(), 303);
    EXPECT_TRUE(delivered.contains(idNumber(0)));
    EXPECT_TRUE(delivered.contains(idNumber(299)));
    for (const char *shortId : {"", "x", "wxyz"})
        EXPECT_TRUE(delivered.contains(shortId)) << shortId;
    EXPECT_FALSE(delivered.contains("vwxyz"));
    EXPECT_FALSE(delivered.contains("wxy"));
    EXPECT_EQ(history.size(), 253);

    delivered.clear();
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_FALSE(delivered.contains(idNumber(0)));
    EXPECT_TRUE(delivered.insert(idNumber(0)).added);
    EXPECT_EQ(delivered.size(), 1);
}

} // namespace
