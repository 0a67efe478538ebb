/*
 * Two on-screen keypads that type into whatever field the main window reports as current, never
 * through key events. NumberInput's ten digit keys and NumCharInput's 37 character keys each sit
 * in a QButtonGroup, and its idClicked id leads setContent back to the key, whose caption is what
 * gets typed; so a key whose caption is rewritten types the new caption. NumberInput hands the
 * touch field a replace flag that eraseAll sets and the first digit clears. NumCharInput changes
 * pages by rewriting the captions of keys 11 to 36, and tells its page and caps states apart by
 * the captions of those two keys. Each destructor clears its shared pointer.
 */
#include "numberinput.h"

#include <QtCore/QRandomGenerator>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <numeric>

#include "colorbutton.h"
#include "edit.h"
#include "globals.h"
#include "kitglobals.h"
#include "kitwindowapi.h"
#include "textrows.h"

namespace {

// Text row numbers passed to lanStr for captions; the caps and page keys are later told apart by
// comparing their caption with these rows' text, so the state rows must read differently.
constexpr int kRowErase = 157;
constexpr int kRowCapsOnLower = 158;
constexpr int kRowCapsOnUpper = 159;
constexpr int kRowPageToSymbols = 441;
constexpr int kRowPageToLetters = 442;

QWidget* currentEdit()
{
    // Null when there is no main window instance, so every slot below returns without typing when
    // no field can be found.
    KitWindowApi* window = KitWindowApi::instance();
    return window ? window->curEdit() : nullptr;
}

// The pads type only into touch fields.
Edit* currentTouchField()
{
    return qobject_cast<Edit*>(currentEdit());
}

// Shared by both pads: a translucent cream fill (alpha 200) over the damaged area, then a
// one-pixel dark frame drawn to width-2 and height-2 so it stays inside the widget.
void paintPad(QWidget* pad, QPaintEvent* event)
{
    QPainter painter(pad);
    const QColor fill(255, 251, 240, 200);
    painter.setPen(fill);
    painter.fillRect(event->rect(), fill);
    painter.setPen(QPen(QColor(QStringLiteral("#191532")), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, pad->width() - 2, pad->height() - 2);
}

QString digitLabel(int digit)
{
    return QString::number(digit);
}

}  // namespace

QVector<int> genRandomNumber()
{
    QVector<int> digits(10);
    std::iota(digits.begin(), digits.end(), 0);
    // The keypad layout of a password must not be predictable from the time.
    std::shuffle(digits.begin(), digits.end(), *QRandomGenerator::system());
    return digits;
}

NumberInput::NumberInput(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    setGeometry(0, 0, kWidth, kHeight);

    _group = new QButtonGroup(this);
    connect(_group, &QButtonGroup::idClicked, this,
            &NumberInput::setContent);

    for (int id = 0; id < 10; ++id) {
        // Ids run 0 to 9, but captions read 1 to 9 and then 0: id 9 gets (9+1)%10 = 0, the order
        // showEvent restores for non-password fields.
        _keys[id] = new ColorButton(digitLabel((id + 1) % 10), this, 3);
        // Four keys per row on a 106 by 76 pitch: id 9 lands in column 1 of row 2, at x = 111 and
        // y = 157, the row that erase (217) and confirm (323) complete.
        _keys[id]->setGeometry(5 + 106 * (id % 4), 5 + 76 * (id / 4), kKeyWidth, kKeyHeight);
        _group->addButton(_keys[id], id);
        _keys[id]->setFocusPolicy(Qt::NoFocus);
    }

    _confirm = new ColorButton(lanStr(textrow::kConfirm), this, 3);
    _confirm->setGeometry(323, 157, kKeyWidth, kKeyHeight);
    _erase = new ColorButton(lanStr(kRowErase), this, 3);
    _erase->setGeometry(217, 157, kKeyWidth, kKeyHeight);
    connect(_erase, &QPushButton::clicked, this, &NumberInput::eraseContent);
    connect(_confirm, &QPushButton::clicked, this, &NumberInput::HideUpdate);
    _erase->setFocusPolicy(Qt::NoFocus);
    _confirm->setFocusPolicy(Qt::NoFocus);

    // The field keeps the focus while keys are pressed.
    setFocusPolicy(Qt::NoFocus);
    // Built hidden; showEvent chooses the digit captions each time the pad opens.
    hide();
}

NumberInput::~NumberInput()
{
    // Clears the shared pointer only while it still names this pad, so a newer pad stored there is
    // left alone.
    if (gpNumPad == this)
        gpNumPad = nullptr;
}

QAbstractButton* NumberInput::digitKey(int id) const
{
    return _group->button(id);
}

void NumberInput::setContent(int id)
{
    Edit* edit = currentTouchField();
    // The key is looked up by id and its caption is typed, so a shuffled password keypad types the
    // digit shown, not the id.
    QAbstractButton* key = _group->button(id);
    if (!edit || !key)
        return;
    // The replace flag reaches the field with the first digit only: after eraseAll the first key
    // passes true, and later keys pass false until the next eraseAll.
    edit->addValue(key->text(), _replace);
    _replace = false;
}

void NumberInput::eraseContent()
{
    if (Edit* edit = currentTouchField())
        edit->deleteValue(_replace);
}

void NumberInput::eraseAll()
{
    // Works on any QLineEdit, not only touch fields; the replace flag is set even when no field is
    // current.
    if (QLineEdit* edit = qobject_cast<QLineEdit*>(currentEdit())) {
        edit->setText(QString());
        edit->setCursorPosition(0);
    }
    _replace = true;
}

void NumberInput::HideUpdate()
{
    // Only a visible pad hides and repaints the main window's widget; the focus is cleared in
    // either case.
    if (isVisible()) {
        hide();
        if (KitWindowApi* window = KitWindowApi::instance())
            window->widget()->update();
    }
    // The field's focus-out clears curEdit and runs its own range check.
    if (QWidget* edit = currentEdit())
        edit->clearFocus();
}

void NumberInput::paintEvent(QPaintEvent* event)
{
    paintPad(this, event);
}

void NumberInput::showEvent(QShowEvent* event)
{
    // The echo mode chooses the captions at each opening: a password field gets a new order from
    // genRandomNumber, any other field the fixed 1 to 9, 0 order.
    const auto* edit = qobject_cast<QLineEdit*>(currentEdit());
    if (edit && edit->echoMode() == QLineEdit::Password) {
        const QVector<int> digits = genRandomNumber();
        for (int i = 0; i < 10; ++i)
            _keys[i]->setText(digitLabel(digits[i]));
    } else {
        for (int i = 0; i < 10; ++i)
            _keys[i]->setText(digitLabel((i + 1) % 10));
    }
    QWidget::showEvent(event);
}

NumCharInput::NumCharInput(QWidget* parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::CustomizeWindowHint);
    setGeometry(0, 0, kWidth, kHeight);
    _group = new QButtonGroup(this);
    connect(_group, &QButtonGroup::idClicked, this,
            &NumCharInput::setContent);

