#include "flushstandin.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace qntest {

WholeWriteWatch::WholeWriteWatch(const QString& target)
    : FlushStandIn([this, target](int, const QString& path) {
          const QFileInfo flushed(path);
          const QFileInfo watched(target);
          // The prefix includes the dot after the name: for target "a.ini", ".a.ini.x" matches but
          // ".a.iniold.x" does not.
          if (flushed.isFile() && flushed.absolutePath() == watched.absolutePath()
              && flushed.fileName().startsWith(QLatin1Char('.') + watched.fileName() + QLatin1Char('.'))) {
              QFile file(target);
              // A target that cannot be opened records an empty value.
              _held.append(file.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(file.readAll())
                                                          : std::optional<QByteArray>());
          }
          // The watch only looks, so the flush always proceeds.
          return true;
      })
{
}

HeldFlush::HeldFlush(QStringList held, int giveUpMs, QStringList failing)
    : FlushStandIn([this](int, const QString& path) {
          const QString key = keyOf(path);
          if (key.isEmpty())
              return true;
          if (_failing.contains(key))
              return false;
          // A file is held when its folder/name key or its absolute target appears in `_held`.
          if (!_held.contains(key) && !_held.contains(targetOf(path)))
              return true;
          std::unique_lock<std::mutex> lock(_mutex);
          ++_entered;
          _changed.notify_all();
          // The wait ends when open() is called or after `_giveUpMs`, and `_passed` is set either
          // way.
          _changed.wait_for(lock, std::chrono::milliseconds(_giveUpMs), [this] { return _open; });
          _passed = true;
          return true;
      })
    , _held(std::move(held))
    , _failing(std::move(failing))
    , _giveUpMs(giveUpMs)
{
}

void HeldFlush::open()
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _open = true;
    }
    _changed.notify_all();
}

bool HeldFlush::waitEntered(int ms) const
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _entered > 0; });
}

QString HeldFlush::keyOf(const QString& path)
{
    // ".<name>.<six letters>.wholepart": the temporary of a whole-file write.
    const QFileInfo info(path);
    if (!info.isFile() || !isWholeWriteTemporary(info.fileName()))
        return QString();
    // "/x/cammer11/.template0.bmp.abc123.wholepart" yields the key "cammer11/template0.bmp".
    return info.dir().dirName() + QLatin1Char('/') + info.fileName().mid(1).section(QLatin1Char('.'), 0, 1);
}

QString HeldFlush::targetOf(const QString& path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.fileName().mid(1).section(QLatin1Char('.'), 0, 1);
}

bool spoilByte(int fd, qint64 offset)
{
    char byte = 0;
    if (::pread(fd, &byte, 1, offset) != 1)
        return false;
    // XOR with a nonzero mask always changes the byte.
    byte = char(byte ^ 0x5a);
    return ::pwrite(fd, &byte, 1, offset) == 1;
}

bool spoilByte(const QString& path, qint64 offset)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool spoiled = spoilByte(fd, offset);
    ::close(fd);
    return spoiled;
}

}  // namespace qntest
