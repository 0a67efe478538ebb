/*
 * Tests for packagefetch. AnswerReader takes an HTTP response in pieces and hands each body piece
 * to a callback. It reports a state (Reading, Whole or Failed), the status code, the count of
 * handed bytes and a problem text. fetch() sends one GET and ends with a Result whose outcome,
 * bytes and problem come from that reading. The reader table runs every answer twice, once in one
 * feed and once byte by byte, so framing must not depend on where pieces split. A loopback
 * FixedAnswerServer drives fetch() and records the exact request it sent.
 */
#include <vector>

#include <QtCore/QElapsedTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include "packagefetch.h"
#include "waitfor.h"

namespace {

using packagefetch::AnswerReader;
using packagefetch::Result;

// One table row: the raw answer bytes, whether closed() follows the feeding, and the expected
// state, status and callback bytes. The expected body holds what was handed on even when the state
// is Failed, so "length, cut short" still expects "abcde".
struct ReaderCase
{
    const char* name;
    QByteArray answer;
    bool peerCloses;  // the connection ends after the answer
    AnswerReader::State state;
    int status;
    QByteArray body;  // what was handed on
};

// Status line and one header, without the blank line that ends the head, so each case appends its
// own framing headers and the closing "\r\n\r\n".
const QByteArray kHead200 = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";

std::vector<ReaderCase> readerCases()
{
    // The expectations fix these rules. Transfer-Encoding chunked wins over Content-Length. Bytes
    // beyond a declared length are dropped while the state stays Whole. Chunk sizes are hex, so
    // "A" is ten bytes. The status stays 200 when the body fails, and a non-HTTP start leaves
    // status 0. "head too long" puts kMaxLineBytes x's after "X: " on one line. "head of too many
    // lines" repeats a six-byte line kMaxHeadBytes / 6 + 1 times, just past the head byte limit.
    return {
        {"length, whole", kHead200 + "Content-Length: 5\r\n\r\nabcde", false, AnswerReader::Whole, 200, "abcde"},
        {"length, cut short", kHead200 + "Content-Length: 9\r\n\r\nabcde", true, AnswerReader::Failed, 200, "abcde"},
        {"length, more follows than declared", kHead200 + "Content-Length: 3\r\n\r\nabcde", false,
         AnswerReader::Whole, 200, "abc"},
        {"length zero", kHead200 + "Content-Length: 0\r\n\r\n", false, AnswerReader::Whole, 200, ""},
        {"same length twice", kHead200 + "Content-Length: 2\r\ncontent-length: 2\r\n\r\nab", false,
         AnswerReader::Whole, 200, "ab"},
        {"two lengths", kHead200 + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc", false, AnswerReader::Failed,
         200, ""},
        {"length not a number", kHead200 + "Content-Length: -2\r\n\r\nab", false, AnswerReader::Failed, 200, ""},
        {"chunked, whole", kHead200 + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", false,
         AnswerReader::Whole, 200, "abcde"},
        {"chunked with extensions, upper-case size and a trailer",
         kHead200 + "transfer-encoding: Chunked\r\n\r\nA;name=x\r\n0123456789\r\n0;end\r\nX-Sum: 1\r\n\r\n", false,
         AnswerReader::Whole, 200, "0123456789"},
        {"chunked, closed between two chunks",
         kHead200 + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n", true, AnswerReader::Failed, 200,
         "abcde"},
        {"chunked, closed inside a chunk", kHead200 + "Transfer-Encoding: chunked\r\n\r\n5\r\nabc", true,
         AnswerReader::Failed, 200, "abc"},
        {"chunked, closed before the trailer ended",
         kHead200 + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n", true, AnswerReader::Failed, 200, "a"},
        {"chunked beats a length",
         kHead200 + "Content-Length: 100\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", false,
         AnswerReader::Whole, 200, "a"},
        {"chunk size not hex", kHead200 + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n", false,
         AnswerReader::Failed, 200, ""},
        {"chunk not followed by a line break", kHead200 + "Transfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
         false, AnswerReader::Failed, 200, "a"},
        {"a coding this reader cannot undo", kHead200 + "Transfer-Encoding: gzip, chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
         false, AnswerReader::Failed, 200, ""},
        {"until the peer closes", kHead200 + "\r\nabcde", true, AnswerReader::Whole, 200, "abcde"},
        {"until the peer closes, still open", kHead200 + "\r\nabcde", false, AnswerReader::Reading, 200, "abcde"},
        {"a 100 answer first", "HTTP/1.1 100 Continue\r\n\r\n" + kHead200 + "Content-Length: 2\r\n\r\nab", false,
         AnswerReader::Whole, 200, "ab"},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", false, AnswerReader::Whole, 404, "no!"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, AnswerReader::Whole, 204, ""},
        {"HTTP/1.0 with bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\nab", false, AnswerReader::Whole, 200,
         "ab"},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n", false, AnswerReader::Failed, 0, ""},
        {"closed inside the head", kHead200 + "Content-Le", true, AnswerReader::Failed, 200, ""},
        {"folded head line", kHead200 + " folded\r\n\r\n", false, AnswerReader::Failed, 200, ""},
        {"head too long", kHead200 + "X: " + QByteArray(AnswerReader::kMaxLineBytes, 'x') + "\r\n\r\n", false,
         AnswerReader::Failed, 200, ""},
        {"head of too many lines",
         kHead200 + QByteArray("X: y\r\n").repeated(AnswerReader::kMaxHeadBytes / 6 + 1) + "\r\n", false,
         AnswerReader::Failed, 200, ""},
    };
}

// Every answer is read the same whether it comes at once or byte by byte.
TEST(PackageAnswerReader, EndsOnlyWhereTheAnswerSaysItsBodyEnds)
{
    for (const ReaderCase& c : readerCases()) {
        // The same case runs with both feeding modes; the trace names which one failed.
        for (const bool byteByByte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byteByByte ? ", byte by byte" : ", at once"));
            QByteArray handed;
            // The callback collects every piece and returns true, so the reader never stops
            // because of it.
            AnswerReader reader([&handed](const QByteArray& piece) {
                handed += piece;
                return true;
            });
            if (byteByByte) {
                // One feed per byte splits CRLF pairs, chunk-size lines and head lines at every
                // possible point.
                for (char b : c.answer)
                    reader.feed(QByteArray(1, b));
            } else {
                reader.feed(c.answer);
            }
            // closed() marks the end of input. It turns a body read until close into Whole and a
            // declared body that is still short into Failed.
            if (c.peerCloses)
                reader.closed();
            // The problem text is printed on a mismatch to show why the reader failed.
            EXPECT_EQ(reader.state(), c.state) << reader.problem().toStdString();
            EXPECT_EQ(reader.status(), c.status);
            EXPECT_EQ(handed, c.body);
            // bodyBytes() must equal the handed bytes, including on failure.
            EXPECT_EQ(reader.bodyBytes(), c.body.size());
            // Only Failed carries a problem text; Reading and Whole leave it empty.
            EXPECT_EQ(reader.problem().isEmpty(), c.state != AnswerReader::Failed);
        }
    }
}

