// The temperature chart dialog: its boxes and screen in seven languages, the
// filter, the search with its wait, the regular-recording period saved to
// "PARAM.db", and the export flows through the real temperature store with a
// scripted runner.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QSemaphore>
#include <QtCore/QTimer>
#include <QtSql/QSqlDatabase>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QLabel>

#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "colorbutton.h"
#include "diskmanager.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"
#include "kittest.h"
#include "panels.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "stationclock.h"
#include "temperaturechardialog.h"
#include "testsupport.h"
#include "textfit.h"
#include "wizardpara.h"

namespace {

using qntest::prompts;
using qntest::waitFor;

// Every test runs at this instant through the clock override in SetUp, so both pickers open at it
// and rows placed relative to it count as today's live data.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 0, 0));
// Name of the command whose output and exit code the export test scripts on the runner, so no real
// exporter runs.
const QString kExporter = QStringLiteral("export_temperature");

// Runs a program with arguments and optional input; its standard output.
QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess p;
    // Closing the write channel is what lets a program that reads standard input, such as jq, see
    // the end of its input instead of waiting out the ten seconds.
    p.start(program, arguments);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    // A timeout or a non-zero exit records a non-fatal failure with the program's error text and
    // returns empty bytes, so the calling test carries on and fails at its own comparison.
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

void sqlite(const QString& file, const QString& sql)
{
    // ".timeout 5000" makes sqlite3 wait up to five seconds on a locked file rather than fail at
    // once, since the code under test has the same file open; the command's output is discarded.
    run(QStringLiteral("sqlite3"), {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), file, sql});
}

// A top-level key of the stored parameter set, read by sqlite3 and jq ("null"
// when the row or the key is missing).
QString storedParam(const QString& paramDb, const QString& key)
{
    const QByteArray json =
        run(QStringLiteral("sqlite3"), {paramDb, QStringLiteral("SELECT value FROM sysparam WHERE name='paramsjson';")});
    // The filter is "." plus the key, e.g. ".regularTime", and trimming drops jq's trailing
    // newline so "5\n" compares equal to "5".
    return QString::fromUtf8(run(QStringLiteral("jq"), {QStringLiteral("-r"), QLatin1Char('.') + key}, json))
        .trimmed();
}

QString storedRegularTime(const QString& paramDb)
{
    return storedParam(paramDb, QStringLiteral("regularTime"));
}

// One DETECT_RECORD row as the record writer stores it.
QString recordRow(const QDateTime& at, int camera, int detect, const QString& detail)
{
    QString escaped = detail;
    // Doubling single quotes keeps the detail valid inside the SQL string literal below.
    escaped.replace('\'', "''");
    // Columns follow the CREATE TABLE in SetUp: date, recordtime, detect, camera, result, detail,
    // remarks, uuid; detect is filled before camera to match that order, and the time reads like
    // "13:59:00:000", with a colon before the milliseconds.
    return QStringLiteral("INSERT INTO DETECT_RECORD VALUES('%1','%2','%3','%4','true','%5','','u');")
        .arg(at.toString("yyyy-MM-dd"), at.toString("hh:mm:ss:zzz"))
        .arg(detect)
        .arg(camera)
        .arg(escaped);
}

QString temperatureDetail(int roi, int value)
{
    // For example temperatureDetail(3, 22) gives one temperature result for region 3 with value 22
    // and bounds 0 to 90.
    return QStringLiteral(R"([{"result":1,"resultValue":%2,"roiIndex":%1,"funcType":"temperature","minValue":0,"maxValue":90}])")
        .arg(roi)
        .arg(value);
}

// Counts how often a widget of type W was shown, however briefly.
template <class W>
class ShowCounter : public QObject
{
public:
    // Filtering at application level catches Show events of every object, including dialogs that
    // are created, shown and closed inside a nested event loop before the test regains control.
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int count = 0;
    // Runs, when set, as the Show event reaches the widget and before the widget itself handles
    // it.
    std::function<void(W*)> onShow;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* w = qobject_cast<W*>(watched)) {
                ++count;
                if (onShow)
                    onShow(w);
            }
        }
        // Returning false passes every event on unchanged.
        return false;
    }
};

