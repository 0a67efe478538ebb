#pragma once

// Fixture of the account screens' tests: the kit's screen fixture, a stand-in
// main window with both pads (the fields type through it), and a fresh
// account manager over "AccountManager.db" in the test's program folder,
// started as start-up does but without the face camera search; password
// login only, unless a test turns face login on.

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "kittest.h"

class AccountManager;
class Edit;
class QAbstractButton;
class QMenu;

namespace qntest {

class FakeMainWindow;

class AccountScreenTest : public KitScreenTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Language, and the texts the manager fixed at start-up in it.
    void useLanguage(int lan);

    // Taps a field and types on the pad it opened, keys found by caption
    // (the password keypad is shuffled each time it opens).
    static void typeDigits(Edit* field, const QString& digits);
    static void typeLetters(Edit* field, const QString& letters);
    // A press and release on the widget's centre.
    static void tap(QWidget* widget);
    // The button under `root` whose text is `text`; fails the test when none.
    static QAbstractButton* button(QWidget* root, const QString& text);
    // Makes the dialog the active window so its fields get the focus.
    static void activate(QWidget* dialog);

    // Runs `touch` on the first visible top-level window of type D once it
    // shows (for modal dialogs built without parent inside the code under
    // test). Fails the test when none shows within 5 s.
    template <class D>
    static void whenShown(std::function<void(D*)> touch)
    {
        auto* timer = new QTimer;
        auto* clock = new QElapsedTimer;
        clock->start();
        QObject::connect(timer, &QTimer::timeout, [timer, clock, touch] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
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
            if (clock->elapsed() > 5000) {
                timer->stop();
                timer->deleteLater();
                delete clock;
                ADD_FAILURE() << "expected dialog " << D::staticMetaObject.className() << " never showed";
            }
        });
        timer->start(10);
    }

    // Saves a screenshot under test-artifacts/accounts/ and checks that every
    // text fits its box and has glyphs.
    void checkScreen(QWidget* widget, const QString& name);

    std::unique_ptr<FakeMainWindow> window;
    AccountManager* manager = nullptr;
};

}  // namespace qntest
