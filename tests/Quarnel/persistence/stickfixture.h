#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QStringList>
#include <QtCore/QWaitCondition>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include "copy2movedisk.h"
#include "diskmanager.h"
#include "platformpaths.h"
#include "stickcopy.h"

// Helpers for tests of the USB-stick copier: stick records, mount-table lines
// in the fake root, pictures and folder snapshots.
namespace sticktest {

// A stick record as the monitor announces it, mounted on mountPoint(mountIndex).
inline UPanInfo stick(const QString& uuid, const QString& device, int mountIndex)
{
    UPanInfo info;
    info.uuid = uuid;
    info.device = device;
    info.bus = QStringLiteral("usb");
    info.mountPath = PlatformPaths::mountPoint(mountIndex);
    return info;
}

// One "/proc/mounts" line: `device` on mountPoint(mountIndex).
inline QString mountLine(const QString& device, int mountIndex)
{
    return device + QLatin1Char(' ') + PlatformPaths::mountPoint(mountIndex)
           + QStringLiteral(" vfat rw,relatime 0 0");
}

// Replaces the fake root's mount table with these lines.
inline void setMounts(const QStringList& lines)
{
    QFile file(PlatformPaths::path(QStringLiteral("/proc/mounts")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QByteArray text;
        for (const QString& line : lines)
            text += line.toUtf8() + '\n';
        file.write(text);
    }
}

inline bool writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A small picture of one colour.
inline QImage picture(Qt::GlobalColor color)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Whether a (JPEG, so lossy) picture is of that colour throughout.
inline bool looksLike(const QImage& image, Qt::GlobalColor color)
{
    if (image.isNull())
        return false;
    const QColor want(color);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            const QColor got = image.pixelColor(x, y);
            if (qAbs(got.red() - want.red()) > 40 || qAbs(got.green() - want.green()) > 40
                || qAbs(got.blue() - want.blue()) > 40)
                return false;
        }
    }
    return true;
}

// Everything below `folder` (links not followed): relative path -> file
// content, "<dir>" for folders, "-> target" for links.
inline QMap<QString, QByteArray> tree(const QString& folder)
{
    QMap<QString, QByteArray> entries;
    const QDir base(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QByteArray value;
        if (info.isSymLink()) {
            value = "-> " + info.symLinkTarget().toUtf8();
        } else if (info.isDir()) {
            value = "<dir>";
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                value = file.readAll();
        }
        entries.insert(base.relativeFilePath(path), value);
    }
    return entries;
}

// Waits, handling events, until `done` holds or `timeoutMs` ran out; returns
// whether it holds. (QTRY_* report to QTestLib, which a GoogleTest run does not
// look at.)
template <class Condition>
bool waitFor(Condition done, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        QTest::qWait(10);
    }
    return true;
}

// A copier whose worker passes wait while hold() is in force, so a test can
// queue several copies before any is written.
class GatedCopier : public Copy2MoveDisk
{
public:
    ~GatedCopier() override
    {
        release();
        stop();  // before this object's part is gone: the worker calls copyNext()
    }

    void hold()
    {
        QMutexLocker lock(&_gateMutex);
        _held = true;
    }
    void release()
    {
        QMutexLocker lock(&_gateMutex);
        _held = false;
        _opened.wakeAll();
    }

protected:
    void copyNext() override
    {
        {
            QMutexLocker lock(&_gateMutex);
            while (_held)
                _opened.wait(&_gateMutex);
        }
        Copy2MoveDisk::copyNext();
    }

private:
    QMutex _gateMutex;
    QWaitCondition _opened;
    bool _held = false;
};

// A stick that faults while a job writes to it, through the flush every
// written file and folder goes through. Pulled: at the n-th flush the stick
// leaves the mount table and takes what it holds along, so its mount point is
// the empty folder of the system disk again (whatever lands there afterwards
// would fill that disk). Failing: the n-th flush reports an error, or the
// first flush of a folder does.
class FaultyStick : public FileFlush
{
public:
    enum Fault
    {
        Pulled,
        FlushFails,
        FolderFlushFails,
    };

    FaultyStick(Fault fault, const QString& mountPoint, int atFlush = 1)
        : _fault(fault), _mountPoint(mountPoint), _at(atFlush)
    {
        FileFlush::install(this);
    }
    ~FaultyStick() override { FileFlush::install(nullptr); }

    bool flush(int fd, const QString& path) override
    {
        ++_calls;
        if (_fault == FolderFlushFails) {
            if (QFileInfo(path).isDir() && !_failed) {
                _failed = true;
                return false;
            }
            return FileFlush::flush(fd, path);
        }
        if (_calls != _at)
            return FileFlush::flush(fd, path);
        if (_fault == FlushFails)
            return false;
        pull();
        return FileFlush::flush(fd, path);
    }

    // Folder the pulled stick's content went to (outside the mount point).
    QString away() const { return _mountPoint + QStringLiteral(".pulled"); }
    int flushes() const { return _calls; }

private:
    void pull()
    {
        setMounts({});
        QDir().rename(_mountPoint, away());
        QDir().mkpath(_mountPoint);
    }

    Fault _fault;
    QString _mountPoint;
    int _at;
    int _calls = 0;
    bool _failed = false;
};

}  // namespace sticktest
