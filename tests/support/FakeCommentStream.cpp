/*
 * Plays a program's comment stream from a script, driven by an injected clock and scheduler. A
 * View request names a moment and gets the address of the segment holding it plus, unless it is
 * the last, the position of the next; a segment request gets a finished body for the past or a
 * feed that stays open while time runs. All bodies draw on one archive, m_comments, kept in time
 * order and referred to by index. Live comments enter it lazily, so code that reads it for the
 * present first calls materializeLiveComments().
 */
#include "FakeCommentStream.h"

#include "Infrastructures/Async/Scheduler.h"
#include "NdgrStreamFixtures.h"

#include <cmath>

using namespace NdgrFixtures;

namespace {

// The stream's history is what lies more than this far before the moment a
// client starts reading; the fake puts its history comments before it.
constexpr qint64 historyMargin = 64;

// Number 5 gives a:anon2, 10 gives a:anon1, and 8 gives 1001; the regulars span 1000 to 1006.
// frameOf() tells the two kinds apart by whether the id parses as a number.
QString userIdFor(int no)
{
    // Every fifth commenter is anonymous; the others are a handful of regulars.
    if (no % 5 == 0)
        return QStringLiteral("a:anon%1").arg(no % 3);
    return QString::number(1000 + no % 7);
}

// Splits fractional seconds into the two protobuf fields: 12.25 becomes 12 seconds and 250000000
// nanos.
void setServerTime(edge::ChunkedMessage &message, double at)
{
    const double seconds = std::floor(at);
    message.mutable_meta()->mutable_at()->set_seconds(qint64(seconds));
    message.mutable_meta()->mutable_at()->set_nanos(int((at - seconds) * 1e9));
}

} // namespace

// One segment response still being written. m_feeds holds it between wake-ups, and `next`
// remembers how far into the archive it has got, so each feed() call continues where the last one
// stopped.
struct FakeCommentStream::LiveFeed
{
    std::shared_ptr<FakeHttpResponder> responder;
    int index = 0;
    double from = 0;
    double until = 0;
    int next = 0;      // archive index of the next comment to send
    int sent = 0;      // comments sent by this serving
    bool truncate = false;
    ScheduledWork wake;
};

// A View request held until its moment comes; the entry in m_waitingViews keeps it and its
// scheduled work alive.
struct FakeCommentStream::WaitingView
{
    std::shared_ptr<FakeHttpResponder> responder;
    ScheduledWork due;
};

FakeCommentStream::FakeCommentStream(FakeProgram program, const QString &origin, std::shared_ptr<Scheduler> scheduler,
                                     std::function<QDateTime()> wallClock)
    : m_program(std::move(program))
    , m_origin(origin)
    , m_scheduler(std::move(scheduler))
    , m_wallClock(std::move(wallClock))
{
    m_start = m_wallClock().toSecsSinceEpoch();
    // At least one segment, even with no history, so that m_begin lies before m_start.
    const int historySegments = std::max(1, int(std::ceil(m_program.historySeconds / segmentSeconds)));
    double historyEnd = 0;
    if (m_program.isTimeShift) {
        // Over an hour ago, so that the whole stream counts as history.
        m_begin = m_start - 3600 - qint64(historySegments) * segmentSeconds;
        m_end = double(m_begin + qint64(historySegments) * segmentSeconds);
        historyEnd = *m_end;
    } else {
        m_begin = m_start - qint64(historySegments) * segmentSeconds;
        if (m_program.endsAfter)
            m_end = double(m_start) + *m_program.endsAfter;
        // With a history shorter than the margin this falls back to one second after m_begin,
        // which keeps the span for the comments positive.
        historyEnd = double(std::max(m_begin + 1, m_start - historyMargin));
    }
    for (int i = 0; i < m_program.historyComments; ++i) {
        // Each comment sits in the middle of an equal slice: four comments over 80 seconds land at
        // 10, 30, 50 and 70. None falls on either edge of the span.
        const double at = double(m_begin) + (i + 0.5) * (historyEnd - double(m_begin)) / m_program.historyComments;
        // Read before makeComment() advances it, so the text, the user id and the comment's own
        // number agree.
        const int no = m_nextNo;
        m_comments.append(makeComment(FakeComment::Kind::comment, at, QStringLiteral("履歴コメント%1").arg(no), userIdFor(no)));
    }
    // These are used up as requests come in, so a client that retries gets a normal answer in the
    // end.
    m_rateLimitsLeft = m_program.rateLimitedViews;
    m_historyTruncationLeft = m_program.truncatedHistorySegment.has_value();
    m_liveTruncationLeft = m_program.truncatedLiveSegment.has_value() && !m_program.isTimeShift;
}