    struct Row
    {
        int firstId;
        const char* labels;
        int x;
        int y;
    };
    // Ids are contiguous: the ten digits and the underscore take 0-10, then 10, 9 and 7 letters
    // take 11-20, 21-29 and 30-36, filling all kCharKeys = 37 slots. Each row starts further
    // right, so the keys stagger on a 70-pixel pitch.
    static const Row rows[] = {
        {0, "1234567890_", 10, 10},
        {11, "qwertyuiop", 42, 80},
        {21, "asdfghjkl", 62, 150},
        {30, "zxcvbnm", 106, 220},
    };
    for (const Row& row : rows) {
        const int count = int(qstrlen(row.labels));
        for (int i = 0; i < count; ++i) {
            const int id = row.firstId + i;
            _keys[id] = new ColorButton(QString(QLatin1Char(row.labels[i])), this, 3);
            _keys[id]->setGeometry(row.x + kPitch * i, row.y, kKeySize, kKeySize);
            _keys[id]->show();
            _keys[id]->setFocusPolicy(Qt::NoFocus);
            _group->addButton(_keys[id], id);
        }
    }

    // The four special keys are 80 pixels wide, against 65 for the character keys.
    const auto special = [this](const QString& text, int x, int y) {
        auto* key = new ColorButton(text, this, 3);
        key->setGeometry(x, y, 80, kKeySize);
        key->show();
        key->setFocusPolicy(Qt::NoFocus);
        return key;
    };
    _page = special(lanStr(kRowPageToSymbols), kWidth - 90, 150);
    connect(_page, &QPushButton::clicked, this, &NumCharInput::SlotChgChar_Punc);
    _caps = special(lanStr(kRowCapsOnLower), 10, 220);
    connect(_caps, &QPushButton::clicked, this, &NumCharInput::SlotCap);
    _erase = special(lanStr(kRowErase), kWidth - 180, 220);
    connect(_erase, &QPushButton::clicked, this, &NumCharInput::eraseContent);
    // This caption comes from tr(), while the other special keys take lanStr rows.
    _confirm = special(tr("确定"), kWidth - 90, 220);
    connect(_confirm, &QPushButton::clicked, this, &NumCharInput::HideUpdate);

