// The statistics page: tabs, day list, figures, group list, shift hours and
// its screenshots, driven through the real statistics model.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include <gtest/gtest.h>

#include "colorbutton.h"
#include "globals.h"
#include "kittest.h"
#include "scriptedprompts.h"
#include "stationclock.h"
#include "statisticswidget.h"
#include "testsupport.h"

namespace {

// Tests the statistics page against the real model singleton. SetUp pins the clock at 2024-05-04
// 10:30 and the day start at 08:00, sets two cameras of two detections, and gives the live day one
// zeroed group "A". makePage builds the page from detection names and wires a loop: the page asks
// the model for a day with sigUpdateRecord, and the model's sigLoadFinish makes the page refresh.
// Stored days appear in the day list through files written under "ResStatistics". Their figures
// come from answerStoredDay, which passes a JSON day to slotRecvRecord. The tests then check
// labels, chart series, prompts and the saved shift file.
const QStringList kNames = {QStringLiteral("所有检测"), QStringLiteral("成品"),
                            QStringLiteral("模腔")};

// Returns one count per hour slot, so 24 zeros.
QList<int> zeros()
{
    QList<int> list;
    for (int i = 0; i < 24; ++i)
        list.append(0);
    return list;
}

// Both the OK and NG lists start at 24 zeros, so a test can set any slot by index without growing
// the list first.
CountDetect detectRecord(int id)
{
    CountDetect d;
    d.detectID = id;
    d.OK = zeros();
    d.NG = zeros();
    return d;
}

// The cycle record takes detectID -1, and the per-detection records are numbered 0 to detects - 1
// in order.
CountCamera cameraRecord(int id, int detects)
{
    CountCamera c;
    c.cameraID = id;
    c.cycle = detectRecord(-1);
    for (int k = 0; k < detects; ++k)
        c.data.append(detectRecord(k));
    return c;
}

// A group of `cameras` cameras with two detections, all counts 0.
CountGroup groupRecord(const QString& name, int cameras)
{
    CountGroup g;
    g.groupName = name;
    // The group total is shaped like a camera, with cameraID -1, and always has two detections
    // whatever gDNum is.
    g.total = cameraRecord(-1, 2);
    for (int j = 0; j < cameras; ++j)
        g.datas.append(cameraRecord(j, 2));
    return g;
}

class StatisticsPageTest : public qntest::KitScreenTest
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        // numCamera and gDNum are process globals that the tests change, so they are saved here
        // and restored in TearDown.
        savedCameras = numCamera;
        savedDetects = gDNum;
        numCamera = 2;
        gDNum = 2;
        // The pinned clock falls on the same date as curList.date and after dayStart, so the live
        // day is 2024-05-04 and 10:30 lands in slot 2 of the morning shift.
        StationClock::setOverride(QDateTime(QDate(2024, 5, 4), QTime(10, 30)));
        model = ResStatisticsParam::getInstance();
        model->dayStart = quint32(QDateTime(QDate(2024, 5, 4), QTime(8, 0)).toSecsSinceEpoch());
        model->detectCount = 2;
        // curGroupName matches the single live group, so the page opens on group "A".
        model->curGroupName = QStringLiteral("A");
        model->curList.date = QStringLiteral("2024-05-04");
        model->curList.groups = {groupRecord(QStringLiteral("A"), 2)};
        // One cycle flag per camera, matching numCamera = 2.
        model->cameraCycleOK = {true, true};
    }

    void TearDown() override
    {
        // The page and the model are process singletons behind plain
        // pointers; each test starts with fresh ones.
        delete StatisticsWidget::instance;
        StatisticsWidget::instance = nullptr;
        delete ResStatisticsParam::instance;
        ResStatisticsParam::instance = nullptr;
        numCamera = savedCameras;
        gDNum = savedDetects;
        StationClock::clearOverride();
        KitScreenTest::TearDown();
    }

    // The page as the main window sets it up.
    StatisticsWidget* makePage(const QStringList& names = kNames)
    {
        StatisticsWidget* page = StatisticsWidget::getInstance();
        page->createWidget(names);
        // The page emits the chosen row and the day file's path. The model loads that day and
        // emits sigLoadFinish, which sends the page back to refresh its figures.
        QObject::connect(page, &StatisticsWidget::sigUpdateRecord, model,
                         &ResStatisticsParam::slotUpdateRecord);
        QObject::connect(model, &ResStatisticsParam::sigLoadFinish, page,
                         &StatisticsWidget::slotUpdateRecord);
        return page;
    }

    // What the database answers for a stored day.
    void answerStoredDay(const QVector<CountGroup>& groups)
    {
        CountGroupList day;
        // The date matches the "2024-05-03.db" file that the tests write, which shows up as row 1
        // of the day list.
        day.date = QStringLiteral("2024-05-03");
        day.groups = groups;
        model->slotRecvRecord(ResStatisticsParam::StuCountToJson(day), true);
    }

    void writeDayFiles(const QStringList& names)
    {
        // Each file only holds the text "x". The day list is built from file names, and .db names
        // are the only ones listed, so "notes.txt" is left out.
        QDir().mkpath(programDir.filePath(QStringLiteral("ResStatistics")));
        for (const QString& n : names)
            ASSERT_TRUE(programDir.writeFile(QStringLiteral("ResStatistics/") + n, "x"));
    }

    static QStringList listTexts(QListWidget* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }

    // setCurrentRow alone does not emit itemClicked, so the signal is raised by hand to act like a
    // mouse click.
    static void click(QListWidget* list, int row)
    {
        list->setCurrentRow(row);
        emit list->itemClicked(list->item(row));
    }

    static CameraStatisticsWidget* visibleDetectPage(StatisticsWidget* page)
    {
        // This takes the current camera tab and then its current detection tab. It yields null if
        // the camera tab is not a CamereaTabWidget.
        auto* camera = qobject_cast<CamereaTabWidget*>(page->cameraTabs->currentWidget());
        return camera ? qobject_cast<CameraStatisticsWidget*>(camera->currentWidget()) : nullptr;
    }

    static QStringList figures(CameraStatisticsWidget* d)
    {
        // The order is morning, night, then whole day, each as total, OK and rate. This matches
        // the order of Case::shown in the figures test.
        return {d->morningTotal->text(), d->morningOk->text(), d->morningRate->text(),
                d->nightTotal->text(),   d->nightOk->text(),   d->nightRate->text(),
                d->dayTotal->text(),     d->dayOk->text(),     d->dayRate->text()};
    }

    ResStatisticsParam* model = nullptr;
    int savedCameras = 0;
    int savedDetects = 0;
};

