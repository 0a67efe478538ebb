/*
 * Fetches one file over plain HTTP/1.1 on a raw QTcpSocket and decides whether its body arrived
 * whole. fetch writes a single GET asking for Connection: close and pushes every read into an
 * AnswerReader. The reader's step() state machine walks the status line, the head lines, one of
 * three body forms and, for chunked bodies, the chunk lines and trailer, handing body pieces to
 * the caller's callback as they arrive. The reader only moves forward: once its state leaves
 * Reading, feed and closed return that state unchanged. fetch runs its own event loop guarded by
 * three timers and maps the reader's end state, the stop flag and socket errors onto one Result.
 */
#include "packagefetch.h"

#include <utility>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpSocket>

namespace packagefetch {

namespace {

// True only for 1 to maxDigits ASCII digits, with no sign, blank or empty text, so a later toInt
// or toLongLong sees a plain number; 18 digits stay below the qint64 maximum.
bool allDigits(const QByteArray& text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace

AnswerReader::AnswerReader(std::function<bool(const QByteArray&)> body)
    : _body(std::move(body))
{
}

AnswerReader::State AnswerReader::feed(const QByteArray& bytes)
{
    // A finished or failed reader ignores further bytes, so nothing after the end of the answer
    // reaches the body callback.
    if (_state != Reading)
        return _state;
    _buffer.append(bytes);
    // step returns false when it needs more bytes, has reached the end or has failed, so the loop
    // stops on any of these as well as on a state change.
    while (_state == Reading && step()) {
    }
    return _state;
}

AnswerReader::State AnswerReader::closed()
{
    if (_state != Reading)
        return _state;
    // Only a body with neither length nor chunking ends by the close. With Content-Length: 100 and
    // 60 bytes received, the failure text reports the 40 still missing.
    if (_step == ClosingBody) {
        _step = Done;
        _state = Whole;
        return _state;
    }
    if (_step == FixedBody)
        return fail(QStringLiteral("connection closed %1 bytes before the declared end").arg(_remaining));
    // ChunkSize and every step after it in the enum belong to a chunked body; Done cannot reach
    // here because it always comes with Whole.
    if (_step >= ChunkSize)
        return fail(QStringLiteral("connection closed before the last chunk"));
    return fail(QStringLiteral("connection closed before the head ended"));
}

AnswerReader::Line AnswerReader::takeLine(QByteArray* line, int limit)
{
    // A line ends at '\n', with an optional '\r' before it. Without a '\n' the buffer is refused
    // only once it is longer than the limit, so a line may arrive split over many reads.
    const int end = _buffer.indexOf('\n');
    if (end < 0)
        return _buffer.size() > limit ? Line::TooLong : Line::Wanting;
    if (end > limit)
        return Line::TooLong;
    *line = _buffer.left(end);
    if (line->endsWith('\r'))
        line->chop(1);
    _buffer.remove(0, end + 1);
    if (_step == StatusLine || _step == HeadLines || _step == Trailer)
        _headBytes += end + 1;
    return Line::Taken;
}

bool AnswerReader::readStatus(const QByteArray& line)
{
    // "HTTP/1.x NNN reason"
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(8) != ' ')
        return false;
    // For "HTTP/1.1 200 OK", index 8 is the blank, 9 to 11 hold "200", and index 12 must be a
    // blank or the end of the line, so "HTTP/1.1 2000" is refused.
    const QByteArray code = line.mid(9, 3);
    if (!allDigits(code, 3) || (line.size() > 12 && line.at(12) != ' '))
        return false;
    const int status = code.toInt();
    if (status < 100)
        return false;
    _status = status;
    _interim = _status < 200;
    return true;
}

bool AnswerReader::readHeadLine(const QByteArray& line)
{
    const int colon = line.indexOf(':');
    // A folded line or a name with blanks is refused, as HTTP/1.1 allows.
    if (colon <= 0 || line.at(0) == ' ' || line.at(0) == '\t' || line.left(colon).contains(' ')
        || line.left(colon).contains('\t'))
        return false;
    // Interim heads are checked only for form, so their fields cannot set length or chunking for
    // the final answer.
    if (_interim)
        return true;
    const QByteArray name = line.left(colon).toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "transfer-encoding") {
        // Each listed coding must be chunked or identity; "gzip, chunked" fails because the body
        // would still be compressed.
        for (const QByteArray& coding : value.toLower().split(',')) {
            const QByteArray c = coding.trimmed();
            if (c == "chunked")
                _chunked = true;
            else if (!c.isEmpty() && c != "identity")
                return false;  // a coding this reader cannot undo
        }
    } else if (name == "content-length") {
        if (!allDigits(value, 18))
            return false;
        const qint64 length = value.toLongLong();
        // Repeated Content-Length fields are accepted only when they agree.
        if (_hasLength && length != _remaining)
            return false;
        _hasLength = true;
        _remaining = length;
    }
    return true;
}

void AnswerReader::startBody()
{
    // These answers never carry a body; the rest end by chunks, by length
    // or when the peer closes. Chunks outrank a length.
    if (_status == 204 || _status == 304) {
        _step = Done;
    } else if (_chunked) {
        _step = ChunkSize;
    } else if (_hasLength) {
        // A declared length of zero is whole without any body byte.
        _step = _remaining == 0 ? Done : FixedBody;
    } else {
        _step = ClosingBody;
    }
    if (_step == Done)
        _state = Whole;
}

bool AnswerReader::deliver(qint64 count)
{
    const QByteArray piece = _buffer.left(int(count));
    _buffer.remove(0, int(count));
    _bodyBytes += piece.size();
    // Without a callback the body is counted and dropped; a callback that returns false fails the
    // whole answer.
    if (!_body || _body(piece))
        return true;
    fail(QStringLiteral("body not kept"));
    return false;
}

bool AnswerReader::step()
{
    QByteArray line;
    switch (_step) {
    case StatusLine:
    case HeadLines:
    case Trailer: {
        const Line got = takeLine(&line, kMaxLineBytes);
        // _headBytes already includes the line just taken, so the line that pushes the head past
        // kMaxHeadBytes fails it.
        if (got == Line::TooLong || _headBytes > kMaxHeadBytes) {
            fail(QStringLiteral("head too long"));
            return false;
        }
        if (got == Line::Wanting)
            return false;
        if (_step == StatusLine) {
            if (!readStatus(line)) {
                fail(QStringLiteral("not an HTTP/1.1 answer"));
                return false;
            }
            _step = HeadLines;
        } else if (line.isEmpty()) {
            if (_step == Trailer) {
                _step = Done;
                _state = Whole;
            } else if (_interim) {
                _step = StatusLine;  // a 1xx answer comes before the real one
            } else {
                startBody();
            }
        } else if (_step == HeadLines && !readHeadLine(line)) {
            fail(QStringLiteral("head line not understood"));
            return false;
        }
        return true;
    }
    case ChunkSize: {
        const Line got = takeLine(&line, kMaxLineBytes);
        if (got == Line::TooLong) {
            fail(QStringLiteral("chunk size line too long"));
            return false;
        }
        if (got == Line::Wanting)
            return false;
        // Chunk extensions after ';' are ignored, and at most 15 hex digits (60 bits) keep the
        // size inside qint64. For "1a;name=x" the size is 26.
        const int extension = line.indexOf(';');
        const QByteArray digits = (extension >= 0 ? line.left(extension) : line).trimmed();
        bool ok = !digits.isEmpty() && digits.size() <= 15;
        for (char c : digits)
            ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!ok) {
            fail(QStringLiteral("chunk size not understood"));
            return false;
        }
        _remaining = digits.toLongLong(nullptr, 16);
        // A zero-size chunk is the last one; only the trailer and its empty line remain.
        _step = _remaining == 0 ? Trailer : ChunkData;
        return true;
    }
    case ChunkData:
    case FixedBody:
    case ClosingBody: {
        if (_buffer.isEmpty())
            return false;
        // A closing body takes everything buffered; the other forms take only what the chunk or
        // length still needs. With 10 remaining and 25 buffered, 10 are delivered and 15 wait for
        // the chunk's line break.
        const qint64 count = _step == ClosingBody ? _buffer.size() : qMin<qint64>(_remaining, _buffer.size());
        if (!deliver(count))
            return false;
        // Returning false leaves feed until more bytes arrive; only the close ends such a body.
        if (_step == ClosingBody)
            return false;
        _remaining -= count;
        if (_remaining == 0) {
            if (_step == FixedBody) {
                // What follows the declared length is not this answer's.
                _step = Done;
                _state = Whole;
                _buffer.clear();
            } else {
                _step = ChunkEnd;
            }
        }
        return true;
    }
    case ChunkEnd: {
        // Limit 2 admits only "\r\n" or "\n" right after the chunk data: "xx\r\n" is too long and
        // "x\n" is not empty, so both fail.
        const Line got = takeLine(&line, 2);
        if (got == Line::Wanting)
            return false;
        if (got == Line::TooLong || !line.isEmpty()) {
            fail(QStringLiteral("chunk not ended by a line break"));
            return false;
        }
        _step = ChunkSize;
        return true;
    }
    case Done:
        return false;
    }
    return false;
}

