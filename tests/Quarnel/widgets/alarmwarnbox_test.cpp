/*
 * Tests three warning boxes built on WarnBox, the product alarm, the stop-trigger box and the
 * lost-camera box, checking their window flags, size, centred position and texts in every
 * language. Confirming a box is driven either by clicking through clickConfirm or by exec()
 * answered by the shared fake prompts. The side effects are read from a fake main window's call
 * log, a record sink and the shared action log. The observer test fixes the lost-camera order:
 * record, then StopWTD, then FLushAll, then powerOff after a delay. The render test checks red
 * text placement from pixels found by redBox and the button geometry.
 */
#include <QtCore/QElapsedTimer>
#include <QtGui/QFontMetrics>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

#include "alarmwarnbox.h"
#include "colorbutton.h"
#include "globals.h"
#include "kittest.h"
#include "testsupport.h"

namespace {

using AlarmBoxTest = qntest::KitScreenTest;

// Expected for the product box parented to the main window; kReducedFlags is expected for boxes
// built without a parent.
const Qt::WindowFlags kFullFlags = Qt::Dialog | Qt::FramelessWindowHint
                                   | Qt::CustomizeWindowHint | Qt::WindowFullscreenButtonHint;
const Qt::WindowFlags kReducedFlags = Qt::Dialog | Qt::CustomizeWindowHint;

// Text expected in the single "operate" record written when the lost-camera box is confirmed.
const QString kLostCameraRecord = QStringLiteral("因丢失相机手动关闭电源");

// Bounding box of the red text pixels.
QRect redBox(const QImage& image)
{
    // The box starts empty and grows by each pixel with red above 180 and green and blue below 80;
    // it stays empty if no such pixel exists, which the render test asserts against.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = qntest::rgbAt(image, x, y);
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

bool isWhite(const QColor& c)
{
    return c.red() > 245 && c.green() > 245 && c.blue() > 245;
}

void clickConfirm(WarnBox& box)
{
    // Shows the box without taking focus, and waits for it to be exposed so the click reaches a
    // mapped button.
    box.setAttribute(Qt::WA_ShowWithoutActivating);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.confirmButton(), Qt::LeftButton);
}

TEST_F(AlarmBoxTest, LostCameraBoxShowsTheWarningWithAShutDownButtonInEveryLanguage)
{
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        LostCameraWarnBox box(nullptr);
        // The table holds kLanguages entries per string id, so string 657 in language lan sits at
        // 657 * kLanguages + lan.
        EXPECT_EQ(box.text(), gaLanStr[657 * kLanguages + lan]);
        EXPECT_EQ(box.confirmButton()->text(), gaLanStr[209 * kLanguages + lan]);
        EXPECT_EQ(box.windowFlags(), kReducedFlags);
        EXPECT_EQ(box.size(), QSize(750, 370));
        // Centred on a 1920x1080 screen: (1920-750)/2 = 585 and (1080-370)/2 = 355, even with no
        // parent.
        EXPECT_EQ(box.pos(), QPoint(585, 355));
    }
    setLanguage(0);
    LostCameraWarnBox box(nullptr);
    EXPECT_EQ(box.text(), QStringLiteral("警告：相机通讯异常，请关机尝试拔插\n接口后开机重试！"));
    EXPECT_EQ(box.confirmButton()->text(), QStringLiteral("关闭电源"));
}

