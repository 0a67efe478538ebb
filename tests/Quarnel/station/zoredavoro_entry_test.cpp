// Entry to the settings screen, the ROI editor and the help pages, template
// resampling and its automatic region, and the manual trigger, on the real
// window with simulated cameras and the board simulator, under Xvfb. Pages of
// later subsystems are plain widgets handed to the window; the editor and
// the account guard are the test doubles.

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QWidget>

#include <opencv2/imgproc.hpp>

#include "alarmwarnbox.h"
#include "cameramanager.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "channelfiles.h"
#include "colorbutton.h"
#include "controlport.h"
#include "dialog.h"
#include "globals.h"
#include "indexbutton.h"
#include "iostatuswidget.h"
#include "kitglobals.h"
#include "kittextfit.h"
#include "mainio.h"
#include "miscfunc.h"
#include "numberinput.h"
#include "panels.h"
#include "parametermanager.h"
#include "shapescale.h"
#include "stationlanguage.h"
#include "boardwindowtest.h"
#include "textrows.h"

namespace {

using wintest::simCamera;

// Drives the real window through table-driven cases. Each row arranges state (the accounts
// setting, the login answer, whether a fake ROI editor exists, pages already open), calls one
// entry slot, and compares the result with the row: the login and capture actions the fake account
// guard recorded, the editor's calls, and the cycle's state. The fixture's start builds the
// simulated cameras and the board, shows the window and routes each record signal into the guard
// and into a list of remarks, so resample records can be checked as text. Resampling tests follow
// marks, ignore masks on disk and templates through a board pulse. Automatic-region tests rebuild
// the expected polygon with OpenCV in referenceRegion and compare it vertex by vertex. Trigger
// tests check pendingDetect and the message shown, and the last test grabs every box in each
// language and collects text-fit faults.
constexpr int kRowAskResample = 137;
constexpr int kRowResample = 139;
// Bit of the lamp word that the stopped resample row switches off first and expects back on
// afterwards, read through `led >> kLampDetecting`.
constexpr int kLampDetecting = 4;
// Number of station languages the box test walks: indices 0 to 6 go to useStationLanguage, and the
// test ends back on 0.
constexpr int kLanguages = 7;

// A plain page as start-up hands them over.
QWidget* page(QWidget* window, bool visible)
{
    // Parented to the window, so it is deleted with it at the latest. Rows that hand such a page
    // to a window pointer delete it themselves and null the pointer, so the next row starts
    // without it.
    auto* widget = new QWidget(window);
    widget->setGeometry(100, 100, 200, 200);
    // Visibility is what the rows vary: a visible page stands for an open screen, a hidden one for
    // a screen handed over but not shown.
    widget->setVisible(visible);
    return widget;
}

// Answers the yes/no question after doing what happened while it was open.
class ActingPrompt : public PromptHook
{
public:
    // The callback runs while the question would be open, so a row can change the station between
    // the slot asking and the slot reading the answer.
    explicit ActingPrompt(std::function<void()> meanwhile) : _meanwhile(std::move(meanwhile)) {}
    PromptAnswer prompt(const PromptRequest& request) override
    {
        // Only questions trigger the callback; plain messages get the same answer without it.
        if (request.kind == PromptKind::Question)
            _meanwhile();
        // Result 1 is the answer the refusal table treats as yes.
        return PromptAnswer{1, QString()};
    }

private:
    std::function<void()> _meanwhile;
};

class EntryTest : public wintest::BoardWindowTest
{
protected:
    // Puts back the shared prompt double and clears gFromTrain, two globals that tests here
    // replace or set, before the base fixture's own teardown.
    void TearDown() override
    {
        PromptHook::install(&qntest::prompts());
        gFromTrain = 0;
        wintest::BoardWindowTest::TearDown();
    }

    // A shown window over `cameras` simulated cameras of `size`.
    ZoReDavoro* start(int cameras = 1, QSize size = QSize(64, 48), bool color = false)
    {
        QJsonArray list;
        QStringList saved;
        for (int i = 0; i < cameras; ++i) {
            // The number is padded to three digits with zeros, giving SIMENT001, SIMENT002 and so
            // on, one serial a camera.
            const QString sn = QStringLiteral("SIMENT%1").arg(i + 1, 3, 10, QLatin1Char('0'));
            QJsonObject settings{{"width", size.width()}, {"height", size.height()}};
            // The colour key is only added when asked, so grey cameras carry width and height
            // alone.
            if (color)
                settings.insert(QStringLiteral("color"), true);
            list.append(simCamera(sn, settings));
            saved << sn;
        }
        useCameras(list, 1, saved);
        // A failed start returns null. Every test asserts on that before it touches window.
        if (!startWithBoard())
            return nullptr;
        window->show();
        // Each record signal feeds the fake guard, whose capture actions the rows compare, and
        // appends its remarks to photoRecords, one entry a signal. Index 1 is therefore the second
        // record's text.
        QObject::connect(window, &ZoReDavoro::sigRecordOperate, window,
                         [this](RECORD_ACTION action, stru_recordInfo info) {
                             guard.slotCameraCapture(action, info);
                             photoRecords << info.remarks;
                         });
        return window;
    }

    // Resample marks of a camera as bits.
    int marks(int camera) const
    {
        // Bit d is set when detection d of the camera waits for resampling, and only the first
        // eight detections are read. Example: product and cavity pending give 0b11, cavity alone
        // 0b10.
        int bits = 0;
        for (int d = 0; d < 8; ++d)
            if (window->cammerWidgets[camera]->channel().reTrainPending[d])
                bits |= 1 << d;
        return bits;
    }

