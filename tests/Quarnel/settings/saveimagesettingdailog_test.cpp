/*
 * Tests SaveImageSettingDailog, a dialog with a days field and two switches. The tests cover its
 * fixed layout, its texts in languages 0, 1 and 6, and the JSON round trip through init and save.
 * They also cover editWorkingCopy, which edits *gpWParaBak and returns the dialog result.
 * WorkingCopy points gpWParaBak at a local WizardPara for one test. editWithTouches queues its
 * touches on a zero-delay timer before calling editWorkingCopy, because that call returns only
 * when the dialog ends. The timer fires inside the call, finds the open dialog and ends it with a
 * button.
 */
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>

#include <gtest/gtest.h>

#include <functional>

#include "artifacts.h"
#include "colorbutton.h"
#include "dialogdriver.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"
#include "kittest.h"
#include "saveimagesettingdailog.h"
#include "testsupport.h"
#include "wizardpara.h"

namespace {

using SaveImageSettingTest = qntest::KitScreenTest;
using qntest::press;

// Uses the dialog's own translation context, so expected texts follow whichever language is
// loaded.
QString trDialog(const char* source)
{
    return QCoreApplication::translate("SaveImageSettingDailog", source);
}

QLabel* daysCaption(QWidget* dialog)
{
    // The days caption is the dialog's only label; any other label count returns null, which fails
    // the lookup.
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    return labels.size() == 1 ? labels.first() : nullptr;
}

// The working copy the settings screen edits, for one test.
class WorkingCopy
{
public:
    // Saves the global before replacing it, and the destructor puts it back, so a test never
    // leaves gpWParaBak pointing at its destroyed local copy.
    WorkingCopy() : _previous(gpWParaBak) { gpWParaBak = &para; }
    ~WorkingCopy() { gpWParaBak = _previous; }
    WizardPara para;

private:
    WizardPara* _previous;
};

// Runs the whole edit of the settings screen's button; `touch` acts on the
// open dialog and ends it.
int editWithTouches(QWidget* parent, const std::function<void(SaveImageSettingDailog*)>& touch)
{
    // The parent is the timer's context object, so the lambda does not run if the parent is
    // destroyed first. A failed ASSERT inside it returns from the lambda only.
    QTimer::singleShot(0, parent, [parent, touch] {
        auto* dialog = parent->findChild<SaveImageSettingDailog*>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        touch(dialog);
    });
    // Returns once the touch ends the dialog, giving QDialog::Accepted or Rejected.
    return SaveImageSettingDailog::editWorkingCopy(*gpWParaBak, parent);
}

// Lays the dialog out, grabs it and leaves the picture for a person to see.
QImage renderTo(QWidget* widget, const QString& relative)
{
    // Polishing and activating the layout first makes sizes and positions final before they are
    // read or grabbed.
    widget->ensurePolished();
    widget->layout()->activate();
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const QString path = qntest::artifactPath(relative);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return image;
}

TEST_F(SaveImageSettingTest, StandsAtItsFixedSizeWithTheRowsWhereTheLayoutPutsThem)
{
    SaveImageSettingDailog dialog(nullptr);
    renderTo(&dialog, QStringLiteral("settings/saveimagesettingdailog_geometry.png"));

    EXPECT_EQ(dialog.size(), QSize(600, 300));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.windowFlags(), Qt::Dialog | Qt::CustomizeWindowHint);
    // With 40-pixel margins on every side, the 300-pixel height leaves 220 pixels for rows.
    EXPECT_EQ(dialog.layout()->contentsMargins(), QMargins(40, 40, 40, 40));

    QLabel* caption = daysCaption(&dialog);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->size(), QSize(150, 50));
    EXPECT_EQ(caption->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(fontPixelSize(caption), 33);

    Edit* days = dialog.daysField();
    EXPECT_EQ(days->size(), QSize(200, 50));
    EXPECT_EQ(days->type(), 5);
    EXPECT_EQ(days->alignment(), Qt::AlignCenter);
    EXPECT_EQ(fontPixelSize(days), 33);
    // No range: any whole number stays as typed.
    EXPECT_EQ(days->minimum(), Edit::kNoBound);
    EXPECT_EQ(days->maximum(), Edit::kNoBound);
    // The caption stands left of the field on the first row.
    EXPECT_EQ(caption->geometry().center().y(), days->geometry().center().y());
    // The caption ends before the field begins, and both share a vertical centre.
    EXPECT_LT(caption->geometry().right(), days->geometry().left());
    EXPECT_GE(caption->x(), 40);
    EXPECT_EQ(days->y(), 40);

    for (CheckBox* box : {dialog.useDiskField(), dialog.lostAlarmField()}) {
        EXPECT_EQ(box->size(), QSize(500, 60));
        EXPECT_EQ(box->font().pixelSize(), 33);
        // Centred in its row.
        EXPECT_EQ(box->x(), (600 - 500) / 2);
    }
    EXPECT_LT(days->geometry().top(), dialog.useDiskField()->geometry().top());
    EXPECT_LT(dialog.useDiskField()->geometry().top(), dialog.lostAlarmField()->geometry().top());

    QList<ColorButton*> buttons = dialog.findChildren<ColorButton*>();
    ASSERT_EQ(buttons.size(), 2);
    for (ColorButton* b : buttons) {
        EXPECT_EQ(b->size(), QSize(150, 70));
        EXPECT_EQ(fontPixelSize(b), ColorButton::fontPixelSize(3));
        // The rows need more than the 220 pixels between the margins, so the
        // button row reaches into the bottom margin, but stays on the dialog.
        EXPECT_GT(b->y(), dialog.lostAlarmField()->y());
        EXPECT_LE(b->geometry().bottom(), 300 - 1);
    }
    // Both buttons share one row, with the first to the left of the second.
    EXPECT_EQ(buttons.at(0)->y(), buttons.at(1)->y());
    EXPECT_LT(buttons.at(0)->geometry().right(), buttons.at(1)->x());
}