TEST_F(AlarmBoxTest, ProductAndStopTriggerBoxesStandLikeTheMessageBox)
{
    qntest::FakeMainWindow window;
    window.resize(1920, 1080);
    ProductAlarmWarnBox product(&window);
    EXPECT_EQ(product.windowFlags(), kFullFlags);
    EXPECT_EQ(product.size(), QSize(750, 370));
    EXPECT_EQ(product.pos(), QPoint(585, 355));
    EXPECT_TRUE(product.text().isEmpty());
    EXPECT_EQ(product.confirmButton()->text(), lanStr(121));

    StopTrigDetectWarnBox stopTrig(nullptr);
    EXPECT_EQ(stopTrig.windowFlags(), kReducedFlags);
    EXPECT_EQ(stopTrig.pos(), QPoint(585, 355));
    EXPECT_EQ(stopTrig.confirmButton()->text(), lanStr(121));

    QWidget smaller;
    smaller.resize(1000, 800);
    ProductAlarmWarnBox child(&smaller);
    // Centred on the parent instead: (1000-750)/2 = 125 and (800-370)/2 = 215.
    EXPECT_EQ(child.pos(), QPoint(125, 215));
}

TEST_F(AlarmBoxTest, ConfirmingTheProductAlarmSwitchesOutputs0And2OffAndClearsTheCount)
{
    qntest::FakeMainWindow window;
    window.resize(1920, 1080);
    // The alarm as the detection cycle raises it, with output 1 on as well.
    for (int output : {0, 1, 2})
        window.IOSetOut(output, 1);
    window.IOFlashOut();
    window.setOkInRow(3);
    window.setIsProductAlarm(1);
    // Taking calls after this count leaves only the calls the box itself made.
    const int before = window.calls().size();

    ProductAlarmWarnBox box(&window);
    box.setText(QStringLiteral("3 OK in a row"));
    QSignalSpy accepted(&box, &QDialog::accepted);
    clickConfirm(box);

    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(box.result(), 1);
    EXPECT_FALSE(box.isVisible());
    // A bit mask of published outputs; 1 << 1 means only output 1 stays on.
    EXPECT_EQ(window.publishedOutputs(), 1 << 1);
    EXPECT_EQ(window.okInRow(), 0);
    EXPECT_EQ(window.isProductAlarm(), 0);
    EXPECT_EQ(window.calls().mid(before),
              (QStringList{QStringLiteral("IOSetOut(0,0)"), QStringLiteral("IOSetOut(2,0)"),
                           QStringLiteral("IOFlashOut")}));
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
}

TEST_F(AlarmBoxTest, StopTriggerBoxStartsDetectionOnlyFromTheStoppedState)
{
    struct Row
    {
        const char* name;
        int runState;
        QStringList calls;
        int runStateAfter;
    };
    // Run state 3 triggers SlotStartStop and ends in state 1; run state 1 triggers no call. Both
    // rows reset the trigger count to 0.
    const Row rows[] = {
        {"stopped", 3, {QStringLiteral("SlotStartStop")}, 1},
        {"detecting", 1, {}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        qntest::FakeMainWindow window;
        window.setRunState(r.runState);
        window.setStopTrigCount(7);
        StopTrigDetectWarnBox box(nullptr);
        box.setText(QStringLiteral("7 triggers"));
        qntest::prompts().expectMessage(1);
        EXPECT_EQ(box.exec(), 1);
        EXPECT_EQ(window.calls(), r.calls);
        EXPECT_EQ(window.runState(), r.runStateAfter);
        EXPECT_EQ(window.stopTrigCount(), 0);
        EXPECT_EQ(box.result(), 1);
    }
    EXPECT_EQ(qntest::prompts().shownTexts(),
              (QStringList{QStringLiteral("7 triggers"), QStringLiteral("7 triggers")}));
}

TEST_F(AlarmBoxTest, ConfirmingTheLostCameraBoxRecordsStopsTheWatchdogFlushesThenPowersOff)
{
    qntest::FakeRecordSink sink;
    qntest::FakeMainWindow window;
    // What had happened when each main-window call came.
    QStringList seen;
    QElapsedTimer sinceFlush;
    // Takes a snapshot of the record count and action log at each main-window call. This shows the
    // record came before StopWTD and that powerOff came only after FLushAll.
    window.setCallObserver([&](const QString& call) {
        seen << QStringLiteral("%1 records=%2 actions=%3")
                    .arg(call)
                    .arg(sink.records().size())
                    .arg(qntest::actions().actions().join(QLatin1Char(',')));
        if (call == QLatin1String("FLushAll"))
            sinceFlush.start();
    });

    LostCameraWarnBox box(nullptr);
    QSignalSpy accepted(&box, &QDialog::accepted);
    qntest::prompts().expectMessage(1);
    EXPECT_EQ(box.exec(), 1);

    ASSERT_EQ(sink.records().size(), 1);
    EXPECT_EQ(sink.records().at(0).text, kLostCameraRecord);
    EXPECT_EQ(sink.records().at(0).type, QStringLiteral("operate"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("StopWTD records=1 actions="),
                                 QStringLiteral("FLushAll records=1 actions=")}));
    EXPECT_EQ(qntest::actions().actions(), QStringList{QStringLiteral("powerOff")});
    ASSERT_TRUE(sinceFlush.isValid());
    // powerOff waits at least the delay after FLushAll, allowing 20 ms of slack.
    EXPECT_GE(sinceFlush.elapsed(), LostCameraWarnBox::kPowerOffDelayMs - 20);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(657)});
}

