/*
 * Wires a set of loopback servers into one service whose answers agree with each other. The
 * constructor creates a server for each origin key, hands some of them to the account and page
 * fakes, and routes the rest to the answer methods here. A client then goes from step to step: the
 * program answer describes the broadcast, the endpoint answer gives a socket URL, and the socket's
 * reply gives the view URL of the comment stream. The shared state is the list of streams, looked
 * up by program id at each of these steps, so a program must be added before a client asks for it.
 */
#include "FakeLiveService.h"

#include "Infrastructures/Async/Scheduler.h"
#include "Infrastructures/ServiceHosts.h"
#include "Managers/AuthManager/AuthSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The hosts that are origins in the settings (the speech engine has its own fake).
constexpr const char *originKeys[] = {
    ServiceHosts::serviceApiKey, ServiceHosts::serviceOAuthKey,  ServiceHosts::serviceLiveKey,
    ServiceHosts::serviceImageKey, ServiceHosts::serviceAdKey,   ServiceHosts::serviceMainWebKey,
    ServiceHosts::makerWebKey,   ServiceHosts::makerCallbackKey, ServiceHosts::rankingSiteKey,
};

// Takes whole seconds since the epoch and writes them in UTC, so the text does not depend on the
// machine's time zone: 1700000000 becomes 2023-11-14T22:13:20Z.
QString iso(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The status goes out twice, as the HTTP status and inside the body: metaError(404, "NOT_FOUND")
// sends {"meta":{"errorCode":"NOT_FOUND","status":404}}.
FakeHttpResponse metaError(int status, const char *code)
{
    return FakeHttpResponse::json(status, compact(QJsonObject{
        {QStringLiteral("meta"), QJsonObject{{QStringLiteral("status"), status}, {QStringLiteral("errorCode"), QLatin1String(code)}}}}));
}

QJsonObject okMeta()
{
    return QJsonObject{{QStringLiteral("status"), 200}};
}

} // namespace

FakeLiveService::FakeLiveService(Options options)
    : m_options(std::move(options))
{
    // The defaults are filled in first because the servers below, and later each stream, receive
    // these same two values.
    if (!m_options.scheduler)
        m_options.scheduler = Scheduler::main();
    if (!m_options.wallClock)
        m_options.wallClock = [] { return QDateTime::currentDateTimeUtc(); };
    // The map has to be complete before the host() calls further down, since host() aborts on a
    // key it does not hold.
    for (const char *key : originKeys) {
        auto server = std::make_unique<FakeHttpServer>();
        server->setScheduler(m_options.scheduler);
        m_hosts.emplace(QString::fromLatin1(key), std::move(server));
    }
    m_streamHost.setScheduler(m_options.scheduler);
    m_speechEngine = std::make_unique<FakeSpeechEngine>();
    // The account and page fakes get references to servers that m_hosts owns. The members are
    // declared after m_hosts, so they are destroyed before those servers.
    m_account = std::make_unique<FakeAccountHost>(host(ServiceHosts::serviceOAuthKey), host(ServiceHosts::makerWebKey),
                                                  host(ServiceHosts::makerCallbackKey));
    // The title is looked up when a page asks for it, so programs added after construction are
    // found too; an unknown id gives nullopt.
    m_pages = std::make_unique<FakeServicePages>(
        FakeServicePages::Hosts{host(ServiceHosts::serviceLiveKey), host(ServiceHosts::serviceImageKey),
                                host(ServiceHosts::rankingSiteKey), host(ServiceHosts::serviceAdKey),
                                host(ServiceHosts::serviceMainWebKey)},
        [this](const QString &liveProgramId) -> std::optional<QString> {
            if (const FakeCommentStream *found = stream(liveProgramId))
                return found->program().title;
            return std::nullopt;
        });
    installRestRoutes();
    m_streamHost.on("GET", QStringLiteral("/*")).handle([this](const FakeHttpRequest &r) { return streamAnswer(r); });
    m_watchSocket.onText = [this](int client, const QString &text) { watchSocketText(client, text); };
}

FakeLiveService::~FakeLiveService()
{
    // The QPointer is null if the store was destroyed first, and then nothing is left to clean.
    // The keys are removed, not set back to earlier values. settings() still works here because
    // members outlive the destructor's body.
    if (m_pointedStore) {
        for (const auto &[key, value] : settings())
            m_pointedStore->removeValue(key);
    }
}

