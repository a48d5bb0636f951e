/*
 * Holds one table per storyboard that maps scene identifiers to controller factories. A scene
 * reference's instantiate() looks up its identifier here, runs the factory and casts the result to
 * the expected class; a failed lookup or cast ends in one of the two stop functions. A new scene
 * needs both a reference in the header and a row here.
 */
#include "StoryBoards.h"

#include "Controllers/AuthWindowController/AuthWindowController.h"
#include "Controllers/MainWindowController/HandleNameAddViewController.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Controllers/PreferenceWindowController/GeneralViewController.h"
#include "Controllers/PreferenceWindowController/MuteAddViewController.h"
#include "Controllers/PreferenceWindowController/MuteViewController.h"
#include "Controllers/PreferenceWindowController/PreferenceWindowController.h"
#include "Controllers/UserWindowController/UserWindowController.h"

namespace StoryboardSupport {

void stopForMissingScene(const char *storyboardName, const QString &identifier)
{
    // The text goes through "%s" so that a percent sign in a name is not read as a format.
    qFatal("%s", qPrintable(QStringLiteral("Storyboard '") + QString::fromLatin1(storyboardName)
                            + QStringLiteral("' has no scene '") + identifier + QStringLiteral("'.")));
}

void stopForUnexpectedClass(const QString &identifier, const char *className)
{
    qFatal("%s", qPrintable(QStringLiteral("Controller '") + identifier
                            + QStringLiteral("' is not of the expected class ") + QString::fromLatin1(className)
                            + QStringLiteral(".")));
}

} // namespace StoryboardSupport

namespace StoryboardScene {

namespace {
template <typename Controller>
QObject *make()
{
    // Made without a parent, so the unique_ptr in instantiate() is the only owner. The class must
    // be constructible without arguments.
    return new Controller();
}
} // namespace

const StoryboardScenes &AuthWindowController::scenes()
{
    // Built on the first call and kept until exit, so the returned reference stays valid. The
    // leading :: picks the controller class; without it the name would mean this storyboard
    // struct.
    static const StoryboardScenes scenes{
        {authWindowController.identifier(), make<::AuthWindowController>},
    };
    return scenes;
}

const StoryboardScenes &MainWindowController::scenes()
{
    static const StoryboardScenes scenes{
        {handleNameAddViewController.identifier(), make<::HandleNameAddViewController>},
        {mainWindowController.identifier(), make<::MainWindowController>},
    };
    return scenes;
}

const StoryboardScenes &PreferenceWindowController::scenes()
{
    // Each key is read from the scene reference itself, so table and lookup cannot differ in
    // spelling.
    static const StoryboardScenes scenes{
        {generalViewController.identifier(), make<::GeneralViewController>},
        {muteAddViewController.identifier(), make<::MuteAddViewController>},
        {muteViewController.identifier(), make<::MuteViewController>},
        {preferenceWindowController.identifier(), make<::PreferenceWindowController>},
    };
    return scenes;
}

const StoryboardScenes &UserWindowController::scenes()
{
    static const StoryboardScenes scenes{
        {userWindowController.identifier(), make<::UserWindowController>},
    };
    return scenes;
}

} // namespace StoryboardScene
