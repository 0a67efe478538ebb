// Every way the program ends, run by the program's own start-up and main in a
// child process, in desk mode in a program folder of its own, with the
// simulated camera, the I/O board simulator and Modbus on loopback: each goes
// through the orderly stop and main returns 0, also while a download or a
// data export is under way. And its start after a power cut in a group
// restore, beside the recovery launcher.
#include <QtCore/QByteArrayList>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QAbstractButton>

#include <atomic>
#include <csignal>
#include <thread>

#include <signal.h>

#include "modbusclient.h"

#include <gtest/gtest.h>

#include "colorbutton.h"
#include "dialogdriver.h"
#include "diskmanager.h"
#include "filereplace.h"
#include "globals.h"
#include "paragroupcopy.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "startup.h"
#include "stationfolder.h"
#include "stationsettings.h"
#include "stationshutdown.h"
#include "testsupport.h"
#include "versiondownloaddialog.h"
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
    QStringList chosen;  // the items ticked in a selection

    PromptAnswer prompt(const PromptRequest& request) override
    {
        qInfo().noquote() << "operator box:" << request.text;
        PromptAnswer answer;
        answer.result = request.kind == PromptKind::Question && !questions.isEmpty() ? questions.takeFirst() : 1;
        answer.chosen = chosen;
        return answer;
    }
};

// The stick the export goes to, in the stand-in root: its udev record, its
// link by uuid and its line in the mount table on the first mount point, so
// the station's stick monitor finds it mounted there.
constexpr const char* kStickUuid = "EXPORT-CUT";
constexpr const char* kStickDevice = "sdq1";

void plugStick()
{
    const auto write = [](const QString& path, const QByteArray& content, QIODevice::OpenMode mode) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(mode) || file.write(content) != content.size())
            qInfo().noquote() << "test: cannot write" << path;
    };
    const QByteArray uuid(kStickUuid);
    write(PlatformPaths::path(QStringLiteral("/run/udev/data/b8:241")),
          "S:disk/by-uuid/" + uuid + "\nE:ID_BUS=usb\nE:ID_FS_TYPE=vfat\nE:ID_FS_UUID=" + uuid
              + "\nE:DEVTYPE=partition\n",
          QIODevice::WriteOnly);
    QFile::link(QStringLiteral("../../") + QLatin1String(kStickDevice),
                PlatformPaths::path(QStringLiteral("/dev/disk/by-uuid/") + QLatin1String(kStickUuid)));
    QDir().mkpath(PlatformPaths::mountPoint(-1));
    write(PlatformPaths::path(QStringLiteral("/proc/mounts")),
          QStringLiteral("/dev/%1 %2 vfat rw 0 0\n").arg(QLatin1String(kStickDevice), PlatformPaths::mountPoint(-1)).toUtf8(),
          QIODevice::Append);
}

// A stick that takes its time: the export's third file waits at its flush
// until the program's end has been asked (a minute at most). With
// `exitFrom`, the wait first asks the settings screen's Exit, as an
// operator would press it while the export runs.
class HeldExport : public FileFlush
{
public:
    explicit HeldExport(WizardParaWidget* exitFrom) : _exitFrom(exitFrom) { FileFlush::install(this); }
    ~HeldExport() override { FileFlush::install(nullptr); }

    bool flush(int fd, const QString& path) override
    {
        if (path.contains(QLatin1String("/originalimage/")) && isWholeWriteTemporary(QFileInfo(path).fileName())
            && ++_files == 3) {
            qInfo().noquote() << "test: export held at" << path;
            if (WizardParaWidget* screen = _exitFrom)
                QMetaObject::invokeMethod(screen, [screen] { screen->SlotExit(); }, Qt::QueuedConnection);
            const QDeadlineTimer limit(60000);
            while (!StationShutdown::ending() && !limit.hasExpired())
                QThread::msleep(10);
        }
        return FileFlush::flush(fd, path);
    }

private:
    WizardParaWidget* _exitFrom;
    std::atomic<int> _files{0};
};