FakeCommentStream &FakeLiveService::addProgram(FakeProgram program)
{
    // An id stays unique in the list: adding it again drops the old stream, so references to that
    // one must no longer be used. The new stream goes to the end; after A, B and A again the order
    // is B, A and stream() returns B. This has to come before the move below, which may empty the
    // id being compared.
    m_streams.removeIf([&](const auto &existing) { return existing->program().liveProgramId == program.liveProgramId; });
    auto added = std::make_shared<FakeCommentStream>(std::move(program), m_streamHost.origin(), m_options.scheduler,
                                                     m_options.wallClock);
    m_streams.append(added);
    // The browser's tab shows the watch page of a program that is alone in the list. Adding a
    // second one leaves the tab where it is; replacing the only one points it at the new title.
    if (m_streams.size() == 1)
        m_browser.setCurrentTab(m_pages->watchPageUrl(added->program().liveProgramId).toString(), added->program().title);
    return *added;
}

// The pointer stays owned by the list and is null for an unknown id; callers turn that into a 404
// or ignore the message.
FakeCommentStream *FakeLiveService::stream(const QString &liveProgramId) const
{
    for (const auto &candidate : m_streams) {
        if (candidate->program().liveProgramId == liveProgramId)
            return candidate.get();
    }
    return nullptr;
}

FakeCommentStream &FakeLiveService::stream() const
{
    // Needs at least one program. The assertion is absent from release builds, where first() on an
    // empty list is undefined.
    Q_ASSERT(!m_streams.isEmpty());
    return *m_streams.first();
}

QStringList FakeLiveService::programIds() const
{
    QStringList ids;
    for (const auto &candidate : m_streams)
        ids << candidate->program().liveProgramId;
    return ids;
}

FakeHttpServer &FakeLiveService::host(const char *settingsKey) const
{
    const auto found = m_hosts.find(QString::fromLatin1(settingsKey));
    // An unknown key is a mistake in the calling code, so the process stops here and callers never
    // have to check the reference.
    if (found == m_hosts.end())
        qFatal("FakeLiveService has no host for the setting %s", settingsKey);
    return *found->second;
}

// Gives twelve pairs: the nine origins in the order of originKeys, then the speech engine, the
// browser port and the client id. The values are read from the live fakes at each call.
QList<std::pair<QString, QVariant>> FakeLiveService::settings() const
{
    QList<std::pair<QString, QVariant>> values;
    for (const char *key : originKeys)
        values.append({QString::fromLatin1(key), host(key).origin()});
    values.append({QString::fromLatin1(ServiceHosts::speechEngineKey), m_speechEngine->server().origin()});
    values.append({QString::fromLatin1(ServiceHosts::browserDebuggingPortKey), int(m_browser.port())});
    values.append({QString::fromLatin1(AuthSettings::clientIdKey), m_account->clientId()});
    return values;
}

void FakeLiveService::pointSettingsAt(UserDefaults &store)
{
    for (const auto &[key, value] : settings())
        store.setValue(key, value);
    // One store is remembered, the last one passed, and that is the one the destructor cleans.
    m_pointedStore = &store;
}

bool FakeLiveService::writeSettingsFile(const QString &path) const
{
    {
        // The inner scope syncs and destroys the store before the check below. The result says
        // only that a file exists at the path, not that each value was written.
        UserDefaults file(path);
        for (const auto &[key, value] : settings())
            file.setValue(key, value);
        file.sync();
    }
    return QFile::exists(path);
}

void FakeLiveService::installRestRoutes()
{
    FakeHttpServer &api = host(ServiceHosts::serviceApiKey);
    api.on("GET", QStringLiteral("/api/v1/watch/programs")).handle([this](const FakeHttpRequest &r) { return programAnswer(r); });
    api.on("GET", QStringLiteral("/api/v1/wsendpoint")).handle([this](const FakeHttpRequest &r) {
        return watchSocketEndpointAnswer(r);
    });
    api.on("GET", QStringLiteral("/api/v1/user/nickname")).handle([this](const FakeHttpRequest &r) { return nicknameAnswer(r); });
    host(ServiceHosts::serviceOAuthKey).on("GET", QStringLiteral("/open_id/userinfo")).handle([this](const FakeHttpRequest &r) {
        return userInfoAnswer(r);
    });
}

