#include "allfilesexport.h"

#include <QtCore/QAtomicInteger>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>

#include "accountguardapi.h"
#include "platformpaths.h"
#include "stickcopy.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcAllFiles, "quarnel.settings.export")

namespace allfilesexport {

namespace {

constexpr int kAdministrator = 2;
constexpr int kManufacturer = 8;

const QLatin1String kParamDb("PARAM.db");
const QLatin1String kAccountStore("AccountManager.db");

// The account store with its journal, and the journals of a parameter file
// (they may hold the pages the password was on).
bool isAccountStore(const QString& name)
{
    return name.startsWith(kAccountStore);
}

bool isParamJournal(const QString& name)
{
    return name.startsWith(kParamDb) && name != kParamDb;
}

// Folders of the program folder that hold faces: enrolment snapshots and
// record photos.
bool isFaceFolder(const QFileInfo& entry)
{
    const QString program = QDir::cleanPath(PlatformPaths::programDir());
    const QString path = QDir::cleanPath(entry.absoluteFilePath());
    return path == program + QStringLiteral("/account") || path == program + QStringLiteral("/record_image");
}

// Something below `folder` must be left out or rewritten.
bool holdsSecrets(const QString& folder)
{
    QDirIterator it(folder, {kParamDb + QLatin1Char('*'), kAccountStore + QLatin1Char('*')},
                    QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    return it.hasNext();
}

void copyWithoutPassword(StickCopy& stick, const QFileInfo& entry, const QString& target, const QString& scratch)
{
    static QAtomicInteger<int> serial;
    const QString fresh = QStringLiteral("%1/%2-%3").arg(scratch, kParamDb).arg(serial.fetchAndAddRelaxed(1));
    // Never the file with its password instead: when no fresh copy could be
    // made, the copy of the missing one fails and the export reports it.
    WizardPara::copyWithoutPassword(entry.filePath(), fresh);
    // The fresh file stays in `scratch` until the copies are read back.
    stick.copyFile(fresh, target);
}

}  // namespace

bool mayTakeAccounts()
{
    const AccountGuardApi* accounts = AccountGuardApi::instance();
    const int role = accounts ? accounts->curAccountRole() : 0;
    return role == kAdministrator || role == kManufacturer;
}

void copyEntry(StickCopy& stick, const QFileInfo& entry, const QString& target, bool withAccounts,
               const QString& scratch)
{
    if (withAccounts || entry.isSymLink() || (!entry.isFile() && !entry.isDir())) {
        stick.copyTree(entry.filePath(), target);
        return;
    }
    const QString name = entry.fileName();
    if (entry.isFile()) {
        if (isAccountStore(name) || isParamJournal(name)) {
            qCInfo(lcAllFiles).noquote() << "left out (account secrets):" << entry.filePath();
            return;
        }
        if (name == kParamDb)
            copyWithoutPassword(stick, entry, target, scratch);
        else
            stick.copyTree(entry.filePath(), target);
        return;
    }
    if (isFaceFolder(entry)) {
        qCInfo(lcAllFiles).noquote() << "left out (faces):" << entry.filePath();
        return;
    }
    // The stick itself may be mounted below the program folder.
    if (PlatformPaths::isInside(QFileInfo(stick.mountPath()).canonicalFilePath(), entry.canonicalFilePath()))
        return;
    if (!holdsSecrets(entry.filePath())) {
        stick.copyTree(entry.filePath(), target);
        return;
    }
    if (!stick.makeDir(target))
        return;
    const QFileInfoList entries =
        QDir(entry.filePath()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                             QDir::Name);
    for (const QFileInfo& inner : entries) {
        if (stick.failed())
            return;
        copyEntry(stick, inner, target + QLatin1Char('/') + inner.fileName(), false, scratch);
    }
}

}  // namespace allfilesexport
