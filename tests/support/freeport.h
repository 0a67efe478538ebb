#pragma once

#include <QtCore/QtGlobal>

namespace qntest {

// A TCP port that was free on every address a moment ago, below the range
// the kernel hands to outgoing connections; never 0.
quint16 freeTcpPort();

}  // namespace qntest