FakeHttpResponse FakeLiveService::programAnswer(const FakeHttpRequest &request)
{
    // The token is checked before the id, so a request without a valid one gets 401 even for an
    // unknown program.
    if (!m_account->acceptsBearer(request))
        return metaError(401, "INVALID_TOKEN");
    const FakeCommentStream *found = stream(request.query.queryItemValue(QStringLiteral("nicoliveProgramId")));
    if (!found)
        return metaError(404, "NOT_FOUND");
    const FakeProgram &program = found->program();
    const QString ended = QStringLiteral("ENDED");
    // A time-shift program is ENDED from the start; any other is ON_AIR until its stream has
    // ended.
    const QString status = program.isTimeShift || found->hasEnded() ? ended : QStringLiteral("ON_AIR");
    const FakeHttpServer &image = host(ServiceHosts::serviceImageKey);
    // vposBaseTime is the opening time here and in the socket's messageServer message; the two
    // must stay equal, as a client may read either.
    const QJsonObject schedule{
        {QStringLiteral("beginTime"), iso(found->beginTime())},
        {QStringLiteral("endTime"), iso(found->endTime())},
        {QStringLiteral("openTime"), iso(found->openTime())},
        {QStringLiteral("scheduledEndTime"), iso(found->endTime())},
        {QStringLiteral("status"), status},
        {QStringLiteral("vposBaseTime"), iso(found->openTime())},
    };
    const QJsonObject provider{
        {QStringLiteral("name"), program.providerName},
        {QStringLiteral("profileUrl"), host(ServiceHosts::serviceMainWebKey).url(QStringLiteral("/user/") + program.providerId).toString()},
        {QStringLiteral("programProviderId"), program.providerId},
        {QStringLiteral("type"), QStringLiteral("user")},
        {QStringLiteral("icons"),
         QJsonObject{{QStringLiteral("uri150x150"), image.url(QStringLiteral("/provider/%1/150x150.png").arg(program.providerId)).toString()},
                     {QStringLiteral("uri50x50"), image.url(QStringLiteral("/provider/%1/50x50.png").arg(program.providerId)).toString()}}},
    };
    const QJsonObject data{
        {QStringLiteral("program"), QJsonObject{{QStringLiteral("title"), program.title},
                                                {QStringLiteral("description"), QStringLiteral("ループバックの試験放送です。")},
                                                {QStringLiteral("schedule"), schedule}}},
        {QStringLiteral("programProvider"), provider},
    };
    return FakeHttpResponse::json(200, compact(QJsonObject{{QStringLiteral("meta"), okMeta()}, {QStringLiteral("data"), data}}));
}

FakeHttpResponse FakeLiveService::userInfoAnswer(const FakeHttpRequest &request)
{
    if (!m_account->acceptsBearer(request))
        return metaError(401, "INVALID_TOKEN");
    const QString &id = m_viewer.userId;
    // The directory is the id divided by 10000 without remainder: 9000001 gives
    // /usericon/900/9000001.jpg. An id that is not a number would land in directory 0.
    const QString picture = QStringLiteral("/nicoaccount/usericon/%1/%2.jpg").arg(id.toLongLong() / 10000).arg(id);
    // Unlike the program answer, these fields sit at the top level, with no meta or data around
    // them.
    return FakeHttpResponse::json(200, compact(QJsonObject{
        {QStringLiteral("sub"), id},
        {QStringLiteral("nickname"), m_viewer.nickname},
        {QStringLiteral("profile"), host(ServiceHosts::serviceMainWebKey).url(QStringLiteral("/user/") + id).toString()},
        {QStringLiteral("picture"), host(ServiceHosts::serviceImageKey).url(picture).toString()},
        {QStringLiteral("updated_at"), 1700000000},
    }));
}

FakeHttpResponse FakeLiveService::watchSocketEndpointAnswer(const FakeHttpRequest &request)
{
    if (!m_account->acceptsBearer(request))
        return metaError(401, "INVALID_TOKEN");
    const QString liveProgramId = request.query.queryItemValue(QStringLiteral("nicoliveProgramId"));
    if (!stream(liveProgramId))
        return metaError(404, "NOT_FOUND");
    // The id in the path is what programOfWatchSocket() later reads to tie the connection to its
    // program; the query token plays no part in that.
    QUrl url = m_watchSocket.url(QStringLiteral("/watch/") + liveProgramId);
    url.setQuery(QStringLiteral("audience_token=%1_%2").arg(liveProgramId, m_viewer.userId));
    return FakeHttpResponse::json(200, compact(QJsonObject{{QStringLiteral("meta"), okMeta()},
                                                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("url"), url.toString()}}}}));
}