FakeCommentStream::~FakeCommentStream() = default;

QUrl FakeCommentStream::viewUrl() const
{
    return QUrl(m_origin + QStringLiteral("/view/") + m_program.liveProgramId);
}

QUrl FakeCommentStream::segmentUrl(int index) const
{
    return QUrl(m_origin + QStringLiteral("/segment/%1/%2").arg(m_program.liveProgramId).arg(index));
}

qint64 FakeCommentStream::endTime() const
{
    // A program without a scripted end is scheduled to run an hour past start.
    return m_end ? qint64(std::ceil(*m_end)) : m_start + 3600;
}

bool FakeCommentStream::hasEnded() const
{
    return m_end && nowSeconds() >= *m_end;
}

double FakeCommentStream::nowSeconds() const
{
    return double(m_wallClock().toMSecsSinceEpoch()) / 1000.0;
}

// Rounds down, and moments before the beginning count as segment 0. With m_begin 1000 and
// 16-second segments, 1015 is in segment 0 and 1016 in segment 1.
int FakeCommentStream::indexAt(qint64 at) const
{
    if (at <= m_begin)
        return 0;
    return int((at - m_begin) / segmentSeconds);
}

// Counts from the segment that holds m_start, which is 0; history segments come out negative.
int FakeCommentStream::liveIndex(int index) const
{
    return index - indexAt(m_start);
}

bool FakeCommentStream::viewHasNext(int index) const
{
    if (!m_end)
        return true;
    // The segment that holds the end (or, for a time-shift, the last moment) is the last one.
    const double last = m_program.isTimeShift ? *m_end - 1 : *m_end;
    // A time-shift ends exactly on a segment border, where the following segment would be empty;
    // taking one second off excludes it. If the end is 1048 and the next position is also 1048,
    // then 1048 <= 1047 fails and the list stops. A live end on a border still gets that next
    // segment, because it holds the end.
    return position(index + 1) <= last;
}

QByteArray FakeCommentStream::viewBody(int index) const
{
    std::vector<edge::ChunkedEntry> entries{segmentEntry(segmentUrl(index).toString())};
    if (viewHasNext(index))
        entries.push_back(nextEntry(position(index + 1)));
    return frames(entries);
}

// Takes the next number for ordinary comments; gifts leave the numbering untouched.
FakeComment FakeCommentStream::makeComment(FakeComment::Kind kind, double at, const QString &text, const QString &userId)
{
    FakeComment comment;
    comment.kind = kind;
    comment.at = at;
    comment.text = text;
    comment.userId = userId;
    if (kind == FakeComment::Kind::comment)
        comment.no = m_nextNo++;
    return comment;
}

// The moment of the next scripted comment not yet in the archive, or none when the script is
// exhausted. At a rate of 2 they fall at 0, 0.5 and 1 second after the start. A negative
// liveComments means no limit, and a comment due exactly at the end is dropped.
std::optional<double> FakeCommentStream::nextLiveCommentAt() const
{
    if (m_program.isTimeShift || m_program.liveRate <= 0)
        return std::nullopt;
    if (m_program.liveComments >= 0 && m_liveGenerated >= m_program.liveComments)
        return std::nullopt;
    const double at = double(m_start) + m_liveGenerated / m_program.liveRate;
    if (m_end && at >= *m_end)
        return std::nullopt;
    return at;
}

