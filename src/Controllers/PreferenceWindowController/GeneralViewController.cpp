/*
 * Builds the pane's three boxes, ties most controls to stored settings, and talks to the speech
 * engine for the voice list and the sample. Each time the pane is shown, the pop-up goes back to
 * its placeholder and a request is sent; the answer is stored in m_speakerPopUpItems and then
 * copied into the pop-up by a posted step. A sample runs from the button through the engine to a
 * WAV parser and the player. The build methods have to run before the settings are bound or the
 * pop-up is reset, since both use the widgets made there.
 */
#include "GeneralViewController.h"

#include "Infrastructures/AudioOutput.h"
#include "Infrastructures/Http/HttpRequest.h"
#include "Infrastructures/Logger.h"
#include "Infrastructures/MainThread.h"
#include "Infrastructures/ServiceHosts.h"
#include "Infrastructures/SettingsKeys.h"
#include "Infrastructures/SinkAudioOutput.h"
#include "Infrastructures/UserDefaults.h"
#include "Infrastructures/WavAudio.h"
#include "L10n.h"
#include "Managers/SpeechManager/SpeechSettings.h"
#include "Managers/VoicevoxWrapper/VoicevoxWrapper.h"
#include "Models/BrowserInUseType.h"
#include "SettingsBinding.h"
#include "StoryBoards.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

namespace {

constexpr int paneWidth = 480;

// Returns the pointer it was given with its own type kept, so a widget can be made, named and
// assigned in one expression.
template <class Widget>
Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QString withColon(const QString &text)
{
    return text + QLatin1Char(':');
}

} // namespace

// The null player is deliberate: speakSample() makes the sound output when the first sample is
// ready, so a pane that plays none never makes one.
GeneralViewController::GeneralViewController(QWidget *parent)
    : GeneralViewController(VoicevoxWrapper::create(), nullptr, parent)
{
}

GeneralViewController::GeneralViewController(std::shared_ptr<VoicevoxWrapperType> voicevoxWrapper,
                                             std::unique_ptr<AudioOutput> player, QWidget *parent)
    : QWidget(parent)
    , m_voicevoxWrapper(std::move(voicevoxWrapper))
    , m_player(std::move(player))
{
    // The builders only create and lay out widgets. Binding and resetting come last because they
    // use the member pointers, which are null until the builders have run.
    buildBrowserInUseBox();
    buildCommentSpeakingBox();
    buildMiscBox();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_browserInUseBox);
    layout->addWidget(m_commentSpeakingBox);
    layout->addWidget(m_miscBox);
    layout->addStretch();
    setMinimumWidth(paneWidth);
    bindSettings(UserDefaults::standard());
    // Gives the pop-up its placeholder and disabled state from the start; the request for voices
    // waits until showEvent().
    resetSpeakerPopUpButton();
}

GeneralViewController::~GeneralViewController()
{
    LOG_DEBUG("deinit");
}

GeneralViewController &GeneralViewController::shared()
{
    // Made once, on the first call. release() gives up ownership, so no static destructor deletes
    // the widget at exit, when the application object it depends on may already be gone.
    static GeneralViewController *const pane =
        StoryboardScene::PreferenceWindowController::generalViewController.instantiate().release();
    return *pane;
}

void GeneralViewController::buildBrowserInUseBox()
{
    m_browserInUseBox = named(new QGroupBox(L10n::browserInUse(), this), "browserInUseBox");
    m_chromeButtonCell = named(new QRadioButton(L10n::googleChrome()), "chromeButtonCell");
    m_safariButtonCell = named(new QRadioButton(L10n::safari()), "safariButtonCell");
    // Safari does not exist on this system; the choice stays visible so that
    // a stored 1002 is shown for what it is.
    m_safariButtonCell->setEnabled(false);
    m_browserInUseMatrix = named(new QButtonGroup(this), "browserInUseMatrix");
    // The button ids are the raw values of the browser type, so the group's checked id is the same
    // number that the setting holds. Ids given by position would not match stored values.
    m_browserInUseMatrix->addButton(m_chromeButtonCell, BrowserInUseTypeInfo::raw(BrowserInUseType::chrome));
    m_browserInUseMatrix->addButton(m_safariButtonCell, BrowserInUseTypeInfo::raw(BrowserInUseType::safari));
    m_enableBrowserTabSelectionSyncButton =
        named(new QCheckBox(L10n::syncBrowserTabSelection()), "enableBrowserTabSelectionSyncButton");

    auto *radios = new QHBoxLayout;
    radios->addWidget(m_chromeButtonCell);
    radios->addWidget(m_safariButtonCell);
    radios->addStretch();
    auto *layout = new QVBoxLayout(m_browserInUseBox);
    // The radio buttons were made without a parent; adding their row to a layout already installed
    // on the box makes the box their parent and owner.
    layout->addLayout(radios);
    layout->addWidget(m_enableBrowserTabSelectionSyncButton);
}

