/*
 * Drives widgets the way a person's touches would, through QTest mouse events. Buttons are found
 * by caption, and typeDigits and typeLetters open a field's pad by focusing and clicking it, then
 * click the pad's keys one by one. whenShown defers an action until a dialog's modal loop is
 * running.
 */
#include "dialogdriver.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>

#include "edit.h"
#include "editbox.h"
#include "kitglobals.h"
#include "numberinput.h"

namespace qntest {

QAbstractButton* buttonWithText(QWidget* root, const QString& text)
{
    // findChildren searches recursively; the first button whose text matches exactly is returned.
    const QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
    for (QAbstractButton* b : buttons) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

void tap(QWidget* widget)
{
    tap(widget, widget->rect().center());
}

void tap(QWidget* widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

void press(QWidget* root, const QString& text)
{
    QAbstractButton* button = buttonWithText(root, text);
    ASSERT_NE(button, nullptr) << text.toStdString();
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
}

void activate(QWidget* dialog)
{
    // Both calls are made, then pending events are processed, so that the activation is delivered
    // before the next touch.
    dialog->activateWindow();
    QApplication::setActiveWindow(dialog);
    QCoreApplication::processEvents();
}

void typeOnPad(QWidget* pad, const QString& captions)
{
    for (const QChar c : captions) {
        QAbstractButton* key = buttonWithText(pad, QString(c));
        ASSERT_NE(key, nullptr) << c.toLatin1();
        QTest::mouseClick(key, Qt::LeftButton);
    }
}

namespace {

// The field opens its pad on a mouse press while it has the focus.
void openPad(Edit* field)
{
    field->setFocus(Qt::MouseFocusReason);
    // Focus has to come first; the click at (5, 5) lands inside the field.
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

}  // namespace

void typeDigits(Edit* field, const QString& digits)
{
    openPad(field);
    // gpNumPad must be visible after the click, otherwise the digits would go nowhere.
    ASSERT_TRUE(gpNumPad->isVisible()) << "the keypad did not open";
    typeOnPad(gpNumPad, digits);
}

void typeLetters(Edit* field, const QString& letters)
{
    openPad(field);
    ASSERT_TRUE(gpNumCharPad->isVisible()) << "the keyboard did not open";
    typeOnPad(gpNumCharPad, letters);
}

void typeInto(EditBox* box, const QString& digits)
{
    typeDigits(box->field(), digits);
}

void whenShown(QWidget* dialog, std::function<void()> action)
{
    // A zero timer fires only once an event loop runs, which is the one started by the dialog's
    // exec(). With the dialog as context, the timer is dropped if the dialog is deleted first. The
    // action runs only if the window gets exposed within the wait.
    QTimer::singleShot(0, dialog, [dialog, action] {
        if (QTest::qWaitForWindowExposed(dialog))
            action();
    });
}

}  // namespace qntest
