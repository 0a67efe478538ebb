#include "wizardparawidget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include "copy2movedisk.h"
#include "diskmanager.h"
#include "globals.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "settingswindowapi.h"
#include "stagedfilecopy.h"
#include "systemactions.h"
#include "textrows.h"
#include "updatepackage.h"

Q_LOGGING_CATEGORY(lcStickUpdate, "quarnel.settings.update")

namespace {

constexpr int kRowAskUpdate = 323;
constexpr int kRowCheckVersion = 668;

constexpr int kCopySettleMs = 300;

// The mount points of the listed sticks that the mount table shows mounted.
QStringList mountedSticks()
{
    QStringList paths;
    DiskManager* disks = DiskManager::getInstance();
    for (const UPanInfo& stick : disks->getDiskList()) {
        if (!stick.mountPath.isEmpty() && Copy2MoveDisk::isMounted(stick.mountPath, stick.device))
            paths << stick.mountPath;
    }
    return paths;
}

// After a failed update no package may wait for the next start, of any
// kind, half copied or whole.
void disarmPackages()
{
    for (const char* ending : updatepackage::kEndings) {
        const QString package = PlatformPaths::programPath(updatepackage::targetName(QLatin1String(ending)));
        for (const QString& path : {package, package + QStringLiteral(".part")}) {
            if ((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !QFile::remove(path))
                qCCritical(lcStickUpdate).noquote() << "update failed, but" << path << "could not be removed";
        }
    }
}

QString packageTarget(const QString& fileName)
{
    const QString ending = updatepackage::endingWithin(fileName);
    return ending.isEmpty() ? QString() : updatepackage::targetName(ending);
}

// A regular file on one of the mounted sticks.
bool onMountedStick(const QString& path, const QStringList& sticks)
{
    for (const QString& stick : sticks) {
        if (StagedFileCopy::regularFileInside(stick, path))
            return true;
    }
    return false;
}

// The console login files the installation may ship beside the program.
struct LoginFiles
{
    QString getty = PlatformPaths::programPath(QStringLiteral("user@example.com"));
    QString passwd = PlatformPaths::programPath(QStringLiteral("passwd"));

    // Both are shipped; with only one, none is installed.
    bool shipped() const
    {
        const auto there = [](const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); };
        return there(getty) && there(passwd);
    }

    // Whatever lands in "/etc/passwd" decides who logs in: only plain files
    // of the program folder itself.
    bool usable() const
    {
        const QString programDir = PlatformPaths::programDir();
        return !shipped()
               || (StagedFileCopy::regularFileInside(programDir, getty)
                   && StagedFileCopy::regularFileInside(programDir, passwd));
    }

    bool install() const
    {
        if (!shipped())
            return true;
        const QString wants = PlatformPaths::path(QStringLiteral("/etc/systemd/system/getty.target.wants/"));
        return usable() && StagedFileCopy::copyVerified(getty, wants + QStringLiteral("user@example.com"))
               && StagedFileCopy::copyVerified(passwd, PlatformPaths::path(QStringLiteral("/etc/passwd")));
    }
};

}  // namespace

void WizardParaWidget::SlotUpdateApp()
{
    QStringList sticks;
    for (;;) {
        sticks = mountedSticks();
        if (!sticks.isEmpty())
            break;
        if (promptQuestion(lanStr(textrow::kNoStickRetry)) != 1)
            return;
    }
    promptMessage(lanStr(kRowCheckVersion));

    // The chooser lists the sticks as places and opens on the first.
    PromptRequest chooser;
    chooser.kind = PromptKind::File;
    chooser.title = QCoreApplication::translate("QWidget", "选择投影数据文件目录");
    chooser.text = QCoreApplication::translate("QWidget", "更新包(*.[r,t]ar* *.zip)");
    chooser.choices = sticks;
    const PromptAnswer chosen = askPrompt(chooser);
    if (chosen.result != 1)
        return;
    const QString path = chosen.answerText;
    if (path.size() <= 2)
        return;
    if (promptQuestion(lanStr(kRowAskUpdate)) != 1)
        return;

    // Checked before the watchdog stops, so a refusal leaves the station running.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString target = packageTarget(parts.isEmpty() ? QString() : parts.last());
    if (target.isEmpty() || !onMountedStick(path, mountedSticks())) {
        promptMessage(lanStr(textrow::kNotAPackage));
        return;
    }

    if (_window)
        _window->StopWTD();
    // The next start installs whatever "newupdate" package it finds: after
    // any failure none may be left, and the login files are checked first.
    const LoginFiles login;
    const QString package = PlatformPaths::programPath(target);
    if (!login.usable() || !StagedFileCopy::copyVerified(path, package)) {
        qCWarning(lcStickUpdate).noquote() << "update from" << path << "not copied";
        disarmPackages();
        promptMessage(lanStr(textrow::kFailedNoRestart));
        return;
    }
    QThread::msleep(kCopySettleMs);
    // Before the flush: a refusal here leaves the station working.
    if (!login.install()) {
        qCWarning(lcStickUpdate) << "update: the login files could not be installed";
        disarmPackages();
        promptMessage(lanStr(textrow::kFailedNoRestart));
        return;
    }
    if (_window)
        _window->FLushAll();
    SystemActions::instance().sync();
    SystemActions::instance().reboot();
}
