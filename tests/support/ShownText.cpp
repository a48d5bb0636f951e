#include "ShownText.h"

#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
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

QString withoutIsolateMarks(const QString &text)
{
    QString read;
    read.reserve(text.size());
    for (const QChar character : text) {
        if (character.unicode() < 0x2066 || character.unicode() > 0x2069)
            read += character;
    }
    return read;
}

bool laidOutInPlace(const QString &text, qsizetype from, qsizetype to)
{
    QTextLayout layout(text, QFont());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e9);
    layout.endLayout();
    // Where the cursor stands before each character: in a left-to-right run
    // it moves right as the text goes on, in a right-to-left run it moves left.
    const auto x = [&line](qsizetype position) { return line.cursorToX(int(position)); };
    if (x(to) <= x(from))
        return false;
    for (qsizetype position = 0; position <= text.size(); ++position) {
        if (position < from && x(position) > x(from))
            return false;
        if (position >= from && position < to && x(position) > x(position + 1))
            return false;
        if (position > to && x(position) < x(to))
            return false;
    }
    return true;
}
