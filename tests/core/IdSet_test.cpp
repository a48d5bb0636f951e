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

// Both ways of emptying a set start the numbering again; removeAll keeps the
// room it had, clear gives it back.
TEST(UserIdSetTest, EmptyingStartsTheNumberingAgain)
{
    for (const bool keepRoom : {false, true}) {
        SCOPED_TRACE(keepRoom ? "removeAll" : "clear");
        UserIdSet set;
        set.reserve(10);
        for (int i = 0; i < 100; ++i)
            set.insert(QString::number(i) + QStringLiteral("-long-enough-to-leave-its-slot"));
        if (keepRoom)
            set.removeAll();
        else
            set.clear();
        EXPECT_EQ(set.size(), 0);
        EXPECT_FALSE(set.contains(QStringLiteral("5-long-enough-to-leave-its-slot")));
        const UserIdSet::Insertion first = set.insert(QStringLiteral("5"));
        EXPECT_TRUE(first.added);
        EXPECT_EQ(first.number, 0);
        EXPECT_EQ(set.insert(QStringLiteral("7-long-enough-to-leave-its-slot")).number, 1);
        EXPECT_TRUE(set.contains(QStringLiteral("7-long-enough-to-leave-its-slot")));
    }
}

// Many ids, so the table grows several times while holding them.
TEST(MessageIdSet, KeepsEveryIdExactlyOnceAcrossGrowth)
{
    MessageIdSet set;
    EXPECT_FALSE(set.contains("a"));
    for (int n = 0; n < 5000; ++n)
        ASSERT_TRUE(n % 2 ? set.deliver(idNumber(n)) : set.hold(idNumber(n))) << n;
    for (int n = 0; n < 5000; ++n) {
        ASSERT_TRUE(set.contains(idNumber(n))) << n;
        ASSERT_FALSE(set.deliver(idNumber(n))) << n;
        ASSERT_FALSE(set.hold(idNumber(n))) << n;
    }
    // Only the whole id matches: no prefix, extension or neighbour of one.
    EXPECT_FALSE(set.contains("Eh8KFgoMCJ3"));
    EXPECT_FALSE(set.contains(idNumber(1) + "x"));
    EXPECT_FALSE(set.contains(idNumber(1).substr(1)));
    EXPECT_FALSE(set.contains(idNumber(5000)));
    EXPECT_EQ(set.heldCount(), 2500);
}

// Ids are compared by their bytes however short they are: the empty id, ids
// that are prefixes of each other and ids outside ASCII each count once.
TEST(MessageIdSet, ShortIdsAreTheirOwn)
{
    MessageIdSet set;
    const std::string ids[] = {"", "a", "ab", "abc", "b", "ユ", "ユー"};
    for (const std::string &id : ids)
        ASSERT_TRUE(set.deliver(id)) << id;
    for (const std::string &id : ids) {
        EXPECT_TRUE(set.contains(id)) << id;
        EXPECT_FALSE(set.deliver(id)) << id;
    }
    EXPECT_FALSE(set.contains("abcd"));
    EXPECT_FALSE(set.contains("ba"));
}

// A held batch's ids are repeats while it is held and after it is delivered;
// once it is dropped they are new again, ids delivered meanwhile excepted.
TEST(MessageIdSet, HeldIdsAreRepeatsUntilTheirBatchIsDropped)
{
    MessageIdSet set;
    for (int n = 0; n < 100; ++n)
        ASSERT_TRUE(set.deliver(idNumber(n)));
    for (const char *shortId : {"", "x", "wxyz"})
        ASSERT_TRUE(set.hold(shortId)) << shortId;
    for (int n = 50; n < 300; ++n)
        EXPECT_EQ(set.hold(idNumber(n)), n >= 100) << n;
    EXPECT_EQ(set.heldCount(), 203);
    set.deliverHeld();
    EXPECT_EQ(set.heldCount(), 0);
    for (const char *shortId : {"", "x", "wxyz"})
        EXPECT_FALSE(set.deliver(shortId)) << shortId;
    EXPECT_FALSE(set.deliver(idNumber(299)));
    EXPECT_FALSE(set.contains("vwxyz"));
    EXPECT_FALSE(set.contains("wxy"));

    for (int n = 300; n < 400; ++n)
        ASSERT_TRUE(set.hold(idNumber(n)));
    EXPECT_FALSE(set.hold(idNumber(0))) << "delivered before";
    set.dropHeld();
    EXPECT_FALSE(set.contains(idNumber(300)));
    EXPECT_TRUE(set.contains(idNumber(299)));
    EXPECT_TRUE(set.deliver(idNumber(300))) << "a dropped id is new again";
    EXPECT_FALSE(set.deliver(idNumber(300)));
    EXPECT_TRUE(set.hold(idNumber(301)));
    set.dropHeld();
    EXPECT_FALSE(set.contains(idNumber(301)));
    EXPECT_TRUE(set.contains(idNumber(300)));

    set.clear();
    EXPECT_FALSE(set.contains(idNumber(0)));
    EXPECT_EQ(set.heldCount(), 0);
    EXPECT_TRUE(set.deliver(idNumber(0)));
    EXPECT_FALSE(set.deliver(idNumber(0)));
}

} // namespace
