#pragma once

// Fakes of what a main window is made of, so a real window can be driven by
// a scripted session: each records what the window asked of it.

#include "FakeNicoSessionParts.h"

#include "Managers/CommentDetector/KusaCommentDetector.h"
#include "Managers/CommentDetector/StoreCommentDetector.h"
#include "Managers/LiveThumbnailManager/LiveThumbnailManager.h"
#include "Managers/NotificationPresenter/NotificationPresenter.h"
#include "Managers/RankingManager/RankingManager.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

// A session whose program, names and icons the test sets; nickname look-ups
// wait until the test answers them.
class ScriptedNicoManager : public StubNicoManager
{
public:
    struct Lookup {
        QString userId;
        UsernameCompletion completion;
    };

    std::optional<Live> currentLive;
    QHash<QString, QString> cachedNames;
    // Icons are "<iconBase><id>.jpg"; without a base nobody has an icon.
    QString iconBase;
    QList<Lookup> lookups;
    QStringList connects;
    QList<NicoDisconnectContext> disconnects;
    // Also told of each disconnect, for a test that looks after the session
    // (and its records) went away with its window.
    std::function<void(const NicoDisconnectContext &)> onDisconnect;
    int logoutCount = 0;
    QList<NicoReconnectReason> reconnects;
    struct Post {
        QString text;
        bool anonymously;
    };
    QList<Post> posts;
    // What comment() answers: whether the post went out.
    bool sendsComments = true;
    int expiredTokenInjections = 0;

    void connect(const QString &liveProgramId, const NicoConnectContext &) override { connects << liveProgramId; }
    void disconnect(const NicoDisconnectContext &context) override
    {
        disconnects << context;
        if (onDisconnect)
            onDisconnect(context);
    }
    void reconnect(NicoReconnectReason reason) override { reconnects << reason; }
    bool comment(const QString &text, bool anonymously) override
    {
        posts.append({text, anonymously});
        return sendsComments;
    }
    void injectExpiredAccessToken() override { ++expiredTokenInjections; }
    std::optional<Live> live() const override { return currentLive; }
    void resolveUsername(const QString &userId, UsernameCompletion completion) override;
    std::optional<QString> cachedUsername(const QString &userId) const override;
    // An icon address for digit-only ids.
    std::optional<QUrl> userIconUrl(const QString &userId) const override;
    void logout() override { ++logoutCount; }

    // Answers the oldest waiting look-up.
    void answerLookup(const std::optional<QString> &nickname);
    // Answers every waiting look-up of `userId` (the table's cells may have
    // asked too, and again on every redraw); how many there were.
    int answerLookupsOf(const QString &userId, const std::optional<QString> &nickname);
};

class RecordingThumbnailManager : public LiveThumbnailManagerType
{
public:
    QStringList starts;
    int stopCount = 0;
    bool running = false;

    void start(const QString &liveProgramId, LiveThumbnailManagerDelegate *) override
    {
        starts << liveProgramId;
        running = true;
    }
    void stop() override
    {
        ++stopCount;
        running = false;
    }
};

class RecordingKusaDetector : public KusaCommentDetectorType
{
public:
    int startCount = 0;
    int stopCount = 0;
    bool running = false;
    QList<Chat> added;

    void start(KusaCommentDetectorDelegate *) override
    {
        ++startCount;
        running = true;
    }
    void stop() override
    {
        ++stopCount;
        running = false;
    }
    void add(const Chat &chat) override { added << chat; }
};

class ScriptedStoreDetector : public StoreCommentDetectorType
{
public:
    bool answer = false;
    int detectCount = 0;
    bool detect(const Chat &) override
    {
        ++detectCount;
        return answer;
    }
};

class RecordingRankingManager : public RankingManagerType
{
public:
    QStringList registrations;
    int removeCount = 0;
    bool running = false;

    void addDelegate(RankingManagerDelegate *, const QString &liveProgramId) override
    {
        registrations << liveProgramId;
        running = true;
    }
    void removeDelegate(RankingManagerDelegate *) override
    {
        ++removeCount;
        running = false;
    }
    bool isQueryTimerRunning() const override { return running; }
};

class RecordingNotificationPresenter : public NotificationPresenterProtocol
{
public:
    struct Shown {
        std::optional<QString> title;
        std::optional<QString> body;
        std::optional<QString> liveProgramId;
        std::optional<QUrl> imageUrl;
    };
    QList<Shown> shown;

    ClickHandler notificationClicked() const override { return {}; }
    void setNotificationClicked(ClickHandler) override {}
    void configure() override {}
    void show(const std::optional<QString> &title, const std::optional<QString> &body,
              const std::optional<QString> &liveProgramId, const std::optional<QUrl> &jpegImageUrl) override
    {
        shown.append({title, body, liveProgramId, jpegImageUrl});
    }
};
