#pragma once

#include <functional>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

class QUrl;

// The update package comes over a connection of its own: QNetworkReply may
// report a chunked answer whose connection closed between two chunks as
// finished without error, and a package cut short must never replace the
// one in place.
namespace packagefetch {

// Reads one HTTP/1.1 answer as it arrives and tells whether its body came
// whole: every byte of a declared length, a chunked body up to its last
// chunk and trailer, or (without either) everything until the peer closed.
class AnswerReader
{
public:
    enum State
    {
        Reading,  // more is needed
        Whole,    // the body has ended as its head said
        Failed,   // not HTTP/1.1, cut short, or a piece not kept
    };

    // A head or a chunk-size line longer than this is no answer.
    static constexpr int kMaxHeadBytes = 64 * 1024;
    static constexpr int kMaxLineBytes = 4 * 1024;

    // `body` is handed every piece of the body in order; it returns false
    // when the piece could not be kept, which ends the reading.
    explicit AnswerReader(std::function<bool(const QByteArray&)> body);

    // Takes the next bytes of the connection.
    State feed(const QByteArray& bytes);
    // The peer closed: only a body that runs until the close ends here.
    State closed();

    State state() const { return _state; }
    // The final status (0 until its line was read).
    int status() const { return _status; }
    // Why the answer failed.
    QString problem() const { return _problem; }
    // Whether the final head has been read (its status is then known).
    bool headRead() const { return _step >= FixedBody; }
    qint64 bodyBytes() const { return _bodyBytes; }

private:
    enum Step
    {
        StatusLine,
        HeadLines,
        FixedBody,
        ClosingBody,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailer,
        Done,
    };

    enum class Line
    {
        Taken,
        Wanting,
        TooLong,
    };

    Line takeLine(QByteArray* line, int limit);
    bool readStatus(const QByteArray& line);
    bool readHeadLine(const QByteArray& line);
    void startBody();
    bool deliver(qint64 count);
    bool step();
    State fail(const QString& problem);

    std::function<bool(const QByteArray&)> _body;
    QByteArray _buffer;
    Step _step = StatusLine;
    State _state = Reading;
    int _status = 0;
    int _headBytes = 0;
    bool _interim = false;
    bool _chunked = false;
    bool _hasLength = false;
    qint64 _remaining = 0;
    qint64 _bodyBytes = 0;
    QString _problem;
};

struct Result
{
    enum Outcome
    {
        Whole,     // status 200 and every byte of the body
        Failed,    // refused, another status, cut short, not HTTP, not kept
        TimedOut,  // not ended within the wait, or silent too long
        Stopped,   // `stop` said so before the end
    };
    Outcome outcome = Failed;
    int status = 0;
    qint64 bytes = 0;
    QString problem;
};

// GETs an http:// URL and hands the body to `body` piece by piece. Waits at
// most `waitMs` in all and `stallMs` without a byte arriving, in a nested
// event loop; `stop`, asked every `stopCheckMs`, ends the wait early.
Result fetch(const QUrl& url, int waitMs, int stallMs, const std::function<bool(const QByteArray&)>& body,
             const std::function<bool()>& stop = nullptr, int stopCheckMs = 100);

}  // namespace packagefetch
