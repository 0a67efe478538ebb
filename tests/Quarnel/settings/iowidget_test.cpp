/*
 * Drives an IOWidget through its public widgets and arrays, with the fixture's `live` and `bak`
 * parameter sets around it. The panel assigns output columns and trigger inputs to each detection.
 * Each test writes `live` first, because the panel shows what that set holds when it is built. It
 * then touches the panel and checks one of three things: the check grid, the outDetect and
 * trigInput values, or what Confirm writes into `bak` and reports through the screen hooks. The
 * IOPanel helpers turn panel state into short strings and arrays, so each expectation reads as one
 * literal.
 */
#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "artifacts.h"
#include "colorbutton.h"
#include "customiotest.h"
#include "dialog.h"
#include "editbox.h"
#include "globals.h"
#include "iowidget.h"
#include "testsupport.h"
#include "textfit.h"

namespace {

using qntest::CustomIOTest;
using Assigned = std::array<int, 8>;

// Machine output numbers of the custom outputs 0..7.
constexpr int kCustomOutputs[8] = {1, 2, 4, 5, 6, 7, 8, 9};

// Helpers for the tests. grid, assigned and triggers only read the panel. click and setCount act
// through its widgets, so the panel reacts as it does to an operator.
class IOPanel : public CustomIOTest
{
protected:
    // The panel shown on the stand-in window, as the settings screen shows it.
    std::unique_ptr<IOWidget> shownPanel(SettingsScreenApi* hooks)
    {
        // The panel is built first and then shown after the window. The test waits until the
        // window is exposed so that mouse clicks reach visible boxes. EXPECT is used rather than
        // ASSERT because gtest's ASSERT macros need a function returning void.
        auto panel = makePanel(hooks);
        window->show();
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return panel;
    }

    // The shown grid, a word per detection: X checked, . free, - locked.
    static QString grid(const IOWidget& panel)
    {
        // Builds one word per shown detection and one character per shown column, with rows joined
        // by spaces. With four detections and detection 2 on column 2 the result is ".--- .X..
        // --.. --..". Only the first pageDetectNum rows and columns are read, so hidden boxes
        // never appear in it.
        QStringList rows;
        for (int i = 0; i < panel.pageDetectNum; ++i) {
            QString row;
            for (int j = 0; j < panel.pageDetectNum; ++j)
                row += panel.ioRows[i]->getCheckComboStatus(j) ? 'X' : panel.ioRows[i]->isCheckEnabled(j) ? '.' : '-';
            rows << row;
        }
        return rows.join(QLatin1Char(' '));
    }

    static Assigned assigned(const IOWidget& panel)
    {
        // outDetect is indexed by column and holds the detection that drives it, or -1 for none.
        // Checking detection 2's box in column 2 gives {-1, 1, -1, ...}.
        Assigned a{};
        std::copy(panel.outDetect, panel.outDetect + 8, a.begin());
        return a;
    }

    static std::array<int, 8> triggers(const IOWidget& panel)
    {
        // All eight rows are read, hidden ones included, because the panel keeps their trigger
        // inputs in order as well.
        std::array<int, 8> t{};
        for (int i = 0; i < 8; ++i)
            t[i] = panel.ioRows[i]->trigInput;
        return t;
    }

    // A touch on the box's indicator.
    static void click(IOWidget& panel, int row, int column)
    {
        // The click lands at x = 12 and half height, which is on the indicator. The ASSERT stops a
        // test that would otherwise click a hidden box and get no effect.
        CheckBox* box = panel.ioRows[row]->cBoxOut[column];
        ASSERT_TRUE(box->isVisible()) << row << "," << column;
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(12, box->height() / 2));
    }

    // The count list starts at two detections, so index = count - 2. For example, a count of 8 is
    // index 6, the last of its seven items.
    static void setCount(IOWidget& panel, int count) { panel.comboDetectNum->setCurrentIndex(count - 2); }

    void storeAssignments(int count, const Assigned& columns)
    {
        // Writes only the live set, so it must be called before the panel is built.
        live.detectNum = count;
        std::copy(columns.begin(), columns.end(), live.CurOutDetectNo);
    }
};

