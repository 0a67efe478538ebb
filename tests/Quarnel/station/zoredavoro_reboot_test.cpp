// Acts that change what the next start runs and then reboot: a group switch
// from the API, a PLC or the screen, the language, the clock, a power-off,
// the factory reset and the stick update. One act's reboot is on its way
// (faked here, so the station runs on) when another comes: the second
// changes nothing and reboots nothing, so the station boots the one change
// that was acknowledged. A group switch, from any of its senders, leaves the
// switched group only its own template files, whatever the automatic template
// update still has to write. Driven as their senders drive them: an HTTP
// client, a Modbus client, taps on the settings screen built by start-up.

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "modbusclient.h"

#include "../persistence/stickfixture.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "dialogdriver.h"
#include "diskmanager.h"
#include "edit.h"
#include "fakeaccountguard.h"
#include "flushstandin.h"
#include "globals.h"
#include "modbusserver.h"
#include "loopbackapi.h"
#include "networkapi_server.h"
#include "platformpaths.h"
#include "rawhttpclient.h"
#include "startup.h"
#include "systemactions.h"
#include "templatewrites.h"
#include "textrows.h"
#include "waitfor.h"
#include "windowtestsupport.h"
#include "wizardparawidget.h"

namespace {

using qntest::prompts;
using wintest::simCamera;

const QString kStickUuid = QStringLiteral("REBOOT-STICK-1");
const QString kStickDevice = QStringLiteral("/dev/sdq1");

// Group folders, sorted as the station lists them: the PLC's index 1 is
// "Mould7"; "default" (index 2) is the group in use at the start.
constexpr int kMould7 = 1;
constexpr int kDefaultIndex = 2;

enum class Act {
    ApiSwitch,     // change_project "Line_B"
    PlcSwitch,     // FC16 on the group command register: "Mould7"
    ScreenRestore, // the screen's group restore: "Line_B"
    Language,      // the language combo: English
    Clock,         // the clock dialog
    Restart,       // power-off button, then "restart"
    FactoryReset,
    StickUpdate,
    Calibration,   // the touch calibration, then its restart
    Backup,  // no reboot of its own: only ever the second act
    Delete,  // likewise; deletes "Mould7"
    Exit,    // likewise; leaves the program, saving the live set
};

const char* actName(Act act)
{
    switch (act) {
    case Act::ApiSwitch: return "change_project";
    case Act::PlcSwitch: return "PLC group register";
    case Act::ScreenRestore: return "screen restore";
    case Act::Language: return "language";
    case Act::Clock: return "clock";
    case Act::Restart: return "restart";
    case Act::FactoryReset: return "factory reset";
    case Act::StickUpdate: return "stick update";
    case Act::Calibration: return "touch calibration";
    case Act::Backup: return "group backup";
    case Act::Delete: return "group delete";
    case Act::Exit: return "exit";
    }
    return "?";
}

struct Pair
{
    Act first;
    Act second;
};

std::ostream& operator<<(std::ostream& out, const Pair& pair)
{
    return out << actName(pair.first) << " then " << actName(pair.second);
}

// The station with the PLC's server, the API and the settings screen, and
// a stick holding an update package.
class RebootStation : public wintest::WindowTest
{
protected:
    void SetUp() override
    {
        wintest::WindowTest::SetUp();
        useCameras(QJsonArray{simCamera(QStringLiteral("SIMBOOT001"))}, 1, {QStringLiteral("SIMBOOT001")});
        live.isPswUsed = 0;
        // The settings in use hold the tables the live set is saved to (the
        // language, the clock and the exit save it before they go on).
        camtest::sqlite(programDir.filePath(QStringLiteral("PARAM.db")),
                        QStringLiteral("CREATE TABLE IF NOT EXISTS sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);"
                                       "CREATE TABLE IF NOT EXISTS cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);"));
        // Each group's settings: the station's own, told apart by a mark, so
        // that every act works on them as on a station's.
        for (const char* name : {"Line_B", "Mould7", "default"}) {
            const QString group = QLatin1String(name);
            ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/%1/cammer11").arg(group)));
            const QString settings = programDir.filePath(QStringLiteral("paraGroup/%1/PARAM.db").arg(group));
            ASSERT_TRUE(QFile::copy(programDir.filePath(QStringLiteral("PARAM.db")), settings));
            camtest::sqlite(settings, QStringLiteral("CREATE TABLE mark(name TEXT); INSERT INTO mark VALUES('%1');").arg(group));
            ASSERT_EQ(camtest::sqlite(settings, QStringLiteral("SELECT name FROM mark;")), QStringList{group});
            ASSERT_TRUE(programDir.writeFile(QStringLiteral("paraGroup/%1/cammer11/template0.bmp").arg(group),
                                             "template of " + group.toUtf8()));
        }
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("paraGroup/default/20clearsh.tar.gz"), "factory package"));
        ASSERT_TRUE(programDir.writeFile(QStringLiteral("cammer11/template0.bmp"), "station template"));
        live.groupIndex = kDefaultIndex;
        live.SaveAddFile();
        bak.groupIndex = live.groupIndex;