class TemperatureDialog : public qntest::KitScreenTest
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        // Set before any store or dialog exists, so everything they create reads the fixed time.
        StationClock::setOverride(kNow);
        // Three cameras and two detections give the boxes "all" plus 1 to 3 and "all" plus 1 to 2,
        // as the first test checks.
        numCamera = 3;
        gDNum = 2;

        sqlite(recordDb(), QStringLiteral("CREATE TABLE DETECT_RECORD (date TEXT, recordtime TEXT, detect TEXT, "
                                          "camera TEXT, result TEXT, detail TEXT, remarks TEXT, uuid TEXT );"));
        // Set before the first save, so the stored parameter set starts at 7; the failed-save test
        // relies on that value staying in the file.
        params.regularTime = 7;
        sqlite(paramDb(), QStringLiteral("CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT);"));
        manager = std::make_unique<ParameterManager>();
        ParameterManager::instance = manager.get();
        manager->dbIn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
        manager->dbIn.setDatabaseName(paramDb());
        // ASSERT in SetUp ends SetUp on failure, and gtest then skips the test body.
        ASSERT_TRUE(manager->dbIn.open());
        ASSERT_TRUE(params.SaveDatatoDB());
        // The dialog works on the fixture's params through gpWPara; the earlier pointer is
        // restored in TearDown.
        previousParams = gpWPara;
        gpWPara = &params;
    }
    void TearDown() override
    {
        // The dialog goes first, before the store it was opened against is deleted and the globals
        // are put back.
        dialog.reset();
        // Process-wide pointers: each test makes its own and frees it here.
        delete TemperatureData::instance;
        TemperatureData::instance = nullptr;
        delete DiskManager::_instance;
        DiskManager::_instance = nullptr;
        gpWPara = previousParams;
        ParameterManager::instance = nullptr;
        manager.reset();
        numCamera = 0;
        gDNum = 0;
        KitScreenTest::TearDown();
    }

    QString recordDb() const { return programDir.filePath("RECORD.db"); }
    QString paramDb() const { return programDir.filePath("PARAM.db"); }

    // The store as start-up leaves it, then the dialog as the button opens it.
    void open()
    {
        // Rows inserted before open() are what init() and updateChart() load; a second open() in
        // the same test needs the previous store and dialog freed first, as the language loop
        // does.
        TemperatureData::instance = new TemperatureData;
        TemperatureData::instance->init();
        dialog = std::make_unique<BaseTemperatureCharDialog>();
        dialog->initWgt();
        dialog->updateChart();
    }
    QCustomPlot* plot() const { return dialog->chart->customPlot; }

    void plugStick()
    {
        // One stick on the first mount point, registered with the disk manager before the
        // mount-table line below is added.
        UPanInfo info;
        info.uuid = QStringLiteral("STICK-1");
        info.device = QStringLiteral("/dev/sdb1");
        info.bus = QStringLiteral("usb");
        info.mountPath = PlatformPaths::mountPoint(0);
        DiskManager::getInstance()->updateUPanInfo(info);
        // Mounted: the export takes only a stick the mount table lists.
        QFile table(PlatformPaths::path(QStringLiteral("/proc/mounts")));
        // This ASSERT only returns from the helper; the calling test keeps running.
        ASSERT_TRUE(table.open(QIODevice::Append));
        // A mount-table line in the usual form: device, mount point, file system, options, dump
        // and pass fields.
        table.write((info.device + QLatin1Char(' ') + info.mountPath + QStringLiteral(" vfat rw 0 0\n")).toUtf8());
    }
    // The messages shown without waiting, in order.
    QStringList passingMessages() const
    {
        QStringList texts;
        // Modal messages and questions are skipped, so only the notices that close on their own
        // are collected, in the order shown.
        for (const PromptRequest& r : prompts().shown())
            if (r.kind == PromptKind::Message && !r.modal)
                texts << r.text;
        return texts;
    }
    // Leaves the minutes field after typing `text` into it.
    void enterMinutes(const QString& text)
    {
        // The field must really hold focus first, or moving focus away below would not count as
        // leaving it.
        dialog->minutesEdit->setFocus();
        ASSERT_TRUE(waitFor([&] { return dialog->minutesEdit->hasFocus(); }, 2000));
        dialog->minutesEdit->setText(text);
        // Moving focus to the end picker is what makes the field lose focus; the tests below see
        // the save happen at that moment.
        dialog->endPicker->setFocus();
        ASSERT_TRUE(waitFor([&] { return !dialog->minutesEdit->hasFocus(); }, 2000));
    }

    WizardPara params;
    WizardPara* previousParams = nullptr;
    std::unique_ptr<ParameterManager> manager;
    std::unique_ptr<BaseTemperatureCharDialog> dialog;
};

