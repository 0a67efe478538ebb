#pragma once

// Fixture of the account screens' tests: the kit's screen fixture, a stand-in
// main window with both pads (the fields type through it), and a fresh
// account manager over "AccountManager.db" in the test's program folder,
// started as start-up does but without the face camera search; password
// login only, unless a test turns face login on.

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>

#include <gtest/gtest.h>

#include "dialogdriver.h"
#include "kittest.h"

class AccountManager;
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

    // The button under `root` whose text is `text`; fails the test when none.
    static QAbstractButton* button(QWidget* root, const QString& text);

    // Saves a screenshot under test-artifacts/accounts/ and checks that every
    // text fits its box and has glyphs, all from the language's fonts.
    void checkScreen(QWidget* widget, const QString& name);

    std::unique_ptr<FakeMainWindow> window;
    AccountManager* manager = nullptr;
};

}  // namespace qntest