// Args: the way out ("group", "power-off", "language", "exit", "report":
// the live set's cannyT logged, then exit, "download": the version
// library's package V17_drip.tar.gz downloaded, and the test ends the
// program, "export": the test images exported to a stick held at its third
// file, and the test ends the program, or "export-exit": the same, ended by
// the settings screen's Exit) and the Modbus port. The way out is taken from the main window
// once start-up is done.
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
                // Register 1 = 0: the first group of the folder ("default"
                // where it is the only one).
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
            } else if (way == QLatin1String("download")) {
                // The operator opens the version library and picks the package.
                qntest::whenShown<VersionDownloadDialog>([](VersionDownloadDialog* dialog) {
                    if (QAbstractButton* button = qntest::buttonWithText(dialog, QStringLiteral("V17_drip.tar.gz")))
                        button->click();
                    else
                        qInfo() << "test: no package button";
                });
                screen->SlotToVerion();
            } else if (way.startsWith(QLatin1String("export"))) {
                static HeldExport held(way == QLatin1String("export-exit") ? screen : nullptr);
                operatorPrompts.chosen = QStringList{QStringLiteral("测试图")};
                plugStick();
                // Once the stick monitor lists it, the operator exports.
                auto* listed = new QTimer(screen);
                QObject::connect(listed, &QTimer::timeout, screen, [screen, listed] {
                    if (pickStick(*DiskManager::getInstance()).isEmpty())
                        return;
                    listed->deleteLater();
                    listed->stop();
                    screen->SlotExportData();
                });
                listed->start(50);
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

// Group "Mould7" of the folder holds its settings with cannyT 33, the
// station's own have 77; a restore of it is cut by a power cut right after
// "PARAM.db" went aside, nothing of the group placed yet. False, with the
// test failed, when that could not be laid out.
bool cutGroupRestore(apptest::StationFolder& folder)
{
    EXPECT_TRUE(folder.editParams([](QJsonObject& params) { params.insert(QStringLiteral("cannyT"), 33); }));
    EXPECT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("paraGroup/Mould7")));
    EXPECT_TRUE(QFile::copy(folder.filePath(QStringLiteral("PARAM.db")),
                            folder.filePath(QStringLiteral("paraGroup/Mould7/PARAM.db"))));
    EXPECT_TRUE(folder.editParams([](QJsonObject& params) { params.insert(QStringLiteral("cannyT"), 77); }));

    paragroup::setSwapStopForTest([](int step) { return step == 1; });
    const bool swapped = paragroup::restoreGroup(folder.path(), QStringLiteral("Mould7"), 0, 0);
    paragroup::setSwapStopForTest(nullptr);
    EXPECT_FALSE(swapped);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("PARAM.db"))));
    return !::testing::Test::HasFailure();
}

// Starts the station in the folder and takes `way` out (see StationEnd).
qntest::ChildResult runStation(apptest::StationFolder& folder, const QString& way)
{
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", apptest::kOwnQtPlatforms);
    const qntest::ChildResult r =
        qntest::runChild("StationEnd", {way, QString::number(folder.modbusPort())}, folder.path(), 120000);
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    return r;
}

// cannyT of the folder's "PARAM.db", -1 when it cannot be read.
int storedCannyT(const apptest::StationFolder& folder)
{
    int value = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stationend-params"));
        db.setDatabaseName(folder.filePath(QStringLiteral("PARAM.db")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT value FROM sysparam WHERE name = 'paramsjson'")) && query.next())
                value = QJsonDocument::fromJson(query.value(0).toString().toUtf8())
                            .object()
                            .value(QStringLiteral("cannyT"))
                            .toInt(-1);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("stationend-params"));
    return value;
}

// The update server at the end of a bad line: the listings of one package
// ("/monitor/Press/V17/V17_drip.tar.gz"), and the package one byte a second.
class DripUpdateServer
{
public:
    bool listen(quint16 port)
    {
        QObject::connect(&_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        });
        return _server.listen(QHostAddress::LocalHost, port);
    }
    bool packageAsked() const { return _packageAsked; }

private:
    static QByteArray listing(const QByteArray& line)
    {
        return "<html><head><title>Index</title></head><body><pre>" + line
               + "    01-Jan-2024 10:00    -\r\n</pre></body></html>\r\n";
    }
    void serve(QTcpSocket* socket)
    {
        QByteArray& head = _heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        const QByteArray path = head.split(' ').value(1);
        QByteArray body;
        if (path == "/monitor/")
            body = listing("Press/");
        else if (path == "/monitor/Press/")
            body = listing("V17/");
        else if (path == "/monitor/Press/V17/")
            body = listing("V17_drip.tar.gz");
        if (path == "/monitor/Press/V17/V17_drip.tar.gz") {
            _packageAsked = true;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: 4096\r\n\r\n");
            auto* drip = new QTimer(socket);
            QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write("\x1f", 1); });
            drip->start(1000);
            return;
        }
        if (body.isEmpty()) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    QMap<QTcpSocket*, QByteArray> _heads;
    bool _packageAsked = false;
};

