// The input/output and advanced pages of the settings screen: what each shows
// for the machine mode in force and the detections in use, the factory lock,
// the group-list filter, the screen-off box and the buttons that must stay
// reachable; screenshots in every language with every text fitting its box.

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "colorbutton.h"
#include "dialogdriver.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"
#include "kitglobals.h"
#include "numberinput.h"
#include "settingsscreentest.h"
#include "testsupport.h"
#include "textfit.h"
#include "wizardparawidget.h"

namespace {

using Labels = QVector<WizardParaWidget::PaintedLabel>;

// Collects each label's text in list order, so a whole label list can be compared with one
// QStringList; no labels gives an empty list.
QStringList textsOf(const Labels& labels)
{
    QStringList texts;
    for (const auto& label : labels)
        texts << label.text;
    return texts;
}

// Every test here starts from a screen built for a chosen machine mode and detection count, with
// logins always succeeding.
class SettingsPagesTest : public qntest::SettingsScreenTest
{
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        accounts.setLoginResult(true);
    }

    // The screen as the station builds it when it started in `mode`, opened
    // with `detections` in use, on `page`.
    void openOn(int page, int mode, int detections)
    {
        // Both the mode in force and the next mode are set, so the screen opens with no mode edit
        // pending.
        live.sysFun = mode;
        live.sysFunNext = mode;
        live.detectNum = detections;
        makeScreen();
        openScreen();
        goTo(page);
    }

    void goTo(int page)
    {
        screen->curPage = page;
        screen->DoChangePage();
        // Lets queued events such as show and layout events run before the caller checks
        // visibility or geometry.
        QApplication::processEvents();
    }

    // Counts the output slots that hold a box, shown or not; a slot can be null, and each
    // comparison adds 0 or 1.
    int existingOutputBoxes() const
    {
        int n = 0;
        for (ComboBox* box : screen->comboBoxTrigOut)
            n += box != nullptr;
        return n;
    }

    int visibleOutputBoxes() const
    {
        int n = 0;
        for (ComboBox* box : screen->comboBoxTrigOut)
            n += box && box->isVisible();
        return n;
    }

    // Keypads for typing, made the way the main window makes them.
    void makePads()
    {
        // Both keypads are made without a parent and kept in the globals; tests that type into
        // fields call this after showing the window.
        gpNumPad = new NumberInput(nullptr);
        gpNumCharPad = new NumCharInput(nullptr);
    }
};

// ---- Page 3 ----

