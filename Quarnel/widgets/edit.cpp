/*
 * Implements the touch entry field. On focus it registers itself with the main window as the
 * current field, on a tap it places one of the two global pads next to itself, and on focus loss
 * it releases the field and hides both pads. Range clamping runs from the textChanged signal, so
 * every text change, whether typed or set in code, passes through SlotRange. readInteger is the
 * one number reader behind both value() and the clamp. The pads are created lazily by the first
 * event any field receives.
 */
#include "edit.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

#include <limits>

#include "ccomp_dialogframe.h"
#include "globals.h"
#include "kitglobals.h"
#include "kitwindowapi.h"
#include "networkhubapi.h"
#include "numberinput.h"

namespace {

// Each helper does nothing, or returns null, when no main window instance exists.
QWidget* currentEdit()
{
    KitWindowApi* window = KitWindowApi::instance();
    return window ? window->curEdit() : nullptr;
}

void focusCurrentEdit(QWidget* edit)
{
    if (KitWindowApi* window = KitWindowApi::instance())
        window->touchFieldFocused(edit);
}

void releaseCurrentEdit()
{
    if (KitWindowApi* window = KitWindowApi::instance())
        window->touchFieldReleased();
}

int clampToInt(qint64 v)
{
    // Saturates instead of wrapping: 3000000000 reads as 2147483647.
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

}  // namespace

Edit::Edit(int type, QWidget* parent, int style)
    : QLineEdit(parent)
    , _type(type)
{
    if (style == 1) {
        // Only style 1 restyles the text, in blue; other styles keep the default look.
        C_Type_COM styles;
        styles.setTxtQss(this, C_Type_COM::C_Blue);
    }
    // SlotRange's own setText raises textChanged again, so SlotRange runs once more on the clamped
    // text, which it then sets unchanged.
    connect(this, &QLineEdit::textChanged, this, &Edit::SlotRange);
}

bool Edit::readInteger(const QString& text, qint64* value)
{
    bool ok = false;
    // Base 10, so a leading 0 is not read as octal: "010" is 10.
    const qint64 v = text.toLongLong(&ok, 10);
    if (ok) {
        *value = v;
        return true;
    }
    // Too many digits for 64 bits still names a number: the far end of the range.
    static const QRegularExpression longNumber(QStringLiteral("^\\s*([+-]?)\\d+\\s*$"));
    const QRegularExpressionMatch m = longNumber.match(text);
    if (!m.hasMatch())
        return false;
    *value = m.captured(1) == QLatin1String("-") ? std::numeric_limits<qint64>::min()
                                                 : std::numeric_limits<qint64>::max();
    return true;
}

int Edit::value() const
{
    qint64 v = 0;
    // No number, e.g. "abc" or "", reads as 0; "99999999999" reads as 2147483647.
    if (!readInteger(text(), &v))
        return 0;
    return clampToInt(v);
}

double Edit::valueToDouble() const
{
    return text().toDouble();
}

void Edit::setValue(int value)
{
    setText(QString::number(value));
}

void Edit::setValue(double value)
{
    // Six significant digits: 1234567.0 is shown as "1.23457e+06", which SlotRange then leaves
    // alone as no integer.
    setText(QString::number(value, 'g', 6));
}

void Edit::setRange(int minimum, int maximum)
{
    _min = minimum;
    _max = maximum;
}

void Edit::init()
{
    setText(QString());
}

void Edit::addValue(QString key, bool replace)
{
    if (key.isEmpty())
        return;
    // Only the key's first character is used, taken through Latin-1.
    const QString ch = QString(QChar::fromLatin1(key.toLatin1().at(0)));
    setText(replace ? ch : text() + ch);
    setCursorPosition(text().length());
}

void Edit::deleteValue(bool& replace)
{
    QString t = text();
    if (!t.isEmpty())
        t.chop(1);
    setText(t);
    // Once the text is empty the next key starts a fresh text; replace is never reset here.
    if (t.isEmpty())
        replace = true;
    setCursorPosition(text().length());
}

void Edit::SlotRange(const QString& text)
{
    // A bound of -1 reads as unset, so a range that uses -1 as a limit does not clamp.
    if (_min == kNoBound || _max == kNoBound)
        return;
    // The swap is stored: setRange(10, 0) acts as 0 to 10 from here on.
    if (_min > _max)
        std::swap(_min, _max);
    qint64 v = 0;
    // Text that is no integer, such as empty text or "1.5", is left as typed; with range 0 to 100,
    // "250" becomes "100".
    if (!readInteger(text, &v))
        return;
    // Rewritten even when in range, which normalises "007" and "+5".
    setText(QString::number(qBound<qint64>(_min, v, _max)));
}

bool Edit::event(QEvent* event)
{
    // The two shared pads are created on the first event any field gets; that event only reaches
    // QLineEdit, without the focus and tap handling below.
    if (!gpNumCharPad || !gpNumPad) {
        if (!gpNumPad)
            gpNumPad = new NumberInput(nullptr);
        if (!gpNumCharPad)
            gpNumCharPad = new NumCharInput(nullptr);
        return QLineEdit::event(event);
    }
    // A field that cannot take focus never opens a pad or claims the current field.
    if (focusPolicy() == Qt::NoFocus)
        return QLineEdit::event(event);

    switch (event->type()) {
    case QEvent::FocusIn:
        focusCurrentEdit(this);
        break;
    case QEvent::FocusOut:
        releaseCurrentEdit();
        gpNumPad->hide();
        gpNumCharPad->hide();
        break;
    case QEvent::MouseButtonRelease:
        // Opens only while the main window reports a current field.
        if (currentEdit())
            openPad();
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}

void Edit::openPad()
{
    // Both pads are hidden first so only one is shown; the digit pad is cleared on every open.
    gpNumPad->hide();
    gpNumCharPad->hide();

    // Position in parent coordinates; the pad goes 5 px below the field.
    int x = pos().x();
    int y = pos().y();
    const int h = height();
    int top = y + h + kPadGap;

    QWidget* pad = nullptr;
    if (_type & kLetterPad) {
        pad = gpNumCharPad;
    } else {
        gpNumPad->eraseAll();
        pad = gpNumPad;
    }

    QWidget* parent = parentWidget();
    QWidget* container = parent;
    QWidget* netDialog = nullptr;
    if (_type & kPadInNetDialog) {
        NetworkHubApi* hub = NetworkHubApi::instance();
        netDialog = hub ? hub->gpNetDialog() : nullptr;
    }
    if (netDialog) {
        // Inside the network dialog the position is mapped directly; otherwise it goes through
        // global coordinates.
        const QPoint at = netDialog->isAncestorOf(this)
                              ? mapTo(netDialog, QPoint(0, 0))
                              : netDialog->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
        x = at.x();
        y = at.y();
        top = y + h + kPadGap;
        container = netDialog;
    } else if ((_type & kPadInGrandparent) && parent && parent->parentWidget()) {
        x += parent->x();
        top += parent->y();
        container = parent->parentWidget();
    } else if ((_type & kPadInGreatGrandparent) && parent && parent->parentWidget()
               && parent->parentWidget()->parentWidget()) {
        QWidget* grand = parent->parentWidget();
        x += parent->x() + grand->x();
        top += parent->y() + grand->y();
        container = grand->parentWidget();
    }

    const int pw = pad->width();
    const int ph = pad->height();
    if (netDialog) {
        // In the network dialog the pad only flips above the field, 5 px clear. At y 300 with a 40
        // px field and a 250 px pad, top 345 reaches past 551 on a 600-row display, so top becomes
        // 345 - 40 - 250 - 10 = 45.
        if (top + ph >= gShowH - kBottomReserve)
            top = top - h - ph - 2 * kPadGap;
    } else {
        const int cw = container ? container->width() : gShowW;
        const int ch = container ? container->height() : gShowH;
        // Kept inside the container's right edge; a pad wider than the container gets a negative
        // x.
        if (x + pw > cw)
            x = cw - pw;
        // The flip is tested against the display and the final clamp against the container: top
        // 345 with a 250 px pad becomes 345 - 250 - 45 = 50, and a pad still past the container's
        // bottom is lifted to end at it.
        if (top + ph >= gShowH - kBottomReserve)
            top = top - ph - kFlipOffset;
        if (top + ph > ch)
            top = ch - ph;
    }

    // setParent hides a widget, so show, raise and activate must follow it.
    pad->setParent(container);
    pad->move(x, top);
    pad->show();
    pad->raise();
    pad->activateWindow();
}

void Edit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Period) {
        // The period is still passed to QLineEdit below, so it is typed as well.
        emit sig_Dot();
    } else if (event->key() == Qt::Key_Return) {
        // Return closes the letter pad first, then the digit pad; with neither open it acts as a
        // tap, which opens a pad through event().
        if (gpNumCharPad && gpNumCharPad->isVisible()) {
            gpNumCharPad->HideUpdate();
        } else if (gpNumPad && gpNumPad->isVisible()) {
            gpNumPad->HideUpdate();
        } else {
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(this, &release);
        }
    }
    QLineEdit::keyPressEvent(event);
}

void Edit::focusInEvent(QFocusEvent* event)
{
    // Emitted before QLineEdit handles the focus change; event() normally has already run its
    // FocusIn or FocusOut case.
    emit focusIn();
    QLineEdit::focusInEvent(event);
}

void Edit::focusOutEvent(QFocusEvent* event)
{
    emit focusOut();
    QLineEdit::focusOutEvent(event);
}