TEST_F(IOPanel, StandsOverTheSettingsScreenHiddenUntilShown)
{
    auto panel = makePanel(nullptr);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->geometry(), QRect(60, 65, 1800, 950));
    EXPECT_EQ(panel->comboDetectNum->geometry(), QRect(40, 70, 150, 40));
    EXPECT_EQ(panel->comboDetectNum->count(), 7);
    // Only the two ends of the count list are pinned here: text rows 501 and 507.
    EXPECT_EQ(panel->comboDetectNum->itemText(0), lanStr(501));
    EXPECT_EQ(panel->comboDetectNum->itemText(6), lanStr(507));
    EXPECT_EQ(panel->cBoxNotOrder->geometry(), QRect(280, 70, 450, 40));
    EXPECT_EQ(panel->cBoxNotOrder->text(), lanStr(675));
    EXPECT_EQ(panel->btnReset->geometry(), QRect(1320, 855, 200, 75));
    EXPECT_EQ(panel->btnReset->text(), lanStr(497));
    EXPECT_EQ(panel->btnConfirm->geometry(), QRect(1550, 855, 200, 75));
    EXPECT_EQ(panel->btnConfirm->text(), lanStr(121));
    for (int i = 0; i < 8; ++i) {
        // Rows are 70 pixels apart starting at y = 140, so row 7 sits at y = 630.
        EXPECT_EQ(panel->ioRows[i]->pos(), QPoint(30, 140 + 70 * i));
        EXPECT_EQ(panel->ioRows[i]->detectIndex, i);
        EXPECT_EQ(panel->ioRows[i]->labelCaption, nullptr);
        EXPECT_EQ(panel->ioRows[i]->comboTrigin->size(), QSize(150, 40));
        EXPECT_EQ(panel->ioRows[i]->comboCutMode->size(), QSize(155, 40));
        EXPECT_EQ(panel->ioRows[i]->cBoxOut[3]->size(), QSize(155, 40));
        ASSERT_EQ(panel->ioRows[i]->comboCutMode->count(), 6);
        // These are the six cut modes in list order; a row's cut mode is its index into this list.
        const int rows[6] = {474, 475, 523, 672, 673, 674};
        for (int m = 0; m < 6; ++m)
            EXPECT_EQ(panel->ioRows[i]->comboCutMode->itemText(m), lanStr(rows[m]));
    }
    // Defaults: two detections, detection 1 drives both columns.
    EXPECT_EQ(panel->pageDetectNum, 2);
    EXPECT_EQ(assigned(*panel), (Assigned{0, 0, -1, -1, -1, -1, -1, -1}));
    EXPECT_TRUE(panel->cBoxNotOrder->isChecked());  // "isOrderdetect" 0

    // The title in cyan on the background, inside its box.
    window->show();
    panel->show();
    // Grabbing paints the panel into an image. The scan stops at the first exactly cyan pixel
    // inside titleRect, so any single title pixel in that colour passes.
    const QImage image = panel->grab().toImage();
    const QRect title = panel->titleRect();
    bool cyan = false;
    for (int x = title.left(); x <= title.right() && !cyan; ++x) {
        for (int y = title.top(); y <= title.bottom() && !cyan; ++y)
            cyan = qntest::rgbAt(image, x, y) == QColor(0, 255, 255);
    }
    EXPECT_TRUE(cyan);
}

