// The settings screen's frame, common page and camera page: page switching
// with its logins, the show rules of pages 0 and 1 by machine mode, the
// simple view, the count reset, and the pages in every language.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "colorbutton.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"
#include "iowidget.h"
#include "languagefonts.h"
#include "settingsscreentest.h"
#include "testsupport.h"
#include "textfit.h"
#include "textrows.h"
#include "wizardparawidget.h"

namespace {

using qntest::SettingsScreenTest;

// A caption as written, whether fitting broke it onto two lines or not.
QString unbroken(QString text)
{
    // Both sides of a comparison go through the same stripping of every newline and space, so a
    // caption that fitting wrapped (for example "Simple\nview") equals its unwrapped text ("Simple
    // view"), both becoming "Simpleview".
    return text.remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
}

// Remembers whether each login asked for the account login or the password.
class UserLoginGuard : public qntest::FakeAccountGuard
{
public:
    // Appends the flag before delegating, so userLogins holds one entry per login call in call
    // order, and the answer stays whatever the base fake was set to return.
    bool login(OperateAction action, bool userLogin) override
    {
        userLogins.append(userLogin);
        return FakeAccountGuard::login(action, userLogin);
    }
    // Compared whole by the tests: four guarded logins with the password protection on give {true,
    // true, true, true}.
    QList<bool> userLogins;
};

// Builds a fresh settings screen per case and groups its widgets into lists that the visibility
// and enabled checks iterate over.
class SettingsFrame : public SettingsScreenTest
{
protected:
    // A screen built for machine mode `mode` with `detections` detections,
    // then opened as the main window opens it, on page 0.
    void openFor(int mode, int detections)
    {
        // The current and the next mode are both set, and the detection count goes into the live
        // set, before makeScreen, so the new screen is built from these values whichever mode
        // field it reads.
        live.sysFun = mode;
        live.sysFunNext = mode;
        live.detectNum = detections;
        // Build, open, then force page 0: each case starts from a new screen on the common page,
        // which the page-0 checks rely on.
        makeScreen();
        openScreen();
        showPage(0);
    }

    // Straight to a page, as a granted login would leave it.
    void showPage(int page)
    {
        // Setting curPage and calling DoChangePage skips the bottom-row buttons and so the login
        // they ask for on pages 3 and 4; processEvents lets the shown and hidden widgets settle
        // before isVisible is read.
        screen->curPage = page;
        screen->DoChangePage();
        QApplication::processEvents();
    }

    // Cast so that isChecked can be read; qobject_cast yields null if the widget is not a button.
    QAbstractButton* showHide() const { return qobject_cast<QAbstractButton*>(screen->btnShowHide); }

