#pragma once

#include "NotificationServerCapabilities.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// Announces live programs with desktop notifications (freedesktop
// notifications over D-Bus) and turns a click back into the program's id.
//
// Public API (the application delegate and every main window hold it as
// NotificationPresenterProtocol):
// - NotificationPresenter::shared(): the one presenter; call once the
//   application object exists.
// - configure(): at launch; starts listening for clicks and closes and asks
//   the notification server what it renders. A missing server is logged.
// - show(title, body, liveProgramId, jpegImageUrl): posts one notification.
//   With an image address the picture is downloaded first and shown with the
//   notification; when the download fails nothing is posted, when the answer
//   is no picture the notification goes without one. Every call makes a new
//   notification, none replaces another.
// - setNotificationClicked(handler): called with the live id when the user
//   clicks one of this presenter's notifications that carries one.
// Main thread only.

class HttpSession;
class QImage;

class NotificationPresenterProtocol
{
public:
    using ClickHandler = std::function<void(const QString &liveProgramId)>;

    virtual ~NotificationPresenterProtocol() = default;
    virtual ClickHandler notificationClicked() const = 0;
    virtual void setNotificationClicked(ClickHandler handler) = 0;
    virtual void configure() = 0;
    virtual void show(const std::optional<QString> &title, const std::optional<QString> &body,
                      const std::optional<QString> &liveProgramId, const std::optional<QUrl> &jpegImageUrl) = 0;
};

class NotificationPresenter final : public QObject, public NotificationPresenterProtocol
{
    Q_OBJECT
public:
    static NotificationPresenter &shared();

    explicit NotificationPresenter(const QDBusConnection &connection = QDBusConnection::sessionBus(),
                                   QObject *parent = nullptr);
    ~NotificationPresenter() override;

    ClickHandler notificationClicked() const override { return m_notificationClicked; }
    void setNotificationClicked(ClickHandler handler) override { m_notificationClicked = std::move(handler); }
    void configure() override;
    void show(const std::optional<QString> &title, const std::optional<QString> &body,
              const std::optional<QString> &liveProgramId, const std::optional<QUrl> &jpegImageUrl) override;

    // The file name a picture from `imageUrl` is stored under: the address's
    // last path component, made safe to use inside a folder of our own, with
    // the extension of the PNG file it is written as.
    static QString pictureFileName(const QUrl &imageUrl);

private slots:
    void handleActionInvoked(uint notificationId, const QString &actionKey);
    void handleNotificationClosed(uint notificationId, uint reason);

private:
    struct Picture {
        QString folderPath;
        QString filePath;
    };
    struct Content {
        std::optional<QString> title;
        std::optional<QString> body;
        std::optional<QString> liveProgramId;
    };

    void downloadAndPost(const Content &content, const QUrl &imageUrl);
    void post(const Content &content, const QImage &image, const QString &fileName);
    void sendNotify(const Content &content, const std::optional<Picture> &picture);
    std::optional<Picture> createPicture(const QImage &image, const QString &fileName);
    void removePicture(const QString &folderPath);
    void removeAllPictures();

    QDBusConnection m_connection;
    // Made on the first picture download, kept for the presenter's life.
    std::shared_ptr<HttpSession> m_session;
    ClickHandler m_notificationClicked;
    bool m_listening = false;
    NotificationServerCapabilities m_capabilities;
    // Our notifications that are still shown: the live id each carries (if
    // any) and the folder of its picture (if any).
    struct Shown {
        std::optional<QString> liveProgramId;
        QString pictureFolder;
    };
    QHash<uint, Shown> m_shown;
    // Every picture folder written and not yet removed.
    QSet<QString> m_pictureFolders;
};
