#pragma once

#include <functional>

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QIODevice;

// The last step of writing a file whole: the finished `temporary` takes the
// place of `target` in one step, so that a reader, or the next start after a
// power cut, finds either the old file or the whole new one. Both must be on
// one file system. False when the rename fails; `temporary` is then left
// where it was and `target` as it was.
bool replaceFileInOneStep(const QString& temporary, const QString& target);

// The same where `target` must not be replaced: `temporary` takes the name
// only while no file has it (another writer may put one there at any
// moment). Exists: the target was there, `temporary` is left where it was.
enum class PlaceIfMissing { Placed, Exists, Failed };
PlaceIfMissing placeFileIfMissing(const QString& temporary, const QString& target);

// Flushing one open file or folder to its device: every whole-file write and
// every copy below asks here, so a test can stand in for a medium that fails,
// is pulled or gives other bytes back. The station uses the plain fsync.
class FileFlush
{
public:
    virtual ~FileFlush() = default;
    // True when `fd` (open on `path`) reached the device.
    virtual bool flush(int fd, const QString& path);

    static FileFlush& instance();
    static void install(FileFlush* flush);  // not owned; nullptr restores
};

// Opens `path` (a file or a folder) and flushes it through FileFlush; true
// when that succeeded.
bool flushToDevice(const QString& path);

// The temporaries of the writers below are named ".<target's name>.<six
// letters or digits>" + kWholeWriteMark, beside their target. One that a
// power cut or a crash left behind holds half a file and belongs to no one:
// start-up removes them and exports leave them out.
constexpr const char* kWholeWriteMark = ".wholepart";
bool isWholeWriteTemporary(const QString& fileName);
// Removes those temporaries from `folder` and, with `recursive`, from the
// folders below it on the same file system (links are not followed); each
// removal is logged. Only while nothing writes there. Returns how many went.
int removeWholeWriteTemporaries(const QString& folder, bool recursive);

// Writes `target` whole: the content goes into a temporary file beside it,
// is flushed, takes the target's name in one step and the folder entry is
// flushed too. Until then the target is what it was; after a power cut it is
// the old file or the whole new one. A target that is replaced keeps its mode
// and owner; a new one gets the usual mode of a new file (0666 less the
// umask, which is never changed). False, with the reason in `error` and no
// temporary left, on any failure (a folder or a missing folder in the way,
// a full disk, a failed flush).
bool writeFileWhole(const QString& target, const QByteArray& content, QString* error = nullptr);
// The same with a writer that fills the open temporary file (an image
// writer, for example); it returns false when it could not. Without
// `flushFolder` the caller flushes the target's folder itself
// (flushToDevice), once for several files: until then a power cut may lose
// the new name (the old file, or none, stays).
bool writeFileWhole(const QString& target, const std::function<bool(QIODevice&)>& write,
                    QString* error = nullptr, bool flushFolder = true);
// The same for a file no one but its owner may read (it holds passwords):
// mode 0600 from its first byte on, whatever the mode of the file it
// replaces.
bool writePrivateFileWhole(const QString& target, const QByteArray& content, QString* error = nullptr);

// What a copy wrote: its length and the SHA-256 of the bytes as they were
// read from the source, taken while copying.
struct CopiedFile
{
    qint64 size = -1;
    QByteArray sha256;
};

struct CopyOptions
{
    // Asked before each piece is written; false stops the copy (a stick that
    // left its mount point must not take the rest onto the system disk).
    std::function<bool()> keepGoing;
    // Read the flushed copy back from the device before it takes its name.
    // A caller that reads every copy back later (readsBackAs) may skip it.
    bool readBack = true;
    // Flush the target's folder once the copy has its name. A caller that
    // flushes every folder it wrote into at the end may skip it.
    bool flushFolder = true;
    // The copy takes the target's name only where no file has it, in one
    // step: a file that came there meanwhile (put back by someone else)
    // stays, and the copy fails and is dropped.
    bool keepExisting = false;
};

// Copies the regular file `source` to `target` as writeFileWhole writes: the
// copy is flushed and, unless told otherwise, read back from the device and
// checked against what was read from the source before it replaces the
// target. A replaced target keeps its mode and owner (so a new "/etc/passwd"
// stays as readable as the old one). A new one takes at most the source's
// read, write and execute rights under the umask, never write for others
// nor the set-user-ID, set-group-ID or sticky bit: a file from a stick of
// mode 0666 or 04777 must not become writable by any local user, or run as
// its owner.
bool copyFileWhole(const QString& source, const QString& target, QString* error = nullptr,
                   CopiedFile* copied = nullptr, const CopyOptions& options = CopyOptions());

// Whether `path` now holds exactly what `expected` describes, read from the
// device (its cached pages dropped first).
bool readsBackAs(const QString& path, const CopiedFile& expected);

// The length and SHA-256 of a file as it is now; size -1 when unreadable.
CopiedFile fileDigest(const QString& path);
