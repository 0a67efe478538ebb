// The ROI editor's page frame: which controls show for each image source and
// alarm state, the camera and detection choices, entering and leaving, the
// source login during an NG alarm, the column's edge, and the column in
// every language.

#include <memory>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "cammersingleton.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "drawroiwidget.h"
#include "globals.h"
#include "recordtypes.h"
#include "settingsscreentest.h"
#include "testsupport.h"
#include "textfit.h"
#include "textrows.h"

namespace {

using qntest::SettingsScreenTest;

// Indices of the image sources, used both as gSource values and as cmbSource indices; the tests
// compare each of them against these same numbers.
constexpr int kTemplate = 0;
constexpr int kLive = 1;
constexpr int kRecentNg = 2;
constexpr int kOkPictures = 3;
constexpr int kNgPictures = 4;

// Fixture that opens the page on a 1920x1080 screen with two detections, one camera and no source
// (gSource -1). Only the screen size and gFromTrain are saved and restored; the other globals and
// live settings are simply set again by the next SetUp.
class DrawRoiPage : public SettingsScreenTest
{
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        // Saved before they are overwritten so that TearDown can put them back.
        _oldShowW = gShowW;
        _oldShowH = gShowH;
        _oldFromTrain = gFromTrain;
        // The column position checks use this width: the right column sits at x = 1920 - kWidth -
        // 10.
        gShowW = 1920;
        gShowH = 1080;
        gDNum = 2;
        // -1 is "no source"; the page tests expect it whenever the page is closed.
        gSource = -1;
        gFromTrain = 0;
        numCamera = 1;
        // sysFun 0 with both detections in use is the default two-detection mode, in which entry
        // outside an alarm selects detection 0.
        live.sysFun = 0;
        live.isUse0 = 1;
        live.detectUsed[0] = 1;
        live.detectUsed[1] = 1;
        // A stand-in for the alarm bar: the page only shows and hides it.
        bar = new QWidget(window.get());
        bar->hide();
        // Registered with the window so the page can reach it; the tests only check whether it is
        // visible.
        window->setAlarmWidget(bar);
    }

    void TearDown() override
    {
        // The page is deleted before the base TearDown runs, while the window that is its parent
        // still exists.
        page.reset();
        gShowW = _oldShowW;
        gShowH = _oldShowH;
        gFromTrain = _oldFromTrain;
        SettingsScreenTest::TearDown();
    }

    // The page for the cameras and parameters as they are now (it reads
    // them when it is built).
    DrawROIWidget* build()
    {
        // A child of the window. Construction reads numCamera, gDNum and the live settings, so
        // tests set these before they call build (three cameras give four camera items, for
        // example).
        page = std::make_unique<DrawROIWidget>(window.get());
        return page.get();
    }

    // Opened as the main window opens it: for area adjustment or for an NG
    // alarm on detection `curDetect`.
    void enter(bool alarm, int curDetect = 0)
    {
        // Builds the page on first use, so a test may enter without calling build.
        if (!page)
            build();
        window->setCurDetect(curDetect);
        // 2 opens the page for an NG alarm and 3 for area adjustment; after the page closes the
        // fixture expects 0.
        window->setAlarmState(alarm ? 2 : 3);
        // The entry call reads the current detection and the alarm state set just above to choose
        // template or live and the detection to edit, so both must be set first.
        page->Reset(false);
        // Lets queued show and layout events run before the visibility and position checks.
        QApplication::processEvents();
    }

    QStringList shownControls() const
    {
        // The short name of each control; these names are the vocabulary of the expected sets in
        // the visibility test.
        const QList<QPair<QString, QWidget*>> controls = {
            {"side", page->btnPanelSide},       {"source", page->cmbSource},
            {"camera", page->cmbCamera},        {"detect", page->cmbDetect},
            {"range", page->cmbRange},          {"endSet", page->btnEndSet},
            {"noCheck", page->btnNoCheck},      {"addTemp", page->btnAddTemp},
            {"autoChange", page->btnAutoChange}, {"rect", page->btnDrawRect},
            {"circle", page->btnDrawCircle},    {"polygon", page->btnDrawPolygon},
            {"hand", page->btnDrawHand},        {"copy", page->btnCopyArea},
            {"deleteRoi", page->btnDeleteROI},  {"deleteAll", page->btnDeleteAllROI},
            {"prev", page->btnPrev},            {"next", page->btnNext},
            {"deleteTemplate", page->btnDeleteTemplate}, {"ignoreAlarm", page->btnIgnoreAlarm},
            {"deleteIgnore", page->btnDeleteIgnore},     {"reCheck", page->btnReCheck}};
        QStringList names;
        for (const auto& c : controls) {
            // isVisibleTo(page) tells whether the control would show together with the page,
            // whatever the state of the page itself.
            if (c.second->isVisibleTo(page.get()))
                names << c.first;
        }
        return names;
    }

