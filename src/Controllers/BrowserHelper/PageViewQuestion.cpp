/*
 * Runs one question over one web socket: the queued open() checks the address and connects, the
 * connected signal sends request(), and the first message goes through viewFromAnswer(). Each
 * outcome, good or bad, ends in finish(), which drops the socket and calls the completion. An
 * empty m_completion marks the question as answered.
 */
#include "PageViewQuestion.h"

#include "Infrastructures/Logger.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QWebSocket>

namespace {

constexpr int requestId = 1;

bool isOnThisMachine(const QUrl &url)
{
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QString socketErrorName(QAbstractSocket::SocketError error)
{
    const char *key = QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
    // valueToKey gives null for a value the enum does not name; the number is logged then.
    return key ? QString::fromLatin1(key) : QString::number(int(error));
}

} // namespace

PageViewQuestion::PageViewQuestion(const QUrl &socketUrl, Completion completion, QObject *parent)
    : QObject(parent)
    , m_socketUrl(socketUrl)
    , m_completion(std::move(completion))
{
    // Opened from the event loop, so that not even a failure answers before
    // the asker has its question.
    QMetaObject::invokeMethod(this, &PageViewQuestion::open, Qt::QueuedConnection);
}

PageViewQuestion::~PageViewQuestion()
{
    if (m_socket) {
        // Cut off before the abort, whose disconnected signal would otherwise reach finish() and
        // call the completion during destruction.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QByteArray PageViewQuestion::request()
{
    const QJsonObject params{
        {QStringLiteral("expression"),
         QStringLiteral("({visibilityState: document.visibilityState, hasFocus: document.hasFocus()})")},
        {QStringLiteral("returnByValue"), true},
    };
    const QJsonObject message{
        {QStringLiteral("id"), requestId},
        {QStringLiteral("method"), QStringLiteral("Runtime.evaluate")},
        {QStringLiteral("params"), params},
    };
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

std::optional<PageView> PageViewQuestion::viewFromAnswer(const QByteArray &answer)
{
    const QJsonObject message = QJsonDocument::fromJson(answer).object();
    // A missing or non-numeric id reads as -1, so protocol events, which have no id, and text that
    // is not JSON are turned down here.
    if (message.value(QLatin1String("id")).toInt(-1) != requestId)
        return std::nullopt;
    const QJsonObject result = message.value(QLatin1String("result")).toObject();
    if (result.contains(QLatin1String("exceptionDetails")))
        return std::nullopt;
    // The outer `result` is the protocol's reply, the inner one the evaluated object. A value of
    // {"visibilityState":"visible","hasFocus":false} gives a view that is visible without focus.
    const QJsonObject value = result.value(QLatin1String("result")).toObject().value(QLatin1String("value")).toObject();
    const QJsonValue visibility = value.value(QLatin1String("visibilityState"));
    const QJsonValue focus = value.value(QLatin1String("hasFocus"));
    // Both fields must be there with the right type; otherwise a missing one would read as hidden
    // or unfocused instead of as no answer.
    if (!visibility.isString() || !focus.isBool())
        return std::nullopt;
    return PageView{visibility.toString() == QLatin1String("visible"), focus.toBool()};
}

void PageViewQuestion::open()
{
    // Checked before a socket exists, so a refused address causes no connection; finish() copes
    // with the null m_socket.
    if (!m_socketUrl.isValid() || m_socketUrl.scheme() != QLatin1String("ws") || !isOnThisMachine(m_socketUrl)) {
        finish(std::nullopt, QStringLiteral("not a debugging socket on this machine"));
        return;
    }
    // No origin: the browser refuses a debugging socket whose handshake
    // names one it was not told to allow.
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A message can span several frames, so both sizes are limited, and before the socket opens.
    m_socket->setMaxAllowedIncomingFrameSize(quint64(maximumAnswerSize));
    m_socket->setMaxAllowedIncomingMessageSize(quint64(maximumAnswerSize));
    connect(m_socket, &QWebSocket::connected, this,
            [this] { m_socket->sendTextMessage(QString::fromUtf8(request())); });
    connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        const std::optional<PageView> view = viewFromAnswer(text.toUtf8());
        finish(view, view ? QString() : QStringLiteral("unreadable answer"));
    });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this,
            [this] { finish(std::nullopt, QStringLiteral("unreadable answer")); });
    connect(m_socket, &QWebSocket::disconnected, this,
            [this] { finish(std::nullopt, QStringLiteral("closed without an answer")); });
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError error) { finish(std::nullopt, socketErrorName(error)); });
    m_socket->open(m_socketUrl);
}

// Several signals can lead here for one question; the first one answers, and the rest return at
// the empty completion.
void PageViewQuestion::finish(const std::optional<PageView> &view, const QString &failure)
{
    if (!m_completion)
        return;
    if (!view)
        LOG_DEBUG(QStringLiteral("A page of the browser did not say whether it is shown: ") + failure);
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        // Deleted later because this usually runs inside one of the socket's own signals.
        m_socket->deleteLater();
    }
    // Taken out first: the asker may let go of the question from inside.
    const Completion completion = std::move(m_completion);
    // A moved-from std::function has an unspecified state, so it is cleared explicitly for the
    // check at the top to hold. The call comes last, as this object may be gone once it returns.
    m_completion = nullptr;
    completion(view);
}