    // The widgets of a page that the page shows on its own.
    QList<QWidget*> commonPageWidgets() const
    {
        // The fourteen widgets page 0 owns; only trigger-delay boxes 0 and 1 are listed because
        // they exist in every mode, while boxes 2 to 7 exist only in mode 3.
        return {screen->eBoxTrigDelay[0], screen->eBoxTrigDelay[1], screen->eBoxReCheck1, screen->eBoxReCheckDelay,
                screen->eBoxDefectMinWH,  screen->eBoxDefectAreaMin, screen->cBoxUse0,     screen->cBoxHalfAuto,
                screen->cBoxFindShape,    screen->cBoxPswUsed,      screen->cBoxUpdateTemp, screen->btnResetTotal,
                screen->comboBoxLan,      screen->btnShutDown};
    }
    QList<QWidget*> cameraAlwaysEnabled() const
    {
        // Camera-page widgets that stay enabled whatever the factory switch says.
        return {screen->eBoxExposeTime, screen->eBoxGain,        screen->btnShowMode,   screen->btnChangeCamera,
                screen->btnRestoreDefault, screen->btnOnceWB,    screen->btnTuneCamera, screen->btnInternalParam};
    }
    QList<QWidget*> cameraFactoryOnly() const
    {
        // Camera-page widgets enabled only while the factory switch is checked.
        return {screen->eBoxSharp,        screen->eBoxContrast,     screen->eBoxGamma,       screen->eBoxSaturation,
                screen->eBox3DNoise,      screen->eBoxSpeed,        screen->cBoxAutoWDR,     screen->cBox2DNoise,
                screen->cBoxVMirror,      screen->cBoxHMirror,      screen->cBoxColor,       screen->cBoxGrayHue,
                screen->cBoxSysUsage,     screen->cBoxAlarmStopUpdate, screen->cBoxDefectCannyIngore,
                screen->cBoxShowAll,      screen->cBoxUseTempMatch, screen->cBoxUseThreshold, screen->cBoxUseIngore,
                screen->cBoxUseFindShape, screen->cBoxUseBlackArea, screen->cBoxUseWhiteArea,
                screen->cBoxUseWhiteNumber,
                screen->cBoxUseBlackNumber, screen->cBoxImageNormalize, screen->cBoxUseSURF, screen->cBoxUseColorSpot,
                screen->cBoxUseAiDiff,    screen->cBoxUseTemperature};
    }
    QList<QWidget*> simpleViewHidden() const
    {
        // Camera-page widgets hidden in the simple view; all of them also appear in
        // cameraFactoryOnly, while the image boxes (sharpness, contrast, gamma, saturation, 3D
        // noise) and the mirror and noise switches stay on show.
        return {screen->eBoxSpeed,        screen->cBoxColor,        screen->cBoxGrayHue,      screen->cBoxSysUsage,
                screen->cBoxAlarmStopUpdate, screen->cBoxDefectCannyIngore, screen->cBoxShowAll,
                screen->cBoxUseTempMatch, screen->cBoxUseThreshold, screen->cBoxUseIngore,    screen->cBoxUseFindShape,
                screen->cBoxUseBlackArea, screen->cBoxUseWhiteArea, screen->cBoxUseWhiteNumber,
                screen->cBoxUseBlackNumber, screen->cBoxImageNormalize, screen->cBoxUseSURF, screen->cBoxUseColorSpot,
                screen->cBoxUseAiDiff,    screen->cBoxUseTemperature};
    }
    QList<QWidget*> bottomRow() const
    {
        // The six buttons that remain visible on every page, including pages 2 and 5, which show
        // nothing else; the simple view hides all six.
        return {screen->btnToCommon, screen->btnToCamera, screen->btnToNetwork,
                screen->btnToIO,     screen->btnToAdvance, screen->btnAccept};
    }

