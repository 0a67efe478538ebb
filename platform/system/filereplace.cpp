#include "filereplace.h"

#include <cstdio>

#include <QtCore/QFile>

bool replaceFileInOneStep(const QString& temporary, const QString& target)
{
    // rename(2) replaces an existing target atomically; QFile::rename refuses
    // to replace one, and removing it first would leave a moment without it.
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0;
}
