#include "ShownText.h"

#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

namespace {

class RecordingDocument : public QTextDocument
{
public:
    QStringList loaded;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        loaded.append(name.toString());
        return QTextDocument::loadResource(type, name);
    }
};

} // namespace

ShownText shownByGuessingFormat(const QString &given)
{
    RecordingDocument document;
    if (Qt::mightBeRichText(given))
        document.setHtml(given);
    else
        document.setPlainText(given);
    // Drawing lays out every fragment, so images are asked for as a tip would.
    QImage canvas(400, 200, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    document.drawContents(&painter);
    painter.end();
    return {document.toPlainText(), document.loaded};
}
