#pragma once

#include <functional>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include "platformpaths.h"

// Copies that a reboot depends on: the file goes to "<target>.part", is read
// back and compared, and only then takes the target's name, so a package the
// next start unpacks is never half written.
namespace StagedFileCopy {

// A regular file (no link, no folder, no device) lying inside `base`.
inline bool regularFileInside(const QString& base, const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && !info.isSymLink()
           && PlatformPaths::isInside(base, path);
}

inline bool sameContent(const QString& a, const QString& b)
{
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly))
        return false;
    if (first.size() != second.size())
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!first.atEnd()) {
        const QByteArray x = first.read(kChunk);
        const QByteArray y = second.read(kChunk);
        if (x.isEmpty() || x != y)
            return false;
    }
    return second.atEnd();
}

// Runs with the target once it has its name, before it is read back; tests
// stand in there for a medium that gives other bytes back.
inline std::function<void(const QString& target)>& placedHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// False, with neither the target nor "<target>.part" left behind, when any
// step or read-back fails.
inline bool copyVerified(const QString& source, const QString& target)
{
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(source, part) || !sameContent(source, part)) {
        QFile::remove(part);
        return false;
    }
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        QFile::remove(target);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        return false;
    }
    if (placedHook())
        placedHook()(target);
    if (!sameContent(source, target)) {
        QFile::remove(target);
        return false;
    }
    return true;
}

}  // namespace StagedFileCopy