void FakeCommentStream::materializeLiveComments(double now)
{
    // Live comments are numbered as their moment comes, so that comments
    // posted in between keep the numbers in time order.
    while (const auto at = nextLiveCommentAt()) {
        if (*at > now)
            break;
        ++m_liveGenerated;
        const int no = m_nextNo;
        m_comments.append(makeComment(FakeComment::Kind::comment, *at, QStringLiteral("コメント%1").arg(no), userIdFor(no)));
        // With giftEvery 3 a gift follows the third, sixth and ninth scripted comment, at the same
        // moment as that comment. Posted comments do not count.
        if (m_program.giftEvery > 0 && m_liveGenerated % m_program.giftEvery == 0) {
            ++m_giftCount;
            m_comments.append(makeComment(FakeComment::Kind::gift, *at, QStringLiteral("テストギフト%1").arg(m_giftCount),
                                          QString::number(1000 + m_giftCount % 7)));
        }
    }
}

void FakeCommentStream::post(const QString &text, const QString &userId)
{
    const double now = nowSeconds();
    // Comments already due must enter first: appending the posted one before them would break the
    // time order of both the archive and the numbers.
    materializeLiveComments(now);
    FakeComment comment = makeComment(FakeComment::Kind::comment, now, text, userId);
    comment.posted = true;
    m_comments.append(comment);
    // Iterates over a copy, because feed() may end a feed and remove it from m_feeds.
    const auto feeds = m_feeds;
    for (const auto &liveFeed : feeds)
        feed(liveFeed);
}

QByteArray FakeCommentStream::frameOf(const FakeComment &comment) const
{
    data::NicoliveMessage payload;
    std::string metaId;
    if (comment.kind == FakeComment::Kind::gift) {
        auto *gift = payload.mutable_gift();
        gift->set_item_id(QStringLiteral("item-%1").arg(qHash(comment.text) % 100000).toStdString());
        gift->set_advertiser_user_id(comment.userId.toLongLong());
        gift->set_advertiser_name(QStringLiteral("ギフト主%1").arg(comment.userId).toStdString());
        gift->set_point(500);
        gift->set_item_name(comment.text.toStdString());
        metaId = QStringLiteral("g%1").arg(qint64(comment.at * 1000)).toStdString();
    } else {
        auto *chat = payload.mutable_chat();
        chat->set_no(comment.no);
        chat->set_content(comment.text.toStdString());
        // In hundredths of a second from openTime(): a comment 12.5 seconds after it gets 1250.
        chat->set_vpos(int((comment.at - double(openTime())) * 100));
        bool numeric = false;
        const qint64 raw = comment.userId.toLongLong(&numeric);
        if (numeric)
            chat->set_raw_user_id(raw);
        else
            chat->set_hashed_user_id(comment.userId.toStdString());
        if (comment.no % 3 == 0)
            chat->set_account_status(data::Chat::Premium);
        // Built from the number, so a comment keeps the same id however often its segment is
        // served; gifts, which have no number, use their time in milliseconds.
        metaId = QStringLiteral("c%1").arg(comment.no).toStdString();
    }
    edge::ChunkedMessage message = wrap(metaId, payload);
    setServerTime(message, comment.at);
    return frame(message);
}

QByteArray FakeCommentStream::endedFrame() const
{
    edge::ChunkedMessage message = endedState("ended");
    setServerTime(message, m_end.value_or(nowSeconds()));
    return frame(message);
}

// Records the first serving only, so a segment fetched again after a cut adds just the comments
// that had not gone out whole. Archive indices can serve as keys because comments are appended at
// the end.
void FakeCommentStream::noteServed(int archiveIndex)
{
    if (m_served.contains(archiveIndex))
        return;
    m_served.insert(archiveIndex);
    m_servedOrder.append(archiveIndex);
}

