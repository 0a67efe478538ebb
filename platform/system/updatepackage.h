#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// The software packages the installation unpacks at boot: "newupdate" plus
// one of these endings, in the program folder. Every path that arms an
// update (a stick, the update server, the recovery launcher) names its
// package from this one list, so no path arms a package the boot skips.
namespace updatepackage {

constexpr int kEndingCount = 4;
// In the order a stick's file name is tested.
extern const char* const kEndings[kEndingCount];

// The ending `name` ends with, empty for none or for a bare ending (a
// package on the update server, named by its real end).
QString endingOf(const QString& name);
// The first ending of the list found anywhere in `fileName`, case-sensitive,
// empty for none (a file picked on a stick).
QString endingWithin(const QString& fileName);
// "newupdate" plus `ending`.
QString targetName(const QString& ending);

// Removes every armed package of any kind from the program folder, so a
// failed update or reset leaves none for the next start, whoever armed it.
// Returns the packages that could not be removed (logged as critical).
QStringList disarmAll();

// The same for every package but `keep` (a name targetName gives): arming
// one package disarms the others first, so the next start never finds an
// older package of another kind beside it.
QStringList disarmOthers(const QString& keep);

// Arms `source` as the one package of `ending` ("newupdate" plus the ending
// in the program folder): the other packages go first, then the copy is
// written whole and read back (copyFileWhole). False, with the reason in
// `error` and no package armed, when an older one stays or the copy failed.
bool arm(const QString& source, const QString& ending, QString* error = nullptr);

// The console login files an update may ship beside the program: the getty
// unit, installed under its own name into
// "/etc/systemd/system/getty.target.wants/", and "passwd", installed as
// "/etc/passwd" (both under PlatformPaths).
constexpr const char* kLoginUnit = "user@example.com";
constexpr const char* kLoginUnitDir = "/etc/systemd/system/getty.target.wants/";

// Installs `unit` and `passwd` there, each written whole with the mode of the
// file it replaces (copyFileWhole): both or neither, since the unit logs in
// with what "/etc/passwd" holds. When "/etc/passwd" cannot be written the
// unit is put back as it was (removed where there was none). False, with the
// reason in `error`, when they are not installed.
bool installLoginFiles(const QString& unit, const QString& passwd, QString* error = nullptr);

}  // namespace updatepackage
