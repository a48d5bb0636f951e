#pragma once

#include <QString>
#include <optional>

// The handle name a commenter gives themselves in a comment: the text after
// the last usable at sign (ASCII "@" or full-width "＠"), at least two
// characters that are not blanks. Comments that only end in "@" and one or
// two digits (a reply to a comment number) or that hold an e-mail-like
// address declare nothing.
namespace CommentHandleName {

std::optional<QString> declaredName(const QString &comment);

} // namespace CommentHandleName