    // Counts exact entries in the fake window's call log: "showhideVersion(1)" does not match
    // "showhideVersion(0)".
    int calls(const QString& call) const { return window->calls().count(call); }

    // Owned here; the version test hands it to the window with release() before the window is
    // destroyed.
    std::unique_ptr<DrawROIWidget> page;
    QWidget* bar = nullptr;

private:
    int _oldShowW = 0;
    int _oldShowH = 0;
    int _oldFromTrain = 0;
};

// ---------------------------------------------------------------------------
// Visibility

TEST_F(DrawRoiPage, ShowsTheControlsOfEachSourceAndAlarmState)
{
    // One row per source and alarm state: the ignore and alarm-button flags to apply, the controls
    // expected to be visible and whether the alarm bar shows.
    struct Case
    {
        const char* name;
        int source;
        bool alarm;
        int showIgnore;   // "isShowIgnoreAlarm"
        int hideAlarmOps; // "isNotShowAddtemplate", "isNotShowNoCheck", "isNotShowAutoChange"
        QStringList shown;
        bool barShown;
    };
    // The template editing controls that every template row shares.
    const QStringList drawing = {"rect", "circle", "polygon", "hand", "copy", "deleteRoi", "deleteAll",
                                 "prev", "next", "deleteTemplate"};
    // For example, "live in alarm, alarm buttons switched off" sets showIgnore 0 and all three
    // isNotShow flags to 1. That leaves side, source and camera, and the alarm bar still shows.
    const Case cases[] = {
        {"template", kTemplate, false, 0, 0,
         QStringList{"side", "source", "camera", "detect", "endSet"} + drawing, false},
        {"template with ignore points", kTemplate, false, 1, 0,
         QStringList{"side", "source", "camera", "detect", "endSet"} + drawing + QStringList{"deleteIgnore"}, false},
        {"template in alarm", kTemplate, true, 1, 0,
         QStringList{"side", "source", "camera", "detect", "endSet", "autoChange"} + drawing
             + QStringList{"deleteIgnore"},
         false},
        {"live", kLive, false, 1, 0, {"side", "source", "camera", "endSet"}, false},
        {"live in alarm", kLive, true, 1, 0,
         {"side", "source", "camera", "noCheck", "addTemp", "autoChange", "ignoreAlarm"}, true},
        {"live in alarm, alarm buttons switched off", kLive, true, 0, 1, {"side", "source", "camera"}, true},
        {"recent NG", kRecentNg, false, 1, 0,
         {"side", "source", "camera", "detect", "endSet", "addTemp", "prev", "next"}, false},
        {"OK pictures", kOkPictures, false, 1, 0,
         {"side", "source", "camera", "detect", "range", "endSet", "prev", "next"}, false},
        {"NG pictures in alarm", kNgPictures, true, 1, 0,
         {"side", "source", "camera", "detect", "range", "endSet", "prev", "next"}, false},
    };
    // Three cameras keep the camera combo visible; with one camera it stays hidden.
    numCamera = 3;
    // All rows share one page. Each row hides it and clears gSource so that its entry starts as on
    // a closed page.
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's flags are set before the page is entered and the source is chosen.
        live.isShowIgnoreAlarm = c.showIgnore;
        live.isNotShowAddtemplate = c.hideAlarmOps;
        live.isNotShowNoCheck = c.hideAlarmOps;
        live.isNotShowAutoChange = c.hideAlarmOps;
        page->hide();
        gSource = -1;
        // Entry opens on template or live according to the alarm; setSource then moves to the
        // row's source.
        enter(c.alarm);
        page->setSource(c.source);
        QApplication::processEvents();
        // Stops the row if the source was not taken, because the control checks would then
        // describe another source.
        ASSERT_EQ(gSource, c.source);
        QStringList expected = c.shown;
        QStringList shown = shownControls();
        // Sorting both lists makes the comparison independent of the order of the controls table.
        expected.sort();
        shown.sort();
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(bar->isVisibleTo(window.get()), c.barShown);
        EXPECT_TRUE(page->isVisible());
        // In every row the column is at the right edge, x = 1920 - kWidth - 10, y = 0, with the
        // fixed width.
        EXPECT_EQ(page->pos(), QPoint(1920 - DrawROIWidget::kWidth - 10, 0));
        EXPECT_EQ(page->width(), DrawROIWidget::kWidth);
    }
}