    // Keeps every login and capture action ever asked. Tests compare only the tail after the
    // counts taken before the act, using mid.
    qntest::FakeAccountGuard guard;
    QStringList photoRecords;
};

// ---- Entry slots ----

struct EntryRow
{
    const char* name;
    // Value given to live.isPswUsed. With 0 the guard still records a single login action, 0.
    int isPswUsed;
    bool granted;
    // Whether a FakeRoiEditor exists during the row. Without one, editorCalls must be empty.
    bool editor;
    std::function<void(ZoReDavoro&)> before;
    std::function<void(ZoReDavoro&)> act;
    // Login actions the slot must ask, as the guard records them. An empty list means no login at
    // all.
    QList<int> logins;
    QList<int> photos;
    QStringList editorCalls;
    // Alarm state the cycle must end in. Rows expecting 3 also check that the button panel and the
    // status strip were hidden.
    int alarmState;
    // True when the slot must copy the settings into the working copy, which shows as bak.numTemp
    // turning from 3 into 7.
    bool workingCopyFilled;
};

TEST_F(EntryTest, EntrySlotsCheckPagesAlarmAndLogin)
{
    const auto none = [](ZoReDavoro&) {};
    const auto settings = [](ZoReDavoro& w) { w.SlotSystemPara(); };
    const auto adjust = [](ZoReDavoro& w) { w.SlotAdjustArea(); };
    const auto alarmImage = [](ZoReDavoro& w) { w.SlotShowAlarmImgae(); };
    // Puts the cycle into alarm state 2 before the act; rows using it expect the state to stay 2.
    const auto ngAlarm = [](ZoReDavoro& w) { wintest::setState(w.cycle).alarmState = 2; };
    const EntryRow rows[] = {
        {"settings without accounts: no right asked", 0, false, false, none, settings, {0}, {1}, {}, 0, true},
        {"settings refused", 1, false, false, none, settings, {0x104}, {}, {}, 0, false},
        {"settings granted", 1, true, false, none, settings, {0x104}, {1}, {}, 0, true},
        {"settings during an NG alarm: login, then nothing", 1, true, false, ngAlarm, settings, {0x104}, {}, {}, 2,
         false},
        {"settings while the editor is open", 1, true, true,
         [](ZoReDavoro& w) { w.drawROIWidget = page(&w, true); }, settings, {}, {}, {}, 0, false},
        {"settings while the I/O names page is open", 1, true, false,
         [](ZoReDavoro& w) { w.customIONameWidget = page(&w, true); }, settings, {}, {}, {}, 0, false},
        {"settings with the settings screen handed over but hidden", 0, false, false,
         [](ZoReDavoro& w) { w.wizardParaWidget = page(&w, false); }, settings, {0}, {1}, {}, 0, true},
        {"editor granted", 1, true, true, none, adjust, {0x204}, {1}, {"Reset(0)"}, 3, false},
        {"editor without accounts", 0, false, true, none, adjust, {0}, {1}, {"Reset(0)"}, 3, false},
        {"editor refused", 1, false, true, none, adjust, {0x204}, {}, {}, 0, false},
        {"editor during an NG alarm: not even the login", 1, true, true, ngAlarm, adjust, {}, {}, {}, 2, false},
        {"editor while the camera order dialog is open", 1, true, true,
         [](ZoReDavoro& w) { w.widgetChangeCamera = page(&w, true); }, adjust, {}, {}, {}, 0, false},
        {"editor not there yet: the station stays as it is", 1, true, false, none, adjust, {0x204}, {1}, {}, 0,
         false},
        {"alarm pictures: no login, NG source", 1, false, true, none, alarmImage, {}, {},
         {"Reset(0)", "setSource(4)"}, 3, false},
        {"alarm pictures during an NG alarm", 1, true, true, ngAlarm, alarmImage, {}, {}, {}, 2, false},
    };
    // One window serves every row, so the loop resets the alarm state, the panels and the pages
    // itself.
    ASSERT_NE(start(), nullptr);
    for (const EntryRow& row : rows) {
        SCOPED_TRACE(row.name);
        live.isPswUsed = row.isPswUsed;
        // live and bak start apart, 7 against 3, so the check after the act tells whether the slot
        // filled the working copy from live.
        live.numTemp = 7;
        bak.numTemp = 3;
        guard.setLoginResult(row.granted);
        // A fresh editor for each row, destroyed at the end of the iteration, so its calls list
        // holds only this row's calls.
        std::unique_ptr<qntest::FakeRoiEditor> editor;
        if (row.editor)
            editor = std::make_unique<qntest::FakeRoiEditor>();
        const int loginsBefore = guard.loginActions().size();
        const int photosBefore = guard.captureActions().size();
        // Reset each row because the NG rows set state 2 and the editor rows leave it at 3.
        wintest::setState(window->cycle).alarmState = 0;
        // The panels are shown first so that the hidden checks for state 3 prove the slot hid
        // them.
        if (window->indexButton)
            window->indexButton->show();
        if (window->ioStatusWidget)
            window->ioStatusWidget->show();
        row.before(*window);

        row.act(*window);

        EXPECT_EQ(guard.loginActions().mid(loginsBefore), row.logins);
        EXPECT_EQ(guard.captureActions().mid(photosBefore), row.photos);
        // Without an editor there is nothing to record calls, so the row must expect none.
        EXPECT_EQ(editor ? editor->calls() : QStringList(), row.editorCalls);
        EXPECT_EQ(window->cycle->state().alarmState, row.alarmState);
        EXPECT_EQ(bak.numTemp, row.workingCopyFilled ? 7 : 3) << "working copy";
        if (row.alarmState == 3 && window->indexButton) {
            EXPECT_FALSE(window->indexButton->isVisible()) << "button panel hidden";
        }
        if (row.alarmState == 3 && window->ioStatusWidget) {
            EXPECT_FALSE(window->ioStatusWidget->isVisible()) << "status strip hidden";
        }
        // Deletes any page the row's before step handed over and nulls the pointer. Deleting a
        // null pointer does nothing, so rows that handed nothing are fine.
        for (QWidget** p : {&window->drawROIWidget, &window->wizardParaWidget, &window->customIONameWidget,
                            &window->widgetChangeCamera}) {
            delete *p;
            *p = nullptr;
        }
    }
}

TEST_F(EntryTest, SettingsScreenOpensOverFoldedPanel)
{
    live.isPswUsed = 0;
    live.isUseMScale = 1;
    ASSERT_NE(start(), nullptr);
    // Handed over hidden, so the slot has to show it itself.
    window->wizardParaWidget = page(window, false);
    if (window->indexButton) {
        // Forces the panel open, so the test can check that opening the settings folds it away.
        window->indexButton->isShown = true;
        window->indexButton->ShowHide(1);
    }
    window->SlotSystemPara();
    EXPECT_TRUE(window->wizardParaWidget->isVisible());
    // With isUseMScale set the zoom slider exists, and the settings screen must cover it.
    EXPECT_FALSE(window->scaleSlider->isVisible()) << "zoom slider hidden";
    if (window->indexButton) {
        EXPECT_FALSE(window->indexButton->isShown) << "the panel folded away";
    }

    // A second press while it is open does nothing.
    window->SlotSystemPara();
    // Only the first press asked a login: the guard holds a single action, 0, for both presses.
    EXPECT_EQ(guard.loginActions(), QList<int>{0});
}

TEST_F(EntryTest, HelpAndKeypadPress)
{
    ASSERT_NE(start(), nullptr);
    // With helpWidget still null, the press must return without showing or crashing.
    window->SlotHelp();  // nothing handed over yet
    window->helpWidget = page(window, false);
    window->SlotHelp();
    EXPECT_TRUE(window->helpWidget->isVisible());
    window->helpWidget->hide();

    // A press on the window's free area puts the open keypads away.
    ASSERT_NE(gpNumPad, nullptr);
    gpNumPad->show();
    ASSERT_TRUE(gpNumPad->isVisible());
    // The point at the window's top centre is on the window itself, away from the pages placed at
    // 100, 100, so the press reaches the window's own handler.
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, QPoint(window->width() / 2, 5));
    EXPECT_FALSE(gpNumPad->isVisible());
}

struct CheckAreaRow
{
    const char* name;
    int isPswUsed;
    bool granted;
    bool editor;
    bool opens;
};

TEST_F(EntryTest, CheckAreaOpensTheEditorOrResumesDetection)
{
    const CheckAreaRow rows[] = {
        {"granted: the editor takes over", 1, true, true, true},
        {"accounts off: the editor takes over", 0, false, true, true},
        {"refused: detection goes on and counts again", 1, false, true, false},
        {"no editor yet: detection goes on and counts again", 0, false, false, false},
    };
    ASSERT_NE(start(), nullptr);
    for (const CheckAreaRow& row : rows) {
        SCOPED_TRACE(row.name);
        live.isPswUsed = row.isPswUsed;
        guard.setLoginResult(row.granted);
        std::unique_ptr<qntest::FakeRoiEditor> editor;
        if (row.editor)
            editor = std::make_unique<qntest::FakeRoiEditor>();
        // A visible settings page each row; every case expects CheckArea to hide it.
        window->wizardParaWidget = page(window, true);
        // Starts from a stopped cycle (runState 3) in a resampling evaluation (detectKind 1) with
        // the show timer running. Both outcomes then show as a change: the editor stops the timer,
        // the resume sets runState 1 and detectKind 0.
        wintest::setState(window->cycle).alarmState = 0;
        wintest::setState(window->cycle).runState = 3;
        wintest::setState(window->cycle).detectKind = 1;
        gFromTrain = 0;
        window->showTimer->start();
        if (window->ioStatusWidget)
            window->ioStatusWidget->show();

        window->CheckArea(false);
        // Read before any event runs: CheckArea alone leaves detectKind at 1. The difference
        // between the two paths only appears after processEvents.
        EXPECT_EQ(window->cycle->state().detectKind, 1) << "the evaluation under way stays uncounted";
        // Lets the queued work CheckArea started run, after which the editor and resume paths
        // part.
        QCoreApplication::processEvents();

        EXPECT_FALSE(window->wizardParaWidget->isVisible()) << "the settings screen goes";
        if (row.opens) {
            // The editor was reset once, the cycle is in state 3 and gFromTrain marks the entry
            // from resampling.
            EXPECT_EQ(editor->calls(), QStringList{"Reset(0)"});
            EXPECT_EQ(window->cycle->state().alarmState, 3);
            EXPECT_EQ(gFromTrain, 1);
            EXPECT_FALSE(window->showTimer->isActive());
            EXPECT_EQ(window->cycle->state().detectKind, 1) << "the editor's return ends the resampling";
            if (window->ioStatusWidget) {
                EXPECT_TRUE(window->ioStatusWidget->isVisible()) << "the status strip stays";
            }
        } else {
            EXPECT_EQ(editor ? editor->calls() : QStringList(), QStringList());
            // Resuming means running again (runState 1) and counting again (detectKind 0), with no
            // editor call and no alarm.
            EXPECT_EQ(window->cycle->state().runState, 1);
            EXPECT_EQ(window->cycle->state().detectKind, 0);
            EXPECT_EQ(gFromTrain, 0);
            EXPECT_EQ(window->cycle->state().alarmState, 0);
        }
        // The page is made again at the top of the next row, so the old one goes here.
        delete window->wizardParaWidget;
        window->wizardParaWidget = nullptr;
    }
    gFromTrain = 0;
}