        // The PLC's server and the API, on free loopback ports.
        modbusPort = useModbusOnLoopback();
        modbus = std::make_unique<ModbusServer>();
        ASSERT_NE(build(modbus.get()), nullptr);
        ASSERT_TRUE(modbus->isRunning());
        QObject::connect(modbus.get(), &ModbusServer::sigWriteChange, window, &ZoReDavoro::SlotModbusDataChange);
        apiPort = qntest::freeTcpPort();
        api = std::make_unique<NetWorkApi_Server>(qntest::loopbackHttpConfig(apiPort), &hub);
        ASSERT_TRUE(api->init());

        window->show();
        startup::buildSettingsScreen(window);
        screen = qobject_cast<WizardParaWidget*>(window->wizardParaWidget);
        ASSERT_NE(screen, nullptr);
        // The advanced page's login passes.
        guard.setLoginResult(true);

        // A stick holding an update package.
        stick = PlatformPaths::mountPoint(0);
        ASSERT_TRUE(QDir().mkpath(stick));
        ASSERT_TRUE(sticktest::writeText(stick + QStringLiteral("/app.tar.gz"), "update package"));
        DiskManager::getInstance()->updateUPanInfo(sticktest::stick(kStickUuid, kStickDevice, 0));
        sticktest::setMounts({sticktest::mountLine(kStickDevice, 0)});
    }

    void TearDown() override
    {
        prompts().verifyAndReset();
        DiskManager::getInstance()->removeUPanInfo(kStickUuid);
        api.reset();
        destroyWindow();
        modbus.reset();
        wintest::WindowTest::TearDown();
    }

    // The settings screen on `page` (0 common, 4 advanced), opened from the
    // main screen's panel when an act before closed it.
    void showPage(int page)
    {
        if (!screen->isVisible())
            wintest::openSettings(window);
        ColorButton* button = page == 4 ? screen->btnToAdvance : screen->btnToCommon;
        if (screen->curPage != page)
            qntest::tap(button);
        QApplication::processEvents();
        ASSERT_EQ(screen->curPage, page);
    }

    int reboots() const
    {
        const QStringList actions = qntest::actions().actions();
        return actions.count(QStringLiteral("reboot")) + actions.count(QStringLiteral("powerOff"));
    }

    // What the next start runs: the settings, templates, packages and group
    // folders on disk, the stored group and language.
    QMap<QString, QByteArray> nextStart() const
    {
        QMap<QString, QByteArray> state;
        const QDir root(programDir.path());
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString relative = root.relativeFilePath(it.next());
            if (relative == QLatin1String("PARAM.db") || relative == QLatin1String("sysadd.txt")
                || relative.startsWith(QLatin1String("cammer")) || relative.startsWith(QLatin1String("newupdate"))
                || relative.startsWith(QLatin1String("paraGroup/"))) {
                QFile file(it.filePath());
                state.insert(relative, file.open(QIODevice::ReadOnly)
                                           ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
                                           : QByteArray("unreadable"));
            }
        }
        state.insert(QStringLiteral("gLan"), QByteArray::number(gLan));
        state.insert(QStringLiteral("groupIndex"), QByteArray::number(live.groupIndex));
        return state;
    }

    // Carries out `act` up to its reboot.
    void runToReboot(Act act)
    {
        const int before = reboots();
        drive(act, false);
        ASSERT_TRUE(qntest::waitFor([&] { return reboots() > before; }, 10000))
            << actName(act) << " did not reach its reboot";
        prompts().verifyAndReset();
        EXPECT_TRUE(SystemActions::rebootPending()) << actName(act) << " holds the restart";
    }

    // Carries out `act` while another change's reboot is pending, up to its
    // refusal, which its sender sees.
    void runRefused(Act act)
    {
        qntest::LogCapture log;
        drive(act, true);
        switch (act) {
        case Act::ApiSwitch:
            EXPECT_EQ(apiStatus, 503);
            break;
        case Act::PlcSwitch:
            EXPECT_TRUE(log.contains(QLatin1String("refused: busy"))) << log.dump();
            break;
        default:
            EXPECT_TRUE(qntest::waitFor([] { return prompts().pending() == 0; }, 5000));
            EXPECT_EQ(prompts().shownTexts().value(prompts().shownTexts().size() - 1),
                      lanStr(textrow::kRebootPending));
            break;
        }
        prompts().verifyAndReset();
    }

    // The operator confirms the act's question; an act that finds another's
    // reboot pending then says so.
    static void confirmed(bool refused)
    {
        prompts().expectQuestion(true);
        if (refused)
            prompts().expectMessage();
    }

    // The act as its sender makes it; `refused`: the answers of an act that
    // finds another's reboot pending (no last question, a message instead).
    void drive(Act act, bool refused)
    {
        switch (act) {
        case Act::ApiSwitch:
            apiStatus = qntest::RawHttpClient::exchangeServed(
                            apiPort, qntest::RawHttpClient::post("/v18/http/change_project", "application/json",
                                                                 R"({"change_project":"Line_B"})"))
                            .status;
            if (!refused) {
                EXPECT_EQ(apiStatus, 200);
            }
            return;
        case Act::PlcSwitch: {
            qntest::ModbusClient plc(modbusPort, 1, 2000);
            ASSERT_TRUE(plc.connected());
            const bool written = plc.write(1, {quint16(kMould7)});
            if (refused) {
                // Told to write it again later, nothing of it kept.
                EXPECT_FALSE(written);
                EXPECT_EQ(errno, EMBXSBUSY);
                quint16 kept = 99;
                modbus->readData(1, kept);
                EXPECT_NE(kept, quint16(kMould7));
            } else {
                ASSERT_TRUE(written);
            }
            return;
        }
        case Act::ScreenRestore:
            showPage(4);
            screen->comboBoxParaGroup->setCurrentIndex(screen->comboBoxParaGroup->findText(QStringLiteral("Line_B")));
            confirmed(refused);
            qntest::tap(screen->btnGroupRestore);
            return;
        case Act::Language:
            showPage(0);
            confirmed(refused);
            screen->comboBoxLan->setCurrentIndex(screen->comboBoxLan->findData(1));
            return;
        case Act::Clock:
            showPage(4);
            prompts().expectTime(QStringLiteral("2031-05-06 07:08:09"));
            confirmed(refused);
            qntest::tap(screen->btnModifyTime);
            return;
        case Act::Restart:
            showPage(0);
            confirmed(refused);
            if (!refused)
                prompts().expectQuestion(true);  // "restart?" rather than power off
            qntest::tap(screen->btnShutDown);
            return;
        case Act::FactoryReset:
            showPage(4);
            confirmed(refused);
            qntest::tap(screen->btnRestoreFactorySet);
            return;
        case Act::StickUpdate:
            showPage(4);
            prompts().expectMessage();  // the version warning
            prompts().expectFile(stick + QStringLiteral("/app.tar.gz"));
            confirmed(refused);
            qntest::tap(screen->btnUpdateApp);
            return;
        case Act::Calibration:
            showPage(4);
            if (refused)
                prompts().expectMessage();
            qntest::tap(screen->btnCalibration);
            return;
        case Act::Exit:
            showPage(4);
            confirmed(true);  // only ever refused here
            qntest::tap(screen->btnExit);
            return;
        case Act::Backup:
            showPage(4);
            screen->editGroupName->setText(QStringLiteral("Saved1"));
            confirmed(true);  // only ever refused here
            qntest::tap(screen->btnGroupBackup);
            return;
        case Act::Delete:
            showPage(4);
            screen->comboBoxParaGroup->setCurrentIndex(screen->comboBoxParaGroup->findText(QStringLiteral("Mould7")));
            confirmed(true);  // only ever refused here
            qntest::tap(screen->btnGroupDelete);
            return;
        }
    }

    std::unique_ptr<ModbusServer> modbus;
    std::unique_ptr<NetWorkApi_Server> api;
    qntest::FakeNetworkHub hub;
    qntest::FakeAccountGuard guard;
    WizardParaWidget* screen = nullptr;
    QString stick;
    quint16 modbusPort = 0;
    quint16 apiPort = 0;
    int apiStatus = 0;
};

