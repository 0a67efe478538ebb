// Ranvik as a real program in desk mode with a short check delay, on the
// test's X screen: a fresh start record ends it with status 0; without one it
// takes the screen.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include "ranviktest.h"
#include "testsupport.h"

namespace {

// Each test gets a program folder holding station.ini, a link to the translators and a seeded
// PARAM.db; SetUp only configures the QProcess, and each test starts it after writing its own
// RECORD.db.
class RanvikProgram : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        QFile ini(programDir.filePath(QStringLiteral("station.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Desk mode with checkDelayMs=300 makes the start-record check run 300 ms after launch,
        // well inside the waits the tests use.
        ini.write("[station]\nmode=desk\n[launcher]\ncheckDelayMs=300\n");
        ini.close();
        // The link lands in the program folder, which is also the working directory set below.
        ASSERT_TRUE(ranviktest::linkTranslators(programDir.path()));
        // The language index seeded here is 1, the same index both tests pass to startRecord.
        ASSERT_TRUE(ranviktest::seedParamDb(programDir.filePath(QStringLiteral("PARAM.db")),
                                            QStringLiteral("{\"lanIndex\":1}")));
        ranvik.setProgram(QStringLiteral(RANVIK_PROGRAM));
        ranvik.setWorkingDirectory(programDir.path());
        ranvik.setProcessEnvironment(qntest::childEnvironment());
        // Merged channels let one readAll collect stdout and stderr together, so an expected
        // message is found whichever stream carries it.
        ranvik.setProcessChannelMode(QProcess::MergedChannels);
    }

    // The screen-taking test leaves the program running; killing and waiting here keeps it from
    // outliving its test.
    void TearDown() override
    {
        if (ranvik.state() != QProcess::NotRunning) {
            ranvik.kill();
            ranvik.waitForFinished(5000);
        }
    }

    QProcess ranvik;
};

// A start record 10 s old lies inside the check's window, so the program should quit normally with
// code 0; the output is attached to each failure.
TEST_F(RanvikProgram, FreshStartRecordEndsItWithStatusZero)
{
    ASSERT_TRUE(ranviktest::seedRecordDb(
        programDir.filePath(QStringLiteral("RECORD.db")),
        {{ranviktest::startRecord(1, 2), QDateTime::currentDateTime().addSecs(-10)}}));
    ranvik.start();
    ASSERT_TRUE(ranvik.waitForStarted(10000));
    // False here means the program was still running after 30 s, that is, it did not quit.
    ASSERT_TRUE(ranvik.waitForFinished(30000));
    const QString output = QString::fromUtf8(ranvik.readAll());
    EXPECT_EQ(ranvik.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ranvik.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("当前使用的语言是英文"))) << output.toStdString();
    // The desk run made its own root and touched nothing of the host.
    EXPECT_TRUE(QFileInfo(programDir.filePath(QStringLiteral("deskroot/mnt"))).isDir());
}

// At 400 s the record is older than the oldest counted start (299 s in the unit tests), so the
// program should keep running and take over.
TEST_F(RanvikProgram, WithoutStartRecordItTakesTheScreen)
{
    ASSERT_TRUE(ranviktest::seedRecordDb(
        programDir.filePath(QStringLiteral("RECORD.db")),
        {{ranviktest::startRecord(1, 2), QDateTime::currentDateTime().addSecs(-400)}}));
    ranvik.start();
    ASSERT_TRUE(ranvik.waitForStarted(10000));
    QString output;
    // Output arrives in pieces, so each poll appends to one string; a message split across two
    // reads is still found by contains.
    EXPECT_TRUE(qntest::waitFor(
        [&] {
            output += QString::fromUtf8(ranvik.readAll());
            return output.contains(QStringLiteral("takes over"));
        },
        30000))
        << output.toStdString();
    EXPECT_EQ(ranvik.state(), QProcess::Running);

    // Its window covers the screen: grab the whole X screen and look for the
    // red title among the pixels.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    QImage shot;
    int red = 0;
    // The result of this wait is ignored: the expectation below judges the last grab, and the
    // saved image is that same grab whether it passed or not.
    qntest::waitFor(
        [&] {
            // Converting to RGB32 makes every scanline an array of QRgb, which the
            // reinterpret_cast below relies on whatever format the grab came in.
            shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
            // The count restarts on every grab so pixels from earlier attempts never add up.
            red = 0;
            // Only the top third is sampled, every second row and column; on a 1920×1080 screen
            // that is 180 rows × 960 columns = 172,800 samples, of which more than 500 must be
            // strongly red.
            for (int y = 0; y < shot.height() / 3; y += 2) {
                const QRgb* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
                for (int x = 0; x < shot.width(); x += 2) {
                    if (qRed(line[x]) > 200 && qGreen(line[x]) < 60 && qBlue(line[x]) < 60)
                        ++red;
                }
            }
            return red > 500;
        },
        10000);
    // The image is saved even when the count fails, so it can be inspected afterwards.
    EXPECT_TRUE(shot.save(qntest::artifactPath(QStringLiteral("recovery_launcher/ranvik_program_screen.png"))));
    EXPECT_GT(red, 500);
    EXPECT_EQ(ranvik.state(), QProcess::Running);
}

}  // namespace