// ---- Resampling ----

struct ReTrainRow
{
    const char* name;
    int cameras;
    int isSeparateSampling;
    // Turned into curCamera below: -1 maps to numCamera, the tiled view, and any other value is a
    // zero-based camera.
    int fullScreen;  // curCamera; -1 all tiled
    int isUse0;
    bool stopped;
    // Expected marks() bits for each camera, in camera order.
    std::vector<int> marks;  // per camera
    // Remarks of the second record: the scope text (all cameras, or camera N from 1) followed by
    // the resample row's text.
    QString record;
};

TEST_F(EntryTest, ResamplingMarksTheCamerasConcerned)
{
    const QString all = lanStr(textrow::kAllCameras) + lanStr(kRowResample);
    // Separate sampling with camera 2 full screen (curCamera 1) marks only that camera, 0b11, and
    // the record names camera 2. Shared sampling marks every camera whatever is full screen.
    // Without product detection only bit 1, the cavity, is set.
    const ReTrainRow rows[] = {
        {"one camera, both detections", 1, 0, 0, 1, false, {0b11}, all},
        {"product detection not in use: only the cavity mark", 1, 0, 0, 0, false, {0b10}, all},
        {"separate sampling, camera 2 full screen", 3, 1, 1, 1, false, {0, 0b11, 0},
         lanStr(textrow::kCameraN).arg(2) + lanStr(kRowResample)},
        {"separate sampling, all tiled", 3, 1, -1, 1, false, {0b11, 0b11, 0b11}, all},
        {"shared sampling, camera 3 full screen", 3, 0, 2, 1, false, {0b11, 0b11, 0b11}, all},
        {"started while stopped", 2, 0, -1, 1, true, {0b11, 0b11}, all},
    };
    for (const ReTrainRow& row : rows) {
        SCOPED_TRACE(row.name);
        setMode(0, row.isUse0);
        live.isPswUsed = 1;
        live.isSeparateSampling = row.isSeparateSampling;
        live.isStopCutOutput4 = 1;
        guard.setLoginResult(true);
        // Each row starts its own window because the camera count changes between rows.
        ASSERT_NE(start(row.cameras), nullptr);
        ASSERT_EQ(numCamera, row.cameras);
        qntest::FakeRoiEditor editor;
        window->curCamera = row.fullScreen < 0 ? numCamera : row.fullScreen;
        for (int c = 0; c < numCamera; ++c) {
            CammerWidget* view = window->cammerWidgets[c];
            // Each channel is dirtied first: allOK and roiOK[1][5] false, and ignore mask 1 all
            // 255. The checks below then tell which cameras the resample reset.
            view->channel().allOK = false;
            view->channel().roiOK[1][5] = false;
            view->channel().ignoreMask[1].assign(size_t(view->channel().pixelCount), 255);
        }
        if (row.stopped) {
            // The stop must leave runState 3, and the lamp is switched off, so that runState 1 and
            // the lamp lit afterwards prove the resample restarted detection.
            window->cycle->post(CycleEvent::Stop);
            ASSERT_EQ(window->cycle->state().runState, 3);
            LEDOnOff(kLampDetecting, 0);
        }
        photoRecords.clear();
        // Mask files are deleted first, so a file existing afterwards proves the resample wrote
        // it. The folders count cameras and detections from 1.
        for (int c = 1; c <= 3; ++c)
            for (int d = 1; d <= 2; ++d)
                QFile::remove(programDir.filePath(QStringLiteral("cammer%1%2/ignorepoint.bmp").arg(c).arg(d)));
        const int loginsBefore = guard.loginActions().size();
        const int photosBefore = guard.captureActions().size();
        qntest::prompts().expectQuestion(true);

        window->SlotReTrain();

        EXPECT_EQ(qntest::prompts().shownTexts().value(0), lanStr(kRowAskResample));
        EXPECT_EQ(guard.loginActions().mid(loginsBefore), QList<int>{0x402});
        // Two capture actions, 1 then 6, one record each; photoRecords.value(1) is the second
        // record's remarks.
        EXPECT_EQ(guard.captureActions().mid(photosBefore), (QList<int>{1, 6}));
        EXPECT_EQ(photoRecords.value(1), row.record);
        // The editor is asked exactly once to delete all templates.
        EXPECT_EQ(editor.calls(), QStringList{"SlotTempDeleteAll"});
        EXPECT_EQ(window->cycle->state().detectKind, 1);
        EXPECT_EQ(window->cycle->state().runState, 1);
        if (row.stopped) {
            EXPECT_TRUE((led >> kLampDetecting) & 1) << "lamp 4 on";
        }
        const int shownDetect = window->cycle->state().curDetect;
        // The cycle shows detection 0 when product detection is in use, else detection 1.
        EXPECT_EQ(shownDetect, row.isUse0 ? 0 : 1);
        for (int c = 0; c < numCamera; ++c) {
            SCOPED_TRACE(c);
            CammerWidget* view = window->cammerWidgets[c];
            EXPECT_EQ(marks(c), row.marks[size_t(c)]);
            const bool concerned = row.marks[size_t(c)] != 0;
            EXPECT_EQ(view->channel().allOK, concerned);
            EXPECT_EQ(view->channel().roiOK[1][5], concerned);
            // A camera whose mark for the shown detection is set shows state 16, any other camera
            // 1, and status register 20 + camera must carry the same value. Example: marks 0b10
            // with shownDetect 1 gives bit 1 set, so 16.
            const int state = (row.marks[size_t(c)] >> shownDetect) & 1 ? 16 : 1;
            EXPECT_EQ(view->detectState, state);
            EXPECT_EQ(registers.status(20 + c), state);
            for (int d = 0; d < 2; ++d) {
                const QString file =
                    programDir.filePath(QStringLiteral("cammer%1%2/ignorepoint.bmp").arg(c + 1).arg(d + 1));
                EXPECT_EQ(QFileInfo::exists(file), concerned) << file.toStdString();
                if (concerned) {
                    QImage mask(file);
                    // The stored mask must equal an all-zero grey image of the camera's size, so
                    // no pixel stays ignored.
                    EXPECT_TRUE(mask.convertToFormat(QImage::Format_Grayscale8) == [&] {
                        QImage clear(view->channel().imageWidth, view->channel().imageHeight, QImage::Format_Grayscale8);
                        clear.fill(0);
                        return clear;
                    }()) << "nothing ignored";
                }
            }
            if (concerned) {
                // The in-memory mask 1 that was set to 255 above must now be all zero for each
                // camera concerned.
                EXPECT_TRUE(std::all_of(view->channel().ignoreMask[1].begin(), view->channel().ignoreMask[1].end(),
                                        [](unsigned char v) { return v == 0; }));
            }
        }
        // Checks that the expected question came and clears the shared double for the next row.
        qntest::prompts().verifyAndReset();
        dropWindow();
    }
}

struct ReTrainRefusal
{
    const char* name;
    int isPswUsed;
    bool granted;
    std::function<void(ZoReDavoro&)> before;
    // With 1 the yes comes from ActingPrompt after meanwhile ran; with -1 no expectation is set.
    int answer;  // -1 no question; 0 no; 1 yes with `meanwhile`
    std::function<void(ZoReDavoro&)> meanwhile;
    // Login actions the slot must ask; the settings-open row expects none.
    QList<int> logins;
    // Capture actions expected. A declined or interrupted question gives 1 then 4 and no photo; a
    // refused login gives none.
    QList<int> photos;
};