    static void tap(QWidget* button)
    {
        // A failed ASSERT here returns from tap only, so the calling test carries on and its later
        // checks report the consequences.
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        // Clicking the button's centre sends the press through Qt's event path as a user's would;
        // processEvents then lets the slots the click triggered run before the test reads any
        // state.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
        QApplication::processEvents();
    }
};

// ---------------------------------------------------------------------------
// Construction

TEST_F(SettingsFrame, IsBuiltHiddenCentredAndInstalledWithItsSerialTextAndGroupFolder)
{
    // Leading spaces, two words and a second line: the expected serialText "QX-2041" is the first
    // word of the first line alone.
    QFile serial(QStringLiteral("serialNB.txt"));
    ASSERT_TRUE(serial.open(QIODevice::WriteOnly));
    serial.write("  QX-2041 second-word\nthird\n");
    serial.close();
    // No group folder beforehand, so its presence after makeScreen shows that construction creates
    // it.
    ASSERT_FALSE(QDir(QStringLiteral("paraGroup")).exists());

    makeScreen();
    EXPECT_FALSE(screen->isVisible());
    // Built hidden at x 60, y 65, 1800×950; the simple-view tests expect this same position
    // whenever the screen is centred.
    EXPECT_EQ(screen->geometry(), QRect(60, 65, 1800, 950));
    EXPECT_EQ(screen->curPage, 0);
    EXPECT_EQ(screen->showMode, 0);
    EXPECT_EQ(screen->serialText, QStringLiteral("QX-2041"));
    EXPECT_TRUE(QDir(QStringLiteral("paraGroup")).exists());
    EXPECT_EQ(screen->dirParaGroup.dirName(), QStringLiteral("paraGroup"));
    EXPECT_TRUE(screen->dbList.isOpen());
    // Construction registers the screen as SettingsScreenApi's instance, and deletion clears it
    // back to null, as the end of the test checks.
    EXPECT_EQ(SettingsScreenApi::instance(), screen);
    ASSERT_NE(screen->ioWidget, nullptr);
    EXPECT_EQ(screen->ioWidget->parentWidget(), screen);

    delete screen;
    screen = nullptr;
    EXPECT_EQ(SettingsScreenApi::instance(), nullptr);
}

TEST_F(SettingsFrame, NoSerialFileLeavesTheSerialTextEmpty)
{
    // No serialNB.txt is written in this case, so serialText stays empty.
    makeScreen();
    EXPECT_TRUE(screen->serialText.isEmpty());
}

TEST_F(SettingsFrame, GroupListLeavesOutTheFactoryGroupAndFollowsTheNameChoice)
{
    // Made in the order zeta, default, Alpha, mould7, yet expected as Alpha, mould7, zeta: the
    // list comes out in that order and leaves out "default".
    for (const char* name : {"zeta", "default", "Alpha", "mould7"})
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("paraGroup/") + QLatin1String(name)));
    // A plain file inside paraGroup is not a group and must not be listed.
    QFile stray(QStringLiteral("paraGroup/notes.txt"));  // a file is no group
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    makeScreen();
    ASSERT_NE(screen->comboBoxParaGroup, nullptr);
    ASSERT_NE(screen->editGroupName, nullptr);
    QStringList listed;
    for (int i = 0; i < screen->comboBoxParaGroup->count(); ++i)
        listed << screen->comboBoxParaGroup->itemText(i);
    EXPECT_EQ(listed, (QStringList{QStringLiteral("Alpha"), QStringLiteral("mould7"), QStringLiteral("zeta")}));

    // Index 2 is "zeta" in that order; calling the slot directly shows that the name edit takes
    // the chosen group's name.
    screen->comboBoxParaGroup->setCurrentIndex(2);
    screen->SlotParaGroupChange(2);
    EXPECT_EQ(screen->editGroupName->text(), QStringLiteral("zeta"));

    // A new group shows after the list is built again.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("paraGroup/beta")));
    // The list is rebuilt from the folder: after "beta" is added there are four entries, and beta
    // lands at index 1, between Alpha and mould7.
    screen->ParaGroupUpdateList();
    EXPECT_EQ(screen->comboBoxParaGroup->count(), 4);
    EXPECT_EQ(screen->comboBoxParaGroup->itemText(1), QStringLiteral("beta"));
}

// ---------------------------------------------------------------------------
// Page switching and logins

TEST_F(SettingsFrame, GuardedPagesAskTheirLoginAndARefusalKeepsThePage)
{
    UserLoginGuard guard;
    // With the password protection on in the live set, every guarded login asks for the account
    // login, recorded below as true.
    live.isPswUsed = 1;
    openFor(0, 2);

    // Refused: neither guarded button leaves page 0 and its widgets stay on show, but each tap
    // still records its login action.
    guard.setLoginResult(false);
    tap(screen->btnToIO);
    tap(screen->btnToAdvance);
    EXPECT_EQ(screen->curPage, 0);
    EXPECT_TRUE(screen->eBoxTrigDelay[0]->isVisible());
    EXPECT_EQ(guard.loginActions(), (QList<int>{inputAndOuput, advanceParam}));

    // Granted: the I/O button opens page 3. A second tap on the page already on show asks nothing,
    // so the count stays at three (two refused, one granted).
    guard.setLoginResult(true);
    tap(screen->btnToIO);
    EXPECT_EQ(screen->curPage, 3);
    EXPECT_FALSE(screen->eBoxTrigDelay[0]->isVisible());
    // The page on show asks nothing again.
    tap(screen->btnToIO);
    EXPECT_EQ(guard.loginActions().size(), 3);

    // The second tap on page 4 adds no action either, so the list ends with exactly four entries.
    tap(screen->btnToAdvance);
    EXPECT_EQ(screen->curPage, 4);
    tap(screen->btnToAdvance);
    EXPECT_EQ(guard.loginActions(), (QList<int>{inputAndOuput, advanceParam, inputAndOuput, advanceParam}));
    // The account login while the password protection is on.
    EXPECT_EQ(guard.userLogins, (QList<bool>{true, true, true, true}));

    // Common and camera pages ask no login.
    tap(screen->btnToCamera);
    // Pages 1 and 0 open without a login; the action count is still four.
    EXPECT_EQ(screen->curPage, 1);
    EXPECT_TRUE(screen->eBoxExposeTime->isVisible());
    tap(screen->btnToCommon);
    EXPECT_EQ(screen->curPage, 0);
    EXPECT_EQ(guard.loginActions().size(), 4);
}

