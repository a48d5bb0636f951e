#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// One program of the fake service as a test scripts it: what the REST
// look-ups say about it and how its comment stream behaves, faults included.
// Times are seconds of the fake's wall clock, counted from the moment the
// program is added to the service ("start").
struct FakeProgram
{
    QString liveProgramId = QStringLiteral("lv123456789");
    QString title = QStringLiteral("テスト番組：ループバック配信");
    QString providerName = QStringLiteral("テスト配信者");
    QString providerId = QStringLiteral("2525");

    // A program that ended before start (status ENDED): its whole stream lies
    // in the past and its last View names no next position.
    bool isTimeShift = false;

    // Comments before start, spread over the history; the stream begins this
    // many seconds before start (a time-shift lasted this long).
    int historyComments = 20;
    double historySeconds = 160;

    // Live comments from start on: how many a second, and how many in all
    // (negative: no end to them).
    double liveRate = 1.0;
    int liveComments = -1;
    // The program ends this many seconds after start: its segment then
    // carries the program-ended state and the program answer says ENDED.
    std::optional<double> endsAfter;
    // A gift after every this many live comments (0: none).
    int giftEvery = 0;

    // Faults of the stream, each shown once. A truncated body ends properly
    // (chunked) but inside a frame:
    // the first serving of this history segment (0: the first) stops halfway;
    std::optional<int> truncatedHistorySegment;
    // the first serving of this live segment stops inside its second comment;
    std::optional<int> truncatedLiveSegment;
    // the first this many View requests answer HTTP 429 with this Retry-After.
    int rateLimitedViews = 0;
    QByteArray retryAfter = "1";
};
