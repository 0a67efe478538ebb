#include "flushstandin.h"

#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace qntest {

WholeWriteWatch::WholeWriteWatch(const QString& target)
    : FlushStandIn([this, target](int, const QString& path) {
          const QFileInfo flushed(path);
          const QFileInfo watched(target);
          if (flushed.isFile() && flushed.absolutePath() == watched.absolutePath()
              && flushed.fileName().startsWith(QLatin1Char('.') + watched.fileName() + QLatin1Char('.'))) {
              QFile file(target);
              _held.append(file.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(file.readAll())
                                                          : std::optional<QByteArray>());
          }
          return true;
      })
{
}

bool spoilByte(int fd, qint64 offset)
{
    char byte = 0;
    if (::pread(fd, &byte, 1, offset) != 1)
        return false;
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
