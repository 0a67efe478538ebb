/*
 * Tests WidgetPromptHook against real modal boxes, with a timer standing in for the user. SetUp
 * installs the hook and starts a 10 s guard that fails the test and rejects any box left open.
 * pressWhenShown polls for the next visible modal box and clicks the button with the given text.
 * It also records that box in lastBox, which the tests compare with the shared gpWarnBox and
 * gpChooseBox. TearDown stops the guard and reinstalls qntest::prompts(), the hook the other tests
 * expect.
 */
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "colorbutton.h"
#include "dialog.h"
#include "globals.h"
#include "kitglobals.h"
#include "kittest.h"
#include "testsupport.h"
#include "widgetprompthook.h"

namespace {

// Shows the real boxes; a timer plays the user.
class WidgetPromptHookTest : public qntest::KitScreenTest
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        PromptHook::install(&hook);
        // Never hang: a box nobody answers is closed after a while.
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            ADD_FAILURE() << "a box stayed open";
            // Rejecting each modal box in turn, topmost first, lets the blocked prompt call
            // return, so the test ends with a failure instead of hanging.
            while (QWidget* modal = QApplication::activeModalWidget())
                static_cast<QDialog*>(modal)->reject();
        });
        guard.start(10000);
    }
    void TearDown() override
    {
        guard.stop();
        PromptHook::install(&qntest::prompts());
        KitScreenTest::TearDown();
    }

    // Presses the button with `text` of the next modal box that shows up, and
    // remembers that box.
    void pressWhenShown(const QString& text)
    {
        // The timer has no parent and keeps firing every 20 ms, skipping ticks without a visible
        // modal box or a matching button, until it has clicked once.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [this, poll, text] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            QAbstractButton* button = buttonWithText(modal, text);
            if (!button)
                return;
            lastBox = modal;
            // deleteLater rather than delete, because the timer is still inside its own timeout
            // signal.
            poll->deleteLater();
            button->click();
        });
        poll->start(20);
    }

    WidgetPromptHook hook;
    QTimer guard;
    // QPointer turns null once the box is deleted, which shows a box made for one prompt going
    // away.
    QPointer<QWidget> lastBox;
};

TEST_F(WidgetPromptHookTest, MessagesAndQuestionsUseTheSharedBoxes)
{
    EXPECT_TRUE(hook.showsBoxes());
    gpWarnBox = new WarnBox(nullptr);
    gpChooseBox = new ChooseBox(nullptr, 750, 370);

    // The press is armed before the call, since promptMessage blocks until its box is answered;
    // the poll fires while it waits.
    pressWhenShown(lanStr(121));
    EXPECT_EQ(promptMessage(QStringLiteral("Parameters saved")), 1);
    EXPECT_EQ(lastBox.data(), gpWarnBox);
    EXPECT_EQ(gpWarnBox->text(), QStringLiteral("Parameters saved"));

    pressWhenShown(lanStr(123));
    EXPECT_EQ(promptQuestion(QStringLiteral("Stop detection?")), 0);
    EXPECT_EQ(lastBox.data(), gpChooseBox);
    pressWhenShown(lanStr(122));
    EXPECT_EQ(promptQuestion(QStringLiteral("Stop detection?")), 1);
    EXPECT_EQ(gpChooseBox->text(), QStringLiteral("Stop detection?"));
    // The recorder put back in TearDown saw none of these prompts, so the hook answered them all.
    EXPECT_TRUE(qntest::prompts().shown().isEmpty());
}

TEST_F(WidgetPromptHookTest, BoxesAreMadeForTheOccasionWhenSharedOnesAreMissingOrBusy)
{
    pressWhenShown(lanStr(121));
    EXPECT_EQ(promptMessage(QStringLiteral("No shared box yet")), 1);
    ASSERT_FALSE(lastBox.isNull());
    // A box made for a single prompt is freed with deleteLater, so the deferred deletes are
    // flushed first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(lastBox.isNull());  // deleted once answered

    gpWarnBox = new WarnBox(nullptr);
    // With false the call returns 0 at once and leaves the shared box showing.
    EXPECT_EQ(promptMessage(QStringLiteral("Stick removed"), false), 0);
    EXPECT_TRUE(gpWarnBox->isVisible());
    EXPECT_EQ(gpWarnBox->text(), QStringLiteral("Stick removed"));

    pressWhenShown(lanStr(121));
    // The shared box is still showing, so a fresh one answers and the shared one keeps its text.
    EXPECT_EQ(promptMessage(QStringLiteral("Meanwhile")), 1);
    EXPECT_NE(lastBox.data(), gpWarnBox);
    EXPECT_EQ(gpWarnBox->text(), QStringLiteral("Stick removed"));

    pressWhenShown(lanStr(122));
    EXPECT_EQ(promptQuestion(QStringLiteral("Yes or no")), 1);
}

TEST_F(WidgetPromptHookTest, RequestsFromAWorkerThreadAreShownOnTheGuiThread)
{
    gpWarnBox = new WarnBox(nullptr);
    pressWhenShown(lanStr(121));
    std::atomic<int> answer{-5};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = promptMessage(QStringLiteral("From the writer thread"));
        done = true;
    });
    // The worker is joined only after it reports done, because its call waits for a box shown on
    // this thread.
    ASSERT_TRUE(qntest::waitFor([&] { return done.load(); }, 8000));
    worker.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(lastBox.data(), gpWarnBox);
    EXPECT_EQ(gpWarnBox->thread(), QThread::currentThread());
}

TEST_F(WidgetPromptHookTest, SelectionsWithoutAChooserAreCancelled)
{
    PromptRequest request;
    request.kind = PromptKind::Selection;
    request.choices = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Without a handler a Selection answers -1 and a File answers 0.
    EXPECT_EQ(askPrompt(request).result, -1);
    request.kind = PromptKind::File;
    EXPECT_EQ(askPrompt(request).result, 0);

    hook.setHandler(PromptKind::Selection, [](const PromptRequest& r) {
        // Picks the last choice: with two choices the answer is 1.
        return PromptAnswer{int(r.choices.size()) - 1, QString()};
    });
    request.kind = PromptKind::Selection;
    EXPECT_EQ(askPrompt(request).result, 1);
}

}  // namespace