QList<FakeComment> FakeCommentStream::servedComments() const
{
    QList<FakeComment> served;
    for (const int index : m_servedOrder)
        served.append(m_comments[index]);
    return served;
}

FakeHttpResponse FakeCommentStream::answerView(const FakeHttpRequest &request)
{
    const qint64 at = request.query.queryItemValue(QStringLiteral("at")).toLongLong();
    // Noted before the rate limit is applied, so refused requests appear in the positions as well.
    m_viewPositions.append(at);
    if (m_rateLimitsLeft > 0) {
        --m_rateLimitsLeft;
        return FakeHttpResponse::status(429).header("Retry-After", m_program.retryAfter);
    }
    // A missing or non-numeric `at` has become 0 and leads to the first segment.
    const int index = indexAt(at);
    if (!m_program.isTimeShift && double(position(index)) > nowSeconds())
        return FakeHttpResponse::heldBy([this, index](std::shared_ptr<FakeHttpResponder> responder) {
            answerViewLater(index, std::move(responder));
        });
    return FakeHttpResponse::stream().chunk(viewBody(index));
}

void FakeCommentStream::answerViewLater(int index, std::shared_ptr<FakeHttpResponder> responder)
{
    // A View of a moment yet to come is answered when that moment comes.
    auto waiting = std::make_shared<WaitingView>();
    waiting->responder = std::move(responder);
    // The scheduled work is stored inside `waiting`; capturing a strong pointer would make the two
    // keep each other alive.
    std::weak_ptr<WaitingView> weak = waiting;
    waiting->due = m_scheduler->schedule(double(position(index)) - nowSeconds(), [this, weak, index] {
        const auto view = weak.lock();
        if (!view)
            return;
        // Taken off the list before replying, since ending the body can let the connection bring
        // its next request; `view` keeps the responder alive until then.
        m_waitingViews.removeAll(view);
        view->responder->sendHeaders(200, {{"Content-Type", "application/octet-stream"}});
        view->responder->sendChunk(viewBody(index));
        view->responder->endBody();
    });
    m_waitingViews.append(waiting);
}

FakeHttpResponse FakeCommentStream::answerSegment(int index)
{
    const double now = nowSeconds();
    materializeLiveComments(now);
    const double until = double(position(index + 1));
    // A program that ended partway through a segment has nothing more to add to it, so it is
    // served as finished although its `until` may lie ahead.
    const bool endedInside = m_end && *m_end < until && *m_end <= now;
    if (m_program.isTimeShift || until <= now || endedInside)
        return pastSegment(index);
    return FakeHttpResponse::heldBy([this, index](std::shared_ptr<FakeHttpResponder> responder) {
        startFeed(index, std::move(responder));
    });
}

FakeHttpResponse FakeCommentStream::pastSegment(int index)
{
    const double from = double(position(index));
    const double until = double(position(index + 1));
    QList<int> inside;
    // The lower bound is included and the upper is not, so a comment on a border belongs to the
    // later segment alone.
    for (int i = 0; i < m_comments.size(); ++i) {
        if (m_comments[i].at >= from && m_comments[i].at < until)
            inside.append(i);
    }
    const bool truncate = m_historyTruncationLeft && index == *m_program.truncatedHistorySegment && !inside.isEmpty();
    // Of five comments, two go out whole and the third is cut in half; a single comment leaves
    // none whole and is itself cut.
    const qsizetype whole = truncate ? inside.size() / 2 : inside.size();
    QByteArray body;
    for (qsizetype i = 0; i < whole; ++i) {
        body += frameOf(m_comments[inside[i]]);
        noteServed(inside[i]);
    }
    if (truncate) {
        // Cleared so that the next request for this segment gets it in full. The cut comment is
        // not noted as served.
        m_historyTruncationLeft = false;
        const QByteArray cut = frameOf(m_comments[inside[whole]]);
        return FakeHttpResponse::stream().chunk(body + cut.left(cut.size() / 2));
    }
    // An end exactly at `until` belongs to the next segment, which then carries the ended state.
    if (!m_program.isTimeShift && m_end && *m_end < until)
        body += endedFrame();
    return FakeHttpResponse::stream().chunk(body);
}