void GeneralViewController::buildCommentSpeakingBox()
{
    m_commentSpeakingBox = named(new QGroupBox(L10n::commentSpeaking(), this), "commentSpeakingBox");
    m_speakVolumeTitleTextField = named(new QLabel(withColon(L10n::speakVolume())), "speakVolumeTitleTextField");
    m_speakVolumeSlider = named(new QSlider(Qt::Horizontal), "speakVolumeSlider");
    // Percent: speakSampleButtonPressed() divides the stored volume by 100, so this range gives
    // factors from 0.0 to 1.0.
    m_speakVolumeSlider->setRange(0, 100);
    m_speakVolumeValueTextField = named(new QLabel, "speakVolumeValueTextField");
    // Reserves room for four digits, one more than the slider's largest value needs, so that the
    // slider beside it keeps its length when the number goes from 9 to 10 or from 99 to 100.
    m_speakVolumeValueTextField->setMinimumWidth(m_speakVolumeValueTextField->fontMetrics().horizontalAdvance(
        QStringLiteral("1000")));
    m_speakVolumeValueTextField->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_enableSpeakNameButton = named(new QCheckBox(L10n::enableSpeakName()), "enableSpeakNameButton");
    m_enableSpeakGiftButton = named(new QCheckBox(L10n::enableSpeakGift()), "enableSpeakGiftButton");
    m_enableSpeakAdButton = named(new QCheckBox(L10n::enableSpeakAd()), "enableSpeakAdButton");
    m_speakerTitleTextField = named(new QLabel(withColon(L10n::voicevoxSpeaker())), "speakerTitleTextField");
    m_speakerPopUpButton = named(new QComboBox, "speakerPopUpButton");
    // The width hint does not follow the longest item, so a long voice name cannot widen the pane;
    // the expanding policy then lets the pop-up take the room that is left.
    m_speakerPopUpButton->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_speakerPopUpButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_speakSampleButton = named(new QPushButton(L10n::speakerSample()), "speakSampleButton");
    m_speakSampleProgressIndicator = named(new QProgressBar, "speakSampleProgressIndicator");
    m_speakSampleProgressIndicator->setRange(0, 0); // a busy indicator, no amount
    m_speakSampleProgressIndicator->setTextVisible(false);
    m_speakSampleProgressIndicator->setFixedWidth(48);
    // The indicator is hidden except while a sample is made. Keeping its space when hidden stops
    // the pop-up and the button from shifting each time it comes and goes.
    QSizePolicy keepsItsPlace = m_speakSampleProgressIndicator->sizePolicy();
    keepsItsPlace.setRetainSizeWhenHidden(true);
    m_speakSampleProgressIndicator->setSizePolicy(keepsItsPlace);
    m_speakSampleProgressIndicator->hide();
    m_voicevoxSiteButton = named(new QPushButton(L10n::voicevoxWebsite()), "voicevoxSiteButton");

    // activated is sent only for a choice made by the user. Clearing, filling and selecting in
    // code do not send it, so refreshing the list never overwrites the stored voice.
    connect(m_speakerPopUpButton, &QComboBox::activated, this, &GeneralViewController::speakerPopUpButtonChanged);
    connect(m_speakSampleButton, &QPushButton::clicked, this, &GeneralViewController::speakSampleButtonPressed);
    connect(m_voicevoxSiteButton, &QPushButton::clicked, this, &GeneralViewController::voicevoxSiteButtonPressed);

    auto *layout = new QGridLayout(m_commentSpeakingBox);
    layout->addWidget(m_speakVolumeTitleTextField, 0, 0);
    auto *volume = new QHBoxLayout;
    volume->addWidget(m_speakVolumeSlider);
    volume->addWidget(m_speakVolumeValueTextField);
    layout->addLayout(volume, 0, 1);
    layout->addWidget(m_enableSpeakNameButton, 1, 1);
    layout->addWidget(m_enableSpeakGiftButton, 2, 1);
    layout->addWidget(m_enableSpeakAdButton, 3, 1);
    layout->addWidget(m_speakerTitleTextField, 4, 0);
    auto *speaker = new QHBoxLayout;
    speaker->addWidget(m_speakerPopUpButton, 1);
    speaker->addWidget(m_speakSampleButton);
    speaker->addWidget(m_speakSampleProgressIndicator);
    layout->addLayout(speaker, 4, 1);
    auto *site = new QHBoxLayout;
    site->addWidget(m_voicevoxSiteButton);
    site->addStretch();
    layout->addLayout(site, 5, 1);
    layout->setColumnStretch(1, 1);
}

