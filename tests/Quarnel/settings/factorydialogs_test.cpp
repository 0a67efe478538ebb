// The manufacturer dialogs of the I/O and advanced pages and the defect
// defaults dialog of the camera page, run the way the settings screen runs
// them: on the working copy's JSON form, read back only when accepted.

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "artifacts.h"
#include "colorbutton.h"
#include "dialog.h"
#include "dialogdriver.h"
#include "editbox.h"
#include "globals.h"
#include "internalparamwidget.h"
#include "kitglobals.h"
#include "kittest.h"
#include "numberinput.h"
#include "settingsdialog.h"
#include "featuresdialogs.h"
#include "testsupport.h"
#include "wizardpara.h"

namespace {

using qntest::activate;
using qntest::press;
using qntest::prompts;
using qntest::typeInto;

// Looks the source text up in the given translation context through the installed translators, so
// expected texts follow the language set by setLanguage; when no translation is found,
// QCoreApplication::translate returns the source text itself.
QString trIn(const char* context, const char* source)
{
    return QCoreApplication::translate(context, source);
}

// Builds the JSON form that the settings screen hands to a dialog; tests compare whole objects
// built this way, so any key a dialog writes beyond its own shows up as a difference.
QJsonObject jsonOf(const WizardPara& para)
{
    QJsonObject object;
    para.GetParamstoJson(object);
    return object;
}

// Holds a fake main window at 1920 by 1080, the two global keypads, and `bak`, which stands in for
// the global working copy gpWParaBak for the length of each test.
class FactoryDialogTest : public qntest::KitScreenTest
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        window = std::make_unique<qntest::FakeMainWindow>();
        window->setGeometry(0, 0, 1920, 1080);
        // Both keypads are created without a parent before any dialog opens.
        gpNumPad = new NumberInput(nullptr);
        gpNumCharPad = new NumCharInput(nullptr);
        // The previous global pointer is kept so TearDown can put it back; otherwise later tests
        // would reach this fixture's destroyed `bak`.
        _oldBak = gpWParaBak;
        gpWParaBak = &bak;
        // Values apart from the defaults, so that a key read back wrongly shows.
        bak.isTrigContinue = 1;
        bak.isShowIgnoreAlarm = 1;
        bak.isNotShowAutoChange = 1;
        bak.startDetectCount = 3;
        bak.stopDetectCount = 40;
        bak.productAlarmCount = 7;
        bak.ignoreInput2Times = 2;
        bak.isNGAlarmPulse1 = 1;
        // Nine polarities, one per element of trigIn; element 1 starts at 0, so the safety door
        // test can see only that element turn to 1.
        const int polarities[WizardPara::kInputs] = {1, 0, 1, 1, 0, 1, 0, 0, 1};
        std::copy(std::begin(polarities), std::end(polarities), bak.trigIn);
        bak.defectSensitivity = 45;
        bak.defectSensitivityMax = 255;
        bak.defectArea = 100;
        bak.defectAreaMax = 1000;
        // An edited machine mode that is not the one in force.
        bak.sysFun = 0;
        bak.sysFunNext = 3;
        // Every dialog is opened on this window, so it must be shown and active first; a failure
        // here stops the test.
        ASSERT_TRUE(showActive(window.get()));
    }
    void TearDown() override
    {
        // Checks the message boxes expected during the test before the working copy pointer is
        // restored and the window is destroyed.
        prompts().verifyAndReset();
        gpWParaBak = _oldBak;
        window.reset();
        KitScreenTest::TearDown();
    }

    // The settings screen's edit of the working copy with `Dialog`; `touch`
    // acts on the open dialog and must end it.
    template <class JsonDialog>
    int editWithTouches(const std::function<void(JsonDialog*)>& touch)
    {
        QWidget* parent = window.get();
        // A zero-time timer runs the touches once the edit has opened the dialog and entered its
        // event loop, because editWorkingCopyAsJson only returns after the dialog ends and cannot
        // be driven inline.
        QTimer::singleShot(0, parent, [parent, touch] {
            // The dialog is found as a child of the window; a failed ASSERT inside the lambda
            // returns only from the lambda, not from the test.
            auto* dialog = parent->findChild<JsonDialog*>();
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(dialog->isVisible());
            activate(dialog);
            touch(dialog);
            // A dialog the touches left open is rejected, so the edit still returns instead of
            // hanging the test.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the touches left the dialog open";
                dialog->reject();
            }
        });
        // Returns the dialog's result code, which the tests compare with QDialog::Accepted or
        // QDialog::Rejected; `bak` changes only when the dialog is accepted.
        return editWorkingCopyAsJson<JsonDialog>(bak, parent);
    }

    // Taps a check box on its indicator, at the box's left.
    static void tap(QWidget* box) { qntest::tap(box, QPoint(16, box->height() / 2)); }

    // Saves the shown dialog's picture and returns what does not fit or has
    // no glyph.
    static std::string screenFaults(QWidget* dialog, const QString& name)
    {
        // Polishing, activating the layout and processing pending events first make the grab show
        // the final geometry and fonts.
        dialog->ensurePolished();
        dialog->layout()->activate();
        QCoreApplication::processEvents();
        const QImage image = dialog->grab().toImage();
        // The file name carries both the dialog's name and the current gLan, so each language
        // keeps its own picture.
        const QString path = qntest::artifactPath(QStringLiteral("settings/%1_lang%2.png").arg(name).arg(gLan));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        // An empty result means no fault; texts without glyphs are appended after the fit
        // failures, one per line.
        std::string faults = textFitFailures(dialog);
        const QStringList glyphs = textsWithoutGlyphs(dialog);
        if (!glyphs.isEmpty())
            faults += "\n" + glyphs.join(QLatin1Char('\n')).toStdString();
        return faults;
    }

    std::unique_ptr<qntest::FakeMainWindow> window;
    // The working copy that every edit in these tests reads from and writes back to.
    WizardPara bak;

