#pragma once

#include "Managers/VoicevoxWrapper/VoicevoxWrapperType.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>

class AudioOutput;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class UserDefaults;

// The General pane of the preference window: the browser followed, the
// reading-aloud settings with the speech engine's voices and a sample, and
// miscellaneous switches. Every control writes its own setting; the
// application applies settings to the windows, never this pane.
//
// The voice pop-up is filled from the speech engine each time the pane is
// shown. Until the engine answers (or when it is not running) it is disabled
// and shows only "voicevox_not_found", and the sample cannot be played.
class GeneralViewController : public QWidget
{
    Q_OBJECT
public:
    struct SpeakerPopUpItem {
        int speakerId = 0; // the engine's style id
        QString name;

        bool operator==(const SpeakerPopUpItem &) const = default;
    };

    // The pane as its scene makes it: the real speech engine, the sound device.
    explicit GeneralViewController(QWidget *parent = nullptr);
    GeneralViewController(std::shared_ptr<VoicevoxWrapperType> voicevoxWrapper, std::unique_ptr<AudioOutput> player,
                          QWidget *parent = nullptr);
    ~GeneralViewController() override;

    // The one pane of the application, made from its scene on first use.
    static GeneralViewController &shared();

    const QList<SpeakerPopUpItem> &speakerPopUpItems() const { return m_speakerPopUpItems; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildBrowserInUseBox();
    void buildCommentSpeakingBox();
    void buildMiscBox();
    void bindSettings(UserDefaults &defaults);

    void resetSpeakerPopUpButton();
    void requestSpeakers();
    void updateSpeakerPopUpButton(const VoicevoxWrapperType::SpeakersResult &result);
    void fillSpeakerPopUpButton();
    void speakerPopUpButtonChanged(int index);
    void speakSampleButtonPressed();
    void speakSample(const VoicevoxWrapperType::AudioResult &result);
    void voicevoxSiteButtonPressed();
    void setSampleInProgress(bool inProgress);

    QGroupBox *m_browserInUseBox = nullptr;
    QButtonGroup *m_browserInUseMatrix = nullptr;
    QCheckBox *m_enableBrowserTabSelectionSyncButton = nullptr;
    QRadioButton *m_chromeButtonCell = nullptr;
    QRadioButton *m_safariButtonCell = nullptr;
    QGroupBox *m_commentSpeakingBox = nullptr;
    QLabel *m_speakVolumeTitleTextField = nullptr;
    QLabel *m_speakVolumeValueTextField = nullptr;
    QSlider *m_speakVolumeSlider = nullptr;
    QCheckBox *m_enableSpeakNameButton = nullptr;
    QCheckBox *m_enableSpeakGiftButton = nullptr;
    QCheckBox *m_enableSpeakAdButton = nullptr;
    QLabel *m_speakerTitleTextField = nullptr;
    QPushButton *m_voicevoxSiteButton = nullptr;
    QComboBox *m_speakerPopUpButton = nullptr;
    QPushButton *m_speakSampleButton = nullptr;
    QProgressBar *m_speakSampleProgressIndicator = nullptr;
    QGroupBox *m_miscBox = nullptr;
    QCheckBox *m_enableEmotionMessageButton = nullptr;
    QCheckBox *m_enableLiveNotificationButton = nullptr;
    QCheckBox *m_enableDebugMessageButton = nullptr;
    QList<SpeakerPopUpItem> m_speakerPopUpItems;
    std::shared_ptr<VoicevoxWrapperType> m_voicevoxWrapper;
    // Made at the first sample when none was handed in.
    std::unique_ptr<AudioOutput> m_player;
};