TEST_F(EntryTest, ResamplingEndsWithoutChangesWhenRefused)
{
    const auto none = [](ZoReDavoro&) {};
    const ReTrainRefusal rows[] = {
        {"login refused", 1, false, none, -1, none, {0x402}, {}},
        {"question declined: the face camera closes again", 1, true, none, 0, none, {0x402}, {1, 4}},
        {"accounts off, question declined", 0, false, none, 0, none, {0}, {1, 4}},
        {"NG alarm during the question", 1, true, none, 1, [](ZoReDavoro& w) { wintest::setState(w.cycle).alarmState = 2; }, {0x402},
         {1, 4}},
        {"editor opened during the question", 1, true, none, 1,
         [](ZoReDavoro& w) { w.drawROIWidget = page(&w, true); }, {0x402}, {1, 4}},
        {"settings screen open before", 1, true, [](ZoReDavoro& w) { w.wizardParaWidget = page(&w, true); }, -1,
         none, {}, {}},
        // The yes comes after the account that was granted the right left.
        {"logged out during the question", 1, true, none, 1,
         [this](ZoReDavoro&) { guard.changeAccount(QString(), 0); }, {0x402}, {1, 4}},
    };
    ASSERT_NE(start(), nullptr);
    for (const ReTrainRefusal& row : rows) {
        SCOPED_TRACE(row.name);
        live.isPswUsed = row.isPswUsed;
        guard.setLoginResult(row.granted);
        const int loginsBefore = guard.loginActions().size();
        const int photosBefore = guard.captureActions().size();
        wintest::setState(window->cycle).alarmState = 0;
        wintest::setState(window->cycle).detectKind = 0;
        row.before(*window);
        // The raw pointer is copied into the callback, which runs while the slot is still inside
        // its question.
        ZoReDavoro* w = window;
        ActingPrompt acting([&row, w] { row.meanwhile(*w); });
        // ActingPrompt is installed only for yes rows, and the shared double is told to decline
        // for no rows.
        if (row.answer == 1)
            PromptHook::install(&acting);
        else if (row.answer == 0)
            qntest::prompts().expectQuestion(false);

        window->SlotReTrain();

        // Restored before the checks, because acting dies at the end of this iteration and must
        // not stay installed.
        PromptHook::install(&qntest::prompts());
        EXPECT_EQ(guard.loginActions().mid(loginsBefore), row.logins);
        EXPECT_EQ(guard.captureActions().mid(photosBefore), row.photos);
        // Whatever stopped the resample, nothing is marked and the evaluation kind stays 0.
        EXPECT_EQ(marks(0), 0);
        EXPECT_EQ(window->cycle->state().detectKind, 0);
        for (QWidget** p : {&window->drawROIWidget, &window->wizardParaWidget}) {
            delete *p;
            *p = nullptr;
        }
    }
}

// An ignore mask that cannot be stored whole (a folder stands in its file's
// place): the resample button says so and changes nothing: no template is
// deleted, no mark set, no record written, and every mask, in memory and on
// disk, keeps the marks a restart would load.
TEST_F(EntryTest, ResamplingWhoseIgnoreMasksCannotBeStoredChangesNothing)
{
    setMode(0, 1);
    live.isPswUsed = 0;
    live.isSeparateSampling = 0;
    ASSERT_NE(start(2), nullptr);
    qntest::FakeRoiEditor editor;
    // Tiled view, so the resample concerns every camera.
    window->curCamera = numCamera;
    const auto maskFile = [this](int c, int d) {
        return programDir.filePath(QStringLiteral("cammer%1%2/ignorepoint.bmp").arg(c + 1).arg(d + 1));
    };
    // Every mask except camera 2's cavity mask is set to 255 and saved. The disk then holds the
    // marks a restart would load, and the later checks can tell whether they were put back.
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* view = window->cammerWidgets[c];
        for (int d = 0; d < 2; ++d) {
            if (c == 1 && d == 1)
                continue;
            view->channel().ignoreMask[d].assign(size_t(view->channel().pixelCount), 255);
            ASSERT_TRUE(view->SaveIgnorePoint(d));
        }
    }
    // The last mask of the last camera cannot be written: every one before it
    // was cleared already and goes back.
    window->cammerWidgets[1]->channel().ignoreMask[1].assign(size_t(window->cammerWidgets[1]->channel().pixelCount), 255);
    QFile::remove(maskFile(1, 1));
    ASSERT_TRUE(QDir().mkpath(maskFile(1, 1) + QStringLiteral("/keep")));
    // Kept so the test can check the failed resample left the run state as it was.
    const int runState = window->cycle->state().runState;
    const int photosBefore = guard.captureActions().size();
    photoRecords.clear();

    // The question is answered yes, then the message telling that the masks could not be stored
    // must follow.
    qntest::prompts().expectQuestion(true);
    qntest::prompts().expectMessage();
    // Pressed through the panel's button, so the button's own connection to the slot is covered
    // too.
    window->indexButton->btnReTrain->click();
    EXPECT_EQ(qntest::prompts().shownTexts(),
              (QStringList{lanStr(kRowAskResample), lanStr(textrow::kIgnoreNotSaved)}));
    qntest::prompts().verifyAndReset();

    EXPECT_EQ(guard.captureActions().mid(photosBefore), (QList<int>{1, 4})) << "the face camera closes, no photo";
    EXPECT_TRUE(editor.calls().isEmpty()) << "no template deleted";
    EXPECT_EQ(window->cycle->state().detectKind, 0);
    EXPECT_EQ(window->cycle->state().runState, runState);
    for (int c = 0; c < numCamera; ++c) {
        SCOPED_TRACE(c);
        CammerWidget* view = window->cammerWidgets[c];
        EXPECT_EQ(marks(c), 0);
        for (int d = 0; d < 2; ++d) {
            SCOPED_TRACE(d);
            // Every mask, including those cleared before the failing one, must be back to all 255
            // in memory.
            EXPECT_TRUE(std::all_of(view->channel().ignoreMask[d].begin(), view->channel().ignoreMask[d].end(),
                                    [](unsigned char v) { return v == 255; }));
            // The blocking folder must still be there; it has no image to read.
            if (c == 1 && d == 1) {
                EXPECT_TRUE(QFileInfo(maskFile(c, d) + QStringLiteral("/keep")).isDir());
                continue;
            }
            const QImage stored = QImage(maskFile(c, d)).convertToFormat(QImage::Format_Grayscale8);
            ASSERT_FALSE(stored.isNull());
            // Opposite corners of each stored mask are still 255, so the files were restored or
            // never cleared.
            EXPECT_EQ(stored.pixelColor(0, 0).red(), 255) << "put back";
            EXPECT_EQ(stored.pixelColor(view->channel().imageWidth - 1, view->channel().imageHeight - 1).red(), 255);
        }
    }
    EXPECT_EQ(photoRecords.filter(lanStr(kRowResample)), QStringList()) << "no resample record";
}

TEST_F(EntryTest, ResamplingWithoutEditorCountsAgainAfterTheNewTemplates)
{
    live.isPswUsed = 0;
    ASSERT_NE(start(), nullptr);
    // Waits until the window is at rest, so the count read next is stable.
    waitAtRest();
    const int cyclesBefore = gAllCycleNum[0].loadRelaxed();
    qntest::prompts().expectQuestion(true);
    window->SlotReTrain();
    // Without an editor the resample marks camera 1's product and cavity and returns.
    ASSERT_EQ(marks(0), 0b11);

    // The first cycle takes the templates; with no editor to open the
    // station goes on detecting.
    pulse(0);
    // Marks cleared and detectKind back at 0 show that the template cycle ran and detection
    // resumed.
    ASSERT_TRUE(qntest::waitFor([&] { return marks(0) == 0 && window->cycle->state().detectKind == 0; }))
        << "marks " << marks(0) << " kind " << window->cycle->state().detectKind;
    // The template cycle must not raise the cycle count of the first camera.
    EXPECT_EQ(gAllCycleNum[0].loadRelaxed(), cyclesBefore) << "the template cycle is not counted";
    EXPECT_EQ(window->cycle->state().runState, 1);

    // The next cycle is judged and counted again.
    QTest::qWait(300);
    pulse(0);
    EXPECT_TRUE(qntest::waitFor([&] { return gAllCycleNum[0].loadRelaxed() == cyclesBefore + 1; }));
}

