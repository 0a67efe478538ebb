// The settings screen on the real main window, end to end: opened from the
// main screen over a simulated camera and the board simulator, an edit
// previewed on the camera and confirmed into the live set, "PARAM.db" and
// the "set" record, the export's progress in the window's corner, and the
// start/stop button during an NG alarm, with the screen built by start-up.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtNetwork/QHostAddress>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtSql/QSqlDatabase>

#include "accountmanager.h"
#include "accountmanager_login.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "artifacts.h"
#include "colorbutton.h"
#include "customionamewidget.h"
#include "dialog.h"
#include "dialogdriver.h"
#include "diskmanager.h"
#include "drawroiwidget.h"
#include "editbox.h"
#include "fakeaccountguard.h"
#include "fakewindow.h"
#include "freeport.h"
#include "globals.h"
#include "indexbutton.h"
#include "kittextfit.h"
#include "mainio.h"
#include "loopbackapi.h"
#include "networkapi_server.h"
#include "paragroupcopy.h"
#include "parametermanager.h"
#include "networkdialogopener.h"
#include "networkhubapi.h"
#include "networksettingdialog.h"
#include "passwordhash.h"
#include "platformpaths.h"
#include "rawhttpclient.h"
#include "startup.h"
#include "stationsettings.h"
#include "systemactions.h"
#include "stationlanguage.h"
#include "testsupport.h"
#include "textfit.h"
#include "textrows.h"
#include "qvx_netmn.h"
#include "waitfor.h"
#include "widgetchangecamera.h"
#include "wizardparawidget.h"
#include "boardwindowtest.h"
#include "../persistence/stickfixture.h"

namespace {

using wintest::simCamera;
using wintest::kAlarm;
using wintest::kClamp;
using wintest::kMachineOutputs;

class SettingsEndToEndTest : public wintest::BoardWindowTest
{
protected:
    void TearDown() override
    {
        qntest::prompts().verifyAndReset();
        wintest::BoardWindowTest::TearDown();
    }

    // The main window over one simulated camera with the station's own
    // parameter manager, and the settings screen built as start-up builds it.
    void start()
    {
        useCameras(QJsonArray{simCamera(QStringLiteral("SIMSET0001"))}, 1, {QStringLiteral("SIMSET0001")});
        useRecordDatabase();
        live.isPswUsed = 0;
        for (int c = 0; c < 8; ++c)
            live.exposeTime[c] = 30;
        ASSERT_TRUE(live.SaveDatatoDB());
        ASSERT_NE(startWithBoard(), nullptr);
        window->show();
        startup::buildSettingsScreen(window);
        screen = qobject_cast<WizardParaWidget*>(window->wizardParaWidget);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(window->customIONameWidget, nullptr);
    }

    // The editor and the alarm bar wired to it, as start-up builds them.
    void buildEditor()
    {
        startup::buildEditorPage(window);
        startup::buildAlarmBar(window);
        editor = qobject_cast<DrawROIWidget*>(window->drawROIWidget);
        ASSERT_NE(editor, nullptr);
    }

    void unfoldPanel() { wintest::unfoldPanel(window); }
    void openSettings() { wintest::openSettings(window); }

    // Arguments of every call of `op` the camera recorded, in order.
    QJsonArray cameraCalls(const QString& op) const
    {
        QJsonArray args;
        for (const QJsonValue& call : camtest::callLog(window->cammerWidgets[0]->pCamera)) {
            const QJsonObject c = call.toObject();
            if (c.value(QLatin1String("op")).toString() == op)
                args.append(c.value(QLatin1String("args")));
        }
        return args;
    }

    // The exposure of camera 1 as "PARAM.db" holds it, read by sqlite3.
    int storedExposure() const
    {
        const QStringList rows = camtest::sqlite(
            programDir.filePath(QStringLiteral("PARAM.db")),
            QStringLiteral("select json_extract(value, '$.cameras[0].exposeTime') from sysparam where name='paramsjson';"));
        bool ok = false;
        const int exposure = rows.size() == 1 ? rows.first().toInt(&ok) : -1;
        return ok ? exposure : -1;
    }

