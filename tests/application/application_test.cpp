// The real program `application`, started in a temporary program folder in
// desk mode under Xvfb, with the simulated camera, the I/O board simulator on
// a pseudo-terminal and Modbus on a free loopback port.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QThread>

#include "modbusclient.h"

#include <gtest/gtest.h>

#include "stationfolder.h"
#include "testsupport.h"

namespace {

constexpr int kStartMs = 60000;
constexpr QLatin1String kUp("waiting in the event loop");

// The splash steps in the order the log shows them, as "percent text".
QStringList splashSteps(const QByteArray& log)
{
    QStringList steps;
    static const QRegularExpression line(QStringLiteral("\\] splash (\\d+) ([^\\n]*)"));
    auto it = line.globalMatch(QString::fromUtf8(log));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        steps << m.captured(1) + QLatin1Char(' ') + m.captured(2).trimmed();
    }
    return steps;
}

TEST(Application, StartsInOrderWritesItsFilesAndTheStartRecord)
{
    apptest::StationFolder folder(false);
    ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
    // The network programs' own keys stay; ours are replaced.
    ASSERT_TRUE(folder.writeFile(QStringLiteral("cnt_net/config.json"),
                                 R"({"devicename": "press 7", "version": "17.1.0.0", "camcount": 8})"));
    // A token under a misspelt section: the start says so by name.
    {
        QSettings ini(folder.filePath(QStringLiteral("station.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("HTTP/token"), QStringLiteral("Zq7x91Kp3mW8vT2a"));
    }

    ASSERT_TRUE(folder.startApplication(QStringLiteral("xcb")));
    ASSERT_TRUE(folder.waitForLog(kUp.latin1(), kStartMs))
        << folder.application().readAll().toStdString() << folder.log().toStdString();
    const QByteArray log = folder.log();

    // Banner first, then the splash: the station's own Qt skips the network
    // cards and the camera wait, so start-up itself shows 0, 50, 60, 90 and
    // 100; the window shows its own between 60 and 90.
    EXPECT_TRUE(log.contains("*********************** application 18.0.2.9 ***********************"));
    EXPECT_LT(log.indexOf("18.0.2.9 ****"), log.indexOf("] splash 0 "));
    const QStringList steps = splashSteps(log);
    ASSERT_GE(steps.size(), 5) << log.toStdString();
    EXPECT_EQ(steps.first(), QStringLiteral("0 启动..."));
    EXPECT_EQ(steps.at(1), QStringLiteral("50 相机等待完毕..."));
    EXPECT_EQ(steps.at(2), QStringLiteral("60 加载应用程序..."));
    EXPECT_EQ(steps.at(steps.size() - 2), QStringLiteral("90 加载其他插件"));
    EXPECT_EQ(steps.last(), QStringLiteral("100 完成"));
    int previous = 0;
    for (const QString& step : steps) {
        const int percent = step.section(QLatin1Char(' '), 0, 0).toInt();
        EXPECT_GE(percent, previous) << step.toStdString();
        previous = percent;
    }
    EXPECT_FALSE(log.contains("venskmx7_upnetcard"));
    EXPECT_TRUE(log.contains("station.ini: HTTP/token is no station setting and is ignored; was http/token meant?"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Modbus server listening on QHostAddress(\"127.0.0.1\") " +
                             QByteArray::number(folder.modbusPort())))
        << log.toStdString();

    // The start record: only once the window is up, one row of type "info"
    // with the number of working cameras.
    const QByteArray startRecord = "start record: 程序启动，相机数1";
    EXPECT_LT(log.indexOf("] splash 100 "), log.indexOf(startRecord)) << log.toStdString();
    QStringList starts;
    EXPECT_TRUE(qntest::waitFor(
        [&] {
            starts = apptest::recordRows(folder.path(),
                                QStringLiteral("SELECT remarks, recordtype FROM RECORD WHERE recordtype = 'info'"));
            return !starts.isEmpty();
        },
        10000));
    EXPECT_EQ(starts, QStringList{QStringLiteral("程序启动，相机数1|info")});

    // "cnt_net/config.json", indented, our two keys merged in.
    QFile configFile(folder.filePath(QStringLiteral("cnt_net/config.json")));
    ASSERT_TRUE(configFile.open(QIODevice::ReadOnly));
    const QByteArray config = configFile.readAll();
    EXPECT_EQ(QJsonDocument::fromJson(config).object(),
              (QJsonObject{{"devicename", "press 7"}, {"version", "18.0.2.9"}, {"camcount", 1}}))
        << config.toStdString();
    EXPECT_TRUE(config.contains("\n    \"version\": \"18.0.2.9\"")) << config.toStdString();

    // The folders a running station works in, all inside the program folder;
    // desk mode reads device files from its own stand-in root.
    for (const char* dir : {"cnt_net/workspace/log", "cnt_net/workspace/log_stdout", "alarmimage/camera1/detect1",
                            "originalimage/cammer11", "cammer11", "deskroot/proc", "deskroot/run/udev/data",
                            "deskroot/mnt"})
        EXPECT_TRUE(QFileInfo(folder.filePath(QLatin1String(dir))).isDir()) << dir;

    EXPECT_TRUE(folder.stopApplication()) << folder.application().readAll().toStdString();
}

TEST(Application, StopWhileAStartUpBoxWaitsEndsTheProgramWithoutAStartRecord)
{
    // Without "./PARAM.db" start-up tells the operator in a box and waits
    // there; the service manager's stop must not wait for an operator. With
    // the factory file the parameters are restored and the (desk) reboot
    // ends the program; without it a second box follows and start-up stops.
    struct Case
    {
        const char* name;
        bool keepFactoryFile;
        const char* ending;
    };
    for (const Case& c : {Case{"factory file", true, "desk mode: reboot requested"},
                          Case{"no factory file", false, "start-up stopped before the station was up"}}) {
        apptest::StationFolder folder(false);
        ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
        ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("PARAM.db"))));
        if (!c.keepFactoryFile) {
            ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("paraGroup/default/PARAM.db"))));
        }

        ASSERT_TRUE(folder.startApplication(QStringLiteral("xcb"))) << c.name;
        ASSERT_TRUE(folder.waitForLog("] splash 0 ", kStartMs)) << c.name << folder.log().toStdString();
        // Long enough for the box to be up; a stop before it is carried out too.
        QThread::msleep(3000);
        ASSERT_EQ(folder.application().state(), QProcess::Running) << c.name << folder.log().toStdString();

        EXPECT_TRUE(folder.stopApplication(30000))
            << c.name << folder.application().readAll().toStdString() << folder.log().toStdString();
        const QByteArray log = folder.log();
        EXPECT_TRUE(log.contains("SIGTERM - ending the program in order")) << c.name << log.toStdString();
        EXPECT_TRUE(log.contains("WarnBox is answered as cancelled")) << c.name << log.toStdString();
        EXPECT_TRUE(log.contains(c.ending)) << c.name << log.toStdString();
        EXPECT_FALSE(log.contains("start record:")) << c.name << log.toStdString();
        EXPECT_TRUE(apptest::recordRows(folder.path(), QStringLiteral("SELECT remarks FROM RECORD")).isEmpty()) << c.name;
    }
}

