#pragma once

#include "Infrastructures/Http/HttpHeaders.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <memory>

class FakeHttpResponder;

// A scripted HTTP/1.1 answer of the fake server: a status, header fields and
// a list of steps run in order on the connection. The status line and the
// header fields go out with the first step that sends anything (or at
// sendHeaders()); a delay before that delays the headers.
//
//   FakeHttpResponse::text(200, "hello")                        // fixed body
//   FakeHttpResponse::status(429).header("Retry-After", "10")   // any status
//   FakeHttpResponse::stream().chunk(a).delay(50).chunk(b)      // chunked, ends properly
//   FakeHttpResponse::stream().chunk(a).closeAbruptly()          // cut in the middle
//   FakeHttpResponse::stream().sendHeaders().hang()              // headers, then silence
//   FakeHttpResponse::stream().flood(piece)                      // `piece` as chunks, never ending
//   FakeHttpResponse::hangWithoutAnswer()                        // never a byte
//   FakeHttpResponse::closeWithoutAnswer()                       // close at once
//   FakeHttpResponse::held()                                     // the test answers by hand,
//                                                                // see FakeHttpServer::heldResponder()
//   FakeHttpResponse::heldBy(taker)                              // `taker` gets the responder at once
//
// On a response that is not chunked, chunk() writes body bytes as they are and
// "Content-Length" counts them all, so a fixed-length body can come in pieces.
class FakeHttpResponse
{
public:
    struct Step
    {
        enum class Kind { sendHeaders, bytes, chunk, delay, endBody, close, reset, hang, raw, flood };
        Kind kind;
        QByteArray data;
        double seconds = 0.0;
    };

    // A fixed body with "Content-Length".
    static FakeHttpResponse text(int status, const QByteArray &body,
                                 const QByteArray &contentType = "text/plain; charset=utf-8");
    static FakeHttpResponse json(int status, const QByteArray &body);
    static FakeHttpResponse bytes(int status, const QByteArray &body,
                                  const QByteArray &contentType = "application/octet-stream");
    // No body ("Content-Length: 0").
    static FakeHttpResponse status(int status);
    // "Transfer-Encoding: chunked"; the steps add the chunks. Unless the
    // script ends in close, reset or hang, the terminating chunk follows the last step.
    static FakeHttpResponse stream(int status = 200, const QByteArray &contentType = "application/octet-stream");
    // Reads the request and never answers.
    static FakeHttpResponse hangWithoutAnswer();
    // Reads the request and closes the connection without a byte.
    static FakeHttpResponse closeWithoutAnswer();
    // Bytes written on the wire as they are (no status line of ours).
    static FakeHttpResponse rawWire(const QByteArray &bytes);
    // Keeps the request open and hands it to a FakeHttpResponder.
    static FakeHttpResponse held();
    using Taker = std::function<void(std::shared_ptr<FakeHttpResponder>)>;
    // Keeps the request open and hands its responder to `taker` as soon as
    // the request is read (a fake that answers as time goes by).
    static FakeHttpResponse heldBy(Taker taker);

    FakeHttpResponse &header(const QByteArray &name, const QByteArray &value);
    FakeHttpResponse &sendHeaders();
    FakeHttpResponse &chunk(const QByteArray &data);          // one chunk of a stream
    FakeHttpResponse &delay(double seconds);                  // on the server's scheduler
    FakeHttpResponse &delayMs(int milliseconds) { return delay(milliseconds / 1000.0); }
    FakeHttpResponse &endBody();                              // terminating chunk now
    FakeHttpResponse &closeAbruptly();                        // flush what was written, then close
    FakeHttpResponse &resetConnection();                      // drop the connection at once
    FakeHttpResponse &hang();                                 // keep the connection, send nothing more
    // Chunks of `piece` for as long as the connection lasts: another one
    // whenever the ones before have gone out, as a peer that never stops.
    FakeHttpResponse &flood(const QByteArray &piece);
    // Asks the client to close the connection after this response.
    FakeHttpResponse &closeAfterResponse();

    int statusCode() const { return m_status; }
    const HttpHeaders &headers() const { return m_headers; }
    const QList<Step> &steps() const { return m_steps; }
    bool isChunked() const { return m_chunked; }
    bool closesAfterResponse() const { return m_closeAfter; }
    bool answers() const { return m_answers; }
    bool isHeld() const { return m_held; }
    const Taker &taker() const { return m_taker; }

private:
    FakeHttpResponse &addStep(Step::Kind kind, const QByteArray &data = {}, double seconds = 0.0);

    int m_status = 200;
    HttpHeaders m_headers;
    QList<Step> m_steps;
    bool m_chunked = false;
    bool m_closeAfter = false;
    bool m_answers = true;
    bool m_held = false;
    Taker m_taker;
    friend class FakeHttpConnection;
};