class RebootPairTest : public RebootStation, public ::testing::WithParamInterface<Pair>
{
};

TEST_P(RebootPairTest, TheSecondActChangesNothingAndOneRebootFollows)
{
    const Pair pair = GetParam();
    runToReboot(pair.first);
    const QMap<QString, QByteArray> afterFirst = nextStart();
    const QStringList actionsAfterFirst = qntest::actions().actions();

    runRefused(pair.second);
    EXPECT_EQ(nextStart(), afterFirst);
    EXPECT_EQ(reboots(), 1) << qntest::actions().actions().join(' ').toStdString();
    EXPECT_EQ(qntest::actions().actions(), actionsAfterFirst);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RebootPairTest,
    ::testing::Values(Pair{Act::ApiSwitch, Act::Language}, Pair{Act::Language, Act::PlcSwitch},
                      Pair{Act::StickUpdate, Act::PlcSwitch}, Pair{Act::PlcSwitch, Act::StickUpdate},
                      Pair{Act::FactoryReset, Act::ApiSwitch}, Pair{Act::ApiSwitch, Act::FactoryReset},
                      Pair{Act::Clock, Act::PlcSwitch}, Pair{Act::PlcSwitch, Act::Clock},
                      Pair{Act::Restart, Act::ApiSwitch}, Pair{Act::ApiSwitch, Act::Restart},
                      Pair{Act::ScreenRestore, Act::StickUpdate}, Pair{Act::PlcSwitch, Act::Backup},
                      Pair{Act::PlcSwitch, Act::Delete}, Pair{Act::Calibration, Act::ApiSwitch},
                      Pair{Act::PlcSwitch, Act::Calibration}, Pair{Act::ApiSwitch, Act::Exit}));