TEST_F(TemperatureDialog, BoxesListTheWorkingCamerasDetectionsAndTwentyRois)
{
    open();
    EXPECT_EQ(dialog->size(), QSize(1920, 1080));
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);

    const struct
    {
        ComboBox* box;
        QStringList items;
    } rows[] = {
        {dialog->cameraBox, {"全部", "1号相机", "2号相机", "3号相机"}},
        {dialog->detectBox, {"全部", "1 号检测", "2 号检测"}},
    };
    for (const auto& row : rows) {
        QStringList items;
        for (int i = 0; i < row.box->count(); ++i)
            items << row.box->itemText(i);
        EXPECT_EQ(items, row.items);
        EXPECT_EQ(row.box->height(), 50);
        EXPECT_GE(row.box->width(), 109);
    }
    // 21 items: "all" plus regions 1 to 20, so index 20 is region 20.
    ASSERT_EQ(dialog->roiBox->count(), 21);
    EXPECT_EQ(dialog->roiBox->itemText(20), QStringLiteral("20 号区域"));

    EXPECT_EQ(dialog->startPicker->dateTime(), kNow);
    EXPECT_EQ(dialog->endPicker->dateTime(), kNow);
    EXPECT_EQ(dialog->startPicker->displayFormat(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    EXPECT_EQ(dialog->minutesEdit->text(), QStringLiteral("7"));
    EXPECT_FALSE(dialog->regularBox->isChecked());
    EXPECT_EQ(dialog->chart->size(), QSize(1864, 904));
    EXPECT_TRUE(dialog->chart->scrollTimer->isActive()) << "the dialog opens live";

    // The title picture comes from the program's resources.
    bool picture = false;
    // Passes if any label holds a non-null 20 by 20 picture.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        picture = picture || (!label->pixmap(Qt::ReturnByValue).isNull() && label->size() == QSize(20, 20));
    EXPECT_TRUE(picture);
    EXPECT_FALSE(QPixmap(":/img/TemperatureChart.png").isNull());

    QTest::mouseClick(dialog->exitButton, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
}

TEST_F(TemperatureDialog, ScreenFitsEveryLanguage)
{
    const QDateTime from = kNow.addSecs(-600);
    QString rows;
    for (int roi = 1; roi <= 20; ++roi)
        for (int i = 0; i < 10; ++i)
            rows += recordRow(from.addSecs(60 * i), 1 + roi % 3, 1 + roi % 2, temperatureDetail(roi, 20 + roi + i % 4));
    sqlite(recordDb(), rows);

    for (int lan = 0; lan < 7; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        setLanguage(lan);
        open();
        ASSERT_EQ(dialog->chart->seriesGraphs.size(), 20);
        ASSERT_TRUE(showActive(dialog.get()));
        // Replotting before render makes the grab show the loaded curves.
        dialog->chart->customPlot->replot();
        render(dialog.get(), QStringLiteral("temperaturechardialog"));
        EXPECT_EQ(textFitFailures(dialog.get()), "");
        EXPECT_TRUE(textsWithoutGlyphs(dialog.get()).isEmpty())
            << textsWithoutGlyphs(dialog.get()).join('\n').toStdString();

        // The chart's other captions: paused, zooming by rectangle, labels shown.
        QTest::mouseClick(dialog->chart->realTimeButton, Qt::LeftButton);
        QTest::mouseClick(buttonWithText(dialog.get(), QStringLiteral("区域移动")), Qt::LeftButton);
        QTest::mouseClick(buttonWithText(dialog.get(), QStringLiteral("隐藏标签")), Qt::LeftButton);
        ASSERT_EQ(dialog->chart->plotMode, PLOT_PAUSE);
        render(dialog.get(), QStringLiteral("temperaturechardialog_paused"));
        EXPECT_EQ(textFitFailures(dialog.get()), "");
        // Both are freed at the end of each language so the next open() starts from an empty
        // store.
        dialog.reset();
        delete TemperatureData::instance;
        TemperatureData::instance = nullptr;
    }
}

TEST_F(TemperatureDialog, FilterBoxesHideTheOtherGraphsUntilTheNextReload)
{
    // Three rows one minute before now give the keys C:1_D:1_R:1, C:2_D:1_R:1 and C:2_D:2_R:3.
    sqlite(recordDb(), recordRow(kNow.addSecs(-60), 1, 1, temperatureDetail(1, 20)) +
                           recordRow(kNow.addSecs(-60), 2, 1, temperatureDetail(1, 21)) +
                           recordRow(kNow.addSecs(-60), 2, 2, temperatureDetail(3, 22)));
    open();
    ASSERT_EQ(plot()->graphCount(), 3);

    auto visibleKeys = [&] {
        QStringList keys;
        // seriesGraphs maps a series key to its graph index; a QMap iterates in key order, so the
        // lists compare sorted.
        for (auto it = dialog->chart->seriesGraphs.cbegin(); it != dialog->chart->seriesGraphs.cend(); ++it)
            if (plot()->graph(it.value())->visible())
                keys << it.key();
        return keys;
    };
    dialog->cameraBox->setCurrentIndex(2);
    EXPECT_EQ(visibleKeys(), QStringList({"C:2_D:1_R:1", "C:2_D:2_R:3"}));
    // Filters combine: camera 2 and region 3 leave only one series.
    dialog->roiBox->setCurrentIndex(3);
    EXPECT_EQ(visibleKeys(), QStringList({"C:2_D:2_R:3"}));
    dialog->cameraBox->setCurrentIndex(0);
    dialog->roiBox->setCurrentIndex(0);
    EXPECT_EQ(visibleKeys().size(), 3);

    // A reload shows everything again while the box keeps its choice.
    dialog->detectBox->setCurrentIndex(2);
    EXPECT_EQ(visibleKeys(), QStringList({"C:2_D:2_R:3"}));
    // Rebuilding the chart clears the hiding without resetting the box, so the box and chart
    // disagree until the next change.
    dialog->updateChart();
    EXPECT_EQ(visibleKeys().size(), 3);
    EXPECT_EQ(dialog->detectBox->currentIndex(), 2);
}

TEST_F(TemperatureDialog, SearchWaitsForTheAnswerAndIgnoresASecondPress)
{
    const QDateTime morning(kNow.date().addDays(-1), QTime(8, 0, 0));
    // Yesterday 08:00 and 09:00 on camera 2 region 1, 09:00 on camera 1 region 2, and today 08:00
    // on camera 2; only the last falls in the live window at open.
    sqlite(recordDb(), recordRow(morning, 2, 1, temperatureDetail(1, 30)) +
                           recordRow(morning.addSecs(3600), 2, 1, temperatureDetail(1, 34)) +
                           recordRow(morning.addSecs(3600), 1, 1, temperatureDetail(2, 40)) +
                           recordRow(morning.addSecs(86400), 2, 1, temperatureDetail(1, 99)));
    open();
    EXPECT_EQ(plot()->graph(0)->name(), QStringLiteral("相机:2_检测:1_区域:1")) << "today's row is live";
    dialog->startPicker->setDateTime(morning);
    dialog->endPicker->setDateTime(morning.addSecs(3600));
    // With these settings the first two rows match (the end time counts as inside) and the
    // camera-1 row is filtered out, hence one graph with two points below.
    dialog->cameraBox->setCurrentIndex(2);

    TemperatureData* data = TemperatureData::instance;
    QSignalSpy requests(data, &TemperatureData::sigSearchData);
    QSignalSpy answers(data, &TemperatureData::sigDataReady);
    // Holds the search thread until the wait shows.
    QSemaphore hold;
    // Queued calls on one object run in order, so this blocking call holds the search thread and
    // any search queued after it stays unanswered until hold is released.
    QMetaObject::invokeMethod(data->queryWorker, [&hold] { hold.acquire(); }, Qt::QueuedConnection);

    ShowCounter<WaitDialog> waits;
    bool searchingWhileWaiting = false;
    waits.onShow = [&](WaitDialog*) {
        // The delay lets the wait dialog finish showing; the second click and the release then
        // happen inside the dialog's own event loop.
        QTimer::singleShot(50, [&] {
            searchingWhileWaiting = dialog->searching;
            dialog->searchButton->click();  // ignored
            hold.release();
        });
    };
    // The checks that follow rely on this click returning only after the wait has closed and the
    // answer arrived.
    QTest::mouseClick(dialog->searchButton, Qt::LeftButton);

    EXPECT_EQ(waits.count, 1);
    EXPECT_TRUE(searchingWhileWaiting);
    EXPECT_FALSE(dialog->searching);
    ASSERT_EQ(requests.count(), 1);
    const auto condition = requests.at(0).at(0).value<struc_SearchCondition>();
    EXPECT_EQ(condition.camera, 2);
    // 0 is the untouched "all" detection.
    EXPECT_EQ(condition.detect, 0);
    EXPECT_EQ(condition.startTime, morning);
    EXPECT_EQ(condition.endTime, morning.addSecs(3600));
    ASSERT_EQ(answers.count(), 1);

    // The chart shows the searched range, stopped.
    ASSERT_EQ(plot()->graphCount(), 1);
    EXPECT_EQ(plot()->graph(0)->dataCount(), 2);
    // The x axis uses seconds since the epoch and spans exactly the searched range.
    EXPECT_DOUBLE_EQ(plot()->xAxis->range().lower, double(morning.toTime_t()));
    EXPECT_DOUBLE_EQ(plot()->xAxis->range().upper, double(morning.addSecs(3600).toTime_t()));
    EXPECT_FALSE(dialog->chart->scrollTimer->isActive());
    EXPECT_EQ(dialog->chart->realTimeButton->text(), QStringLiteral("暂停"));
    EXPECT_TRUE(plot()->legend->visible());

    // Nothing in the range: the placeholder, no legend; the search still ends.
    waits.onShow = nullptr;
    // No row lies thirty days back, so the store answers with an empty result and the chart shows
    // one placeholder graph.
    dialog->startPicker->setDateTime(morning.addDays(-30));
    dialog->endPicker->setDateTime(morning.addDays(-29));
    QTest::mouseClick(dialog->searchButton, Qt::LeftButton);
    EXPECT_EQ(waits.count, 2);
    EXPECT_FALSE(dialog->searching);
    ASSERT_EQ(plot()->graphCount(), 1);
    EXPECT_EQ(plot()->graph(0)->name(), QStringLiteral("相机:0_没有检测_区域:0"));
    EXPECT_FALSE(plot()->legend->visible());

    // The live button brings the live series back.
    QTest::mouseClick(dialog->chart->realTimeButton, Qt::LeftButton);
    EXPECT_TRUE(dialog->chart->scrollTimer->isActive());
    // Only today's 08:00 row lies in the live window.
    EXPECT_EQ(dialog->chart->seriesGraphs.keys(), QStringList({"C:2_D:1_R:1"}));
}

TEST_F(TemperatureDialog, MinutesAreSavedAndRunTheRegularTimer)
{
    open();
    ASSERT_TRUE(showActive(dialog.get()));
    TemperatureData* data = TemperatureData::instance;

    enterMinutes("5");
    EXPECT_EQ(storedRegularTime(paramDb()), "5");
    EXPECT_EQ(params.regularTime, 5);
    EXPECT_TRUE(data->regularTimer.isActive());
    // 5 minutes times 60000 gives 300000 ms.
    EXPECT_EQ(data->regularTimer.interval(), 300000);

    enterMinutes("0");
    EXPECT_EQ(storedRegularTime(paramDb()), "0");
    // Zero stops the timer, and zero is still saved.
    EXPECT_FALSE(data->regularTimer.isActive());

    // An emptied field shows the stored value again and saves nothing.
    enterMinutes("12");
    // The file is changed behind the dialog, so an emptied field can be told apart: restored from
    // the live set (12), the file still 77, interval 720000 ms.
    sqlite(paramDb(), "UPDATE sysparam SET value = json_set(value, '$.regularTime', 77) WHERE name='paramsjson';");
    enterMinutes("");
    EXPECT_EQ(dialog->minutesEdit->text(), QStringLiteral("12")) << "the live set's value";
    EXPECT_EQ(storedRegularTime(paramDb()), "77");
    EXPECT_EQ(data->regularTimer.interval(), 12 * 60000);
}

// The period is saved with the live set, whose capture mode the main screen
// may have switched for this run only: "PARAM.db" keeps the stored one.
TEST_F(TemperatureDialog, SavedPeriodKeepsTheStoredCaptureMode)
{
    // Both the live and the stored capture mode start at 0 in the file; only the live one is
    // switched after opening.
    params.sysUsage = 0;
    params.sysUsageStored = 0;
    ASSERT_TRUE(params.SaveDatatoDB());
    open();
    ASSERT_TRUE(showActive(dialog.get()));
    params.sysUsage = 1;

    enterMinutes("5");
    EXPECT_EQ(storedRegularTime(paramDb()), "5");
    EXPECT_EQ(storedParam(paramDb(), QStringLiteral("sysUsage")), "0");
    EXPECT_EQ(params.sysUsage, 1);
}

// The field's validator lets "150" stand while it is typed, and a period set
// from outside may be negative: neither may become the period.
TEST_F(TemperatureDialog, MinutesOutsideTheRangeAreRefusedBeforeSaving)
{
    open();
    ASSERT_TRUE(showActive(dialog.get()));
    TemperatureData* data = TemperatureData::instance;
    // Three minutes gives 180000 ms, the value every refused row must leave in place.
    enterMinutes("3");
    ASSERT_EQ(data->regularTimer.interval(), 180000);

    const struct
    {
        const char* text;
        bool message;
    } rows[] = {{"150", true}, {"101", true}, {"-3", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Only values above 100 announce a message; the negative value is refused without one, and
        // pending() of 0 shows each announced message was shown.
        if (row.message)
            prompts().expectMessage();
        enterMinutes(QString::fromLatin1(row.text));
        EXPECT_EQ(prompts().pending(), 0);
        EXPECT_EQ(dialog->minutesEdit->text(), QStringLiteral("3"));
        EXPECT_EQ(params.regularTime, 3);
        EXPECT_EQ(storedRegularTime(paramDb()), "3");
        EXPECT_EQ(data->regularTimer.interval(), 180000);
        EXPECT_TRUE(data->regularTimer.isActive());
    }
    EXPECT_EQ(prompts().shownTexts(), QStringList({"定时记录最多100分钟", "定时记录最多100分钟"}));

    // 100 is the largest value accepted.
    enterMinutes("100");
    EXPECT_EQ(storedRegularTime(paramDb()), "100");
}

TEST_F(TemperatureDialog, FailedSaveIsShown)
{
    open();
    ASSERT_TRUE(showActive(dialog.get()));
    // The trigger aborts every UPDATE on sysparam, so the save fails and the file keeps the 7
    // written in SetUp.
    sqlite(paramDb(), "CREATE TRIGGER refuse BEFORE UPDATE ON sysparam BEGIN SELECT RAISE(ABORT, 'read-only'); END;");
    prompts().expectMessage();
    enterMinutes("9");
    EXPECT_EQ(prompts().shownTexts(), QStringList({"定时记录时间保存失败"}));
    EXPECT_EQ(storedRegularTime(paramDb()), "7");
}

TEST_F(TemperatureDialog, ExportReportsHowTheExporterEnded)
{
    plugStick();
    open();
    const struct
    {
        const char* name;
        int exitCode;
        bool regular;
        const char* message;
    } rows[] = {
        {"success, all records", 0, false, "导出完成"},
        {"success, regular records", 0, true, "导出完成"},
        {"exit code 1", 1, false, "导出失败"},
    };
    // 08:00 to 17:30 today with camera index 3 appear in the arguments as the two times with
    // milliseconds and "-c 3".
    dialog->startPicker->setDateTime(QDateTime(kNow.date(), QTime(8, 0)));
    dialog->endPicker->setDateTime(QDateTime(kNow.date(), QTime(17, 30)));
    dialog->cameraBox->setCurrentIndex(3);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Runner calls and prompts are cleared per row so each row sees only its own export.
        qntest::commands().reset();
        prompts().verifyAndReset();
        qntest::commands().setOutput(kExporter, "export finished\n", row.exitCode);
        dialog->regularBox->setChecked(row.regular);
        // Made inside the loop, so each row counts only its own wait dialog.
        ShowCounter<WaitDialog> waits;

        // Answers yes to the export question; with the stick plugged no further question comes.
        prompts().expectQuestion(true);
        QTest::mouseClick(dialog->exportButton, Qt::LeftButton);

        EXPECT_EQ(waits.count, 1);
        EXPECT_FALSE(dialog->exporting);
        EXPECT_FALSE(TemperatureData::instance->isExporting);
        EXPECT_EQ(passingMessages(), QStringList({QString::fromUtf8(row.message)}));
        const auto calls = qntest::commands().calls();
        ASSERT_EQ(calls.size(), 1);
        const QStringList args = calls.at(0).arguments;
        EXPECT_EQ(args.mid(0, 5), QStringList({"-t", "2024-03-05 08:00:00:000", "2024-03-05 17:30:00:000", "-c", "3"}));
        EXPECT_EQ(args.contains("-rm"), row.regular);
        if (row.regular) {
            // The regular flag and its label come last, after the fixed first five arguments.
            EXPECT_EQ(args.mid(args.size() - 2), QStringList({"-rm", "Regular recording"}));
        }
    }
}

TEST_F(TemperatureDialog, DeclinedStickQuestionEndsTheWait)
{
    open();
    // No stick is plugged, so after the export question comes the retry question, declined here.
    prompts().expectQuestion(true);   // export?
    prompts().expectQuestion(false);  // no stick: retry?
    QTest::mouseClick(dialog->exportButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->exporting);
    EXPECT_FALSE(TemperatureData::instance->isExporting);
    EXPECT_TRUE(qntest::commands().calls().isEmpty());
    EXPECT_EQ(passingMessages(), QStringList({"导出失败"}));
    EXPECT_FALSE(dialog->findChild<WaitDialog*>() && dialog->findChild<WaitDialog*>()->isVisible());
}

TEST_F(TemperatureDialog, ExportStartsNothingWhenDeclinedOrBusy)
{
    plugStick();
    open();
    prompts().expectQuestion(false);
    QTest::mouseClick(dialog->exportButton, Qt::LeftButton);
    EXPECT_FALSE(dialog->exporting);

    // Busy: the dialog's own flag or the store's.
    dialog->exporting = true;
    QTest::mouseClick(dialog->exportButton, Qt::LeftButton);
    dialog->exporting = false;
    TemperatureData::instance->isExporting = true;
    QTest::mouseClick(dialog->exportButton, Qt::LeftButton);
    TemperatureData::instance->isExporting = false;

    EXPECT_TRUE(qntest::commands().calls().isEmpty());
    EXPECT_EQ(passingMessages(), QStringList({"上一个导出任务未完成", "上一个导出任务未完成"}));
}

}  // namespace
