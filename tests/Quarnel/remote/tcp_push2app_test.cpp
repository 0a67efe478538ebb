/*
 * Tests that a Tcp_Push2APP, after pushing one request to an application peer over loopback TCP,
 * writes one timing line and deletes itself once the answer under its own task id arrives. Without
 * that answer it deletes itself only after its life of kLifeMs and writes no line. AppPeer plays
 * the application: a local QTcpServer that collects the request head and writes one HTTP reply
 * whose User-Agent header carries a task id. push() starts the object's reactor toward the peer,
 * sets the uuid, create-time and type properties, then sends the request. Each test watches the
 * object through a QPointer, which turns null when the object is destroyed.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include "logcapture.h"
#include "tcp_push2app.h"
#include "tcpreactor.h"
#include "waitfor.h"

namespace {

using qntest::settle;

// An application peer on a plain socket: answers the first request it reads
// with `body` under the task id `answerUuid` (the request's own when empty).
class AppPeer : public QObject
{
public:
    // Listening without a port lets the system choose a free one, which port() reports; each
    // accepted socket's readyRead is routed to onRead with that socket.
    AppPeer(QByteArray body, QByteArray answerUuid = QByteArray())
        : _body(std::move(body)), _answerUuid(std::move(answerUuid))
    {
        _server.listen(QHostAddress(QHostAddress::LocalHost));
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = _server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
        });
    }
    quint16 port() const { return _server.serverPort(); }
    bool answered() const { return _answered; }
    QByteArray requestHead() const { return _head; }

private:
    void onRead(QTcpSocket* socket)
    {
        // Data is appended because a request head can arrive over several readyRead signals, and
        // the answer waits until the blank line ending the head has been seen.
        _buffer += socket->readAll();
        const int end = _buffer.indexOf("\r\n\r\n");
        // Once one reply is written, later reads from any connection are only buffered, so the
        // peer answers exactly once.
        if (_answered || end < 0)
            return;
        _head = _buffer.left(end);
        QByteArray uuid = _answerUuid;
        // With no answer id given, the peer echoes the id the request carried in its User-Agent
        // header; with no such header the capture is empty and so is the reply's id.
        if (uuid.isEmpty()) {
            const QRegularExpressionMatch m =
                QRegularExpression("User-Agent: ([^\r\n]*)").match(QString::fromUtf8(_head));
            uuid = m.captured(1).toUtf8();
        }
        // Content-Length is the body's byte count, so the client knows where the reply ends
        // without waiting for the connection to close.
        socket->write("HTTP/1.1 200 OK\r\nUser-Agent: " + uuid + "\r\nContent-Type: application/json\r\nContent-Length: "
                      + QByteArray::number(_body.size()) + "\r\n\r\n" + _body);
        _answered = true;
    }

    QTcpServer _server;
    QByteArray _body;
    QByteArray _answerUuid;
    QByteArray _buffer;
    QByteArray _head;
    bool _answered = false;
};

// Starts a push the way a caller does: reactor, the three properties, the request.
QPointer<Tcp_Push2APP> push(quint16 port, const QString& uuid, qint64 createTime)
{
    // Created without a parent: the object's own timers and answer handling delete it, which is
    // what the QPointer-based checks observe.
    auto* p = new Tcp_Push2APP;
    EXPECT_TRUE(p->startReactor(QHostAddress(QHostAddress::LocalHost), port, 1));
    p->setProperty("uuid", uuid);
    // Milliseconds since the epoch; the logged all-time is measured from this value, not from the
    // moment of the push.
    p->setProperty("create-time", createTime);
    p->setProperty("type", "alarmpicture");
    CTask_FormData task;
    task.url = "/inline/bymain/alarmpicture";
    task.uuid = uuid;
    task.json = QJsonObject{{"id", 1}};
    p->sendAsync(task);
    return p;
}

TEST(TcpPush2APP, LogsTheExchangeTimingOnceAndGoes)
{
    struct Row
    {
        const char* body;
        const char* figures;
    };
    // Each row pairs an answer body with the figure text expected after all-time: recv_time gives
    // app-recv and analysis_time gives app-parse, and either one that is missing, or a result that
    // is not an object, gives -1.
    const Row rows[] = {
        {R"({"result":{"recv_time":12}})", "app-recv(ms): 12 app-parse(ms): -1"},
        {R"({"code":0,"msg":"OK","result":{"recv_time":3,"analysis_time":4}})", "app-recv(ms): 3 app-parse(ms): 4"},
        {R"({"result":7})", "app-recv(ms): -1 app-parse(ms): -1"},
        {R"({"code":0})", "app-recv(ms): -1 app-parse(ms): -1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        // A fresh capture for each row, so the count of one line covers only this row's push.
        qntest::LogCapture log;
        AppPeer peer(row.body);
        QElapsedTimer sinceStart;
        sinceStart.start();
        const QPointer<Tcp_Push2APP> p =
            push(peer.port(), "push-1", QDateTime::currentMSecsSinceEpoch() - 1000);
        ASSERT_TRUE(settle([&] { return p.isNull(); }));
        // Gone because of the answer, long before its 3 s life ends.
        EXPECT_LT(sinceStart.elapsed(), 2500);
        EXPECT_TRUE(peer.requestHead().startsWith("POST /inline/bymain/alarmpicture HTTP/1.1\r\n"));

        const QStringList lines = log.find(QtInfoMsg, "[POST_2_APP]");
        // Exactly one line proves the timing is logged once per exchange, not once per read.
        ASSERT_EQ(lines.size(), 1) << log.dump();
        const QRegularExpressionMatch m =
            QRegularExpression(R"(^\[POST_2_APP\] - alarmpicture : all-time\(ms\): (\d+) (.*)$)").match(lines[0]);
        ASSERT_TRUE(m.hasMatch()) << lines[0].toStdString();
        EXPECT_EQ(m.captured(2), QString(row.figures));
        // Measured from the given creation time, one second before the push.
        EXPECT_GE(m.captured(1).toLongLong(), 1000);
        // The upper bound leaves 10 s of slack for a slow machine while still catching a time
        // measured from the wrong origin.
        EXPECT_LT(m.captured(1).toLongLong(), 1000 + 10000);
    }
}

TEST(TcpPush2APP, ForeignResponseIsIgnoredAndThePushGoesAfterItsLife)
{
    qntest::LogCapture log;
    // The peer answers under another task id, so the push must not take the reply as its own.
    AppPeer peer(R"({"result":{"recv_time":12}})", "someone-else");
    QElapsedTimer sinceStart;
    sinceStart.start();
    const QPointer<Tcp_Push2APP> p = push(peer.port(), "push-2", QDateTime::currentMSecsSinceEpoch());
    ASSERT_TRUE(qntest::waitFor([&] { return peer.answered(); }));
    // The answer has had time to arrive: still waiting for its own.
    qntest::waitFor([] { return false; }, 500);
    ASSERT_FALSE(p.isNull());
    EXPECT_TRUE(p->pending);

    ASSERT_TRUE(settle([&] { return p.isNull(); }, 10000));
    // Coarse timers may fire up to 5 % early; an answer handled would have
    // ended it within milliseconds.
    EXPECT_GE(sinceStart.elapsed(), Tcp_Push2APP::kLifeMs * 9 / 10);
    EXPECT_FALSE(log.contains("[POST_2_APP]")) << log.dump();
}

TEST(TcpPush2APP, WithoutAnyPeerItGoesAfterItsLifeWithoutALogLine)
{
    qntest::LogCapture log;
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Never started and never sent anything, yet it still deletes itself when its life ends.
    const QPointer<Tcp_Push2APP> p = new Tcp_Push2APP;
    EXPECT_TRUE(p->pending);
    ASSERT_TRUE(settle([&] { return p.isNull(); }, 10000));
    EXPECT_GE(sinceStart.elapsed(), Tcp_Push2APP::kLifeMs * 9 / 10);
    EXPECT_FALSE(log.contains("[POST_2_APP]"));
}

}  // namespace
