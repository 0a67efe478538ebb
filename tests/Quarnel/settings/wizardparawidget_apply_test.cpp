// The settings screen's fill of its pages, the camera preview and the confirm
// button, against camera views over the simulated plug-in (their call
// record) and a parameter manager writing "PARAM.db" and "RECORD.db".

#include <functional>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "alarmwidget.h"
#include "cameratestsupport.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "dialog.h"
#include "dialogdriver.h"
#include "edit.h"
#include "editbox.h"
#include "fakeroieditor.h"
#include "fakestatistics.h"
#include "globals.h"
#include "kitglobals.h"
#include "logcapture.h"
#include "numberinput.h"
#include "parametermanager.h"
#include "recognitioncommon.h"
#include "settingsscreentest.h"
#include "testsupport.h"
#include "wizardparawidget.h"

namespace {

using qntest::prompts;

// Refusal texts as shown in language 0; MessagesFitTheMessageBox passes the same literals to
// translate() to get the other languages.
const QString kAiRefusal = QStringLiteral("此设备不支持AI算法功能，\n如有需求，请联系公司进行升级！");
const QString kNoCamera = QStringLiteral("所有相机都未启用，\n请至少启用一个相机");

// Setter calls of the camera contract: what a preview or a re-application
// sends. Range queries and state reads are not among them.
const QStringList kSetterOps = {"SetExposeTime", "SetAdjustPlus", "SetSharp",  "SetContrast",
                                "SetGamma",      "SetParams",     "SetWDR",    "SetHMirror",
                                "SetVMirror",    "CameraSetSpeed", "CameraChangeTrig", "InitSetting"};

// The eight fields of an operation record that was not written.
const QStringList kEmptyRecord = {QString(), QString(), QString(), QString(),
                                  QString(), QString(), QString(), QString()};

// A touch on a switch's indicator, as the operator taps it; the switch must
// be on show and enabled.
void tapSwitch(CheckBox* box)
{
    // An ASSERT_* in a void helper ends only the helper: the failure is recorded, but the calling
    // test keeps running.
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible()) << box->text().toStdString();
    ASSERT_TRUE(box->isEnabled()) << box->text().toStdString();
    const bool before = box->isChecked();
    // The tap lands at half the indicator's width and half the box's height, so it hits the
    // indicator itself rather than the caption.
    qntest::tap(box, QPoint(CheckBox::kIndicatorPixels / 2, box->height() / 2));
    QApplication::processEvents();
    // Proves the tap toggled the switch; a missed tap would otherwise pass without notice.
    ASSERT_NE(box->isChecked(), before) << box->text().toStdString();
}

// Digits typed on the keypad the box opens, then its confirm key.
void typeValue(EditBox* box, const QString& digits)
{
    qntest::typeInto(box, digits);
    // Confirms with the keypad key whose caption is text row 121, which makes the box take the
    // typed digits.
    qntest::press(gpNumPad, lanStr(121));
    QApplication::processEvents();
}

QString setParams(INTERFACE_SET_PARAMS kind, int value)
{
    // Builds the text the call record holds for a SetParams call, with the kind as its integer,
    // e.g. setParams(SET_PARAM_SATURATION, 40) gives "SetParams(<kind>,40)".
    return QStringLiteral("SetParams(%1,%2)").arg(int(kind)).arg(value);
}

QStringList setterCalls(const QStringList& calls)
{
    QStringList setters;
    for (const QString& call : calls) {
        // The part before the first '(' decides: "SetExposeTime(45)" yields "SetExposeTime" and is
        // kept; a call text without '(' is compared whole. Order and repeats are kept.
        if (kSetterOps.contains(call.section(QLatin1Char('('), 0, 0)))
            setters << call;
    }
    return setters;
}

// Fixture of all the apply tests: SetUp prepares the live set, start opens the screen over it, and
// the helpers drive pages, cameras and the record writer. The using-declarations make the base's
// protected members public, so the free-standing case lambdas that receive an ApplyTest& can reach
// them.
class ApplyTest : public qntest::SettingsScreenTest
{
public:
    // For the case tables.
    using SettingsScreenTest::accounts;
    using SettingsScreenTest::bak;
    using SettingsScreenTest::callTexts;
    using SettingsScreenTest::clearAllCalls;
    using SettingsScreenTest::live;
    using SettingsScreenTest::programDir;
    using SettingsScreenTest::screen;
    using SettingsScreenTest::storedParams;
    using SettingsScreenTest::view;
    using SettingsScreenTest::window;

    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        // Created for typeValue, which presses keys on gpNumPad.
        gpNumPad = new NumberInput(nullptr);
        // Logins succeed, so a check behind a login lets the edits through.
        accounts.setLoginResult(true);
        // Machine mode 0 with both detections in use, one algorithm, the
        // settings password on (so only its switch logs out).
        live.sysFun = 0;
        // The next mode equals the one in force, so only a case that changes the mode gets the
        // restart message.
        live.sysFunNext = 0;
        live.isUse0 = 1;
        live.isUseTempMatch = 1;
        live.isPswUsed = 1;
        live.isFindShape = 1;
        // Speed 2 is what a decline sends back as "CameraSetSpeed(2)" once automatic brightness is
        // switched on again.
        live.speed = 2;
        live.isAutoWDR = 1;
        // Every camera page switch enabled for the touches.
        live.isShowFactory = 1;
        live.isUseCameraDisable = 1;
        // The cameras share every value except the gain, 20 + c: camera 0 shows 20 and camera 1
        // shows 21, which is how the camera-switch test tells them apart.
        for (int c = 0; c < WizardPara::kCameras; ++c) {
            live.exposeTime[c] = 30;
            live.gain[c] = 20 + c;
            live.sharp[c] = 5;
            live.contrast[c] = 100;
            live.gamma[c] = 110;
            live.saturation[c] = 40;
            live.threeDNoise[c] = 3;
        }
        // Run once all fields are set, before start copies the set into the screen.
        live.CheckParamRange();
    }
    void TearDown() override
    {
        prompts().verifyAndReset();
        SettingsScreenTest::TearDown();
    }

    // Cameras and databases, then the screen opened as the main window
    // opens it, on `page`.
    void start(int cameras, int page = 0, int type = 0)
    {
        useDatabases();
        useCameras(cameras, type);
        makeScreen();
        openScreen();
        // Focus reaches the fields, so a tap opens the keypad.
        ASSERT_TRUE(showActive(window.get()));
        // Snapshot of PARAM.db right after opening; declines, refusals and confirms that changed
        // nothing must leave it equal.
        storedBefore = storedParams();
        ASSERT_FALSE(storedBefore.isEmpty());
        // Calls made while opening are dropped and the observer removed, so the checks see only
        // what the case itself causes.
        clearAllCalls();
        window->setCallObserver(nullptr);
        // Page 0 needs no tap, because goTo returns when the page is already current.
        goTo(page);
    }

    void goTo(int page)
    {
        if (page == screen->curPage)
            return;
        // Indexed by page number; slot 2 holds no button, so this reaches pages 0, 1, 3 and 4.
        ColorButton* buttons[] = {screen->btnToCommon, screen->btnToCamera, nullptr, screen->btnToIO,
                                  screen->btnToAdvance};
        qntest::tap(buttons[page]);
        QApplication::processEvents();
        // Stops the helper if the tap did not switch the page.
        ASSERT_EQ(screen->curPage, page);
    }

    void tapAccept()
    {
        qntest::tap(screen->btnAccept);
        // Lets the tap's signals run before the caller checks anything.
        QApplication::processEvents();
    }

    // Camera c on the camera page.
    void showCamera(int c)
    {
        goTo(1);
        // At most eight taps, each moving on to the next camera, until c is shown.
        for (int i = 0; i < 8 && screen->curCamera != c; ++i)
            qntest::tap(screen->btnChangeCamera);
        ASSERT_EQ(screen->curCamera, c);
        // Drops the preview calls that the camera switch itself causes.
        clearAllCalls();
    }

    // The record writer has written everything queued before this call.
    void flushRecords()
    {
        // The marker is queued behind every earlier record, so once it can be read back, those are
        // written too. It goes to "operate", which leaves the "set" records the tests count
        // untouched.
        parameters->InsertRecord(QStringLiteral("flush marker"), QStringLiteral("operate"));
        ASSERT_FALSE(recordRemarks(QStringLiteral("operate"), 1).isEmpty());
    }

    // A rectangle measuring ROI in detection `d` of every view, and the
    // marks that show whether its models were rebuilt or retrained.
    void armModelMarks()
    {
        // For every view and detections 0 and 1: one defect rectangle at (8, 8) of size 16 × 16,
        // and both marks reset to "not done", the shape centre to -1 and the valid mask to empty.
        for (CammerWidget* v : views) {
            for (int d = 0; d < 2; ++d) {
                CammerSingleton& store = *v->channel().pSingleton;
                store.roiCount[d] = 1;
                store.roiType[d][0] = CammerSingleton::kRoiRect;
                store.funcIndex[d][0] = recog::FuncDefect;
                store.rects[d][0].imageRect = QRect(8, 8, 16, 16);
                v->pRecong->shapeCentreX[d][0] = -1;
                v->pRecong->validMask[d].release();
            }
        }
    }
    // The rectangle's centre x is 8 + 16 / 2 = 16, so 16 here means the shapes were rebuilt from
    // it.
    bool shapesRebuilt(int c, int d) const { return view(c)->pRecong->shapeCentreX[d][0] == 16; }
    // A non-empty mask means a retraining ran after armModelMarks emptied it.
    bool retrained(int c, int d) const { return !view(c)->pRecong->validMask[d].empty(); }

    QJsonObject storedCamera(int c) const
    {
        // Camera c's object in the stored "cameras" array; an out-of-range c gives an empty
        // object.
        return storedParams().value(QLatin1String("cameras")).toArray().at(c).toObject();
    }

    // Filled by start; compared with storedParams() wherever nothing should have been written.
    QJsonObject storedBefore;
    // Records the screen's statistics calls, such as "setTimer(0)".
    qntest::FakeStatistics statistics;
};