// The orderly end waited for a download in progress (30 s) and the backup
// after it (up to 10 min): a service manager with a shorter stop timeout
// killed the station. Now the end gives the download up and arms nothing.
TEST(StationEnd, TheEndGivesADownloadInProgressUpAndLeavesNoPackage)
{
    apptest::StationFolder folder(true);
    ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
    DripUpdateServer server;
    const quint16 updatePort = qntest::freeTcpPort();
    ASSERT_TRUE(server.listen(updatePort));
    StationSettings settings(folder.filePath(QLatin1String(StationSettings::kFileName)));
    ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kUpdateHost), QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kUpdatePort), int(updatePort)));

    QProcess station;
    station.setProcessChannelMode(QProcess::MergedChannels);
    station.setWorkingDirectory(folder.path());
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", apptest::kOwnQtPlatforms);
    station.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--qn-child"), QStringLiteral("StationEnd"), QStringLiteral("download"),
                   QString::number(folder.modbusPort())});
    qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    ASSERT_TRUE(station.waitForStarted(10000));
    const auto stopStation = [&station] {
        if (station.state() != QProcess::NotRunning) {
            station.kill();
            station.waitForFinished(5000);
        }
    };
    if (!qntest::waitFor([&] { return server.packageAsked() || station.state() == QProcess::NotRunning; }, 120000)
        || !server.packageAsked()) {
        stopStation();
        FAIL() << "the package was never asked for: " << station.readAll().toStdString() << folder.log().toStdString();
    }
    // A few bytes in.
    QElapsedTimer dripping;
    dripping.start();
    qntest::waitFor([&] { return dripping.elapsed() >= 1500; }, 3000);
    ASSERT_EQ(station.state(), QProcess::Running);

    ASSERT_EQ(::kill(pid_t(station.processId()), SIGTERM), 0);
    QElapsedTimer ending;
    ending.start();
    const bool ended = qntest::waitFor([&] { return station.state() == QProcess::NotRunning; }, 5000);
    const qint64 endedMs = ending.elapsed();
    stopStation();
    const QByteArray log = folder.log();
    ASSERT_TRUE(ended) << "still running after 5 s: " << log.toStdString();
    EXPECT_LT(endedMs, qntest::scaled(5000));
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 0) << station.readAll().toStdString();
    EXPECT_TRUE(log.contains("download given up")) << log.toStdString();
    EXPECT_TRUE(log.contains("event loop left, exit code 0")) << log.toStdString();
    // Nothing armed, no part of a package, no backup.
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*newupdate*")}, QDir::AllEntries | QDir::Hidden | QDir::System),
              QStringList());
    const QFileInfo program(folder.path());
    EXPECT_EQ(program.absoluteDir().entryList({program.fileName() + QStringLiteral("-*"),
                                               QLatin1Char('.') + program.fileName() + QStringLiteral("-*")},
                                              QDir::Files | QDir::Hidden),
              QStringList());
}