// A template 0 whose file cannot be written (a folder in its place, as on a
// full disk the write fails) is not taken: the camera goes on with the
// template the next start loads, as an added template that cannot be stored
// is not added. A resample tells the operator and not the monitor link; the
// automatic update after a good cycle logs it.
TEST_F(EntryTest, TemplateZeroThatCannotBeWrittenIsNotTaken)
{
    // Text row of the message a resample must show when a template 0 is not taken.
    constexpr int kRowTemplateNotTaken = 830;
    struct Row
    {
        const char* name;
        bool resample;  // else the automatic update
        int blocked;    // camera 1's detection whose file cannot be written
    };
    // The resample row blocks camera 1's product template, the automatic row its cavity template.
    const Row rows[] = {{"resample", true, 0}, {"automatic update", false, 1}};
    // Copies template 0 of a detection. An empty vector means the channel gave none.
    const auto templateZero = [&](int camera, int detect) {
        const CameraChannel& ch = window->cammerWidgets[camera]->channel();
        std::vector<unsigned char> frame(size_t(ch.frameBytes));
        if (!ch.templateFrame(detect, 0, frame.data()))
            frame.clear();
        return frame;
    };
    const auto templateFile = [&](int camera, int detect) {
        return programDir.filePath(QStringLiteral("cammer%1%2/template0.bmp").arg(camera + 1).arg(detect + 1));
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        live.isPswUsed = 0;
        live.isUpdateTemp = row.resample ? 0 : 1;
        // The folder made at the template file's path before start is what makes that write fail.
        ASSERT_TRUE(QDir().mkpath(templateFile(0, row.blocked)));
        ASSERT_NE(start(2), nullptr);
        waitAtRest();
        qntest::FakeNetworkHub hub;
        qntest::LogCapture log;
        // Camera 1's template must stay as kept, and camera 2's must move away from replaced.
        const std::vector<unsigned char> kept = templateZero(0, row.blocked);
        const std::vector<unsigned char> replaced = templateZero(1, row.blocked);
        // Camera 1 must start with a template, or keeping it would prove nothing.
        ASSERT_FALSE(kept.empty());

        if (row.resample) {
            qntest::prompts().expectQuestion(true);
            window->SlotReTrain();
            ASSERT_EQ(marks(0), 0b11);
        }
        pulse(0);
        // Camera 2's template 0 changing proves the cycle took new frames, beyond the cleared
        // marks.
        ASSERT_TRUE(qntest::waitFor([&] {
            return marks(0) == 0 && marks(1) == 0 && window->cycle->state().detectKind == 0
                   && templateZero(1, row.blocked) != replaced;
        })) << "the cycle ran";
        QTest::qWait(200);

        EXPECT_EQ(templateZero(0, row.blocked), kept) << "camera 1 keeps its template 0";
        EXPECT_TRUE(QFileInfo(templateFile(0, row.blocked)).isDir());
        EXPECT_NE(templateZero(1, row.blocked), replaced) << "camera 2 takes its frame";
        const QString keeps = QStringLiteral("camera 1 detection %1 keeps its template 0").arg(row.blocked + 1);
        // Exactly one warning naming camera 1 and the blocked detection, counted from 1, is logged
        // whatever the row.
        EXPECT_EQ(log.count(QtWarningMsg, keeps), 1) << log.dump();
        // One template each: the camera and the detection as numbers, as the
        // link's agent reads them; anything else shows as "?".
        QStringList told;  // "camera/detection", from 0
        const auto number = [](const QJsonValue& v) {
            return v.isDouble() ? QString::number(v.toInt()) : QStringLiteral("?");
        };
        for (const QJsonObject& sync : hub.syncTempLists())
            told << QStringLiteral("%1/%2").arg(number(sync.value("camera")), number(sync.value("detect")));
        // Sorted so the comparison does not depend on the order the syncs arrived.
        told.sort();
        if (row.resample) {
            EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{lanStr(kRowAskResample), lanStr(kRowTemplateNotTaken)}));
            // Camera 0's detection 0 was blocked, so "0/0" must be missing and the other three
            // templates reported.
            EXPECT_EQ(told, (QStringList{"0/1", "1/0", "1/1"})) << "the link hears of the templates taken only";
        } else {
            EXPECT_TRUE(qntest::prompts().shownTexts().isEmpty());
            // The automatic update tells neither the operator nor the link; the warning above is
            // its only trace.
            EXPECT_TRUE(told.isEmpty());
        }
        qntest::prompts().verifyAndReset();
        dropWindow();
        // Removing the camera folders takes away the blocking folder and the saved templates, so
        // the next row's start begins clean.
        for (int c = 1; c <= 2; ++c)
            for (int d = 1; d <= 2; ++d)
                ASSERT_TRUE(QDir(programDir.filePath(QStringLiteral("cammer%1%2").arg(c).arg(d))).removeRecursively());
    }
}

// ---- Automatic region ----

// Product and cavity templates of a grey camera: a dark mould with a bright
// part in the product picture, plus a few stray pixels. Drawn for 320 x 240
// and scaled to `size`; the strays stay single pixels.
struct TemplatePair
{
    // Product template: the cavity picture plus a bright part and the specks.
    cv::Mat product;
    // Cavity template: a dark mould with one lighter disc, which appears in both pictures and so
    // leaves no difference.
    cv::Mat cavity;
};

TemplatePair fixturePair(QSize size = QSize(320, 240))
{
    // Scale factors from the 320 x 240 drawing to `size`. Example: at 2448 x 2048, at(250, 60)
    // lands on (1912, 512).
    const double sx = size.width() / 320.0;
    const double sy = size.height() / 240.0;
    const auto at = [&](int x, int y) { return cv::Point(int(x * sx), int(y * sy)); };
    TemplatePair pair;
    // Background 40 with a disc of 70 whose radius follows the width scale.
    pair.cavity = cv::Mat(size.height(), size.width(), CV_8UC1, cv::Scalar(40));
    cv::circle(pair.cavity, at(250, 60), int(12 * sx), cv::Scalar(70), cv::FILLED);
    pair.product = pair.cavity.clone();
    // A filled rectangle of 210 and an ellipse of 150 centred on its right edge form the part that
    // differs from the cavity.
    cv::rectangle(pair.product, cv::Rect(at(90, 70), at(200, 150)), cv::Scalar(210), cv::FILLED);
    cv::ellipse(pair.product, at(200, 110), cv::Size(int(30 * sx), int(18 * sy)), 0, 0, 360, cv::Scalar(150),
                cv::FILLED);
    // The specks run from (15, 10) to (72, 143) in drawing units. Steps of 3 and 7 keep them
    // apart, so each stays a single pixel after scaling.
    for (int i = 0; i < 20; ++i) {
        const cv::Point speck = at(15 + 3 * i, 10 + 7 * i);
        // Mat::at takes the row first, hence y before x.
        pair.product.at<uchar>(speck.y, speck.x) = 255;  // isolated specks
    }
    return pair;
}

// A colour camera's frames (4 bytes a pixel) that hold `grey` in byte 0 and
// the same constant in bytes 1 and 2: product and cavity differ only in
// byte 0.
cv::Mat byteZeroFrame(const cv::Mat& grey)
{
    // Four bytes a pixel, as the colour camera's frames hold.
    cv::Mat frame(grey.rows, grey.cols, CV_8UC4);
    const cv::Mat constant(grey.rows, grey.cols, CV_8UC1, cv::Scalar(60));
    const cv::Mat opaque(grey.rows, grey.cols, CV_8UC1, cv::Scalar(255));
    // Byte 0 is the grey picture, bytes 1 and 2 the constant 60 and byte 3 is 255. Product and
    // cavity then differ only in byte 0.
    cv::merge(std::vector<cv::Mat>{grey, constant, constant, opaque}, frame);
    return frame;
}

// The grey the recognition engine measures a colour frame in.
cv::Mat engineGrey(const cv::Mat& frame)
{
    cv::Mat grey(frame.rows, frame.cols, CV_8UC1);
    // Uses the station's own conversion, so the reference region is built on the grey values the
    // engine measures.
    RGBA2Gray(grey.data, reinterpret_cast<int*>(const_cast<uchar*>(frame.data)), frame.cols, frame.rows);
    return grey;
}