AnswerReader::State AnswerReader::fail(const QString& problem)
{
    // Only the first problem is kept, so a later close or timeout does not hide the cause.
    _state = Failed;
    if (_problem.isEmpty())
        _problem = problem;
    _buffer.clear();
    return _state;
}

Result fetch(const QUrl& url, int waitMs, int stallMs, const std::function<bool(const QByteArray&)>& body,
             const std::function<bool()>& stop, int stopCheckMs)
{
    Result result;
    // Only plain http is spoken; https or a URL without a host ends at once with outcome Failed.
    if (url.scheme() != QLatin1String("http") || url.host().isEmpty()) {
        result.problem = QStringLiteral("not an http URL");
        return result;
    }
    // A wait of zero or less is reported as TimedOut without connecting.
    if (waitMs <= 0) {
        result.outcome = Result::TimedOut;
        return result;
    }

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // The bytes as the server keeps them, and the end of the body marked by
    // the answer itself.
    const QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: "
                               + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1()
                               + "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";

    // The reader, socket, loop and timers are locals that the lambdas below capture by reference.
    AnswerReader reader(body);
    QTcpSocket socket;
    QEventLoop loop;
    QTimer limit;
    QTimer stall;
    QTimer stopCheck;
    limit.setSingleShot(true);
    stall.setSingleShot(true);
    bool ended = false;
    bool timedOut = false;
    bool stopped = false;
    QString socketProblem;
    const auto end = [&] {
        ended = true;
        loop.quit();
    };
    const auto take = [&] {
        // Each arrival restarts the stall timer, so stallMs measures silence rather than total
        // time.
        stall.start(stallMs);
        const AnswerReader::State state = reader.feed(socket.readAll());
        // A final head with any status but 200 ends the fetch as soon as it is read, without
        // waiting for its body.
        if (state != AnswerReader::Reading || (reader.headRead() && reader.status() != 200))
            end();
    };
    const auto closed = [&] {
        // Both disconnected and RemoteHostClosedError arrive here; the ended flag keeps a second
        // call from feeding the reader again.
        if (ended)
            return;
        // Bytes still held by the socket are fed before the close is reported, so the last piece
        // of a close-delimited body is not lost.
        if (socket.bytesAvailable() > 0)
            reader.feed(socket.readAll());
        reader.closed();
        end();
    };
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        end();
    });
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        end();
    });
    // stopCheck repeats every stopCheckMs and asks stop() only while the fetch is still running.
    QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
        if (!ended && stop()) {
            stopped = true;
            end();
        }
    });
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        stall.start(stallMs);
        socket.write(request);
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        if (!ended)
            take();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, closed);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            closed();
            return;
        }
        // Other socket errors end the fetch; their text is used only when the reader has no
        // problem of its own.
        if (!ended) {
            socketProblem = socket.errorString();
            end();
        }
    });
    limit.start(waitMs);
    stall.start(stallMs);
    if (stop)
        stopCheck.start(stopCheckMs);
    socket.connectToHost(url.host(), quint16(url.port(80)));
    // QEventLoop::exec clears an earlier quit, so the loop is entered only when nothing has ended
    // the fetch yet.
    if (!ended)
        loop.exec();
    socket.abort();

    result.status = reader.status();
    result.bytes = reader.bodyBytes();
    // Outcomes are tried in this order: a whole 200 answer wins even if a timer or stop fired
    // later; a stop beats a timeout; a timeout counts only while the reader was still reading; a
    // read head with another status is Failed with "status N"; otherwise the reader's problem or
    // the socket's error text.
    if (reader.state() == AnswerReader::Whole && reader.status() == 200) {
        result.outcome = Result::Whole;
    } else if (stopped) {
        result.outcome = Result::Stopped;
        result.problem = QStringLiteral("stopped");
    } else if (reader.state() == AnswerReader::Reading && timedOut) {
        result.outcome = Result::TimedOut;
        result.problem = QStringLiteral("no end within the wait");
    } else if (reader.headRead() && reader.status() != 200) {
        result.problem = QStringLiteral("status %1").arg(reader.status());
    } else {
        result.problem = !reader.problem().isEmpty() ? reader.problem() : socketProblem;
    }
    return result;
}

}  // namespace packagefetch
