#pragma once

#include <QProcess>
#include <memory>

// A Secret Service of its own for a *_dbus_test: a gnome-keyring daemon,
// unlocked, on the private session bus that dbus-run-session gives the test.
//
//   static void SetUpTestSuite() { secrets = PrivateSecretService::start(); ASSERT_TRUE(secrets); }
//   static void TearDownTestSuite() { secrets.reset(); }
class PrivateSecretService
{
public:
    // Null when the daemon did not come up on the bus.
    static std::unique_ptr<PrivateSecretService> start();
    ~PrivateSecretService();

    static constexpr const char *busName = "org.freedesktop.secrets";

private:
    PrivateSecretService() = default;
    QProcess m_daemon;
};