// The region worked out here with OpenCV alone: outline and sensitivity.
struct Region
{
    std::vector<cv::Point> outline;
    int sensitivity = 0;
};

Region referenceRegion(const TemplatePair& pair)
{
    cv::Mat d;
    // The reference starts from the absolute difference of the two templates.
    cv::absdiff(pair.product, pair.cavity, d);
    // Caps every difference at 50: unchanged pixels stay 0 and each changed one weighs the same in
    // the morphology.
    cv::Mat t = cv::min(d, 50);
    // A 3 x 3 opening removes the single-pixel specks.
    cv::morphologyEx(t, t, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    // Closing with a 30 pixel ellipse fills gaps inside the part, then opening with the same size
    // drops blobs smaller than it.
    cv::morphologyEx(t, t, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, {30, 30}));
    cv::morphologyEx(t, t, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, {30, 30}));
    // A 50 pixel dilation grows the kept area into the region's margin.
    cv::dilate(t, t, cv::getStructuringElement(cv::MORPH_ELLIPSE, {50, 50}));
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(t, contours, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    Region region;
    // Nothing left after the morphology gives an empty outline and sensitivity 0.
    if (contours.empty())
        return region;
    std::vector<cv::Point> points;
    // Points of all contours go into one set, so the hull spans every kept blob.
    for (const auto& c : contours)
        points.insert(points.end(), c.begin(), c.end());
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull, false);
    // The hull is simplified as a closed polygon with a tolerance of 10 pixels.
    cv::approxPolyDP(hull, region.outline, 10, true);
    const cv::Rect r = cv::boundingRect(region.outline);
    const long long z = cv::countNonZero(d(r));
    const long long m = static_cast<long long>(cv::mean(d(r))[0]);
    // m·w·h/z is roughly the mean over the nonzero pixels of the bounding box; a fifth of it is
    // the sensitivity. Example: a 100 x 100 box with 2500 nonzero pixels and a box mean of 40
    // gives 40·10000/2500 = 160, so 32. m is truncated before the integer division.
    region.sensitivity = static_cast<int>(double(m * r.width * r.height / z) * 0.2);
    return region;
}

void putTemplate(CammerWidget& view, int detect, const cv::Mat& image)
{
    ASSERT_TRUE(image.isContinuous());
    // The image must fill exactly one frame of the channel, so grey and colour templates both
    // match the camera's frame size.
    ASSERT_EQ(image.total() * image.elemSize(), size_t(view.channel().frameBytes));
    ASSERT_TRUE(view.channel().setTemplate(detect, 0, image.data));
    // Marks template 0 of the detection as valid, which the automatic region needs as input.
    view.channel().templateValid[detect][0] = 1;
}

TEST_F(EntryTest, AutomaticRegionMatchesItsOpenCVSteps)
{
    struct Row
    {
        const char* name;
        QSize size;
        bool color;
    };
    const Row table[] = {
        {"grey 320 x 240", QSize(320, 240), false},
        // Wider and taller than the screen: image vertices must not pass
        // through rounded screen ones.
        {"grey 2448 x 2048", QSize(2448, 2048), false},
        {"colour 320 x 240, templates apart only in byte 0", QSize(320, 240), true},
    };
    // Saved because the rows change the global, and it is put back at the end of each row.
    const int oldGrayHue = gisGrayHue;
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        // These two values must come back as the new ROI's second and third parameters.
        live.defect_areaMin = 33;
        live.defect_minWH = 4;
        ASSERT_NE(start(1, row.size, row.color), nullptr);
        // Set after start, so the engine measures the colour frames in grey.
        gisGrayHue = 1;  // the engine measures colour frames in grey
        CammerWidget& view = *window->cammerWidgets[0];
        ASSERT_EQ(bool(view.channel().colorMode), row.color);
        TemplatePair pair = fixturePair(row.size);
        if (row.color) {
            const cv::Mat product = byteZeroFrame(pair.product);
            const cv::Mat cavity = byteZeroFrame(pair.cavity);
            putTemplate(view, 0, product);
            putTemplate(view, 1, cavity);
            // The reference is then computed on the engine's grey of the colour frames, not on the
            // drawn pictures.
            pair = {engineGrey(product), engineGrey(cavity)};
        } else {
            putTemplate(view, 0, pair.product);
            putTemplate(view, 1, pair.cavity);
        }
        const Region expected = referenceRegion(pair);
        // A polygon needs at least three vertices for the comparison to mean anything.
        ASSERT_GE(expected.outline.size(), 3u);

        // One ROI is there already and stays.
        CammerSingleton& store = *view.channel().pSingletonBak;
        // An existing rectangle ROI with function 6 must survive, so the new region goes in as ROI
        // 1.
        store.roiType[0][0] = CammerSingleton::kRoiRect;
        store.funcIndex[0][0] = 6;
        store.roiCount[0] = 1;
        window->curCamera = 0;
        // The edit mode is set here and expected back at 0 after the region is made.
        window->editMode = 2;

        window->AutogenerationRegion(0);

        ASSERT_EQ(store.roiCount[0], 2) << "added as ROI 1";
        EXPECT_EQ(store.roiType[0][0], CammerSingleton::kRoiRect);
        EXPECT_EQ(store.funcIndex[0][0], 6);
        const RePolygon& polygon = store.polygons[0][1];
        EXPECT_EQ(store.roiType[0][1], CammerSingleton::kRoiPolygon);
        EXPECT_EQ(store.funcIndex[0][1], 0);
        ASSERT_EQ(polygon.count, int(expected.outline.size()));
        for (int i = 0; i < polygon.count; ++i) {
            // Camera-pixel vertices must equal the reference exactly, with no rounding through
            // screen points.
            const QPoint p = polygon.imagePoints[i];
            EXPECT_EQ(p, QPoint(expected.outline[size_t(i)].x, expected.outline[size_t(i)].y)) << "vertex " << i;
        }
        EXPECT_TRUE(polygon.IsSelected());
        EXPECT_EQ(store.funcParam1[0][1], expected.sensitivity);
        EXPECT_EQ(store.funcParam2[0][1], 33);
        EXPECT_EQ(store.funcParam3[0][1], 4);
        // The mask covers the bright part and not the stray pixels' corner.
        const double sx = row.size.width() / 320.0;
        const double sy = row.size.height() / 240.0;
        const cv::Mat& mask = view.channel().roiMaskBak[0][1];
        ASSERT_FALSE(mask.empty());
        EXPECT_EQ(mask.cols, polygon.imageRect.width());
        // Drawing point (145, 110) lies inside the rectangle from (90, 70) to (200, 150), so the
        // mask must be 255 there.
        const QPoint centre = QPoint(int(145 * sx), int(110 * sy)) - polygon.imageRect.topLeft();
        EXPECT_EQ(mask.at<uchar>(centre.y(), centre.x()), 255);
        // The first speck, at (15, 10), must fall outside the region's box.
        EXPECT_FALSE(polygon.imageRect.contains(QPoint(int(15 * sx), int(10 * sy)))) << "stray pixels removed";
        EXPECT_EQ(window->editMode, 0);
        EXPECT_EQ(view.curRoi, -1);
        // The live store is untouched; only the editing store pSingletonBak gained the ROI.
        EXPECT_EQ(view.channel().pSingleton->roiCount[0], 0) << "only the editing store changes";
        gisGrayHue = oldGrayHue;
        dropWindow();
    }
}

