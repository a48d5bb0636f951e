#include "AppDelegate.h"
#include "ApplicationIcon.h"
#include "BuildConfig.h"
#include "Infrastructures/SingleInstance.h"
#include "Infrastructures/UserNotices.h"
#include "L10n.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

std::optional<int> AppDelegate::claimSingleInstance(SingleInstance &instance)
{
    switch (instance.start()) {
    case SingleInstance::Outcome::running:
        return std::nullopt;
    case SingleInstance::Outcome::handedOver:
        return 0;
    case SingleInstance::Outcome::unguarded:
        UserNotices::shared().post(QStringLiteral("single-instance-unguarded"),
                                   L10n::instanceNotGuarded(instance.runtimeFolder()));
        return std::nullopt;
    case SingleInstance::Outcome::unanswered:
        break;
    }
    // Running beside it would lose the settings one of the two writes.
    QMessageBox alert(QMessageBox::Warning, QStringLiteral(MIVOLTA_APPLICATION_NAME),
                      L10n::alreadyRunningNotAnswering(), QMessageBox::Ok);
    alert.setTextFormat(Qt::PlainText);
    alert.exec();
    return 1;
}

std::unique_ptr<AppDelegate> AppDelegate::startApplication()
{
    QApplication::setApplicationName(QStringLiteral(MIVOLTA_APPLICATION_NAME));
    QApplication::setOrganizationDomain(QStringLiteral("mivolta.jp"));
    QApplication::setApplicationVersion(QStringLiteral(MIVOLTA_VERSION));
    // Shells tie the windows to the installed desktop entry by this name.
    QApplication::setDesktopFileName(QStringLiteral(MIVOLTA_APPLICATION_ID));
    QApplication::setWindowIcon(ApplicationIcon::icon());
    QApplication::setQuitOnLastWindowClosed(false);

    auto delegate = std::make_unique<AppDelegate>();
    QTimer::singleShot(0, delegate.get(), &AppDelegate::applicationDidFinishLaunching);
    return delegate;
}