    qntest::FakeAccountGuard guard;
    WizardParaWidget* screen = nullptr;
    DrawROIWidget* editor = nullptr;
};

TEST_F(SettingsEndToEndTest, ExposureEditedOnTheCameraPageReachesCameraAndDatabase)
{
    start();
    ASSERT_EQ(storedExposure(), 30);

    openSettings();
    EXPECT_EQ(screen->curPage, 0);
    qntest::tap(screen->btnToCamera);
    ASSERT_EQ(screen->curPage, 1);
    ASSERT_TRUE(screen->eBoxExposeTime->isVisible());
    EXPECT_EQ(screen->eBoxExposeTime->value(), 30);

    const int before = cameraCalls(QStringLiteral("SetExposeTime")).size();
    qntest::tap(screen->eBoxExposeTime->addOneKey());
    EXPECT_EQ(screen->eBoxExposeTime->value(), 31);
    // Previewed on the camera from the working copy; the live set waits.
    const QJsonArray previewed = cameraCalls(QStringLiteral("SetExposeTime"));
    ASSERT_EQ(previewed.size(), before + 1);
    EXPECT_EQ(previewed.last(), QJsonArray{31});
    EXPECT_EQ(bak.exposeTime[0], 31);
    EXPECT_EQ(live.exposeTime[0], 30);
    EXPECT_EQ(storedExposure(), 30);

    qntest::prompts().expectQuestion(true);
    qntest::tap(screen->btnAccept);
    QApplication::processEvents();

    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(live.exposeTime[0], 31);
    EXPECT_EQ(storedExposure(), 31);
    // Nothing set the camera back after the confirmation.
    EXPECT_EQ(cameraCalls(QStringLiteral("SetExposeTime")).last(), QJsonArray{31});
    EXPECT_TRUE(qntest::waitFor([&] {
        return rows(QStringLiteral("SELECT remarks FROM RECORD WHERE recordtype='set';"))
            .contains(QStringLiteral("修改了系统参数，1号相机曝光时间从30改为31"));
    })) << rows(QStringLiteral("SELECT recordtype, remarks FROM RECORD;")).join('\n').toStdString();
}

TEST_F(SettingsEndToEndTest, DataExportShowsItsProgressInTheWindowCorner)
{
    start();
    const QString mount = PlatformPaths::mountPoint(0);
    ASSERT_TRUE(QDir().mkpath(mount));
    sticktest::setMounts({sticktest::mountLine(QStringLiteral("/dev/sdb1"), 0)});
    DiskManager::getInstance()->updateUPanInfo(sticktest::stick(QStringLiteral("CORNER"), QStringLiteral("/dev/sdb1"), 0));
    ASSERT_TRUE(sticktest::writeText(QStringLiteral("RECORD/r.txt"), "record"));
    EXPECT_TRUE(window->exportLabel->text().isEmpty());

    QString during;
    QObject::connect(screen, &WizardParaWidget::sigExportDataStart, window,
                     [&] { during = window->exportLabel->text(); });
    qntest::prompts().expectChoice({QStringLiteral("日志")});
    qntest::prompts().expectQuestion(true);  // "确定要导出数据？"
    qntest::prompts().expectMessage();       // the outcome
    screen->SlotExportData();
    DiskManager::getInstance()->removeUPanInfo(QStringLiteral("CORNER"));

    EXPECT_EQ(during, ZoReDavoro::tr("数据导出中"));
    EXPECT_TRUE(window->exportLabel->text().isEmpty()) << window->exportLabel->text().toStdString();
    EXPECT_TRUE(qntest::prompts().shownTexts().contains(lanStr(147))) << "the export went through";
}

// The NG alarm has stopped detection; the start/stop button must not start
// it behind the alarm's back, with or without the editor on the screen.
TEST_F(SettingsEndToEndTest, StartStopDuringAnNGAlarmIsRefusedAndLeavesTheAlarmWhole)
{
    constexpr int kRowAlarmStands = 715;
    constexpr int kRowStartedByHand = 142;  // "手动设置开始检测"
    constexpr int kLampNG = 7;
    live.trigInDelay[0] = 0;
    live.trigInDelay[1] = 0;
    start();
    ASSERT_EQ(window->drawROIWidget, nullptr) << "no editor";
    waitAtRest();
    addFailingRoi(0, 1);
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == 2; }));
    ASSERT_TRUE(boardShows(kMachineOutputs, kClamp | kAlarm));
    ASSERT_EQ(registers.status(1), 2);
    const auto lampNG = [] { return ((led >> kLampNG) & 1) != 0; };
    ASSERT_TRUE(lampNG());

    unfoldPanel();
    ASSERT_TRUE(window->indexButton->btnStartStop->isVisible());
    qntest::prompts().expectMessage();
    qntest::tap(window->indexButton->btnStartStop);
    QApplication::processEvents();

    EXPECT_EQ(qntest::prompts().shownTexts().count(lanStr(kRowAlarmStands)), 1);
    EXPECT_EQ(window->cycle->state().alarmState, 2);
    EXPECT_EQ(window->cycle->state().runState, ZoReDavoro::kRunStateStopped);
    EXPECT_TRUE(boardShows(kMachineOutputs, kClamp | kAlarm)) << "the clamp stays cut";
    EXPECT_EQ(registers.status(1), 2);
    EXPECT_TRUE(lampNG());
    EXPECT_FALSE(rows(QStringLiteral("SELECT remarks FROM RECORD WHERE recordtype='operate';"))
                     .contains(lanStr(kRowStartedByHand)));
}

