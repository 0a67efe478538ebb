/*
 * Helpers of the BoardWindowTest fixture, which runs the main window against an IoBoardSim reached
 * through its pseudo-terminal. SetUp points the station's serial-device setting at the simulator
 * and installs an observer that logs each output word with the board's timestamp under
 * _wordsMutex; words, boardSaw and boardSawAt read that log, and waitAtRest empties it. Inputs are
 * driven by rewriting the simulator's input word. rows opens a throwaway SQLite connection to
 * "RECORD.db" per call. The ROI helpers write straight into a camera's CammerSingleton arrays and
 * mask, then steer the simulated camera through SetParams.
 */
#include "boardwindowtest.h"

#include <chrono>
#include <string>

#include <QtCore/QJsonObject>
#include <QtCore/QMutexLocker>
#include <QtCore/QRect>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>
#include <QtTest/QTest>

#include <opencv2/core.hpp>

#include "cameramanager.h"
#include "camerainterface.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "globals.h"
#include "parametermanager.h"
#include "simcameraprotocol.h"
#include "stationsettings.h"
#include "textrows.h"

namespace wintest {

namespace {

constexpr int kFuncDefect = 0;  // the defect function of the ROI store

constexpr int kRowAlarm = 152;     // " 报警"

// Connection names of their own, so these short-lived connections never clash with the station's
// "dbIn" and can be removed after each use.
const QString kReadConnection = QStringLiteral("board-test-read");
const QString kParamConnection = QStringLiteral("board-test-param");

}  // namespace

QString alarmText(std::initializer_list<int> cameras)
{
    // Each camera number fills the camera-list text row. chop(1) removes the last character of the
    // joined items before the alarm row is appended.
    QString text;
    for (int c : cameras)
        text += lanStr(textrow::kCameraListItem).arg(c);
    text.chop(1);
    return text + lanStr(kRowAlarm);
}

void BoardWindowTest::SetUp()
{
    WindowTest::SetUp();
    std::string error;
    // The fixture stops with the simulator's error text if it cannot start; otherwise its pty path
    // becomes the station's serial device, so the real link opens the simulator.
    ASSERT_TRUE(board.start(-1, &error)) << error;
    ASSERT_TRUE(StationSettings().setValue(QLatin1String(StationSettings::kSerialDevice),
                                           QString::fromStdString(board.ptsPath())));
    // Appends under the mutex, so a reader on the test thread never walks the vector while it
    // grows.
    board.setOutputObserver([this](int word, IoBoardSim::Clock::time_point at) {
        QMutexLocker lock(&_wordsMutex);
        _words.emplace_back(word, at);
    });
}

void BoardWindowTest::TearDown()
{
    // The window goes first and the board stops last, after the base teardown, so the board's pty
    // stays open while the station shuts down.
    destroyWindow();
    board.setOutputObserver(nullptr);
    WindowTest::TearDown();
    board.stop();
}

ZoReDavoro* BoardWindowTest::startWithBoard(ModbusRegistersApi* modbus)
{
    live.CheckParamRange();
    if (!build(modbus))
        return nullptr;
    gpControlIO->InitIOThread();
    // Waits until the poll count passes its present value by two, for up to five seconds; a
    // timeout is a test failure, but the window is still returned.
    EXPECT_TRUE(board.waitForRequests(2, board.counters().polls + 2, std::chrono::seconds(5)))
        << "the board is polled";
    return window;
}

void BoardWindowTest::dropWindow()
{
    destroyWindow();
    delete manager;
    manager = nullptr;
    // Clearing the singleton pointer after the delete makes the next build create a new manager
    // instead of reaching the freed one.
    CameraManager::_instance = nullptr;
    board.setInputWord(0);
}

void BoardWindowTest::useRecordDatabase()
{
    records.reset();
    parameters->dbIn.close();
    parameters->dbIn = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("dbIn"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kParamConnection);
        db.setDatabaseName(programDir.filePath(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE IF NOT EXISTS sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
        ASSERT_TRUE(q.exec("CREATE TABLE IF NOT EXISTS cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(kParamConnection);
    parameters->init();
    parameters->start();
    // The manager loads a set of its own; the tests run on theirs.
    gpWPara = &live;
    gpWParaBak = &bak;
    gLan = 0;
}

void BoardWindowTest::waitAtRest(int restWord)
{
    ASSERT_TRUE(boardShows(kMachineOutputs, restWord)) << "at rest";
    if (!live.sysUsage) {
        ASSERT_TRUE(qntest::waitFor([&] {
            for (int c = 0; c < numCamera; ++c)
                if (window->cycle->state().cameraFrameCount[c] == 0)
                    return false;
            return true;
        })) << "every camera delivers";
    }
    // Only words sent after outputs rest remain for later checks.
    clearWords();
}

void BoardWindowTest::setInput(int input, bool closed)
{
    // A read-modify-write of the simulator's word, so other inputs keep their levels: closing
    // input 3 on 0x001 gives 0x009, and opening it again gives 0x001.
    const int bit = 1 << input;
    board.setInputWord(closed ? (board.inputWord() | bit) : (board.inputWord() & ~bit));
}

void BoardWindowTest::pulse(int input, int ms)
{
    // A loaded machine may poll less often than the pulse lasts: each level
    // is held until the board has answered two polls with it, so the
    // station has read it whatever the load.
    const auto holdForPolls = [&](int atLeastMs) {
        // The poll count is taken before the wait, so polls during the wait count toward the two.
        const std::uint64_t from = board.counters().polls;
        QTest::qWait(atLeastMs);
        qntest::waitFor([&] { return board.counters().polls >= from + 2; }, 5000);
    };
    setInput(input, true);
    holdForPolls(ms);
    setInput(input, false);
    holdForPolls(50);
}

bool BoardWindowTest::boardShows(int mask, int value, int timeoutMs)
{
    // Only the masked bits count, so boardShows(kMachineOutputs, 0) ignores outputs above 3.
    return qntest::waitFor([&] { return (board.outputWord() & mask) == value; }, timeoutMs);
}

std::vector<int> BoardWindowTest::words()
{
    QMutexLocker lock(&_wordsMutex);
    std::vector<int> out;
    // A copy taken under the lock, so boardSaw iterates without holding the mutex.
    out.reserve(_words.size());
    for (const auto& w : _words)
        out.push_back(w.first);
    return out;
}

void BoardWindowTest::clearWords()
{
    QMutexLocker lock(&_wordsMutex);
    _words.clear();
}

bool BoardWindowTest::boardSaw(int mask, int value)
{
    for (int w : words())
        if ((w & mask) == value)
            return true;
    return false;
}

std::optional<IoBoardSim::Clock::time_point> BoardWindowTest::boardSawAt(int mask, int value,
                                                                        IoBoardSim::Clock::time_point since)
{
    QMutexLocker lock(&_wordsMutex);
    // Returns the first match in the order the observer appended the words.
    for (const auto& [word, at] : _words)
        if (at >= since && (word & mask) == value)
            return at;
    return std::nullopt;
}

qint64 BoardWindowTest::msBetween(IoBoardSim::Clock::time_point from, IoBoardSim::Clock::time_point to)
{
    // Whole milliseconds, truncated toward zero; negative when `to` precedes `from`.
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

QStringList BoardWindowTest::rows(const QString& sql)
{
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kReadConnection);
        db.setDatabaseName(programDir.filePath(QStringLiteral("RECORD.db")));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        for (const QString& statement : sql.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // Skips pieces holding only whitespace, such as a newline after the final ';'.
            if (statement.trimmed().isEmpty())
                continue;
            EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
            while (q.next()) {
                QStringList columns;
                for (int i = 0; i < q.record().count(); ++i)
                    columns << q.value(i).toString();
                // For example, "1|2|true" for a DETECT_RECORD row.
                out << columns.join(QLatin1Char('|'));
            }
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(kReadConnection);
    return out;
}

QStringList BoardWindowTest::detectRows()
{
    return rows(QStringLiteral("SELECT detect, camera, result FROM DETECT_RECORD ORDER BY rowid;"));
}

bool BoardWindowTest::waitDetectRows(int count, int timeoutMs)
{
    // Re-reads the whole table on each try; more rows than `count` also satisfy the wait.
    return qntest::waitFor([&] { return detectRows().size() >= count; }, timeoutMs);
}

QStringList BoardWindowTest::runRecords()
{
    return rows(QStringLiteral("SELECT remarks FROM RECORD WHERE recordtype = 'run' ORDER BY rowid;"));
}

QStringList BoardWindowTest::detection(int detect, const QString& results)
{
    QStringList out;
    for (int c = 0; c < results.size(); ++c)
        out << QStringLiteral("%1|%2|%3").arg(detect).arg(c + 1).arg(results[c] == 't' ? "true" : "false");
    return out;
}

void BoardWindowTest::addFailingRoi(int cameraIndex, int detect, int ngOutput)
{
    constexpr int kFuncTemperature = 11;
    CammerWidget* view = window->cammerWidgets[cameraIndex];
    CammerSingleton& store = *view->channel().pSingleton;
    // The ROI is written at index roiCount[detect], and the count rises only after every field is
    // set. roiOutput is indexed by ROI slot alone, whatever the detection. The 16x16 all-255 mask
    // covers the whole 16x16 rectangle.
    const int r = store.roiCount[detect];
    store.roiType[detect][r] = CammerSingleton::kRoiRect;
    store.rects[detect][r].imageRect = QRect(4, 4, 16, 16);
    store.funcIndex[detect][r] = kFuncTemperature;
    store.funcParam1[detect][r] = 10;  // limits in the low halves
    store.funcParam2[detect][r] = 40;
    store.funcParam3[detect][r] = 0;
    store.roiOutput[r] = ngOutput;
    store.roiCount[detect] = r + 1;
    view->channel().roiMask[detect][r] = cv::Mat(16, 16, CV_8UC1, cv::Scalar(255));
    setHot(cameraIndex, detect, true);
}

void BoardWindowTest::setHot(int cameraIndex, int detect, bool hot)
{
    CammerWidget* view = window->cammerWidgets[cameraIndex];
    QJsonObject temperatures;
    // One entry per ROI of the detection, keyed by its index, all at the same value, sent under
    // the detection number.
    for (int i = 0; i < view->channel().pSingleton->roiCount[detect]; ++i)
        temperatures.insert(QString::number(i), hot ? 90 : 25);
    view->pCamera->SetParams(QJsonObject{{QString::number(detect), temperatures}},
                             static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetTemperatures));
}

void BoardWindowTest::addDefectRoi(int cameraIndex, int detect)
{
    CammerWidget* view = window->cammerWidgets[cameraIndex];
    CammerSingleton& store = *view->channel().pSingleton;
    int x = 0, y = 0, w = 0, h = 0;
    SimCameraProtocol::stuckPartRect(view->channel().imageWidth, view->channel().imageHeight, x, y, w, h);
    // Grows the stuck-part rectangle by 16 pixels on every side: 40x30 at (100, 80) becomes 72x62
    // at (84, 64). The mask below takes the grown size.
    const QRect box = QRect(x, y, w, h).adjusted(-16, -16, 16, 16);
    const int r = store.roiCount[detect];
    store.roiType[detect][r] = CammerSingleton::kRoiRect;
    store.rects[detect][r].imageRect = box;
    store.funcIndex[detect][r] = kFuncDefect;
    store.funcParam1[detect][r] = 128;  // sensitivity: a margin of some 30 grey levels
    store.funcParam2[detect][r] = 0;
    store.funcParam3[detect][r] = 0;
    store.roiOutput[r] = 0;
    store.roiCount[detect] = r + 1;
    view->channel().roiMask[detect][r] = cv::Mat(box.height(), box.width(), CV_8UC1, cv::Scalar(255));
    // Saving and training come after the ROI and mask are in place, using whatever picture the
    // camera serves at that moment.
    view->SaveReTrainImage(detect);
    view->pRecong->VarTrain(detect);
}

void BoardWindowTest::serveImage(int cameraIndex, int image)
{
    window->cammerWidgets[cameraIndex]->pCamera->SetParams(
        image, static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetImage));
}

}  // namespace wintest