// The main window's entry, alarm and resampling paths find the page as the
// ROI editor; a page that is gone is not called.
TEST_F(DrawRoiPage, InstallsItselfAsTheRoiEditorWhileItLives)
{
    // Construction registers the page as the RoiEditorApi instance; the built page stays hidden
    // and its re-check button starts hidden.
    build();
    EXPECT_EQ(RoiEditorApi::instance(), static_cast<RoiEditorApi*>(page.get()));
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(page->btnReCheck->isHidden());
    // Destruction must clear the instance so that callers of RoiEditorApi find null and do not
    // reach a deleted page.
    page.reset();
    EXPECT_EQ(RoiEditorApi::instance(), nullptr);
}

// ---------------------------------------------------------------------------
// Camera and detection

TEST_F(DrawRoiPage, OneCameraHasOneHiddenItem)
{
    build();
    // One camera gives exactly one item, which carries camera number 1 in the text of row 43.
    ASSERT_EQ(page->cmbCamera->count(), 1);
    EXPECT_EQ(page->cmbCamera->itemText(0), lanStr(43).arg(1));
    // The combo stays hidden on both the template and the live source.
    for (int source : {kTemplate, kLive}) {
        enter(false);
        page->setSource(source);
        EXPECT_FALSE(page->cmbCamera->isVisibleTo(page.get())) << "source " << source;
    }
}

TEST_F(DrawRoiPage, AllCamerasStayOnLiveAndBecomeTheLastCameraOnTheTemplate)
{
    numCamera = 3;
    build();
    // Three cameras give four items: one per camera, then the "all cameras" item at index 3 with
    // the text of row 44.
    ASSERT_EQ(page->cmbCamera->count(), 4);
    EXPECT_EQ(page->cmbCamera->itemText(3), lanStr(44));

    enter(false);
    ASSERT_EQ(gSource, kTemplate);
    // On the template, index 3 becomes the last camera: curCamera 2, the combo moved back to index
    // 2, and ChangeCammer called.
    page->cmbCamera->setCurrentIndex(3);
    EXPECT_EQ(window->curCamera(), 2);
    EXPECT_EQ(page->cmbCamera->currentIndex(), 2);
    EXPECT_GE(calls("ChangeCammer"), 1);

    page->setSource(kLive);
    // On live, index 3 is kept and curCamera takes the value 3.
    page->cmbCamera->setCurrentIndex(3);
    EXPECT_EQ(window->curCamera(), 3);
    EXPECT_EQ(page->cmbCamera->currentIndex(), 3);

    // Back to the template: "all cameras" is not a camera to edit.
    page->setSource(kTemplate);
    // From the all-cameras value the template moves to camera 0, not to the last camera as with a
    // direct choice on the template.
    EXPECT_EQ(window->curCamera(), 0);
    EXPECT_EQ(page->cmbCamera->currentIndex(), 0);
}

TEST_F(DrawRoiPage, RefusedDetectionOfTwoSidedModeReturnsToThePreviousOne)
{
    // Two-sided mode (sysFun 1) with isLeftR 1 and four detections: item 0 carries the text of row
    // 372.
    live.sysFun = 1;
    live.isLeftR = 1;  // right side only
    live.isUse0 = 1;
    gDNum = 4;
    build();
    ASSERT_EQ(page->cmbDetect->count(), 4);
    EXPECT_EQ(page->cmbDetect->itemText(0), lanStr(textrow::kDetectionName).arg(lanStr(372)));
    enter(false);
    // Entry skips the left side and lands on detection 2.
    ASSERT_EQ(window->editDetect(), 2);  // right product

    // Scripts one message box; shownTexts then lists the texts the page showed.
    qntest::prompts().expectMessage();
    page->cmbDetect->setCurrentIndex(0);  // left product
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{DrawROIWidget::tr("警告：该次检测没有启用！")});
    // The refused choice puts the combo back on 2 and leaves the edited detection as it was.
    EXPECT_EQ(page->cmbDetect->currentIndex(), 2);
    EXPECT_EQ(window->editDetect(), 2);

    // A detection of the enabled side is taken at once, without a message.
    page->cmbDetect->setCurrentIndex(3);  // right cavity
    EXPECT_EQ(window->editDetect(), 3);
}

