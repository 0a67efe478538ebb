/*
 * Tests the shared digit keypad and letter keyboard, which open when an Edit field in a fake main
 * window is tapped and then type into whichever field is current. SetUp builds both pads fresh and
 * stores them in the globals gpNumPad and gpNumCharPad, which the behaviour tests then expect to
 * appear. Layout tests build their own pads after setLanguage and check fixed key geometries,
 * texts and fonts for languages 0, 1 and 6. Behaviour tests tap a field, click keys, and read back
 * the field's text, focus and the window's curEdit. The shuffles of genRandomNumber and the
 * password keypad are checked by counting distinct orders over repeated runs.
 */
#include <QtCore/QSet>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>

#include "colorbutton.h"
#include "edit.h"
#include "globals.h"
#include "kitglobals.h"
#include "kittest.h"
#include "numberinput.h"
#include "testsupport.h"

namespace {

class PadTest : public qntest::KitScreenTest
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        // The 1920x1080 window is large enough to hold fields placed as low as y 700, so every tap
        // lands inside a shown field.
        window = std::make_unique<qntest::FakeMainWindow>();
        window->setGeometry(0, 0, 1920, 1080);
        // Both pads are created without a parent, so each is a top-level widget;
        // PadsClearTheirGlobalsWhenDestroyed shows that deleting the pad held in a global resets
        // that global to null.
        gpNumPad = new NumberInput(nullptr);
        gpNumCharPad = new NumCharInput(nullptr);
    }
    void TearDown() override
    {
        window.reset();
        KitScreenTest::TearDown();
    }

    // Builds an Edit of the given type as a 300x50 child of the window at x 100. The window owns
    // it, so window.reset() in TearDown destroys it. In these tests types 4 and 5 open gpNumPad
    // and type 6 opens gpNumCharPad.
    Edit* field(int type, int y)
    {
        auto* f = new Edit(type, window.get(), 1);
        f->setGeometry(100, y, 300, 50);
        return f;
    }

    // Clicks at (5, 5), a point inside any field of this size, so the click reaches the Edit
    // itself.
    void tap(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); }

    // ASSERT_NE in a void helper returns only from the helper, so a missing key marks the test
    // failed while the caller keeps running.
    void click(QAbstractButton* key)
    {
        ASSERT_NE(key, nullptr);
        QTest::mouseClick(key, Qt::LeftButton);
    }

    // Reads keys 0 to 9 in id order, which is the order printed on the pad; the plain layout gives
    // 1 to 9 and then 0.
    QStringList digitLabels() const
    {
        QStringList labels;
        for (int id = 0; id < 10; ++id)
            labels << gpNumPad->digitKey(id)->text();
        return labels;
    }

    // Starts at id 11 to skip the number row (ids 0 to 10, "1234567890_"). With kCharKeys at 37,
    // ids 11 to 36 are the 26 keys that change with the page and caps keys.
    QString letterRows() const
    {
        QString rows;
        for (int id = 11; id < NumCharInput::kCharKeys; ++id)
            rows += gpNumCharPad->charKey(id)->text();
        return rows;
    }

    std::unique_ptr<qntest::FakeMainWindow> window;
};