// A PLC's group register while the clock change holds the coming restart
// (its hwclock hung, so it ends without one). The station answered the write
// and dropped it; the group stayed until the PLC wrote again.
class PlcGroupDuringClockTest : public RebootStation
{
protected:
    // The real system actions in station mode: "date" answers, "hwclock"
    // hangs to its limit, "sync" and "reboot" answer (the reboot is faked).
    void stationModeWithHungHwclock()
    {
        stationMode = std::make_unique<qntest::StationModeActions>(&qntest::actions());
        qntest::commands().setHandler(qntest::hungHwclock([](const qntest::RecordedCommand& command) {
            const bool answers = command.program == QLatin1String("sync") || command.program == QLatin1String("reboot");
            return answers ? CommandResult{true, true, 0, {}} : CommandResult();
        }));
    }
    void TearDown() override
    {
        stationMode.reset();
        RebootStation::TearDown();
    }
    // The clock button on the advanced page, answered up to the message
    // that the time is not saved.
    void changeClock()
    {
        prompts().expectTime(QStringLiteral("2031-05-06 07:08:09"));
        prompts().expectQuestion(true);
        prompts().expectMessage();
        qntest::tap(screen->btnModifyTime);
    }
    int machineReboots() const { return qntest::commands().lines().count(QStringLiteral("reboot")); }
    QStringList groupInUse() const
    {
        return camtest::sqlite(programDir.filePath(QStringLiteral("PARAM.db")), QStringLiteral("SELECT name FROM mark;"));
    }

