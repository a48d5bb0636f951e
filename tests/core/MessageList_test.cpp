#include "Managers/MessageContainer/MessageList.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

Message row(int64_t number)
{
    return {number, SystemMessage{QStringLiteral("row %1").arg(number)}, QDateTime::fromSecsSinceEpoch(number, Qt::UTC)};
}

MessageList rows(int64_t count)
{
    MessageList list;
    for (int64_t i = 0; i < count; ++i)
        list.append(row(i));
    return list;
}

QString textOf(const Message &message)
{
    return message.system() ? message.system()->message : QString();
}

// Numbers and texts of the whole list, through at() and toList() alike.
void expectRows(const MessageList &list, int64_t count, const QString &lastText = {})
{
    ASSERT_EQ(list.size(), count);
    const QList<Message> copy = list.toList();
    ASSERT_EQ(copy.size(), count);
    for (int64_t i = 0; i < count; ++i) {
        const QString expected = i == count - 1 && !lastText.isEmpty() ? lastText : QStringLiteral("row %1").arg(i);
        ASSERT_EQ(list.at(i).messageNo, i);
        ASSERT_EQ(textOf(list.at(i)), expected) << i;
        ASSERT_EQ(textOf(copy.at(i)), expected) << i;
    }
}

TEST(MessageListTest, KeepsRowsInOrderAcrossBlocks)
{
    MessageList list = rows(2500);
    expectRows(list, 2500);
    EXPECT_EQ(list.last().messageNo, 2499);
    list.last().content = SystemMessage{QStringLiteral("changed")};
    expectRows(list, 2500, QStringLiteral("changed"));
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    list.append(row(0));
    expectRows(list, 1);
}

// Copies share blocks; whichever side appends to or changes the last row,
// the other keeps what it had, whether the copy ends inside a block or at
// its end.
TEST(MessageListTest, CopiesAreIndependentOfEachOther)
{
    for (const int64_t count : {int64_t(1), int64_t(1023), int64_t(1024), int64_t(1500)}) {
        SCOPED_TRACE(count);
        MessageList original = rows(count);
        const MessageList kept = original;
        original.last().content = SystemMessage{QStringLiteral("changed")};
        for (int64_t i = count; i < count + 10; ++i)
            original.append(row(i));
        expectRows(kept, count);

        MessageList copy = kept;
        copy.last().content = SystemMessage{QStringLiteral("changed in the copy")};
        copy.append(row(count));
        expectRows(kept, count);
        ASSERT_EQ(copy.size(), count + 1);
        EXPECT_EQ(textOf(copy.at(count - 1)), QStringLiteral("changed in the copy"));
        EXPECT_EQ(copy.at(count).messageNo, count);

        original.clear();
        expectRows(kept, count);
    }
}

// A copy handed to another thread (a background rebuild) is read there
// while the original keeps appending and rewriting its last row, then lets
// go, after which the original writes its blocks in place again.
TEST(MessageListTest, CopyReadOnAnotherThreadWhileTheOriginalChanges)
{
    for (const int64_t count : {int64_t(1000), int64_t(1024), int64_t(1030)}) {
        SCOPED_TRACE(count);
        MessageList original = rows(count);
        std::thread reader([copy = MessageList(original), count]() mutable {
            for (int pass = 0; pass < 3; ++pass)
                expectRows(copy, count);
            copy = {};
        });
        for (int64_t i = count; i < count + 2000; ++i) {
            original.last().content = SystemMessage{QStringLiteral("row %1").arg(i - 1)};
            original.append(row(i));
        }
        reader.join();
        for (int64_t i = count + 2000; i < count + 2100; ++i) {
            original.last().content = SystemMessage{QStringLiteral("row %1").arg(i - 1)};
            original.append(row(i));
        }
        expectRows(original, count + 2100);
    }
}

// A row appended from another list is that list's row, not a copy; a list
// that changes it gets a row of its own first, so the other list keeps what
// it had, on this thread or another.
TEST(MessageListTest, SharedRowsStayOneRowUntilAListChangesIt)
{
    const MessageList all = rows(3000);
    MessageList shown;
    for (int64_t i = 1; i < 3000; i += 2)
        shown.appendShared(all, i);
    ASSERT_EQ(shown.size(), 1500);
    EXPECT_EQ(&shown.at(0), &all.at(1));
    EXPECT_EQ(&std::as_const(shown).last(), &all.at(2999));

    MessageList kept = shown;
    std::thread reader([copy = MessageList(shown)] {
        for (int pass = 0; pass < 3; ++pass) {
            for (int64_t i = 0; i < copy.size(); ++i)
                ASSERT_EQ(textOf(copy.at(i)), QStringLiteral("row %1").arg(2 * i + 1)) << i;
        }
    });
    shown.last().content = SystemMessage{QStringLiteral("changed")};
    shown.appendShared(all, 0);
    shown.last().content = SystemMessage{QStringLiteral("changed too")};
    reader.join();

    EXPECT_EQ(textOf(all.at(2999)), QStringLiteral("row 2999"));
    EXPECT_EQ(textOf(all.at(0)), QStringLiteral("row 0"));
    EXPECT_EQ(textOf(kept.last()), QStringLiteral("row 2999"));
    EXPECT_EQ(textOf(shown.at(1499)), QStringLiteral("changed"));
    EXPECT_EQ(textOf(shown.last()), QStringLiteral("changed too"));
    EXPECT_NE(&shown.at(1499), &all.at(2999));
    // A row only this list holds is changed where it lies.
    const Message *own = &shown.last();
    shown.last().content = SystemMessage{QStringLiteral("again")};
    EXPECT_EQ(&shown.last(), own);
}

} // namespace
