#include "wizardparawidget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>

#include "diskmanager.h"
#include "globals.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "settingswindowapi.h"
#include "systemactions.h"
#include "textrows.h"
#include "updatepackage.h"

Q_LOGGING_CATEGORY(lcStickUpdate, "quarnel.settings.update")

namespace {

constexpr int kRowAskUpdate = 323;
constexpr int kRowCheckVersion = 668;

constexpr int kCopySettleMs = 300;

// The chosen file lies on one of the sticks offered, whose device is still
// the one on top of its mount point.
bool onChosenStick(const QString& path, const QVector<StickChoice>& sticks)
{
    for (const StickChoice& stick : sticks) {
        if (isStillThere(stick) && PlatformPaths::isRegularFileInside(stick.mountPath, path))
            return true;
    }
    return false;
}

// The console login files the installation may ship beside the program.
struct LoginFiles
{
    QString getty = PlatformPaths::programPath(QLatin1String(updatepackage::kLoginUnit));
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
               || (PlatformPaths::isRegularFileInside(programDir, getty)
                   && PlatformPaths::isRegularFileInside(programDir, passwd));
    }

    bool install() const
    {
        if (!shipped())
            return true;
        // Each is the old file or the whole new one, with the old one's mode,
        // and both are new or neither.
        QString error;
        if (usable() && updatepackage::installLoginFiles(getty, passwd, &error))
            return true;
        qCWarning(lcStickUpdate).noquote() << "login files not installed:" << error;
        return false;
    }
};

}  // namespace

void WizardParaWidget::SlotUpdateApp()
{
    QVector<StickChoice> sticks;
    for (;;) {
        sticks = listedSticks(*DiskManager::getInstance());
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
    for (const StickChoice& stick : sticks)
        chooser.choices << stick.mountPath;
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
    const QString ending = updatepackage::endingWithin(parts.isEmpty() ? QString() : parts.last());
    if (ending.isEmpty() || !onChosenStick(path, sticks)) {
        promptMessage(lanStr(textrow::kNotAPackage));
        return;
    }
    // The next start installs the package: no other change may be on its
    // way to that start.
    RebootClaim claim;
    if (!claim) {
        qCWarning(lcStickUpdate) << "update not copied: the restart of another change is pending";
        promptMessage(lanStr(textrow::kRebootPending));
        return;
    }

    if (_window)
        _window->StopWTD();
    // The next start installs whatever "newupdate" package it finds: only
    // this one may wait there, none after any failure, and the login files
    // are checked first.
    const LoginFiles login;
    QString error = QStringLiteral("unusable login files");
    if (!login.usable() || !updatepackage::arm(path, ending, &error)) {
        qCWarning(lcStickUpdate).noquote() << "update from" << path << "not armed:" << error;
        updatepackage::disarmAll();
        promptMessage(lanStr(textrow::kFailedNoRestart));
        return;
    }
    QThread::msleep(kCopySettleMs);
    // Before the flush: a refusal here leaves the station working.
    if (!login.install()) {
        qCWarning(lcStickUpdate) << "update: the login files could not be installed";
        updatepackage::disarmAll();
        promptMessage(lanStr(textrow::kFailedNoRestart));
        return;
    }
    claim.keep();
    if (_window)
        _window->FLushAll();
    SystemActions::instance().sync();
    SystemActions::instance().reboot();
}