    std::unique_ptr<qntest::StationModeActions> stationMode;
};

TEST_F(PlcGroupDuringClockTest, AWriteWhileTheClaimIsHeldIsRefusedAsBusyAndAWriteAfterSwitches)
{
    stationModeWithHungHwclock();
    const QMap<QString, QByteArray> before = nextStart();
    showPage(4);
    changeClock();
    ASSERT_TRUE(SystemActions::rebootPending());
    {
        const qntest::ModbusClient plc(modbusPort, 1, 2000);
        ASSERT_TRUE(plc.connected());
        EXPECT_FALSE(plc.write(1, {quint16(kMould7)}));
        EXPECT_EQ(errno, EMBXSBUSY);
    }
    ASSERT_TRUE(qntest::waitFor([] { return prompts().pending() == 0; }, 10000));
    prompts().verifyAndReset();
    EXPECT_FALSE(SystemActions::rebootPending());
    QTest::qWait(200);
    EXPECT_EQ(nextStart(), before) << "nothing of the refused write";
    EXPECT_EQ(machineReboots(), 0);

    // Written again once the clock change is over: the group is switched.
    const qntest::ModbusClient plc(modbusPort, 1, 2000);
    ASSERT_TRUE(plc.write(1, {quint16(kMould7)}));
    ASSERT_TRUE(qntest::waitFor([&] { return machineReboots() == 1; }));
    EXPECT_EQ(groupInUse(), QStringList{QStringLiteral("Mould7")});
}

TEST_F(PlcGroupDuringClockTest, AWriteAnsweredJustBeforeTheClaimAppliesOnceTheClockChangeEnds)
{
    stationModeWithHungHwclock();
    showPage(4);
    qntest::LogCapture log;
    std::atomic<bool> answered{false};
    std::future<bool> write;
    // The write is answered while the GUI thread is busy; its handling
    // comes after the clock button, which takes the claim first.
    QTimer::singleShot(0, window, [&] {
        write = std::async(std::launch::async, [&] {
            const qntest::ModbusClient plc(modbusPort, 1, 2000);
            const bool ok = plc.connected() && plc.write(1, {quint16(kMould7)});
            answered = true;
            return ok;
        });
        for (int waited = 0; !answered && waited < qntest::scaled(5000); ++waited)
            QThread::msleep(1);
        changeClock();
    });
    ASSERT_TRUE(qntest::waitFor([&] { return answered.load(); }));
    EXPECT_TRUE(write.get());
    EXPECT_TRUE(qntest::waitFor([&] { return log.contains(QLatin1String("waits")); })) << log.dump();
    EXPECT_EQ(machineReboots(), 0);

    // The clock change ends without a restart: the write applies.
    ASSERT_TRUE(qntest::waitFor([&] { return machineReboots() == 1; }, 10000)) << log.dump();
    ASSERT_TRUE(qntest::waitFor([] { return prompts().pending() == 0; }, 5000));
    prompts().verifyAndReset();
    EXPECT_EQ(groupInUse(), QStringList{QStringLiteral("Mould7")});
    EXPECT_EQ(qntest::commands().lines().mid(0, 2),
              (QStringList{QStringLiteral("date -s 2031-05-06 07:08:09"), QStringLiteral("hwclock --systohc")}));
}

// The group each switch makes the station's.
QString switchedGroup(Act act)
{
    return act == Act::PlcSwitch ? QStringLiteral("Mould7") : QStringLiteral("Line_B");
}

// A group switch from each of its senders while the automatic template
// update writes camera 1's template files on the file writer's thread.
class GroupSwitchWritesTest : public RebootStation, public ::testing::WithParamInterface<Act>
{
protected:
    // The update of camera 1's template 0 of detection 1, as the cycle asks
    // for it after a good cycle.
    void updateTemplate()
    {
        ASSERT_TRUE(window->saveReTrainImageLater(0, 0, [this] { ++taken; }));
    }

