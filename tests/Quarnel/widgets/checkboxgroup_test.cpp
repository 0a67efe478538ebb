/*
 * Tests CheckBoxGroup, ExportDataSelectDlg, RadioButtonGroup and MulCheckbox, mostly through real
 * mouse clicks on shown widgets under the KitScreenTest fixture. CheckBoxGroup reads a JSON object
 * with a master caption and a "childs" array, writes it back with save, and takes later values
 * through init. The checks cover its geometry, how the master follows its children, and how the
 * export dialog turns ticked items into a result list. The export dialog's prompts go through
 * qntest::prompts(), which scripts the warning and selection answers. One test takes the
 * PromptHook away so it can drive exec by touch, then puts it back.
 */
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QRadioButton>

#include <gtest/gtest.h>

#include <set>

#include "checkboxgroup.h"
#include "colorbutton.h"
#include "dialog.h"
#include "editbox.h"
#include "globals.h"
#include "kittest.h"
#include "testsupport.h"

namespace {

// QJsonDocument::object() returns an empty object when the text does not parse, so a malformed
// literal shows up as a failed expectation rather than a crash.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A group object with `n` children, those in `checked` ticked.
QJsonObject groupOf(int n, std::set<int> checked = {})
{
    QJsonArray childs;
    for (int i = 0; i < n; ++i) {
        // For example, groupOf(2, {1}) gives c0 with value false and c1 with value true, each
        // value a JSON bool.
        childs.append(QJsonObject{{"textName", QStringLiteral("Child %1").arg(i)},
                                  {"objectName", QStringLiteral("c%1").arg(i)},
                                  {"value", checked.count(i) > 0}});
    }
    // The master object carries no "value" key, because the group works out the master's state
    // from its children.
    return QJsonObject{{"textName", "Records"}, {"objectName", "records"}, {"childs", childs}};
}

// The press lands 10 px from the left edge at half height. A check box reacts only to presses on
// its indicator and label, and in a box 250 or 300 px wide the centre can lie past the text.
void tick(QAbstractButton* box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(10, box->height() / 2));
}

// An empty fixture subclass that gives these tests their own suite name.
class CheckBoxGroupTest : public qntest::KitScreenTest
{
};

TEST_F(CheckBoxGroupTest, MasterBesideRowsOfFourChildren)
{
    // Nine children give rows of four, four and one, so both a full row and a partial row get
    // checked.
    CheckBoxGroup group(groupOf(9), nullptr);
    group.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&group));
    CheckBox* master = group.masterBox();
    EXPECT_EQ(master->text(), QStringLiteral("Records"));
    EXPECT_EQ(master->objectName(), QStringLiteral("records"));
    EXPECT_EQ(master->width(), 300);
    EXPECT_EQ(master->x(), 70);
    EXPECT_EQ(master->y(), 5);
    // A fixed-size constraint makes the group take exactly its layout's size hint; the positions
    // asserted below depend on that.
    EXPECT_EQ(group.layout()->sizeConstraint(), QLayout::SetFixedSize);

    const QList<CheckBox*> children = group.childBoxes();
    ASSERT_EQ(children.size(), 9);
    // QMap keeps its keys sorted, so values() comes back from the top row down and rows.firstKey()
    // is the top row's y.
    QMap<int, QList<int>> rows;  // y -> x of each child
    for (int i = 0; i < children.size(); ++i) {
        EXPECT_EQ(children[i]->objectName(), QStringLiteral("c%1").arg(i));
        EXPECT_EQ(children[i]->width(), 250);
        rows[children[i]->y()].append(children[i]->x());
    }
    ASSERT_EQ(rows.size(), 3);
    const QList<QList<int>> xs = rows.values();
    EXPECT_EQ(xs[0].size(), 4);
    EXPECT_EQ(xs[1].size(), 4);
    EXPECT_EQ(xs[2].size(), 1);
    // Equal x lists in the first two rows show that the children line up in columns.
    EXPECT_EQ(xs[0], xs[1]);
    // Child x values step by width plus spacing: 250 + 5 = 255, so the first row is at 390, 645,
    // 900 and 1155.
    EXPECT_EQ(xs[0][1] - xs[0][0], 250 + 5);          // row spacing 5
    EXPECT_EQ(xs[0][0], 70 + 300 + 20);              // right of the master
    EXPECT_EQ(rows.firstKey(), 5);                   // top margin
}