    setFocusPolicy(Qt::NoFocus);
    hide();
}

NumCharInput::~NumCharInput()
{
    if (gpNumCharPad == this)
        gpNumCharPad = nullptr;
}

QAbstractButton* NumCharInput::charKey(int id) const
{
    return _group->button(id);
}

void NumCharInput::setLetterRows(const char* row1, const char* row2, const char* row3)
{
    const char* rows[] = {row1, row2, row3};
    // Rewrites ids from 11 onward in order, so the three rows together must hold 26 characters
    // (10, 9 and 7) to land on the same keys as the letter rows; the digit row, ids 0-10, never
    // changes.
    int id = 11;
    for (const char* row : rows) {
        for (const char* c = row; *c; ++c, ++id) {
            _keys[id]->setText(QString(QLatin1Char(*c)));
            _keys[id]->update();
        }
    }
}

void NumCharInput::SlotChgChar_Punc()
{
    // The page key's caption holds the state: the to-symbols caption means letters are showing, so
    // the symbols go in. Either branch resets the caps key to its lower-case caption.
    if (_page->text() == lanStr(kRowPageToSymbols)) {
        setLetterRows("-=[]\\;',./", "@#$%^?*()", "`~!{}:\"");
        _page->setText(lanStr(kRowPageToLetters));
        _caps->setText(lanStr(kRowCapsOnLower));
    } else {
        setLetterRows("qwertyuiop", "asdfghjkl", "zxcvbnm");
        _page->setText(lanStr(kRowPageToSymbols));
        _caps->setText(lanStr(kRowCapsOnLower));
    }
}

void NumCharInput::SlotCap()
{
    // The same caption test on the caps key. Pressing it on the symbol page brings back the
    // letters in upper case, because the page switch left the caps caption at lower.
    if (_caps->text() == lanStr(kRowCapsOnLower)) {
        setLetterRows("QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM");
        _page->setText(lanStr(kRowPageToSymbols));
        _caps->setText(lanStr(kRowCapsOnUpper));
    } else {
        setLetterRows("qwertyuiop", "asdfghjkl", "zxcvbnm");
        _page->setText(lanStr(kRowPageToSymbols));
        _caps->setText(lanStr(kRowCapsOnLower));
    }
}

void NumCharInput::setContent(int id)
{
    auto* edit = qobject_cast<QLineEdit*>(currentEdit());
    QAbstractButton* key = _group->button(id);
    // A key with an empty caption types nothing.
    if (!edit || !key || key->text().isEmpty())
        return;
    // Only the first character of the caption is added, always at the end of the text whatever the
    // cursor position, and the cursor then moves behind it.
    edit->setText(edit->text() + QChar::fromLatin1(key->text().toLatin1().at(0)));
    edit->setCursorPosition(edit->text().length());
}

void NumCharInput::eraseContent()
{
    auto* edit = qobject_cast<QLineEdit*>(currentEdit());
    if (!edit)
        return;
    // Drops the last character of the text, not the one before the cursor.
    QString t = edit->text();
    t.chop(1);
    edit->setText(t);
    edit->setCursorPosition(qMax(0, t.length() - 1));
}

// Unlike NumberInput::HideUpdate, this repaints only the parent and leaves the field's focus
// alone.
void NumCharInput::HideUpdate()
{
    if (!isVisible())
        return;
    hide();
    if (QWidget* parent = parentWidget())
        parent->update();
}

void NumCharInput::paintEvent(QPaintEvent* event)
{
    paintPad(this, event);
}

void NumCharInput::showEvent(QShowEvent* event)
{
    // Setting the page caption to to-letters first makes SlotChgChar_Punc take its letters branch,
    // so each opening starts on lower-case letters with the to-symbols caption.
    _page->setText(lanStr(kRowPageToLetters));
    _caps->setText(lanStr(kRowCapsOnLower));
    SlotChgChar_Punc();
    QWidget::showEvent(event);
}
