#include "freeport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace qntest {

namespace {

// The kernel's range for the local ports of outgoing connections. A port
// taken from it may be handed to any client socket on the machine (other
// tests' requests among them) between the check and the server's bind, so
// ports are chosen below it.
bool ephemeralRange(int& low, int& high)
{
    std::FILE* file = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r");
    if (!file)
        return false;
    const bool read = std::fscanf(file, "%d %d", &low, &high) == 2;
    std::fclose(file);
    return read && low > 0 && low <= high;
}

// Nothing holds `port` on any address: a bind to it on all of them works.
bool unheld(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return bound;
}

// A port the kernel picks among the ephemeral ones: the fallback when the
// range cannot be read or leaves no room below it.
quint16 kernelPort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            continue;
        sockaddr_in addr;
        std::memset(&addr, 0, sizeof(addr));
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof(addr);
        quint16 port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
        ::close(fd);
        if (port != 0)
            return port;
    }
    return 0;
}

}  // namespace

quint16 freeTcpPort()
{
    constexpr int kFirst = 10000;
    int low = 0;
    int high = 0;
    if (!ephemeralRange(low, high) || low - kFirst < 1000)
        return kernelPort();
    const int span = low - kFirst;
    // Each process starts somewhere else in the span and walks on, so two
    // calls of one test, or tests run side by side, seldom meet.
    static std::atomic<unsigned> cursor{unsigned(::getpid()) * 7919u
                                        + unsigned(std::chrono::steady_clock::now().time_since_epoch().count())};
    for (int attempt = 0; attempt < span; ++attempt) {
        const auto port = quint16(kFirst + int(cursor.fetch_add(1) % unsigned(span)));
        if (unheld(port))
            return port;
    }
    return kernelPort();
}

}  // namespace qntest
