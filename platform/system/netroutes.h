#pragma once

#include <QtCore/QtGlobal>

// Changes to the default route. Results are 0 or the errno of the failed
// request, so callers can tell "no such route" (ESRCH) from real failures.
class NetRoutes
{
public:
    virtual ~NetRoutes() = default;

    virtual int deleteDefaultRoute();
    // gateway in network byte order
    virtual int addDefaultRoute(quint32 gateway);

    static NetRoutes& instance();
    static void install(NetRoutes* routes);  // not owned; nullptr restores
};