TEST_F(AlarmBoxTest, LostCameraButtonPowersOffThroughTheSameSteps)
{
    qntest::FakeRecordSink sink;
    qntest::FakeMainWindow window;
    LostCameraWarnBox box(nullptr);
    clickConfirm(box);
    EXPECT_EQ(sink.texts(), QStringList{kLostCameraRecord});
    EXPECT_EQ(window.calls(), (QStringList{QStringLiteral("StopWTD"), QStringLiteral("FLushAll")}));
    EXPECT_EQ(qntest::actions().actions(), QStringList{QStringLiteral("powerOff")});
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), 1);
}

TEST_F(AlarmBoxTest, BoxesCloseWithoutAMainWindowOrRecordSink)
{
    // Built with no parent and with no fake window or sink, so each confirm has nothing to call.
    std::unique_ptr<WarnBox> boxes[] = {
        std::make_unique<ProductAlarmWarnBox>(nullptr),
        std::make_unique<StopTrigDetectWarnBox>(nullptr),
        std::make_unique<LostCameraWarnBox>(nullptr),
    };
    for (auto& box : boxes) {
        SCOPED_TRACE(box->metaObject()->className());
        QSignalSpy accepted(box.get(), &QDialog::accepted);
        qntest::prompts().expectMessage(1);
        EXPECT_EQ(box->exec(), 1);
        EXPECT_EQ(accepted.count(), 1);
    }
    // The operator asked for it: the machine still goes off.
    EXPECT_EQ(qntest::actions().actions(), QStringList{QStringLiteral("powerOff")});
}

// Texts the main window sets on the boxes, as samples for the pictures.
QString sampleText(const char* box, int lan)
{
    // Seven sample texts per box, indexed by language; any box name other than "product" picks the
    // stop texts.
    static const char* const product[kLanguages] = {
        "模腔连续3次合格，请确认后复位！",
        "3 OK cavity results in a row,\nplease check and reset!",
        "模腔連續3次合格，請確認後復位！",
        "キャビティ3回連続合格、\n確認後リセットしてください！",
        "Khuôn đạt 3 lần liên tiếp,\nvui lòng kiểm tra và đặt lại!",
        "Полость 3 раза подряд в норме,\nпроверьте и сбросьте!",
        "캐비티 연속 3회 합격,\n확인 후 리셋하세요!",
    };
    static const char* const stop[kLanguages] = {
        "停止检测后触发检测次数达到5次,\n请确认开始检测",
        "5 triggers while detection is stopped,\nplease confirm to start detection",
        "停止檢測後觸發檢測次數達到5次,\n請確認開始檢測",
        "検出停止中のトリガーが5回、\n確認して検出を開始してください",
        "5 lần kích hoạt khi đã dừng kiểm tra,\nvui lòng xác nhận để bắt đầu",
        "5 срабатываний при остановленной\nпроверке, подтвердите запуск",
        "검사 정지 후 트리거 5회 도달,\n확인 후 검사를 시작하세요",
    };
    return QString::fromUtf8(qstrcmp(box, "product") == 0 ? product[lan] : stop[lan]);
}