TEST_F(CheckBoxGroupTest, MasterStartsCheckedExactlyWhenAChildIs)
{
    struct Row
    {
        const char* name;
        const char* json;
        bool master;
    };
    // Only a JSON true in some child's value ticks the master. A number 1 or a missing value reads
    // as false, and a "value" on the master object itself is ignored.
    const Row rows[] = {
        {"no childs", R"({"textName":"A","objectName":"a"})", false},
        {"all false", R"({"textName":"A","objectName":"a","childs":[
             {"textName":"x","objectName":"x","value":false},
             {"textName":"y","objectName":"y","value":false}]})",
         false},
        {"one true", R"({"textName":"A","objectName":"a","childs":[
             {"textName":"x","objectName":"x","value":false},
             {"textName":"y","objectName":"y","value":true}]})",
         true},
        {"number 1 is no bool", R"({"textName":"A","objectName":"a","childs":[
             {"textName":"x","objectName":"x","value":1}]})",
         false},
        {"value missing", R"({"textName":"A","objectName":"a","childs":[
             {"textName":"x","objectName":"x"}]})",
         false},
        {"master value is not read", R"({"textName":"A","objectName":"a","value":true,
             "childs":[{"textName":"x","objectName":"x","value":false}]})",
         false},
    };
    for (const Row& r : rows) {
        CheckBoxGroup group(parse(r.json), nullptr);
        EXPECT_EQ(group.masterBox()->isChecked(), r.master) << r.name;
        // This master is never partially checked, whatever the mix of child values, unlike the
        // export dialog's tri-state master.
        EXPECT_EQ(group.masterBox()->checkState() == Qt::PartiallyChecked, false) << r.name;
    }
}

TEST_F(CheckBoxGroupTest, SaveWritesChildrenThenMasterKeepingOtherKeys)
{
    CheckBoxGroup empty(parse(R"({"textName":"A","objectName":"a"})"), nullptr);
    // save adds its keys into the object it is given, so the unrelated "other" key must survive
    // next to them.
    QJsonObject saved{{"other", 7}};
    empty.save(saved);
    // With no children the master is saved as false, and "childs" is written as an empty array
    // rather than left out.
    EXPECT_EQ(saved, parse(R"({"other":7,"textName":"A","objectName":"a","value":false,
                               "childs":[]})"));

    CheckBoxGroup group(groupOf(2, {1}), nullptr);
    QJsonObject out;
    group.save(out);
    // The saved master value is true because child 1 is ticked, not because any master value was
    // read.
    EXPECT_EQ(out, parse(R"({"textName":"Records","objectName":"records","value":true,
        "childs":[{"textName":"Child 0","objectName":"c0","value":false},
                  {"textName":"Child 1","objectName":"c1","value":true}]})"));
    // Missing strings read as empty ones.
    CheckBoxGroup bare(parse(R"({"childs":[{}]})"), nullptr);
    QJsonObject bareOut;
    bare.save(bareOut);
    EXPECT_EQ(bareOut, parse(R"({"textName":"","objectName":"","value":false,
        "childs":[{"textName":"","objectName":"","value":false}]})"));
}

TEST_F(CheckBoxGroupTest, TappingTheMasterSetsEveryChild)
{
    CheckBoxGroup group(groupOf(6, {0, 3}), nullptr);
    // showActive is needed before clicking; tick() sends real mouse events, which reach only a
    // shown window.
    ASSERT_TRUE(showActive(&group));
    ASSERT_TRUE(group.masterBox()->isChecked());
    // Two of the six children are ticked, so the master starts checked; the first tap clears every
    // child and the second ticks all six.
    tick(group.masterBox());
    EXPECT_FALSE(group.masterBox()->isChecked());
    for (CheckBox* child : group.childBoxes())
        EXPECT_FALSE(child->isChecked());
    tick(group.masterBox());
    EXPECT_TRUE(group.masterBox()->isChecked());
    for (CheckBox* child : group.childBoxes())
        EXPECT_TRUE(child->isChecked());
    QJsonObject out;
    // save reads the boxes' current states, so the taps above show up in every child's saved
    // value.
    group.save(out);
    EXPECT_TRUE(out.value("value").toBool());
    for (const QJsonValue& child : out.value("childs").toArray())
        EXPECT_EQ(child.toObject().value("value"), QJsonValue(true));
}

