#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

#include "filereplace.h"

// Copies onto a USB stick that the caller may delete the originals of
// afterwards. Nothing is written unless the mount table lists the stick on
// its mount point (with the chosen device on top), so a pulled or replaced
// stick never fills the station's own disk through its bare mount point.
// Every file and folder written is flushed with its result checked; finish()
// reads every copy back from the stick (its cached pages dropped first),
// compares it with what was read from the original while copying, and
// checks the mount once more. Originals may keep changing meanwhile (a log,
// a live database): a copy is whole when it holds what was read. Only when
// finish() is true are the copies safe. Any thread; one object per job.
class StickCopy
{
public:
    // `device` as listed ("/dev/sdb1"); empty accepts whatever is mounted there.
    StickCopy(const QString& mountPath, const QString& device = QString());

    // Asked before each file, folder and piece written: once true the job
    // ends. The file under way is dropped (no part of it stays on the
    // stick); finish() then flushes the folders of the copies made so far,
    // so they stay whole, and is false.
    void setStop(std::function<bool()> stop) { _stop = std::move(stop); }
    bool stopped() const { return _stopped; }
    // Copies that took their names on the stick.
    int copiedCount() const { return _copies.size(); }

    // Whether the stick is still mounted; the first "no" ends the job.
    bool stickThere();
    // Makes `dir` on the stick with all missing parents.
    bool makeDir(const QString& dir);
    // One regular file; a file of that name on the stick is replaced.
    bool copyFile(const QString& from, const QString& to);
    // A folder with everything in it (links and special files are left out
    // and logged), or a file, to the path `to`; with `mayExist` false a `to`
    // that exists already is a failure.
    bool copyTree(const QString& from, const QString& to, bool mayExist = true);
    // Flushes the folders written, reads every copy back and checks the mount.
    bool finish();

    // Sources of the files copied, in order.
    QStringList copiedSources() const;
    // Those of them still holding what was copied: the only originals a
    // caller may delete once finish() is true.
    QStringList unchangedSources() const;
    // Whether every copied original below `folder` still holds what was copied.
    bool sourcesUnchanged(const QString& folder) const;
    bool failed() const { return !_failures.isEmpty(); }
    bool stickGone() const { return _stickGone; }
    // What went wrong, one line each (paths and reasons), for the log.
    QStringList failures() const { return _failures; }
    QString mountPath() const { return _mountPath; }

private:
    bool fail(const QString& what);
    bool onStick(const QString& path) const;
    bool flushPath(const QString& path);
    // The stick is there and no stop was asked.
    bool mayGoOn();
    bool flushFolders();

    QString _mountPath;
    QString _device;
    QString _stickCanonical;
    bool _stickGone = false;
    std::function<bool()> _stop;
    bool _stopped = false;
    QStringList _failures;
    struct Copy
    {
        QString source;
        QString target;
        CopiedFile copied;
    };
    QList<Copy> _copies;
    QSet<QString> _dirtyFolders;
};

// Deletes `files` (the verified sources of a stick copy) and then every
// folder below `base` (not `base` itself) left empty by that; files that came
// in meanwhile stay with their folders. Returns what could not be removed.
QStringList removeCopiedOriginals(const QStringList& files, const QString& base);