TEST_F(SettingsPagesTest, OutputBoxesAndLabelsFollowModeInForceAndDetections)
{
    // The six labels every case shows, in the order ioPageLabels returns them; labels for outputs
    // 5 onward come after them.
    const QStringList fixed{lanStr(203), lanStr(334), lanStr(273), lanStr(274), lanStr(275), lanStr(281)};
    // Fills row 496's pattern with an output number, as output(5) for the fifth output.
    const auto output = [](int number) { return lanStr(496).arg(number); };
    // built counts boxes that exist and shown counts those visible; mode 3 builds 9 whatever the
    // detections and shows the larger of 4 and detections plus one: 2 gives 4, 4 gives 5, 8 gives
    // 9, with one extra label per shown output past the fourth.
    const struct
    {
        const char* name;
        int mode;
        int detections;
        int built;
        int shown;
        QStringList extraLabels;
    } cases[] = {
        {"standard", 0, 8, 4, 4, {}},
        {"two colours", 1, 2, 4, 4, {}},
        {"turntable", 2, 8, 4, 4, {}},
        {"multi, two detections", 3, 2, 9, 4, {}},
        {"multi, four detections", 3, 4, 9, 5, {output(5)}},
        {"multi, five detections", 3, 5, 9, 6, {output(5), output(6)}},
        {"multi, eight detections", 3, 8, 9, 9, {output(5), output(6), output(7), output(8), output(9)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openOn(3, c.mode, c.detections);
        EXPECT_EQ(existingOutputBoxes(), c.built);
        EXPECT_EQ(visibleOutputBoxes(), c.shown);
        // Worked positions: output 3 is at x 765, y 310 + 60 × 1 = 370; output 4 starts the third
        // row at x 315, y 430.
        for (int i = 0; i < c.shown; ++i) {
            // Even outputs on the left, odd ones on the right, two per row.
            EXPECT_EQ(screen->comboBoxTrigOut[i]->geometry(),
                      QRect(i % 2 == 0 ? 315 : 765, 310 + 60 * (i / 2), 130, 50))
                << "output " << i;
        }
        EXPECT_EQ(textsOf(screen->ioPageLabels()), fixed + c.extraLabels);
        EXPECT_FALSE(screen->eBoxInTime->isVisible());
        EXPECT_TRUE(screen->eBoxSafedoorDelay->isVisible());
    }
}

TEST_F(SettingsPagesTest, EditedModeSwitchesLeftRightBoxAndCustomIOButtonsAtOnce)
{
    // Mode 0 with two detections gives four boxes and the six fixed labels, which the loop expects
    // to stay whatever is chosen.
    openOn(3, 0, 2);
    const struct
    {
        int index;
        bool leftRight;
        bool customIO;
    } cases[] = {{1, true, false}, {3, false, true}, {2, true, false}, {0, false, false}, {3, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        screen->comboBoxSysFun->setCurrentIndex(c.index);
        EXPECT_EQ(screen->comboBoxLeftR->isVisible(), c.leftRight);
        EXPECT_EQ(screen->btnCustomIO->isVisible(), c.customIO);
        EXPECT_EQ(screen->btnIOName->isVisible(), c.customIO);
        // The output boxes keep to the mode the station started with.
        EXPECT_EQ(visibleOutputBoxes(), 4);
        EXPECT_EQ(screen->ioPageLabels().size(), 6);
    }
    // Leaving the page and coming back shows what the edited mode asks for.
    goTo(4);
    EXPECT_FALSE(screen->btnCustomIO->isVisible());
    goTo(3);
    EXPECT_TRUE(screen->btnCustomIO->isVisible());
    EXPECT_TRUE(screen->btnIOName->isVisible());
    EXPECT_FALSE(screen->comboBoxLeftR->isVisible());
}

TEST_F(SettingsPagesTest, FactorySwitchUnlocksOutputAndPortBoxes)
{
    // Mode 3 with eight detections builds and shows all nine boxes and eleven labels, six fixed
    // and five extras, which the lambda's size assertion relies on.
    openOn(3, 3, 8);
    const auto expectLocked = [this](bool locked) {
        // Every slot is dereferenced, so this relies on mode 3 having built a box in each one.
        for (int i = 0; i < WizardParaWidget::kOutputBoxes; ++i)
            EXPECT_EQ(screen->comboBoxTrigOut[i]->isEnabled(), !locked) << "output " << i;
        EXPECT_EQ(screen->comboBoxCom->isEnabled(), !locked);
        // The other page-3 controls never lock.
        EXPECT_TRUE(screen->comboBoxSysFun->isEnabled());
        EXPECT_TRUE(screen->cBoxNG0Pulse->isEnabled());
        const Labels labels = screen->ioPageLabels();
        ASSERT_EQ(labels.size(), 11);
        EXPECT_EQ(labels[0].color, QColor(Qt::yellow));  // spare input
        EXPECT_EQ(labels[1].color, QColor(Qt::yellow));  // spare output
        // From index 2 on, every label follows the lock: gray while locked, yellow once unlocked;
        // the first two stay yellow in both states.
        for (int i = 2; i < labels.size(); ++i)
            EXPECT_EQ(labels[i].color, locked ? QColor(Qt::gray) : QColor(Qt::yellow)) << labels[i].text.toStdString();
    };
    ASSERT_FALSE(screen->cBoxShowFactory->isChecked());
    expectLocked(true);

    goTo(4);
    // The box is checked from page 4 and page 3 is opened again, so the unlock shows through a
    // page change.
    screen->cBoxShowFactory->setChecked(true);
    goTo(3);
    expectLocked(false);
}

TEST_F(SettingsPagesTest, LabelsArePaintedInTheirColours)
{
    openOn(3, 3, 8);
    // Counts pixels of exactly that colour inside the label's room, bounds included, from a fresh
    // grab of the whole screen.
    const auto pixelsOf = [this](const QColor& colour) {
        const QImage image = screen->grab().toImage();
        const QRect room = screen->ioPageLabels().at(2).room;  // output 1's idle state
        int n = 0;
        for (int y = room.top(); y <= room.bottom(); ++y)
            for (int x = room.left(); x <= room.right(); ++x)
                n += qntest::rgbAt(image, x, y) == colour;
        return n;
    };
    // Over 20 pixels of one colour with none of the other shows the label painted wholly in that
    // colour.
    EXPECT_GT(pixelsOf(Qt::gray), 20);
    EXPECT_EQ(pixelsOf(Qt::yellow), 0);
    // Unlike the previous test the page is not left: checking the box and repainting alone must
    // recolour the label.
    screen->cBoxShowFactory->setChecked(true);
    screen->repaint();
    EXPECT_GT(pixelsOf(Qt::yellow), 20);
    EXPECT_EQ(pixelsOf(Qt::gray), 0);
}

// ---- Page 4 ----

TEST_F(SettingsPagesTest, GroupFilterNarrowsTheListButNeverSwitchesTheGroup)
{
    openOn(4, 0, 2);
    showActive(window.get());
    makePads();
    FuzzyComboBox* groups = screen->comboBoxParaGroup;
    groups->setStringList({QStringLiteral("MouldA12"), QStringLiteral("mouldB7"), QStringLiteral("Cap")});
    groups->setCurrentIndex(1);
    ASSERT_EQ(groups->currentText(), QStringLiteral("mouldB7"));
    screen->editGroupName->clear();
    // Connected after the choice above, so only changes caused by typing count; the final check
    // expects none.
    QSignalSpy changes(groups, QOverload<int>::of(&QComboBox::currentIndexChanged));

    const struct
    {
        const char* typed;
        QStringList listed;
        QString current;
    } cases[] = {
        // Nothing matches: the whole list, the earlier choice kept.
        {"xyz", {"MouldA12", "mouldB7", "Cap"}, "mouldB7"},
        // Any letter case (the keyboard types small letters), anywhere in
        // the name.
        {"mould", {"MouldA12", "mouldB7"}, "mouldB7"},
        {"b7", {"mouldB7"}, "mouldB7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        screen->editGroupName->clear();
        qntest::typeLetters(screen->editGroupName, QString::fromLatin1(c.typed));
        QStringList listed;
        for (int i = 0; i < groups->count(); ++i)
            listed << groups->itemText(i);
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(groups->currentText(), c.current);
        // A group change would have copied its name over what was typed.
        EXPECT_EQ(screen->editGroupName->text(), QString::fromLatin1(c.typed));
    }
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(SettingsPagesTest, VersionButtonAppearsWithTheAdvancedPage)
{
    live.sysFun = 0;
    makeScreen();
    // isHidden reads the button's own hidden flag, which tells something before the screen itself
    // is shown; isVisible would be false here anyway.
    EXPECT_TRUE(screen->btnVersion->isHidden());
    openScreen();
    EXPECT_FALSE(screen->btnVersion->isVisible());
    goTo(3);
    EXPECT_FALSE(screen->btnVersion->isVisible());
    goTo(4);
    EXPECT_TRUE(screen->btnVersion->isVisible());
}

TEST_F(SettingsPagesTest, ScreenOffBoxAcceptsZeroBelowItsMinimum)
{
    openOn(4, 0, 2);
    showActive(window.get());
    makePads();
    EditBox* box = screen->eBoxPydNum;
    const struct
    {
        const char* typed;
        int value;
    } cases[] = {{"0", 0}, {"10", 30}, {"120", 120}, {"10000", 9999}, {"0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        box->field()->clear();
        qntest::typeInto(box, QString::fromLatin1(c.typed));
        qntest::tap(screen->eBoxNumTemp->field());  // leaving the field checks it
        EXPECT_EQ(box->value(), c.value);
    }
}

TEST_F(SettingsPagesTest, EveryAdvancedButtonCanBeTouched)
{
    openOn(4, 0, 2);
    for (ColorButton* button :
         {screen->btnGroupBackup, screen->btnGroupRestore, screen->btnGroupDelete, screen->btnExportData,
          screen->btnUpdateApp, screen->btnModifyTime, screen->btnToRecord, screen->btnExit,
          screen->btnSaveImageSetting, screen->btnCalibration, screen->btnSpecialFeatures,
          screen->btnRestoreFactorySet, screen->btnVersion}) {
        SCOPED_TRACE(button->text().toStdString());
        ASSERT_TRUE(button->isVisible());
        // Nothing lies over any corner of it.
        const QRect r = button->geometry().adjusted(1, 1, -1, -1);
        for (const QPoint& p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), r.center()})
            EXPECT_EQ(screen->childAt(p), button) << p.x() << "," << p.y();
    }
    EXPECT_EQ(screen->btnExit->geometry(), QRect(750, 185, 150, 60));

    // The exit button answers a touch: it asks whether to leave (declined).
    QSignalSpy exitTouched(screen->btnExit, &QPushButton::clicked);
    // The leave question is answered no, so the tap leaves the program running and the spy sees
    // exactly one click.
    qntest::prompts().expectQuestion(false);
    qntest::tap(screen->btnExit);
    EXPECT_EQ(exitTouched.count(), 1);
}

// ---- Every language ----

TEST_F(SettingsPagesTest, PagesFitTheirTextsInEveryLanguage)
{
    const struct
    {
        int mode;
        int detections;
    } layouts[] = {{0, 2}, {3, 2}, {3, 8}};
    for (int lan = 0; lan < kLanguages; ++lan) {
        setLanguage(lan);
        for (const auto& layout : layouts) {
            for (int page : {3, 4}) {
                const QString name =
                    QStringLiteral("settings_page%1_mode%2_n%3").arg(page).arg(layout.mode).arg(layout.detections);
                SCOPED_TRACE(name.toStdString() + " " + qntest::languageName(lan).toStdString());
                openOn(page, layout.mode, layout.detections);
                if (page == 3) {
                    // Everything the operator can meet on the page.
                    screen->cBoxShowFactory->setChecked(true);
                    // Index 3 brings up the custom I/O buttons in mode 3, index 1 the left/right
                    // box otherwise; goTo(3) then shows the page again with them and the unlocked
                    // boxes.
                    screen->comboBoxSysFun->setCurrentIndex(layout.mode == 3 ? 3 : 1);
                    goTo(3);
                }
                render(screen, name);
                // The screen's own frame (title, bottom row) is checked with
                // the frame; here every widget of the page.
                for (QWidget* w : screen->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                    if (!w->isVisible())
                        continue;
                    if (w == screen->btnToCommon || w == screen->btnToCamera || w == screen->btnToNetwork ||
                        w == screen->btnToIO || w == screen->btnToAdvance || w == screen->btnAccept)
                        continue;
                    EXPECT_EQ(textFitFailures(w), "");
                    EXPECT_TRUE(textsWithoutGlyphs(w).isEmpty()) << textsWithoutGlyphs(w).join('\n').toStdString();
                }
                if (page == 3) {
                    // Painted labels are not widgets, so each is checked with its own font and
                    // room, left aligned and vertically centred.
                    for (const auto& label : screen->ioPageLabels()) {
                        EXPECT_EQ(qntest::checkPaintedText(lan, QStringLiteral("page 3"), label.font, label.room,
                                                           Qt::AlignLeft | Qt::AlignVCenter, label.text),
                                  QString());
                        EXPECT_TRUE(missingGlyphs(label.font, label.text).isEmpty()) << label.text.toStdString();
                    }
                }
            }
        }
    }
}

}  // namespace
