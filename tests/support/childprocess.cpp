/*
 * Runs registered functions in a fresh copy of the test executable and reads databases through the
 * sqlite3 program. registerChild fills a name-to-function table, usually from static initialisers
 * through QN_TEST_CHILD. runChild restarts this executable with "--qn-child <name>", and
 * dispatchChild, called from the test main, looks the name up and runs it.
 */
#include "childprocess.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMap>
#include <QtCore/QProcess>

#include <cstring>

#include <gtest/gtest.h>

namespace qntest {

QStringList sqlite(const QString& file, const QString& sql)
{
    QProcess p;
    // It waits for a writer's transaction instead of failing on it.
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), file, sql});
    if (!p.waitForFinished(15000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "sqlite3 failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    // Trailing empty lines are dropped, so no output gives an empty list rather than one empty
    // row.
    QStringList rows = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    while (!rows.isEmpty() && rows.last().isEmpty())
        rows.removeLast();
    return rows;
}

namespace {
// A function-local static, so registrations made from static initialisers in other translation
// units always find the table constructed.
QMap<QString, ChildMain>& registry()
{
    static QMap<QString, ChildMain> children;
    return children;
}
}  // namespace

namespace {
int gChildArgc = 0;
char** gChildArgv = nullptr;
}  // namespace

int& childArgc()
{
    return gChildArgc;
}

char** childArgv()
{
    return gChildArgv;
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef QUARNEL_SANITIZER_OPTIONS
    for (const char* option : {QUARNEL_SANITIZER_OPTIONS}) {
        const QString line = QString::fromUtf8(option);
        // Each option is "KEY=value", split at the first '='.
        const int equals = line.indexOf(QLatin1Char('='));
        environment.insert(line.left(equals), line.mid(equals + 1));
    }
#endif
    return environment;
}

bool registerChild(const char* name, ChildMain main)
{
    // A repeated name replaces the earlier function. The bool return lets QN_TEST_CHILD call this
    // from a static initialiser.
    registry().insert(QString::fromLatin1(name), std::move(main));
    return true;
}

ChildResult runChild(const QString& name, const QStringList& args, const QString& workingDir,
                     int timeoutMs, const QStringList& wrapper)
{
    ChildResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workingDir);
    process.setProcessEnvironment(childEnvironment());
    QStringList arguments =
        QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--qn-child"), name} + args;
    QString program = arguments.takeFirst();
    if (!wrapper.isEmpty()) {
        arguments.prepend(program);
        // With wrapper {"unshare", "-n"}, the program becomes "unshare", with arguments "-n", this
        // executable, "--qn-child", the name, then `args`.
        arguments = wrapper.mid(1) + arguments;
        program = wrapper.first();
    }
    process.start(program, arguments);
    // If the child never starts, the result stays unfinished with exit code -1 and no output.
    if (!process.waitForStarted(10000))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    result.output = process.readAll();
    // Both a timeout and a crash give -1.
    result.exitCode = result.finished && process.exitStatus() == QProcess::NormalExit
                          ? process.exitCode()
                          : -1;
    return result;
}

bool dispatchChild(int argc, char** argv, int* exitCode)
{
    if (argc < 3 || std::strcmp(argv[1], "--qn-child") != 0)
        return false;
    // Only argv[0] is exposed, so a QCoreApplication built from childArgc/childArgv never sees the
    // "--qn-child" arguments.
    gChildArgc = 1;
    gChildArgv = argv;
    const QString name = QString::fromLocal8Bit(argv[2]);
    const auto it = registry().constFind(name);
    if (it == registry().constEnd()) {
        *exitCode = 127;
        return true;
    }
    QStringList args;
    for (int i = 3; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    *exitCode = (*it)(args);
    return true;
}

}  // namespace qntest
