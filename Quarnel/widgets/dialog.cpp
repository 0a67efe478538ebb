/*
 * Builds the station's message box and question boxes on a frameless base, and sends their exec()
 * and show() through the test prompt hook when that hook is scripted. scriptedHook decides on each
 * call whether a box runs for real. answerByScript then ends the box through accept, reject or
 * done, so overrides and connected slots see the same ending as a button press. ChooseBox paints
 * background, text and frame with separate painters, and its subclasses swap the text rectangle or
 * the whole paint. shownDialogs and rejectDialogsShownSince let a screen take a snapshot of the
 * open dialogs and later close only those opened after it.
 */
#include "dialog.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QVBoxLayout>

#include "colorbutton.h"
#include "editip.h"
#include "globals.h"
#include "kitglobals.h"
#include "kitwindowapi.h"
#include "numberinput.h"
#include "prompthook.h"
#include "textrows.h"

namespace {

constexpr int kButtonWidth = 220;
constexpr int kButtonHeight = 100;
constexpr int kFrameWidth = 5;

// Applied at the end of both box constructors; setWindowFlags replaces the flags rather than
// adding to them, so the frameless hint that Dialog set earlier is given again here.
const Qt::WindowFlags kBoxFlags = Qt::Dialog | Qt::FramelessWindowHint
                                  | Qt::CustomizeWindowHint | Qt::WindowFullscreenButtonHint;

// The hook of a test's script answers in place of a touch.
PromptHook* scriptedHook()
{
    // A hook that shows boxes leaves them to run as real windows, so null here means a real exec
    // or show.
    PromptHook* hook = PromptHook::current();
    return hook && !hook->showsBoxes() ? hook : nullptr;
}

// Runs the box's own buttons' slots so subclasses act as on a real touch.
int answerByScript(QDialog* box, PromptHook* hook, PromptKind kind, const QString& text)
{
    // The request is modal since exec waits on it. Accepted and Rejected go through accept and
    // reject, which a subclass may override; any other code, e.g. 2, ends the box through done(2)
    // and is returned unchanged.
    PromptRequest request;
    request.kind = kind;
    request.text = text;
    request.modal = true;
    const int result = hook->prompt(request).result;
    if (result == QDialog::Accepted)
        box->accept();
    else if (result == QDialog::Rejected)
        box->reject();
    else
        box->done(result);
    return result;
}

// A plain show is only announced: the request is not modal, the hook's answer is ignored and the
// box stays up.
void reportShown(PromptKind kind, const QString& text)
{
    PromptHook* hook = scriptedHook();
    if (!hook)
        return;
    PromptRequest request;
    request.kind = kind;
    request.text = text;
    request.modal = false;
    hook->prompt(request);
}

void drawBoxText(QPainter& painter, const QFont& font, const QRect& rect, int flags,
                 const QString& text)
{
    painter.setFont(font);
    painter.setPen(Qt::red);
    painter.drawText(rect, flags, text);
}

// Both boxes use ChooseBox::kTextPixels, 40 px, on a copy of the widget's font.
QFont boxTextFont(QFont font)
{
    font.setPixelSize(ChooseBox::kTextPixels);
    return font;
}

}  // namespace