TEST_F(CheckBoxGroupTest, TickingChildrenMovesTheMaster)
{
    CheckBoxGroup group(groupOf(3), nullptr);
    ASSERT_TRUE(showActive(&group));
    QSignalSpy masterSpy(group.masterBox(), &QCheckBox::stateChanged);
    // Trace: tick 1 gives {1} and the master is on; tick 2 gives {1,2}; tick 1 again gives {2} and
    // the master stays on; tick 2 gives {} and the master goes off.
    tick(group.childBoxes()[1]);
    EXPECT_TRUE(group.masterBox()->isChecked());
    tick(group.childBoxes()[2]);
    tick(group.childBoxes()[1]);
    EXPECT_TRUE(group.masterBox()->isChecked());
    EXPECT_FALSE(group.childBoxes()[0]->isChecked());  // the others stay as they were
    tick(group.childBoxes()[2]);
    EXPECT_FALSE(group.masterBox()->isChecked());
    // No emissions across these master changes show that the group moves the master with its
    // signals blocked. Listeners on stateChanged therefore never see child-driven updates.
    EXPECT_EQ(masterSpy.count(), 0);  // the master's signals were blocked
}

TEST_F(CheckBoxGroupTest, InitSetsOnlyTheNamedChildren)
{
    CheckBoxGroup group(groupOf(3, {2}), nullptr);
    // init looks up the group's own objectName ("records"), so values filed under another key
    // leave every child alone.
    group.init(parse(R"({"other":{"c0":true}})"));
    EXPECT_FALSE(group.childBoxes()[0]->isChecked());
    // c0 is set and c2 is cleared; the unknown name "zz" is skipped; c1, which is not named, keeps
    // its state. The master is then worked out again from the children.
    group.init(parse(R"({"records":{"c0":true,"c2":false,"zz":true}})"));
    EXPECT_TRUE(group.childBoxes()[0]->isChecked());
    EXPECT_FALSE(group.childBoxes()[1]->isChecked());
    EXPECT_FALSE(group.childBoxes()[2]->isChecked());
    EXPECT_TRUE(group.masterBox()->isChecked());
    // A string "yes" reads as false, so c0 is cleared. With no child ticked, the master goes off
    // as well.
    group.init(parse(R"({"records":{"c0":"yes"}})"));
    EXPECT_FALSE(group.childBoxes()[0]->isChecked());
    EXPECT_FALSE(group.masterBox()->isChecked());
}

class ExportSelectTest : public qntest::KitScreenTest
{
protected:
    // Five export items, shared by the tests below; the tick indexes in these tests refer to this
    // order.
    const QStringList items{"Records", "IO", "Temperature", "Alarms", "Counts"};
};

TEST_F(ExportSelectTest, ResultIsTheCaptionForAllTheTickedItemsOrNothing)
{
    ExportDataSelectDlg dialog(items, QStringLiteral("All data"), nullptr);
    ASSERT_TRUE(showActive(&dialog));
    // With nothing ticked the result is an empty list rather than the caption.
    EXPECT_EQ(dialog.getResult(), QStringList());
    tick(dialog.itemBoxes()[3]);
    tick(dialog.itemBoxes()[1]);
    EXPECT_EQ(dialog.masterBox()->checkState(), Qt::PartiallyChecked);
    // The result follows the item order, not the click order: Alarms was ticked first but comes
    // after IO.
    EXPECT_EQ(dialog.getResult(), (QStringList{"IO", "Alarms"}));
    // Ticks every item still unticked, so all five end up checked without toggling the two already
    // on.
    for (CheckBox* box : dialog.itemBoxes()) {
        if (!box->isChecked())
            tick(box);
    }
    EXPECT_EQ(dialog.masterBox()->checkState(), Qt::Checked);
    // Once every item is ticked, the result is the single caption instead of the five names.
    EXPECT_EQ(dialog.getResult(), QStringList{"All data"});
}

