/*
 * Resolves a test's artifact path under QUARNEL_ARTIFACT_DIR or a temporary folder, creating the
 * parent folders.
 */
#include "artifacts.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

namespace qntest {

QString artifactPath(const QString& relative)
{
    // Static, so it is made once on the first call, even when the variable is set, and is removed
    // at a normal process exit.
    static QTemporaryDir fallback(QDir::tempPath() + QStringLiteral("/quarnel-artifacts-XXXXXX"));
    QString base = qEnvironmentVariable("QUARNEL_ARTIFACT_DIR");
    if (base.isEmpty())
        base = fallback.path();
    const QString path = QDir(base).filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

}  // namespace qntest
