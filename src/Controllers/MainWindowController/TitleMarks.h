#pragma once

#include <QString>

// The marks a main window's tab shows before its title, in their order:
// connected, store-room comment, laughter burst, gift.
namespace TitleMarks {

QString connected();
QString storeComment();
QString kusaComment();
QString gift();

// The marks that are set, in their order, joined by single spaces.
QString joined(bool isConnected, bool hasStoreComment, bool hasKusaComment, bool hasGift);
// Every mark at once: the most room the marks of one tab take.
QString all();

} // namespace TitleMarks