TEST_F(SettingsEndToEndTest, AlarmRefusalFitsItsBoxInEveryLanguage)
{
    constexpr int kRowAlarmStands = 715;
    const QFont oldFont = QGuiApplication::font();
    const QString translators = qntest::buildDir() + QStringLiteral("/Translator");
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        qntest::useStationLanguage(lan, translators);
        WarnBox box(nullptr);
        box.setText(lanStr(kRowAlarmStands));
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        EXPECT_EQ(qntest::checkTextFit(&box, lan, qntest::kitPaintedTexts).join('\n').toStdString(), "");
        EXPECT_TRUE(box.grab().toImage().save(
            qntest::artifactPath(QStringLiteral("station/alarm_refusal_lang%1.png").arg(lan))));
    }
    qntest::useStationLanguage(0, translators);
    QGuiApplication::setFont(oldFont);
}

// An NG alarm hides the screen while an exposure is tried on the camera:
// nobody confirmed it, so the camera goes back to the live set's value and
// a later confirm without edits leaves it there.
TEST_F(SettingsEndToEndTest, PreviewIsSetBackWhenAnAlarmHidesTheScreen)
{
    setMode(0);
    live.trigInDelay[0] = 0;
    live.trigInDelay[1] = 0;
    start();
    buildEditor();
    openSettings();
    qntest::tap(screen->btnToCamera);
    ASSERT_EQ(screen->curPage, 1);
    screen->eBoxExposeTime->setValue(45);
    ASSERT_EQ(cameraCalls(QStringLiteral("SetExposeTime")).last(), QJsonArray{45}) << "previewed";

    waitAtRest();
    addFailingRoi(0, 1);
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState == 2; }, 5000)) << "the alarm is raised";
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(cameraCalls(QStringLiteral("SetExposeTime")).last(), QJsonArray{30});

    // Cleared from the editor's own button: every camera passed.
    ASSERT_TRUE(editor->btnNoCheck->isVisible());
    qntest::prompts().expectQuestion(true);
    qntest::tap(editor->btnNoCheck);
    ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState != 2; }, 5000));
    qntest::prompts().verifyAndReset();

    openSettings();
    EXPECT_EQ(screen->eBoxExposeTime->value(), 30);
    qntest::tap(screen->btnAccept);  // nothing edited: no question
    QApplication::processEvents();
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(live.exposeTime[0], 30);
    EXPECT_EQ(storedExposure(), 30);
    EXPECT_EQ(cameraCalls(QStringLiteral("SetExposeTime")).last(), QJsonArray{30});
}

