#pragma once

#include <QString>

class LocalizedStrings;
class QObject;

// Interface forms name the localized text of a menu, a menu item (action), a
// line edit or a label by the dynamic property "localizedKey"; code that
// loads a form applies them once, right after setupUi().
namespace LocalizedKey {

inline constexpr char propertyName[] = "localizedKey";

// Gives every object in `root`'s tree (root included) that carries the
// property the text of its key, from the process's strings table or from
// `strings`. A key missing from the table shows as the key; an empty key
// gives an empty text. The property is consumed: a second call changes nothing.
void applyLocalizedKeys(QObject *root);
void applyLocalizedKeys(QObject *root, const LocalizedStrings &strings);

// What a form's property does, for code that builds an element by hand.
void setLocalizedKey(QObject *element, const QString &key);

// The key is write-only: asking for it is a programming fault that stops the program.
[[noreturn]] QString localizedKey(const QObject *element);

} // namespace LocalizedKey