void FakeCommentStream::startFeed(int index, std::shared_ptr<FakeHttpResponder> responder)
{
    auto liveFeed = std::make_shared<LiveFeed>();
    liveFeed->responder = std::move(responder);
    liveFeed->index = index;
    liveFeed->from = double(position(index));
    liveFeed->until = double(position(index + 1));
    // Skips earlier segments' comments. Those of this segment that are already in the archive go
    // out at once with the first feed() call.
    while (liveFeed->next < m_comments.size() && m_comments[liveFeed->next].at < liveFeed->from)
        ++liveFeed->next;
    if (m_liveTruncationLeft && liveIndex(index) == *m_program.truncatedLiveSegment) {
        liveFeed->truncate = true;
        m_liveTruncationLeft = false;
    }
    // Registered before feeding, since feed() may finish this feed straight away and take it off
    // the list again.
    m_feeds.append(liveFeed);
    liveFeed->responder->sendHeaders(200, {{"Content-Type", "application/octet-stream"}});
    feed(liveFeed);
}

// Sends what has become due, then either finishes the response or schedules its own next call.
// Both the timer and post() lead here, so it has to cope with being called when nothing is new.
void FakeCommentStream::feed(std::shared_ptr<LiveFeed> liveFeed)
{
    if (!liveFeed->responder->isConnected()) {
        endFeed(liveFeed);
        return;
    }
    const double now = nowSeconds();
    materializeLiveComments(now);
    while (liveFeed->next < m_comments.size() && m_comments[liveFeed->next].at < liveFeed->until) {
        const QByteArray bytes = frameOf(m_comments[liveFeed->next]);
        // The cut hits the second comment of this serving: the first arrives whole, then half a
        // frame, then the end of the body. With fewer than two comments the segment ends normally.
        if (liveFeed->truncate && liveFeed->sent == 1) {
            endFeed(liveFeed);
            liveFeed->responder->sendChunk(bytes.left(bytes.size() / 2));
            liveFeed->responder->endBody();
            return;
        }
        liveFeed->responder->sendChunk(bytes);
        noteServed(liveFeed->next);
        ++liveFeed->next;
        ++liveFeed->sent;
    }
    // Checked after the loop, so the last comments precede the ended state.
    if (m_end && now >= *m_end && *m_end < liveFeed->until) {
        endFeed(liveFeed);
        liveFeed->responder->sendChunk(endedFrame());
        liveFeed->responder->endBody();
        return;
    }
    if (now >= liveFeed->until) {
        // Ending the body lets the connection read its next request, which
        // may start another feed: this one is gone by then.
        endFeed(liveFeed);
        liveFeed->responder->endBody();
        return;
    }
    // Sleeps until the earliest event that matters: with the segment ending at 1016, the program
    // at 1012 and the next comment at 1010.5, it wakes at 1010.5. Posted comments need no wake-up,
    // as post() feeds at once.
    double wakeAt = liveFeed->until;
    if (const auto next = nextLiveCommentAt())
        wakeAt = std::min(wakeAt, *next);
    if (m_end)
        wakeAt = std::min(wakeAt, *m_end);
    std::weak_ptr<LiveFeed> weak = liveFeed;
    liveFeed->wake = m_scheduler->schedule(wakeAt - now, [this, weak] {
        if (const auto pending = weak.lock())
            feed(pending);
    });
}

// Drops the list's hold on the feed and its pending wake-up. The response itself is left open:
// callers that still have a client end the body afterwards.
void FakeCommentStream::endFeed(std::shared_ptr<LiveFeed> liveFeed)
{
    liveFeed->wake.cancel();
    m_feeds.removeAll(liveFeed);
}