TEST_F(SettingsFrame, LoginFollowsTheLivePasswordSwitchNotTheEditedOne)
{
    UserLoginGuard guard;
    guard.setLoginResult(true);
    live.isPswUsed = 0;
    openFor(0, 2);
    // Only the edited copy and its check box say on; the login reads live.isPswUsed (0), so the
    // single recorded login has userLogin false.
    bak.isPswUsed = 1;  // edited, not applied
    screen->cBoxPswUsed->setChecked(true);
    tap(screen->btnToAdvance);
    EXPECT_EQ(screen->curPage, 4);
    EXPECT_EQ(guard.userLogins, (QList<bool>{false}));
}

TEST_F(SettingsFrame, HidingReturnsToTheCommonPageAndTheLoginIsAskedAgain)
{
    // The fixture's own account fake grants every login here.
    accounts.setLoginResult(true);
    openFor(0, 2);
    tap(screen->btnToIO);
    ASSERT_EQ(screen->curPage, 3);

    // hide alone resets curPage to 0. After reopening, the screen is on page 0 with the bottom row
    // visible, and I/O asks its login a second time, giving two inputAndOuput actions.
    screen->hide();
    EXPECT_EQ(screen->curPage, 0);
    openScreen();
    screen->DoChangePage();
    EXPECT_EQ(screen->curPage, 0);
    EXPECT_TRUE(screen->eBoxTrigDelay[0]->isVisible());
    for (QWidget* w : bottomRow())
        EXPECT_TRUE(w->isVisible());

    tap(screen->btnToIO);
    EXPECT_EQ(screen->curPage, 3);
    EXPECT_EQ(accounts.loginActions(), (QList<int>{inputAndOuput, inputAndOuput}));
}