TEST_F(DrawRoiPage, ProductDetectionSwitchedOffSelectsTheCavity)
{
    // With detection 0 switched off in both places, entry edits detection 1.
    live.isUse0 = 0;
    live.detectUsed[0] = 0;
    build();
    enter(false);
    ASSERT_EQ(window->editDetect(), 1);

    qntest::prompts().expectMessage();
    // Choosing detection 0 shows the text of row 118, sends the combo back to 1 and leaves the
    // template source unchanged.
    page->cmbDetect->setCurrentIndex(0);
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(118)});
    EXPECT_EQ(page->cmbDetect->currentIndex(), 1);
    EXPECT_EQ(page->cmbDetect->currentText(), lanStr(textrow::kDetectionName).arg(lanStr(264)));
    EXPECT_EQ(window->editDetect(), 1);
    EXPECT_EQ(gSource, kTemplate);
}

TEST_F(DrawRoiPage, DetectionChangeOnTheLiveImageDoesNothing)
{
    build();
    enter(false);
    page->setSource(kLive);
    // An edit mode set beforehand shows that a detection change on live resets nothing.
    window->setEditMode(1);
    // On live the detection combo does not reach the window: editDetect stays 0, the edit mode
    // stays 1 and the source stays live.
    page->cmbDetect->setCurrentIndex(1);
    EXPECT_EQ(window->editDetect(), 0);
    EXPECT_EQ(window->editMode(), 1);
    EXPECT_EQ(gSource, kLive);
}

TEST_F(DrawRoiPage, MultiDetectionModeListsTheDetectionCount)
{
    // sysFun 3 lists live.detectNum detections; the item texts rise by one row per item (479 for
    // item 2, 484 for item 7).
    live.sysFun = 3;
    live.detectNum = 3;
    build();
    ASSERT_EQ(page->cmbDetect->count(), 3);
    EXPECT_EQ(page->cmbDetect->itemText(2), lanStr(textrow::kDetectionName).arg(lanStr(479)));
    // ChangeDetectNum refills the combo to the new count without the page being entered.
    page->ChangeDetectNum(8);
    ASSERT_EQ(page->cmbDetect->count(), 8);
    EXPECT_EQ(page->cmbDetect->itemText(7), lanStr(textrow::kDetectionName).arg(lanStr(484)));
    // The closed page ignores the refilled combo.
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(window->editDetect(), 0);
}

// ---------------------------------------------------------------------------
// Entering

TEST_F(DrawRoiPage, EntersOnTheTemplateOutsideAnAlarmAndOnLiveDuringOne)
{
    build();
    // Leftovers of an earlier session (drawing armed, re-check count 4, column on the left,
    // detection 1) that entry must reset.
    page->drawingArmed = true;
    page->reCheckCount = 4;
    page->isPanelLeft = true;
    page->btnPanelSide->setChecked(true);
    window->setEditDetect(1);

    // Outside an alarm the current detection 1 is not taken; detection 0 is in use, so it is
    // edited.
    enter(false, 1);
    EXPECT_EQ(gSource, kTemplate);
    EXPECT_EQ(page->cmbSource->currentIndex(), kTemplate);
    EXPECT_EQ(window->editDetect(), 0);  // detection 0 in use
    EXPECT_EQ(page->cmbDetect->currentIndex(), 0);
    EXPECT_FALSE(page->drawingArmed);
    // The re-check count goes back to 1, not 0.
    EXPECT_EQ(page->reCheckCount, 1);
    EXPECT_FALSE(page->isPanelLeft);
    EXPECT_FALSE(page->btnPanelSide->isChecked());
    EXPECT_TRUE(page->isVisible());
    // The IO status and the version are hidden while the page is open.
    EXPECT_GE(calls("showhideIOStatus(0)"), 1);
    EXPECT_GE(calls("showhideVersion(0)"), 1);
    // Entry itself asks the accounts for no login.
    EXPECT_TRUE(accounts.loginActions().isEmpty());
    // Outside an alarm, entry does not switch alarm output 2 off.
    EXPECT_EQ(calls("IOSetOut(2,0)"), 0);

    // The NG alarm of detection 1 opens on live, on that detection.
    page->hide();
    gSource = -1;
    enter(true, 1);
    EXPECT_EQ(gSource, kLive);
    EXPECT_EQ(page->cmbSource->currentIndex(), kLive);
    EXPECT_EQ(window->editDetect(), 1);
    EXPECT_EQ(page->cmbDetect->currentIndex(), 1);
    EXPECT_TRUE(bar->isVisibleTo(window.get()));
    EXPECT_TRUE(accounts.loginActions().isEmpty());
}