FakeHttpResponse FakeLiveService::nicknameAnswer(const FakeHttpRequest &request) const
{
    const QString id = request.query.queryItemValue(QStringLiteral("userId"));
    bool numeric = false;
    id.toLongLong(&numeric);
    // An id that is empty, not a number or too large for 64 bits is answered with 404. Any other
    // gets a name without having to be known: 42 becomes ユーザー42.
    if (!numeric)
        return metaError(404, "NOT_FOUND");
    const QString nickname = id == m_viewer.userId ? m_viewer.nickname : QStringLiteral("ユーザー") + id;
    return FakeHttpResponse::json(200, compact(QJsonObject{
        {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("nickname"), nickname}}}}));
}

FakeHttpResponse FakeLiveService::streamAnswer(const FakeHttpRequest &request)
{
    // /view/<id> and /segment/<id>/<index>
    const QStringList parts = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Empty parts are skipped, so /view/lv1 splits into "view" and "lv1". The size is tested first
    // because parts[1] would be out of range for a shorter path.
    FakeCommentStream *found = parts.size() >= 2 ? stream(parts[1]) : nullptr;
    if (found && parts.size() == 2 && parts[0] == QLatin1String("view"))
        return found->answerView(request);
    bool isIndex = false;
    // value(2) gives an empty string when there is no third part, so isIndex stays false instead
    // of the access failing. /segment/lv1/3 asks for index 3; -1 parses but is refused below. No
    // upper limit is checked here.
    const int index = parts.value(2).toInt(&isIndex);
    if (found && parts.size() == 3 && parts[0] == QLatin1String("segment") && isIndex && index >= 0)
        return found->answerSegment(index);
    return FakeHttpResponse::status(404);
}

QString FakeLiveService::programOfWatchSocket(int client) const
{
    const QString path = m_watchSocket.requestUrl(client).path();
    // 7 is the length of "/watch/", so /watch/lv1 yields lv1.
    return path.startsWith(QLatin1String("/watch/")) ? path.mid(7) : QString();
}

void FakeLiveService::watchSocketText(int client, const QString &text)
{
    FakeCommentStream *program = stream(programOfWatchSocket(client));
    if (!program)
        return;
    // Text that is not a JSON object parses to an empty object; its type then matches no branch
    // and the message is ignored.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message.value(QLatin1String("type")).toString();
    if (type == QLatin1String("startWatching")) {
        m_watchSocket.send(client, QStringLiteral(R"({"type":"seat","data":{"keepIntervalSec":30}})"));
        const QJsonObject notice{{QStringLiteral("viewUri"), program->viewUrl().toString()},
                                 {QStringLiteral("vposBaseTime"), iso(program->openTime())},
                                 {QStringLiteral("hashedUserId"), QStringLiteral("a:viewer")}};
        m_watchSocket.send(client, QString::fromUtf8(compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("messageServer")},
                                                                         {QStringLiteral("data"), notice}})));
        sendStatistics(client, *program);
    } else if (type == QLatin1String("keepSeat")) {
        ++m_keepSeats;
    } else if (type == QLatin1String("postComment")) {
        const QJsonObject data = message.value(QLatin1String("data")).toObject();
        const bool anonymous = data.value(QLatin1String("isAnonymous")).toBool();
        // An anonymous post carries the same a:viewer that startWatching announced as
        // hashedUserId, so a client can match the comment to its own user.
        program->post(data.value(QLatin1String("text")).toString(), anonymous ? QStringLiteral("a:viewer") : m_viewer.userId);
        // Sent after the post, so the count is read once the stream has the comment. Only the
        // posting socket gets it.
        sendStatistics(client, *program);
    }
}

void FakeLiveService::sendStatistics(int client, const FakeCommentStream &stream)
{
    // The viewer figure moves with the sockets: two connections give 1202. The points are fixed.
    const QJsonObject data{{QStringLiteral("viewers"), 1200 + m_watchSocket.connectionCount()},
                           {QStringLiteral("comments"), stream.commentCount()},
                           {QStringLiteral("adPoints"), 3000},
                           {QStringLiteral("giftPoints"), 500}};
    m_watchSocket.send(client, QString::fromUtf8(compact(QJsonObject{{QStringLiteral("type"), QStringLiteral("statistics")},
                                                                     {QStringLiteral("data"), data}})));
}

void FakeLiveService::sendToWatchers(const QString &liveProgramId, const QString &frame)
{
    // Client numbers run from 0 and may include closed connections, hence the isOpen() test before
    // sending.
    for (int client = 0; client < m_watchSocket.connectionCount(); ++client) {
        if (m_watchSocket.isOpen(client) && programOfWatchSocket(client) == liveProgramId)
            m_watchSocket.send(client, frame);
    }
}
