#pragma once

#include <QString>
#include <QStringList>

// What a person sees of a text handed to a Qt view that guesses its format
// (tool tips, item tool tips, labels in automatic format): the characters it
// lays out, and every resource (image) the layout asked to load for it.
struct ShownText {
    QString text;
    QStringList loadedResources;
};

ShownText shownByGuessingFormat(const QString &given);