TEST_F(AlarmBoxTest, BoxesRenderTheirRedTextAndButtonWithGlyphsInEveryLanguage)
{
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        std::unique_ptr<WarnBox> boxes[] = {
            std::make_unique<ProductAlarmWarnBox>(nullptr),
            std::make_unique<LostCameraWarnBox>(nullptr),
            std::make_unique<StopTrigDetectWarnBox>(nullptr),
        };
        boxes[0]->setText(sampleText("product", lan));
        boxes[2]->setText(sampleText("stop", lan));
        const char* const names[] = {"productalarmwarnbox", "lostcamerawarnbox",
                                     "stoptrigdetectwarnbox"};
        for (int i = 0; i < 3; ++i) {
            WarnBox* box = boxes[i].get();
            SCOPED_TRACE(names[i]);
            box->setAttribute(Qt::WA_ShowWithoutActivating);
            box->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
            const QImage image = render(box, QLatin1String(names[i]));
            ASSERT_EQ(image.size(), QSize(750, 370));

            QFont textFont = box->font();
            // Glyph coverage is checked at the text's own pixel size.
            textFont.setPixelSize(WarnBox::kTextPixels);
            EXPECT_EQ(missingGlyphs(textFont, box->text()), QString()) << box->text().toStdString();
            EXPECT_EQ(textsWithoutGlyphs(box), QStringList());
            EXPECT_EQ(textFitFailures(box), "");

            // Red text centred in the band from y 5, 246 px high, in lines of
            // a 40 px font. Ink starts a side bearing after the centred line.
            const QRect red = redBox(image);
            ASSERT_FALSE(red.isEmpty());
            const QFontMetrics metrics(textFont);
            int widest = 0;
            for (const QString& line : box->text().split(QLatin1Char('\n')))
                widest = qMax(widest, metrics.horizontalAdvance(line));
            // Worked example: a widest line of 500 px gives left = 125, so the ink must start
            // between 123 and 133 and end by 627. The centre must lie within 12 px of y = 5 + 123.
            // The height must exceed 20 px for one line or 65 px for more, and stay under 62 px
            // per line.
            const int left = qMax(0, (750 - widest) / 2);
            EXPECT_GE(red.left(), left - 2) << widest;
            EXPECT_LE(red.left(), left + 8) << widest;
            EXPECT_LE(red.right(), 750 - left + 2) << widest;
            EXPECT_NEAR(red.center().y(), 5 + 246 / 2, 12);
            EXPECT_GE(red.top(), 5);
            EXPECT_LT(red.bottom(), 5 + 246);
            const int lines = box->text().count(QLatin1Char('\n')) + 1;
            EXPECT_GT(red.height(), lines == 1 ? 20 : 65);
            EXPECT_LT(red.height(), lines * 62);

            // The confirm button near the bottom, centred; the white frame.
            const QRect button = box->confirmButton()->geometry();
            EXPECT_EQ(button.size(), QSize(220, 100));
            // 265 = (750-220)/2, so the button is centred. At y 235 it ends near 335; the pixel at
            // (2,300) is in the white frame and (375,300) is on the button.
            EXPECT_EQ(button.x(), 265);
            EXPECT_NEAR(button.y(), 235, 2);
            EXPECT_TRUE(isWhite(qntest::rgbAt(image, 2, 300)));
            EXPECT_FALSE(isWhite(qntest::rgbAt(image, 375, 300)));
            // Hidden before the next box is shown and rendered.
            box->hide();
        }
    }
}

}  // namespace