Dialog::Dialog(QWidget* parent)
    : QDialog(parent)
{
    setStyleSheet(QStringLiteral(
        "QDialog{border: 5px solid white;background-image: url(./images/background.png);"
        "background-repeat: no-repeat;background-position: center;}"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

void Dialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // Half the size difference on each side: a 750 x 370 dialog on an 800 x 480 parent gets (25,
    // 55); a dialog larger than its parent gets a negative offset.
    const QPoint offset((parent->width() - width()) / 2, (parent->height() - height()) / 2);
    // A dialog window is placed in screen coordinates: centre it on where its
    // parent really is, not on the screen's origin.
    move(isWindow() ? parent->mapToGlobal(offset) : offset);
}

void Dialog::hideEvent(QHideEvent* event)
{
    // Ends a field edit begun inside the dialog, so the main window no longer types into a hidden
    // field.
    if (KitWindowApi* window = KitWindowApi::instance()) {
        if (QWidget* edit = window->curEdit()) {
            edit->clearFocus();
            window->touchFieldReleased();
        }
    }
    // Edit::openPad may have parented the keypad to this dialog; detaching it keeps it from being
    // deleted along with the dialog, since a Qt parent deletes its children.
    if (gpNumPad)
        gpNumPad->setParent(nullptr);
    QWidget::hideEvent(event);
}

WarnBox::WarnBox(QWidget* parent)
    : Dialog(parent)
{
    setFixedSize(kWidth, kHeight);

    _confirm = new ColorButton(lanStr(textrow::kConfirm), this, 3);
    _confirm->setFixedSize(kButtonWidth, kButtonHeight);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    // Spare height is split 20 to 3 above and below the button, which puts it near the bottom,
    // clear of the text in the upper two thirds.
    layout->addStretch(20);
    layout->addWidget(_confirm, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addStretch(3);
    layout->setMargin(0);

    // Without a parent the primary screen's size is used; with neither, QSize() is -1 x -1 and the
    // box lands at (-375, -185).
    QSize area;
    if (parent)
        area = parent->size();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->geometry().size();
    move((area.width() - kWidth) / 2, (area.height() - kHeight) / 2);

    setWindowFlags(kBoxFlags);
}

void WarnBox::setText(QString const& text)
{
    _text = text;
}

int WarnBox::exec()
{
    // A scripted hook answers without the box ever being shown.
    if (PromptHook* hook = scriptedHook())
        return answerByScript(this, hook, PromptKind::Message, _text);
    return Dialog::exec();
}

void WarnBox::setVisible(bool visible)
{
    // Reported only on the change from hidden to shown, so a second show() on a visible box
    // announces nothing.
    if (visible && !isVisible())
        reportShown(PromptKind::Message, _text);
    Dialog::setVisible(visible);
}

void WarnBox::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    drawBoxText(painter, textFont(), textRect(), textFlags(), _text);
}

QFont WarnBox::textFont() const
{
    return boxTextFont(font());
}

void WarnBox::showEvent(QShowEvent* event)
{
    // Not Dialog's: the box keeps the place chosen at construction.
    QDialog::showEvent(event);
    // Wakes the display so the message can be seen; nothing happens when there is no main window
    // instance.
    KitWindowApi* window = KitWindowApi::instance();
    if (window && window->isScreenOff())
        window->wakeScreenForMessage();
}

void WarnBox::hideEvent(QHideEvent* event)
{
    // A message over an editing dialog leaves its field and keypad alone.
    QWidget::hideEvent(event);
}

ChooseBox::ChooseBox(QWidget* parent, int width, int height)
    : QDialog(parent)
    , _width(width)
    , _height(height)
{
    // Centred on the display size globals, not on the parent: 750 x 370 on a 1024 x 600 display
    // gives (137, 115).
    setGeometry(gShowW / 2 - width / 2, gShowH / 2 - height / 2, width, height);
    setFixedSize(width, height);

    _yes = new ColorButton(lanStr(textrow::kYes), this, 3);
    // The 220 px buttons sit either side of the middle: yes spans width/2-270 to width/2-50 and no
    // spans width/2+50 to width/2+270, leaving a 100 px gap; for 750 x 370 they start at x 105 and
    // 425, y 235.
    _yes->setGeometry(width / 2 - 270, height / 2 + 50, kButtonWidth, kButtonHeight);
    connect(_yes, &QPushButton::clicked, this, &QDialog::accept);

    _no = new ColorButton(lanStr(textrow::kNo), this, 3);
    _no->setGeometry(width / 2 + 50, height / 2 + 50, kButtonWidth, kButtonHeight);
    connect(_no, &QPushButton::clicked, this, &QDialog::reject);

    hide();
    raise();
    setWindowFlags(kBoxFlags);
}

void ChooseBox::setText(QString const& text)
{
    _text = text;
}

int ChooseBox::exec()
{
    // A yes given after the account changed under the screen that asked is
    // no answer (AccountHold).
    const AnswerCheck stillCounts = answerCheckNow();
    PromptHook* hook = scriptedHook();
    // Both paths reach the same check, so a scripted yes is cancelled just like a touched one.
    const int result = hook ? answerByScript(this, hook, PromptKind::Question, _text) : QDialog::exec();
    if (result != QDialog::Rejected && stillCounts && !stillCounts())
        return QDialog::Rejected;
    return result;
}

void ChooseBox::setVisible(bool visible)
{
    if (visible && !isVisible())
        reportShown(PromptKind::Question, _text);
    QDialog::setVisible(visible);
}

void ChooseBox::paintBackground()
{
    // Without a loaded picture nothing is painted; otherwise the picture is stretched over the
    // whole box.
    if (!gpPixmapBG || gpPixmapBG->isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, width(), height()), *gpPixmapBG);
}

void ChooseBox::paintFrame()
{
    QPainter painter(this);
    // The 5 px pen is centred on the outline, so part of the stroke falls outside the widget and
    // is clipped.
    painter.setPen(QPen(Qt::white, kFrameWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

QRect ChooseBox::textRect() const
{
    // _height is the constructor's size, equal to height() because the size is fixed; for 370 the
    // text ends at y 135, 100 px above the buttons.
    return QRect(0, 0, width(), _height / 2 - 50);
}

int ChooseBox::textFlags() const
{
    return Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom;
}

QFont ChooseBox::textFont() const
{
    return boxTextFont(font());
}

void ChooseBox::paintEvent(QPaintEvent*)
{
    paintBackground();
    {
        // Qt lets only one painter work on a widget at a time, so this one ends before paintFrame
        // opens its own; the frame comes last so it lies over the text.
        QPainter painter(this);
        drawBoxText(painter, textFont(), textRect(), textFlags(), _text);
    }
    paintFrame();
}

ModifyTimeWidget::ModifyTimeWidget(QWidget* parent)
    : ChooseBox(parent, 750, 370)
{
    // The editor takes the upper left; textRect is empty and paintEvent draws only the background,
    // so no question text or frame appears.
    _dateTime = new EditDateTime(QString(), this);
    _dateTime->setGeometry(0, 50, 280, 60);
    _yes->setText(lanStr(textrow::kConfirm));
    _no->setText(lanStr(textrow::kCancel));
}

int ModifyTimeWidget::exec()
{
    PromptHook* hook = scriptedHook();
    // Without a scripted hook the box runs through ChooseBox::exec and its answer check; the
    // scripted path below applies no such check.
    if (!hook)
        return ChooseBox::exec();
    PromptRequest request;
    request.kind = PromptKind::Question;
    request.text = _text;
    const PromptAnswer answer = hook->prompt(request);
    // Text that does not match the format, including an empty answer, leaves the editor as it was.
    const QDateTime typed =
        QDateTime::fromString(answer.answerText, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (typed.isValid()) {
        _dateTime->dateEdit()->setDate(typed.date());
        _dateTime->timeEdit()->setTime(typed.time());
    }
    if (answer.result == QDialog::Accepted)
        accept();
    else
        reject();
    // Any code other than Accepted, e.g. 2, is returned as Rejected.
    return answer.result == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected;
}

void ModifyTimeWidget::paintEvent(QPaintEvent*)
{
    paintBackground();
}

ChooseCaliNumWidget::ChooseCaliNumWidget(QWidget* parent)
    : ChooseBox(parent, 750, 370)
{
    _choice = new ComboBox(this);
    QFont font = _choice->font();
    font.setPixelSize(33);
    _choice->setFont(font);
    // Centred across, (750 - 200) / 2 = 275, and a quarter down plus 30, 370 / 4 + 30 = 122.
    _choice->setGeometry((width() - 200) / 2, height() / 4 + 30, 200, 50);
    _choice->addItem(QStringLiteral(" 4 "));
    _choice->addItem(QStringLiteral(" 9 "));
    _choice->addItem(QStringLiteral(" 25 "));
    _choice->setFixedSize(200, 50);
    _choice->setItemHeight(50);
}

QRect ChooseCaliNumWidget::textRect() const
{
    return QRect(50, 50, width(), 50);
}

int ChooseCaliNumWidget::textFlags() const
{
    return Qt::AlignCenter;
}

void ChooseCaliNumWidget::paintEvent(QPaintEvent*)
{
    paintBackground();
    {
        QPainter painter(this);
        drawBoxText(painter, textFont(), textRect(), textFlags(), _text);
    }
    paintFrame();
}

QList<QPointer<QDialog>> shownDialogs()
{
    QList<QPointer<QDialog>> shown;
    // Dialogs are windows, so a dialog with a parent is still among the top-level widgets; hidden
    // ones are left out.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            shown.append(dialog);
    }
    return shown;
}

void rejectDialogsShownSince(const QList<QPointer<QDialog>>& before)
{
    // A fresh list, checked again for each entry: rejecting one dialog may close or delete
    // another, which the QPointer then reads as null.
    for (const QPointer<QDialog>& dialog : shownDialogs()) {
        if (dialog && dialog->isVisible() && !before.contains(dialog))
            dialog->reject();
    }
}