private:
    WizardPara* _oldBak = nullptr;
};

TEST_F(FactoryDialogTest, FramesFollowTheSettingsDialogs)
{
    SpecialFeaturesDialog special(window.get());
    IOSpecialFeaturesDialog io(window.get());
    InternalParamWidget internal(window.get());
    // The same frame rules are checked on all three dialogs, and the class name in the trace tells
    // which one failed.
    for (QDialog* d : std::initializer_list<QDialog*>{&special, &io, &internal}) {
        SCOPED_TRACE(d->metaObject()->className());
        EXPECT_EQ(d->windowFlags() & (Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
                  Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(d->styleSheet().startsWith(QStringLiteral("QDialog{border: 5px solid white;")));
        EXPECT_EQ(d->layout()->contentsMargins(), QMargins(50, 30, 50, 30));
        EXPECT_EQ(d->layout()->spacing(), 20);
        // Only direct children are counted, and there must be exactly two of them, each 150 by 70.
        const QList<ColorButton*> buttons = d->findChildren<ColorButton*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(buttons.size(), 2);
        for (ColorButton* b : buttons)
            EXPECT_EQ(b->size(), QSize(150, 70));
    }
    io.show();
    EXPECT_EQ(io.width(), 800);
    EXPECT_EQ(special.titleLabel()->text(), trIn("SpecialFeaturesDialog", "厂家参数"));
    EXPECT_EQ(io.titleLabel()->styleSheet(), QStringLiteral("QLabel{font-size:35px;color:cyan;}"));
    // Each count box stops at 100, hides its plus-five key and shows the unit text lanStr(660).
    for (int i = 0; i < IOSpecialFeaturesDialog::kCounts; ++i) {
        EXPECT_EQ(io.countBox(i)->maximum(), 100);
        EXPECT_TRUE(io.countBox(i)->addFiveKey()->isHidden());
        EXPECT_EQ(io.countBox(i)->field()->unitLabel()->text(), lanStr(660));
    }
    // The dialog is shown first because isVisible is true only when every parent is visible; after
    // that, both minimum boxes stay hidden while AreaMax shows.
    internal.show();
    EXPECT_FALSE(internal.box(InternalParamWidget::SensitivityMin)->isVisible());
    EXPECT_FALSE(internal.box(InternalParamWidget::AreaMin)->isVisible());
    EXPECT_TRUE(internal.box(InternalParamWidget::AreaMax)->isVisible());
    EXPECT_EQ(internal.sensitivityLabel()->font().pixelSize(), 35);
}

TEST_F(FactoryDialogTest, ScreensFitInEveryLanguage)
{
    // The untranslated source of the sensitivity message, kept so that every language after the
    // first can be checked for a translation of it.
    const QString messages[] = {QStringLiteral("灵敏度设置出错，请重新设置")};
    // Each dialog is built after setLanguage, so its texts come out in the language being checked.
    for (int lan = 0; lan < 7; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        {
            SpecialFeaturesDialog dialog(window.get());
            dialog.init(jsonOf(bak));
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            EXPECT_EQ(screenFaults(&dialog, QStringLiteral("featuresdialog")), "");
        }
        {
            IOSpecialFeaturesDialog dialog(window.get());
            QJsonObject json = jsonOf(bak);
            // 100 is the count boxes' maximum, so the widest number they can show is the one
            // measured.
            json.insert(QStringLiteral("stopDetectCount"), 100);
            dialog.init(json);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            EXPECT_EQ(screenFaults(&dialog, QStringLiteral("iofeaturesdialog")), "");
            // Everything stays on the dialog.
            for (QWidget* w : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (w->isVisible()) {
                    EXPECT_TRUE(dialog.rect().contains(w->geometry())) << w->metaObject()->className();
                }
            }
        }
        {
            InternalParamWidget dialog(window.get());
            QJsonObject json = jsonOf(bak);
            // Both area fields are set to 99999, the largest value the area boxes take, so the
            // longest numbers are measured.
            json.insert(QStringLiteral("internalparam"),
                        QJsonObject{{"defectSensitivity", 45}, {"defectSensitivityMax", 255},
                                    {"defectArea", 99999}, {"defectAreaMax", 99999}});
            dialog.init(json);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            EXPECT_EQ(screenFaults(&dialog, QStringLiteral("internalparamwidget")), "");
        }
        // The refusal messages in the message box.
        for (const QString& text : {trIn("InternalParamWidget", "灵敏度设置出错，请重新设置"),
                                    trIn("InternalParamWidget", "报警面积设置出错，请重新设置")}) {
            WarnBox box(nullptr);
            box.setText(text);
            box.resize(WarnBox::kWidth, WarnBox::kHeight);
            EXPECT_EQ(textFitFailures(&box), "");
            EXPECT_EQ(missingGlyphs(box.textFont(), text), "");
        }
        // Language 0 is the language of the source texts, so only the later languages must differ
        // from them.
        if (lan > 0) {
            EXPECT_NE(trIn("InternalParamWidget", "灵敏度设置出错，请重新设置"), messages[0]) << "untranslated";
        }
    }
}

TEST_F(FactoryDialogTest, EachSwitchWritesOnlyItsOwnKey)
{
    // For each switch, the expected object is the current one with only that key flipped between 0
    // and 1; comparing whole objects after the accept catches a switch that writes any other key.
    for (int i = 0; i < SpecialFeaturesDialog::kSwitches; ++i) {
        const char* key = SpecialFeaturesDialog::kKeys[i];
        SCOPED_TRACE(key);
        QJsonObject expected = jsonOf(bak);
        const int was = expected.value(QLatin1String(key)).toInt();
        // For example, isTrigContinue starts at 1 in SetUp, so its expected value becomes 0.
        expected.insert(QLatin1String(key), 1 - was);

        const int result = editWithTouches<SpecialFeaturesDialog>([i](SpecialFeaturesDialog* dialog) {
            tap(dialog->box(i));
            press(dialog, trIn("SpecialFeaturesDialog", "确定"));
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(jsonOf(bak), expected);
    }
    // Every switch has now been flipped once: keys that started at 1 read 0, and keys left at
    // their defaults, such as isContinueCopy, read 1.
    EXPECT_EQ(bak.isTrigContinue, 0);
    EXPECT_EQ(bak.isContinueCopy, 1);
    EXPECT_EQ(bak.isNotShowAutoChange, 0);
}

TEST_F(FactoryDialogTest, SafetyDoorBoxChangesOnlyElementOneOfTheInputPolarities)
{
    QJsonObject expected = jsonOf(bak);
    QJsonArray polarities = expected.value(QStringLiteral("trigIn")).toArray();
    // Only element 1 of trigIn is expected to change, from 0 to 1, which turns {1, 0, 1, ...} into
    // {1, 1, 1, ...}.
    polarities.replace(1, 1);
    expected.insert(QStringLiteral("trigIn"), polarities);

    const int result = editWithTouches<IOSpecialFeaturesDialog>([](IOSpecialFeaturesDialog* dialog) {
        EXPECT_FALSE(dialog->safetyDoorBox()->isChecked());
        tap(dialog->safetyDoorBox());
        press(dialog, trIn("IOSpecialFeaturesDialog", "确定"));
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(jsonOf(bak), expected);
    const int after[WizardPara::kInputs] = {1, 1, 1, 1, 0, 1, 0, 0, 1};
    EXPECT_TRUE(std::equal(std::begin(after), std::end(after), bak.trigIn));

    // Without the array in the object only the safety door's element appears.
    IOSpecialFeaturesDialog dialog(nullptr);
    dialog.init(QJsonObject{});
    dialog.safetyDoorBox()->setValue(1);
    QJsonObject bare;
    dialog.save(bare);
    EXPECT_EQ(bare.value(QStringLiteral("trigIn")).toArray(), (QJsonArray{0, 1}));
}

TEST_F(FactoryDialogTest, CountsAreTypedAndClampedToTheirRange)
{
    // 150 is above the boxes' maximum of 100, so box 1 opens showing 100 and writes 100 back on
    // accept.
    bak.stopDetectCount = 150;  // stored beyond the box's range
    const int result = editWithTouches<IOSpecialFeaturesDialog>([](IOSpecialFeaturesDialog* dialog) {
        EXPECT_EQ(dialog->countBox(1)->field()->text(), QStringLiteral("100"));
        typeInto(dialog->countBox(0), QStringLiteral("12"));
        // The typed 250 arrives as 100 in ignoreInput2Times, so box 3 clamps typed input to the
        // same range.
        typeInto(dialog->countBox(3), QStringLiteral("250"));
        // Switch 2 sets isSafeDoorDealAlarm to 1, while isNGAlarmPulse1 is untouched and keeps its
        // 1 from SetUp.
        tap(dialog->switchBox(2));
        press(dialog, trIn("IOSpecialFeaturesDialog", "确定"));
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(bak.startDetectCount, 12);
    EXPECT_EQ(bak.stopDetectCount, 100);
    EXPECT_EQ(bak.productAlarmCount, 7);
    EXPECT_EQ(bak.ignoreInput2Times, 100);
    EXPECT_EQ(bak.isSafeDoorDealAlarm, 1);
    EXPECT_EQ(bak.isNGAlarmPulse1, 1);
}

TEST_F(FactoryDialogTest, CancelChangesNothingAndConfirmKeepsTheModeInForce)
{
    // The JSON text and the password hash are taken first, so any write made by a cancelled dialog
    // or by an unchanged confirm shows up.
    const QString before = bak.paramsJsonText();
    const QString hash = bak.passwordHash();

    EXPECT_EQ(editWithTouches<SpecialFeaturesDialog>([](SpecialFeaturesDialog* dialog) {
                  tap(dialog->box(0));
                  tap(dialog->box(8));
                  press(dialog, trIn("SpecialFeaturesDialog", "取消"));
              }),
              QDialog::Rejected);
    EXPECT_EQ(editWithTouches<IOSpecialFeaturesDialog>([](IOSpecialFeaturesDialog* dialog) {
                  typeInto(dialog->countBox(2), QStringLiteral("55"));
                  tap(dialog->safetyDoorBox());
                  press(dialog, trIn("IOSpecialFeaturesDialog", "取消"));
              }),
              QDialog::Rejected);
    EXPECT_EQ(editWithTouches<InternalParamWidget>([](InternalParamWidget* dialog) {
                  typeInto(dialog->box(InternalParamWidget::AreaDefault), QStringLiteral("500"));
                  press(dialog, trIn("InternalParamWidget", "取消"));
              }),
              QDialog::Rejected);
    // Closed without an answer.
    EXPECT_EQ(editWithTouches<SpecialFeaturesDialog>([](SpecialFeaturesDialog* dialog) {
                  // The value is set directly on the box, and close() then ends the dialog without
                  // an answer, which counts as Rejected, so the change must not reach `bak`.
                  dialog->box(3)->setValue(1);
                  dialog->close();
              }),
              QDialog::Rejected);
    EXPECT_EQ(bak.paramsJsonText(), before);
    // sysFun 0 and sysFunNext 3 differ, so a mode read back into the wrong field would show.
    EXPECT_EQ(bak.sysFun, 0);
    EXPECT_EQ(bak.sysFunNext, 3);

    // Confirm without changes reads the whole object back: nothing moves, the
    // edited mode stays edited and the mode in force stays in force.
    EXPECT_EQ(editWithTouches<IOSpecialFeaturesDialog>([](IOSpecialFeaturesDialog* dialog) {
                  // An accept with no edits still reads the whole object back; equal text shows
                  // that the round trip leaves every key as it was.
                  press(dialog, trIn("IOSpecialFeaturesDialog", "确定"));
              }),
              QDialog::Accepted);
    EXPECT_EQ(bak.paramsJsonText(), before);
    EXPECT_EQ(bak.passwordHash(), hash);
    EXPECT_EQ(bak.sysFun, 0);
    EXPECT_EQ(bak.sysFunNext, 3);
}

// Holds the texts typed into the four boxes and the source text of the expected refusal, or null
// when the edit should be accepted.
struct InternalCase
{
    const char* row;
    QString sensitivity;     // typed default, maximum
    QString sensitivityMax;
    QString area;
    QString areaMax;
    const char* message;     // null: accepted
};

TEST_F(FactoryDialogTest, InternalParametersRefuseDefaultsOutsideTheirRange)
{
    // The third row has both defaults above their maxima, yet only the sensitivity message is
    // expected, so that check comes first; the fourth row shows that a default equal to its
    // maximum (255, 99999) is accepted.
    const InternalCase cases[] = {
        {"sensitivity default above its maximum", "200", "150", "100", "1000", "灵敏度设置出错，请重新设置"},
        {"area default above its maximum", "45", "255", "1200", "1000", "报警面积设置出错，请重新设置"},
        {"both wrong: the sensitivity is told", "200", "150", "1200", "1000", "灵敏度设置出错，请重新设置"},
        {"defaults equal to the largest maxima", "255", "255", "99999", "99999", nullptr},
        {"zero everywhere", "0", "0", "0", "0", nullptr},
    };
    for (const InternalCase& c : cases) {
        SCOPED_TRACE(c.row);
        const QString before = bak.paramsJsonText();
        // The message box is announced before the dialog opens, so the prompt it raises on confirm
        // is counted instead of failing the test.
        if (c.message)
            prompts().expectMessage();
        const int result = editWithTouches<InternalParamWidget>([&c](InternalParamWidget* dialog) {
            typeInto(dialog->box(InternalParamWidget::SensitivityDefault), c.sensitivity);
            typeInto(dialog->box(InternalParamWidget::SensitivityMax), c.sensitivityMax);
            typeInto(dialog->box(InternalParamWidget::AreaDefault), c.area);
            typeInto(dialog->box(InternalParamWidget::AreaMax), c.areaMax);
            press(dialog, trIn("InternalParamWidget", "确定"));
            // After a refusal the dialog must still be open; it is then cancelled, so the edit
            // returns Rejected and `bak` keeps its earlier text.
            if (c.message) {
                EXPECT_TRUE(dialog->isVisible()) << "a refusal closed the dialog";
                press(dialog, trIn("InternalParamWidget", "取消"));
            }
        });
        if (c.message) {
            EXPECT_EQ(result, QDialog::Rejected);
            EXPECT_EQ(prompts().shownTexts(), QStringList{trIn("InternalParamWidget", c.message)});
            EXPECT_EQ(bak.paramsJsonText(), before);
        } else {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_TRUE(prompts().shownTexts().isEmpty());
            EXPECT_EQ(bak.defectSensitivity, c.sensitivity.toInt());
            EXPECT_EQ(bak.defectSensitivityMax, c.sensitivityMax.toInt());
            EXPECT_EQ(bak.defectArea, c.area.toInt());
            EXPECT_EQ(bak.defectAreaMax, c.areaMax.toInt());
        }
        // Expectations are reset for each case, so one case's message is not counted in the next.
        prompts().verifyAndReset();
    }
}

TEST_F(FactoryDialogTest, InternalParametersAreClampedAndTheMinimaStoredAsZero)
{
    // All six values are stored outside what the boxes allow: 300 and 400 above 255, −5 below
    // zero, 200000 above 99999, and minima that are not zero.
    bak.defectSensitivity = 300;
    bak.defectSensitivityMin = 10;
    bak.defectSensitivityMax = 400;
    bak.defectArea = -5;
    bak.defectAreaMin = 7;
    bak.defectAreaMax = 200000;
    const int result = editWithTouches<InternalParamWidget>([](InternalParamWidget* dialog) {
        // On opening, the boxes already show clamped values: 300 shows as 255, 200000 as 99999,
        // and the minimum as 0 instead of the stored 10.
        EXPECT_EQ(dialog->box(InternalParamWidget::SensitivityDefault)->field()->text(), QStringLiteral("255"));
        EXPECT_EQ(dialog->box(InternalParamWidget::AreaMax)->field()->text(), QStringLiteral("99999"));
        EXPECT_EQ(dialog->box(InternalParamWidget::SensitivityMin)->value(), 0);
        // Typed beyond the range: the keypad's digits stop at the maximum.
        typeInto(dialog->box(InternalParamWidget::AreaDefault), QStringLiteral("123456"));
        EXPECT_EQ(dialog->box(InternalParamWidget::AreaDefault)->value(), 99999);
        press(dialog, trIn("InternalParamWidget", "确定"));
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(bak.defectSensitivity, 255);
    // The minima come back as 0 even though 10 and 7 were stored.
    EXPECT_EQ(bak.defectSensitivityMin, 0);
    EXPECT_EQ(bak.defectSensitivityMax, 255);
    // The stored −5 was replaced by the typed 123456, which the box stopped at 99999.
    EXPECT_EQ(bak.defectArea, 99999);
    EXPECT_EQ(bak.defectAreaMin, 0);
    EXPECT_EQ(bak.defectAreaMax, 99999);

    // save replaces the whole object, so a stray member does not survive.
    InternalParamWidget dialog(nullptr);
    // The object is given one known key and one stray member; save writes all six defect keys,
    // with 0 for each one that was missing, and does not keep the stray member.
    dialog.init(QJsonObject{{"internalparam", QJsonObject{{"defectArea", 20}, {"stray", 1}}}});
    QJsonObject out;
    dialog.save(out);
    EXPECT_EQ(out.value(QStringLiteral("internalparam")).toObject(),
              (QJsonObject{{"defectSensitivity", 0}, {"defectSensitivityMin", 0}, {"defectSensitivityMax", 0},
                           {"defectArea", 20}, {"defectAreaMin", 0}, {"defectAreaMax", 0}}));
}

}  // namespace