TEST_F(ExportSelectTest, MasterTicksOrClearsEveryItem)
{
    ExportDataSelectDlg dialog(items, QStringLiteral("All data"), nullptr);
    ASSERT_TRUE(showActive(&dialog));
    // From unchecked, a tap on the master ticks all items; a second tap clears them all.
    tick(dialog.masterBox());
    EXPECT_EQ(dialog.masterBox()->checkState(), Qt::Checked);
    for (CheckBox* box : dialog.itemBoxes())
        EXPECT_TRUE(box->isChecked());
    tick(dialog.masterBox());
    EXPECT_EQ(dialog.masterBox()->checkState(), Qt::Unchecked);
    for (CheckBox* box : dialog.itemBoxes())
        EXPECT_FALSE(box->isChecked());
    tick(dialog.itemBoxes()[0]);
    ASSERT_EQ(dialog.masterBox()->checkState(), Qt::PartiallyChecked);
    // From partially checked, a tap goes to fully checked rather than to unchecked.
    tick(dialog.masterBox());
    EXPECT_EQ(dialog.masterBox()->checkState(), Qt::Checked);
    for (CheckBox* box : dialog.itemBoxes())
        EXPECT_TRUE(box->isChecked());
    tick(dialog.masterBox());
    // Unchecked after partly checked once: the next tap still ticks all.
    tick(dialog.masterBox());
    // The tap after the clearing tap lands on Checked, so the master never stops at the partial
    // state through its own taps.
    EXPECT_EQ(dialog.masterBox()->checkState(), Qt::Checked);
}

TEST_F(ExportSelectTest, ExportWithNothingTickedWarnsAndStaysOpen)
{
    ExportDataSelectDlg dialog(items, QStringLiteral("All data"), nullptr);
    ASSERT_TRUE(showActive(&dialog));
    // The fixture's prompt script is told to expect one message, which the empty export below
    // raises.
    qntest::prompts().expectMessage();
    QTest::mouseClick(dialog.exportButton(), Qt::LeftButton);
    EXPECT_EQ(qntest::prompts().shownTexts(),
              QStringList{QStringLiteral("未选择要导出的文件，请重新选择")});
    EXPECT_TRUE(dialog.isVisible());
    // No WarnBox child remains once the message has closed, so the dialog does not build up
    // warning boxes.
    EXPECT_EQ(dialog.findChildren<WarnBox*>().size(), 0);  // gone after it closed

    tick(dialog.itemBoxes()[2]);
    // With one item ticked, export accepts and hides the dialog, and the result holds just that
    // item.
    QTest::mouseClick(dialog.exportButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.getResult(), QStringList{"Temperature"});
}

// Without a prompt hook, exec runs a real modal loop; singleShot(0) queues the clicks so they run
// after that loop has started.
TEST_F(ExportSelectTest, ExecReturnsOneForExportAndZeroForExit)
{
    // Touches on the shown dialog: no script answers in their place.
    PromptHook::install(nullptr);
    {
        ExportDataSelectDlg dialog(items, QStringLiteral("All data"), nullptr);
        QTimer::singleShot(0, &dialog, [&] {
            tick(dialog.masterBox());
            QTest::mouseClick(dialog.exportButton(), Qt::LeftButton);
        });
        // Export ends exec with 1 (Accepted). The master tick made every item ticked, so the
        // result is the caption.
        EXPECT_EQ(dialog.exec(), 1);
        EXPECT_EQ(dialog.getResult(), QStringList{"All data"});
    }
    {
        ExportDataSelectDlg dialog(items, QStringLiteral("All data"), nullptr);
        QTimer::singleShot(0, &dialog, [&] {
            tick(dialog.itemBoxes()[0]);
            QTest::mouseClick(dialog.exitButton(), Qt::LeftButton);
        });
        // Exit ends exec with 0 even though an item was ticked.
        EXPECT_EQ(dialog.exec(), 0);
    }
    // Puts the fixture's prompt script back so that later tests get scripted answers again.
    PromptHook::install(&qntest::prompts());
}

