#pragma once

// Touches on dialogs and the kit's pads, the way an operator makes them:
// taps, button presses by caption, typing on the keypads, and acting on a
// modal dialog once its loop runs.

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <functional>

#include <gtest/gtest.h>

#include "waitfor.h"

class Edit;
class EditBox;
class QAbstractButton;

namespace qntest {

// The first button under `root` whose text is `text`; null when none.
QAbstractButton* buttonWithText(QWidget* root, const QString& text);

// A press and release on the widget's centre, or at `at`.
void tap(QWidget* widget);
void tap(QWidget* widget, QPoint at);

// Presses and releases the button under `root` captioned `text`; fails the
// test when none.
void press(QWidget* root, const QString& text);

// Makes the dialog the active window so its fields get the focus.
void activate(QWidget* dialog);

// Clicks the pad's keys by caption, one per character (the password keypad
// is shuffled each time it opens); fails the test on a missing key.
void typeOnPad(QWidget* pad, const QString& captions);
// Taps the field and types on the pad it opened: the number pad for digits,
// the letter pad for letters.
void typeDigits(Edit* field, const QString& digits);
void typeLetters(Edit* field, const QString& letters);
// typeDigits on the box's field.
void typeInto(EditBox* box, const QString& digits);

// Runs `action` once the modal loop of the dialog's next exec() is running
// and the dialog is exposed.
void whenShown(QWidget* dialog, std::function<void()> action);

// Runs `touch` on the first visible widget of type D once it shows, made
// active first: modal dialogs built inside the code under test, windows of
// their own or frameless children of a screen. Fails the test when none
// shows within 5 s (scaled).
template <class D>
void whenShown(std::function<void(D*)> touch)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, touch] {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* dialog = qobject_cast<D*>(w);
            if (dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                delete clock;
                activate(dialog);
                touch(dialog);
                return;
            }
        }
        if (clock->elapsed() > scaled(5000)) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            ADD_FAILURE() << "expected dialog " << D::staticMetaObject.className() << " never showed";
        }
    });
    timer->start(10);
}

}  // namespace qntest