// The editing store starts as the saved one, whatever was left in it.
TEST_F(DrawRoiPage, EnteringCopiesTheSavedStoresIntoTheEditingStores)
{
    // One camera with its view; the page is built after it, so it sees that view.
    useCameras(1);
    build();
    CammerWidget* v = view(0);
    ASSERT_TRUE(v->channel().pSingleton && v->channel().pSingletonBak);
    // Makes the editing store (pSingletonBak) differ from the saved one by three ROIs of detection
    // 0.
    v->channel().pSingletonBak->roiCount[0] = v->channel().pSingleton->roiCount[0] + 3;
    ASSERT_FALSE(*v->channel().pSingletonBak == *v->channel().pSingleton);
    // Entry outside an alarm copies the saved store over the editing store at once.
    enter(false);
    EXPECT_TRUE(*v->channel().pSingletonBak == *v->channel().pSingleton);

    // The first template view after entering copies them once more.
    enter(true);
    v->channel().pSingletonBak->roiCount[0] = v->channel().pSingleton->roiCount[0] + 2;
    page->setSource(kTemplate);
    EXPECT_TRUE(*v->channel().pSingletonBak == *v->channel().pSingleton);
    EXPECT_FALSE(page->needStoreRefresh);
    // The edit made after that first template view must survive a trip to live and back.
    v->channel().pSingletonBak->roiCount[0] = v->channel().pSingleton->roiCount[0] + 2;
    page->setSource(kLive);
    page->setSource(kTemplate);
    EXPECT_FALSE(*v->channel().pSingletonBak == *v->channel().pSingleton) << "edits survive a second template view";
}

// What the current view is given to show: the template of the edited
// detection, ring image 0 of the recent NG frames, and during an alarm with
// "isAlarmStopUpdate" the frame the alarm was raised on.
TEST_F(DrawRoiPage, SourceChoosesWhatTheCurrentViewShows)
{
    useCameras(1);
    // isAlarmStopUpdate makes live during an alarm hold the grabbed frame.
    live.isAlarmStopUpdate = 1;
    build();
    CammerWidget* v = view(0);
    const size_t bytes = size_t(v->channel().frameBytes);
    ASSERT_GT(bytes, 0u);
    // Each buffer gets its own fill, seed + i % 7, so a buffer can be recognised by content:
    // template bytes run 10..16, ring bytes 60..66, grabbed bytes 120..126.
    const auto pattern = [bytes](unsigned char seed) {
        std::vector<unsigned char> frame(bytes);
        for (size_t i = 0; i < bytes; ++i)
            frame[i] = static_cast<unsigned char>(seed + i % 7);
        return frame;
    };
    const std::vector<unsigned char> templ = pattern(10);
    const std::vector<unsigned char> ring = pattern(60);
    const std::vector<unsigned char> grabbed = pattern(120);
    // Both go to detection 1: template slot 0 and ring image 0.
    ASSERT_TRUE(v->channel().setTemplate(1, 0, templ.data()));
    ASSERT_TRUE(v->channel().storeHistory(1, 0, ring.data()));
    // Set to 5 so the check can see that the recent NG source resets it to 0.
    v->channel().historyShow = 5;

    enter(true, 1);  // NG alarm of the cavity detection
    // Put in after entry, as the frame on hand when the alarm is on show.
    v->channel().grabBuffer = grabbed;
    page->setSource(kTemplate);
    EXPECT_TRUE(v->channel().showBuffer == templ) << "template";
    page->setSource(kRecentNg);
    EXPECT_TRUE(v->channel().showBuffer == ring) << "recent NG";
    EXPECT_EQ(v->channel().historyShow, 0);
    // Set so the check can see that switching to live clears the blink.
    v->alarmBlink = 1;
    page->setSource(kLive);
    EXPECT_TRUE(v->channel().showBuffer == grabbed) << "alarm frame held";
    EXPECT_EQ(v->alarmBlink, 0);

    // A pulsed NG output lets the live image run on.
    live.isNG1Pulse = 1;
    page->setSource(kTemplate);
    page->setSource(kLive);
    // With a pulsed output, live no longer puts the held frame into the buffer, so the buffer
    // still holds the template shown just before.
    EXPECT_TRUE(v->channel().showBuffer == templ);
}

