/*
 * Moves the process working folder into a fresh temporary folder for the object's lifetime, and
 * lists, relative and sorted, whatever was written there.
 */
#include "elsewhereworkingdir.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>

namespace qntest {

ElsewhereWorkingDir::ElsewhereWorkingDir()
    : _dir(QDir::tempPath() + QStringLiteral("/quarnel-cwd-XXXXXX"))
    , _previousCwd(QDir::currentPath())
{
    // This stays false when creating the folder or switching into it fails, so the destructor then
    // leaves the working folder untouched.
    _entered = _dir.isValid() && QDir::setCurrent(_dir.path());
}

ElsewhereWorkingDir::~ElsewhereWorkingDir()
{
    if (_entered)
        QDir::setCurrent(_previousCwd);
}

QStringList ElsewhereWorkingDir::leftovers() const
{
    QStringList found;
    const QDir base(_dir.path());
    QDirIterator it(_dir.path(), QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << base.relativeFilePath(it.next());
    found.sort();
    return found;
}

}  // namespace qntest