TEST_F(StatisticsPageTest, PageIsAHiddenFramelessWindowOwningItsExportThread)
{
    StatisticsWidget* page = StatisticsWidget::getInstance();
    EXPECT_EQ(StatisticsWidget::instance, page);
    EXPECT_EQ(StatisticsWidget::getInstance(), page);
    // The page is sized to a 1920x1080 screen and stays hidden until shown.
    EXPECT_EQ(page->size(), QSize(1920, 1080));
    EXPECT_TRUE(page->isHidden());
    EXPECT_TRUE(page->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(page->testAttribute(Qt::WA_StyledBackground));
    EXPECT_TRUE(page->exportIdle);

    ASSERT_NE(page->exportWorker, nullptr);
    QPointer<QThread> thread = page->exportWorker->thread();
    QPointer<ExportResultWorker> worker = page->exportWorker;
    ASSERT_FALSE(thread.isNull());
    // The export worker lives on a thread of its own that is already running when the page is
    // created.
    EXPECT_NE(thread.data(), QThread::currentThread());
    EXPECT_TRUE(thread->isRunning());

    // Going away stops the thread's loop before the thread object goes.
    delete page;
    // The destructor clears the singleton pointer itself. Both QPointers turning null show that
    // the thread and the worker are deleted along with the page.
    EXPECT_EQ(StatisticsWidget::instance, nullptr);
    EXPECT_TRUE(thread.isNull());
    EXPECT_TRUE(worker.isNull());
}

TEST_F(StatisticsPageTest, ExportRequestStopsTheDayCheckAndReachesTheWorkerThread)
{
    StatisticsWidget* page = StatisticsWidget::getInstance();
    // The model's day check timer is created here, so the test can see whether an export request
    // stops it.
    model->dayTimer = new QTimer(model);
    model->dayTimer->start(60000);
    QSignalSpy progress(page, &StatisticsWidget::sigExportProgress);
    QSignalSpy finished(page, &StatisticsWidget::sigExportDataFinish);
    // A range without days: the worker ends at once and the page reports it.
    qntest::prompts().expectMessage();

    // The start date comes after the end date, so the range holds no days. The timer check right
    // after the emit shows that the stop happens at once, before the worker replies.
    emit page->sigExportData(qMakePair(QStringLiteral("2024-05-02"), QStringLiteral("2024-05-01")));
    EXPECT_FALSE(model->dayTimer->isActive());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(page->exportIdle);
    // No parameter set: the day check stays off after the export.
    EXPECT_FALSE(model->dayTimer->isActive());
    for (const QList<QVariant>& p : progress)
        EXPECT_LE(p.at(1).toInt(), p.at(0).toInt());
}

TEST_F(StatisticsPageTest, TabsFollowCamerasAndDetectionNames)
{
    const QStringList ten = {"所有检测", "一次", "二次", "三次", "四次",
                             "五次",     "六次", "七次", "八次", "九次"};
    struct Case
    {
        const char* name;
        int cameras;
        QStringList names;
        QStringList cameraTitles;
        QList<int> cameraIndexes;
        QList<int> detectIndexes;
    };
    // Tab 0 of every level is the aggregate and carries index 8. With three names, the detection
    // tabs have indexes 8, 0 and 1. The ten-name case gives only nine detection tabs, {8, 0..7},
    // so the tenth name is never shown.
    const Case cases[] = {
        {"no camera", 0, kNames, {"所有相机"}, {8}, {8, 0, 1}},
        {"one camera", 1, kNames, {"所有相机", "1号相机"}, {8, 0}, {8, 0, 1}},
        {"three cameras, ten names", 3, ten, {"所有相机", "1号相机", "2号相机", "3号相机"},
         {8, 0, 1, 2}, {8, 0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numCamera = c.cameras;
        StatisticsWidget* page = makePage(c.names);
        EXPECT_EQ(page->cameraTabs->size(), QSize(1738, 980));
        ASSERT_EQ(page->cameraTabs->count(), c.cameraTitles.size());
        for (int j = 0; j < page->cameraTabs->count(); ++j) {
            SCOPED_TRACE(j);
            EXPECT_EQ(page->cameraTabs->tabText(j), c.cameraTitles[j]);
            CamereaTabWidget* camera = page->cameraPages[j];
            ASSERT_NE(camera, nullptr);
            EXPECT_EQ(page->cameraTabs->widget(j), camera);
            ASSERT_EQ(camera->count(), c.detectIndexes.size());
            for (int k = 0; k < camera->count(); ++k) {
                EXPECT_EQ(camera->tabText(k), c.names[k]);
                EXPECT_EQ(camera->detectPages[k]->cameraIndex, c.cameraIndexes[j]);
                EXPECT_EQ(camera->detectPages[k]->detectIndex, c.detectIndexes[k]);
                EXPECT_EQ(camera->detectPages[k]->morningChart->height(), 420);
            }
        }
        // cameraPages has nine slots, and any slot past the last camera tab stays null.
        for (int j = page->cameraTabs->count(); j < 9; ++j)
            EXPECT_EQ(page->cameraPages[j], nullptr);
        // The charts start on the default shift hours.
        CameraStatisticsWidget* d = page->cameraPages[0]->detectPages[0];
        // Each shift spans 12 hourly slots. The morning shift runs 8 to 19 and the night shift
        // wraps past midnight from 20 to 7.
        EXPECT_EQ(d->morningChart->xValues(), (QList<int>{8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
        EXPECT_EQ(d->nightChart->xValues(), (QList<int>{20, 21, 22, 23, 0, 1, 2, 3, 4, 5, 6, 7}));
        delete page;
    }
}

TEST_F(StatisticsPageTest, DayListShowsLiveDayThenStoredDaysNewestFirst)
{
    writeDayFiles({"2024-05-01.db", "2024-05-03.db", "notes.txt"});
    StatisticsWidget* page = makePage();
    QSignalSpy spy(page, &StatisticsWidget::sigUpdateRecord);

    page->updateList();
    // The live day comes first, under curList.date. The stored days follow, newest first.
    EXPECT_EQ(listTexts(page->dayList), (QStringList{"2024-05-04", "2024-05-03", "2024-05-01"}));
    EXPECT_EQ(page->dayList->currentRow(), 0);
    ASSERT_EQ(spy.count(), 1);
    // Building the list selects row 0 and asks for it at once, so the page always opens on the
    // live day.
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);

    click(page->dayList, 1);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 1);
    const QString path = spy.at(1).at(1).toString();
    // The path joins the folder and the file name with a doubled slash, and the check expects that
    // exact form.
    EXPECT_TRUE(path.endsWith("ResStatistics//2024-05-03.db")) << path.toStdString();
    EXPECT_TRUE(QDir::isAbsolutePath(path));
    EXPECT_TRUE(QFile::exists(path));

    click(page->dayList, 0);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 0);
}

TEST_F(StatisticsPageTest, WithoutDayFolderOnlyTheLiveDayIsListed)
{
    StatisticsWidget* page = makePage();
    page->updateList();
    EXPECT_EQ(listTexts(page->dayList), QStringList{"2024-05-04"});
    // A rebuild replaces the rows, it does not add to them.
    page->updateList();
    EXPECT_EQ(page->dayList->count(), 1);
}

TEST_F(StatisticsPageTest, BlocksShowTotalsOkCountsAndPassRates)
{
    struct Case
    {
        const char* name;
        int morningOk, morningNg, nightOk, nightNg;
        QStringList shown;
    };
    // Rates are OK over total. Whole values show without decimals, for example 19/20 gives "95%",
    // and other values use two decimals, for example 2/3 gives "66.67%". A total of zero shows
    // "-". The day block adds both shifts: 3 + 3 = 6 in total and 2 + 3 = 5 OK, which gives
    // "83.33%".
    const Case cases[] = {
        {"19 of 20", 19, 1, 0, 0, {"20", "19", "95%", "0", "0", "-", "20", "19", "95%"}},
        {"2 of 3", 2, 1, 3, 0, {"3", "2", "66.67%", "3", "3", "100%", "6", "5", "83.33%"}},
        {"nothing detected", 0, 0, 0, 4, {"0", "0", "-", "4", "0", "0%", "4", "0", "0%"}},
    };
    StatisticsWidget* page = makePage();
    writeDayFiles({"2024-05-03.db"});
    page->updateList();
    // Switching to a stored day first lets answerStoredDay's figures, not the live day's, reach
    // the page.
    click(page->dayList, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountGroup g = groupRecord(QStringLiteral("A"), 2);
        // Camera 1, detection 0: morning in slot 2 (10:00), night in slot 15 (23:00).
        CountDetect& d = g.datas[1].data[0];
        d.OK[2] = c.morningOk;
        d.NG[2] = c.morningNg;
        d.OK[15] = c.nightOk;
        d.NG[15] = c.nightNg;
        answerStoredDay({g});

        // Camera tab 2 is camera 1, because tab 0 holds all cameras. Detection tab 1 is detection
        // 0, because tab 0 holds all detections.
        page->cameraTabs->setCurrentIndex(2);
        page->cameraPages[2]->setCurrentIndex(1);
        CameraStatisticsWidget* shown = page->cameraPages[2]->detectPages[1];
        shown->updateData();
        EXPECT_EQ(figures(shown), c.shown);

        QList<int> morningOk = zeros().mid(0, 12);
        morningOk[2] = c.morningOk;
        EXPECT_EQ(shown->morningChart->okValues(), morningOk);
        QList<int> nightNg = zeros().mid(0, 12);
        // Slot 15 (23:00) is the fourth hour of the night shift, which starts at 20:00, so it
        // shows at chart index 3.
        nightNg[3] = c.nightNg;
        EXPECT_EQ(shown->nightChart->ngValues(), nightNg);
        EXPECT_EQ(shown->nightChart->xValues(), model->getShiftTimeList(Night));
        // Other cameras' pages show none of it.
        page->cameraPages[1]->detectPages[1]->updateData();
        EXPECT_EQ(page->cameraPages[1]->detectPages[1]->dayTotal->text(), "0");
    }
}

TEST_F(StatisticsPageTest, LiveDayFollowsCountedResultsOnlyWhileShown)
{
    writeDayFiles({"2024-05-03.db"});
    // The live day starts with 19 OK and 1 NG in slot 1 (09:00) of the group total, so the
    // all-cameras page shows a morning total of 20.
    CountDetect& live = model->curList.groups[0].total.data[0];
    live.OK[1] = 19;
    live.NG[1] = 1;
    StatisticsWidget* page = makePage();
    page->show();
    QApplication::processEvents();
    ASSERT_EQ(page->dayList->currentRow(), 0);
    // Tab 1 of the all-cameras page is detection 0, the one that holds the seeded counts.
    page->cameraPages[0]->setCurrentIndex(1);  // all cameras, detection 0
    QApplication::processEvents();
    CameraStatisticsWidget* d = visibleDetectPage(page);
    ASSERT_EQ(d, page->cameraPages[0]->detectPages[1]);
    EXPECT_EQ(d->morningTotal->text(), "20");

    // 10:30 is slot 2 of the morning: one OK result of both cameras.
    model->addRecord(0, 10, {true, true}, false);
    EXPECT_EQ(d->morningTotal->text(), "21");
    EXPECT_EQ(d->morningOk->text(), "20");
    // 20 OK of 21 gives 95.24%.
    EXPECT_EQ(d->morningRate->text(), "95.24%");

    // A stored day stays as it was loaded while results come in.
    click(page->dayList, 1);
    answerStoredDay({groupRecord(QStringLiteral("A"), 2)});
    EXPECT_EQ(d->morningTotal->text(), "0");
    // This mixed result is counted in the live day while a stored day is shown. On return the
    // total is 22 and the OK count stays 20, so it was counted as NG.
    model->addRecord(0, 10, {true, false}, false);
    EXPECT_EQ(d->morningTotal->text(), "0");

    click(page->dayList, 0);
    EXPECT_EQ(d->morningTotal->text(), "22");
    EXPECT_EQ(d->morningOk->text(), "20");
}

TEST_F(StatisticsPageTest, GroupListTakesTheShownDaysGroupsAndTheCurrentGroup)
{
    CountGroup a = groupRecord(QStringLiteral("A"), 2);
    CountGroup b = groupRecord(QStringLiteral("B"), 2);
    b.total.cycle.OK[0] = 7;
    CountGroup lowerB = groupRecord(QStringLiteral("b"), 2);
    // "B" and "b" are separate groups, so name matching is case-sensitive. Group "B" alone carries
    // a cycle count of 7 in slot 0.
    model->curList.groups = {a, b, lowerB};
    writeDayFiles({"2024-05-03.db"});

    struct Case
    {
        const char* name;
        QString current;
        int index;
        QString shown;
        QString cycleTotal;
    };
    const Case cases[] = {
        {"current group chosen, case counts", "B", 1, "B", "7"},
        {"current group missing", "C", -1, "", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->curGroupName = c.current;
        StatisticsWidget* page = makePage();
        page->show();
        QApplication::processEvents();
        EXPECT_EQ(page->groupBox->count(), 3);
        EXPECT_EQ(page->groupBox->currentIndex(), c.index);
        EXPECT_EQ(model->showGroupName, c.shown);
        // detectPages[0] of cameraPages[0] is the all-cameras, all-detections page, which shows
        // the group's cycle counts. That is why group "B" shows 7 there and a missing group shows
        // 0.
        EXPECT_EQ(page->cameraPages[0]->detectPages[0]->dayTotal->text(), c.cycleTotal);

        // Choosing a group shows its figures.
        page->groupBox->setCurrentIndex(0);
        EXPECT_EQ(model->showGroupName, "A");
        EXPECT_EQ(page->cameraPages[0]->detectPages[0]->dayTotal->text(), "0");
        page->groupBox->setCurrentIndex(1);
        EXPECT_EQ(page->cameraPages[0]->detectPages[0]->dayTotal->text(), "7");

        // A stored day lists its own groups and starts on its first one.
        click(page->dayList, 1);
        // The stored day lists only its own groups, X and B. It selects its first group even
        // though the current group B is among them.
        answerStoredDay({groupRecord(QStringLiteral("X"), 1), b});
        EXPECT_EQ(page->groupBox->count(), 2);
        EXPECT_EQ(page->groupBox->currentText(), "X");
        EXPECT_EQ(model->showGroupName, "X");
        delete page;
    }
}

TEST_F(StatisticsPageTest, ReturnButtonSavesChangedShiftHoursOnlyWhenConfirmed)
{
    struct Case
    {
        const char* name;
        int morningStart;
        // hoursAfter holds morning start, morning end, night start and night end, in that order.
        int answer;  // -1: no question expected
        QList<int> hoursAfter;
    };
    const Case cases[] = {
        {"unchanged hours ask nothing", 8, -1, {8, 20, 20, 8}},
        {"declined", 7, 0, {8, 20, 20, 8}},
        {"confirmed", 7, 1, {7, 20, 20, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shift file is written under a relative path, so it lands in the working directory.
        // Removing it first lets each case check whether it was written.
        QFile::remove("resstatistics.json");
        model->morningsStart = 8;
        model->morningsEnd = 20;
        model->nightStart = 20;
        model->nightEnd = 8;
        StatisticsWidget* page = makePage();
        page->show();
        QApplication::processEvents();
        // The box indexes equal hours, so index 7 sets the morning start to 07:00.
        page->morningStartBox->setCurrentIndex(c.morningStart);
        if (c.answer >= 0)
            qntest::prompts().expectQuestion(c.answer == 1);

        // The return button is found by its translated caption, and the question it asks is
        // translated text 234.
        QAbstractButton* back = buttonWithText(page, lanStr(58));
        ASSERT_NE(back, nullptr);
        back->click();
        EXPECT_TRUE(page->isHidden());
        if (c.answer >= 0) {
            ASSERT_EQ(qntest::prompts().shownTexts().size(), 1);
            EXPECT_EQ(qntest::prompts().shownTexts().at(0), lanStr(234));
        } else {
            EXPECT_TRUE(qntest::prompts().shownTexts().isEmpty());
        }
        // A declined change leaves the model's hours untouched. A confirmed change updates the
        // model's hours before the file is written.
        EXPECT_EQ((QList<int>{model->morningsStart, model->morningsEnd, model->nightStart,
                              model->nightEnd}),
                  c.hoursAfter);

        QFile file("resstatistics.json");
        if (c.answer == 1) {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
            EXPECT_EQ(saved.value("morningsStart").toInt(), 7);
            EXPECT_EQ(saved.value("morningsEnd").toInt(), 20);
            EXPECT_EQ(saved.value("nightStart").toInt(), 20);
            EXPECT_EQ(saved.value("nightEnd").toInt(), 8);
            // The file also stores the day start in seconds as a string, beside the four hours.
            EXPECT_EQ(saved.value("time").toString(), QString::number(model->dayStart));

            // Reopened, the boxes show the saved hours.
            page->show();
            QApplication::processEvents();
            EXPECT_EQ(page->morningStartBox->currentIndex(), 7);
            EXPECT_EQ(page->morningEndBox->currentIndex(), 20);
        } else {
            EXPECT_FALSE(file.exists());
            // Reopened, the boxes show the model's hours again.
            page->show();
            QApplication::processEvents();
            EXPECT_EQ(page->morningStartBox->currentIndex(), 8);
        }
        qntest::prompts().verifyAndReset();
        delete page;
    }
}

TEST_F(StatisticsPageTest, ScreenshotsFitInEveryLanguage)
{
    writeDayFiles({"2024-05-01.db", "2024-05-03.db"});
    CountGroup a = groupRecord(QStringLiteral("A"), 3);
    for (int s = 0; s < 24; ++s) {
        // The cycle counts vary by slot, with OK between 40 and 69 and NG between 0 and 8. This
        // fills every bar so the charts render with real heights.
        a.total.cycle.OK[s] = 40 + (s * 7) % 30;
        a.total.cycle.NG[s] = (s * 5) % 9;
    }
    model->curList.groups = {a};
    // One cycle flag for each of the three cameras that the widest case uses.
    model->cameraCycleOK = {true, true, true};

    for (int cameras : {0, 1, 3}) {
        // Each camera count is rebuilt in every language, because tab titles and labels change
        // length with the language.
        for (int lan = 0; lan < kLanguages; ++lan) {
            SCOPED_TRACE(QStringLiteral("%1 cameras, language %2").arg(cameras).arg(lan).toStdString());
            setLanguage(lan);
            numCamera = cameras;
            StatisticsWidget* page = makePage({lanStr(584), lanStr(263), lanStr(264)});
            page->show();
            QApplication::processEvents();
            const QImage shot =
                render(page, QStringLiteral("statisticspage_cameras%1").arg(cameras));
            EXPECT_EQ(shot.size(), QSize(1920, 1080));
            EXPECT_EQ(textFitFailures(page), "");
            EXPECT_TRUE(textsWithoutGlyphs(page).isEmpty())
                << textsWithoutGlyphs(page).join('\n').toStdString();
            // Every text and chart on the screen lies on the page.
            for (QWidget* w : page->findChildren<QWidget*>()) {
                // Only visible labels, charts, buttons and combo boxes are checked. Each one's
                // rectangle, mapped to page coordinates, must lie inside the 1920x1080 page.
                if (!w->isVisible() || !(qobject_cast<QLabel*>(w) || qobject_cast<Histogram*>(w) ||
                                         qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)))
                    continue;
                const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
                EXPECT_TRUE(page->rect().contains(r))
                    << w->metaObject()->className() << " " << r.x() << "," << r.y() << " "
                    << r.width() << "x" << r.height();
            }
            delete page;
        }
    }
}

}  // namespace
