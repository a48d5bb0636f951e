#pragma once

#include <QObject>
#include <QPointer>

class QWebEngineProfile;

// The one web profile of every sign-in window: off the record, so nothing of
// a sign-in reaches the disk, and with the application's URL scheme handled
// (denied), without which a script's navigation to "mivolta:" never reaches
// the page's navigation decision.
//
// Website data is cleared by replacing the profile: pages move to the new one
// when `profileReplaced` is emitted, then the old profile is released with
// its cookies, storage and cache.
class AuthWebProfile : public QObject
{
    Q_OBJECT
public:
    static AuthWebProfile &shared();

    // Must run before the QApplication object exists.
    static void registerUrlScheme();

    QWebEngineProfile *profile();
    void clearWebsiteData();

signals:
    void profileReplaced(QWebEngineProfile *profile);

private:
    AuthWebProfile();
    QWebEngineProfile *createProfile();

    QPointer<QWebEngineProfile> m_profile;
};
