#pragma once

#include <QString>
#include <QUrl>

// The broadcaster of a program. Its id is also the community key of handle
// names and colours.
struct ProgramProvider {
    struct Icons {
        QUrl uri150x150;
        QUrl uri50x50;
    };

    QString programProviderId;
    QString name;
    QUrl profileUrl;
    Icons icons;

    QString description() const;
};