TEST_F(ExportSelectTest, ScriptAnswersTheSelectionInsteadOfATouch)
{
    ExportDataSelectDlg dialog(items, QStringLiteral("All data"), nullptr);
    // With the hook installed, exec hands the choice to the script instead of showing the dialog.
    // The answer comes out of order, Temperature before Records.
    qntest::prompts().expectChoice({items[2], items[0]});
    EXPECT_EQ(dialog.exec(), 1);
    // The result is put back into item order: Records before Temperature.
    EXPECT_EQ(dialog.getResult(), QStringList({items[0], items[2]}));
    const PromptRequest asked = qntest::prompts().shown().last();
    EXPECT_EQ(asked.kind, PromptKind::Selection);
    // The selection prompt offers exactly the item list.
    EXPECT_EQ(asked.choices, items);

    // Answering with the caption gives the caption as the result.
    qntest::prompts().expectChoice({QStringLiteral("All data")});
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_EQ(dialog.getResult(), QStringList{"All data"});

    // Export with nothing ticked warns and stays; the script then leaves.
    ExportDataSelectDlg none(items, QStringLiteral("All data"), nullptr);
    // An empty choice makes export raise the warning, so a message is expected as well; exec then
    // returns 0.
    qntest::prompts().expectChoice({});
    qntest::prompts().expectMessage();
    EXPECT_EQ(none.exec(), 0);
    EXPECT_TRUE(qntest::prompts().shownTexts().contains(QStringLiteral("未选择要导出的文件，请重新选择")));
    qntest::prompts().expectChoice({items[1]}, 0);
    // With 0 passed alongside the choice, exec returns 0 even though an item is named.
    EXPECT_EQ(none.exec(), 0);
}

TEST_F(ExportSelectTest, EmptyItemListKeepsTheMasterChecked)
{
    // With no items, every tap on the master lands on Checked, and the result is the caption.
    ExportDataSelectDlg dialog(QStringList(), QStringLiteral("All data"), nullptr);
    ASSERT_TRUE(showActive(&dialog));
    tick(dialog.masterBox());
    EXPECT_EQ(dialog.masterBox()->checkState(), Qt::Checked);
    tick(dialog.masterBox());
    EXPECT_EQ(dialog.masterBox()->checkState(), Qt::Checked);
    EXPECT_EQ(dialog.getResult(), QStringList{"All data"});
}

TEST_F(ExportSelectTest, LayoutStyleAndFlags)
{
    const QStringList nine{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    ExportDataSelectDlg dialog(nine, QStringLiteral("All data"), nullptr);
    // The dialog's sheet is compared exactly, including its spacing, so any edit to the sheet text
    // fails this check.
    EXPECT_EQ(dialog.styleSheet(),
              QStringLiteral("QDialog {   border-image: url(./images/background.png)}"
                             "QCheckBox {   font-size: 24px;   color: yellow;   height: 50px;}"
                             "QPushButton {   font-size: 24px;   color: white;   height: 50px;}"));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog.exportButton()->text(), QStringLiteral("导出"));
    EXPECT_EQ(dialog.exitButton()->text(), QStringLiteral("退出"));
    ASSERT_TRUE(showActive(&dialog));
    EXPECT_EQ(fontPixelSize(dialog.itemBoxes()[0]), 24);
    // The export button's own sheet overrides the dialog's 24 px rule, so it reports 27.
    EXPECT_EQ(fontPixelSize(dialog.exportButton()), 27);  // the button's own sheet wins

    QMap<int, QList<int>> rows;
    for (CheckBox* box : dialog.itemBoxes())
        rows[box->y()].append(box->x());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.first().size(), 4);
    EXPECT_EQ(rows.last().size(), 1);
    // Items sit at least 30 px to the right of the master, and their rows start below it; the
    // buttons sit below the last row.
    EXPECT_GE(rows.first().first() - dialog.masterBox()->x(), 30);  // indented items
    EXPECT_LT(dialog.masterBox()->y(), rows.firstKey());
    EXPECT_GT(dialog.exportButton()->y(), rows.lastKey());
    EXPECT_EQ(dialog.exportButton()->y(), dialog.exitButton()->y());
    // geometry().right() is x + width - 1. For example, an export button at x 100 and width 120
    // has right 219, so an exit button at x 240 gives 240 - 219 - 1 = 20 px of gap.
    EXPECT_EQ(dialog.exitButton()->x() - dialog.exportButton()->geometry().right() - 1, 20);
}

