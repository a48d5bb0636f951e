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

// The characters a person reads in `text`: without the invisible marks that
// isolate outside parts of our texts (U+2066 to U+2069).
QString withoutIsolateMarks(const QString &text);

// Whether `text`, laid out on one line of a left-to-right window (as a window
// title or a tip shows it), shows its characters from `from` to `to` left to
// right in the order they were typed, everything typed before them on their
// left and everything typed after them on their right.
bool laidOutInPlace(const QString &text, qsizetype from, qsizetype to);