// ---------------------------------------------------------------------------
// The source during an NG alarm

TEST_F(DrawRoiPage, EverySourceButLiveDuringAnAlarmNeedsTheAdjustAreaRight)
{
    // With passwords in use, every source change except to live asks for a login.
    live.isPswUsed = 1;
    struct Case
    {
        int source;
        bool granted;
    };
    // Each source other than live, once with the login granted and once with it refused.
    const Case cases[] = {{kTemplate, true},    {kTemplate, false},   {kRecentNg, true}, {kRecentNg, false},
                          {kOkPictures, true},  {kOkPictures, false}, {kNgPictures, true},
                          {kNgPictures, false}};
    numCamera = 2;
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("source %1 %2").arg(c.source).arg(c.granted ? "granted" : "refused").toStdString());
        // The answer that the next login attempt gets.
        accounts.setLoginResult(c.granted);
        enter(true);
        // Counting from here isolates this row's logins from earlier rows and from entry.
        const int loginsBefore = accounts.loginActions().size();
        // Output 2 is switched on and flashed so the row can check that a granted change does not
        // switch it off directly.
        window->IOSetOut(2, 1);
        window->IOFlashOut();
        const int callsBefore = window->calls().size();

        page->cmbSource->setCurrentIndex(c.source);
        QApplication::processEvents();
        // Exactly one login per change, for the adjustArea action, made as a user login.
        EXPECT_EQ(accounts.loginActions().mid(loginsBefore), QList<int>{adjustArea});
        EXPECT_EQ(accounts.userLoginFlags().mid(loginsBefore), QList<bool>{true});
        const QStringList after = window->calls().mid(callsBefore);
        if (c.granted) {
            EXPECT_EQ(gSource, c.source);
            EXPECT_EQ(page->cmbSource->currentIndex(), c.source);
            // The cycle switches the alarm output off.
            EXPECT_EQ(after.count(qntest::FakeMainWindow::post(CycleEvent::AlarmImageShown)), 1);
            EXPECT_EQ(after.count("IOSetOut(2,0)"), 0);
            EXPECT_FALSE(bar->isVisibleTo(window.get()));
        } else {
            // A refused change returns to live, posts no AlarmImageShown, keeps bit value 4 set in
            // the published outputs and keeps the alarm bar and the no-check button showing.
            EXPECT_EQ(gSource, kLive);
            EXPECT_EQ(page->cmbSource->currentIndex(), kLive);
            EXPECT_EQ(after.count(qntest::FakeMainWindow::post(CycleEvent::AlarmImageShown)), 0);
            EXPECT_EQ(window->publishedOutputs() & 4, 4);
            EXPECT_TRUE(bar->isVisibleTo(window.get()));
            EXPECT_TRUE(page->btnNoCheck->isVisibleTo(page.get()));
        }
        // Closed again so that the next row's entry starts as on a closed page.
        page->hide();
        gSource = -1;
    }
}

TEST_F(DrawRoiPage, SourceLoginWithoutPasswordsAndOnLiveAsksNothingOfTheAccount)
{
    // Without passwords the change still goes through the accounts, but as noneAction.
    live.isPswUsed = 0;
    build();
    // Entry asks nothing of the accounts.
    enter(true);
    EXPECT_TRUE(accounts.loginActions().isEmpty());
    // The template during an alarm asks one noneAction login and posts one AlarmImageShown.
    page->setSource(kTemplate);
    EXPECT_EQ(accounts.loginActions(), QList<int>{noneAction});
    EXPECT_EQ(gSource, kTemplate);
    EXPECT_EQ(calls(qntest::FakeMainWindow::post(CycleEvent::AlarmImageShown)), 1);
    // Live asks nothing more and posts no second AlarmImageShown.
    page->setSource(kLive);
    EXPECT_EQ(accounts.loginActions(), QList<int>{noneAction});
    EXPECT_EQ(calls(qntest::FakeMainWindow::post(CycleEvent::AlarmImageShown)), 1);

    // Outside an alarm the entry's own login was enough.
    page->hide();
    enter(false);
    // Outside an alarm, none of these source changes adds a login or a post; both counts stay at
    // 1.
    for (int source : {kRecentNg, kOkPictures, kTemplate})
        page->setSource(source);
    EXPECT_EQ(accounts.loginActions(), QList<int>{noneAction});
    EXPECT_EQ(calls(qntest::FakeMainWindow::post(CycleEvent::AlarmImageShown)), 1);
}

