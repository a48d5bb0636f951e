#pragma once

#include "FakeHttpServer.h"
#include "FakeProgram.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class Scheduler;

// A comment, gift or posted comment as the fake's stream carries it.
struct FakeComment
{
    enum class Kind { comment, gift };
    Kind kind = Kind::comment;
    int no = 0;          // running number of the program's comments; 0 for a gift
    QString text;        // the comment, or the gift's item name
    QString userId;      // a numeric id, or a hashed "a:…" one
    double at = 0;       // wall-clock seconds
    bool posted = false; // came in through the watch socket
};

// The comment stream of one program of the fake service: its View and
// segment resources and the comments they carry, on the fake's clock.
//
// Positions lie on one grid of 16-second segments. A View names one segment
// and the next position; the segments before start hold the history and are
// answered at once, a live View is answered when its position has come and
// its segment streams each comment at its moment, ending with the
// program-ended state when the program ends inside it. A time-shift lies in
// the past and its last View names no next position.
//
//   GET {stream host}/view/lv1?at=...  -> answerView(request)
//   GET {stream host}/segment/lv1/7    -> answerSegment(7)
//   stream.post(text, userId);          // comes back with the live segment
//   stream.servedComments();            // what went out whole, in order
class FakeCommentStream
{
public:
    static constexpr int segmentSeconds = 16;

    FakeCommentStream(FakeProgram program, const QString &origin, std::shared_ptr<Scheduler> scheduler,
                      std::function<QDateTime()> wallClock);
    ~FakeCommentStream();
    FakeCommentStream(const FakeCommentStream &) = delete;
    FakeCommentStream &operator=(const FakeCommentStream &) = delete;

    const FakeProgram &program() const { return m_program; }
    QUrl viewUrl() const;
    QUrl segmentUrl(int index) const;

    // The program's schedule, wall-clock seconds.
    qint64 beginTime() const { return m_begin; }
    qint64 openTime() const { return m_begin - 300; }
    qint64 endTime() const;
    bool hasEnded() const;

    // A viewer's comment at this moment; the live segment of the moment
    // carries it to every watcher.
    void post(const QString &text, const QString &userId);

    FakeHttpResponse answerView(const FakeHttpRequest &request);
    FakeHttpResponse answerSegment(int index);

    // Every comment whose frame went out whole at least once, in the order
    // of its first serving.
    QList<FakeComment> servedComments() const;
    // The `at` of every View request, in order.
    QList<qint64> viewPositions() const { return m_viewPositions; }
    int commentCount() const { return m_nextNo - 1; }

private:
    struct LiveFeed;

    double nowSeconds() const;
    qint64 position(int index) const { return m_begin + qint64(index) * segmentSeconds; }
    int indexAt(qint64 at) const;
    bool viewHasNext(int index) const;
    int liveIndex(int index) const;
    QByteArray viewBody(int index) const;

    void materializeLiveComments(double now);
    std::optional<double> nextLiveCommentAt() const;
    FakeComment makeComment(FakeComment::Kind kind, double at, const QString &text, const QString &userId);

    FakeHttpResponse pastSegment(int index);
    void startFeed(int index, std::shared_ptr<FakeHttpResponder> responder);
    void feed(std::shared_ptr<LiveFeed> liveFeed);
    void endFeed(std::shared_ptr<LiveFeed> liveFeed);
    void answerViewLater(int index, std::shared_ptr<FakeHttpResponder> responder);

    QByteArray frameOf(const FakeComment &comment) const;
    QByteArray endedFrame() const;
    void noteServed(int archiveIndex);

    FakeProgram m_program;
    QString m_origin;
    std::shared_ptr<Scheduler> m_scheduler;
    std::function<QDateTime()> m_wallClock;
    qint64 m_start = 0;
    qint64 m_begin = 0;
    std::optional<double> m_end;

    QList<FakeComment> m_comments; // in time order
    int m_nextNo = 1;
    int m_liveGenerated = 0;
    int m_giftCount = 0;

    QList<int> m_servedOrder;
    QSet<int> m_served;
    QList<qint64> m_viewPositions;
    int m_rateLimitsLeft = 0;
    bool m_historyTruncationLeft = false;
    bool m_liveTruncationLeft = false;

    QList<std::shared_ptr<LiveFeed>> m_feeds;
    struct WaitingView;
    QList<std::shared_ptr<WaitingView>> m_waitingViews;
};
