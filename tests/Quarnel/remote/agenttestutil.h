#pragma once

// Pieces the agent-link and video-share tests share: the python3 stand-in
// agent, its folder, and the link's tear-down.
#include <memory>

#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include "qvx_netmn.h"
#include "testsupport.h"

namespace agenttest {

inline QString standinScript()
{
    return qntest::sourceDir() + QStringLiteral("/tests/Quarnel/remote/agent_standin.py");
}

// The stand-in's folder: its records, its scripted reply and mode.
class StandinFolder
{
public:
    explicit StandinFolder(const QString& dir) : dir_(dir) { QDir().mkpath(dir); }

    QString path() const { return dir_; }
    void setReply(const QByteArray& body) const { write(QStringLiteral("reply.json"), body); }
    void setMode(const char* mode) const { write(QStringLiteral("mode"), mode); }
    // The answer's head: "%(ua)s" stands for the request's User-Agent,
    // "%(length)d" for the body's length; empty for the stand-in's own.
    void setHead(const QByteArray& head) const { write(QStringLiteral("head"), head); }
    bool ready() const { return QFile::exists(dir_ + QStringLiteral("/ready")); }
    qint64 pid() const
    {
        QFile file(dir_ + QStringLiteral("/pid"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> list;
        QFile file(dir_ + QStringLiteral("/requests.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (doc.isObject())
                list.append(doc.object());
        }
        return list;
    }
    QList<QJsonObject> requests(const QString& path) const
    {
        QList<QJsonObject> list;
        for (const QJsonObject& r : requests())
            if (r.value(QStringLiteral("path")).toString() == path)
                list.append(r);
        return list;
    }
    int count(const QString& path) const { return requests(path).size(); }
    void clear() const { QFile::remove(dir_ + QStringLiteral("/requests.jsonl")); }

private:
    void write(const QString& name, const QByteArray& content) const
    {
        QFile file(dir_ + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    QString dir_;
};

// Stops the video and removes its segment and semaphore before the link and
// then the hub go, so a failed test leaves nothing in the system.
template <class Link>
void dropLink(std::unique_ptr<Link>& link, std::unique_ptr<QVX_NETMN>& hub)
{
    if (link) {
        link->startVideo(false);
        link->destoryVideoShare();
    }
    link.reset();
    hub.reset();
}

}  // namespace agenttest