void GeneralViewController::buildMiscBox()
{
    m_miscBox = named(new QGroupBox(L10n::misc(), this), "miscBox");
    m_enableEmotionMessageButton = named(new QCheckBox(L10n::enableEmotionMessage()), "enableEmotionMessageButton");
    m_enableLiveNotificationButton =
        named(new QCheckBox(L10n::enableLiveNotification()), "enableLiveNotificationButton");
    m_enableDebugMessageButton = named(new QCheckBox(L10n::enableDebugMessage()), "enableDebugMessageButton");
    auto *layout = new QVBoxLayout(m_miscBox);
    layout->addWidget(m_enableEmotionMessageButton);
    layout->addWidget(m_enableLiveNotificationButton);
    layout->addWidget(m_enableDebugMessageButton);
}

// The volume key is bound twice, to the slider and to the label that shows its number. The voice
// is not bound here: its setting holds a speaker id and not a pop-up index, so
// fillSpeakerPopUpButton() and speakerPopUpButtonChanged() translate between the two.
void GeneralViewController::bindSettings(UserDefaults &defaults)
{
    using namespace SettingsKeys;
    SettingsBinding::bind(m_browserInUseMatrix, browserInUse, defaults);
    SettingsBinding::bind(m_enableBrowserTabSelectionSyncButton, enableBrowserTabSelectionSync, defaults);
    SettingsBinding::bind(m_speakVolumeSlider, commentSpeechVolume, defaults);
    SettingsBinding::bind(m_speakVolumeValueTextField, commentSpeechVolume, defaults);
    SettingsBinding::bind(m_enableSpeakNameButton, commentSpeechEnableName, defaults);
    SettingsBinding::bind(m_enableSpeakGiftButton, commentSpeechEnableGift, defaults);
    SettingsBinding::bind(m_enableSpeakAdButton, commentSpeechEnableAd, defaults);
    SettingsBinding::bind(m_enableEmotionMessageButton, enableEmotionMessage, defaults);
    SettingsBinding::bind(m_enableLiveNotificationButton, enableLiveNotification, defaults);
    SettingsBinding::bind(m_enableDebugMessageButton, enableDebugMessage, defaults);
}

void GeneralViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from being minimised is not the pane being shown.
    if (!event->spontaneous()) {
        // The reset comes before the request so that voices from an earlier showing cannot be
        // chosen while the answer is awaited. If the engine fails, this state simply stays.
        resetSpeakerPopUpButton();
        requestSpeakers();
    }
}

// m_speakerPopUpItems keeps its former content. The placeholder sits at index 0 without an entry
// of its own there, so the pop-up has to stay disabled as long as it is shown.
void GeneralViewController::resetSpeakerPopUpButton()
{
    m_speakerPopUpButton->setEnabled(false);
    m_speakSampleButton->setEnabled(false);
    m_speakerPopUpButton->clear();
    m_speakerPopUpButton->addItem(L10n::voicevoxNotFound());
}

void GeneralViewController::requestSpeakers()
{
    // The answer may come after the pane is gone; the guarded pointer is then null and the answer
    // is dropped.
    QPointer<GeneralViewController> pane(this);
    m_voicevoxWrapper->requestSpeakers([pane](const VoicevoxWrapperType::SpeakersResult &result) {
        if (pane)
            pane->updateSpeakerPopUpButton(result);
    });
}

// On an error only the log is written, which leaves the placeholder and the disabled controls from
// the reset in place.
void GeneralViewController::updateSpeakerPopUpButton(const VoicevoxWrapperType::SpeakersResult &result)
{
    if (const auto *error = std::get_if<VoicevoxWrapperError>(&result)) {
        LOG_ERROR(voicevoxWrapperErrorName(*error));
        return;
    }
    // The pane asks again at each showing, so the old voices are dropped first; otherwise every
    // answer would append the same ones again.
    m_speakerPopUpItems.clear();
    for (const VoicevoxSpeaker &speaker : std::get<QList<VoicevoxSpeaker>>(result))
        m_speakerPopUpItems.append({speaker.speakerId, speaker.name});
    // The widgets are not changed here but in a step handed to the main thread.
    MainThread::post([this] { fillSpeakerPopUpButton(); }, this);
}

