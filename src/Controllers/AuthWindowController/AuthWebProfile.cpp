#include "AuthWebProfile.h"

#include "Infrastructures/Logger.h"
#include "Managers/AuthManager/AuthCallback.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

// Loads of the callback scheme never happen: the page's navigation decision
// takes the address and cancels. Anything that gets this far is refused.
class DenyingSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob *job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

} // namespace

AuthWebProfile &AuthWebProfile::shared()
{
    static AuthWebProfile *instance = [] {
        auto *profile = new AuthWebProfile;
        // Released with the application, before the web engine shuts down.
        profile->setParent(QCoreApplication::instance());
        return profile;
    }();
    return *instance;
}

void AuthWebProfile::registerUrlScheme()
{
    QWebEngineUrlScheme scheme(AuthCallback::scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

AuthWebProfile::AuthWebProfile() = default;

QWebEngineProfile *AuthWebProfile::profile()
{
    if (!m_profile)
        m_profile = createProfile();
    return m_profile;
}

QWebEngineProfile *AuthWebProfile::createProfile()
{
    auto *profile = new QWebEngineProfile(this);
    profile->installUrlSchemeHandler(AuthCallback::scheme, new DenyingSchemeHandler(profile));
    return profile;
}

void AuthWebProfile::clearWebsiteData()
{
    QPointer<QWebEngineProfile> old = m_profile;
    m_profile = createProfile();
    emit profileReplaced(m_profile);
    if (old)
        old->deleteLater();
    LOG_DEBUG(QStringLiteral("Replaced the sign-in web profile to clear website data."));
}