// A callback that returns false ends reading at once. Only the piece "a" reaches it, the "b" chunk
// never does, and a later closed() keeps the Failed state.
TEST(PackageAnswerReader, StopsWhenAPieceCannotBeKept)
{
    int calls = 0;
    AnswerReader reader([&calls](const QByteArray&) {
        ++calls;
        return false;
    });
    // feed() returns the state reached after the bytes it was given.
    EXPECT_EQ(reader.feed(kHead200 + "Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n1\r\nb\r\n0\r\n\r\n"),
              AnswerReader::Failed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reader.closed(), AnswerReader::Failed);
}

// A server on loopback that answers every request with fixed bytes and then
// closes the connection or holds it open.
class FixedAnswerServer : public QObject
{
public:
    // The read handler is wired before listen(). If listening fails, the port is 0, which the
    // tests catch with ASSERT_NE.
    FixedAnswerServer()
    {
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several pending sockets, so all of them are
            // taken.
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                // Parenting each socket to the server object deletes it together with the server
                // at the end of a case.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    _request += socket->readAll();
                    // Bytes from every connection gather in _request. The answer goes out once the
                    // first complete request head (blank line) has arrived, and _answered keeps it
                    // to one answer in total.
                    if (!_request.contains("\r\n\r\n") || _answered)
                        return;
                    _answered = true;
                    // answer and close are read when the request arrives, so a test may set them
                    // after construction but before calling fetch().
                    socket->write(answer);
                    // With close false the connection stays open, so only the answer's framing or
                    // a timeout can end the fetch.
                    if (close)
                        socket->disconnectFromHost();
                });
            }
        });
        // Listening on loopback with no port given picks any free port.
        _server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return _server.serverPort(); }
    QByteArray request() const { return _request; }

    QByteArray answer;
    bool close = true;

private:
    QTcpServer _server;
    QByteArray _request;
    bool _answered = false;
};

