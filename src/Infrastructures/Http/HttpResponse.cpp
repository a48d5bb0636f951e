/*
 * Reads the charset a response declares and uses it to turn body bytes into text.
 */
#include "HttpResponse.h"

#include <QStringDecoder>

QByteArray HttpResponse::charset() const
{
    // Item 0 is the media type, so the search starts at 1. For text/html; Charset="UTF-8" the
    // second item is trimmed, its name matches whatever its case, and the unquoted value comes
    // back as utf-8.
    const QList<QByteArray> parameters = header("Content-Type").split(';');
    for (qsizetype i = 1; i < parameters.size(); ++i) {
        const QByteArray parameter = parameters[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.toLower();
    }
    return {};
}

QString decodeHttpText(const QByteArray &body, const HttpResponse *response)
{
    const QByteArray charset = response ? response->charset() : QByteArray();
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    // Latin-1 gives every byte a character, so this fallback cannot fail; a null response ends
    // here too.
    return QString::fromLatin1(body);
}
