#pragma once

#include "Infrastructures/AppError.h"

#include <QtGlobal>

// A failure of the watch socket's WebSocket client: the kind of failure by
// name (a protocol error, a failed upgrade, ...) and the 16-bit close or
// error code that came with it.
class WebSocketError : public AppError
{
public:
    WebSocketError(QString typeName, quint16 code, QString message = {})
        : m_typeName(std::move(typeName)), m_code(code), m_message(std::move(message))
    {
    }

    QString typeName() const { return m_typeName; }
    quint16 closeCode() const { return m_code; }
    QString message() const { return m_message; }

    QString domain() const override { return QStringLiteral("Mivolta.WebSocketError"); }
    int code() const override { return m_code; }
    QString description() const override
    {
        return QStringLiteral("WebSocket %1 (code=%2) %3").arg(m_typeName).arg(m_code).arg(m_message);
    }

private:
    QString m_typeName;
    quint16 m_code;
    QString m_message;
};