void GeneralViewController::fillSpeakerPopUpButton()
{
    m_speakerPopUpButton->setEnabled(true);
    m_speakSampleButton->setEnabled(true);
    m_speakerPopUpButton->clear();
    // Names go in without sorting or skipping: index n of the pop-up has to be index n of
    // m_speakerPopUpItems, because speakerPopUpButtonChanged() looks the id up by that index.
    for (const SpeakerPopUpItem &item : std::as_const(m_speakerPopUpItems))
        m_speakerPopUpButton->addItem(item.name);
    // Turns the stored id into an index. With the ids 2, 0 and 3 in the list and 3 stored, the
    // distance from the start is 2, so the third item is selected. When no id matches, the
    // selection is left alone and the setting is not written.
    const int stored = UserDefaults::standard().value(SettingsKeys::commentSpeechVoicevoxSpeaker);
    const auto found = std::find_if(m_speakerPopUpItems.cbegin(), m_speakerPopUpItems.cend(),
                                    [stored](const SpeakerPopUpItem &item) { return item.speakerId == stored; });
    if (found != m_speakerPopUpItems.cend())
        m_speakerPopUpButton->setCurrentIndex(int(found - m_speakerPopUpItems.cbegin()));
}

void GeneralViewController::speakerPopUpButtonChanged(int index)
{
    // Guards the list access below against -1, which a combo box uses for no item, and against an
    // index past the stored voices.
    if (index < 0 || index >= m_speakerPopUpItems.size())
        return;
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setValue(SettingsKeys::commentSpeechVoicevoxSpeaker, m_speakerPopUpItems.at(index).speakerId);
    defaults.sync();
}

void GeneralViewController::speakSampleButtonPressed()
{
    // The button stays disabled from here until speakSample() runs, so one press cannot overlap
    // the next. Each path through the answer therefore has to reach speakSample().
    setSampleInProgress(true);
    // The sample takes volume and voice from the settings and not from the controls, so it uses
    // the values last stored.
    const UserDefaults &defaults = UserDefaults::standard();
    VoicevoxWrapperType::AudioConfiguration configuration;
    configuration.text = SpeechSettings::sampleSentence();
    configuration.speedScale = 1.0f;
    // Percent to factor: a stored 70 becomes 0.7 and 100 becomes 1.0.
    configuration.volumeScale = float(defaults.value(SettingsKeys::commentSpeechVolume)) / 100.0f;
    configuration.speaker = defaults.value(SettingsKeys::commentSpeechVoicevoxSpeaker);
    QPointer<GeneralViewController> pane(this);
    m_voicevoxWrapper->requestAudioQuery(configuration, [pane](const VoicevoxWrapperType::AudioResult &result) {
        if (pane)
            pane->speakSample(result);
    });
}

void GeneralViewController::speakSample(const VoicevoxWrapperType::AudioResult &result)
{
    // Done before the result is looked at, so that an engine error or unplayable audio also frees
    // the button and hides the indicator.
    setSampleInProgress(false);
    if (const auto *error = std::get_if<VoicevoxWrapperError>(&result)) {
        LOG_ERROR(voicevoxWrapperErrorName(*error));
        return;
    }
    QString reason;
    // The engine's answer is raw bytes. When they cannot be read as WAV, clip is empty and reason
    // says why; nothing is played and the player is not even made.
    const auto clip = WavAudio::parse(std::get<QByteArray>(result), &reason);
    if (!clip) {
        LOG_DEBUG(QStringLiteral("Unplayable sample: ") + reason);
        return;
    }
    // A player handed to the constructor is used as it is. One made here is kept in the member, so
    // it outlives this call and serves later samples too.
    if (!m_player)
        m_player = std::make_unique<SinkAudioOutput>();
    m_player->play(*clip);
}

// Indicator and button change together: exactly one of them is active at a time.
void GeneralViewController::setSampleInProgress(bool inProgress)
{
    m_speakSampleProgressIndicator->setVisible(inProgress);
    m_speakSampleButton->setEnabled(!inProgress);
}

void GeneralViewController::voicevoxSiteButtonPressed()
{
    const QUrl site = ServiceHosts::origin(ServiceHosts::speechEngineWebSiteKey);
    // openUrl() passes other schemes, such as file or mailto, to whatever program the desktop has
    // for them, so an address that is not a web address is logged and not opened.
    if (!isHttpUrl(site)) {
        LOG_ERROR(QStringLiteral("Not a web address: ") + site.toString());
        return;
    }
    QDesktopServices::openUrl(site);
}