// ---------------------------------------------------------------------------
// Apply and decline

struct ApplyCase
{
    // Used as the test name and in failure reports.
    const char* name;
    // Number of camera views start builds.
    int cameras;
    // Edits on the screen; they script the boxes they expect.
    std::function<void(ApplyTest&)> edit;
    // Whether the question is answered yes; it chooses which half of the shared checks runs.
    bool applied;
    // The whole "set" text, or (applied with `record` null) a text row its
    // entries must contain.
    const char* record;
    // Read only when applied is true and record is null.
    int recordRow;
    // Case-specific checks, run after the shared ones.
    std::function<void(ApplyTest&)> check;
};

// gtest prints parameters through PrintTo; without it a failure report would show the struct's raw
// bytes.
void PrintTo(const ApplyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Scripts the answer to the next question the screen asks.
void answer(bool yes)
{
    prompts().expectQuestion(yes);
}

// Each row: start with its camera count, edit, accept, then the shared checks of
// ReachesCamerasStoreAndRecordAsItShould and the row's own check.
const ApplyCase kApplyCases[] = {
    {"ExposureOfCamera3Applied", 3,
     [](ApplyTest& t) {
         t.showCamera(2);
         typeValue(t.screen->eBoxExposeTime, QStringLiteral("45"));
         // The edit previews at once on camera 3 (index 2) and enters the working copy, before any
         // confirm.
         EXPECT_EQ(setterCalls(t.callTexts(t.view(2))).last(), QStringLiteral("SetExposeTime(45)")) << "previewed";
         EXPECT_EQ(t.bak.exposeTime[2], 45);
         // Preview calls dropped, so the check sees only what the confirm sends.
         t.clearAllCalls();
         answer(true);
     },
     true, "修改了系统参数，3号相机曝光时间从30改为45", 0,
     [](ApplyTest& t) {
         // The confirm sends nothing again: the camera already holds the previewed value.
         for (int c = 0; c < 3; ++c)
             EXPECT_EQ(setterCalls(t.callTexts(t.view(c))), QStringList()) << "no re-send, camera " << c;
         EXPECT_EQ(t.storedCamera(2).value("exposeTime").toInt(), 45);
         // Only camera 3's stored exposure changes; camera 2 keeps 30.
         EXPECT_EQ(t.storedCamera(1).value("exposeTime").toInt(), 30);
         EXPECT_EQ(t.live.exposeTime[2], 45);
     }},
    {"ExposureOfCamera3Declined", 3,
     [](ApplyTest& t) {
         t.showCamera(2);
         typeValue(t.screen->eBoxExposeTime, QStringLiteral("45"));
         t.clearAllCalls();
         answer(false);
     },
     false, nullptr, 0,
     [](ApplyTest& t) {
         // The decline sends the live 30 back to camera 3 only; camera 1 gets nothing.
         EXPECT_EQ(setterCalls(t.callTexts(t.view(2))), QStringList{"SetExposeTime(30)"});
         EXPECT_EQ(setterCalls(t.callTexts(t.view(0))), QStringList());
         EXPECT_EQ(t.bak.exposeTime[2], 30);
     }},
    {"SaturationDeclined", 1,
     [](ApplyTest& t) {
         t.showCamera(0);
         // Set straight on the box, without the keypad; the working copy follows at once.
         t.screen->eBoxSaturation->setValue(60);
         EXPECT_EQ(t.bak.saturation[0], 60);
         t.clearAllCalls();
         answer(false);
     },
     false, nullptr, 0,
     [](ApplyTest& t) {
         // The camera goes back to the live value as well.
         const QStringList calls = setterCalls(t.callTexts(t.view(0)));
         ASSERT_EQ(calls.size(), 1) << calls.join(' ').toStdString();
         EXPECT_EQ(calls.first(), setParams(SET_PARAM_SATURATION, 40));
         EXPECT_EQ(t.bak.saturation[0], 40);
     }},
    {"AutoBrightnessOffConfirmed", 2,
     [](ApplyTest& t) {
         t.showCamera(0);
         // Automatic brightness is on from SetUp, so the tap turns it off: a speed reset is
         // flagged and both cameras get the preview, as it is one switch for all.
         tapSwitch(t.screen->cBoxAutoWDR);
         EXPECT_TRUE(t.screen->speedResetPending);
         for (int c = 0; c < 2; ++c)
             EXPECT_EQ(setterCalls(t.callTexts(t.view(c))), QStringList{"SetWDR(false)"}) << c;
         answer(true);
     },
     true, "修改了系统参数，自动明暗调节 改为不用", 0,
     [](ApplyTest& t) {
         // On confirm the speed is sent again and the flag cleared.
         EXPECT_TRUE(t.window->calls().contains("CameraSetSpeed")) << "speed re-applied";
         EXPECT_FALSE(t.screen->speedResetPending);
         EXPECT_EQ(t.storedParams().value("isAutoWDR").toInt(), 0);
         EXPECT_EQ(t.live.isAutoWDR, 0);
     }},
    {"AutoBrightnessOffDeclined", 1,
     [](ApplyTest& t) {
         t.showCamera(0);
         tapSwitch(t.screen->cBoxAutoWDR);
         t.clearAllCalls();
         answer(false);
     },
     false, nullptr, 0,
     [](ApplyTest& t) {
         // Switched back on, with its exposure and speed again.
         const QStringList calls = setterCalls(t.callTexts(t.view(0)));
         // Checked with contains, as the order of these calls is not pinned.
         EXPECT_TRUE(calls.contains("SetWDR(true)")) << calls.join(' ').toStdString();
         EXPECT_TRUE(calls.contains("SetExposeTime(30)")) << calls.join(' ').toStdString();
         EXPECT_TRUE(calls.contains("CameraSetSpeed(2)")) << calls.join(' ').toStdString();
         EXPECT_EQ(t.bak.isAutoWDR, 1);
         EXPECT_FALSE(t.screen->speedResetPending);
     }},
    {"AccuracyAlone", 1,
     [](ApplyTest& t) {
         t.goTo(4);
         // Accuracy is not a watched value, so the record of this row is the heading alone.
         t.screen->eBoxAccuracy->setValue(t.live.accuracy + 1);
         // Armed after the edit and before the confirm, so the marks show only what the confirm
         // did.
         t.armModelMarks();
         answer(true);
     },
     true, "修改了系统参数", 0,
     [](ApplyTest& t) {
         for (int d = 0; d < 2; ++d) {
             EXPECT_TRUE(t.shapesRebuilt(0, d)) << d;
             // Accuracy alone rebuilds the shapes without retraining.
             EXPECT_FALSE(t.retrained(0, d)) << d;
         }
         EXPECT_EQ(t.storedParams().value("accuracy").toInt(), t.live.accuracy);
     }},
    {"AccuracyWithDifferenceFactor", 1,
     [](ApplyTest& t) {
         t.goTo(4);
         t.screen->eBoxAccuracy->setValue(t.live.accuracy + 1);
         t.screen->eBoxDiffAmpl->setValue(t.live.diffAmpl + 1);
         t.armModelMarks();
         answer(true);
     },
     true, nullptr, 188,
     [](ApplyTest& t) {
         // With the difference factor changed as well, a retraining follows, and the record must
         // contain row 188.
         for (int d = 0; d < 2; ++d) {
             EXPECT_TRUE(t.shapesRebuilt(0, d)) << "accuracy still rebuilds, detection " << d;
             EXPECT_TRUE(t.retrained(0, d)) << d;
         }
     }},
    {"MachineMode0To3", 1,
     [](ApplyTest& t) {
         t.goTo(3);
         // Index 3 of the machine-mode box on page 3.
         t.screen->comboBoxSysFun->setCurrentIndex(3);
         answer(true);
         // After the yes, a second prompt: a message that a restart is needed.
         prompts().expectMessage();  // restart needed
     },
     true, "修改了系统参数", 0,
     [](ApplyTest& t) {
         // Index 1, since the question was shown first.
         EXPECT_EQ(prompts().shownTexts().value(1), lanStr(277));
         EXPECT_EQ(t.storedParams().value("sysFun").toInt(), 3);
         EXPECT_EQ(t.live.sysFunNext, 3);
         // Only the next mode changes; the mode in force and its detection count of 2 stay until
         // the restart.
         EXPECT_EQ(t.live.sysFun, 0) << "the mode in force stays";
         EXPECT_EQ(gDNum, 2);
     }},
    {"PasswordSwitchedOff", 1,
     [](ApplyTest& t) {
         // On page 0, where start leaves the screen; protection is on from SetUp, so this switches
         // it off.
         tapSwitch(t.screen->cBoxPswUsed);
         answer(true);
     },
     true, "修改了系统参数，启用密码保护 改为不用", 0,
     [](ApplyTest& t) {
         // Switching protection off logs out once and hides the account display.
         EXPECT_EQ(t.accounts.logouts(), 1);
         EXPECT_TRUE(t.window->calls().contains("showhideAccount(0)"));
     }},
    {"FacePhotoSwitch", 1,
     [](ApplyTest& t) {
         t.goTo(4);
         tapSwitch(t.screen->cBoxOperateCaptureImage);
         answer(true);
     },
     true, "修改了系统参数，操作参数时启用人脸抓拍 改为启用", 0,
     [](ApplyTest& t) {
         // Comes 100 ms after the record's photo; the checks before this one
         // may already have let it through on a busy machine.
         EXPECT_TRUE(qntest::waitFor([&] { return !t.accounts.captureSwitches().isEmpty(); }, 10000));
         // Exactly one switch, to on, and no logout, unlike the password row.
         EXPECT_EQ(t.accounts.captureSwitches(), QList<bool>{true});
         EXPECT_EQ(t.accounts.logouts(), 0);
     }},
};

// Fixture and parameter interface combined, so TEST_P runs ApplyTest's SetUp for every table row.
class ApplyTableTest : public ApplyTest, public ::testing::WithParamInterface<ApplyCase>
{
};

TEST_P(ApplyTableTest, ReachesCamerasStoreAndRecordAsItShould)
{
    const ApplyCase& c = GetParam();
    // start comes before the edit, so storedBefore holds the state as opened.
    start(c.cameras);
    c.edit(*this);
    tapAccept();
    // The screen closes on a yes and on a no alike.
    EXPECT_FALSE(screen->isVisible());
    // Every scripted prompt was used.
    EXPECT_EQ(prompts().pending(), 0);
    // Both record tables are read only after the writer has caught up.
    flushRecords();
    const QStringList sets = recordRemarks(QStringLiteral("set"));
    const QList<QPair<int, QStringList>> operates = window->recordOperates();
    ASSERT_FALSE(operates.isEmpty());
    // The last operate record has kind 6 whether the edits were applied or declined.
    EXPECT_EQ(operates.last().first, 6);
    // After a yes the live set takes the working copy, after a no the working copy goes back to
    // the live set: equal either way.
    EXPECT_EQ(bak, live);
    if (c.applied) {
        // Exactly one "set" record per applied confirm.
        ASSERT_EQ(sets.size(), 1);
        if (c.record)
            EXPECT_EQ(sets.first(), QString::fromUtf8(c.record));
        else
            EXPECT_TRUE(sets.first().startsWith(lanStr(235)) && sets.first().contains(lanStr(c.recordRow)))
                << sets.first().toStdString();
        // The operate record repeats the set text in field 3 and carries the kind "set" in field
        // 4.
        EXPECT_EQ(operates.last().second.value(3), sets.first());
        EXPECT_EQ(operates.last().second.value(4), QStringLiteral("set"));
    } else {
        EXPECT_EQ(sets, QStringList());
        EXPECT_EQ(storedParams(), storedBefore);
        // A decline still writes an operate record, but with all eight fields empty.
        EXPECT_EQ(operates.last().second, kEmptyRecord);
    }
    c.check(*this);
}

// Test names come from the case names, so these must stay unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Rows, ApplyTableTest, ::testing::ValuesIn(kApplyCases),
                         [](const ::testing::TestParamInfo<ApplyCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Refusals

struct Refusal
{
    const char* name;
    std::function<void(ApplyTest&)> edit;
    // A function, so the text is looked up in the language current when the check runs.
    std::function<QString()> message;
};

const Refusal kRefusals[] = {
    {"AiOnAProcessorWithoutIt",
     [](ApplyTest& t) {
         // A processor model written into the program directory's cpuinfo file before loadCpuInfo
         // runs; the assertion confirms it counts as lacking AI support before the switch is
         // tapped.
         t.programDir.writeFile("root/proc/cpuinfo", "model name\t: Intel(R) Celeron(R) J1900 @ 1.99GHz\n");
         t.live.loadCpuInfo();
         ASSERT_FALSE(t.live.isSupportAI());
         t.goTo(1);
         tapSwitch(t.screen->cBoxUseAiDiff);
     },
     [] { return kAiRefusal; }},
    {"NoAlgorithm",
     [](ApplyTest& t) {
         t.goTo(1);
         // The defect algorithm is the only one in use from SetUp, so switching it off leaves
         // none.
         tapSwitch(t.screen->cBoxUseTempMatch);
     },
     [] { return lanStr(232); }},
    {"NoCameraEnabled",
     [](ApplyTest& t) {
         t.showCamera(0);
         // With a single camera, disabling it leaves none enabled; the working copy already shows
         // it.
         tapSwitch(t.screen->cBoxCameraEnable);
         EXPECT_EQ(t.bak.isCameraEnable[0], 0);
     },
     [] { return kNoCamera; }},
};

void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class RefusalTest : public ApplyTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(RefusalTest, KeepsTheScreenOpenAndWritesNothing)
{
    start(1);
    GetParam().edit(*this);
    // Only a message is scripted, no question: the refusal comes before the save question.
    prompts().expectMessage();
    tapAccept();
    EXPECT_EQ(prompts().shownTexts(), QStringList{GetParam().message()});
    // It stays open so the operator can correct the edit.
    EXPECT_TRUE(screen->isVisible());
    // The working copy keeps the refused edit.
    EXPECT_NE(bak, live) << "the read-back values stay";
    // Unlike a decline, a refusal does not even request an operate record.
    EXPECT_FALSE(window->calls().join(' ').contains("emitRecordOperate"));
    flushRecords();
    EXPECT_EQ(recordRemarks(QStringLiteral("set")), QStringList());
    EXPECT_EQ(storedParams(), storedBefore);
}

INSTANTIATE_TEST_SUITE_P(Checks, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(ApplyTest, NothingChangedAsksNothingAndStillTakesTheRecordPhoto)
{
    start(2);
    goTo(4);
    tapAccept();
    // With no edit there is neither a question nor a message.
    EXPECT_TRUE(prompts().shownTexts().isEmpty());
    EXPECT_FALSE(screen->isVisible());
    const QStringList calls = window->calls();
    // The kind-6 operate record is still requested, with every field empty.
    EXPECT_TRUE(calls.contains("emitRecordOperate(6)"));
    EXPECT_EQ(window->recordOperates().last().second, kEmptyRecord);
    EXPECT_FALSE(calls.contains("CameraSetSpeed"));
    EXPECT_EQ(accounts.logouts(), 0);
    // The statistics timer still gets its call with 0.
    EXPECT_TRUE(statistics.calls().contains("setTimer(0)"));
    for (CammerWidget* v : views)
        EXPECT_EQ(setterCalls(callTexts(v)), QStringList());
    flushRecords();
    EXPECT_EQ(recordRemarks(QStringLiteral("set")), QStringList());
    EXPECT_EQ(storedParams(), storedBefore);
}

TEST_F(ApplyTest, SpotAlgorithmBringsTheDetailParametersAlong)
{
    start(1, 1);
    // Detail parameters start off, so their change below comes from the spot switch.
    ASSERT_FALSE(screen->cBoxShowAll->isChecked());
    tapSwitch(screen->cBoxUseThreshold);
    prompts().expectQuestion(true);
    tapAccept();
    // Switching the spot algorithm on also turns the detail parameters on, in the live set and in
    // PARAM.db.
    EXPECT_EQ(live.isShowAll, 1);
    EXPECT_EQ(storedParams().value("isShowAll").toInt(), 1);
    flushRecords();
    // Two entries, each on template 240 followed by row 250, though the operator tapped a single
    // switch.
    EXPECT_EQ(recordRemarks(QStringLiteral("set")),
              QStringList{lanStr(235) + lanStr(240).arg(lanStr(197)) + lanStr(250) + lanStr(240).arg(lanStr(200))
                          + lanStr(250)});
}

// ---------------------------------------------------------------------------
// Detection layout of the applied set

TEST_F(ApplyTest, Mode0WithoutTheProductDetectionLeavesDetection0)
{
    start(1);
    // Detection 0 is current on the main window before the confirm.
    window->setCurDetect(0);
    tapSwitch(screen->cBoxUse0);
    prompts().expectQuestion(true);
    tapAccept();
    // Product detection off: detection 0 falls out of use, the main window moves on to detection 1
    // and hides the index button 0.
    EXPECT_EQ(window->curDetect(), 1);
    EXPECT_EQ(live.detectUsed[0], 0);
    EXPECT_EQ(live.detectUsed[1], 1);
    EXPECT_TRUE(window->calls().contains("indexButtonShowHide(0)"));
}

TEST_F(ApplyTest, Mode2RightMouldMovesToTheRightSide)
{
    // Mode 2 with the left mould, set before start so the screen opens on them.
    live.sysFun = 2;
    live.isLeftR = 0;
    live.CheckParamRange();
    start(1);
    window->setCurDetect(2);
    goTo(3);
    // Index 1 of the mould-side box on page 3; then back to page 0 for the product switch.
    screen->comboBoxLeftR->setCurrentIndex(1);
    goTo(0);
    tapSwitch(screen->cBoxUse0);
    prompts().expectQuestion(true);
    tapAccept();
    // Right mould: side flag 0, and only detection 3 in use.
    EXPECT_EQ(window->isLeftSide(), 0);
    EXPECT_EQ((std::vector<int>(live.detectUsed, live.detectUsed + 4)), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(live.detectTrigInput[0], 3);
    EXPECT_EQ(window->curDetect(), 3) << "an even detection without the product check moves on";
    flushRecords();
    // The product-detection entry first, then the mould side from 0 to 1 on template 245.
    EXPECT_EQ(recordRemarks(QStringLiteral("set")).value(0),
              lanStr(235) + lanStr(240).arg(lanStr(175)) + lanStr(251) + lanStr(245).arg(lanStr(686)).arg(0).arg(1));
}

TEST_F(ApplyTest, Mode3NewDetectionCountResetsTheCycleAndNames)
{
    live.sysFun = 3;
    live.sysFunNext = 3;
    live.detectNum = 2;
    // Before: detections 0 and 1 with outputs 0 and 1, the other six unassigned (-1).
    const int outs[8] = {0, 1, -1, -1, -1, -1, -1, -1};
    const int trigs[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    std::copy(std::begin(outs), std::end(outs), live.CurOutDetectNo);
    std::copy(std::begin(trigs), std::end(trigs), live.CurDetectTrigin);
    live.CheckParamRange();
    // Alive for the whole test and records the ChangeDetectNum calls.
    qntest::FakeRoiEditor editor;
    start(2);
    // Two detections in force before the change.
    ASSERT_EQ(gDNum, 2);
    // Every forced-OK flag set, so their reset after the new count is visible.
    for (CammerWidget* v : views)
        std::fill(std::begin(v->channel().forcedOK), std::end(v->channel().forcedOK), true);

    // What the I/O assignment page writes into the working copy.
    bak.detectNum = 4;
    // Detection 2 gets output 2 and trigger input 3; input name 0 takes entry 5 of the input names
    // and output name 2 entry 3 of the output names.
    bak.CurOutDetectNo[2] = 2;
    bak.CurDetectTrigin[2] = 3;
    bak.InputName[0] = 5;
    bak.OutputName[2] = 3;
    prompts().expectQuestion(true);
    tapAccept();

    // The new count of 4 reaches the statistics and the ROI editor, once each.
    EXPECT_TRUE(statistics.calls().contains("checkCameraDetectCount(4)"));
    EXPECT_EQ(editor.calls(), QStringList{"ChangeDetectNum(4)"});
    // Detections 0 and 1 were in use before (bits 0 and 1), not 2; two cameras.
    EXPECT_TRUE(window->calls().contains(qntest::FakeMainWindow::post(CycleEvent::DetectionCount, 4, 3))) << window->calls().join(' ').toStdString();
    EXPECT_EQ(window->curDetect(), 3);
    EXPECT_EQ(gDNum, 4);
    // Forced-OK flags cleared for detections 0 to 3 on both cameras.
    for (CammerWidget* v : views) {
        for (int d = 0; d < 4; ++d)
            EXPECT_FALSE(v->channel().forcedOK[d]) << v->channel().cameraIndex << " " << d;
    }
    // Detections 0, 1 and 2 in use, 3 and 4 not.
    EXPECT_EQ((std::vector<int>(live.detectUsed, live.detectUsed + 5)), (std::vector<int>{1, 1, 1, 0, 0}));
    // Trigger input 3 of detection 2 lands as TriginNo[3] - 1; detection 3, without one, reads -1.
    EXPECT_EQ(live.detectTrigInput[2], TriginNo[3] - 1);
    EXPECT_EQ(live.detectTrigInput[3], -1);
    // gaName[0] and gaName[12] take the names chosen by InputName[0] = 5 and OutputName[2] = 3 in
    // the current language; slots 1 and 11 keep their text rows.
    EXPECT_EQ(gaName[0], QString::fromUtf8(gInName[5][gLan]));
    EXPECT_EQ(gaName[1], lanStr(302));
    EXPECT_EQ(gaName[11], lanStr(307));
    EXPECT_EQ(gaName[12], QString::fromUtf8(gOutName[3][gLan]));
    // The new count is stored in the CustomIO object, while the mode stays 3.
    EXPECT_EQ(storedParams().value("CustomIO").toObject().value("detectNum").toInt(), 4);
    EXPECT_EQ(live.sysFun, 3);
}

// ---------------------------------------------------------------------------
// The capture mode: the page edits the stored one, never the run-time toggle

TEST_F(ApplyTest, CaptureModeToggledOnTheMainScreenIsNeitherShownNorStored)
{
    // Built without start, so stored and run-time values can differ before the first show.
    useDatabases();
    useCameras(1);
    makeScreen();
    // Stored: external trigger; the main screen switched to continuous.
    live.SaveDatatoDB();
    live.sysUsage = 1;
    // The working copy taken by hand, before the screen is shown without openScreen.
    bak = live;
    screen->show();
    QApplication::processEvents();
    clearAllCalls();
    goTo(1);
    // The page shows the stored 0, not the run-time 1.
    EXPECT_FALSE(screen->cBoxSysUsage->isChecked());

    // An unrelated edit applied: the stored mode stays, so does the toggle.
    showCamera(0);
    // Camera 1's gain from 20 to 33; the record below names it on template 238 as camera 1, 20,
    // 33.
    screen->eBoxGain->setValue(33);
    prompts().expectQuestion(true);
    tapAccept();
    EXPECT_EQ(storedParams().value("sysUsage").toInt(), 0);
    EXPECT_EQ(storedCamera(0).value("gain").toInt(), 33);
    // The run-time toggle survives the save, and the camera's trigger is not changed.
    EXPECT_EQ(live.sysUsage, 1);
    EXPECT_FALSE(ops(view(0)).contains("CameraChangeTrig"));
    flushRecords();
    EXPECT_EQ(recordRemarks(QStringLiteral("set")), QStringList{lanStr(235) + lanStr(238).arg(1).arg(20).arg(33)});

    // Reopened without edits: no question although the live value differs.
    bak = live;
    screen->show();
    QApplication::processEvents();
    tapAccept();
    // The count is still 1: this confirm asked nothing.
    EXPECT_TRUE(prompts().shownTexts().size() == 1) << "only the first question";

    // The stored mode edited: stored, and the cameras follow it.
    bak = live;
    screen->show();
    QApplication::processEvents();
    goTo(1);
    clearAllCalls();
    // The page's switch edits the stored mode: it is stored and reaches the camera as a trigger
    // change.
    tapSwitch(screen->cBoxSysUsage);
    prompts().expectQuestion(true);
    tapAccept();
    EXPECT_EQ(storedParams().value("sysUsage").toInt(), 1);
    EXPECT_EQ(live.sysUsage, 1);
    EXPECT_TRUE(callTexts(view(0)).contains("CameraChangeTrig(true)"));
}

// Every way the live set reaches "PARAM.db" stores the capture mode as
// stored (or as the page edits it), never the main screen's run-time toggle.
TEST_F(ApplyTest, EverySaveStoresTheStoredCaptureModeNotTheToggle)
{
    struct Row
    {
        const char* name;
        bool storedWithoutKey;  // "paramsjson" of an older station: no "sysUsage"
        std::function<void()> run;
        // The value "sysUsage" must have in PARAM.db after the row.
        int stored;
    };
    // Both questions of the power-off path answered yes before the slot runs.
    const auto powerOff = [this] {
        prompts().expectQuestion(true);
        prompts().expectQuestion(true);
        screen->SlotShutDown();
    };
    const Row rows[] = {
        {"settings accept of another edit", false,
         [&] {
             showCamera(0);
             screen->eBoxGain->setValue(screen->eBoxGain->value() + 1);
             prompts().expectQuestion(true);
             tapAccept();
         },
         0},
        {"settings accept editing the mode", false,
         [&] {
             goTo(1);
             tapSwitch(screen->cBoxSysUsage);
             prompts().expectQuestion(true);
             tapAccept();
         },
         1},
        {"alarm bar switch", false,
         [this] {
             // The alarm bar's automatic switch is one more path that saves the live set.
             AlarmWidget bar(window.get());
             bar.autoSwitchBox->click();
         },
         0},
        {"power-off", false, powerOff, 0},
        {"power-off, stored set without the key", true, powerOff, 0},
        {"clock", false,
         [this] {
             // A scripted answer for the time picker, then the question.
             prompts().expectTime(QStringLiteral("2031-05-06 07:08:09"));
             prompts().expectQuestion(true);
             screen->SlotModifyTime();
             // The clock is set off the screen's thread; the rest follows.
             ASSERT_TRUE(qntest::waitFor([] { return qntest::actions().actions().contains(QStringLiteral("reboot")); }));
         },
         0},
        {"language", false,
         [this] {
             ComboBox* combo = screen->comboBoxLan;
             // Signals blocked so setting the index does not fire the slot; the slot then runs
             // once, directly, with its question scripted.
             combo->blockSignals(true);
             combo->setCurrentIndex(combo->findData(1));
             combo->blockSignals(false);
             prompts().expectQuestion(true);
             screen->SlotChangeLan(combo->currentIndex());
             // Language 0 back for the rows that follow.
             gLan = 0;
         },
         0},
        {"exit", false,
         [this] {
             prompts().expectQuestion(true);
             prompts().expectMessage();
             // The exit path asks once, then shows one message.
             screen->SlotExit();
         },
         0},
    };

    start(1);
    // Every row starts from the same stored state and the same run-time toggle.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reboots are faked: each row starts with none on its way.
        SystemActions::releaseReboot();
        // The fake action log is emptied, so the clock row waits for a reboot of its own.
        qntest::actions().reset();
        // Stored: external trigger.
        live.sysUsage = 0;
        // Run-time and stored mode both set to external trigger before saving.
        live.sysUsageStored = 0;
        ASSERT_TRUE(live.SaveDatatoDB());
        if (row.storedWithoutKey) {
            // SQLite's json_remove drops the key from the stored JSON; the reload then takes the
            // live set from that file.
            sqlite(paramDb(), QStringLiteral("UPDATE sysparam SET value = json_remove(value, '$.sysUsage') "
                                             "WHERE name='paramsjson';"));
            ASSERT_FALSE(storedParams().contains(QStringLiteral("sysUsage")));
            // The detection count is kept across the reload.
            const int detections = gDNum;
            live.LoadDatafromDB();
            gDNum = detections;
        }
        // The main screen switches to continuous capture for this run, then
        // the settings screen is opened over it.
        live.sysUsage = 1 - live.sysUsage;
        ASSERT_EQ(live.sysUsage, 1);
        bak = live;
        // Opened by show alone, as in the capture-mode test.
        screen->show();
        QApplication::processEvents();

        row.run();
        EXPECT_EQ(prompts().pending(), 0);
        prompts().verifyAndReset();
        // toInt(-1) reads -1 when the key is missing, so a save that leaves it out fails here.
        EXPECT_EQ(storedParams().value(QStringLiteral("sysUsage")).toInt(-1), row.stored);
        EXPECT_EQ(live.sysUsage, 1) << "the run keeps the mode it runs in";
    }
}

// ---------------------------------------------------------------------------
// Boxes narrower than the stored ranges

// A stored value beyond its box's range (a file from another version, a
// remote client) stays as it is through a confirm that touched nothing.
TEST_F(ApplyTest, UntouchedBoxesKeepStoredValuesBeyondTheirRange)
{
    struct Case
    {
        const char* name;
        // A member pointer, so one loop can set and check each field.
        int WizardPara::*key;
        int stored;  // inside the stored range, above the box's
    };
    const Case cases[] = {
        {"speed, box 0-32", &WizardPara::speed, 80},
        {"filter size, box 1-10", &WizardPara::defect_minWH, 40},
        {"alarm area, box 0-1000", &WizardPara::defect_areaMin, 5000},
        {"smallest spot, box 1-20", &WizardPara::minSpot, 60},
        {"close pre-cut, box 0-100", &WizardPara::preCut, 500},
        {"ejector pulse, box 0-1000", &WizardPara::pulse0, 5000},
        {"clamp pulse, box 0-1000", &WizardPara::pulse1, 5000},
    };
    // Each value lies above its box's maximum named in the case.
    for (const Case& c : cases)
        live.*c.key = c.stored;
    // An array element, so it is set apart from the member-pointer table.
    live.reCheckTimes[1] = 50;  // box 0-10
    // Opened on page 4.
    start(1, 4);

    tapAccept();  // no question scripted: a box would fail the test
    EXPECT_FALSE(screen->isVisible());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(live.*c.key, c.stored);
        // Neither the live set nor the working copy is clamped to the box's range.
        EXPECT_EQ(bak.*c.key, c.stored);
    }
    EXPECT_EQ(live.reCheckTimes[1], 50);
    EXPECT_EQ(storedParams(), storedBefore);
    // A marker "set" record; reading back exactly this marker shows the confirm wrote none of its
    // own.
    parameters->InsertRecord(QStringLiteral("end"), QStringLiteral("set"));
    EXPECT_EQ(recordRemarks(QStringLiteral("set"), 1), QStringList{QStringLiteral("end")});

    // An edited box gives its own value.
    openScreen();
    goTo(1);
    screen->eBoxSpeed->setValue(20);
    prompts().expectQuestion(true);
    tapAccept();
    EXPECT_EQ(live.speed, 20);
    // Only the edited box brings its own value; minSpot keeps its 60.
    EXPECT_EQ(live.minSpot, 60);
}

// ---------------------------------------------------------------------------
// A failed save

TEST_F(ApplyTest, FailedSaveIsShownAndLoggedAndTheEditsStillApplyWithoutARecord)
{
    start(1, 4);
    // The table vanished under the open connection.
    sqlite(paramDb(), QStringLiteral("DROP TABLE sysparam;"));
    // Template count up by one on page 4; that change needs a restart, hence the third prompt.
    screen->eBoxNumTemp->setValue(live.numTemp + 1);
    prompts().expectQuestion(true);
    prompts().expectMessage();  // not saved
    prompts().expectMessage();  // restart needed for the template count
    qntest::LogCapture log;
    tapAccept();
    // The second prompt is row 687 on the failed save, the third row 276.
    EXPECT_EQ(prompts().shownTexts().value(1), lanStr(687));
    EXPECT_EQ(prompts().shownTexts().value(2), lanStr(276));
    // At least one warning containing "not stored" is logged.
    EXPECT_GE(log.count(QtWarningMsg, "not stored"), 1);
    // The edits still reach the live set.
    EXPECT_EQ(live.numTemp, bak.numTemp);
    EXPECT_FALSE(screen->isVisible());
    // No "set" record claims a change the next start would not have.
    parameters->InsertRecord(QStringLiteral("end"), QStringLiteral("set"));
    EXPECT_EQ(recordRemarks(QStringLiteral("set"), 1), QStringList{QStringLiteral("end")});
}

// ---------------------------------------------------------------------------
// The fill

TEST_F(ApplyTest, FillShowsTheWorkingCopyWithoutReachingCamerasOrLanguage)
{
    // Camera 1 gets its own exposure, mirror and colour, so the second page fill can be told from
    // the first.
    live.isAutoWDR = 0;
    live.isHalfAuto = 1;
    live.isShowGrid = 1;
    live.trigOut[1] = 1;
    live.exposeTime[1] = 77;
    live.isHMirror[1] = 1;
    live.isColors[1] = 1;
    live.isLeftR = 0;
    // The stored index counts "default"; the list leaves it out.
    live.groupIndex = 3;
    live.groupName = QStringLiteral("zeta");
    // Group folders created before makeScreen lists them.
    for (const char* group : {"paraGroup/alpha", "paraGroup/beta", "paraGroup/default", "paraGroup/zeta"})
        ASSERT_TRUE(QDir(programDir.path()).mkpath(group));
    useDatabases();
    useCameras(2);
    makeScreen();
    // The box showed another value at an earlier opening.
    screen->cBoxAutoWDR->setChecked(true);
    screen->speedResetPending = false;
    clearAllCalls();
    // The language before opening; the fill must leave it unchanged.
    const int lan = gLan;
    // All cameras tiled on the main screen: the page takes camera 0.
    window->setCurCamera(numCamera);
    openScreen();
    // Opening switches the main window to camera 0 through ChangeCammer.
    EXPECT_TRUE(window->calls().contains("ChangeCammer"));
    EXPECT_EQ(window->curCamera(), 0);
    EXPECT_EQ(screen->curCamera, 0);
    EXPECT_EQ(gLan, lan);
    EXPECT_EQ(screen->comboBoxLan->currentData().toInt(), lan);
    // The fill sends no setter to any camera.
    for (CammerWidget* v : views)
        EXPECT_EQ(setterCalls(callTexts(v)), QStringList()) << v->channel().cameraIndex;
    EXPECT_FALSE(screen->speedResetPending);
    // The stale check gives way to the live 0 without raising a pending speed reset.
    EXPECT_FALSE(screen->cBoxAutoWDR->isChecked());
    EXPECT_TRUE(screen->cBoxHalfAuto->isChecked());
    EXPECT_TRUE(screen->cBoxShowGrid->isChecked());
    EXPECT_EQ(screen->comboBoxTrigOut[1]->currentIndex(), 1);
    EXPECT_EQ(screen->eBoxExposeTime->value(), 30);
    // Stored index 3, zeta, shows at combo index 2, since the list leaves "default" out.
    EXPECT_EQ(screen->comboBoxParaGroup->currentIndex(), 2);
    EXPECT_EQ(screen->editGroupName->text(), QStringLiteral("zeta"));
    // Captions of a plain, non-thermal camera.
    EXPECT_EQ(screen->eBoxGain->captionLabel()->text(), lanStr(165));
    EXPECT_EQ(screen->eBoxGamma->captionLabel()->text(), lanStr(364));
    EXPECT_EQ(screen->eBoxExposeTime->maximum(), 10000) << "the camera's range";

    // Camera 1's values, again without sending them.
    showCamera(1);
    // Camera 1's own 77, against camera 0's 30.
    EXPECT_EQ(screen->eBoxExposeTime->value(), 77);
    EXPECT_TRUE(screen->cBoxHMirror->isChecked());
    EXPECT_TRUE(screen->cBoxColor->isChecked());
    for (CammerWidget* v : views)
        EXPECT_EQ(setterCalls(callTexts(v)), QStringList()) << v->channel().cameraIndex;

    // The colour switch read back is that of the camera shown.
    prompts().expectQuestion(true);
    tapAccept();
    EXPECT_EQ(live.isColor, 1);
}

TEST_F(ApplyTest, GroupIndexZeroLeavesTheNameEmpty)
{
    live.groupIndex = 0;
    ASSERT_TRUE(QDir(programDir.path()).mkpath("paraGroup/alpha"));
    ASSERT_TRUE(QDir(programDir.path()).mkpath("paraGroup/beta"));
    makeScreen();
    // A stale name typed before opening; index 0 clears it instead of keeping it.
    screen->editGroupName->setText(QStringLiteral("left over"));
    openScreen();
    EXPECT_EQ(screen->comboBoxParaGroup->currentIndex(), 0);
    EXPECT_EQ(screen->editGroupName->text(), QString());
}

TEST_F(ApplyTest, ThermalCameraCaptionsInEveryLanguage)
{
    // The type bit that makes the simulated camera thermal.
    useCameras(1, CameraInterface::kThermalTypeBit);
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        // The screen is built anew in each language, so its captions are made in it.
        setLanguage(lan);
        makeScreen();
        openScreen();
        goTo(1);
        // Gain and gamma boxes carry the thermal captions, translated in the "QWidget" context.
        EXPECT_EQ(screen->eBoxGain->captionLabel()->text(), QCoreApplication::translate("QWidget", "温度范围"));
        EXPECT_EQ(screen->eBoxGamma->captionLabel()->text(), QCoreApplication::translate("QWidget", "距离"));
        if (lan == 1) {
            EXPECT_EQ(screen->eBoxGain->captionLabel()->text(), QStringLiteral("Temp. range"));
        }
        render(screen, QStringLiteral("settings_thermal_camera"));
        EXPECT_EQ(textFitFailures(screen->eBoxGain), "");
        EXPECT_EQ(textFitFailures(screen->eBoxGamma), "");
        // Hidden before the next language's screen is made.
        screen->hide();
    }
}

// The new messages fit the message box in every language.
TEST_F(ApplyTest, MessagesFitTheMessageBox)
{
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        // Row 687 and both refusal texts, the latter translated from their language 0 source.
        const QString texts[] = {lanStr(687), QCoreApplication::translate("QWidget", kAiRefusal.toUtf8()),
                                 QCoreApplication::translate("QWidget", kNoCamera.toUtf8())};
        int i = 0;
        for (const QString& text : texts) {
            // A fresh box per text, parented to the main window.
            WarnBox box(window.get());
            box.setText(text);
            box.show();
            QApplication::processEvents();
            render(&box, QStringLiteral("settings_apply_message%1").arg(i++));
            EXPECT_EQ(textFitFailures(&box), "") << text.toStdString();
            box.hide();
        }
    }
}

// ---------------------------------------------------------------------------
// Camera page setters

TEST_F(ApplyTest, CameraSwitchAlternatesAndSendsNothingAgain)
{
    start(2, 1);
    EXPECT_EQ(screen->curCamera, 0);
    // With two cameras each tap alternates between 0 and 1 and tells the main window.
    qntest::tap(screen->btnChangeCamera);
    EXPECT_EQ(screen->curCamera, 1);
    EXPECT_EQ(window->curCamera(), 1);
    EXPECT_TRUE(window->calls().contains("ChangeCammer"));
    // Gain 21, from SetUp's 20 + c, shows camera 1 is on the page.
    EXPECT_EQ(screen->eBoxGain->value(), 21);
    qntest::tap(screen->btnChangeCamera);
    EXPECT_EQ(screen->curCamera, 0);
    EXPECT_EQ(window->curCamera(), 0);
    EXPECT_EQ(screen->eBoxGain->value(), 20);
    for (CammerWidget* v : views)
        EXPECT_EQ(setterCalls(callTexts(v)), QStringList()) << v->channel().cameraIndex;

    // Each editor previews on the camera shown, and only there.
    qntest::tap(screen->btnChangeCamera);
    clearAllCalls();
    screen->eBoxGain->setValue(25);
    screen->eBoxSharp->setValue(6);
    screen->eBoxContrast->setValue(101);
    screen->eBoxGamma->setValue(111);
    screen->eBox3DNoise->setValue(4);
    tapSwitch(screen->cBoxHMirror);
    tapSwitch(screen->cBoxVMirror);
    tapSwitch(screen->cBox2DNoise);
    tapSwitch(screen->cBoxColor);
    const QStringList calls = setterCalls(callTexts(view(1)));
    // Sent in edit order, one call per editor; 3D and 2D noise go out as SetParams.
    EXPECT_EQ(calls.mid(0, 4), (QStringList{"SetAdjustPlus(25)", "SetSharp(6)", "SetContrast(101)", "SetGamma(111)"}));
    EXPECT_EQ(calls.value(4), setParams(SET_PARAM_3D_NOISE, 4));
    EXPECT_EQ(calls.mid(5, 2), (QStringList{"SetHMirror(true)", "SetVMirror(true)"}));
    EXPECT_EQ(calls.value(7), setParams(SET_PARAM_2D_NOISE, 1));
    EXPECT_EQ(calls.size(), 8) << "the colour switch waits for a restart";
    EXPECT_EQ(setterCalls(callTexts(view(0))), QStringList());
    EXPECT_EQ(bak.gain[1], 25);
    EXPECT_EQ(bak.isColors[1], 1);
    EXPECT_EQ(bak.gain[0], 20);

    // One-shot white balance: the camera shown, when it is a colour camera.
    view(1)->channel().colorMode = true;
    qntest::tap(screen->btnOnceWB);
    view(1)->channel().colorMode = false;
    qntest::tap(screen->btnOnceWB);
    EXPECT_EQ(ops(view(1)).count("SetOnceWB"), 1);
    EXPECT_EQ(ops(view(0)).count("SetOnceWB"), 0);

    // Declined: camera 1 gets its live values back.
    clearAllCalls();
    prompts().expectQuestion(false);
    tapAccept();
    const QStringList back = setterCalls(callTexts(view(1)));
    // Camera 1 gets its live values back; camera 0 stays untouched.
    for (const char* call : {"SetAdjustPlus(21)", "SetSharp(5)", "SetContrast(100)", "SetGamma(110)",
                             "SetHMirror(false)", "SetVMirror(false)"})
        EXPECT_TRUE(back.contains(call)) << call << ": " << back.join(' ').toStdString();
    EXPECT_EQ(setterCalls(callTexts(view(0))), QStringList());
}

TEST_F(ApplyTest, OneCameraHasNoSwitch)
{
    start(1, 1);
    // With one camera the switch button changes nothing.
    qntest::tap(screen->btnChangeCamera);
    EXPECT_EQ(screen->curCamera, 0);
    EXPECT_FALSE(window->calls().contains("ChangeCammer"));
}

TEST_F(ApplyTest, RestoredDefaultsReachTheCameraAndADeclineUndoesThem)
{
    useDatabases();
    // Defaults handed to the simulated plug-in for its camera.
    QJsonObject more{{"defaults", QJsonObject{{"exposeTime", 55},
                                              {"adjustPlus", 12},
                                              {"sharp", 3},
                                              {"contrast", 70},
                                              {"gamma", 90},
                                              {"saturation", 20},
                                              {"isHMirror", 1},
                                              {"isWDR", 0}}}};
    useCameras(1, 0, more);
    makeScreen();
    openScreen();
    storedBefore = storedParams();
    goTo(1);
    clearAllCalls();

    // Refused first: nothing happens.
    prompts().expectQuestion(false);
    qntest::tap(screen->btnRestoreDefault);
    EXPECT_EQ(bak, live);
    EXPECT_EQ(setterCalls(callTexts(view(0))), QStringList());

    prompts().expectQuestion(true);
    qntest::tap(screen->btnRestoreDefault);
    EXPECT_EQ(bak.exposeTime[0], 55);
    EXPECT_EQ(bak.saturation[0], 20);
    EXPECT_EQ(bak.isHMirror[0], 1);
    // isWDR 0 in the defaults turns automatic brightness off in the working copy.
    EXPECT_EQ(bak.isAutoWDR, 0);
    EXPECT_TRUE(screen->speedResetPending) << "automatic brightness went off";
    const QStringList sent = setterCalls(callTexts(view(0)));
    for (const char* call : {"SetExposeTime(55)", "SetAdjustPlus(12)", "SetSharp(3)", "SetContrast(70)",
                             "SetGamma(90)", "SetWDR(false)"})
        EXPECT_TRUE(sent.contains(call)) << call << ": " << sent.join(' ').toStdString();
    EXPECT_FALSE(sent.contains("SetHMirror(true)")) << "click-driven switches are not sent again";
    EXPECT_TRUE(screen->cBoxHMirror->isChecked());

    clearAllCalls();
    prompts().expectQuestion(false);
    tapAccept();
    const QStringList back = setterCalls(callTexts(view(0)));
    // The decline sends every live value back, automatic brightness together with the speed.
    for (const char* call : {"SetExposeTime(30)", "SetAdjustPlus(20)", "SetSharp(5)", "SetContrast(100)",
                             "SetGamma(110)", "SetHMirror(false)", "SetWDR(true)", "CameraSetSpeed(2)"})
        EXPECT_TRUE(back.contains(call)) << call << ": " << back.join(' ').toStdString();
    EXPECT_TRUE(back.contains(setParams(SET_PARAM_SATURATION, 40))) << "saturation back too: " << back.join(' ').toStdString();
    EXPECT_EQ(bak, live);
    EXPECT_EQ(storedParams(), storedBefore);
}

// The station hides the screen while the defaults question is open (an NG
// alarm) and sets the cameras back to the live set. The yes used to send
// the defaults to the camera and into the working copy of a screen nobody
// would confirm or decline any more; now it sends nothing.
TEST_F(ApplyTest, DefaultsAnsweredAfterTheStationHidTheScreenReachNothing)
{
    useDatabases();
    useCameras(1, 0, QJsonObject{{"defaults", QJsonObject{{"exposeTime", 55}, {"adjustPlus", 12}}}});
    makeScreen();
    openScreen();
    goTo(1);
    clearAllCalls();

    prompts().expectQuestion(true);
    // The hide happens while the question is on screen; the yes arrives after it.
    prompts().whileShown([this] { screen->hide(); });
    qntest::tap(screen->btnRestoreDefault);
    prompts().verifyAndReset();

    EXPECT_TRUE(screen->isHidden());
    EXPECT_EQ(bak, live);
    // Not even the camera's restore call is made.
    EXPECT_FALSE(ops(view(0)).contains(QStringLiteral("RestoreDefaultSettings")));
    EXPECT_EQ(setterCalls(callTexts(view(0))), QStringList());
}

// The views read the working copy while this screen shows, the live set
// otherwise.
TEST_F(ApplyTest, ViewsReadTheWorkingCopyOnlyWhileTheScreenShows)
{
    start(1, 1);
    bak.gain[0] = 44;
    clearAllCalls();
    // Read while the screen shows: the gain comes from the working copy, 44.
    view(0)->SetAdjustPlus();
    // Hidden for a page of its own: the working copy keeps its 44.
    screen->hideOwn();
    view(0)->SetAdjustPlus();
    // The second read, after hideOwn, gets the live 20.
    EXPECT_EQ(setterCalls(callTexts(view(0))), (QStringList{"SetAdjustPlus(44)", "SetAdjustPlus(20)"}));
    EXPECT_EQ(bak.gain[0], 44);
}

// Hidden by the station without a confirm (an NG alarm, an area
// generation): the previews go back as a decline sends them back, and the
// working copy is the live set again.
TEST_F(ApplyTest, HiddenByTheStationSetsThePreviewsBack)
{
    start(2, 1);
    screen->eBoxExposeTime->setValue(45);
    showCamera(1);
    screen->eBoxGain->setValue(50);
    screen->eBoxSaturation->setValue(60);
    clearAllCalls();

    // The station's hide: camera 0 gets its exposure back, camera 1 its gain and saturation, in
    // that order.
    screen->hide();
    EXPECT_EQ(setterCalls(callTexts(view(0))), QStringList{"SetExposeTime(30)"});
    EXPECT_EQ(setterCalls(callTexts(view(1))), (QStringList{"SetAdjustPlus(21)", setParams(SET_PARAM_SATURATION, 40)}));
    EXPECT_EQ(bak.exposeTime[0], 30);
    EXPECT_EQ(bak.gain[1], 21);
    EXPECT_EQ(storedParams(), storedBefore);

    // Hidden with the main window only: nothing is set back.
    openScreen();
    showCamera(0);
    screen->eBoxExposeTime->setValue(46);
    clearAllCalls();
    // Hiding only the main window keeps the previews and the working copy.
    window->hide();
    QApplication::processEvents();
    EXPECT_TRUE(setterCalls(callTexts(view(0))).isEmpty());
    EXPECT_EQ(bak.exposeTime[0], 46);
}

// An NG alarm hides the screen while the save question is open: the edits
// wait for the answer, and "yes" stores and records them as confirmed.
TEST_F(ApplyTest, AHideWhileTheSaveQuestionIsOpenKeepsTheConfirmedEdits)
{
    start(1, 1);
    typeValue(screen->eBoxExposeTime, QStringLiteral("45"));
    ASSERT_EQ(bak.exposeTime[0], 45);
    clearAllCalls();
    prompts().expectQuestion(true);
    // The hide happens while the save question is open; its yes still stores the edits.
    prompts().whileShown([this] { screen->hide(); });
    tapAccept();
    prompts().verifyAndReset();

    EXPECT_EQ(live.exposeTime[0], 45);
    EXPECT_EQ(storedCamera(0).value("exposeTime").toInt(), 45);
    EXPECT_EQ(recordRemarks(QStringLiteral("set"), 1), QStringList{QStringLiteral("修改了系统参数，1号相机曝光时间从30改为45")});
    // The camera keeps the confirmed preview: nothing sent back.
    EXPECT_EQ(setterCalls(callTexts(view(0))), QStringList());
    EXPECT_TRUE(screen->isHidden());
}

}  // namespace
