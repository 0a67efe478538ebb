/*
 * Tests three editors: the four-field address editor EditIP, the date-and-time editor EditDateTime
 * and the C_Slider slider. For the address, they check how setAddress splits text into fields,
 * clamps and keeps fields it has no part for, how getAddress reads them back, and how the period
 * key moves between fields. The clock tests set a fake system action's outcome and wait for the
 * asynchronous callback. The remaining tests check geometry, formats and where a slider release
 * lands.
 */
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTimeEdit>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "edit.h"
#include "editip.h"
#include "kitglobals.h"
#include "kittest.h"
#include "numberinput.h"
#include "testsupport.h"
#include "waitfor.h"

namespace {

using EditorsTest = qntest::KitScreenTest;

// Reads the four field texts in order, so one QStringList comparison covers the whole address.
QStringList fieldTexts(const EditIP& ip)
{
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << ip.field(i)->text();
    return texts;
}

// Each row states the fields expected after setAddress. A missing or empty part leaves that field
// as it was, a fifth part overwrites field 4, and any part above 255 is shown as 255.
TEST_F(EditorsTest, SetAddressFillsTheFields)
{
    struct Row
    {
        const char* before;
        const char* address;
        QStringList fields;
        const char* name;
    };
    const Row rows[] = {
        {"", "192.168.1.10", {"192", "168", "1", "10"}, "plain"},
        {"9.9.9.9", "10.0.0", {"10", "0", "0", "9"}, "missing last part keeps field 4"},
        {"9.9.9.9", "1..3.4", {"1", "9", "3", "4"}, "empty part keeps field 2"},
        {"", "1.2.3.4.5", {"1", "2", "3", "5"}, "fifth part starts field 4 afresh"},
        {"", "300.1.1.1", {"255", "1", "1", "1"}, "above 255"},
        {"", "1.2.3.4000", {"1", "2", "3", "255"}, "long last part"},
    };
    for (const Row& r : rows) {
        EditIP ip(QStringLiteral("IP"), 0, nullptr);
        // The earlier address is applied only when the row has one, so rows can show which fields
        // setAddress leaves alone.
        if (*r.before)
            ip.setAddress(QString::fromLatin1(r.before));
        ip.setAddress(QString::fromLatin1(r.address));
        EXPECT_EQ(fieldTexts(ip), r.fields) << r.name;
    }
}

// Trace of the expectation: "10" stays 10, "abc" and "-4" read as 0, and "1.2" reads as 12.
TEST_F(EditorsTest, GetAddressTurnsEmptyAndNonNumericFieldsIntoZero)
{
    EditIP ip(QStringLiteral("IP"), 0, nullptr);
    EXPECT_EQ(ip.getAddress(), QStringLiteral("0.0.0.0"));
    ip.field(0)->setText(QStringLiteral("10"));
    ip.field(1)->setText(QStringLiteral("abc"));
    ip.field(2)->setText(QStringLiteral("1.2"));
    ip.field(3)->setText(QStringLiteral("-4"));
    EXPECT_EQ(ip.getAddress(), QStringLiteral("10.0.12.0"));
}

// Each field change emits textchange with the whole dotted address, unset fields reading 0.
TEST_F(EditorsTest, EveryFieldChangeReportsTheAddress)
{
    EditIP ip(QStringLiteral("IP"), 0, nullptr);
    QSignalSpy spy(&ip, &EditIP::textchange);
    ip.setAddress(QStringLiteral("10.1"));
    ASSERT_GE(spy.count(), 3);
    EXPECT_EQ(spy.last().at(0).toString(), QStringLiteral("10.1.0.0"));
    // 999 written straight into the last field is reported as 255.
    ip.field(3)->setText(QStringLiteral("999"));
    EXPECT_EQ(spy.last().at(0).toString(), QStringLiteral("10.1.0.255"));
}

// The caption is 160 wide with a yellow 30 px font. The four 80 x 50 fields run left to right with
// gaps and accept 0..255.
TEST_F(EditorsTest, AddressEditorGeometryAndModes)
{
    qntest::FakeMainWindow window;
    window.setGeometry(0, 0, 1920, 1080);
    auto* ip = new EditIP(QStringLiteral("IP"), 0, &window);
    ip->move(100, 100);
    ip->resize(700, 80);
    ASSERT_TRUE(showActive(&window));
    EXPECT_EQ(ip->height(), 80);
    EXPECT_EQ(ip->caption()->width(), 160);
    EXPECT_EQ(ip->caption()->font().pixelSize(), 30);
    EXPECT_EQ(ip->caption()->palette().color(QPalette::Active, QPalette::WindowText),
              QColor(Qt::yellow));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ip->field(i)->size(), QSize(80, 50));
        EXPECT_EQ(ip->field(i)->type(), 9);
        EXPECT_EQ(ip->field(i)->parentWidget(), ip);
        EXPECT_EQ(ip->field(i)->minimum(), 0);
        EXPECT_EQ(ip->field(i)->maximum(), 255);
        if (i > 0) {
            EXPECT_GT(ip->field(i)->x(), ip->field(i - 1)->x() + 80);
        }
    }
    EXPECT_GE(ip->field(0)->x(), 160);  // right after the caption
    EXPECT_LT(ip->field(0)->x(), 180);
    // Mode 1 gives the fields type 33, while mode 0 and an unlisted mode such as 7 both give 9.
    EditIP net(QStringLiteral("IP"), 1, nullptr);
    EXPECT_EQ(net.field(0)->type(), 33);
    EditIP odd(QStringLiteral("IP"), 7, nullptr);
    EXPECT_EQ(odd.field(0)->type(), 9);
    ip->setTitleColor(Qt::green);
    EXPECT_EQ(ip->caption()->palette().color(QPalette::Inactive, QPalette::WindowText),
              QColor(Qt::green));
}