// The region's camera pixels lived only in memory: the store kept the screen
// vertices and a load rounded them back (x 7 of 2448 camera pixels on 1920
// screen pixels came back as 6), so after a restart the engine's mask was not
// the one the operator had set. They are stored beside the screen vertices.
TEST_F(EntryTest, AutomaticRegionKeepsItsCameraPixelsThroughSaveAndLoad)
{
    const QSize size(2448, 2048);
    ASSERT_NE(start(1, size), nullptr);
    CammerWidget& view = *window->cammerWidgets[0];
    const TemplatePair pair = fixturePair(size);
    putTemplate(view, 0, pair.product);
    putTemplate(view, 1, pair.cavity);
    const Region expected = referenceRegion(pair);
    window->curCamera = 0;
    window->editMode = 2;

    window->AutogenerationRegion(0);

    CammerSingleton& edited = *view.channel().pSingletonBak;
    ASSERT_EQ(edited.roiCount[0], 1);
    const RePolygon& made = edited.polygons[0][0];
    const int n = made.count;
    ASSERT_EQ(n, int(expected.outline.size()));
    const cv::Mat madeMask = view.channel().roiMaskBak[0][0].clone();
    // Turns a stored screen vertex back into camera pixels with the channel's full scales, the way
    // a load without camera pixels would.
    const auto rounded = [&](const RePolygon& polygon, int i) {
        const QPoint p = polygon.points[i];
        return QPoint(roishape::toImage(p.x(), view.channel().fullScaleX), roishape::toImage(p.y(), view.channel().fullScaleY));
    };
    int missed = 0;
    for (int i = 0; i < n; ++i)
        missed += rounded(made, i) != QPoint(expected.outline[size_t(i)].x, expected.outline[size_t(i)].y);
    // At least one vertex must differ after rounding, or this size would not show whether camera
    // pixels are kept.
    ASSERT_GT(missed, 0) << "the rounded way back gives every vertex: nothing to keep";
    ASSERT_TRUE(edited.SaveDatatoDB());

    // A fresh store reads back what was saved, so nothing comes from the edited store's memory.
    auto loaded = std::make_unique<CammerSingleton>(&view.channel(), 0);
    loaded->LoadDtafromDB();
    ASSERT_EQ(loaded->roiCount[0], 1);
    const RePolygon& back = loaded->polygons[0][0];
    ASSERT_EQ(back.count, n);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(QPoint(back.points[i]), QPoint(made.points[i])) << "vertex " << i;
        EXPECT_EQ(QPoint(back.imagePoints[i]), QPoint(expected.outline[size_t(i)].x, expected.outline[size_t(i)].y))
            << "vertex " << i;
    }
    EXPECT_EQ(back.imageRect, made.imageRect);
    // The live mask after the load must match, pixel for pixel, the mask made while editing.
    const cv::Mat& mask = view.channel().roiMask[0][0];
    ASSERT_EQ(mask.size(), madeMask.size());
    EXPECT_EQ(cv::countNonZero(mask != madeMask), 0);

    // The document as a reader without the image vertices leaves it: the
    // screen vertices alone, rounded back as before.
    QJsonArray rois;
    // The ROIs are exported, their image_points are removed, and they are loaded into another
    // store, which must fall back to rounding the screen vertices.
    loaded->GetAllROIs(rois);
    QJsonObject roi = rois.at(0).toObject();
    ASSERT_TRUE(roi.contains(QStringLiteral("image_points")));
    roi.remove(QStringLiteral("image_points"));
    rois.replace(0, roi);
    auto older = std::make_unique<CammerSingleton>(&view.channel(), 0);
    older->SetAllROIs(rois);
    ASSERT_EQ(older->polygons[0][0].count, n);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(QPoint(older->polygons[0][0].imagePoints[i]), rounded(made, i)) << "vertex " << i;
}

TEST_F(EntryTest, AutomaticRegionChangesNothingWithoutItsInputs)
{
    ASSERT_NE(start(2, QSize(320, 240)), nullptr);
    const TemplatePair pair = fixturePair();
    for (int c = 0; c < 2; ++c) {
        putTemplate(*window->cammerWidgets[c], 0, pair.product);
        putTemplate(*window->cammerWidgets[c], 1, pair.cavity);
    }
    struct Row
    {
        const char* name;
        std::function<void(ZoReDavoro&)> prepare;
    };
    const Row rows[] = {
        {"all cameras tiled", [](ZoReDavoro& w) { w.curCamera = numCamera; }},
        {"identical templates", [&](ZoReDavoro& w) { putTemplate(*w.cammerWidgets[0], 0, pair.cavity); }},
        {"only stray pixels differ",
         [&](ZoReDavoro& w) {
             // Specks at the fixture's positions (row 10 + 7i, column 15 + 3i) are the only
             // difference, and the opening removes them.
             cv::Mat specks = pair.cavity.clone();
             for (int i = 0; i < 20; ++i)
                 specks.at<uchar>(10 + 7 * i, 15 + 3 * i) = 255;
             putTemplate(*w.cammerWidgets[0], 0, specks);
         }},
        {"no cavity template",
         [&](ZoReDavoro& w) {
             // The product comes back but the cavity template is marked invalid.
             putTemplate(*w.cammerWidgets[0], 0, pair.product);
             w.cammerWidgets[0]->channel().templateValid[1][0] = 0;
         }},
    };
    // The rows run in order on one window and each prepare builds on the state the row before
    // left.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window->curCamera = 0;
        row.prepare(*window);
        // Copies of both editing stores, compared afterwards with ==, so any change in either
        // camera fails.
        const CammerSingleton before0 = *window->cammerWidgets[0]->channel().pSingletonBak;
        const CammerSingleton before1 = *window->cammerWidgets[1]->channel().pSingletonBak;
        window->AutogenerationRegion(0);
        EXPECT_TRUE(before0 == *window->cammerWidgets[0]->channel().pSingletonBak);
        EXPECT_TRUE(before1 == *window->cammerWidgets[1]->channel().pSingletonBak);
        EXPECT_EQ(window->cammerWidgets[0]->channel().pSingletonBak->roiCount[0], 0);
    }
    // The same inputs with camera 1 full screen do make the region.
    window->curCamera = 0;
    putTemplate(*window->cammerWidgets[0], 0, pair.product);
    putTemplate(*window->cammerWidgets[0], 1, pair.cavity);
    window->AutogenerationRegion(0);
    EXPECT_EQ(window->cammerWidgets[0]->channel().pSingletonBak->roiCount[0], 1);
}

// ---- Manual trigger ----

struct TrigRow
{
    const char* name;
    int mode;
    int isUse0;
    // Board inputs closed before the trigger; only inputs 0 and 3 are watched.
    std::vector<int> inputs;  // closed inputs
    // Argument to SlotManualTrig; -1 names no detection.
    int index;
    // Detection expected in pendingDetect afterwards; -1 means it stays at gDNum.
    int pending;  // -1: nothing requested
    // Message expected; an empty string means no box.
    QString message;
};

TEST_F(EntryTest, ManualTriggerRequestsOrRefuses)
{
    // The texts as the window translates them, so the expected message matches in the current
    // language.
    const QString notUsed = ZoReDavoro::tr("提示：该次检测没有启用！");
    const QString side = ZoReDavoro::tr("提示：当前为%1状态,无法抓拍%2！");
    const QString left = ZoReDavoro::tr("左模");
    const QString right = ZoReDavoro::tr("右模");
    // Two-colour rows (mode 1): input 3 closed alone refuses index 0 with a message naming right
    // then left, and input 0 closed alone refuses index 3. With both or neither closed the request
    // goes through.
    const TrigRow rows[] = {
        {"mode 0, product not in use", 0, 0, {}, 0, -1, notUsed},
        {"mode 0, cavity", 0, 0, {}, 1, 1, {}},
        {"mode 0, product in use", 0, 1, {}, 0, 0, {}},
        {"two-colour, right mould only: no left snapshot", 1, 1, {3}, 0, -1, side.arg(right, left)},
        {"two-colour, right mould only: right product", 1, 1, {3}, 2, 2, {}},
        {"two-colour, left mould only: no right cavity", 1, 1, {0}, 3, -1, side.arg(left, right)},
        {"two-colour, both moulds: left product", 1, 1, {0, 3}, 0, 0, {}},
        {"two-colour, no mould: right cavity", 1, 1, {}, 3, 3, {}},
        {"no detection chosen", 3, 1, {}, -1, -1, {}},
    };
    for (const TrigRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Modes 1 and 2 with both moulds in use.
        setMode(row.mode, row.isUse0, row.mode == 3 ? 0 : 2, 3);
        // The mode is set before start, so each row needs its own window.
        ASSERT_NE(start(2), nullptr);
        for (int input : row.inputs)
            setInput(input, true);
        // Waits until inputs 0 and 3 both read as the row wants, open ones included, before the
        // trigger.
        ASSERT_TRUE(qntest::waitFor([&] {
            for (int input : {0, 3}) {
                const bool closed = std::count(row.inputs.begin(), row.inputs.end(), input) > 0;
                if ((gpControlIO->IOState(0, input) != 0) != closed)
                    return false;
            }
            return true;
        })) << "inputs seen";
        if (!row.inputs.empty())
            QTest::qWait(300);  // the cycle's passes over the new inputs
        // All skip flags are set, so a request shows by clearing forcedOK[0] and a refusal by
        // leaving it set.
        for (int c = 0; c < numCamera; ++c)
            std::fill(std::begin(window->cammerWidgets[c]->channel().forcedOK), std::end(window->cammerWidgets[c]->channel().forcedOK),
                      true);
        if (!row.message.isEmpty())
            qntest::prompts().expectMessage();
        const int before = window->cycle->state().pendingDetect;
        // gDNum in pendingDetect means nothing requested; each row must start there.
        ASSERT_EQ(before, gDNum);

        window->SlotManualTrig(row.index);

        EXPECT_EQ(qntest::prompts().shownTexts(), row.message.isEmpty() ? QStringList() : QStringList{row.message});
        EXPECT_EQ(window->cycle->state().pendingDetect, row.pending < 0 ? gDNum : row.pending);
        for (int c = 0; c < numCamera; ++c)
            EXPECT_EQ(window->cammerWidgets[c]->channel().forcedOK[0], row.pending < 0) << "skip flags cleared by a request";
        qntest::prompts().verifyAndReset();
        // The window goes so the next row can start in its own mode.
        dropWindow();
    }
}

