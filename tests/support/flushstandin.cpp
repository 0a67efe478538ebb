#include "flushstandin.h"

#include <unistd.h>

namespace qntest {

bool spoilByte(int fd, qint64 offset)
{
    char byte = 0;
    if (::pread(fd, &byte, 1, offset) != 1)
        return false;
    byte = char(byte ^ 0x5a);
    return ::pwrite(fd, &byte, 1, offset) == 1;
}

}  // namespace qntest
