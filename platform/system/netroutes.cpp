/*
 * Adds and deletes the IPv4 default route through the routing ioctls, on a datagram socket opened
 * and closed for each request. Results are 0 or the errno of the failed socket or ioctl call.
 * instance() and install() work as in HwAccess. Outside station mode, both calls log and return 0,
 * so callers see success while the host is left as it was.
 */
#include "netroutes.h"

#include <QtCore/QDebug>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platformmode.h"

namespace {
std::atomic<NetRoutes*> gInstalled{nullptr};

int routeRequest(unsigned long request, quint32 gateway, unsigned short flags)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return errno;
    rtentry route;
    // Zeroing leaves every unset rtentry field empty, such as the device name and the metric.
    std::memset(&route, 0, sizeof(route));
    auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
    auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
    auto* gw = reinterpret_cast<sockaddr_in*>(&route.rt_gateway);
    dst->sin_family = AF_INET;
    dst->sin_addr.s_addr = INADDR_ANY;
    mask->sin_family = AF_INET;
    mask->sin_addr.s_addr = INADDR_ANY;
    gw->sin_family = AF_INET;
    gw->sin_addr.s_addr = gateway;
    route.rt_flags = flags;
    const int rc = ::ioctl(fd, request, &route);
    // errno is captured before close(), which may overwrite it.
    const int err = rc == 0 ? 0 : errno;
    ::close(fd);
    return err;
}
}  // namespace

NetRoutes& NetRoutes::instance()
{
    static NetRoutes real;
    NetRoutes* installed = gInstalled.load();
    return installed ? *installed : real;
}

void NetRoutes::install(NetRoutes* routes)
{
    gInstalled.store(routes);
}

int NetRoutes::deleteDefaultRoute()
{
    if (!PlatformMode::isStationMode()) {
        qCInfo(lcPlatform) << "desk mode: default route not deleted";
        return 0;
    }
    return routeRequest(SIOCDELRT, INADDR_ANY, RTF_UP);
}

int NetRoutes::addDefaultRoute(quint32 gateway)
{
    if (!PlatformMode::isStationMode()) {
        in_addr a;
        a.s_addr = gateway;
        qCInfo(lcPlatform) << "desk mode: default route via" << inet_ntoa(a) << "not added";
        return 0;
    }
    // RTF_GATEWAY sends the route through the given gateway address.
    return routeRequest(SIOCADDRT, gateway, RTF_UP | RTF_GATEWAY);
}