class RadioGroupTest : public qntest::KitScreenTest
{
};

TEST_F(RadioGroupTest, IdsFollowTheTextsAndSetValueClicks)
{
    // The two texts become buttons with ids 0 and 1, in the order given.
    RadioButtonGroup group(QStringLiteral("Kind"), {"运行记录", "IO记录"}, nullptr);
    QSignalSpy spy(&group, &RadioButtonGroup::idClicked);
    // Before any selection getValue is -1.
    EXPECT_EQ(group.getValue(), -1);
    const QList<QAbstractButton*> buttons = group.buttonGroup()->buttons();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(group.buttonGroup()->id(buttons[0]), 0);
    EXPECT_EQ(group.buttonGroup()->button(1)->text(), QStringLiteral("IO记录"));

    // setValue acts as a click: it checks button 1 and emits idClicked once, with 1.
    group.setValue(1);
    EXPECT_TRUE(group.buttonGroup()->button(1)->isChecked());
    EXPECT_EQ(group.getValue(), 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);

    ASSERT_TRUE(showActive(&group));
    // A real click on button 0 unchecks button 1, since the group is exclusive, and emits
    // idClicked with 0.
    tick(group.buttonGroup()->button(0));
    EXPECT_EQ(group.getValue(), 0);
    EXPECT_FALSE(group.buttonGroup()->button(1)->isChecked());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 0);
}

TEST_F(RadioGroupTest, ResizeGivesLabelAndButtonsTheFullHeight)
{
    QWidget page;
    page.resize(800, 200);
    // The group's caption is a QLabel named "label", which the test finds by that name.
    auto* group = new RadioButtonGroup(QStringLiteral("Kind"), {"A", "B", "C"}, &page);
    auto* label = group->findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Kind"));
    // A 64 px tall geometry should pass its full height to the label and to every button.
    group->setGeometry(10, 10, 600, 64);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(group->height(), 64);
    EXPECT_EQ(label->height(), 64);
    for (QAbstractButton* b : group->buttonGroup()->buttons())
        EXPECT_EQ(b->height(), 64);
    EXPECT_LT(label->x(), group->buttonGroup()->button(0)->x());
    EXPECT_LT(group->buttonGroup()->button(0)->x(), group->buttonGroup()->button(2)->x());
    // After a resize to 40 px high, the label and the buttons follow at once, before any repaint.
    group->resize(600, 40);
    EXPECT_EQ(label->height(), 40);
    EXPECT_EQ(group->buttonGroup()->button(1)->height(), 40);
}

TEST_F(RadioGroupTest, MulCheckboxListsCheckBoxes)
{
    // MulCheckbox uses a QListWidget as its combo view and model, and each row holds a QCheckBox
    // item widget.
    MulCheckbox combo(nullptr);
    combo.addChkItem(QStringLiteral("one"), true);
    combo.addChkItem(QStringLiteral("two"), false);
    EXPECT_EQ(combo.view(), combo.listWidget());
    EXPECT_EQ(combo.model(), combo.listWidget()->model());
    ASSERT_EQ(combo.listWidget()->count(), 2);
    EXPECT_EQ(combo.count(), 2);
    // item widgets come back as QWidget, so qobject_cast both casts and checks that each row
    // really holds a check box.
    auto* first = qobject_cast<QCheckBox*>(combo.listWidget()->itemWidget(combo.listWidget()->item(0)));
    auto* second = qobject_cast<QCheckBox*>(combo.listWidget()->itemWidget(combo.listWidget()->item(1)));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->text(), QStringLiteral("one"));
    EXPECT_TRUE(first->isChecked());
    EXPECT_FALSE(second->isChecked());
    // Each row's check box is 200 px wide.
    EXPECT_EQ(first->width(), 200);
}

}  // namespace
