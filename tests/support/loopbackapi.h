#pragma once

#include <QtNetwork/QHostAddress>

#include "httpbusiness_mg.h"

namespace qntest {

// An HTTP server of the station as tests start it: on `port` of loopback
// (a free one, freeTcpPort), queue of 50, the engine's own cache folder.
inline HttpBusiness_MG_Config loopbackHttpConfig(quint16 port)
{
    return HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                  HttpBusiness_MG::defaultCacheFolder()};
}

}  // namespace qntest