// A backup or a confirm, and the mould goes on cycling while its questions
// are up: an NG raises the alarm, which hides the settings screen and the
// button panel. The backup used to show the screen again over the alarm and
// make the group, and the confirm brought the panel back over the alarm's
// page. Now both stay hidden under the alarm and no group is made: an NG
// inside the backup question drops the edits as any hide by the alarm
// does; inside the save question the yes still applies them.
TEST_F(SettingsEndToEndTest, ScreenAndPanelStayHiddenUnderAnAlarmRaisedDuringTheirQuestions)
{
    setMode(0);
    live.trigInDelay[0] = 0;
    live.trigInDelay[1] = 0;
    guard.setLoginResult(true);  // the advanced page's login
    start();
    buildEditor();
    waitAtRest();
    addFailingRoi(0, 1);
    const int cannyT = live.cannyT;
    const QByteArray groupInUse = programDir.readFile(QStringLiteral("sysadd.txt"));

    const struct
    {
        const char* row;
        bool backup;    // else the confirm button
        int questions;  // the NG comes during the last of them
        int cannyTAfter;
    } rows[] = {
        {"backup, NG during its question", true, 1, cannyT},
        {"backup, NG during the save question", true, 2, cannyT + 5},
        {"confirm, NG during the save question", false, 1, cannyT + 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        live.cannyT = cannyT;
        openSettings();
        qntest::tap(screen->btnToAdvance);
        ASSERT_EQ(screen->curPage, 4);
        screen->eBoxCannyT->setValue(cannyT + 5);
        screen->editGroupName->setText(QStringLiteral("Mould9"));

        int alarmDuring = -1;
        for (int q = 0; q < r.questions; ++q)
            qntest::prompts().expectQuestion(true);
        qntest::prompts().whileShown([&] {
            pulse(0);
            qntest::boxLoop([&] { return window->cycle->state().alarmState == 2; }, 5000);
            alarmDuring = window->cycle->state().alarmState;
        });
        qntest::tap(r.backup ? screen->btnGroupBackup : screen->btnAccept);
        QApplication::processEvents();

        EXPECT_EQ(alarmDuring, 2) << "the NG came while the question was up";
        EXPECT_EQ(qntest::prompts().shownTexts().size(), r.questions);
        EXPECT_EQ(window->cycle->state().alarmState, 2);
        EXPECT_FALSE(screen->isVisible());
        EXPECT_FALSE(window->indexButton->isVisible());
        EXPECT_TRUE(editor->isVisible()) << "the alarm keeps its page";
        EXPECT_FALSE(QFileInfo::exists(programDir.filePath(QStringLiteral("paraGroup/Mould9"))));
        EXPECT_EQ(programDir.readFile(QStringLiteral("sysadd.txt")), groupInUse);
        EXPECT_EQ(live.cannyT, r.cannyTAfter);
        EXPECT_EQ(bak.cannyT, r.cannyTAfter);
        qntest::prompts().verifyAndReset();

        // Cleared from the editor: every camera passed, the panel is back.
        ASSERT_TRUE(editor->btnNoCheck->isVisible());
        qntest::prompts().expectQuestion(true);
        qntest::tap(editor->btnNoCheck);
        ASSERT_TRUE(qntest::waitFor([&] { return window->cycle->state().alarmState != 2; }, 5000));
        qntest::prompts().verifyAndReset();
        EXPECT_TRUE(window->indexButton->isVisible());
        ASSERT_TRUE(boardShows(kMachineOutputs, 0));
    }
}

// The group index goes in with the group's files. With a folder where
// "sysadd.txt" belongs it cannot, so no way of switching the group does
// it: the screen says so, the Modbus command is only logged, the HTTP route
// answers with its error; no "参数组还原为" record, no reboot, the station's
// settings and templates as they were.
TEST_F(SettingsEndToEndTest, AGroupIndexThatCannotBeStoredSwitchesTheGroupFromNoPath)
{
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/Mould7/cammer11")));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("paraGroup/Mould7/PARAM.db"), "Mould7 settings"));
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("paraGroup/Mould7/cammer11/template0.bmp"), "Mould7 template"));
    start();
    QFile::remove(programDir.filePath(QStringLiteral("sysadd.txt")));
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("sysadd.txt/keep")));
    const QByteArray paramDb = programDir.readFile(QStringLiteral("PARAM.db"));
    const QByteArray templateInUse = programDir.readFile(QStringLiteral("cammer11/template0.bmp"));
    const int index = paragroup::groupFolders(programDir.path()).indexOf(QStringLiteral("Mould7"));
    ASSERT_GE(index, 0);
    const int liveIndex = live.groupIndex;

    qntest::FakeNetworkHub hub;
    const quint16 port = qntest::freeTcpPort();
    ASSERT_NE(port, 0);
    NetWorkApi_Server http(qntest::loopbackHttpConfig(port), &hub);
    ASSERT_TRUE(http.init());

    struct Path
    {
        const char* name;
        std::function<void()> run;
    };
    const Path paths[] = {
        {"the settings screen",
         [&] {
             screen->ParaGroupUpdateList();
             screen->comboBoxParaGroup->setCurrentIndex(
                 screen->comboBoxParaGroup->findText(QStringLiteral("Mould7")));
             qntest::prompts().expectQuestion(true);
             qntest::prompts().expectMessage();
             screen->SlotParaGroupRestore();
             EXPECT_EQ(qntest::prompts().shownTexts().last(), lanStr(textrow::kGroupFailed));
             qntest::prompts().verifyAndReset();
         }},
        {"the Modbus register",
         [&] {
             registers.setCommand(1, quint16(index));
             window->SlotModbusDataChange({1});
         }},
        {"HTTP change_project",
         [&] {
             const qntest::RawHttpResponse r = qntest::RawHttpClient::exchangeServed(
                 port, qntest::RawHttpClient::post("/v18/http/change_project", "application/json",
                                                   R"({"change_project":"Mould7"})"));
             EXPECT_EQ(r.status, 500);
             EXPECT_EQ(r.body, QByteArray("切换工程失败！"));
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        qntest::actions().reset();
        path.run();
        EXPECT_TRUE(qntest::actions().actions().isEmpty()) << qntest::actions().actions().join(' ').toStdString();
        EXPECT_EQ(programDir.readFile(QStringLiteral("PARAM.db")), paramDb);
        EXPECT_EQ(programDir.readFile(QStringLiteral("cammer11/template0.bmp")), templateInUse);
        EXPECT_TRUE(QFileInfo(programDir.filePath(QStringLiteral("sysadd.txt/keep"))).isDir());
        EXPECT_FALSE(QFileInfo::exists(programDir.filePath(QLatin1String(paragroup::kStagingFolder))));
        EXPECT_EQ(live.groupIndex, liveIndex);
    }
    // Everything queued reached the record file: no group was restored.
    parameters->InsertRecord(QStringLiteral("end of the paths"), QStringLiteral("operate"));
    ASSERT_TRUE(qntest::waitFor([&] {
        return rows(QStringLiteral("SELECT remarks FROM RECORD;")).contains(QStringLiteral("end of the paths"));
    }, 5000));
    const QStringList remarks = rows(QStringLiteral("SELECT remarks FROM RECORD;"));
    EXPECT_TRUE(remarks.filter(lanStr(textrow::kGroupRestored).arg(QStringLiteral("Mould7"))).isEmpty())
        << remarks.join(' ').toStdString();
}

// ---- Pages opened with an account's right ----

// The station with accounts switched on and the real account manager,
// automatic logout wired as start-up wires it; "admin" and the operator "op".
class AccountHoldEndToEndTest : public SettingsEndToEndTest
{
protected:
    void SetUp() override
    {
        SettingsEndToEndTest::SetUp();
        PasswordHash::setDefaultIterations(PasswordHash::kMinIterations);
        gStrAccounNoneName = QCoreApplication::translate("AccountManager", "未登录");
        accounts = std::make_unique<AccountManager>();
        AccountManager::_instance = accounts.get();
        accounts->curAccountInfo.reset();
        accounts->initDB();
        accounts->loadAccountInfoFromDB();
        accounts->laodParamFromDB();
        accounts->checkAccountInfo();
        accounts->isUseFace = false;
        accounts->autoLogoutTimer.setSingleShot(true);
        QObject::connect(&accounts->autoLogoutTimer, &QTimer::timeout, accounts.get(), &AccountManager::logout);
        AccountGuardApi::install(accounts.get());
        ASSERT_TRUE(accounts->addAccountInfo(AccountInfo::newOperator(QStringLiteral("op"), QStringLiteral("2468"))));
    }

    void TearDown() override
    {
        accounts.reset();
        AccountManager::_instance = nullptr;
        QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).close();
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
        PasswordHash::setDefaultIterations(0);
        SettingsEndToEndTest::TearDown();
    }

    enum class Leave { Logout, AutomaticLogout, AnotherLogin };

    // The account that opened the page goes, as the station sees it happen.
    void leave(Leave how)
    {
        switch (how) {
        case Leave::Logout:
            accounts->logout();
            break;
        case Leave::AutomaticLogout:
            // One second without a touch.
            accounts->autoLogoutTime = 1;
            accounts->autoLogoutTimerStart();
            ASSERT_TRUE(qntest::waitFor([&] { return !accounts->isLogin(); }, 5000));
            break;
        case Leave::AnotherLogin:
            accounts->setCurAccountInfo(accounts->getAccountInfoFromName(QStringLiteral("op")));
            break;
        }
        QApplication::processEvents();
    }

    QStringList setRecords() { return rows(QStringLiteral("SELECT remarks FROM RECORD WHERE recordtype='set';")); }

    std::unique_ptr<AccountManager> accounts;
};

