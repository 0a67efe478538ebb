// Every way the program ends, run by the program's own start-up and main in a
// child process, in desk mode in a program folder of its own, with the
// simulated camera, the I/O board simulator and Modbus on loopback: each goes
// through the orderly stop and main returns 0.
#include <QtCore/QByteArrayList>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

#include <thread>

#include "modbusclient.h"

#include <gtest/gtest.h>

#include "colorbutton.h"
#include "globals.h"
#include "paragroupcopy.h"
#include "prompthook.h"
#include "startup.h"
#include "stationfolder.h"
#include "testsupport.h"
#include "wizardpara.h"
#include "wizardparawidget.h"
#include "zoredavoro.h"

namespace {

// Answers the boxes the operator would: questions from a list (yes once it
// is used up), every message confirmed; each box is logged.
class OperatorPrompts : public PromptHook
{
public:
    QList<int> questions;

    PromptAnswer prompt(const PromptRequest& request) override
    {
        qInfo().noquote() << "operator box:" << request.text;
        PromptAnswer answer;
        answer.result = request.kind == PromptKind::Question && !questions.isEmpty() ? questions.takeFirst() : 1;
        return answer;
    }
};

// Args: the way out ("group", "power-off", "language", "exit", or "report":
// the live set's cannyT logged, then exit) and the Modbus
// port. The way out is taken from the main window once start-up is done.
QN_TEST_CHILD(StationEnd)
{
    const QString way = args.value(0);
    const quint16 modbusPort = args.value(1).toUShort();
    static OperatorPrompts operatorPrompts;
    std::thread modbusClient;
    const int code = startup::run(qntest::childArgc(), qntest::childArgv(), [&] {
        QTimer::singleShot(500, [&] {
            qInfo().noquote() << "test: ending by" << way;
            auto* screen = qobject_cast<WizardParaWidget*>(gpWin->wizardParaWidget);
            PromptHook::install(&operatorPrompts);
            if (way == QLatin1String("group")) {
                // Register 1 names the group "default".
                modbusClient = std::thread([modbusPort] {
                    const qntest::ModbusClient client(modbusPort, 1, 5000);
                    qInfo() << "test: Modbus write" << (client.connected() && client.write(1, {0}));
                });
            } else if (way == QLatin1String("power-off")) {
                // Asked to power off: yes; to restart instead: no.
                operatorPrompts.questions = {1, 0};
                screen->SlotShutDown();
            } else if (way == QLatin1String("language")) {
                ComboBox* combo = screen->comboBoxLan;
                combo->blockSignals(true);
                combo->setCurrentIndex(combo->findData(1));
                combo->blockSignals(false);
                screen->SlotChangeLan(combo->currentIndex());
            } else if (way == QLatin1String("exit")) {
                screen->SlotExit();
            } else if (way == QLatin1String("report")) {
                qInfo().noquote() << "test: cannyT" << gpWPara->cannyT;
                screen->SlotExit();
            }
        });
    });
    if (modbusClient.joinable())
        modbusClient.join();
    return code;
}

// The steps the log names as done, in order.
QStringList stepsDone(const QByteArray& log)
{
    QStringList steps;
    static const QRegularExpression line(QStringLiteral("shutdown step done: (.*) \\d+ ms"));
    auto it = line.globalMatch(QString::fromUtf8(log));
    while (it.hasNext())
        steps << it.next().captured(1);
    return steps;
}

// A desk-mode reboot or power-off left the event loop with the board,
// Modbus and HTTP threads running, and the settings' Exit called std::exit
// inside the loop: now every way out takes the steps of SIGTERM.
TEST(StationEnd, EveryWayOutStopsTheStationInOrderAndMainReturnsZero)
{
    const QStringList steps = {"I/O board thread", "Modbus server", "HTTP API", "detection cycle",
                               "FLushAll", "USB image copies"};
    for (const char* way : {"group", "power-off", "language", "exit"}) {
        SCOPED_TRACE(way);
        apptest::StationFolder folder(true);
        ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
        // The station's own Qt: start-up waits for no network card or camera.
        qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", apptest::kOwnQtPlatforms);
        const qntest::ChildResult r =
            qntest::runChild("StationEnd", {way, QString::number(folder.modbusPort())}, folder.path(), 120000);
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
        const QByteArray log = folder.log();
        ASSERT_TRUE(r.finished) << r.output.toStdString() << log.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString() << log.toStdString();
        ASSERT_TRUE(log.contains("test: ending by")) << log.toStdString();
        EXPECT_EQ(stepsDone(log), steps) << log.toStdString();
        const int left = log.indexOf("event loop left, exit code 0");
        ASSERT_GE(left, 0) << log.toStdString();
        EXPECT_LT(log.lastIndexOf("shutdown step done:"), left) << log.toStdString();
        EXPECT_GT(log.indexOf("shutdown step"), log.indexOf("test: ending by")) << log.toStdString();
    }
}

// A group restore cut by a power cut right after "PARAM.db" went aside is
// settled by the next start before "PARAM.db" opens: the station comes up
// with its own settings, not with factory ones made for a missing file, and
// the work folder is gone.
TEST(StationEnd, AnInterruptedGroupSwapIsSettledBeforeTheSettingsOpen)
{
    apptest::StationFolder folder(true);
    ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
    // The group: the station's settings with another cannyT.
    ASSERT_TRUE(folder.editParams([](QJsonObject& params) { params.insert(QStringLiteral("cannyT"), 33); }));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("paraGroup/Mould7")));
    ASSERT_TRUE(QFile::copy(folder.filePath(QStringLiteral("PARAM.db")),
                            folder.filePath(QStringLiteral("paraGroup/Mould7/PARAM.db"))));
    ASSERT_TRUE(folder.editParams([](QJsonObject& params) { params.insert(QStringLiteral("cannyT"), 77); }));

    // The cut: "PARAM.db" is aside, nothing of the group placed yet.
    paragroup::setSwapStopForTest([](int step) { return step == 1; });
    const bool swapped = paragroup::restoreGroup(folder.path(), QStringLiteral("Mould7"), 0, 0);
    paragroup::setSwapStopForTest(nullptr);
    ASSERT_FALSE(swapped);
    ASSERT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("PARAM.db"))));

    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", apptest::kOwnQtPlatforms);
    const qntest::ChildResult r =
        qntest::runChild("StationEnd", {QStringLiteral("report"), QString::number(folder.modbusPort())}, folder.path(),
                         120000);
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    const QByteArray log = folder.log();
    ASSERT_TRUE(r.finished) << r.output.toStdString() << log.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString() << log.toStdString();
    EXPECT_TRUE(log.contains("test: cannyT 77")) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QLatin1String(paragroup::kStagingFolder))));
}