// fetch() must send one exact request and report Whole only for a complete 200 body.
TEST(PackageFetch, AsksForThePackageAndTakesOnlyAWholeBody)
{
    struct Case
    {
        const char* name;
        QByteArray answer;
        bool close;
        Result::Outcome outcome;
        QByteArray body;
    };
    // Four chunks of 0x3e8 (1000) bytes each, without the terminating zero-size chunk; adding
    // "0\r\n\r\n" makes the answer complete.
    const QByteArray chunks = kHead200 + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                              + QByteArray("3e8\r\n" + QByteArray(1000, 'p') + "\r\n").repeated(4);
    // A 404 with a correct length still ends Failed, and its body is not compared.
    const Case cases[] = {
        {"chunked, whole", chunks + "0\r\n\r\n", true, Result::Whole, QByteArray(4000, 'p')},
        // What QNetworkReply may take for a whole answer.
        {"chunked, closed after half the chunks", chunks, true, Result::Failed, QByteArray(4000, 'p')},
        {"length, whole, connection held open", kHead200 + "Content-Length: 3\r\n\r\nabc", false, Result::Whole,
         "abc"},
        {"length, cut short", kHead200 + "Content-Length: 30\r\n\r\nabc", true, Result::Failed, "abc"},
        {"until closed", kHead200 + "\r\nabc", true, Result::Whole, "abc"},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", false, Result::Failed, ""},
        {"not HTTP", "hello\r\n", true, Result::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixedAnswerServer server;
        server.answer = c.answer;
        server.close = c.close;
        ASSERT_NE(server.port(), 0);
        QByteArray got;
        // The path carries %25 and %23; the expected request line shows they go out still encoded,
        // with the query kept.
        const Result result = packagefetch::fetch(
            QUrl(QStringLiteral("http://127.0.0.1:%1/monitor/A/V17/V17_50%25%23.tar.gz?x=1").arg(server.port())),
            qntest::scaled(5000), qntest::scaled(3000), [&got](const QByteArray& piece) {
                // Collects the pieces fetch() hands on, so the body can be compared afterwards.
                got += piece;
                return true;
            });
        EXPECT_EQ(result.outcome, c.outcome) << result.problem.toStdString();
        // Only what a whole 200 answer carried counts; the rest is checked
        // for what was handed on before the answer failed.
        if (c.outcome == Result::Whole || c.body.size() > 0) {
            // For failed cases with an expected body, this checks what was handed on before the
            // failure.
            EXPECT_EQ(got, c.body);
        }
        // Only a Whole outcome has an empty problem text.
        EXPECT_EQ(result.problem.isEmpty(), c.outcome == Result::Whole);
        // The one recorded request: the path and query, Host with the port, Accept-Encoding
        // identity so the body arrives without a content coding, and Connection: close.
        EXPECT_EQ(server.request(),
                  QByteArray("GET /monitor/A/V17/V17_50%25%23.tar.gz?x=1 HTTP/1.1\r\nHost: 127.0.0.1:")
                      + QByteArray::number(server.port())
                      + "\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
    }
}

// The answer declares ten bytes, sends three and holds the connection. Only the 300 ms silence
// limit passed as the third argument can end the fetch, well before the whole wait.
TEST(PackageFetch, GivesUpOnASilentServerAndARefusedConnection)
{
    FixedAnswerServer silent;
    silent.answer = kHead200 + "Content-Length: 10\r\n\r\nabc";
    silent.close = false;
    QElapsedTimer clock;
    clock.start();
    const auto keep = [](const QByteArray&) { return true; };
    Result result = packagefetch::fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/p").arg(silent.port())),
                                        qntest::scaled(20000), 300, keep);
    EXPECT_EQ(result.outcome, Result::TimedOut);
    // bytes counts the body bytes handed on before the timeout: "abc" is 3.
    EXPECT_EQ(result.bytes, 3);
    // Silent for 300 ms ends it, long before the whole wait.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), qntest::scaled(10000));

    // A server that listens and is then destroyed leaves a loopback port with no listener, so
    // connecting to it is refused.
    quint16 closedPort = 0;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        closedPort = gone.serverPort();
    }
    result = packagefetch::fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/p").arg(closedPort)),
                                 qntest::scaled(5000), qntest::scaled(3000), keep);
    EXPECT_EQ(result.outcome, Result::Failed);
    EXPECT_FALSE(result.problem.isEmpty());

    // An ftp URL fails without any server.
    result = packagefetch::fetch(QUrl(QStringLiteral("ftp://127.0.0.1/p")), 1000, 1000, keep);
    EXPECT_EQ(result.outcome, Result::Failed);
}

}  // namespace