TEST_F(SaveImageSettingTest, ShowsItsTextsWithGlyphsInLanguages016)
{
    // Expected texts exist for languages 0 and 1 only; language 6 is checked against the language
    // table alone.
    const QString lostAlarm[] = {QStringLiteral("存图磁盘异常警告"),
                                 QStringLiteral("Image storage disk exception warning")};
    for (int lan : {0, 1, 6}) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        SaveImageSettingDailog dialog(nullptr);
        EXPECT_EQ(daysCaption(&dialog)->text(), trDialog("储存天数"));
        EXPECT_EQ(dialog.useDiskField()->text(), trDialog("启用磁盘存储图片记录"));
        // The language table holds kLanguages entries per row, so row 678 in language lan is entry
        // 678 * kLanguages + lan.
        EXPECT_EQ(dialog.lostAlarmField()->text(), gaLanStr[678 * kLanguages + lan]);
        if (lan < 2) {
            EXPECT_EQ(dialog.lostAlarmField()->text(), lostAlarm[lan]);
        }
        EXPECT_NE(buttonWithText(&dialog, trDialog("确定")), nullptr);
        EXPECT_NE(buttonWithText(&dialog, trDialog("取消")), nullptr);

        // Real values are set before rendering, so the picture shows a filled field and a checked
        // switch.
        dialog.init(QJsonObject{{"days", 31}, {"useDiskSaveImage", 1}, {"lostUpanAlarm", 0}});
        const QImage image = renderTo(
            &dialog, QStringLiteral("settings/saveimagesettingdailog_lang%1.png").arg(lan));
        EXPECT_EQ(image.size(), QSize(600, 300));
        EXPECT_TRUE(textsWithoutGlyphs(&dialog).isEmpty())
            << textsWithoutGlyphs(&dialog).join(QLatin1Char('\n')).toStdString();
    }
}

// given goes to init, typed is entered into the days field unless it is null, and saved is the
// expected output of save.
struct SaveCase
{
    const char* row;
    QJsonObject given;   // passed to init
    QString typed;       // then typed into the days field; null: untouched
    QJsonObject saved;   // what save writes
};

TEST_F(SaveImageSettingTest, SaveWritesTheFieldsAndMinusOneForDaysThatAreNoNumber)
{
    // Days that do not parse as an int save as -1: letters, a value too large, or an empty field.
    // Any non-zero lostUpanAlarm is shown checked and saved as 1, so 5 → 1. Keys absent from given
    // keep the state the dialog was built with.
    const SaveCase cases[] = {
        {"empty object leaves the fields as built", QJsonObject{}, QString(),
         QJsonObject{{"days", -1}, {"useDiskSaveImage", 0}, {"lostUpanAlarm", 0}}},
        {"values shown and written back",
         QJsonObject{{"days", 31}, {"useDiskSaveImage", 1}, {"lostUpanAlarm", 5}},
         QString(), QJsonObject{{"days", 31}, {"useDiskSaveImage", 1}, {"lostUpanAlarm", 1}}},
        {"zero days written unchanged", QJsonObject{{"days", 31}}, QStringLiteral("0"),
         QJsonObject{{"days", 0}, {"useDiskSaveImage", 0}, {"lostUpanAlarm", 0}}},
        {"negative days written unchanged", QJsonObject{}, QStringLiteral("-3"),
         QJsonObject{{"days", -3}, {"useDiskSaveImage", 0}, {"lostUpanAlarm", 0}}},
        {"letters", QJsonObject{{"days", 7}}, QStringLiteral("abc"),
         QJsonObject{{"days", -1}, {"useDiskSaveImage", 0}, {"lostUpanAlarm", 0}}},
        {"beyond int", QJsonObject{}, QStringLiteral("99999999999"),
         QJsonObject{{"days", -1}, {"useDiskSaveImage", 0}, {"lostUpanAlarm", 0}}},
        {"emptied field", QJsonObject{{"days", 7}, {"lostUpanAlarm", 1}}, QStringLiteral(""),
         QJsonObject{{"days", -1}, {"useDiskSaveImage", 0}, {"lostUpanAlarm", 1}}},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.row);
        SaveImageSettingDailog dialog(nullptr);
        dialog.init(c.given);
        if (!c.typed.isNull())
            dialog.daysField()->setText(c.typed);
        // A key that save does not own, to check that save sets only its three keys and keeps the
        // rest.
        QJsonObject out{{"other", 9}};
        dialog.save(out);
        QJsonObject expected = c.saved;
        expected.insert(QStringLiteral("other"), 9);
        EXPECT_EQ(out, expected);
    }

    // A fresh dialog's empty days field reads as 0 with ok false; after setDays(12) it parses as
    // 12 with ok true.
    SaveImageSettingDailog dialog(nullptr);
    bool ok = true;
    EXPECT_EQ(dialog.getDays(&ok), 0);
    EXPECT_FALSE(ok);
    dialog.setDays(12);
    EXPECT_EQ(dialog.daysField()->text(), QStringLiteral("12"));
    EXPECT_EQ(dialog.getDays(&ok), 12);
    EXPECT_TRUE(ok);
}