// I/O page, advanced page, network dialog and the ROI editor, each opened
// by "admin" and edited, then "admin" goes (logout, automatic logout, another
// login): the page closes as a decline does, and whoever comes next finds
// nothing to confirm. Were it left open, its confirm would take the edit.
TEST_F(AccountHoldEndToEndTest, PagesOpenedWithARightCloseUnappliedOnceTheirAccountGoes)
{
    start();
    buildEditor();
    live.isPswUsed = 1;
    ASSERT_TRUE(live.SaveDatatoDB());
    const int pulse0 = live.pulse0;
    const int cannyT = live.cannyT;
    const QString config = programDir.filePath(QStringLiteral("cnt_net/config.json"));

    StationSettings settings;
    ASSERT_TRUE(settings.setValue(QString::fromLatin1(StationSettings::kHttpAddress), QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(settings.setValue(QString::fromLatin1(StationSettings::kHttpPort), int(qntest::freeTcpPort())));
    QVX_NETMN hub(settings);
    hub.setDialogs(std::make_unique<NetworkDialogOpener>(&hub));
    NetworkHubApi* before = NetworkHubApi::instance();
    NetworkHubApi::install(&hub);

    enum class Open { IOPage, AdvancedPage, NetworkDialog, Editor };
    const struct
    {
        const char* row;
        Open open;
    } opens[] = {{"I/O page", Open::IOPage},
                 {"advanced page", Open::AdvancedPage},
                 {"network dialog", Open::NetworkDialog},
                 {"区域设置", Open::Editor}};
    const struct
    {
        const char* row;
        Leave how;
    } leaves[] = {{"logout", Leave::Logout},
                  {"automatic logout", Leave::AutomaticLogout},
                  {"another login", Leave::AnotherLogin}};
    for (const auto& o : opens) {
        for (const auto& l : leaves) {
            SCOPED_TRACE(std::string(o.row) + ", " + l.row);
            accounts->autoLogoutTime = 60;
            accounts->setCurAccountInfo(accounts->getAccountInfoFromName(QStringLiteral("admin")));
            CammerSingleton& saved = *window->cammerWidgets[0]->channel().pSingleton;
            const int roisBefore = saved.roiCount[0];
            bool left = false;
            switch (o.open) {
            case Open::IOPage:
            case Open::AdvancedPage: {
                openSettings();
                const bool io = o.open == Open::IOPage;
                qntest::tap(io ? screen->btnToIO : screen->btnToAdvance);
                ASSERT_EQ(screen->curPage, io ? 3 : 4);
                EditBox* box = io ? screen->eBoxPulse0 : screen->eBoxCannyT;
                box->setValue(box->value() + 5);
                leave(l.how);
                left = !screen->isVisible();
                // Whoever stands there next confirms what is on the screen.
                if (!left) {
                    qntest::prompts().expectQuestion(true);
                    qntest::tap(screen->btnAccept);
                }
                break;
            }
            case Open::NetworkDialog: {
                openSettings();
                int shown = 0;
                qntest::whenShown<NetworkSettingDialog>([&](NetworkSettingDialog* dialog) {
                    ++shown;
                    dialog->apiSwitch()->setChecked(!dialog->apiSwitch()->isChecked());
                    leave(l.how);
                    left = !dialog->isVisible() && !screen->isVisible();
                    if (dialog->isVisible())
                        qntest::tap(dialog->findChild<QPushButton*>(QStringLiteral("okBtn")));
                });
                qntest::tap(screen->btnToNetwork);
                EXPECT_EQ(shown, 1);
                break;
            }
            case Open::Editor: {
                window->SlotAdjustArea();
                ASSERT_TRUE(editor->isVisible());
                CammerSingleton& edited = *window->cammerWidgets[0]->channel().pSingletonBak;
                const int r = edited.roiCount[0];
                edited.roiType[0][r] = CammerSingleton::kRoiRect;
                edited.rects[0][r].imageRect = QRect(4, 4, 16, 16);
                edited.roiCount[0] = r + 1;
                leave(l.how);
                left = !editor->isVisible();
                if (!left) {
                    qntest::prompts().expectQuestion(true);
                    editor->SlotReturn();
                }
                break;
            }
            }
            QApplication::processEvents();
            EXPECT_TRUE(left);
            EXPECT_FALSE(screen->isVisible());
            EXPECT_FALSE(editor->isVisible());
            EXPECT_EQ(window->cycle->state().alarmState, 0);
            EXPECT_EQ(live.pulse0, pulse0);
            EXPECT_EQ(live.cannyT, cannyT);
            EXPECT_EQ(saved.roiCount[0], roisBefore);
            EXPECT_FALSE(QFile::exists(config));
            EXPECT_TRUE(setRecords().isEmpty()) << setRecords().join('\n').toStdString();
            qntest::prompts().verifyAndReset();
            accounts->autoLogoutTimer.stop();
            // The next opening starts from the live set.
            if (screen->isVisible())
                screen->hideOwn();
            if (editor->isVisible())
                editor->Restart();
        }
    }
    delete gpNetDialog;
    NetworkHubApi::install(before);
    hub.stopServing();
}

// A login the screen asks for itself hands it on: the operator opens the
// settings, the I/O page asks for the administrator, and the screen stays
// open for the administrator; the administrator's logout closes it.
TEST_F(AccountHoldEndToEndTest, ALoginThePageAsksForHandsTheScreenOn)
{
    start();
    live.isPswUsed = 1;
    accounts->setCurAccountInfo(accounts->getAccountInfoFromName(QStringLiteral("op")));
    openSettings();
    qntest::whenShown<AccountPassWordDlg>([](AccountPassWordDlg* dialog) {
        dialog->accountBox()->setCurrentIndex(dialog->accountBox()->findText(QStringLiteral("admin")));
        dialog->passwordField()->setText(QStringLiteral("9461"));
        qntest::tap(dialog->confirmButton());
    });
    qntest::tap(screen->btnToIO);
    EXPECT_EQ(accounts->curAccountName(), QStringLiteral("admin"));
    ASSERT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->curPage, 3);
    screen->eBoxPulse0->setValue(screen->eBoxPulse0->value() + 5);
    accounts->logout();
    QApplication::processEvents();
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(bak.pulse0, live.pulse0);
}

// A step that hid the screen for a box shows it again only to the account
// that opened it: "admin" goes while the box is up (the backup's save
// question, the camera order's message with a restart pending), and the
// screen stays closed, nothing saved. Were it shown again, whoever stands
// there next would change settings, and the backup would go on, without
// the right. The same once the backup's own confirm turned the account
// switch on (opened with it off) and logged "admin" out: the screen then
// needs a login, and nobody has one.
TEST_F(AccountHoldEndToEndTest, AScreenWhoseAccountLeftDuringItsBoxStaysClosed)
{
    start();
    auto* order = new WidgetChangeCamera(window);
    order->hide();
    window->widgetChangeCamera = order;
    const int cannyT = live.cannyT;
    const QByteArray snDb = programDir.readFile(QStringLiteral("SN.db"));

    enum class Step { Backup, BackupSwitchingAccountsOn, CameraOrder };
    const struct
    {
        const char* row;
        Step step;
        int pswUsedBefore;
        int pswUsedAfter;
        int setRecords;
    } steps[] = {{"backup", Step::Backup, 1, 1, 0},
                 {"backup whose confirm turns the account switch on", Step::BackupSwitchingAccountsOn, 0, 1, 1},
                 {"camera order, restart pending", Step::CameraOrder, 1, 1, 0}};
    for (const auto& st : steps) {
        SCOPED_TRACE(st.row);
        live.isPswUsed = st.pswUsedBefore;
        ASSERT_TRUE(live.SaveDatatoDB());
        const int setRecordsBefore = setRecords().size();
        accounts->setCurAccountInfo(accounts->getAccountInfoFromName(QStringLiteral("admin")));
        openSettings();
        qntest::actions().reset();
        switch (st.step) {
        case Step::Backup:
        case Step::BackupSwitchingAccountsOn:
            qntest::tap(screen->btnToAdvance);
            ASSERT_EQ(screen->curPage, 4);
            if (st.step == Step::Backup)
                screen->eBoxCannyT->setValue(screen->eBoxCannyT->value() + 5);
            else
                screen->cBoxPswUsed->setValue(1);
            screen->editGroupName->setText(QStringLiteral("Mould8"));
            qntest::prompts().expectQuestion(true);  // "确定要进行参数组备份？"
            qntest::prompts().expectQuestion(true);  // "是否保存系统参数的修改？"
            if (st.step == Step::Backup)
                qntest::prompts().whileShown([&] { accounts->logout(); });
            qntest::tap(screen->btnGroupBackup);
            break;
        case Step::CameraOrder: {
            RebootClaim pending;
            ASSERT_TRUE(pending);
            qntest::tap(screen->btnToCamera);
            qntest::tap(screen->btnTuneCamera);
            ASSERT_TRUE(order->isVisible());
            ASSERT_FALSE(screen->isVisible());
            qntest::prompts().expectMessage();  // another change waits for the restart
            qntest::prompts().whileShown([&] { accounts->logout(); });
            qntest::tap(order->btnConfirm);
            EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(textrow::kRebootPending)});
            break;
        }
        }
        QApplication::processEvents();
        EXPECT_FALSE(accounts->isLogin());
        EXPECT_FALSE(screen->isVisible());
        EXPECT_FALSE(order->isVisible());
        EXPECT_FALSE(QFileInfo::exists(programDir.filePath(QStringLiteral("paraGroup/Mould8"))));
        EXPECT_EQ(live.cannyT, cannyT);
        EXPECT_EQ(bak.cannyT, cannyT);
        EXPECT_EQ(live.isPswUsed, st.pswUsedAfter);
        EXPECT_EQ(programDir.readFile(QStringLiteral("SN.db")), snDb);
        EXPECT_TRUE(qntest::waitFor([&] { return setRecords().size() == setRecordsBefore + st.setRecords; }))
            << setRecords().join('\n').toStdString();
        EXPECT_TRUE(qntest::actions().actions().isEmpty()) << qntest::actions().actions().join(' ').toStdString();
        qntest::prompts().verifyAndReset();
        if (screen->isVisible())
            screen->hideOwn();
    }
}

