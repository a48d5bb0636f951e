#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <concepts>
#include <functional>
#include <memory>

class AuthWindowController;
class GeneralViewController;
class HandleNameAddViewController;
class MainWindowController;
class MuteAddViewController;
class MuteViewController;
class PreferenceWindowController;
class UserWindowController;

// The scenes of one storyboard: scene identifier -> the factory that makes its controller.
// The caller owns what a factory returns.
using StoryboardScenes = QHash<QString, std::function<QObject *()>>;

// A storyboard: a type with its name and its scene table.
template <typename Storyboard>
concept StoryboardType = requires {
    { Storyboard::storyboardName } -> std::convertible_to<const char *>;
    { Storyboard::scenes() } -> std::same_as<const StoryboardScenes &>;
};

namespace StoryboardSupport {
// Each stops the program: the storyboards are built into the program, so a
// mismatch is a programming fault, never something a user did.
[[noreturn]] void stopForMissingScene(const char *storyboardName, const QString &identifier);
[[noreturn]] void stopForUnexpectedClass(const QString &identifier, const char *className);
} // namespace StoryboardSupport

// One scene of a storyboard and the controller class it must produce.
template <typename Storyboard, typename Controller>
class StoryboardSceneReference
{
public:
    explicit constexpr StoryboardSceneReference(const char *identifier)
        : m_identifier(identifier)
    {
    }

    QString identifier() const { return QString::fromLatin1(m_identifier); }

    // A new controller of the scene on every call; callers keep the single
    // instances they need.
    std::unique_ptr<Controller> instantiate() const
    {
        static_assert(StoryboardType<Storyboard>);
        static_assert(std::derived_from<Controller, QObject>);
        const QString sceneIdentifier = identifier();
        const StoryboardScenes &scenes = Storyboard::scenes();
        const auto factory = scenes.constFind(sceneIdentifier);
        if (factory == scenes.constEnd())
            StoryboardSupport::stopForMissingScene(Storyboard::storyboardName, sceneIdentifier);
        std::unique_ptr<QObject> made((*factory)());
        auto *controller = qobject_cast<Controller *>(made.get());
        if (!controller)
            StoryboardSupport::stopForUnexpectedClass(sceneIdentifier, Controller::staticMetaObject.className());
        made.release();
        return std::unique_ptr<Controller>(controller);
    }

private:
    const char *m_identifier;
};

// The program's storyboards and their scenes.
namespace StoryboardScene {

struct AuthWindowController
{
    static constexpr const char *storyboardName = "AuthWindowController";
    static const StoryboardScenes &scenes();

    static constexpr StoryboardSceneReference<AuthWindowController, ::AuthWindowController> authWindowController{
        "AuthWindowController"};
};

struct MainWindowController
{
    static constexpr const char *storyboardName = "MainWindowController";
    static const StoryboardScenes &scenes();

    static constexpr StoryboardSceneReference<MainWindowController, ::HandleNameAddViewController>
        handleNameAddViewController{"HandleNameAddViewController"};
    static constexpr StoryboardSceneReference<MainWindowController, ::MainWindowController> mainWindowController{
        "MainWindowController"};
};

struct PreferenceWindowController
{
    static constexpr const char *storyboardName = "PreferenceWindowController";
    static const StoryboardScenes &scenes();

    static constexpr StoryboardSceneReference<PreferenceWindowController, ::GeneralViewController>
        generalViewController{"GeneralViewController"};
    static constexpr StoryboardSceneReference<PreferenceWindowController, ::MuteAddViewController>
        muteAddViewController{"MuteAddViewController"};
    static constexpr StoryboardSceneReference<PreferenceWindowController, ::MuteViewController> muteViewController{
        "MuteViewController"};
    static constexpr StoryboardSceneReference<PreferenceWindowController, ::PreferenceWindowController>
        preferenceWindowController{"PreferenceWindowController"};
};

struct UserWindowController
{
    static constexpr const char *storyboardName = "UserWindowController";
    static const StoryboardScenes &scenes();

    static constexpr StoryboardSceneReference<UserWindowController, ::UserWindowController> userWindowController{
        "UserWindowController"};
};

} // namespace StoryboardScene