TEST_F(SaveImageSettingTest, AcceptedEditStoresTheValuesInTheWorkingCopy)
{
    WorkingCopy copy;
    copy.para.saveImageDays = 31;
    copy.para.isDiskLostAlarm = 0;
    copy.para.isUseDiskSaveImage = 0;
    QWidget screen;
    ASSERT_TRUE(showActive(&screen));

    const int result = editWithTouches(&screen, [](SaveImageSettingDailog* dialog) {
        EXPECT_EQ(dialog->daysField()->text(), QStringLiteral("31"));
        EXPECT_FALSE(dialog->useDiskField()->isChecked());
        dialog->daysField()->setText(QStringLiteral("7"));
        // Clicking at x = 20 and half height hits the indicator, turning each switch from off to
        // on.
        QTest::mouseClick(dialog->useDiskField(), Qt::LeftButton, {},
                          QPoint(20, dialog->useDiskField()->height() / 2));
        QTest::mouseClick(dialog->lostAlarmField(), Qt::LeftButton, {},
                          QPoint(20, dialog->lostAlarmField()->height() / 2));
        press(dialog, trDialog("确定"));
    });
    EXPECT_EQ(result, QDialog::Accepted);
    // The typed 7 and both toggled switches reach the working copy only because the edit was
    // accepted.
    EXPECT_EQ(gpWParaBak->saveImageDays, 7);
    EXPECT_EQ(gpWParaBak->isUseDiskSaveImage, 1);
    EXPECT_EQ(gpWParaBak->isDiskLostAlarm, 1);
}

TEST_F(SaveImageSettingTest, DaysThatAreNoNumberKeepTheStoredDaysButTheSwitchesAreTaken)
{
    WorkingCopy copy;
    copy.para.saveImageDays = 20;
    copy.para.isDiskLostAlarm = 1;
    copy.para.isUseDiskSaveImage = 1;
    QWidget screen;
    ASSERT_TRUE(showActive(&screen));

    const int result = editWithTouches(&screen, [](SaveImageSettingDailog* dialog) {
        // "x" does not parse as days, so saveImageDays keeps 20, while the unchecked switch still
        // writes 0.
        dialog->daysField()->setText(QStringLiteral("x"));
        dialog->useDiskField()->setChecked(false);
        press(dialog, trDialog("确定"));
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(gpWParaBak->saveImageDays, 20);
    EXPECT_EQ(gpWParaBak->isUseDiskSaveImage, 0);
    EXPECT_EQ(gpWParaBak->isDiskLostAlarm, 1);

    // Zero is stored as typed; the copier itself keeps at least one day.
    editWithTouches(&screen, [](SaveImageSettingDailog* dialog) {
        dialog->daysField()->setText(QStringLiteral("0"));
        press(dialog, trDialog("确定"));
    });
    // The same working copy is edited a second time; "0" parses, so it replaces the stored 20.
    EXPECT_EQ(gpWParaBak->saveImageDays, 0);
}

TEST_F(SaveImageSettingTest, CancelLeavesTheWorkingCopyAlone)
{
    WorkingCopy copy;
    copy.para.saveImageDays = 31;
    copy.para.isDiskLostAlarm = 0;
    copy.para.isUseDiskSaveImage = 1;
    QWidget screen;
    ASSERT_TRUE(showActive(&screen));

    // Every field is changed and then Cancel is pressed, so none of the changes reach the working
    // copy.
    const int result = editWithTouches(&screen, [](SaveImageSettingDailog* dialog) {
        dialog->daysField()->setText(QStringLiteral("3"));
        dialog->lostAlarmField()->setChecked(true);
        dialog->useDiskField()->setChecked(false);
        press(dialog, trDialog("取消"));
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(gpWParaBak->saveImageDays, 31);
    EXPECT_EQ(gpWParaBak->isDiskLostAlarm, 0);
    EXPECT_EQ(gpWParaBak->isUseDiskSaveImage, 1);
}

}  // namespace
