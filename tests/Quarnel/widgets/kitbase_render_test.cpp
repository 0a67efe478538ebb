// Every widget of the kit's base in the seven languages: pictures for a
// person to look at, and no text without glyphs.
#include <QtTest/QTest>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTimeEdit>

#include <gtest/gtest.h>

#include <memory>

#include "ccomp_dialogframe.h"
#include "colorbutton.h"
#include "dialog.h"
#include "edit.h"
#include "editip.h"
#include "globals.h"
#include "kitglobals.h"
#include "kittest.h"
#include "numberinput.h"
#include "testsupport.h"

namespace {

// Fixture run once for each language index from 0 up to kLanguages minus one, as the
// INSTANTIATE_TEST_SUITE_P line below sets up.
class KitBaseRender : public qntest::KitScreenTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        // The base SetUp runs main_init and sets language 0, so the language under test must be
        // set after it.
        setLanguage(GetParam());
    }

    // Shows the widget and waits until it is exposed. Then it saves the picture and checks the
    // glyphs and the text fit of the widget and all its children. ASSERT_TRUE here returns from
    // check only, not from the calling test.
    void check(QWidget* widget, const QString& name)
    {
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget)) << name.toStdString();
        const QImage image = render(widget, name);
        // The grab is in device pixels: a 760x120 panel at ratio 2 gives 1520x240.
        EXPECT_EQ(image.size(), widget->size() * widget->devicePixelRatioF());
        EXPECT_EQ(textsWithoutGlyphs(widget), QStringList()) << name.toStdString();
        EXPECT_EQ(textFitFailures(widget), "") << name.toStdString();
    }
};

TEST_P(KitBaseRender, ButtonsAndCombos)
{
    QWidget panel;
    panel.resize(760, 120);
    // Style 2 goes to slot 0 (x 10), 3 to slot 1 (x 195), 4 to slot 2 (x 380) and 0 to slot 3 (x
    // 565). The last button ends at 740, inside the 760-wide panel.
    for (int style : {2, 3, 4, 0}) {
        auto* b = new ColorButton(lanStr(121), &panel, style);
        b->setGeometry(10 + 185 * (style == 0 ? 3 : style - 2), 10, 175, 70);
    }
    auto* combo = new ComboBox(&panel);
    combo->addItems({lanStr(122), lanStr(123)});
    combo->setGeometry(10, 85, 200, 30);
    check(&panel, QStringLiteral("colorbutton"));
}

TEST_P(KitBaseRender, DialogFrame)
{
    CComp_DialogFrame frame(lanStr(121), nullptr);
    frame.resize(1000, 800);
    check(&frame, QStringLiteral("dialogframe"));
    auto* ok = frame.findChild<QPushButton*>(QStringLiteral("okBtn"));
    // The OK button's text is checked again in the button's own font.
    EXPECT_EQ(missingGlyphs(ok->font(), ok->text()), QString());
}

TEST_P(KitBaseRender, FieldsAndEditors)
{
    QWidget panel;
    panel.resize(1100, 280);
    auto* field = new Edit(6, &panel, 1);
    field->setGeometry(10, 10, 300, 50);
    field->setText(lanStr(124));
    auto* ip = new EditIP(lanStr(121), 0, &panel);
    ip->setGeometry(10, 70, 700, 80);
    ip->setAddress(QStringLiteral("192.168.1.10"));
    auto* clock = new EditDateTime(lanStr(122), &panel);
    clock->move(10, 160);
    // A fixed date and time keep the pictures the same from run to run.
    clock->dateEdit()->setDate(QDate(2024, 2, 29));
    clock->timeEdit()->setTime(QTime(23, 59, 30));
    auto* slider = new C_Slider(&panel);
    slider->setGeometry(750, 20, 300, 30);
    slider->setRange(0, 100);
    slider->setValue(40);
    check(&panel, QStringLiteral("editors"));
    EXPECT_EQ(missingGlyphs(ip->caption()->font(), ip->caption()->text()), QString());
}

TEST_P(KitBaseRender, Pads)
{
    NumberInput digits(nullptr);
    check(&digits, QStringLiteral("numberinput"));
    // The confirm key's font is 27 px in language 0 and 22 px in the others.
    EXPECT_EQ(fontPixelSize(digits.confirmKey()), GetParam() == 0 ? 27 : 22);
    NumCharInput letters(nullptr);
    check(&letters, QStringLiteral("numcharinput"));
    EXPECT_EQ(letters.capsKey()->text(), lanStr(158));
    // Switching to upper case and then to symbols changes the key texts. Those pages are only
    // rendered, and the glyph check runs on the symbol page.
    letters.SlotCap();
    render(&letters, QStringLiteral("numcharinput_upper"));
    letters.SlotChgChar_Punc();
    render(&letters, QStringLiteral("numcharinput_symbols"));
    EXPECT_EQ(textsWithoutGlyphs(&letters), QStringList());
}

TEST_P(KitBaseRender, Boxes)
{
    WarnBox message(nullptr);
    // The table holds one entry per language for each row, at row * kLanguages + language. With
    // seven languages, row 657 in language 2 is entry 4601.
    message.setText(gaLanStr[657 * kLanguages + GetParam()]);
    check(&message, QStringLiteral("warnbox"));
    QFont textFont = message.font();
    // The box paints its text at kTextPixels, so the glyphs are checked in a copy of its font with
    // that size.
    textFont.setPixelSize(WarnBox::kTextPixels);
    EXPECT_EQ(missingGlyphs(textFont, message.text()), QString());

    ChooseBox question(nullptr, 750, 370);
    question.setText(lanStr(209));
    check(&question, QStringLiteral("choosebox"));

    ModifyTimeWidget clock(nullptr);
    check(&clock, QStringLiteral("modifytimewidget"));

    ChooseCaliNumWidget cali(nullptr);
    cali.setText(lanStr(121));
    check(&cali, QStringLiteral("choosecalinumwidget"));
}

// Range is half-open, so kLanguages itself is not a parameter.
INSTANTIATE_TEST_SUITE_P(Languages, KitBaseRender, ::testing::Range(0, kLanguages));

}  // namespace