// Period in a middle field fills the next one with "0" and moves focus and the current edit there,
// which closes the pad. In the last field it only emits sig_Dot and focus stays.
TEST_F(EditorsTest, PeriodMovesOnToTheNextFieldWithZero)
{
    qntest::FakeMainWindow window;
    window.setGeometry(0, 0, 1920, 1080);
    auto* ip = new EditIP(QStringLiteral("IP"), 0, &window);
    ip->setGeometry(100, 100, 700, 80);
    // This fixture's SetUp creates no keypads, so the test makes its own before tapping.
    gpNumPad = new NumberInput(nullptr);
    gpNumCharPad = new NumCharInput(nullptr);
    ASSERT_TRUE(showActive(&window));

    QTest::mouseClick(ip->field(1), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(gpNumPad->isVisible());
    QTest::keyClick(ip->field(1), Qt::Key_Period);
    EXPECT_EQ(ip->field(2)->text(), QStringLiteral("0"));
    EXPECT_TRUE(ip->field(2)->hasFocus());
    EXPECT_EQ(window.curEdit(), ip->field(2));
    EXPECT_FALSE(gpNumPad->isVisible());  // the focus change closed it

    QSignalSpy dots(ip->field(3), &Edit::sig_Dot);
    ip->field(3)->setFocus();
    QTest::keyClick(ip->field(3), Qt::Key_Period);
    EXPECT_EQ(dots.count(), 1);
    EXPECT_TRUE(ip->field(3)->hasFocus());
    EXPECT_EQ(ip->field(2)->text(), QStringLiteral("0"));
}

// The fake system actions return the configured outcome and record each call as "setClock" plus
// date and time. The callback arrives later, so the test polls until it has run.
TEST_F(EditorsTest, SetSysDateTimeSetsTheClockAndReportsItsOutcome)
{
    using Set = SystemActions::ClockSet;
    EditDateTime editor(QStringLiteral("Time"), nullptr);
    editor.dateEdit()->setDate(QDate(2024, 2, 29));
    const struct
    {
        QTime time;
        Set outcome;
    } rows[] = {
        {QTime(23, 59, 30), Set::Saved},
        {QTime(0, 0, 1), Set::SystemOnly},
        {QTime(0, 0, 2), Set::NotSet},
    };
    for (const auto& row : rows) {
        qntest::actions().setClockOutcome(row.outcome);
        editor.timeEdit()->setTime(row.time);
        std::optional<Set> told;
        editor.setSysDateTime([&told](Set set) { told = set; });
        ASSERT_TRUE(qntest::waitFor([&] { return told.has_value(); })) << int(row.outcome);
        EXPECT_EQ(*told, row.outcome);
        EXPECT_EQ(qntest::actions().actions().last(),
                  QStringLiteral("setClock 2024-02-29 ") + row.time.toString(QStringLiteral("hh:mm:ss")));
    }
    EXPECT_EQ(qntest::actions().actions().size(), 3);

    // An editor gone before the clock's outcome is not told.
    bool toldGone = false;
    // The editor is destroyed before the outcome arrives. The test waits for the fourth recorded
    // call, then 50 ms more, and the callback must still not have run.
    auto gone = std::make_unique<EditDateTime>(QStringLiteral("Time"), nullptr);
    gone->setSysDateTime([&toldGone](Set) { toldGone = true; });
    gone.reset();
    ASSERT_TRUE(qntest::waitFor([] { return qntest::actions().actions().size() == 4; }));
    QTest::qWait(50);
    EXPECT_FALSE(toldGone);
}

// The date and time edits are 330 x 60 and sit 10 px apart. The arrow buttons are styled through
// style sheets.
TEST_F(EditorsTest, DateTimeEditorLayout)
{
    EditDateTime editor(QStringLiteral("Time"), nullptr);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EXPECT_EQ(editor.dateEdit()->size(), QSize(330, 60));
    EXPECT_EQ(editor.timeEdit()->size(), QSize(330, 60));
    EXPECT_EQ(editor.dateEdit()->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(editor.timeEdit()->displayFormat(), QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(editor.dateEdit()->font().pixelSize(), 30);
    EXPECT_EQ(editor.caption()->palette().color(QPalette::Active, QPalette::WindowText),
              QColor(Qt::yellow));
    // Caption, date, time from left to right, 10 px apart.
    EXPECT_LT(editor.caption()->x(), editor.dateEdit()->x());
    EXPECT_EQ(editor.timeEdit()->x(), editor.dateEdit()->x() + 330 + 10);
    EXPECT_TRUE(editor.dateEdit()->styleSheet().contains(
        QStringLiteral("QDateEdit::up-button{subcontrol-origin:border;subcontrol-position:right;"
                       "image: url(./images/right.png);width: 60px;height: 60px;}")));
    EXPECT_TRUE(editor.timeEdit()->styleSheet().startsWith(QStringLiteral("QTimeEdit::")));

    // Comparing with today allows a one-day difference, in case the date changes between the two
    // reads.
    editor.ShowDateTime();
    EXPECT_LE(qAbs(editor.dateEdit()->date().daysTo(QDate::currentDate())), 1);
}

// A release moves the slider to the value under x and emits cChgValue. On 200 px over 0..100, x =
// 100 gives 50, x = 150 gives 75, and points within a few pixels of either end land on 0 or 100.
TEST_F(EditorsTest, SliderJumpsToTheReleasePoint)
{
    struct Row
    {
        int x;
        int value;
    };
    const Row rows[] = {{199, 100}, {197, 100}, {196, 98}, {3, 0}, {4, 2}, {100, 50}, {150, 75}};
    C_Slider slider(nullptr);
    slider.setRange(0, 100);
    slider.resize(200, 30);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy spy(&slider, &C_Slider::cChgValue);
    for (const Row& r : rows) {
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(r.x, 15));
        EXPECT_EQ(slider.value(), r.value) << r.x;
        ASSERT_FALSE(spy.isEmpty());
        EXPECT_EQ(spy.last().at(0).toInt(), r.value) << r.x;
    }
    // A range as wide as int does not overflow.
    slider.setRange(-2000000000, 2000000000);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, 15));
    EXPECT_EQ(slider.value(), 1000000000);
    EXPECT_EQ(slider.orientation(), Qt::Horizontal);
}

}  // namespace