// Each shown column names the machine output it drives: OutputNo[j] for all
// but the last, machine output 1 for the last; the trigger list offers the
// first N trigger inputs (machine inputs 1, 3, 4 ...).
TEST_F(IOPanel, ColumnsNameTheMachineOutputsTheyDriveForEveryCount)
{
    // Each output gets a distinct name index, so a column's text shows which custom output it
    // drives.
    const int inputNames[8] = {9, 3, 15, 0, 7, 12, 1, 5};
    const int outputNames[8] = {13, 1, 8, 0, 9, 4, 11, 2};
    std::copy(inputNames, inputNames + 8, live.InputName);
    std::copy(outputNames, outputNames + 8, live.OutputName);
    auto panel = makePanel(nullptr);
    for (int n = 2; n <= 8; ++n) {
        SCOPED_TRACE(n);
        setCount(*panel, n);
        ASSERT_EQ(panel->pageDetectNum, n);
        for (int i = 0; i < 8; ++i) {
            IOCheckComBO* row = panel->ioRows[i];
            EXPECT_EQ(row->isVisibleTo(panel.get()), i < n) << "row " << i;
            if (i >= n)
                continue;
            for (int j = 0; j < 8; ++j) {
                EXPECT_EQ(row->cBoxOut[j]->isVisibleTo(panel.get()), j < n) << "row " << i << " column " << j;
                if (j >= n)
                    continue;
                // With n = 3, columns 0 and 1 drive OutputNo[0] and OutputNo[1], and column 2
                // drives machine output 1.
                const int machine = j < n - 1 ? OutputNo[j] : 1;
                // The machine output's position in kCustomOutputs picks the name slot. For
                // example, machine output 1 is custom output 0, which is named by outputNames[0] =
                // 13.
                const int custom = int(std::find(kCustomOutputs, kCustomOutputs + 8, machine) - kCustomOutputs);
                ASSERT_LT(custom, 8);
                EXPECT_EQ(row->cBoxOut[j]->text(), QString::fromUtf8(gOutName[outputNames[custom]][0]))
                    << "column " << j << " drives machine output " << machine;
            }
        }
        // Row 0's trigger list has exactly n entries, and entry k uses InputName[k].
        QComboBox* first = panel->ioRows[0]->comboTrigin;
        ASSERT_EQ(first->count(), n);
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(first->itemText(k), QString::fromUtf8(gInName[inputNames[k]][0])) << "machine input " << TriginNo[k];
    }
    // Two detections: column 1 drives machine output 2, column 2 output 1.
    setCount(*panel, 2);
    EXPECT_EQ(panel->ioRows[1]->cBoxOut[0]->text(), QString::fromUtf8(gOutName[outputNames[1]][0]));
    EXPECT_EQ(panel->ioRows[1]->cBoxOut[1]->text(), QString::fromUtf8(gOutName[outputNames[0]][0]));
}

// Describes one scripted click sequence on a fresh 4-detection panel, together with the grid and
// outDetect expected after the last click.
struct ClickCase
{
    const char* name;
    std::vector<std::pair<int, int>> clicks;  // (detection, column) from 0
    const char* grid;
    Assigned assigned;
};

TEST_F(IOPanel, CheckedBoxesKeepTheColumnsRisingWithTheDetections)
{
    // Every case follows one rule: a detection may hold several columns, a column holds at most
    // one detection, and reading columns left to right the detections never fall. After checking
    // (1,1), row 0 may take only column 0, and rows 2 and 3 are locked out of columns 0 and 1. A
    // locked box ignores clicks, as the third case shows.
    const ClickCase cases[] = {
        {"detection 2 takes column 2 of 4", {{1, 1}}, ".--- .X.. --.. --..", {-1, 1, -1, -1, -1, -1, -1, -1}},
        {"unchecking frees the boxes again", {{1, 1}, {1, 1}}, ".... .... .... ....", {-1, -1, -1, -1, -1, -1, -1, -1}},
        {"a locked box ignores the touch", {{1, 1}, {0, 2}, {3, 0}}, ".--- .X.. --.. --..",
         {-1, 1, -1, -1, -1, -1, -1, -1}},
        {"another checked box still forbids", {{0, 0}, {2, 2}, {2, 2}}, "X... -... -... -...",
         {0, -1, -1, -1, -1, -1, -1, -1}},
        {"one detection drives two columns", {{1, 1}, {1, 2}}, ".--- .XX. ---. ---.", {-1, 1, 1, -1, -1, -1, -1, -1}},
        {"the other column of that detection still rules", {{1, 1}, {1, 2}, {1, 1}}, "..-- ..X. ---. ---.",
         {-1, -1, 1, -1, -1, -1, -1, -1}},
        {"one column each", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, "X--- -X-- --X- ---X", {0, 1, 2, 3, -1, -1, -1, -1}},
        {"the last detection drives the last two", {{3, 3}, {3, 2}, {0, 0}}, "X.-- -.-- -.-- -.XX",
         {0, -1, 3, 3, -1, -1, -1, -1}},
    };
    // Stored once with all columns free; each case builds its own panel from it.
    storeAssignments(4, {-1, -1, -1, -1, -1, -1, -1, -1});
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto panel = shownPanel(nullptr);
        // Every case starts from an all-free grid, so only that case's own clicks count.
        ASSERT_EQ(grid(*panel), QStringLiteral(".... .... .... ...."));
        for (const auto& [row, column] : c.clicks)
            click(*panel, row, column);
        EXPECT_EQ(grid(*panel), QString::fromLatin1(c.grid));
        EXPECT_EQ(assigned(*panel), c.assigned);
    }
}