TEST_F(PadTest, GenRandomNumberGivesEachDigitOnce)
{
    // Each round's order is stored as a ten-digit string. There are 10! = 3628800 possible orders,
    // so more than 15 distinct orders in 20 rounds fails only if the shuffle keeps repeating
    // itself.
    QSet<QString> orders;
    for (int round = 0; round < 20; ++round) {
        const QVector<int> digits = genRandomNumber();
        ASSERT_EQ(digits.size(), 10);
        QVector<int> sorted = digits;
        std::sort(sorted.begin(), sorted.end());
        // Sorting must give exactly 0 to 9, so every call is a permutation with no digit missing
        // or repeated.
        EXPECT_EQ(sorted, (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        QString order;
        for (int d : digits)
            order += QString::number(d);
        orders.insert(order);
    }
    EXPECT_GT(orders.size(), 15);
}

TEST_F(PadTest, DigitKeypadLayout)
{
    for (const int lan : {0, 1, 6}) {
        setLanguage(lan);
        // The pad is built after setLanguage so that its key texts and font follow that language.
        NumberInput pad(nullptr);
        // 427x230 follows from the grid: the fourth column ends at 5 + 3*106 + 100 = 423 plus a 4
        // px margin, and the third row ends at 5 + 2*76 + 70 = 227 plus 3 px.
        EXPECT_EQ(pad.geometry(), QRect(0, 0, 427, 230));
        EXPECT_EQ(pad.focusPolicy(), Qt::NoFocus);
        EXPECT_FALSE(pad.isVisibleTo(nullptr));
        EXPECT_TRUE(pad.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        const char* labels = "1234567890";
        for (int id = 0; id < 10; ++id) {
            QAbstractButton* key = pad.digitKey(id);
            EXPECT_EQ(key->text(), QString(QLatin1Char(labels[id])));
            // Four columns at a 106 px pitch and rows at a 76 px pitch. For example id 6 (label
            // "7") sits in column 6%4 = 2 and row 6/4 = 1, at (217, 81). Ids 8 and 9 fill the
            // first two columns of row 2, leaving columns 2 and 3 for erase and confirm.
            EXPECT_EQ(key->geometry(),
                      QRect(5 + 106 * (id % 4), 5 + 76 * (id / 4), 100, 70)) << id;
            EXPECT_EQ(key->focusPolicy(), Qt::NoFocus);
        }
        EXPECT_EQ(pad.eraseKey()->geometry(), QRect(217, 157, 100, 70));
        EXPECT_EQ(pad.confirmKey()->geometry(), QRect(323, 157, 100, 70));
        // gaLanStr holds one entry per language for each text, so a text's entry is its row times
        // kLanguages plus the language.
        EXPECT_EQ(pad.eraseKey()->text(), gaLanStr[157 * kLanguages + lan]);
        EXPECT_EQ(pad.confirmKey()->text(), gaLanStr[121 * kLanguages + lan]);
        // Language 0 gets a 27 px font and the other languages tested get 22 px.
        EXPECT_EQ(fontPixelSize(pad.confirmKey()), lan == 0 ? 27 : 22);
    }
}

TEST_F(PadTest, KeypadTypesIntoTheCurrentField)
{
    Edit* target = field(4, 100);
    ASSERT_TRUE(showActive(window.get()));
    tap(target);
    ASSERT_TRUE(gpNumPad->isVisible());
    EXPECT_EQ(digitLabels(), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));
    click(buttonWithText(gpNumPad, QStringLiteral("4")));
    click(buttonWithText(gpNumPad, QStringLiteral("0")));
    click(buttonWithText(gpNumPad, QStringLiteral("9")));
    EXPECT_EQ(target->text(), QStringLiteral("409"));
    EXPECT_TRUE(target->hasFocus());  // the keys never take the focus
    // The field stays curEdit, which is where the keys keep sending their digits.
    EXPECT_EQ(window->curEdit(), target);
}

TEST_F(PadTest, PasswordKeypadShufflesAtEveryOpeningAndTypesThePrintedDigit)
{
    Edit* password = field(5, 100);
    password->setEchoMode(QLineEdit::Password);
    // A second field lower down, tapped only to move the focus away from the password field.
    Edit* other = field(6, 400);
    ASSERT_TRUE(showActive(window.get()));

    QSet<QString> orders;
    // Six openings: each must show a permutation of the ten digits, and at least two different
    // orders must turn up across them.
    for (int opening = 0; opening < 6; ++opening) {
        tap(password);
        ASSERT_TRUE(gpNumPad->isVisible());
        const QStringList labels = digitLabels();
        QStringList sorted = labels;
        sorted.sort();
        EXPECT_EQ(sorted, QStringList({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
        orders.insert(labels.join(QString()));
        tap(other);  // focus out closes the keypad
        ASSERT_FALSE(gpNumPad->isVisible());
    }
    EXPECT_GT(orders.size(), 1);

    // The pad reopens with yet another order. buttonWithText finds keys by their printed label, so
    // "63957412" arriving in the field shows that each key types the digit it shows, not the digit
    // for its position.
    tap(password);
    for (const char* digit : {"6", "3", "9", "5", "7", "4", "1", "2"})
        click(buttonWithText(gpNumPad, QString::fromLatin1(digit)));
    EXPECT_EQ(password->text(), QStringLiteral("63957412"));

    // A normal field after a password field gets the plain order back.
    Edit* normal = field(4, 700);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    normal->show();
    tap(normal);
    EXPECT_EQ(digitLabels(), QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));
}

TEST_F(PadTest, ConfirmHidesKeypadAndTakesTheFocus)
{
    Edit* target = field(4, 100);
    ASSERT_TRUE(showActive(window.get()));
    tap(target);
    // On the digit pad, confirm hides the pad, takes the focus from the field and clears curEdit.
    click(gpNumPad->confirmKey());
    EXPECT_FALSE(gpNumPad->isVisible());
    EXPECT_FALSE(target->hasFocus());
    EXPECT_EQ(window->curEdit(), nullptr);
    // Keys with no current field do nothing.
    target->setText(QStringLiteral("12"));
    // With curEdit null, setContent, eraseContent and eraseAll all leave the field's "12"
    // unchanged.
    gpNumPad->setContent(3);
    gpNumPad->eraseContent();
    gpNumPad->eraseAll();
    EXPECT_EQ(target->text(), QStringLiteral("12"));
}

TEST_F(PadTest, LetterKeyboardLayout)
{
    for (const int lan : {0, 1, 6}) {
        setLanguage(lan);
        NumCharInput pad(nullptr);
        // 785x295 follows from the keys: eleven keys at a 70 px pitch from x 10 end at 10 + 10*70
        // + 65 = 775 plus 10, and the fourth row ends at 220 + 65 = 285 plus 10.
        EXPECT_EQ(pad.geometry(), QRect(0, 0, 785, 295));
        EXPECT_EQ(pad.focusPolicy(), Qt::NoFocus);
        struct Row
        {
            int first;
            int last;
            int x;
            int y;
        };
        // The rows hold 11, 10, 9 and 7 keys, each row shifted further right. For example key 25
        // in the third row is at x 62 + 70*(25-21) = 342, y 150.
        const Row rows[] = {{0, 10, 10, 10}, {11, 20, 42, 80}, {21, 29, 62, 150},
                            {30, 36, 106, 220}};
        for (const Row& r : rows) {
            for (int id = r.first; id <= r.last; ++id) {
                EXPECT_EQ(pad.charKey(id)->geometry(),
                          QRect(r.x + 70 * (id - r.first), r.y, 65, 65)) << id;
            }
        }
        QString labels;
        for (int id = 0; id < NumCharInput::kCharKeys; ++id)
            labels += pad.charKey(id)->text();
        EXPECT_EQ(labels, QStringLiteral("1234567890_qwertyuiopasdfghjklzxcvbnm"));
        // The page key closes the third row. The fourth row ends at 106 + 6*70 + 65 = 591, leaving
        // room for erase at 605 and confirm at 695, with caps at its left end.
        EXPECT_EQ(pad.pageKey()->geometry(), QRect(695, 150, 80, 65));
        EXPECT_EQ(pad.capsKey()->geometry(), QRect(10, 220, 80, 65));
        EXPECT_EQ(pad.eraseKey()->geometry(), QRect(605, 220, 80, 65));
        EXPECT_EQ(pad.confirmKey()->geometry(), QRect(695, 220, 80, 65));
        EXPECT_EQ(pad.pageKey()->text(), gaLanStr[441 * kLanguages + lan]);
        EXPECT_EQ(pad.capsKey()->text(), gaLanStr[158 * kLanguages + lan]);
        EXPECT_EQ(pad.eraseKey()->text(), gaLanStr[157 * kLanguages + lan]);
    }
}

TEST_F(PadTest, LetterKeyboardPagesFollowTheSwitchKeys)
{
    setLanguage(1);
    delete gpNumCharPad;
    // The global pad is rebuilt after setLanguage(1), so its switch-key texts are the language 1
    // texts that the table compares against.
    gpNumCharPad = new NumCharInput(nullptr);
    const QString lower = QStringLiteral("qwertyuiopasdfghjklzxcvbnm");
    const QString upper = QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNM");
    const QString punct = QStringLiteral("-=[]\\;',./@#$%^?*()`~!{}:\"");
    enum Key { Page, Caps };
    struct Row
    {
        QList<Key> keys;
        QString rows;
        const char* caps;
        const char* page;
    };
    // Each row gives the clicks made after a fresh showing, the expected letter rows, and the
    // expected caps and page texts. Caps then Page gives punctuation with caps reading "Lower", so
    // the symbol page drops capitals. Page then Caps goes back to capitals. Two clicks on the same
    // key undo each other.
    const QList<Row> table = {
        {{}, lower, "Lower", "symbol"},
        {{Page}, punct, "Lower", "character"},
        {{Caps}, upper, "Capital", "symbol"},
        {{Caps, Page}, punct, "Lower", "character"},
        {{Caps, Caps}, lower, "Lower", "symbol"},
        {{Page, Page}, lower, "Lower", "symbol"},
        {{Page, Caps}, upper, "Capital", "symbol"},
    };
    for (const Row& r : table) {
        gpNumCharPad->hide();
        gpNumCharPad->show();  // every showing starts on the lower-case page
        for (Key k : r.keys)
            click(k == Page ? gpNumCharPad->pageKey() : gpNumCharPad->capsKey());
        EXPECT_EQ(letterRows(), r.rows);
        EXPECT_EQ(gpNumCharPad->capsKey()->text(), QLatin1String(r.caps));
        EXPECT_EQ(gpNumCharPad->pageKey()->text(), QLatin1String(r.page));
    }
    // After the last row the pad is on its capital page, and key 10 still shows "_", so page
    // changes do not touch the number row.
    EXPECT_EQ(gpNumCharPad->charKey(10)->text(), QStringLiteral("_"));
}

TEST_F(PadTest, LetterKeyboardAppendsErasesAndOnlyHidesOnConfirm)
{
    Edit* target = field(6, 100);
    ASSERT_TRUE(showActive(window.get()));
    tap(target);
    ASSERT_TRUE(gpNumCharPad->isVisible());
    // The letter rows start at ids 11, 21 and 30, so "a" is 21, "c" is 30+2 = 32 and "b" is 30+4 =
    // 34.
    click(gpNumCharPad->charKey(21));  // a
    click(gpNumCharPad->charKey(34));  // b
    click(gpNumCharPad->charKey(32));  // c
    click(gpNumCharPad->pageKey());
    click(gpNumCharPad->charKey(36));  // "
    EXPECT_EQ(target->text(), QStringLiteral("abc\""));
    click(gpNumCharPad->eraseKey());
    EXPECT_EQ(target->text(), QStringLiteral("abc"));
    click(gpNumCharPad->eraseKey());
    EXPECT_EQ(target->text(), QStringLiteral("ab"));
    EXPECT_EQ(target->cursorPosition(), 1);
    // These three erases empty "ab", and the last one runs on empty text, which stays empty.
    click(gpNumCharPad->eraseKey());
    click(gpNumCharPad->eraseKey());
    click(gpNumCharPad->eraseKey());
    EXPECT_EQ(target->text(), QString());

    // Unlike the digit pad, confirm on the letter keyboard only hides it; the field keeps the
    // focus and stays curEdit.
    click(gpNumCharPad->confirmKey());
    EXPECT_FALSE(gpNumCharPad->isVisible());
    EXPECT_TRUE(target->hasFocus());
    EXPECT_EQ(window->curEdit(), target);
}

TEST_F(PadTest, PadsClearTheirGlobalsWhenDestroyed)
{
    // The destructors themselves null the globals when the pad being deleted is the one a global
    // holds.
    delete gpNumPad;
    delete gpNumCharPad;
    EXPECT_EQ(gpNumPad, nullptr);
    EXPECT_EQ(gpNumCharPad, nullptr);
    // A pad that is not the shared one leaves the global alone.
    gpNumPad = new NumberInput(nullptr);
    delete new NumberInput(nullptr);
    EXPECT_NE(gpNumPad, nullptr);
}

TEST_F(PadTest, PadsPaintTranslucentCreamWithADarkOutline)
{
    gpNumPad->show();
    const QImage digits = render(gpNumPad, QStringLiteral("numberinput"));
    // The corners (0, 0) and (425, 228) lie on the outline, which is drawn in the dark colour.
    EXPECT_EQ(qntest::rgbAt(digits, 0, 0), QColor(0x19, 0x15, 0x32));
    EXPECT_EQ(qntest::rgbAt(digits, 425, 228), QColor(0x19, 0x15, 0x32));
    // Key 1 covers x 5 to 104 and key 2 starts at x 111, so (108, 40) is background. Its red and
    // green of at least 235, with blue no higher than green, make it the cream fill.
    const QColor gap = qntest::rgbAt(digits, 108, 40);  // between keys 1 and 2
    EXPECT_GE(gap.red(), 235);
    EXPECT_GE(gap.green(), 235);
    EXPECT_LE(gap.blue(), gap.green());
    // Key 1 in the dark key colour.
    EXPECT_EQ(qntest::rgbAt(digits, 10, 10), QColor(0x32, 0x2f, 0x2f));
}

}  // namespace
