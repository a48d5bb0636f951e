/*
 * Fills in interface texts from keys that form objects carry as a dynamic property. applyTree
 * walks the tree, applyKey turns a key into text through the lookup it is given, and setText picks
 * the setter by the object's type. setLocalizedKey takes the same path for one element without
 * touching the property.
 */
#include "LocalizedKey.h"

#include "Infrastructures/LocalizedStrings.h"
#include "Infrastructures/Logger.h"
#include "L10n.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <functional>

namespace LocalizedKey {

namespace {

using Lookup = std::function<QString(const QString &)>;

void setText(QObject *element, const QString &text)
{
    // A menu before an action: a menu's own title is what its menu bar shows.
    if (auto *menu = qobject_cast<QMenu *>(element))
        menu->setTitle(text);
    else if (auto *action = qobject_cast<QAction *>(element))
        action->setText(text);
    else if (auto *lineEdit = qobject_cast<QLineEdit *>(element))
        lineEdit->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(element))
        label->setText(text);
    else
        LOG_ERROR(QStringLiteral("localizedKey is set on %1 '%2', which has no localized text")
                      .arg(QString::fromLatin1(element->metaObject()->className()), element->objectName()));
}

void applyKey(QObject *element, const QString &key, const Lookup &lookup)
{
    setText(element, key.isEmpty() ? QString() : lookup(key));
}

void applyTree(QObject *root, const Lookup &lookup)
{
    QList<QObject *> elements = root->findChildren<QObject *>();
    elements.prepend(root);
    for (QObject *element : std::as_const(elements)) {
        const QVariant key = element->property(propertyName);
        // Invalid means the property is absent. One holding an empty string is valid and clears
        // the text.
        if (!key.isValid())
            continue;
        applyKey(element, key.toString(), lookup);
        // Setting an invalid QVariant removes a dynamic property, so a later call skips this
        // element and keeps any text it was given since.
        element->setProperty(propertyName, QVariant());
    }
}

} // namespace

void applyLocalizedKeys(QObject *root)
{
    applyTree(root, &L10n::interfaceText);
}

void applyLocalizedKeys(QObject *root, const LocalizedStrings &strings)
{
    // A reference to the table is enough, because applyTree has finished with the lookup when it
    // returns.
    applyTree(root, [&strings](const QString &key) { return strings.text(key); });
}

void setLocalizedKey(QObject *element, const QString &key)
{
    applyKey(element, key, &L10n::interfaceText);
}

QString localizedKey(const QObject *)
{
    qFatal("only set this value");
}

} // namespace LocalizedKey
