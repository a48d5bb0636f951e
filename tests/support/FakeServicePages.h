#pragma once

#include "FakeHttpServer.h"

#include <QHash>
#include <QString>
#include <functional>
#include <optional>

// The web pages and pictures of the fake service:
//   {live}/watch/<id>          the watch page; its og:image names the thumbnail
//   {image}/...                a picture for every address (icons, thumbnails,
//                              gift pictures), its colour taken from the path
//   {ranking}/live/ajax.cgi    the ranking pages, 20 entries each
//   {ad}/..., {mainWeb}/...    plain pages (ad and gift pages, user pages)
class FakeServicePages
{
public:
    struct Hosts {
        FakeHttpServer &live;
        FakeHttpServer &image;
        FakeHttpServer &ranking;
        FakeHttpServer &ad;
        FakeHttpServer &mainWeb;
    };
    // The title of a program the service knows, none for an unknown id.
    using ProgramTitle = std::function<std::optional<QString>(const QString &liveProgramId)>;

    FakeServicePages(Hosts hosts, ProgramTitle programTitle);

    // The program's place in the ranking (1 to 100); unranked by default.
    void setRank(const QString &liveProgramId, int rank) { m_ranks.insert(liveProgramId, rank); }

    QUrl watchPageUrl(const QString &liveProgramId) const;
    QUrl thumbnailUrl(const QString &liveProgramId) const;

    // The picture served for `path`: a PNG of one colour with a lighter square.
    static QByteArray picture(const QString &path);

private:
    FakeHttpResponse watchPage(const FakeHttpRequest &request) const;
    FakeHttpResponse rankingPage(const FakeHttpRequest &request) const;

    Hosts m_hosts;
    ProgramTitle m_programTitle;
    QHash<QString, int> m_ranks;
};
