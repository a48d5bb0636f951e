/*
 * Posts desktop notifications over D-Bus, optionally with a downloaded picture, and reports clicks
 * on them. A request with an image address goes through download, decoding and a PNG in a
 * temporary folder before the Notify call; one without goes straight to that call. The id in the
 * server's reply links a notification to its program id and picture folder, and both signal
 * handlers look it up there. Picture folders are tracked separately, so they are removed when the
 * notification closes, when posting fails, or at the latest when the application quits.
 */
#include "NotificationPresenter.h"

#include "BuildConfig.h"
#include "Infrastructures/DecodedImage.h"
#include "Infrastructures/Http/HttpSession.h"
#include "Infrastructures/HttpUserAgent.h"
#include "Infrastructures/Logger.h"
#include "NotificationService.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPointer>
#include <QTemporaryDir>

namespace {

// The key sent with Notify and compared again in handleActionInvoked, so both sides must use the
// same value. Servers invoke it when the notification itself is clicked.
const QString defaultAction = QStringLiteral("default");

// Only the body may carry markup: a server that renders it would read a
// body such as "<b>" as markup, while to any other server an escaped "&amp;"
// would show as it is. The title is always plain text and goes unchanged.
QString bodyForServer(const std::optional<QString> &body, bool mayRenderMarkup)
{
    // A missing body is sent as an empty string. With markup, "a < b" goes out as "a &lt; b";
    // without, it stays as it is.
    const QString plain = body.value_or(QString());
    return mayRenderMarkup ? plain.toHtmlEscaped() : plain;
}

} // namespace

// The application object must exist before the first call, because that call fixes the parent and
// the constructor's aboutToQuit connection.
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
    , m_capabilities(connection)
{
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &NotificationPresenter::removeAllPictures);
}

NotificationPresenter::~NotificationPresenter()
{
    // After aboutToQuit the set of folders is already empty and this does nothing.
    removeAllPictures();
    LOG_DEBUG("deinit");
}

void NotificationPresenter::configure()
{
    if (!m_listening) {
        // Connecting by service name makes D-Bus deliver only the signals sent
        // by the current owner of the notification service.
        const bool action = m_connection.connect(NotificationService::name, NotificationService::path,
                                                 NotificationService::interface, QStringLiteral("ActionInvoked"),
                                                 this, SLOT(handleActionInvoked(uint, QString)));
        const bool closed = m_connection.connect(NotificationService::name, NotificationService::path,
                                                 NotificationService::interface, QStringLiteral("NotificationClosed"),
                                                 this, SLOT(handleNotificationClosed(uint, uint)));
        // Counts as listening only when both signals are connected; after a failure the next
        // configure() tries again.
        m_listening = action && closed;
        if (!m_listening)
            LOG_ERROR(QStringLiteral("Failed to listen to notification signals: ") + m_connection.lastError().message());
    }
    m_capabilities.whenKnown([] {});
}

void NotificationPresenter::show(const std::optional<QString> &title, const std::optional<QString> &body,
                                 const std::optional<QString> &liveProgramId, const std::optional<QUrl> &jpegImageUrl)
{
    const Content content{title, body, liveProgramId};
    if (!jpegImageUrl) {
        // The null image and empty file name make post() skip the picture.
        post(content, {}, {});
        return;
    }
    downloadAndPost(content, *jpegImageUrl);
}

void NotificationPresenter::downloadAndPost(const Content &content, const QUrl &imageUrl)
{
    // Created at the first download and kept for later ones.
    if (!m_session) {
        auto configuration = HttpSessionConfiguration::defaultConfiguration();
        configuration.headers.set("User-Agent", desktopBrowserUserAgentHeader());
        m_session = HttpSession::create(configuration);
    }
    auto task = m_session->request(HttpRequest::get(imageUrl));
    LOG_DEBUG(task->curlDescription());
    // The answer arrives after this method has returned, so the handler owns copies of its data
    // and checks that the presenter still exists.
    task->onComplete([weakThis = QPointer<NotificationPresenter>(this), content, imageUrl](const HttpCompletion &completion) {
        if (!weakThis)
            return;
        if (completion.error) {
            // Without the provider's picture the announcement is not posted.
            LOG_ERROR(completion.error->description());
            return;
        }
        // The server's image loader only ever sees a PNG of our own making.
        const DecodedImage decoded = decodeImage(completion.data);
        // Unlike a failed download, undecodable data does not stop the announcement: the null
        // image lets it go out without a picture.
        if (decoded.image.isNull())
            LOG_ERROR(QStringLiteral("The provider's picture is no picture: ") + decoded.error);
        weakThis->post(content, decoded.image, pictureFileName(imageUrl));
    });
}

