// scripts/board, the command the README gives for the board simulator's
// inputs: it finds the simulator of a program folder through its info file,
// passes one command and its answer on, and says when it cannot.
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include "stationfolder.h"
#include "testsupport.h"

namespace {

struct BoardRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

BoardRun board(const QString& folder, const QStringList& command)
{
    QProcess process;
    process.start(QStringLiteral("bash"), QStringList{qntest::sourceDir() + QStringLiteral("/scripts/board"),
                                                      QStringLiteral("--program"), folder} +
                                              command);
    BoardRun run;
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

TEST(BoardScript, SendsOneCommandToTheFoldersSimulatorAndPassesItsAnswerOn)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    apptest::BoardSimulator simulator;
    ASSERT_TRUE(simulator.start(folder.path(), folder.filePath(QStringLiteral("station.ini"))))
        << simulator.failure().toStdString();

    const BoardRun set = board(folder.path(), {QStringLiteral("set"), QStringLiteral("1")});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    EXPECT_TRUE(set.out.startsWith(QLatin1String("ok"))) << set.out.toStdString();
    EXPECT_TRUE(simulator.command(QStringLiteral("state")).contains("in=0x001"));

    const BoardRun state = board(folder.path(), {QStringLiteral("state")});
    EXPECT_EQ(state.exitCode, 0);
    EXPECT_TRUE(state.out.startsWith(QLatin1String("ok in=0x001"))) << state.out.toStdString();

    // The simulator's refusal is the script's failure, with its words.
    const BoardRun wrong = board(folder.path(), {QStringLiteral("set"), QStringLiteral("11")});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.out.startsWith(QLatin1String("error"))) << wrong.out.toStdString();
    EXPECT_TRUE(simulator.command(QStringLiteral("state")).contains("in=0x001"));
}

TEST(BoardScript, WithoutASimulatorItSaysSo)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const BoardRun none = board(folder.path(), {QStringLiteral("set"), QStringLiteral("1")});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains(QLatin1String("scripts/run"))) << none.err.toStdString();

    // A simulator that has gone: its info file names a port nobody listens on.
    QFile info(QDir(folder.path()).filePath(QStringLiteral("ioboard_sim.info")));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(QStringLiteral("pts=/dev/pts/999\ncontrol=127.0.0.1:%1\n").arg(qntest::freeTcpPort()).toUtf8());
    info.close();
    const BoardRun gone = board(folder.path(), {QStringLiteral("state")});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_FALSE(gone.err.isEmpty());

    const BoardRun usage = board(folder.path(), {});
    EXPECT_EQ(usage.exitCode, 2);
}

}  // namespace
