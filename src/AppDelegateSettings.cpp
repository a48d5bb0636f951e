// The settings fan-out: every observed setting is applied once at launch and
// again on every change, to the application and to every open main window.
// A window that opens later reads the settings itself when it loads.

#include "AppDelegate.h"

#include "Controllers/MainWindowController/MainViewController.h"
#include "Controllers/MainWindowController/MainWindowController.h"
#include "Extensions/BoolText.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/SettingsValue.h"
#include "Infrastructures/UserDefaults.h"
#include "Managers/SpeechManager/SpeechManager.h"
#include "Models/BrowserInUseType.h"

#include <algorithm>
#include <limits>

namespace {

// The value of a setting as the type its key names, or nothing when the
// stored value is of another type.
template <typename T>
struct Expected;

// The general template has no body, so observing a key of a type without a specialization fails to
// compile. Integers are read as 64 bits wide, which lets each change method check or clamp the
// number before it narrows it to int.
template <>
struct Expected<int> {
    static std::optional<int64_t> read(const QVariant &value) { return SettingsValue::integer(value); }
};

template <>
struct Expected<bool> {
    static std::optional<bool> read(const QVariant &value) { return SettingsValue::boolean(value); }
};

template <>
struct Expected<double> {
    // Keys of type double are handed on as float, the type that changeFontSize takes, although the
    // zoom commands store the size as a double.
    static std::optional<float> read(const QVariant &value) { return SettingsValue::float32(value); }
};

template <>
struct Expected<QVariantList> {
    // The whole list is read in one go: either the methods for the mute lists get a complete list,
    // or the optional is empty and they are not called.
    static std::optional<QVariantList> read(const QVariant &value)
    {
        return SettingsValue::textDictionaryArray(value);
    }
};

} // namespace

// Ties each key to the one method that applies it. The key's type selects the reader in Expected,
// and what that reader yields must convert to the method's parameter, so a mismatched pair such as
// a list key with a bool method does not compile.
void AppDelegate::observeSettings()
{
    observe(SettingsKeys::browserInUse, &AppDelegate::changeBrowserInUse);
    observe(SettingsKeys::commentSpeechVolume, &AppDelegate::changeCommentSpeechVolume);
    observe(SettingsKeys::commentSpeechEnableName, &AppDelegate::changeCommentSpeechEnableName);
    observe(SettingsKeys::commentSpeechEnableGift, &AppDelegate::changeCommentSpeechEnableGift);
    observe(SettingsKeys::commentSpeechEnableAd, &AppDelegate::changeCommentSpeechEnableAd);
    observe(SettingsKeys::commentSpeechVoicevoxSpeaker, &AppDelegate::changeCommentSpeechVoicevoxSpeaker);
    observe(SettingsKeys::enableMuteUserIds, &AppDelegate::changeEnableMuteUserIds);
    observe(SettingsKeys::muteUserIds, &AppDelegate::changeMuteUserIds);
    observe(SettingsKeys::enableMuteWords, &AppDelegate::changeEnableMuteWords);
    observe(SettingsKeys::muteWords, &AppDelegate::changeMuteWords);
    observe(SettingsKeys::fontSize, &AppDelegate::changeFontSize);
    observe(SettingsKeys::alwaysOnTop, &AppDelegate::makeWindowsAlwaysOnTop);
    observe(SettingsKeys::enableBrowserUrlObservation, &AppDelegate::setBrowserUrlObservation);
    observe(SettingsKeys::enableBrowserTabSelectionSync, &AppDelegate::changeEnableBrowserTabSelectionSync);
    observe(SettingsKeys::enableEmotionMessage, &AppDelegate::changeEnableEmotionMessage);
    observe(SettingsKeys::enableDebugMessage, &AppDelegate::changeEnableDebugMessage);
}

template <typename T, typename Value>
void AppDelegate::observe(const SettingsKey<T> &key, void (AppDelegate::*apply)(Value))
{
    // Copied into the lambda below, which outlives this call and needs the name each time the
    // setting changes.
    const QString name = key.string();
    // The stored value as it is, not as the store would coerce it: a value
    // of the wrong type is ignored rather than applied as a guess. A key
    // without a value (a mute list never stored or removed) changes nothing.
    const auto handle = [this, name, apply] {
        const QVariant stored = UserDefaults::standard().storedValue(name);
        if (!stored.isValid())
            return;
        if (const auto value = Expected<T>::read(stored))
            (this->*apply)(*value);
    };
    // The value passed along with the notice is ignored; handle reads the store again, so the type
    // check works on the stored form.
    UserDefaults::standard().observe(name, this, [handle](const QVariant &) { handle(); });
}

