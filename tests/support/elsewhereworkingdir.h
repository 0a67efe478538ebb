#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

namespace qntest {

// Makes the process's working folder an empty folder of its own while the
// program folder stays where it is, as when the station is started from
// another folder; the previous working folder comes back when it goes.
class ElsewhereWorkingDir
{
public:
    ElsewhereWorkingDir();
    ~ElsewhereWorkingDir();
    ElsewhereWorkingDir(const ElsewhereWorkingDir&) = delete;
    ElsewhereWorkingDir& operator=(const ElsewhereWorkingDir&) = delete;

    bool isValid() const { return _dir.isValid() && _entered; }
    QString path() const { return _dir.path(); }
    // Every file and folder in it, hidden ones too, relative and sorted.
    QStringList leftovers() const;

private:
    QTemporaryDir _dir;
    QString _previousCwd;
    bool _entered = false;
};

}  // namespace qntest