TEST_F(SettingsFrame, EachPageHidesTheOtherPagesWidgets)
{
    // Page 0 shows all of its own widgets and none of the camera page's.
    openFor(0, 2);
    for (QWidget* w : commonPageWidgets())
        EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
    for (QWidget* w : cameraFactoryOnly() + cameraAlwaysEnabled())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();

    // Page 1 swaps the sets; the camera switch shows, while the show/hide button stays hidden in
    // the full view.
    showPage(1);
    for (QWidget* w : commonPageWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    for (QWidget* w : cameraFactoryOnly() + cameraAlwaysEnabled())
        EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
    EXPECT_TRUE(screen->cBoxCameraEnable->isVisible());
    EXPECT_FALSE(screen->btnShowHide->isVisible());

    // No page for the network index nor, yet, for the records: only the row.
    for (int page : {2, 5}) {
        // Pages 2 and 5 show none of the listed page widgets, only the bottom row.
        showPage(page);
        for (QWidget* w : commonPageWidgets() + cameraFactoryOnly() + cameraAlwaysEnabled())
            EXPECT_FALSE(w->isVisible()) << page;
        for (QWidget* w : bottomRow())
            EXPECT_TRUE(w->isVisible()) << page;
    }
}

// ---------------------------------------------------------------------------
// Page 0 by machine mode

TEST_F(SettingsFrame, CommonPageFollowsTheModeInForceAndTheNumberOfDetections)
{
    // shownDelays is how many trigger-delay boxes are visible, reCheckY the expected y of
    // eBoxReCheck1.
    struct Case
    {
        const char* name;
        int mode;
        int detections;
        int shownDelays;
        int reCheckY;
    };
    // In mode 3 the delay boxes stack at 105 + 53·i and the recheck box sits at 105 + 53·n + 50;
    // for 5 detections that is 105 + 265 + 50 = 420. Mode 0 keeps it at 275 and shows two delay
    // boxes although the set holds 8 detections.
    const Case cases[] = {
        {"mode 0", 0, 8, 2, 275},
        {"mode 3, 2 detections", 3, 2, 2, 261},
        {"mode 3, 5 detections", 3, 5, 5, 420},
        {"mode 3, 8 detections", 3, 8, 8, 579},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openFor(c.mode, c.detections);
        int shown = 0;
        for (int i = 0; i < 8; ++i) {
            // Outside mode 3 only the first two trigger-delay boxes are created; the other six
            // stay null.
            if (c.mode != 3 && i >= 2) {
                EXPECT_EQ(screen->eBoxTrigDelay[i], nullptr) << i;
                continue;
            }
            ASSERT_NE(screen->eBoxTrigDelay[i], nullptr) << i;
            if (screen->eBoxTrigDelay[i]->isVisible())
                ++shown;
            if (c.mode == 3) {
                // Box 1 therefore sits at 158 in mode 3, against 165 in mode 0, as checked below.
                EXPECT_EQ(screen->eBoxTrigDelay[i]->y(), i == 0 ? 105 : 105 + 53 * i) << i;
            }
        }
        EXPECT_EQ(shown, c.shownDelays);
        const int y = c.reCheckY;
        EXPECT_EQ(screen->eBoxReCheck1->pos(), QPoint(30, y));
        // In mode 3 the later boxes follow the recheck box at +50, +163 and +223 (420 gives 470,
        // 583 and 643); in mode 0 they sit at a fixed 335, 455 and 515.
        EXPECT_EQ(screen->eBoxReCheckDelay->pos(), QPoint(30, c.mode == 3 ? y + 50 : 335));
        EXPECT_EQ(screen->eBoxDefectMinWH->pos(), QPoint(30, c.mode == 3 ? y + 163 : 455));
        EXPECT_EQ(screen->eBoxDefectAreaMin->pos(), QPoint(30, c.mode == 3 ? y + 223 : 515));
        EXPECT_EQ(screen->eBoxTrigDelay[1]->y(), c.mode == 3 ? 158 : 165);
        for (QWidget* w : commonPageWidgets())
            EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();

        // In mode 3 the caption is lanStr(511) filled with lanStr(476 + n), so 8 detections use
        // entry 484.
        const QString reCheck = screen->eBoxReCheck1->captionLabel()->text();
        if (c.mode == 3) {
            // Named after the last detection of the mode in force.
            EXPECT_EQ(reCheck, lanStr(511).arg(lanStr(476 + c.detections)));
            EXPECT_EQ(screen->cBoxUse0->text(), lanStr(510));
            EXPECT_EQ(screen->eBoxTrigDelay[0]->captionLabel()->text(), lanStr(508));
        } else {
            EXPECT_EQ(reCheck, lanStr(167));
            EXPECT_EQ(screen->cBoxUse0->text(), lanStr(175));
            EXPECT_EQ(screen->eBoxTrigDelay[1]->captionLabel()->text(), lanStr(162));
        }
    }
}

TEST_F(SettingsFrame, EditedNumberOfDetectionsMovesTheBoxesOnTheNextPageChange)
{
    openFor(3, 4);
    // Four detections put the recheck box at 105 + 212 + 50 = 367.
    ASSERT_EQ(screen->eBoxReCheck1->y(), 105 + 4 * 53 + 50);
    // What the I/O assignment page does after a new count.
    bak.detectNum = 6;
    screen->ResetReCheck1Text(lanStr(511).arg(lanStr(482)));
    screen->DoChangePage();
    EXPECT_EQ(screen->eBoxReCheck1->y(), 105 + 6 * 53 + 50);
    EXPECT_TRUE(screen->eBoxTrigDelay[5]->isVisible());
    EXPECT_FALSE(screen->eBoxTrigDelay[6]->isVisible());
    EXPECT_EQ(screen->eBoxReCheck1->captionLabel()->text(), lanStr(511).arg(lanStr(482)));
}

TEST_F(SettingsFrame, SmallScreenPlacesTheReCheckBoxesCloser)
{
    openFor(3, 4);
    // gShowW is restored right after the reposition so later code sees the original width; the
    // positions set at 1024 stay.
    const int wide = gShowW;
    gShowW = 1024;
    screen->ResetEBoxTrigDelayPos(4);
    gShowW = wide;
    // b 63 + n 4 * d 35 + e 30.
    EXPECT_EQ(screen->eBoxReCheck1->pos(), QPoint(30, 233));
    // The following boxes are 30, 100 and 135 below the recheck box: 263, 333 and 368.
    EXPECT_EQ(screen->eBoxReCheckDelay->pos(), QPoint(30, 263));
    EXPECT_EQ(screen->eBoxDefectMinWH->pos(), QPoint(30, 333));
    EXPECT_EQ(screen->eBoxDefectAreaMin->pos(), QPoint(30, 368));
}

TEST_F(SettingsFrame, DetailedAlgorithmViewHidesTheCommonFilterBoxesBeforeAccept)
{
    openFor(0, 2);
    showPage(1);
    // Checked on page 1 without accepting: the next page change hides the two defect filter boxes
    // while bak.isShowAll stays 0, so page 0 reads the check box, not the working copy.
    screen->cBoxShowAll->setChecked(true);
    tap(screen->btnToCommon);
    EXPECT_FALSE(screen->eBoxDefectMinWH->isVisible());
    EXPECT_FALSE(screen->eBoxDefectAreaMin->isVisible());
    EXPECT_TRUE(screen->eBoxReCheckDelay->isVisible());
    EXPECT_EQ(bak.isShowAll, 0);  // nothing applied

    // Unchecking and changing page again brings both boxes back.
    screen->cBoxShowAll->setChecked(false);
    screen->DoChangePage();
    EXPECT_TRUE(screen->eBoxDefectMinWH->isVisible());
    EXPECT_TRUE(screen->eBoxDefectAreaMin->isVisible());
}

// ---------------------------------------------------------------------------
// Page 1

TEST_F(SettingsFrame, FactorySwitchEnablesTheCameraPageBeyondExposureAndGain)
{
    openFor(0, 2);
    ASSERT_NE(screen->cBoxShowFactory, nullptr);
    // Off, on, off, so both directions of the switch are checked on the same screen.
    for (bool factory : {false, true, false}) {
        SCOPED_TRACE(factory ? "factory switch on" : "factory switch off");
        screen->cBoxShowFactory->setChecked(factory);  // unsaved, on page 4
        showPage(1);
        for (QWidget* w : cameraFactoryOnly())
            EXPECT_EQ(w->isEnabled(), factory) << w->metaObject()->className();
        for (QWidget* w : cameraAlwaysEnabled())
            EXPECT_TRUE(w->isEnabled()) << w->metaObject()->className();
    }
}

TEST_F(SettingsFrame, CameraEnableSwitchFollowsTheWorkingCopysPermission)
{
    openFor(0, 2);
    for (int allowed : {0, 1, 0}) {
        // Enabled exactly when the working copy's permission is nonzero; the switch is visible
        // either way.
        bak.isUseCameraDisable = allowed;
        showPage(1);
        EXPECT_TRUE(screen->cBoxCameraEnable->isVisible());
        EXPECT_EQ(screen->cBoxCameraEnable->isEnabled(), allowed != 0) << allowed;
    }
}

// ---------------------------------------------------------------------------
// Simple view

TEST_F(SettingsFrame, SimpleViewUncoversTheLiveImageAndComesBackWhole)
{
    openFor(0, 2);
    showPage(1);
    // In the full view the show/hide button starts checked and hidden, and the mode button shows
    // lanStr(300).
    ASSERT_TRUE(showHide()->isChecked());
    EXPECT_EQ(unbroken(screen->btnShowMode->text()), unbroken(lanStr(300)));

    // Simple view: showMode 1, the bottom row, the camera tuning button and the listed options
    // hidden, the show/hide button visible, the screen still at 60,65 while it is checked.
    tap(screen->btnShowMode);
    EXPECT_EQ(screen->showMode, 1);
    EXPECT_EQ(unbroken(screen->btnShowMode->text()), unbroken(lanStr(299)));
    for (QWidget* w : bottomRow() + simpleViewHidden())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    EXPECT_FALSE(screen->btnTuneCamera->isVisible());
    EXPECT_TRUE(screen->btnShowHide->isVisible());
    for (QWidget* w : {screen->eBoxExposeTime, screen->eBoxGain, screen->eBoxSharp, screen->eBoxContrast,
                       screen->eBoxGamma, screen->eBoxSaturation, screen->eBox3DNoise})
        EXPECT_TRUE(w->isVisible());
    for (QWidget* w : {static_cast<QWidget*>(screen->cBoxHMirror), static_cast<QWidget*>(screen->cBoxVMirror),
                       static_cast<QWidget*>(screen->cBox2DNoise), static_cast<QWidget*>(screen->cBoxAutoWDR),
                       static_cast<QWidget*>(screen->btnInternalParam),
                       static_cast<QWidget*>(screen->cBoxCameraEnable),
                       static_cast<QWidget*>(screen->btnChangeCamera)})
        EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(screen->pos(), QPoint(60, 65));

    // Unchecked: the screen's left edge moves gShowW / 2 - 30 to the right.
    tap(screen->btnShowHide);
    EXPECT_FALSE(showHide()->isChecked());
    // The 930 matches gShowW / 2 - 30 for a gShowW of 1920, giving an x of 990.
    EXPECT_EQ(screen->pos(), QPoint(60 + 930, 65));
    // A page change keeps the simple view as it is.
    screen->DoChangePage();
    EXPECT_EQ(screen->pos(), QPoint(990, 65));
    for (QWidget* w : bottomRow())
        EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(unbroken(screen->btnShowMode->text()), unbroken(lanStr(299)));
    // Checking again brings the screen back to 60,65; the next tap leaves it unchecked, so the
    // switch back to the full view must check it and centre the screen again.
    tap(screen->btnShowHide);
    EXPECT_EQ(screen->pos(), QPoint(60, 65));
    tap(screen->btnShowHide);

    // Back to the full view: centred, the picture button hidden and checked.
    tap(screen->btnShowMode);
    EXPECT_EQ(screen->showMode, 0);
    EXPECT_TRUE(showHide()->isChecked());
    EXPECT_FALSE(screen->btnShowHide->isVisible());
    EXPECT_EQ(screen->pos(), QPoint(60, 65));
    for (QWidget* w : bottomRow() + simpleViewHidden())
        EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
    EXPECT_TRUE(screen->btnTuneCamera->isVisible());
}

// The full view paints background and title strip over the main window; the
// simple view paints neither, so the live image shows through.
TEST_F(SettingsFrame, SimpleViewLetsTheMainWindowShowThrough)
{
    // The main window is painted magenta, so any magenta pixel in the grab is the window showing
    // through the screen.
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    window->setPalette(palette);
    openFor(0, 2);
    showPage(1);
    // One point in the title strip (y 10) and one in the page area, mapped into window coordinates
    // because the grab is of the window.
    const QPoint inStrip = screen->mapTo(window.get(), QPoint(1000, 10));
    const QPoint inPage = screen->mapTo(window.get(), QPoint(400, 700));
    QImage image = window->grab().toImage();
    EXPECT_NE(qntest::rgbAt(image, inStrip.x(), inStrip.y()), QColor(255, 0, 255));
    EXPECT_NE(qntest::rgbAt(image, inPage.x(), inPage.y()), QColor(255, 0, 255));

    // After the switch to the simple view both points read magenta.
    screen->SlotChangeShowMode();
    QApplication::processEvents();
    image = window->grab().toImage();
    EXPECT_EQ(qntest::rgbAt(image, inStrip.x(), inStrip.y()), QColor(255, 0, 255));
    EXPECT_EQ(qntest::rgbAt(image, inPage.x(), inPage.y()), QColor(255, 0, 255));
}

// ---------------------------------------------------------------------------
// Count reset

TEST_F(SettingsFrame, CountResetAsksThenClearsEveryCounterRecordsAndSaves)
{
    // Catches the records written during the case, so the yes run must leave exactly one.
    qntest::FakeRecordSink records;
    openFor(0, 2);
    // No first, so the refusal is checked against untouched values; yes second.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        // Distinct values for every camera, so a counter left behind points to its camera.
        for (int c = 0; c < kMaxCameras; ++c) {
            gAllNum[c] = 100 + c;
            gFailNum[c] = 10 + c;
            gAllCycleNum[c] = 50 + c;
            gFailCycleNum[c] = 5 + c;
        }
        gSyncNGNum = 7;
        gSyncNGCycleNum = 3;
        qntest::prompts().expectQuestion(yes);
        tap(screen->btnResetTotal);
        EXPECT_EQ(qntest::prompts().shownTexts().value(0), lanStr(616));
        for (int c = 0; c < kMaxCameras; ++c) {
            EXPECT_EQ(int(gAllNum[c]), yes ? 0 : 100 + c) << c;
            EXPECT_EQ(int(gFailNum[c]), yes ? 0 : 10 + c) << c;
            EXPECT_EQ(int(gAllCycleNum[c]), yes ? 0 : 50 + c) << c;
            EXPECT_EQ(int(gFailCycleNum[c]), yes ? 0 : 5 + c) << c;
        }
        EXPECT_EQ(int(gSyncNGNum), yes ? 0 : 7);
        EXPECT_EQ(int(gSyncNGCycleNum), yes ? 0 : 3);
        // The window's one clear, which also saves "count.ini".
        EXPECT_EQ(window->calls().count(QStringLiteral("clearCounts")), yes ? 1 : 0);
        if (yes) {
            ASSERT_EQ(records.records().size(), 1);
            EXPECT_EQ(records.records().at(0).text, lanStr(textrow::kCountCleared));
            EXPECT_EQ(records.records().at(0).type, QStringLiteral("operate"));
        } else {
            EXPECT_TRUE(records.records().isEmpty());
        }
        qntest::prompts().verifyAndReset();
    }
    // Counters set back to zero, as the yes run leaves them, so later tests start from cleared
    // globals.
    for (int c = 0; c < kMaxCameras; ++c) {
        gAllNum[c] = 0;
        gFailNum[c] = 0;
        gAllCycleNum[c] = 0;
        gFailCycleNum[c] = 0;
    }
}