TEST(Application, MouldOpenEndCutsTheClampUntilTheDetectionPasses)
{
    apptest::StationFolder folder(true);
    ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
    // Machine mode 0 with only the cavity detection in use, 3 s after the
    // mould-open end: the clamp stays cut for the delay, long enough for a
    // Modbus client to see it.
    ASSERT_TRUE(folder.editParams([](QJsonObject& params) {
        ASSERT_EQ(params.value("sysFun").toInt(), 0);
        ASSERT_EQ(params.value("isUse0").toInt(), 0);
        QJsonArray delays = params.value("trigInDelay").toArray();
        ASSERT_GE(delays.size(), 2);
        delays[1] = 30;
        params.insert(QStringLiteral("trigInDelay"), delays);
    })) << folder.failure().toStdString();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    ASSERT_TRUE(folder.startApplication(QStringLiteral("xcb")));
    ASSERT_TRUE(folder.waitForLog(kUp.latin1(), kStartMs))
        << folder.application().readAll().toStdString() << folder.log().toStdString();
    ASSERT_TRUE(folder.log().contains("I/O board on \"/dev/pts/")) << folder.log().toStdString();

    const qntest::ModbusClient registers(folder.modbusPort());
    ASSERT_TRUE(registers.connected()) << modbus_strerror(errno);
    apptest::BoardSimulator& board = *folder.board();
    // Idle: the clamp is free at the board and in register 10.
    ASSERT_TRUE(qntest::waitFor([&] { return !board.outputWords().isEmpty(); }, 10000));
    const int idleWords = board.outputWords().size();
    EXPECT_EQ(board.outputWords().last() & 1, 0);
    EXPECT_EQ(registers.outputWord(), board.outputWords().last() & 0xFF);
    ASSERT_TRUE(apptest::recordRows(folder.path(), QStringLiteral("SELECT date FROM DETECT_RECORD")).isEmpty());

    // Mould open end (input 1 to the user).
    ASSERT_TRUE(board.command(QStringLiteral("set 1")).startsWith("ok"));
    QElapsedTimer sinceEdge;
    sinceEdge.start();
    EXPECT_TRUE(qntest::waitFor([&] { return registers.output(0) == 1; }, 2500))
        << "register 10 shows no clamp cut";
    EXPECT_TRUE(qntest::waitFor([&] { return registers.output(0) == 0; }, 15000))
        << "register 10 shows the clamp still cut";
    // Released when the detection ran, after its delay (timers may fire a
    // little early), not at the edge.
    EXPECT_GE(sinceEdge.elapsed(), 2500);

    // The board saw the cut and then the release (the board link sends the
    // published word on its next turn).
    QList<int> words;
    EXPECT_TRUE(qntest::waitFor(
        [&] {
            words = board.outputWords().mid(idleWords);
            return words.size() >= 2 && (words.last() & 1) == 0;
        },
        5000));
    ASSERT_GE(words.size(), 2) << words.size();
    EXPECT_EQ(words.first() & 1, 1);
    EXPECT_EQ(words.last() & 1, 0);
    // Registers 10-17 mirror the word the board holds.
    EXPECT_EQ(registers.outputWord(), words.last() & 0xFF);

    // One detection, one row.
    QStringList detections;
    EXPECT_TRUE(qntest::waitFor(
        [&] {
            detections = apptest::recordRows(folder.path(), QStringLiteral("SELECT detect, camera FROM DETECT_RECORD"));
            return !detections.isEmpty();
        },
        10000));
    QThread::msleep(500);
    detections = apptest::recordRows(folder.path(), QStringLiteral("SELECT detect, camera FROM DETECT_RECORD"));
    ASSERT_EQ(detections.size(), 1) << detections.join('\n').toStdString();

    EXPECT_TRUE(board.command(QStringLiteral("clear 1")).startsWith("ok"));
    EXPECT_TRUE(folder.stopApplication()) << folder.application().readAll().toStdString();
}

}  // namespace