void NotificationPresenter::post(const Content &content, const QImage &image, const QString &fileName)
{
    std::optional<Picture> picture;
    if (!image.isNull() && !fileName.isEmpty())
        picture = createPicture(image, fileName);
    // Sending waits for the capabilities because they decide whether the body is escaped.
    m_capabilities.whenKnown([this, content, picture] { sendNotify(content, picture); });
}

void NotificationPresenter::sendNotify(const Content &content, const std::optional<Picture> &picture)
{
    QVariantMap hints;
    if (picture)
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(picture->filePath).toString(QUrl::FullyEncoded));

    QDBusMessage call = QDBusMessage::createMethodCall(NotificationService::name, NotificationService::path,
                                                       NotificationService::interface, QStringLiteral("Notify"));
    // The argument order and exact integer types form the Notify signature. Id 0 asks for a new
    // notification instead of replacing one, the actions are key and label pairs, and -1 leaves
    // the expiry to the server.
    call << QStringLiteral(MIVOLTA_APPLICATION_NAME) << uint(0) << QString() << content.title.value_or(QString())
         << bodyForServer(content.body, m_capabilities.mayRenderBodyMarkup())
         << QStringList{defaultAction, QString()} << hints << int(-1);

    const QString folder = picture ? picture->folderPath : QString();
    auto *watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, liveProgramId = content.liveProgramId, folder](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    LOG_ERROR(QStringLiteral("Failed to post notification: ") + reply.error().message());
                    // Without an id no close signal can lead to this folder, so it is removed
                    // here.
                    removePicture(folder);
                    return;
                }
                // The id is known only from this reply; until the entry exists, both signal
                // handlers ignore the notification.
                m_shown.insert(reply.value(), Shown{liveProgramId, folder});
            });
}

std::optional<NotificationPresenter::Picture> NotificationPresenter::createPicture(const QImage &image,
                                                                                 const QString &fileName)
{
    // Each picture gets a folder with a unique suffix, so equal file names of two notifications do
    // not collide.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/" MIVOLTA_APPLICATION_ID "-notification-XXXXXX"));
    if (!folder.isValid()) {
        LOG_ERROR(QStringLiteral("Failed to create picture folder: ") + folder.errorString());
        return std::nullopt;
    }
    const QString filePath = folder.filePath(fileName);
    LOG_DEBUG(QUrl::fromLocalFile(filePath).toString());
    QImageWriter writer(filePath, "png");
    if (!writer.write(image)) {
        LOG_ERROR(QStringLiteral("Failed to write picture: ") + writer.errorString());
        return std::nullopt;
    }
    // Up to here every early return deletes the folder automatically. From here on it outlives
    // this object, and only its entry in m_pictureFolders leads to its removal.
    folder.setAutoRemove(false);
    m_pictureFolders.insert(folder.path());
    return Picture{folder.path(), filePath};
}

QString NotificationPresenter::pictureFileName(const QUrl &imageUrl)
{
    QString name = imageUrl.fileName(QUrl::FullyDecoded);
    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    // Whatever the address says, the file holds the PNG we wrote.
    const qsizetype extension = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot is not taken as an extension: "photo.jpg" becomes "photo.png", but ".jpg"
    // becomes ".jpg.png".
    if (extension > 0)
        name.truncate(extension);
    // An address ending in a slash has no file name and gives "picture.png". So does "..", which
    // the step above has cut to ".".
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QStringLiteral("picture");
    return name + QStringLiteral(".png");
}

void NotificationPresenter::removePicture(const QString &folderPath)
{
    // Only folders created here are deleted, each once. The empty check matters too, as a QDir
    // with an empty path means the current directory.
    if (folderPath.isEmpty() || !m_pictureFolders.remove(folderPath))
        return;
    QDir(folderPath).removeRecursively();
}

void NotificationPresenter::removeAllPictures()
{
    // Iterates over a copy because removePicture() takes entries out of the set.
    const QSet<QString> folders = m_pictureFolders;
    for (const QString &folder : folders)
        removePicture(folder);
}

void NotificationPresenter::handleActionInvoked(uint notificationId, const QString &actionKey)
{
    // Only our own notifications: other programs' ids arrive on the same signal.
    const auto shown = m_shown.constFind(notificationId);
    if (shown == m_shown.constEnd() || actionKey != defaultAction)
        return;
    // Copied so that the callback does not depend on the entry staying in m_shown. The entry
    // itself remains until the close signal.
    const std::optional<QString> liveProgramId = shown->liveProgramId;
    if (liveProgramId && m_notificationClicked)
        m_notificationClicked(*liveProgramId);
}

// The close reason is ignored: expired and dismissed notifications are cleaned up alike.
void NotificationPresenter::handleNotificationClosed(uint notificationId, uint)
{
    const auto shown = m_shown.find(notificationId);
    if (shown == m_shown.end())
        return;
    removePicture(shown->pictureFolder);
    m_shown.erase(shown);
}
