#pragma once

#include <QtCore/QString>

namespace qntest {

// Where a test leaves pictures for a person to look at: under
// $QUARNEL_ARTIFACT_DIR (ctest sets it to build/test-artifacts), else in a
// temporary folder that goes with the process. Creates the parent folders.
QString artifactPath(const QString& relative);

}  // namespace qntest