// The save question of a confirm is open when "op" logs in over "admin"
// (the account switch edited on the page): the screen closes as a decline
// does, once. "op" stays logged in, and one record photo is asked for.
TEST_F(AccountHoldEndToEndTest, ALoginDuringTheSaveQuestionEndsTheConfirmOnceAndStays)
{
    start();
    live.isPswUsed = 1;
    ASSERT_TRUE(live.SaveDatatoDB());
    int photoRequests = 0;
    QObject::connect(window, &ZoReDavoro::sigRecordOperate, window, [&](RECORD_ACTION action, stru_recordInfo) {
        if (action & RECORD_CAPTURE_IMAGE)
            ++photoRequests;
    });
    accounts->setCurAccountInfo(accounts->getAccountInfoFromName(QStringLiteral("admin")));
    openSettings();
    ASSERT_TRUE(screen->cBoxPswUsed->isVisible());
    screen->cBoxPswUsed->setValue(0);

    qntest::prompts().expectQuestion(true);  // "是否保存系统参数的修改？"
    qntest::prompts().whileShown(
        [&] { accounts->setCurAccountInfo(accounts->getAccountInfoFromName(QStringLiteral("op"))); });
    qntest::tap(screen->btnAccept);
    QApplication::processEvents();

    EXPECT_EQ(accounts->curAccountName(), QStringLiteral("op"));
    EXPECT_EQ(photoRequests, 1);
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(live.isPswUsed, 1);
    EXPECT_EQ(bak.isPswUsed, 1);
    EXPECT_TRUE(setRecords().isEmpty()) << setRecords().join('\n').toStdString();
}

}  // namespace
