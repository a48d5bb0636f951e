#include "FakeHttpResponse.h"

FakeHttpResponse FakeHttpResponse::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    FakeHttpResponse response;
    response.m_status = status;
    response.m_headers.set("Content-Type", contentType);
    response.m_steps.append({Step::Kind::bytes, body});
    return response;
}

FakeHttpResponse FakeHttpResponse::json(int status, const QByteArray &body)
{
    return text(status, body, "application/json; charset=utf-8");
}

FakeHttpResponse FakeHttpResponse::bytes(int status, const QByteArray &body, const QByteArray &contentType)
{
    return text(status, body, contentType);
}

FakeHttpResponse FakeHttpResponse::status(int status)
{
    FakeHttpResponse response;
    response.m_status = status;
    return response;
}

FakeHttpResponse FakeHttpResponse::stream(int status, const QByteArray &contentType)
{
    FakeHttpResponse response;
    response.m_status = status;
    response.m_chunked = true;
    response.m_headers.set("Content-Type", contentType);
    return response;
}

FakeHttpResponse FakeHttpResponse::hangWithoutAnswer()
{
    FakeHttpResponse response;
    response.m_answers = false;
    response.m_steps.append({Step::Kind::hang, {}});
    return response;
}

FakeHttpResponse FakeHttpResponse::closeWithoutAnswer()
{
    FakeHttpResponse response;
    response.m_answers = false;
    response.m_steps.append({Step::Kind::close, {}});
    return response;
}

FakeHttpResponse FakeHttpResponse::rawWire(const QByteArray &bytes)
{
    FakeHttpResponse response;
    response.m_answers = false;
    response.m_steps.append({Step::Kind::raw, bytes});
    return response;
}

FakeHttpResponse FakeHttpResponse::held()
{
    FakeHttpResponse response;
    response.m_answers = false;
    response.m_held = true;
    return response;
}

FakeHttpResponse &FakeHttpResponse::header(const QByteArray &name, const QByteArray &value)
{
    m_headers.add(name, value);
    return *this;
}

FakeHttpResponse &FakeHttpResponse::sendHeaders()
{
    m_steps.append({Step::Kind::sendHeaders, {}});
    return *this;
}

FakeHttpResponse &FakeHttpResponse::chunk(const QByteArray &data)
{
    m_steps.append({Step::Kind::chunk, data});
    return *this;
}

FakeHttpResponse &FakeHttpResponse::delay(double seconds)
{
    m_steps.append({Step::Kind::delay, {}, seconds});
    return *this;
}

FakeHttpResponse &FakeHttpResponse::endBody()
{
    m_steps.append({Step::Kind::endBody, {}});
    return *this;
}

FakeHttpResponse &FakeHttpResponse::closeAbruptly()
{
    m_steps.append({Step::Kind::close, {}});
    return *this;
}

FakeHttpResponse &FakeHttpResponse::resetConnection()
{
    m_steps.append({Step::Kind::reset, {}});
    return *this;
}

FakeHttpResponse &FakeHttpResponse::hang()
{
    m_steps.append({Step::Kind::hang, {}});
    return *this;
}

FakeHttpResponse &FakeHttpResponse::closeAfterResponse()
{
    m_closeAfter = true;
    return *this;
}