// The orderly end ran inside the export's wait, which then looped on a
// finish that only a queued call could report: once the event loop was
// told to exit no nested loop handled events any more, so the screen froze
// at full load and a service stop waited for its SIGKILL. Now the end gives
// the export up, by SIGTERM as by the settings screen's Exit (live during an
// export): the station is gone within 5 s, the log says the export was cut,
// every file on the stick is whole and the test images stay.
TEST(StationEnd, TheEndGivesADataExportInProgressUpAndKeepsWhatItCopiedWhole)
{
    constexpr int kImages = 10;
    for (const char* way : {"export", "export-exit"}) {
        SCOPED_TRACE(way);
        apptest::StationFolder folder(true);
        ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
        const auto image = [](int i) { return QStringLiteral("originalimage/cammer11/img%1.bmp").arg(i); };
        for (int i = 0; i < kImages; ++i)
            ASSERT_TRUE(folder.writeFile(image(i), QByteArray(256 * 1024, char('a' + i))));

        QProcess station;
        station.setProcessChannelMode(QProcess::MergedChannels);
        station.setWorkingDirectory(folder.path());
        qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", apptest::kOwnQtPlatforms);
        station.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--qn-child"), QStringLiteral("StationEnd"), QLatin1String(way),
                       QString::number(folder.modbusPort())});
        qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
        ASSERT_TRUE(station.waitForStarted(10000));
        const auto stopStation = [&station] {
            if (station.state() != QProcess::NotRunning) {
                station.kill();
                station.waitForFinished(5000);
            }
        };
        if (!qntest::waitFor([&] { return folder.log().contains("test: export held at")
                                          || station.state() == QProcess::NotRunning; },
                             120000)
            || station.state() == QProcess::NotRunning) {
            stopStation();
            FAIL() << "the export was never held: " << station.readAll().toStdString() << folder.log().toStdString();
        }
        if (QLatin1String(way) == QLatin1String("export")) {
            ASSERT_EQ(::kill(pid_t(station.processId()), SIGTERM), 0);
        }
        QElapsedTimer ending;
        ending.start();
        const bool ended = qntest::waitFor([&] { return station.state() == QProcess::NotRunning; }, 5000);
        const qint64 endedMs = ending.elapsed();
        stopStation();
        const QByteArray log = folder.log();
        ASSERT_TRUE(ended) << "still running after 5 s: " << log.toStdString();
        EXPECT_LT(endedMs, qntest::scaled(5000));
        EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(station.exitCode(), 0) << station.readAll().toStdString();
        EXPECT_TRUE(log.contains("data export cut")) << log.toStdString();
        EXPECT_TRUE(log.contains("event loop left, exit code 0")) << log.toStdString();

        // On the stick: the images copied before the end, each whole, and
        // nothing half-written.
        const QString stick = folder.filePath(QStringLiteral("deskroot/mnt"));
        const QStringList exports = QDir(stick).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(exports.size(), 1) << exports.join(' ').toStdString();
        int whole = 0;
        QDirIterator it(stick, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = QDir(stick + QLatin1Char('/') + exports.first()).relativeFilePath(path);
            QFile copy(path);
            QFile original(folder.filePath(name));
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << name.toStdString();
            ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << "not an export: " << name.toStdString();
            EXPECT_EQ(copy.readAll(), original.readAll()) << name.toStdString();
            ++whole;
        }
        EXPECT_GE(whole, 2);
        EXPECT_LT(whole, kImages) << "the export was not cut";
        for (int i = 0; i < kImages; ++i)
            EXPECT_TRUE(QFileInfo::exists(folder.filePath(image(i)))) << image(i).toStdString();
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
    ASSERT_TRUE(cutGroupRestore(folder));

    const qntest::ChildResult r = runStation(folder, QStringLiteral("report"));
    const QByteArray log = folder.log();
    ASSERT_TRUE(r.finished) << r.output.toStdString() << log.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString() << log.toStdString();
    EXPECT_TRUE(log.contains("test: cannyT 77")) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QLatin1String(paragroup::kStagingFolder))));
}

// After the same cut the recovery launcher, which starts beside the station
// at boot, may come first: it finds no "PARAM.db" and puts the factory one in
// place. The station's start still puts its own settings back over that
// file, and a group restore from the PLC works again (the work folder left
// behind had refused every restore).
TEST(StationEnd, AnInterruptedGroupSwapIsSettledOverTheFactorySettingsOfTheLauncher)
{
    apptest::StationFolder folder(true);
    ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
    ASSERT_TRUE(cutGroupRestore(folder));

    QProcess ranvik;
    ranvik.setWorkingDirectory(folder.path());
    ranvik.setProcessChannelMode(QProcess::MergedChannels);
    ranvik.start(QStringLiteral(RANVIK_PROGRAM), QStringList());
    ASSERT_TRUE(ranvik.waitForStarted(10000));
    if (!ranvik.waitForFinished(60000)) {
        ranvik.kill();
        ranvik.waitForFinished(5000);
        FAIL() << "the launcher did not end: " << ranvik.readAll().toStdString();
    }
    const QByteArray launcher = ranvik.readAll();
    // In desk mode its reboot ends it.
    EXPECT_EQ(ranvik.exitCode(), 0) << launcher.toStdString();
    ASSERT_TRUE(launcher.contains("the default parameters are in place")) << launcher.toStdString();
    ASSERT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("PARAM.db"))));

    qntest::ChildResult r = runStation(folder, QStringLiteral("report"));
    QByteArray log = folder.log();
    ASSERT_TRUE(r.finished) << r.output.toStdString() << log.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString() << log.toStdString();
    ASSERT_TRUE(log.contains("test: cannyT 77")) << log.toStdString();
    ASSERT_FALSE(QFileInfo::exists(folder.filePath(QLatin1String(paragroup::kStagingFolder))));

    // Register 1 names the first group, "Mould7" ("default" sorts after it).
    r = runStation(folder, QStringLiteral("group"));
    log = folder.log();
    ASSERT_TRUE(r.finished) << r.output.toStdString() << log.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString() << log.toStdString();
    EXPECT_TRUE(log.contains("group Mould7 restored")) << log.toStdString();
    EXPECT_EQ(storedCannyT(folder), 33);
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

    const qntest::ChildResult r = runStation(folder, QStringLiteral("exit"));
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