// Runs over the live list of windows and calls apply before it returns. The function passed in
// must therefore not open or close a main window, as that would change the list during the loop;
// in return it may capture the caller's locals by reference.
void AppDelegate::forEachMainViewController(const std::function<void(MainViewController &)> &apply) const
{
    for (const std::unique_ptr<MainWindowController> &controller : m_mainWindowControllers)
        apply(*controller->contentViewController());
}

void AppDelegate::changeBrowserInUse(int64_t browserInUse)
{
    LOG_DEBUG(QStringLiteral("browserInUse -> %1").arg(browserInUse));
    // Checked before the cast, because narrowing could turn a wrong number into a valid one:
    // 4294967297 would become 1. Numbers that fit an int but name no browser are dropped by
    // fromRaw, and in both cases the observer keeps its present browser.
    if (browserInUse < std::numeric_limits<int>::min() || browserInUse > std::numeric_limits<int>::max())
        return;
    if (const std::optional<BrowserInUseType> browser = BrowserInUseTypeInfo::fromRaw(int(browserInUse)))
        m_browserUrlObserver->setBrowserType(*browser);
}

void AppDelegate::changeCommentSpeechVolume(int64_t volume)
{
    // Clamped while still 64 bits wide, so 150 becomes 100 and -5 becomes 0. Casting first would
    // turn 4294967346 into 50, a volume nobody chose.
    const int clamped = int(std::clamp<int64_t>(volume, 0, 100));
    forEachMainViewController([clamped](MainViewController &view) { view.speechManager()->setVoiceVolume(clamped); });
}

// This switch and the two after it go to the view controller itself, while volume and speaker go
// to its speech manager.
void AppDelegate::changeCommentSpeechEnableName(bool enabled)
{
    forEachMainViewController([enabled](MainViewController &view) { view.setSpeechNameEnabled(enabled); });
}

void AppDelegate::changeCommentSpeechEnableGift(bool enabled)
{
    forEachMainViewController([enabled](MainViewController &view) { view.setSpeechGiftEnabled(enabled); });
}

void AppDelegate::changeCommentSpeechEnableAd(bool enabled)
{
    forEachMainViewController([enabled](MainViewController &view) { view.setSpeechAdEnabled(enabled); });
}

void AppDelegate::changeCommentSpeechVoicevoxSpeaker(int64_t speaker)
{
    // A speaker is a style id of the speech engine; a number beyond an int is none.
    if (speaker < std::numeric_limits<int>::min() || speaker > std::numeric_limits<int>::max())
        return;
    // The cast cannot change the number after the check above. An out-of-range speaker is dropped
    // rather than clamped, since the nearest int would be a different id, and the views keep the
    // speaker they had.
    forEachMainViewController([speaker](MainViewController &view) { view.speechManager()->setVoiceSpeaker(int(speaker)); });
}

// The switch and the list it belongs to are separate settings and arrive in separate calls, so a
// view must cope with either one changing alone.
void AppDelegate::changeEnableMuteUserIds(bool enabled)
{
    forEachMainViewController([enabled](MainViewController &view) { view.changeEnableMuteUserIds(enabled); });
}

void AppDelegate::changeMuteUserIds(QVariantList muteUserIds)
{
    // Captured by reference to spare a copy of the list per window; the parameter lives until the
    // loop is done.
    forEachMainViewController([&muteUserIds](MainViewController &view) { view.changeMuteUserIds(muteUserIds); });
}

void AppDelegate::changeEnableMuteWords(bool enabled)
{
    forEachMainViewController([enabled](MainViewController &view) { view.changeEnableMuteWords(enabled); });
}

void AppDelegate::changeMuteWords(QVariantList muteWords)
{
    forEachMainViewController([&muteWords](MainViewController &view) { view.changeMuteWords(muteWords); });
}

// The zoom commands reach the windows by this route: they write the setting, and the observer
// brings the new size here.
void AppDelegate::changeFontSize(float fontSize)
{
    forEachMainViewController([fontSize](MainViewController &view) { view.changeFontSize(fontSize); });
}

void AppDelegate::changeEnableBrowserTabSelectionSync(bool enabled)
{
    // No window changes at this moment. focusWindowIfNeeded reads the flag at the next browser
    // report for a program that is already shown.
    m_enableBrowerTabSelectionSync = enabled;
    LOG_DEBUG(QStringLiteral("enableBrowerTabSelectionSync = ") + boolText(enabled));
}

void AppDelegate::changeEnableEmotionMessage(bool enabled)
{
    forEachMainViewController([enabled](MainViewController &view) { view.changeEnableEmotionMessage(enabled); });
}

void AppDelegate::changeEnableDebugMessage(bool enabled)
{
    forEachMainViewController([enabled](MainViewController &view) { view.changeEnableDebugMessage(enabled); });
}