    // The template file the update writes, and no copy of it.
    QString heldTemplate() const { return programDir.filePath(QStringLiteral("cammer11/template0.bmp")); }

    // Every file under a folder of the program folder, hidden ones too,
    // with its bytes.
    QMap<QString, QByteArray> folderFiles(const QString& relative) const
    {
        QMap<QString, QByteArray> files;
        const QDir root(programDir.filePath(relative));
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            files.insert(root.relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable");
        }
        return files;
    }

    // The switch as its sender makes it, up to the failure its sender is
    // told: a 500 for the API, the failure message on the screen, a line
    // for the PLC, whose write is answered before it is carried out.
    void switchFails(Act act, qntest::LogCapture& log)
    {
        switch (act) {
        case Act::ApiSwitch: {
            const qntest::RawHttpResponse reply = qntest::RawHttpClient::exchangeServed(
                apiPort, qntest::RawHttpClient::post("/v18/http/change_project", "application/json",
                                                     R"({"change_project":"Line_B"})"));
            EXPECT_EQ(reply.status, 500);
            EXPECT_EQ(reply.body, QByteArray("切换工程失败！"));
            return;
        }
        case Act::PlcSwitch: {
            const qntest::ModbusClient plc(modbusPort, 1, 2000);
            ASSERT_TRUE(plc.connected());
            ASSERT_TRUE(plc.write(1, {quint16(kMould7)}));
            EXPECT_TRUE(qntest::waitFor([&] { return log.contains(QLatin1String("paramgroup Mould7 not restored")); },
                                        15000))
                << log.dump();
            return;
        }
        case Act::ScreenRestore:
            showPage(4);
            screen->comboBoxParaGroup->setCurrentIndex(screen->comboBoxParaGroup->findText(QStringLiteral("Line_B")));
            prompts().expectQuestion(true);
            prompts().expectMessage();
            qntest::tap(screen->btnGroupRestore);
            EXPECT_EQ(prompts().shownTexts().value(prompts().shownTexts().size() - 1), lanStr(textrow::kGroupFailed));
            prompts().verifyAndReset();
            return;
        default:
            FAIL() << actName(act) << " switches no group";
        }
    }

    int taken = 0;
};

// The automatic update writes the template file while the switch comes, and
// the next cycle's update waits behind it: the write under way lands in the
// group in use before anything is replaced, the queued one writes nothing,
// and the switched group's template folder holds its own files only. The
// queued update used to land in it after the switch (the restart even waited
// for it), and the new group inspected against the old group's frame.
TEST_P(GroupSwitchWritesTest, TheSwitchedGroupKeepsOnlyItsOwnTemplates)
{
    const Act act = GetParam();
    const QString group = switchedGroup(act);
    const QString own = QStringLiteral("paraGroup/%1/cammer11").arg(group);
    ASSERT_EQ(folderFiles(own).keys(), QStringList{QStringLiteral("template0.bmp")});
    qntest::LogCapture log;
    {
        // The disk holds the file a while, then lets it land (the group's
        // copy of it is another file).
        qntest::HeldFlush disk({heldTemplate()}, qntest::scaled(30000));
        updateTemplate();
        ASSERT_TRUE(disk.waitEntered(qntest::scaled(5000)));
        updateTemplate();
        // The disk lets the file land once the switch has closed the
        // template writes, whatever the build's speed: the switch then waits
        // for the write under way.
        const std::shared_ptr<TemplateWrites> writes = window->cammerWidgets[0]->channel().templateWrites;
        std::thread opener([&disk, writes] {
            QDeadlineTimer deadline(qint64(qntest::scaled(30000)));
            while (!writes->isClosed() && !deadline.hasExpired())
                QThread::msleep(5);
            disk.open();
        });
        runToReboot(act);
        opener.join();
    }
    ASSERT_TRUE(window->waitFileWriters(qntest::scaled(10000)));
    QCoreApplication::sendPostedEvents();

    const QMap<QString, QByteArray> switched = folderFiles(QStringLiteral("cammer11"));
    EXPECT_EQ(switched, folderFiles(own)) << "cammer11 holds " << switched.keys().join(' ').toStdString() << ": "
                                          << switched.value(QStringLiteral("template0.bmp")).left(16).toHex().constData();
    EXPECT_EQ(camtest::sqlite(programDir.filePath(QStringLiteral("PARAM.db")), QStringLiteral("SELECT name FROM mark;")),
              QStringList{group});
    EXPECT_TRUE(log.contains(QLatin1String("the template files are closed"))) << log.dump();
}

