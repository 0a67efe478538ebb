#pragma once

// A python3 push subscriber on 127.0.0.1 (push_subscriber.py beside this
// file) and what reached it.
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "testsupport.h"

namespace qntest {

// What one push looked like on the subscriber's side.
struct Received
{
    int port = 0;
    QString method;
    QString path;
    QString query;
    QJsonObject headers;  // names in lower case
    QByteArray body;
    qint64 receivedMs = 0;
};

// The python subscriber: listens on `ports`, records every request and
// answers it ("answer") or holds it without answer ("hang"); "stall" never
// reads what it accepted.
class Subscriber
{
public:
    // Records into a file in `folder`. `hosts`, when given, holds the
    // loopback address of each port (127.0.0.1 otherwise).
    Subscriber(const QString& folder, const QString& mode, const QList<quint16>& ports,
               const QStringList& hosts = QStringList())
        : _record(folder + QStringLiteral("/received_") + QString::number(ports.value(0)) + ".jsonl")
    {
        QStringList args{qntest::sourceDir() + QStringLiteral("/tests/Quarnel/remote/push_subscriber.py"),
                         mode, _record};
        for (int i = 0; i < ports.size(); ++i)
            args << (i < hosts.size() ? hosts.at(i) + QLatin1Char(':') : QString()) + QString::number(ports.at(i));
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QStringLiteral("/usr/bin/python3"), args);
        _ready = _process.waitForStarted(10000) &&
                 qntest::waitFor([&] {
                     _process.waitForReadyRead(10);
                     return _process.readAllStandardOutput().contains("ready");
                 },
                                 10000);
    }
    ~Subscriber()
    {
        _process.kill();
        _process.waitForFinished(5000);
    }
    bool ready() const { return _ready; }

    QList<Received> received() const
    {
        QList<Received> out;
        QFile file(_record);
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.isEmpty())
                continue;
            out.append(Received{o.value("port").toInt(), o.value("method").toString(),
                                o.value("path").toString(), o.value("query").toString(),
                                o.value("headers").toObject(),
                                QByteArray::fromBase64(o.value("body").toString().toLatin1()),
                                qint64(o.value("received_ms").toDouble())});
        }
        return out;
    }
    bool waitCount(int count, int timeoutMs = 10000) const
    {
        return qntest::waitFor([&] { return received().size() >= count; }, timeoutMs);
    }

private:
    QString _record;
    QProcess _process;
    bool _ready = false;
};

}  // namespace qntest
