/*
 * Posts desktop notifications over D-Bus and turns a click on one back into a live program id. A
 * request with an image address goes through a download and a temporary folder before the Notify
 * call; one without goes there directly. Both wait in withCapabilities until the server has
 * answered or failed, because the body's escaping depends on the answer. The id that Notify
 * returns becomes the key in m_shown, where the click and close handlers find the program id and
 * the picture folder. m_pictureFolders records the folders on disk until a failed post, a close
 * signal or the program's exit removes them.
 */
#include "NotificationPresenter.h"

#include "BuildConfig.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/Logger.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString notificationsInterface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");

// Only the body may carry markup: a server that renders it would read a
// body such as "<b>" as markup, while to any other server an escaped "&amp;"
// would show as it is. The title is always plain text and goes unchanged.
QString bodyForServer(const std::optional<QString> &body, bool rendersMarkup)
{
    // An absent body is sent as an empty string. With markup rendered, "R&B" goes out as
    // "R&amp;B".
    const QString plain = body.value_or(QString());
    return rendersMarkup ? plain.toHtmlEscaped() : plain;
}

} // namespace

// The static is a bare pointer, so static destruction does not delete the presenter; its parent
// does. That is why the application object has to exist at the first call: a null parent would
// leave the presenter undeleted and aboutToQuit unconnected.
NotificationPresenter &NotificationPresenter::shared()
{
    // Parented to the application so that its pictures go when the program exits.
    static NotificationPresenter *presenter = new NotificationPresenter(QDBusConnection::sessionBus(),
                                                                        QCoreApplication::instance());
    return *presenter;
}

NotificationPresenter::NotificationPresenter(const QDBusConnection &connection, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
{
    // The folders outlive the QTemporaryDir that made them, so this also covers a presenter that
    // is still alive when the application quits.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &NotificationPresenter::removeAllPictures);
}

NotificationPresenter::~NotificationPresenter()
{
    // After aboutToQuit has done the same work the set is empty and this does nothing.
    removeAllPictures();
    LOG_DEBUG("deinit");
}

void NotificationPresenter::configure()
{
    if (!m_listening) {
        // Connecting by service name makes D-Bus deliver only the signals sent
        // by the current owner of the notification service.
        const bool action = m_connection.connect(notificationsService, notificationsPath, notificationsInterface,
                                                 QStringLiteral("ActionInvoked"), this,
                                                 SLOT(handleActionInvoked(uint, QString)));
        // SLOT signatures are matched by text at run time: renaming a handler or changing its
        // parameter types breaks the connection without a compile error.
        const bool closed = m_connection.connect(notificationsService, notificationsPath, notificationsInterface,
                                                 QStringLiteral("NotificationClosed"), this,
                                                 SLOT(handleNotificationClosed(uint, uint)));
        // Set only when both signals are connected, so configure() tries again on a later call if
        // either failed.
        m_listening = action && closed;
        if (!m_listening)
            LOG_ERROR(QStringLiteral("Failed to listen to notification signals: ") + m_connection.lastError().message());
    }
    // The empty callback is there just to fill m_capabilities early, so that a later notification
    // need not wait for the answer.
    withCapabilities([] {});
}

void NotificationPresenter::show(const std::optional<QString> &title, const std::optional<QString> &body,
                                 const std::optional<QString> &liveProgramId, const std::optional<QUrl> &jpegImageUrl)
{
    const Content content{title, body, liveProgramId};
    if (!jpegImageUrl) {
        // The null data and empty name make post() skip the picture.
        post(content, {}, {});
        return;
    }
    downloadAndPost(content, *jpegImageUrl);
}

void NotificationPresenter::downloadAndPost(const Content &content, const QUrl &imageUrl)
{
    if (!m_session) {
        auto configuration = HttpSessionConfiguration::defaultConfiguration();
        configuration.headers.set("User-Agent", desktopBrowserUserAgentHeader());
        m_session = HttpSession::create(configuration);
    }
    auto task = m_session->request(HttpRequest::get(imageUrl));
    LOG_DEBUG(task->curlDescription());
    // The reply can come after the presenter is gone, which QPointer shows by turning null. The
    // content and address are captured by value because the caller's references no longer hold by
    // then.
    task->onComplete([weakThis = QPointer<NotificationPresenter>(this), content, imageUrl](const HttpCompletion &completion) {
        if (!weakThis)
            return;
        if (completion.error) {
            // Without the provider's picture the announcement is not posted.
            LOG_ERROR(completion.error->description());
            return;
        }
        weakThis->post(content, completion.data, pictureFileName(imageUrl));
    });
}

void NotificationPresenter::post(const Content &content, const QByteArray &imageData, const QString &fileName)
{
    std::optional<Picture> picture;
    // The test is for null, not empty: a non-null array of zero bytes is still written as an empty
    // file. If createPicture fails, the notification goes out without a picture, unlike after a
    // failed download.
    if (!imageData.isNull() && !fileName.isEmpty())
        picture = createPicture(imageData, fileName);
    withCapabilities([this, content, picture] { sendNotify(content, picture); });
}

void NotificationPresenter::sendNotify(const Content &content, const std::optional<Picture> &picture)
{
    // When the capabilities query failed the list is unset, which counts as no markup, and the
    // body goes unescaped.
    const bool rendersMarkup = m_capabilities && m_capabilities->contains(QStringLiteral("body-markup"));
    QVariantMap hints;
    // The hint takes a URI, not a path, so special characters must be percent-encoded: "a b.jpg"
    // becomes "a%20b.jpg".
    if (picture)
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(picture->filePath).toString(QUrl::FullyEncoded));

    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                       notificationsInterface, QStringLiteral("Notify"));
    // D-Bus checks argument types, hence the explicit uint and int. The 0 replaces no earlier
    // notification and the -1 leaves the display time to the server. Actions are pairs of key and
    // label; without the "default" pair a click on the notification would not come back as
    // ActionInvoked.
    call << QStringLiteral(MIVOLTA_APPLICATION_NAME) << uint(0) << QString()
         << content.title.value_or(QString()) << bodyForServer(content.body, rendersMarkup)
         << QStringList{defaultAction, QString()} << hints << int(-1);

    const QString folder = picture ? picture->folderPath : QString();
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, liveProgramId = content.liveProgramId, folder](QDBusPendingCallWatcher *finished) {
                // The watcher is still emitting its own signal here, so it must not be deleted
                // directly.
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    LOG_ERROR(QStringLiteral("Failed to post notification: ") + reply.error().message());
                    // Without an id no close signal can be matched to this picture, so its folder
                    // is removed now.
                    removePicture(folder);
                    return;
                }
                // The id exists only once the server has replied; from here on clicks and closes
                // can be matched.
                m_shown.insert(reply.value(), Shown{liveProgramId, folder});
            });
}