TEST_F(EntryTest, ManualTriggerIgnoredWhilePagesAreOpen)
{
    ASSERT_NE(start(), nullptr);
    window->wizardParaWidget = page(window, true);
    // With the settings page visible, both trigger slots are ignored.
    window->SlotManualTrig0();
    window->SlotManualTrig1();
    EXPECT_EQ(window->cycle->state().pendingDetect, gDNum);
    window->wizardParaWidget->hide();
    window->SlotManualTrig1();
    // Once the page is hidden, the slot requests detection 1.
    EXPECT_EQ(window->cycle->state().pendingDetect, 1);
    // The next pass runs it as a snapshot and takes the request.
    EXPECT_TRUE(qntest::waitFor([&] { return window->cycle->state().pendingDetect == gDNum; }));
}

TEST_F(EntryTest, CaptureButtonTakesTheChosenDetection)
{
    // Mode 3 here, with the manual trigger chooser shown by isShowManTrig.
    setMode(3, 1, 0, 3);
    live.isShowManTrig = 1;
    ASSERT_NE(start(), nullptr);
    ASSERT_NE(window->indexButton, nullptr);
    QComboBox* chooser = window->indexButton->cmbTrigDetect;
    window->indexButton->ResetComboChooseManualTrig();
    ASSERT_GE(chooser->count(), 3);
    // In this setup, chooser index 2 requests detection 2.
    chooser->setCurrentIndex(2);
    window->SlotMuliManualTrig();
    EXPECT_EQ(window->cycle->state().pendingDetect, 2);

    // An empty chooser names no detection: nothing is requested.
    wintest::setState(window->cycle).pendingDetect = gDNum;
    chooser->clear();
    window->SlotMuliManualTrig();
    EXPECT_EQ(window->cycle->state().pendingDetect, gDNum);
}

// ---- Boxes of the main screen ----

TEST_F(EntryTest, BoxesFitTheirTextInEveryLanguage)
{
    ASSERT_TRUE(programDir.linkBuildFolder(QStringLiteral("images")));
    // Kept because switching the station language may change the application font; it is put back
    // at the end.
    const QFont oldFont = QGuiApplication::font();
    const QString translators = qntest::buildDir() + QStringLiteral("/Translator");
    // Mode 1, the two-colour mode, in which the manual trigger can refuse a mould side.
    setMode(1, 1, 2);
    ASSERT_NE(start(), nullptr);
    QStringList faults;
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        qntest::useStationLanguage(lan, translators);

        // The manual trigger's messages as the window words them.
        qntest::prompts().verifyAndReset();  // forget the boxes shown below
        QStringList manual;
        // Detection 1 switched off gives the message that it is not in use; it is switched on
        // again at once.
        live.detectUsed[1] = 0;
        qntest::prompts().expectMessage();
        window->SlotManualTrig(1);
        live.detectUsed[1] = 1;
        // Input 3 closed alone makes index 0 refused with a side message.
        setInput(3, true);
        ASSERT_TRUE(qntest::waitFor([&] { return gpControlIO->IOState(0, 3) != 0; }));
        qntest::prompts().expectMessage();
        window->SlotManualTrig(0);
        setInput(3, false);
        // Input 0 closed alone makes index 2 refused with the other side's message.
        setInput(0, true);
        ASSERT_TRUE(qntest::waitFor(
            [&] { return gpControlIO->IOState(0, 3) == 0 && gpControlIO->IOState(0, 0) != 0; }));
        qntest::prompts().expectMessage();
        window->SlotManualTrig(2);
        setInput(0, false);
        manual = qntest::prompts().shownTexts();
        // All three refusals must have shown a box before their texts are used below.
        ASSERT_EQ(manual.size(), 3);
        qntest::prompts().verifyAndReset();

        struct Shot
        {
            QString name;
            WarnBox* box;
        };
        std::vector<Shot> shots;
        const auto message = [&](const QString& name, const QString& text) {
            // Boxes without a parent, deleted after their shot.
            auto* box = new WarnBox(nullptr);
            box->setText(text);
            shots.push_back({name, box});
        };
        message(QStringLiteral("lost_camera_39"), lanStr(textrow::kCameraLost));
        message(QStringLiteral("calibrate_370"), lanStr(370));
        message(QStringLiteral("reconnected_656"), lanStr(656));
        message(QStringLiteral("template_not_taken_830"), lanStr(830));
        message(QStringLiteral("template_file_busy"), ChannelFiles::busyMessage());
        // This box is taken with the text it sets up itself.
        shots.push_back({QStringLiteral("camera_fault_657"), new LostCameraWarnBox(nullptr)});
        auto* product = new ProductAlarmWarnBox(nullptr);
        // The alarm boxes' texts as the cycle words them.
        product->setText(
            QCoreApplication::translate("ZoReDavoro", "模腔连续%1次合格，请确认后复位！").arg(99));
        shots.push_back({QStringLiteral("product_alarm"), product});
        auto* stop = new StopTrigDetectWarnBox(nullptr);
        stop->setText(
            QCoreApplication::translate("ZoReDavoro", "停止检测后触发检测次数达到%1次,\n请确认开始检测").arg(99));
        shots.push_back({QStringLiteral("stop_trigger"), stop});
        message(QStringLiteral("manual_not_used"), manual.value(0));
        message(QStringLiteral("manual_right_mould"), manual.value(1));
        message(QStringLiteral("manual_left_mould"), manual.value(2));

        for (const Shot& shot : shots) {
            shot.box->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(shot.box));
            // Each box is saved as an image per language, so its layout can be inspected after the
            // run.
            const QImage image = shot.box->grab().toImage();
            EXPECT_TRUE(image.save(qntest::artifactPath(
                QStringLiteral("mainscreen/box_%1_lang%2.png").arg(shot.name).arg(lan))));
            // Fit problems are collected under the box's name instead of failing at once, so one
            // run lists every box in every language.
            const QStringList boxFaults = qntest::checkTextFit(shot.box, lan, qntest::kitPaintedTexts);
            for (const QString& fault : boxFaults)
                faults << shot.name + QStringLiteral(": ") + fault;
            // Characters the box's font cannot draw count as faults too.
            const QString missing = qntest::missingGlyphs(shot.box->textFont(), shot.box->text());
            if (!missing.isEmpty())
                faults << shot.name + QStringLiteral(": missing glyphs ") + missing;
            shot.box->hide();
            delete shot.box;
        }
    }
    // All collected faults, one a line, in a single failure.
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    // Back to language 0 so later tests see the station's default texts.
    qntest::useStationLanguage(0, translators);
    QGuiApplication::setFont(oldFont);
}

}  // namespace
