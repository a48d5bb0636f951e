// Every scene makes a controller of its own class, and a scene whose factory
// makes something else stops the program with the scene and the class named.

#include "StoryBoards.h"

#include "Controllers/AuthWindowController/AuthWindowController.h"
#include "Controllers/MainWindowController/HandleNameAddViewController.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Controllers/PreferenceWindowController/GeneralViewController.h"
#include "Controllers/PreferenceWindowController/MuteAddViewController.h"
#include "Controllers/PreferenceWindowController/MuteViewController.h"
#include "Controllers/PreferenceWindowController/PreferenceWindowController.h"
#include "Controllers/UserWindowController/UserWindowController.h"

#include <gtest/gtest.h>

namespace {

// Both types are deduced from the scene constant, so the class to expect is the one the constant
// declares, while the names come in as literals and catch a renamed storyboard or identifier. A
// failed ASSERT in here returns from this helper alone, and the calling test goes on to its next
// scene.
template <typename Storyboard, typename Controller>
void expectSceneMakesItsClass(const StoryboardSceneReference<Storyboard, Controller> &scene, const char *storyboard,
                              const char *identifier)
{
    // The eight calls share these lines, so the trace is what tells which scene a failure belongs
    // to.
    SCOPED_TRACE(identifier);
    EXPECT_STREQ(Storyboard::storyboardName, storyboard);
    EXPECT_EQ(scene.identifier(), QString::fromLatin1(identifier));
    // `first` stays alive while `second` is made. Were it freed before that, the allocator could
    // hand out the same address again and the comparison of the two pointers would prove nothing.
    const std::unique_ptr<Controller> first = scene.instantiate();
    ASSERT_NE(first, nullptr);
    // metaObject() is virtual and reports the class of the object really made, whereas
    // staticMetaObject belongs to the declared type.
    EXPECT_STREQ(first->metaObject()->className(), Controller::staticMetaObject.className());
    // One instantiation per call.
    const std::unique_ptr<Controller> second = scene.instantiate();
    EXPECT_NE(second.get(), first.get());
}

TEST(StoryBoardsTest, EverySceneMakesAControllerOfItsClass)
{
    namespace Scene = StoryboardScene;
    expectSceneMakesItsClass(Scene::AuthWindowController::authWindowController, "AuthWindowController",
                             "AuthWindowController");
    expectSceneMakesItsClass(Scene::MainWindowController::handleNameAddViewController, "MainWindowController",
                             "HandleNameAddViewController");
    expectSceneMakesItsClass(Scene::MainWindowController::mainWindowController, "MainWindowController",
                             "MainWindowController");
    expectSceneMakesItsClass(Scene::PreferenceWindowController::generalViewController, "PreferenceWindowController",
                             "GeneralViewController");
    expectSceneMakesItsClass(Scene::PreferenceWindowController::muteAddViewController, "PreferenceWindowController",
                             "MuteAddViewController");
    expectSceneMakesItsClass(Scene::PreferenceWindowController::muteViewController, "PreferenceWindowController",
                             "MuteViewController");
    expectSceneMakesItsClass(Scene::PreferenceWindowController::preferenceWindowController, "PreferenceWindowController",
                             "PreferenceWindowController");
    expectSceneMakesItsClass(Scene::UserWindowController::userWindowController, "UserWindowController",
                             "UserWindowController");
}

// A storyboard whose scenes were wired to the wrong classes.
struct MiswiredStoryboard
{
    static constexpr const char *storyboardName = "Miswired";
    // The table is built on the first call and lives until the process ends, so the returned
    // reference stays valid for the lookups.
    static const StoryboardScenes &scenes()
    {
        // The first entry makes a real controller of a sibling class and the second a bare
        // QObject, so neither can pass as the class its scene reference declares. The cast gives
        // the first lambda the return type QObject *.
        static const StoryboardScenes scenes{
            {QStringLiteral("MuteViewController"), [] { return static_cast<QObject *>(new GeneralViewController); }},
            {QStringLiteral("Plain"), [] { return new QObject; }},
        };
        return scenes;
    }
};

TEST(StoryBoardsDeathTest, ASceneOfAnotherClassStopsWithTheSceneAndTheExpectedClass)
{
    // In this style each death test starts the test program anew for the child instead of only
    // forking, which matters once other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr StoryboardSceneReference<MiswiredStoryboard, MuteViewController> sibling{"MuteViewController"};
    EXPECT_DEATH(sibling.instantiate(),
                 "Controller 'MuteViewController' is not of the expected class MuteViewController\\.");
    constexpr StoryboardSceneReference<MiswiredStoryboard, UserWindowController> plain{"Plain"};
    EXPECT_DEATH(plain.instantiate(), "Controller 'Plain' is not of the expected class UserWindowController\\.");
    // The table has no entry of this name, so the expected message names the storyboard and the
    // scene but no class.
    constexpr StoryboardSceneReference<MiswiredStoryboard, UserWindowController> missing{"Nowhere"};
    EXPECT_DEATH(missing.instantiate(), "Storyboard 'Miswired' has no scene 'Nowhere'\\.");
}

} // namespace
