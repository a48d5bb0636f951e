// What the window's controls do.

#include "MainViewController.h"

#include "CommentTableModel.h"
#include "Controllers/CustomView/LiveThumbnailImageView.h"
#include "Images.h"
#include "Infrastructures/ImageDownloader/ImageDownloader.h"
#include "Managers/MessageContainer/MessageContainer.h"

#include <QLineEdit>

void MainViewController::connectLive()
{
    // The address field holds the live id itself; finding an id inside a
    // watch-page address comes with the connect actions.
    const QString liveProgramId = m_liveUrlTextField->text().trimmed();
    if (liveProgramId.isEmpty())
        return;
    m_messageContainer->removeAll();
    resetCommentSearch();
    m_rowHeightCache.clear();
    reloadTable();
    updateCommentSearchStatusLabel();
    // A picture of the previous program still on its way is not shown.
    m_imageDownloader->cancel(m_liveThumbnailImageView);
    m_liveThumbnailImageView->setImage(Images::image(QStringLiteral("DefaultLiveThumbnailImage")));
    m_nicoManager->connect(liveProgramId, NicoConnectContext::normal());
}

void MainViewController::connectButtonPressed()
{
    if (m_connectedToLive || m_connectingToLive)
        m_nicoManager->disconnect(NicoDisconnectContext::normal());
    else
        connectLive();
}

void MainViewController::grabUrlFromBrowser()
{
}