// What a power cut left half-written under a whole-file write's temporary
// name (an update package being armed, a result picture, a group's
// parameters, a template, the network settings, a statistics day) is gone
// once the station is up; files that only look alike, and temporaries
// outside the places the station writes whole, stay.
TEST(StationEnd, HalfWrittenFilesACutLeftAreGoneOnceTheStationIsUp)
{
    apptest::StationFolder folder(true);
    ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
    const QStringList left = {
        ".newupdate.tar.gz.Ab12Cd.wholepart",
        "alarmimage/camera1/detect1/NG/.2025-03-03_14.05.08.000.jpg.x1Y2z3.wholepart",
        "paraGroup/default/.PARAM.db.Qw3rty.wholepart",
        "cammer11/.template0.bmp.000000.wholepart",
        "cnt_net/.config.json.abcdef.wholepart",
        "ResStatistics/.2025-03-02.db.ZZZZZZ.wholepart",
    };
    const QStringList kept = {
        "alarmimage/camera1/detect1/NG/keep.wholepart",
        "alarmimage/camera1/detect1/NG/.x.jpg.x1Y2z3",
        ".station-notes",
        "RECORD/.r.txt.000000.wholepart",
    };
    const auto put = [&](const QString& name, const QByteArray& content) {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    };
    // The package as big as a real one.
    ASSERT_TRUE(put(left.first(), QByteArray(32 << 20, 'p')));
    for (const QString& name : left.mid(1) + kept)
        ASSERT_TRUE(put(name, "half"));

    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", apptest::kOwnQtPlatforms);
    const qntest::ChildResult r =
        qntest::runChild("StationEnd", {QStringLiteral("exit"), QString::number(folder.modbusPort())}, folder.path(),
                         120000);
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    const QByteArray log = folder.log();
    ASSERT_TRUE(r.finished) << r.output.toStdString() << log.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString() << log.toStdString();
    ASSERT_TRUE(log.contains("test: ending by")) << log.toStdString();
    for (const QString& name : left)
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(name))) << name.toStdString();
    EXPECT_TRUE(log.contains("6 half-written file(s) of an interrupted write removed")) << log.toStdString();
}

}  // namespace
