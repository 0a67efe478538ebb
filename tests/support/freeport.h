#pragma once

#include <QtCore/QtGlobal>

namespace qntest {

// A TCP port on 127.0.0.1 that was free a moment ago; never 0.
quint16 freeTcpPort();

}  // namespace qntest