// The template file under way stays on the disk past the bound: the switch
// is refused with its sender's failure, nothing is replaced, the group in
// use stays, and once the disk lets go the held update lands and the next
// ones are written and taken as before.
TEST_P(GroupSwitchWritesTest, ASwitchWhileATemplateFileStaysUnderWayIsRefused)
{
    const Act act = GetParam();
    const int groupInUse = live.groupIndex;
    qntest::LogCapture log;
    {
        qntest::HeldFlush disk({heldTemplate()}, qntest::scaled(30000));
        updateTemplate();
        ASSERT_TRUE(disk.waitEntered(qntest::scaled(5000)));
        const QMap<QString, QByteArray> before = nextStart();
        switchFails(act, log);
        EXPECT_FALSE(disk.passed());
        EXPECT_TRUE(log.contains(QLatin1String("a template file still being written after 5000 ms"))) << log.dump();
        EXPECT_EQ(nextStart(), before);
        EXPECT_EQ(live.groupIndex, groupInUse);
        EXPECT_EQ(reboots(), 0) << qntest::actions().actions().join(' ').toStdString();
        EXPECT_FALSE(SystemActions::rebootPending());
        disk.open();
        ASSERT_TRUE(window->waitFileWriters(qntest::scaled(10000)));
    }
    ASSERT_TRUE(qntest::waitFor([&] { return taken == 1; })) << "the held update was not taken";
    EXPECT_NE(programDir.readFile(QStringLiteral("cammer11/template0.bmp")), QByteArray("station template"));
    updateTemplate();
    EXPECT_TRUE(qntest::waitFor([&] { return taken == 2; })) << "the writes stay closed";
}

// A switch whose copy fails keeps the group in use, and its template updates
// are written and taken again.
TEST_P(GroupSwitchWritesTest, ASwitchWhoseCopyFailsLeavesTheUpdatesGoingOn)
{
    const Act act = GetParam();
    const QString group = switchedGroup(act);
    // The group's template folder links out of the group: its copy fails.
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("outside")));
    ASSERT_TRUE(QFile::link(programDir.filePath(QStringLiteral("outside")),
                            programDir.filePath(QStringLiteral("paraGroup/%1/cammer11/out").arg(group))));
    const QMap<QString, QByteArray> before = nextStart();
    qntest::LogCapture log;
    switchFails(act, log);
    EXPECT_TRUE(log.contains(QLatin1String("not restored"))) << log.dump();
    EXPECT_EQ(nextStart(), before);
    EXPECT_EQ(reboots(), 0);
    // The writes open once the switch has let its claim go, on the window's
    // next turn: the station's next update comes after it.
    ASSERT_TRUE(qntest::waitFor([&] { return log.contains(QLatin1String("template writes open again")); }))
        << log.dump();

    updateTemplate();
    ASSERT_TRUE(qntest::waitFor([&] { return taken == 1; })) << "the writes stay closed";
    EXPECT_NE(programDir.readFile(QStringLiteral("cammer11/template0.bmp")), QByteArray("station template"));
}

INSTANTIATE_TEST_SUITE_P(Senders, GroupSwitchWritesTest,
                         ::testing::Values(Act::ApiSwitch, Act::PlcSwitch, Act::ScreenRestore),
                         [](const ::testing::TestParamInfo<Act>& info) {
                             switch (info.param) {
                             case Act::ApiSwitch: return std::string("Api");
                             case Act::PlcSwitch: return std::string("Plc");
                             default: return std::string("Screen");
                             }
                         });

}  // namespace