// ---------------------------------------------------------------------------
// Every language

// Pages 0 and 1 in modes 0 and 3 (2 and 8 detections) and the simple view:
// pictures for a person, every text fitting its box with glyphs for each
// character, all from the language's fonts.
TEST_F(SettingsFrame, PagesFitTheirTextsInEveryLanguage)
{
    // A serial number gives the title strip a painted text to check for glyphs.
    QFile serial(QStringLiteral("serialNB.txt"));
    ASSERT_TRUE(serial.open(QIODevice::WriteOnly));
    serial.write("QX-2041\n");
    serial.close();
    struct Layout
    {
        int mode;
        int detections;
    };
    // Mode 0 with 2 detections, and mode 3 at the smallest and largest detection counts used here.
    const Layout layouts[] = {{0, 2}, {3, 2}, {3, 8}};
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        setLanguage(lan);
        for (const Layout& l : layouts) {
            // A fresh screen per layout and language, so every layout is built in the language
            // just set.
            openFor(l.mode, l.detections);
            for (int page : {0, 1}) {
                showPage(page);
                const QString name =
                    QStringLiteral("settings/page%1_mode%2_n%3").arg(page).arg(l.mode).arg(l.detections);
                render(screen, name);
                EXPECT_EQ(textFitFailures(screen), std::string()) << name.toStdString();
                EXPECT_TRUE(textsWithoutGlyphs(screen).isEmpty())
                    << textsWithoutGlyphs(screen).join(QLatin1Char('\n')).toStdString();
                // Painted texts too: the serial number in the title strip,
                // the language box's current item.
                const QStringList stray = qntest::strayGlyphs(screen, languagefonts::drawingFamilies(lan));
                EXPECT_TRUE(stray.isEmpty()) << name.toStdString() << ": "
                                             << stray.join(QLatin1Char('\n')).toStdString();
            }
            // Only mode 0 switches to the simple view, and the whole window is rendered because
            // the simple view lets it show through.
            if (l.mode == 0) {
                screen->SlotChangeShowMode();
                QApplication::processEvents();
                render(window.get(), QStringLiteral("settings/simpleview"));
                EXPECT_EQ(textFitFailures(screen), std::string()) << "simple view";
            }
        }
    }
}

}  // namespace
