#pragma once

// The station's own log handler (glog through LogManager) for a bench, so
// that what a request logs costs what it costs on the station; and the lines
// it wrote.

#include <memory>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include "logmanager.h"

namespace benchlog {

// Logs into `folder` as the station does (files, not the terminal).
inline std::unique_ptr<LogManager> installStationLog(const QString& folder)
{
    LogManager_Config config;
    config.logDir = folder + QStringLiteral("/log/");
    config.stdoutDir = folder + QStringLiteral("/log_stdout/");
    config.logtostderr = false;
    return std::make_unique<LogManager>(config);
}

// Lines holding `mark` in the files glog wrote into `folder` for the INFO
// level (its links left out).
inline qint64 countLines(const QString& folder, const QByteArray& mark)
{
    qint64 count = 0;
    const QFileInfoList files =
        QDir(folder + QStringLiteral("/log/")).entryInfoList({QStringLiteral("LOG_*")}, QDir::Files);
    for (const QFileInfo& info : files) {
        if (info.isSymLink())
            continue;
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray carry;
        for (;;) {
            const QByteArray piece = file.read(1 << 20);
            if (piece.isEmpty())
                break;
            QByteArray text = carry + piece;
            const int lastBreak = text.lastIndexOf('\n');
            carry = lastBreak < 0 ? text : text.mid(lastBreak + 1);
            text.truncate(lastBreak < 0 ? 0 : lastBreak + 1);
            for (int at = text.indexOf(mark); at >= 0; at = text.indexOf(mark, at + mark.size()))
                ++count;
        }
        count += carry.count(mark);
    }
    return count;
}

}  // namespace benchlog