TEST_F(DrawRoiPage, AutoChangeSwitchesBetweenLiveAndTemplateOnlyDuringAnAlarm)
{
    build();
    enter(true);
    // During an alarm each call switches between live and template: live to template, then back to
    // live.
    page->SlotAutoChange();
    EXPECT_EQ(gSource, kTemplate);
    page->SlotAutoChange();
    EXPECT_EQ(gSource, kLive);

    page->hide();
    enter(false);
    // Outside an alarm, entry is on the template and the call leaves it there.
    page->SlotAutoChange();
    EXPECT_EQ(gSource, kTemplate);
}

// ---------------------------------------------------------------------------
// Leaving

TEST_F(DrawRoiPage, ReturnDuringAnAlarmWithoutChangesStaysOpenOnLive)
{
    build();
    enter(true);
    // The source moves away from live first, so the check can see that return brings it back.
    page->setSource(kRecentNg);
    ASSERT_EQ(gSource, kRecentNg);
    // No change was made, so nothing is recorded. The page stays open on live in alarm state 2
    // with the bar showing, and BackTrain is not called.
    page->SlotReturn();
    QApplication::processEvents();
    EXPECT_TRUE(window->recordOperates().isEmpty());
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(gSource, kLive);
    EXPECT_EQ(page->cmbSource->currentIndex(), kLive);
    EXPECT_EQ(window->alarmState(), 2);
    EXPECT_TRUE(bar->isVisibleTo(window.get()));
    EXPECT_EQ(calls("BackTrain"), 0);
}

TEST_F(DrawRoiPage, ReturnOutsideAnAlarmClosesThePage)
{
    struct Case
    {
        const char* name;
        int fromTrain;
        int backTrains;
    };
    // gFromTrain 1 adds exactly one BackTrain call on return; 0 adds none.
    const Case cases[] = {{"area adjustment", 0, 0}, {"after a region generation", 1, 1}};
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enter(false);
        // Set after entry, so only SlotReturn sees it; it must read 0 after leaving.
        gFromTrain = c.fromTrain;
        const int backTrains = calls("BackTrain");
        const int records = window->recordOperates().size();
        // Set so the check can see that return clears the copy-area flag.
        window->setIsCopyArea(true);
        page->SlotReturn();
        QApplication::processEvents();
        EXPECT_FALSE(page->isVisible());
        EXPECT_EQ(gSource, -1);
        EXPECT_EQ(window->alarmState(), 0);
        EXPECT_FALSE(window->isCopyArea());
        EXPECT_EQ(gFromTrain, 0);
        EXPECT_EQ(calls("BackTrain") - backTrains, c.backTrains);
        // Leaving adds exactly one record, of type RECORD_CLOSE_CAMERA.
        ASSERT_EQ(window->recordOperates().size(), records + 1);
        EXPECT_EQ(window->recordOperates().last().first, int(RECORD_CLOSE_CAMERA));
        EXPECT_GE(calls("showIndexButton"), 1);
        EXPECT_GE(calls("showhideVersion(1)"), 1);
        EXPECT_FALSE(bar->isVisibleTo(window.get()));
    }
}

// The version comes back when the page itself is hidden, not when the main
// window hides or is destroyed with the page open (its members, which the
// call would reach, are gone by then).
TEST_F(DrawRoiPage, VersionComesBackOnlyWhenThePageItselfIsHidden)
{
    // enter builds the page here, since the test calls no build.
    enter(false);
    ASSERT_TRUE(page->isVisible());
    const int shown = calls("showhideVersion(1)");
    // Hiding the window hides its child page too, but must not bring the version back.
    window->hide();
    EXPECT_EQ(calls("showhideVersion(1)"), shown);
    window->show();
    QApplication::processEvents();
    ASSERT_TRUE(page->isVisible());
    // Hiding the page itself calls showhideVersion(1) exactly once more.
    page->hide();
    EXPECT_EQ(calls("showhideVersion(1)"), shown + 1);

    page->show();
    ASSERT_TRUE(page->isVisible());
    // window.reset() then destroys the page with the window while the page is open; TearDown's
    // page.reset() finds nothing to delete.
    page.release();  // the window's child, which goes with it
    window.reset();
}