TEST_F(IOPanel, LoweringTheCountErasesWhatFallsOutsideRaisingKeepsTheRest)
{
    // The fourth detection drives the third and fourth columns: with three
    // detections both go, as do the fifth column and the fifth detection.
    storeAssignments(5, {0, 1, 3, 3, 4, -1, -1, -1});
    auto panel = shownPanel(&screenHooks);
    // Stored assignments show as checked boxes: row 3 holds columns 2 and 3, and row 4 holds
    // column 4.
    ASSERT_EQ(grid(*panel), QStringLiteral("X---- -X--- ----- --XX- ----X"));
    EXPECT_EQ(assigned(*panel), (Assigned{0, 1, 3, 3, 4, -1, -1, -1}));

    // Lowering to three detections drops columns 2 to 4, whose detection 3 or 4 now lies beyond
    // the count. Detection 2's box in column 2 is left free.
    setCount(*panel, 3);
    EXPECT_EQ(assigned(*panel), (Assigned{0, 1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(grid(*panel), QStringLiteral("X-- -X. --."));

    // Raising keeps every assignment, but the third column now drives
    // machine output 5 instead of 1, and the new last column is free:
    // Confirm refuses.
    click(*panel, 2, 2);
    setCount(*panel, 4);
    // Raising the count from 3 to 4 keeps the assignments 0, 1, 2 just set and leaves column 3
    // free.
    EXPECT_EQ(assigned(*panel), (Assigned{0, 1, 2, -1, -1, -1, -1, -1}));
    EXPECT_EQ(grid(*panel), QStringLiteral("X--- -X-- --X. ---."));
    // The same box changes its text with the count. Column 2 was the last column, machine output
    // 1, and now names custom output 3.
    EXPECT_EQ(panel->ioRows[2]->cBoxOut[2]->text(), panel->outputName(3));
    EXPECT_EQ(panel->ioRows[3]->cBoxOut[3]->text(), panel->outputName(0));
    EXPECT_EQ(kCustomOutputs[3], OutputNo[2]);

    // Readies the prompt capture for the one message that the refused Confirm shows.
    qntest::prompts().expectMessage();
    QTest::mouseClick(panel->btnConfirm, Qt::LeftButton);
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(512)});
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(bak.detectNum, 2);  // untouched working copy
    // A refused Confirm calls none of the screen hooks.
    EXPECT_TRUE(screenHooks.calls.isEmpty());

    // Filling the last column was all Confirm lacked. It now hides the panel and writes the count
    // and assignments to bak.
    click(*panel, 3, 3);
    QTest::mouseClick(panel->btnConfirm, Qt::LeftButton);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(bak.detectNum, 4);
    EXPECT_EQ(std::vector<int>(bak.CurOutDetectNo, bak.CurOutDetectNo + 8),
              (std::vector<int>{0, 1, 2, 3, -1, -1, -1, -1}));
}

TEST_F(IOPanel, ConfirmRefusesWhileTheLastColumnIsFreeEvenWithOthersAssigned)
{
    // Columns 0 and 1 are assigned, but column 2, the last of three, is left free.
    storeAssignments(3, {0, 1, -1, -1, -1, -1, -1, -1});
    // A count in bak that the panel would not write, so the test can tell that the refusal leaves
    // bak unchanged.
    bak.detectNum = 7;
    auto panel = shownPanel(&screenHooks);
    qntest::prompts().expectMessage();
    QTest::mouseClick(panel->btnConfirm, Qt::LeftButton);
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(512)});
    // Pins the exact text of row 512.
    EXPECT_EQ(lanStr(512), QStringLiteral("最后一次检测未选择！"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(bak.detectNum, 7);
    EXPECT_EQ(bak.CurOutDetectNo[0], 0);
    EXPECT_TRUE(screenHooks.calls.isEmpty());
}

TEST_F(IOPanel, RaisingATriggerInputLiftsEveryLaterLowerOne)
{
    storeAssignments(4, {0, 1, 2, 3, -1, -1, -1, -1});
    // The four shown rows do not fall; the hidden zeros are loaded as stored.
    const int stored[8] = {0, 1, 3, 3, 0, 0, 0, 0};
    std::copy(stored, stored + 8, live.CurDetectTrigin);
    auto panel = shownPanel(nullptr);
    ASSERT_EQ(triggers(*panel), (std::array<int, 8>{0, 1, 3, 3, 0, 0, 0, 0}));

    // Detection 1 moves to the third trigger input.
    panel->ioRows[0]->comboTrigin->setCurrentIndex(2);
    // The lift travels on through the hidden rows, which stay in order.
    EXPECT_EQ(triggers(*panel), (std::array<int, 8>{2, 2, 3, 3, 3, 3, 3, 3}));
    // Each shown row's list begins at the trigger of the row above and runs to the last of the
    // four inputs. After the lift, row 1 starts at input 2 with two items and index 0.
    for (int i = 1; i < 4; ++i) {
        QComboBox* combo = panel->ioRows[i]->comboTrigin;
        EXPECT_EQ(panel->ioRows[i]->firstInput, panel->ioRows[i - 1]->trigInput) << i;
        ASSERT_EQ(combo->count(), 4 - panel->ioRows[i]->firstInput) << i;
        EXPECT_EQ(combo->itemText(0), panel->inputName(panel->ioRows[i]->firstInput)) << i;
        EXPECT_EQ(combo->currentIndex(), panel->ioRows[i]->trigInput - panel->ioRows[i]->firstInput) << i;
    }
    // Lowering it again lowers nobody.
    panel->ioRows[0]->comboTrigin->setCurrentIndex(0);
    // Row 1 keeps input 2, which now sits at index 2 of a full four-item list because row 0 starts
    // at 0 again.
    EXPECT_EQ(triggers(*panel), (std::array<int, 8>{0, 2, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(panel->ioRows[1]->comboTrigin->count(), 4);
    EXPECT_EQ(panel->ioRows[1]->comboTrigin->currentIndex(), 2);

    // Choosing within a row lifts the rows below it only.
    panel->ioRows[1]->comboTrigin->setCurrentIndex(3);
    EXPECT_EQ(triggers(*panel), (std::array<int, 8>{0, 3, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(assigned(*panel), (Assigned{0, 1, 2, 3, -1, -1, -1, -1}));  // outputs untouched
}

TEST_F(IOPanel, ResetClearsTheOutputsAndKeepsTriggersCutModesCountAndOrder)
{
    // Detection 1 drives columns 1 and 2, so Reset has more than one box to clear.
    storeAssignments(4, {0, 1, 1, 3, -1, -1, -1, -1});
    const int triggersStored[8] = {0, 1, 1, 2, 0, 0, 0, 0};
    const int modes[8] = {1, 2, 3, 5, 4, 0, 0, 0};
    std::copy(triggersStored, triggersStored + 8, live.CurDetectTrigin);
    std::copy(modes, modes + 8, live.CutOutputMode);
    // isOrderdetect 1 shows as an unchecked cBoxNotOrder; the box is the inverse of the stored
    // flag.
    live.isOrderdetect = 1;
    auto panel = shownPanel(nullptr);
    ASSERT_FALSE(panel->cBoxNotOrder->isChecked());
    // An unsaved cut-mode edit made before Reset; the cutMode check below shows that Reset keeps
    // it.
    panel->ioRows[2]->comboCutMode->setCurrentIndex(0);

    QTest::mouseClick(panel->btnReset, Qt::LeftButton);
    EXPECT_EQ(assigned(*panel), (Assigned{-1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(grid(*panel), QStringLiteral(".... .... .... ...."));
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j)
            EXPECT_FALSE(panel->ioRows[i]->getCheckComboStatus(j)) << i << "," << j;
    }
    // Trigger inputs stay as stored through Reset.
    EXPECT_EQ((std::array<int, 4>{panel->ioRows[0]->trigInput, panel->ioRows[1]->trigInput,
                                  panel->ioRows[2]->trigInput, panel->ioRows[3]->trigInput}),
              (std::array<int, 4>{0, 1, 1, 2}));
    EXPECT_EQ(std::vector<int>(panel->cutMode, panel->cutMode + 8), (std::vector<int>{1, 2, 0, 5, 4, 0, 0, 0}));
    EXPECT_EQ(panel->ioRows[3]->comboCutMode->currentIndex(), 5);
    EXPECT_EQ(panel->pageDetectNum, 4);
    // Index 2 still means four detections.
    EXPECT_EQ(panel->comboDetectNum->currentIndex(), 2);
    EXPECT_FALSE(panel->cBoxNotOrder->isChecked());
}

TEST_F(IOPanel, ConfirmWritesTheWorkingCopyAndTellsTheSettingsScreen)
{
    // liveMode and copyMode go into sysFun of the live set and of bak. calls is the exact sequence
    // of screen hooks expected.
    struct Case
    {
        const char* name;
        int liveMode;
        int copyMode;
        QStringList calls;
    };
    // Of these three cases, only sysFun 3 in both sets adds the ReCheck1 call, with row 511
    // formatted with row 479, ahead of DoChangePage.
    const Case cases[] = {
        {"mode 3 in both sets", 3, 3,
         {QStringLiteral("ReCheck1:") + lanStr(511).arg(lanStr(479)), QStringLiteral("DoChangePage")}},
        {"mode 3 only in force", 3, 0, {QStringLiteral("DoChangePage")}},
        {"another mode", 0, 0, {QStringLiteral("DoChangePage")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets fresh parameter sets and an empty call log, so one case's Confirm cannot
        // feed the next.
        live = WizardPara();
        bak = WizardPara();
        screenHooks.calls.clear();
        live.sysFun = c.liveMode;
        bak.sysFun = c.copyMode;
        storeAssignments(3, {0, 0, 2, -1, -1, -1, -1, -1});
        const int triggersStored[8] = {1, 1, 2, 0, 0, 0, 0, 0};
        const int modes[8] = {3, 0, 5, 1, 2, 4, 0, 1};
        std::copy(triggersStored, triggersStored + 8, live.CurDetectTrigin);
        std::copy(modes, modes + 8, live.CutOutputMode);
        live.isOrderdetect = 0;
        auto panel = shownPanel(&screenHooks);
        // Unchecking cBoxNotOrder is what makes bak.isOrderdetect become 1.
        panel->cBoxNotOrder->setChecked(false);
        // Row 1's cut mode changes from 0 to 4, and the change reaches bak only.
        panel->ioRows[1]->comboCutMode->setCurrentIndex(4);

        QTest::mouseClick(panel->btnConfirm, Qt::LeftButton);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(bak.detectNum, 3);
        EXPECT_EQ(bak.isOrderdetect, 1);
        EXPECT_EQ(std::vector<int>(bak.CurOutDetectNo, bak.CurOutDetectNo + 8),
                  (std::vector<int>{0, 0, 2, -1, -1, -1, -1, -1}));
        // Hidden rows keep their inputs, lifted to stay in order.
        EXPECT_EQ(std::vector<int>(bak.CurDetectTrigin, bak.CurDetectTrigin + 8),
                  (std::vector<int>{1, 1, 2, 0, 0, 0, 0, 0}));
        // All eight cut modes are written, including the hidden rows' stored values, along with
        // row 1's edit.
        EXPECT_EQ(std::vector<int>(bak.CutOutputMode, bak.CutOutputMode + 8),
                  (std::vector<int>{3, 4, 5, 1, 2, 4, 0, 1}));
        EXPECT_EQ(screenHooks.calls, c.calls);
        // The live set is the settings screen's to change.
        EXPECT_EQ(live.CutOutputMode[1], 0);
    }
}

// The first half is written into the live set. The second half is what the panel holds and shows
// after loading it.
struct StoredCase
{
    const char* name;
    int detectNum;
    Assigned columns;
    std::array<int, 8> triggers;
    std::array<int, 8> modes;
    std::array<int, 8> inputNames;
    std::array<int, 8> outputNames;
    // What the panel shows.
    int count;
    Assigned shownColumns;
    std::array<int, 8> shownTriggers;
    std::array<int, 8> shownModes;
    std::array<int, 8> shownInputNames;
    std::array<int, 8> shownOutputNames;
};

// The panel never produces such values, but a parameter file may hold them:
// none may index past a table, and what is shown keeps the panel's rules.
TEST_F(IOPanel, StoredValuesOutsideTheirRangesShowAsSoundValues)
{
    const std::array<int, 8> zeros{};
    // Trigger inputs outside 0..7 become 0 (12 → 0), while inputs at or above the count become its
    // last input (with count 2, 5 and 7 → 1). Shown rows are then lifted so none falls, for
    // example row 1's 0 → 2, while hidden rows keep their in-range values. A falling assignment is
    // cleared, such as detection 0 in column 1 after detection 1 in column 0. For output names 13
    // is kept and 14 is cleared; for input names 15 is kept and 16 is cleared.
    const StoredCase cases[] = {
        {"count above 8", 9, {0, 0, -1, -1, -1, -1, -1, -1}, zeros, zeros, zeros, zeros,
         2, {0, 0, -1, -1, -1, -1, -1, -1}, zeros, zeros, zeros, zeros},
        {"count below 2", -3, {0, 0, -1, -1, -1, -1, -1, -1}, zeros, zeros, zeros, zeros,
         2, {0, 0, -1, -1, -1, -1, -1, -1}, zeros, zeros, zeros, zeros},
        {"assignments outside -1..7 are none", 3, {-5, 9, 2, 100, -1, -1, -1, -1}, zeros, zeros, zeros, zeros,
         3, {-1, -1, 2, -1, -1, -1, -1, -1}, zeros, zeros, zeros, zeros},
        {"assignments beyond the count are none", 3, {0, 5, 1, 2, 7, -1, -1, 0}, zeros, zeros, zeros, zeros,
         3, {0, -1, 1, -1, -1, -1, -1, -1}, zeros, zeros, zeros, zeros},
        {"a falling assignment is dropped", 4, {1, 0, 2, 2, -1, -1, -1, -1}, zeros, zeros, zeros, zeros,
         4, {1, -1, 2, 2, -1, -1, -1, -1}, zeros, zeros, zeros, zeros},
        {"trigger inputs outside 0..7 and falling ones", 4, {0, 1, 2, 3, -1, -1, -1, -1},
         {2, 0, 12, 3, -1, 1, 9, 4}, zeros, zeros, zeros,
         4, {0, 1, 2, 3, -1, -1, -1, -1}, {2, 2, 2, 3, 0, 1, 0, 4}, zeros, zeros, zeros},
        {"trigger inputs beyond the count", 2, {0, 1, -1, -1, -1, -1, -1, -1},
         {5, 7, 0, 0, 0, 0, 0, 0}, zeros, zeros, zeros,
         2, {0, 1, -1, -1, -1, -1, -1, -1}, {1, 1, 0, 0, 0, 0, 0, 0}, zeros, zeros, zeros},
        {"cut modes outside 0..5", 2, {0, 1, -1, -1, -1, -1, -1, -1}, zeros,
         {6, -1, 5, 2, 99, 0, 0, 0}, zeros, zeros,
         2, {0, 1, -1, -1, -1, -1, -1, -1}, zeros, {0, 0, 5, 2, 0, 0, 0, 0}, zeros, zeros},
        {"names outside their tables", 8, {0, 1, 2, 3, 4, 5, 6, 7}, zeros, zeros,
         {16, -1, 15, 3, 1000, 0, 0, 0}, {14, -2, 13, 0, 0, 0, 0, 99},
         8, {0, 1, 2, 3, 4, 5, 6, 7}, zeros, zeros, {0, 0, 15, 3, 0, 0, 0, 0}, {0, 0, 13, 0, 0, 0, 0, 0}},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the live set is reset here; each case builds a new panel from it.
        live = WizardPara();
        storeAssignments(c.detectNum, c.columns);
        std::copy(c.triggers.begin(), c.triggers.end(), live.CurDetectTrigin);
        std::copy(c.modes.begin(), c.modes.end(), live.CutOutputMode);
        std::copy(c.inputNames.begin(), c.inputNames.end(), live.InputName);
        std::copy(c.outputNames.begin(), c.outputNames.end(), live.OutputName);
        auto panel = makePanel(nullptr);
        EXPECT_EQ(panel->pageDetectNum, c.count);
        EXPECT_EQ(panel->comboDetectNum->currentIndex(), c.count - 2);
        EXPECT_EQ(assigned(*panel), c.shownColumns);
        EXPECT_EQ(triggers(*panel), c.shownTriggers);
        EXPECT_EQ(std::vector<int>(panel->cutMode, panel->cutMode + 8),
                  std::vector<int>(c.shownModes.begin(), c.shownModes.end()));
        EXPECT_EQ(std::vector<int>(panel->inputNameIdx, panel->inputNameIdx + 8),
                  std::vector<int>(c.shownInputNames.begin(), c.shownInputNames.end()));
        EXPECT_EQ(std::vector<int>(panel->outputNameIdx, panel->outputNameIdx + 8),
                  std::vector<int>(c.shownOutputNames.begin(), c.shownOutputNames.end()));
        // Checks the shown rows only. Each trigger combo's index equals trigInput - firstInput and
        // is never negative, and each box is checked exactly where the cleaned assignments put it.
        for (int i = 0; i < c.count; ++i) {
            IOCheckComBO* row = panel->ioRows[i];
            EXPECT_EQ(row->comboCutMode->currentIndex(), c.shownModes[i]) << "row " << i;
            // Every shown row selects an item, and the inputs never fall.
            EXPECT_EQ(row->comboTrigin->currentIndex(), row->trigInput - row->firstInput) << "row " << i;
            EXPECT_GE(row->comboTrigin->currentIndex(), 0) << "row " << i;
            if (i > 0) {
                EXPECT_GE(row->trigInput, panel->ioRows[i - 1]->trigInput) << "row " << i;
            }
            // Each shown assignment is a checked box, and the grid obeys the rule.
            for (int j = 0; j < c.count; ++j)
                EXPECT_EQ(row->getCheckComboStatus(j), c.shownColumns[j] == i) << i << "," << j;
        }
    }
}

// The panel in every language, with 2 and 8 detections: pictures for a
// person, and every text fitting its box with glyphs for each character.
TEST_F(IOPanel, FitsItsTextsInEveryLanguage)
{
    storeAssignments(8, {0, 1, 2, 2, 4, 5, 6, 7});
    const int inputNames[8] = {8, 9, 10, 11, 12, 13, 14, 15};  // the longest names
    const int outputNames[8] = {8, 1, 9, 12, 13, 10, 11, 3};
    std::copy(inputNames, inputNames + 8, live.InputName);
    std::copy(outputNames, outputNames + 8, live.OutputName);
    // The window is rebuilt after each language switch, so it is created in the language being
    // checked.
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        setLanguage(lan);
        newWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        for (int count : {2, 8}) {
            // Each count gets a fresh panel built from the stored count.
            live.detectNum = count;
            auto panel = makePanel(nullptr);
            panel->show();
            // Lets the shown panel lay out and paint before its texts are checked and it is
            // grabbed.
            QApplication::processEvents();
            for (int i = 0; i < count; ++i) {
                for (int j = 0; j < count; ++j)
                    EXPECT_FALSE(panel->ioRows[i]->cBoxOut[j]->text().trimmed().isEmpty()) << i << "," << j;
            }
            const QImage image = panel->grab().toImage();
            const QString path =
                qntest::artifactPath(QStringLiteral("mainscreen/iowidget_%1det_lang%2.png").arg(count).arg(lan));
            EXPECT_TRUE(image.save(path)) << path.toStdString();
            // Collects a text listing each problem found; an empty result means every text fits.
            const QString failures = screenFailures(panel.get());
            EXPECT_TRUE(failures.isEmpty()) << failures.toStdString();
            if (count == 8) {
                // The cut-mode list as the operator opens it.
                QComboBox* modes = panel->ioRows[0]->comboCutMode;
                // The popup is a window of its own, so it must be exposed before it can be
                // grabbed.
                modes->showPopup();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(modes->view()->window()));
                const QString list =
                    qntest::artifactPath(QStringLiteral("mainscreen/iowidget_cutmodes_lang%1.png").arg(lan));
                EXPECT_TRUE(modes->view()->window()->grab().toImage().save(list)) << list.toStdString();
                modes->hidePopup();
            }
        }
        // Row 512 in the shared message box.
        WarnBox box(window.get());
        // Row 512 is the Confirm refusal, checked in the message box that shows it.
        box.setText(lanStr(512));
        box.show();
        QApplication::processEvents();
        const QString failures = screenFailures(&box);
        EXPECT_TRUE(failures.isEmpty()) << failures.toStdString();
        box.hide();
    }
}

}  // namespace
