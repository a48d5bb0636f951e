/*
 * Builds the scripts that the fake server plays. The static factories set up a response by value,
 * and the chainable methods append steps to it or set options, returning the same object. Nothing
 * is sent here: FakeHttpConnection later walks the steps in order and derives the framing headers
 * from them. Two flags change that path: with m_answers false the connection adds no status line,
 * headers or body end of its own, and with m_held true it plays no steps but hands the request to
 * a responder.
 */
#include "FakeHttpResponse.h"

FakeHttpResponse FakeHttpResponse::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    FakeHttpResponse response;
    response.m_status = status;
    response.m_headers.set("Content-Type", contentType);
    // No Content-Length is set here, because the connection sums the sizes of the body steps when
    // it writes the headers.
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
    // Unlike a hang, this script runs to its end, so the connection then goes on to the next
    // request.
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

FakeHttpResponse FakeHttpResponse::heldBy(Taker taker)
{
    FakeHttpResponse response = held();
    response.m_taker = std::move(taker);
    return response;
}

FakeHttpResponse &FakeHttpResponse::header(const QByteArray &name, const QByteArray &value)
{
    m_headers.add(name, value);
    return *this;
}

FakeHttpResponse &FakeHttpResponse::sendHeaders()
{
    return addStep(Step::Kind::sendHeaders);
}

FakeHttpResponse &FakeHttpResponse::chunk(const QByteArray &data)
{
    return addStep(Step::Kind::chunk, data);
}

FakeHttpResponse &FakeHttpResponse::delay(double seconds)
{
    // The step stores seconds, so delayMs(50) arrives here as 0.05.
    return addStep(Step::Kind::delay, {}, seconds);
}

FakeHttpResponse &FakeHttpResponse::endBody()
{
    return addStep(Step::Kind::endBody);
}

FakeHttpResponse &FakeHttpResponse::closeAbruptly()
{
    return addStep(Step::Kind::close);
}

FakeHttpResponse &FakeHttpResponse::resetConnection()
{
    return addStep(Step::Kind::reset);
}

FakeHttpResponse &FakeHttpResponse::hang()
{
    return addStep(Step::Kind::hang);
}

FakeHttpResponse &FakeHttpResponse::flood(const QByteArray &piece)
{
    return addStep(Step::Kind::flood, piece);
}

FakeHttpResponse &FakeHttpResponse::closeAfterResponse()
{
    // A flag and not a step: it takes effect after the last step, wherever it stands in the chain.
    m_closeAfter = true;
    return *this;
}

FakeHttpResponse &FakeHttpResponse::addStep(Step::Kind kind, const QByteArray &data, double seconds)
{
    m_steps.append({kind, data, seconds});
    return *this;
}