std::optional<NotificationPresenter::Picture> NotificationPresenter::createPicture(const QByteArray &imageData,
                                                                                 const QString &fileName)
{
    // The X's are replaced with random characters, so two pictures with the same file name land in
    // different folders.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/" MIVOLTA_APPLICATION_ID "-notification-XXXXXX"));
    if (!folder.isValid()) {
        LOG_ERROR(QStringLiteral("Failed to create picture folder: ") + folder.errorString());
        return std::nullopt;
    }
    const QString filePath = folder.filePath(fileName);
    LOG_DEBUG(QUrl::fromLocalFile(filePath).toString());
    QFile file(filePath);
    // Comparing the written size catches a short write, and flush() brings buffered write errors
    // to light here. On failure the folder still has automatic removal on and deletes itself on
    // return.
    if (!file.open(QIODevice::WriteOnly) || file.write(imageData) != imageData.size() || !file.flush()) {
        LOG_ERROR(QStringLiteral("Failed to write picture: ") + file.errorString());
        return std::nullopt;
    }
    file.close();
    // Ownership passes from the local object to m_pictureFolders. This has to follow the last
    // failure return, and the file must stay on disk because the server reads it after this
    // function has ended.
    folder.setAutoRemove(false);
    m_pictureFolders.insert(folder.path());
    return Picture{folder.path(), filePath};
}

QString NotificationPresenter::pictureFileName(const QUrl &imageUrl)
{
    // Decoding comes before the replacement below, so encoded characters are caught too:
    // "a%5Cb.jpg" decodes to "a\b.jpg" and ends as "a_b.jpg".
    QString name = imageUrl.fileName(QUrl::FullyDecoded);
    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    // An address ending in a slash has no file name, and the dot names stand for folders, which
    // cannot be opened for writing. The result is therefore never empty, which post() relies on.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QStringLiteral("picture");
    return name;
}

void NotificationPresenter::removePicture(const QString &folderPath)
{
    // Only a folder still in the set is deleted, so a repeated call does nothing. An empty path
    // would make QDir mean the current directory.
    if (folderPath.isEmpty() || !m_pictureFolders.remove(folderPath))
        return;
    QDir(folderPath).removeRecursively();
}

void NotificationPresenter::removeAllPictures()
{
    // Iterates over a copy because removePicture changes m_pictureFolders.
    const QSet<QString> folders = m_pictureFolders;
    for (const QString &folder : folders)
        removePicture(folder);
}

// Runs the callback at once when the capabilities are known, otherwise after the reply. Calls made
// before the first reply each send their own query, and each callback runs once.
void NotificationPresenter::withCapabilities(std::function<void()> then)
{
    if (m_capabilities) {
        then();
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                             notificationsInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, then = std::move(then)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<QStringList> reply = *finished;
                if (reply.isError())
                    LOG_ERROR(QStringLiteral("Failed to ask the notification server: ") + reply.error().message());
                else
                    m_capabilities = reply.value();
                // Runs after an error as well, so the notification is still attempted.
                // m_capabilities then stays unset and the next call asks again.
                then();
            });
}

void NotificationPresenter::handleActionInvoked(uint notificationId, const QString &actionKey)
{
    // Only our own notifications: other programs' ids arrive on the same signal.
    const auto shown = m_shown.constFind(notificationId);
    if (shown == m_shown.constEnd() || actionKey != defaultAction)
        return;
    // Copied out because the handler runs outside code, during which m_shown may change and
    // invalidate the iterator. The entry itself stays until the close signal.
    const std::optional<QString> liveProgramId = shown->liveProgramId;
    if (liveProgramId && m_notificationClicked)
        m_notificationClicked(*liveProgramId);
}

void NotificationPresenter::handleNotificationClosed(uint notificationId, uint)
{
    const auto shown = m_shown.find(notificationId);
    if (shown == m_shown.end())
        return;
    // The folder path lives in the entry, so it is used before the erase. The close reason is
    // ignored: expiry and dismissal are cleaned up alike.
    removePicture(shown->pictureFolder);
    m_shown.erase(shown);
}
