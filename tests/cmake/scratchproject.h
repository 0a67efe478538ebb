#pragma once

// A small CMake project in a temporary folder ("src/", built in "build/")
// that includes the tree's own cmake/ modules: the build helpers tried on
// their own. The project's CMakeLists.txt names the tree's cmake/ folder as
// "@SOURCE@/cmake".

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include "testsupport.h"

class ScratchProject : public ::testing::Test
{
protected:
    // Lays out "src/" with `cmakeLists` (its "@SOURCE@" the source tree).
    void layOut(QByteArray cmakeLists)
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("src")));
        cmakeLists.replace("@SOURCE@", qntest::sourceDir().toUtf8());
        ASSERT_TRUE(write(QStringLiteral("src/CMakeLists.txt"), cmakeLists));
    }

    bool write(const QString& relative, const QByteArray& content)
    {
        QFile file(dir.filePath(relative));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }
    QByteArray read(const QString& relative) const
    {
        QFile file(dir.filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString built(const QString& relative) const { return dir.filePath(QStringLiteral("build/") + relative); }

    // Runs a cmake step; its output goes to the failure message.
    static bool run(const QStringList& arguments, QString* output)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(QUARNEL_CMAKE_COMMAND), arguments);
        const bool done = process.waitForFinished(300000);
        *output = QString::fromLocal8Bit(process.readAll());
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    bool configure(QString* output, const QStringList& options = QStringList())
    {
        return run(QStringList{QStringLiteral("-S"), dir.filePath(QStringLiteral("src")), QStringLiteral("-B"),
                               dir.filePath(QStringLiteral("build")), QStringLiteral("-G"),
                               QStringLiteral(QUARNEL_CMAKE_GENERATOR),
                               QStringLiteral("-DCMAKE_MAKE_PROGRAM=") + QStringLiteral(QUARNEL_MAKE_PROGRAM)} +
                       options,
                   output);
    }
    bool build(QString* output, const QString& target = QString())
    {
        QStringList arguments{QStringLiteral("--build"), dir.filePath(QStringLiteral("build"))};
        if (!target.isEmpty())
            arguments << QStringLiteral("--target") << target;
        return run(arguments, output);
    }

    QTemporaryDir dir;
};
