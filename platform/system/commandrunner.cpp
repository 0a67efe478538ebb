#include "commandrunner.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>

#include <atomic>

#include "platformmode.h"

namespace {
std::atomic<CommandRunner*> gInstalled{nullptr};

QString describe(const QString& program, const QStringList& arguments)
{
    return (QStringList{program} + arguments).join(QLatin1Char(' '));
}
}  // namespace

CommandRunner& CommandRunner::instance()
{
    static ProcessCommandRunner processRunner;
    CommandRunner* installed = gInstalled.load();
    return installed ? *installed : processRunner;
}

void CommandRunner::install(CommandRunner* runner)
{
    gInstalled.store(runner);
}

bool CommandRunner::changesHost(const QString& program, const QStringList& arguments)
{
    const QString name = QFileInfo(program).fileName();
    static const QStringList alwaysChanging = {
        QStringLiteral("mount"),    QStringLiteral("umount"),   QStringLiteral("reboot"),
        QStringLiteral("poweroff"), QStringLiteral("shutdown"), QStringLiteral("halt"),
        QStringLiteral("init"),     QStringLiteral("pkill"),    QStringLiteral("killall"),
        QStringLiteral("kill"),     QStringLiteral("route"),    QStringLiteral("ifconfig"),
        QStringLiteral("iwconfig"), QStringLiteral("netplan"),  QStringLiteral("ipcrm"),
        QStringLiteral("tsc"),      QStringLiteral("systemctl")};
    if (alwaysChanging.contains(name))
        return true;
    if (name == QLatin1String("date"))
        return arguments.contains(QStringLiteral("-s")) || arguments.contains(QStringLiteral("--set"));
    if (name == QLatin1String("hwclock"))
        return !arguments.contains(QStringLiteral("--show")) && !arguments.contains(QStringLiteral("-r"));
    if (name == QLatin1String("ip")) {
        // Reading ("ip addr show", "ip route") is harmless; add/del/set/flush are not.
        static const QStringList verbs = {QStringLiteral("add"),   QStringLiteral("del"),
                                          QStringLiteral("delete"), QStringLiteral("set"),
                                          QStringLiteral("flush"), QStringLiteral("change"),
                                          QStringLiteral("replace")};
        for (const QString& a : arguments)
            if (verbs.contains(a))
                return true;
        return false;
    }
    if (name.startsWith(QLatin1String("python"))) {
        // The network-card script rewrites the host's network set-up.
        for (const QString& a : arguments)
            if (a.contains(QLatin1String("upnetcard")))
                return true;
        return false;
    }
    if (name == QLatin1String("bash") || name == QLatin1String("sh")) {
        // A shell could do anything; only the network-card script may run that way.
        return true;
    }
    return false;
}

CommandResult ProcessCommandRunner::run(const QString& program, const QStringList& arguments,
                                        int timeoutMs, const QString& workingDir)
{
    CommandResult result;
    if (!PlatformMode::isStationMode() && changesHost(program, arguments)) {
        qCInfo(lcPlatform) << "desk mode, not run:" << describe(program, arguments);
        return result;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(timeoutMs)) {
        qCWarning(lcPlatform) << "could not start:" << describe(program, arguments);
        return result;
    }
    result.started = true;
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        qCWarning(lcPlatform) << "no end within" << timeoutMs << "ms:" << describe(program, arguments);
        result.output = process.readAll();
        process.kill();
        process.waitForFinished(1000);
        return result;
    }
    result.output = process.readAll();
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = result.finished ? process.exitCode() : -1;
    return result;
}

bool ProcessCommandRunner::runDetached(const QString& program, const QStringList& arguments,
                                       const QString& workingDir)
{
    if (!PlatformMode::isStationMode() && changesHost(program, arguments)) {
        qCInfo(lcPlatform) << "desk mode, not started:" << describe(program, arguments);
        return false;
    }
    const bool started = QProcess::startDetached(program, arguments, workingDir);
    if (!started)
        qCWarning(lcPlatform) << "could not start:" << describe(program, arguments);
    return started;
}