// The views and the cycle read gSource: a closed page shows no source, also
// when the alarm evaluation closes it or a view picks a camera meanwhile.
TEST_F(DrawRoiPage, SourceIsNoneWheneverThePageIsClosed)
{
    numCamera = 2;
    build();
    EXPECT_EQ(gSource, -1);

    enter(true);
    page->setSource(kTemplate);
    ASSERT_EQ(gSource, kTemplate);
    // Restart closes the page: it is hidden, the source is cleared and the alarm state goes to 0.
    page->Restart();  // the alarm was cleared
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(window->alarmState(), 0);

    const QStringList before = window->calls();
    // A camera chosen while the page is closed changes curCamera only: gSource stays -1, no
    // showhide call is made and the page stays hidden.
    page->setCmbCamera(1);
    EXPECT_EQ(window->curCamera(), 1);
    EXPECT_EQ(gSource, -1);
    EXPECT_EQ(window->calls().mid(before.size()).filter("showhide").size(), 0);
    EXPECT_FALSE(page->isVisible());
}

// ---------------------------------------------------------------------------
// The column

TEST_F(DrawRoiPage, SideButtonMovesTheColumnAndBack)
{
    build();
    enter(false);
    // The right edge position that every check of the right column uses.
    const int right = 1920 - DrawROIWidget::kWidth - 10;
    ASSERT_EQ(page->pos(), QPoint(right, 0));
    // Each click toggles isPanelLeft and moves the column between x 0 and the right edge.
    QTest::mouseClick(page->btnPanelSide, Qt::LeftButton);
    EXPECT_TRUE(page->isPanelLeft);
    EXPECT_EQ(page->pos(), QPoint(0, 0));
    QTest::mouseClick(page->btnPanelSide, Qt::LeftButton);
    EXPECT_FALSE(page->isPanelLeft);
    EXPECT_EQ(page->pos(), QPoint(right, 0));

    // A source change puts it back on the right.
    QTest::mouseClick(page->btnPanelSide, Qt::LeftButton);
    page->setSource(kLive);
    EXPECT_EQ(page->pos(), QPoint(right, 0));
    EXPECT_FALSE(page->btnPanelSide->isChecked());
}

TEST_F(DrawRoiPage, ColumnFitsItsTextsInEveryLanguage)
{
    // Three cameras and the ignore buttons add their texts to the ones checked.
    numCamera = 3;
    live.isShowIgnoreAlarm = 1;
    struct Shot
    {
        const char* name;
        int source;
        bool alarm;
    };
    const Shot shots[] = {{"template", kTemplate, false}, {"live", kLive, false},
                          {"live_alarm", kLive, true},    {"recentng", kRecentNg, false},
                          {"okpictures", kOkPictures, false}, {"ngpictures", kNgPictures, false}};
    // Every language in both modes: sysFun 0 with two detections and sysFun 1 with four.
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        setLanguage(lan);
        for (int mode : {0, 1}) {
            live.sysFun = mode;
            gDNum = mode == 0 ? 2 : 4;
            // Rebuilt for each mode, because the page reads the detection setup when it is built.
            page.reset();
            gSource = -1;
            build();
            for (const Shot& s : shots) {
                page->hide();
                gSource = -1;
                enter(s.alarm);
                page->setSource(s.source);
                // For example, "drawroi/live_alarm_mode1" for the live alarm shot in two-sided
                // mode.
                const QString name = QStringLiteral("drawroi/%1_mode%2").arg(s.name).arg(mode);
                qntest::KitScreenTest::render(page.get(), name);
                // An empty string means that every text fitted its control.
                EXPECT_EQ(textFitFailures(page.get()), std::string()) << name.toStdString();
                // Lists any text that the font cannot draw; the list is printed on failure.
                EXPECT_TRUE(textsWithoutGlyphs(page.get()).isEmpty())
                    << textsWithoutGlyphs(page.get()).join(QLatin1Char('\n')).toStdString();
            }
        }
    }
}

}  // namespace
