// The composite boxes: the wait box and its job's hand-over to the GUI
// thread, the scrolling message box, the button column, the progress dialog,
// the status icon and the editable combo box.
#include <atomic>
#include <functional>
#include <stdexcept>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QResource>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtGui/QMovie>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyleOptionComboBox>

#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include "ccomp_boxes.h"
#include "dialogdriver.h"
#include "globals.h"
#include "kittest.h"
#include "languagefonts.h"
#include "testsupport.h"

namespace {

using qntest::rgbAt;
using qntest::whenShown;

// Hints that each frameless box under test carries. Tests mask the flags with ~Qt::WindowType_Mask
// before comparing, so a dialog's window type drops out and only these two hints must match.
constexpr Qt::WindowFlags kBare = Qt::FramelessWindowHint | Qt::CustomizeWindowHint;

// The pictures the boxes name under ":/", which the station does not ship;
// registered only while a test holds this.
class TestPictures
{
public:
    // Registers the resource file when constructed and records in _ok whether that worked. Tests
    // that draw a ":/" picture assert ok() first; the rendering test goes on without checking.
    TestPictures()
        : _file(qntest::buildDir() + QStringLiteral("/tests/Quarnel/widgets/kit_extra_pictures.rcc")),
          _ok(QResource::registerResource(_file))
    {
    }
    // Unregisters only a file that did register, so a failed load leaves nothing to undo; the
    // pictures last exactly as long as this object.
    ~TestPictures()
    {
        if (_ok)
            QResource::unregisterResource(_file);
    }
    bool ok() const { return _ok; }

private:
    // Declared before _ok on purpose: members are initialised in declaration order, and _ok's
    // initialiser reads _file.
    QString _file;
    bool _ok;
};

// Characters of `text` that no face, after Qt's fallback, can draw.
QString unrenderable(const QFont& font, const QString& text)
{
    // Lays the text out with the font, so Qt's fallback picks a face for each character before the
    // glyphs are read back.
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Creates lines until createLine() returns an invalid line, which happens once all the text is
    // placed; only then does glyphRuns() cover every character.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    // Glyph index 0 is a face's missing-glyph slot, so each 0 is a character no face could draw.
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes())
            missing += glyph == 0 ? 1 : 0;
    }
    // Returns the whole text when any glyph is missing and an empty string otherwise. For example,
    // "ab" with one undrawable character returns "ab", so callers can compare the result with
    // QString().
    return missing ? text : QString();
}

// Ends a modal loop that did not end by itself, so a fault fails the test
// instead of hanging it.
void watchdog(QDialog* dialog, int ms = 5000)
{
    // The timer has the dialog as its context, so it is dropped if the dialog is destroyed first;
    // when it fires it only acts if the modal loop is still showing.
    QTimer::singleShot(ms, dialog, [dialog] {
        if (dialog->isVisible())
            dialog->done(99);
    });
}

// Empty fixture that gives these tests their own suite name over qntest::KitScreenTest.
class CompositeBoxes : public qntest::KitScreenTest
{
};

// Whether a wait box was shown before its job ended.
class ShowSpy : public QObject
{
public:
    // Filters the box's events from construction on. It is declared after the box, so it is
    // destroyed first and never outlives the object it watches.
    explicit ShowSpy(CComp_DiaWait* box) : _box(box) { box->installEventFilter(this); }
    bool shownWhileRunning() const { return _shownWhileRunning; }

protected:
    // result() still being 0 at the Show event means done() has not yet been called, so the
    // picture appeared while the job was running.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _box && event->type() == QEvent::Show && _box->result() == 0)
            _shownWhileRunning = true;
        // Returns false so the Show event still reaches the box.
        return false;
    }

private:
    CComp_DiaWait* _box;
    bool _shownWhileRunning = false;
};

// ---------------------------------------------------------------- wait box

TEST_F(CompositeBoxes, WaitBoxWithAnInstantJobShowsForAbout100msThenExecReturns1)
{
    // Atomic because the job runs on a worker thread, as the next test shows.
    std::atomic<bool> ran{false};
    // Started before the box is built, so the elapsed time includes the start delay counted from
    // construction.
    QElapsedTimer clock;
    clock.start();
    CComp_DiaWait wait([&ran] { ran = true; });
    // Seen at its Show event: a timer looking later can come after the
    // close on a busy machine.
    ShowSpy spy(&wait);
    watchdog(&wait);

    EXPECT_EQ(wait.exec(), 1);
    const qint64 elapsed = clock.elapsed();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(spy.shownWhileRunning());
    // Even a job that returns at once keeps the box up for at least kStartDelayMs.
    EXPECT_GE(elapsed, CComp_DiaWait::kStartDelayMs);
    EXPECT_LT(elapsed, qntest::scaled(2000));
    EXPECT_EQ(wait.result(), QDialog::Accepted);
}

TEST_F(CompositeBoxes, WaitBoxRunsTheJobOnAWorkerAndClosesOnTheGuiThreadAfterIt)
{
    // The job blocks on this semaphore until the 400 ms timer releases it, so the test decides
    // when the job ends.
    QSemaphore release;
    std::atomic<bool> jobReturned{false};
    std::atomic<QThread*> jobThread{nullptr};
    CComp_DiaWait wait([&] {
        jobThread = QThread::currentThread();
        release.acquire();
        jobReturned = true;
    });

    QThread* closingThread = nullptr;
    bool closedAfterJob = false;
    // Runs when the dialog finishes and records which thread closed it and whether the job had
    // already returned.
    QObject::connect(&wait, &QDialog::finished, [&] {
        closingThread = QThread::currentThread();
        closedAfterJob = jobReturned;
    });

    // While the job runs the picture stays up and the dialog stays open.
    bool openWhileJobRuns = false;
    // At 400 ms the dialog must still be visible with the job unfinished; only then is the job let
    // go.
    QTimer::singleShot(400, &wait, [&] {
        openWhileJobRuns = wait.isVisible() && !jobReturned;
        release.release();
    });
    watchdog(&wait);

    EXPECT_EQ(wait.exec(), 1);
    EXPECT_TRUE(openWhileJobRuns);
    EXPECT_NE(jobThread.load(), nullptr);
    // The job ran on a thread other than the GUI thread, while the close at the next check happens
    // on the GUI thread.
    EXPECT_NE(jobThread.load(), qApp->thread());
    EXPECT_EQ(closingThread, qApp->thread());
    EXPECT_TRUE(closedAfterJob);
}

TEST_F(CompositeBoxes, DestroyingTheWaitBoxWaitsForItsJob)
{
    constexpr int kJobMs = 600;
    std::atomic<bool> jobReturned{false};
    // Built on the heap and never shown, so deleting it is the only thing that ends it while the
    // job sleeps.
    auto* wait = new CComp_DiaWait([&] {
        QThread::msleep(kJobMs);
        jobReturned = true;
    });
    QElapsedTimer clock;
    clock.start();
    // The destructor blocks until the job returns, so at least kJobMs have passed when delete
    // comes back.
    delete wait;
    EXPECT_TRUE(jobReturned);
    EXPECT_GE(clock.elapsed(), kJobMs);
    // The close the job queued went with the dialog.
    QCoreApplication::processEvents();
}

TEST_F(CompositeBoxes, WaitBoxWhoseJobEndedBeforeExecStillReturns1)
{
    CComp_DiaWait wait([] {});
    // Waits past the start delay so the job is done and its finish step has already run before
    // exec() begins.
    QTest::qWait(CComp_DiaWait::kStartDelayMs + 300);  // finish() has run here
    watchdog(&wait, 2000);
    EXPECT_EQ(wait.exec(), 1);
}

TEST_F(CompositeBoxes, WaitBoxWhoseJobThrowsStillCloses)
{
    // A job that throws still leads to exec() returning 1; the exception does not leave the box
    // open.
    CComp_DiaWait wait([] { throw std::runtime_error("no card script"); });
    watchdog(&wait);
    EXPECT_EQ(wait.exec(), 1);
}

TEST_F(CompositeBoxes, WaitBoxIsA64PxTranslucentFramelessPictureOfImagesWaitPng)
{
    // The installation's picture: a blue disc on a transparent ground.
    ASSERT_TRUE(QFile::remove(programDir.filePath(QStringLiteral("images"))));
    // Recreates the images directory under the fixture's programDir, where the box looks for
    // wait.png.
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("images")));
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setBrush(QColor(0x34, 0x98, 0xdb));
        p.setPen(Qt::NoPen);
        // A 48 px disc centred in the 64 px picture, so pixel (32, 32) is blue whatever the edge
        // smoothing.
        p.drawEllipse(QRect(8, 8, 48, 48));
    }
    ASSERT_TRUE(picture.save(programDir.filePath(QStringLiteral("images/wait.png"))));

    QSemaphore release;
    // The job blocks until the release at the end, keeping the box open while it is inspected.
    // Releasing before scope exit matters because the destructor waits for the job and would
    // otherwise wait forever.
    CComp_DiaWait wait([&release] { release.acquire(); });
    EXPECT_EQ(wait.size(), QSize(64, 64));
    EXPECT_EQ(wait.minimumSize(), QSize(64, 64));
    EXPECT_EQ(wait.maximumSize(), QSize(64, 64));
    EXPECT_EQ(wait.windowFlags() & ~Qt::WindowType_Mask, kBare);
    EXPECT_TRUE(wait.testAttribute(Qt::WA_TranslucentBackground));

    auto* label = wait.findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), QSize(64, 64));

    wait.show();
    const QImage shot = render(&wait, QStringLiteral("ccomp_diawait"));
    EXPECT_EQ(label->geometry(), QRect(0, 0, 64, 64));
    // The centre of the disc, which is drawn on a translucent, frameless window.
    EXPECT_EQ(rgbAt(shot, 32, 32), QColor(0x34, 0x98, 0xdb));
    release.release();
}

// ---------------------------------------------------------- message box

QAbstractButton* closeIcon(QWidget* box)
{
    // Found by object name; this returns nullptr if there is no such button, which each row
    // asserts against.
    return box->findChild<QPushButton*>(QStringLiteral("closeBtn"));
}

TEST_F(CompositeBoxes, SimpleMessageBoxAnswersOneZeroOrMinusOne)
{
    // One case per way out of the box: a trace name, how to find the button, and the value exec()
    // must return.
    struct Row
    {
        const char* name;
        std::function<QAbstractButton*(QWidget*)> button;
        int result;
    };
    // Confirm answers 1, cancel 0 and the close icon -1.
    const Row rows[] = {
        {"confirm", [](QWidget* b) { return buttonWithText(b, QStringLiteral("确定")); }, 1},
        {"cancel", [](QWidget* b) { return buttonWithText(b, QStringLiteral("取消")); }, 0},
        {"close icon", closeIcon, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh box for each row, because each exec() ends the box it ran on.
        CComp_SimpMsgBox box(QStringLiteral("相机已断开"));
        QAbstractButton* button = row.button(&box);
        ASSERT_NE(button, nullptr);
        // The click is deferred until the box is shown, so it lands inside exec()'s modal loop
        // rather than before it.
        whenShown(&box, [button] { QTest::mouseClick(button, Qt::LeftButton); });
        watchdog(&box);
        EXPECT_EQ(box.exec(), row.result);
    }
}

TEST_F(CompositeBoxes, SimpleMessageBoxLayout)
{
    // Needed for the close icon's picture, which the last check requires to be non-null.
    TestPictures pictures;
    ASSERT_TRUE(pictures.ok());
    CComp_SimpMsgBox box(QStringLiteral("短消息"));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.windowFlags() & ~Qt::WindowType_Mask, kBare);

    auto* scroll = box.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    auto* message = qobject_cast<QLabel*>(scroll->widget());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("短消息"));
    // The language font at 15 points ("simsun" is on no station).
    EXPECT_EQ(message->font().family(), QGuiApplication::font().family());
    // Checks both the requested family and the family actually resolved, so a font that falls back
    // elsewhere would fail here.
    EXPECT_EQ(message->fontInfo().family(), QFontInfo(QGuiApplication::font()).family());
    EXPECT_EQ(message->font().pointSize(), 15);
    EXPECT_TRUE(message->wordWrap());
    EXPECT_EQ(message->alignment(), Qt::AlignCenter);
    EXPECT_EQ(message->margin(), 5);
    EXPECT_EQ(message->maximumWidth(), 800);
    EXPECT_EQ(scroll->minimumSize(), QSize(400, 200));
    EXPECT_EQ(scroll->maximumSize(), QSize(800, 800));

    // A short text leaves 400 x 200 of text area, the two buttons below it.
    EXPECT_EQ(scroll->viewport()->size(), QSize(400, 200));
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    QAbstractButton* cancel = buttonWithText(&box, QStringLiteral("取消"));
    QAbstractButton* confirm = buttonWithText(&box, QStringLiteral("确定"));
    ASSERT_TRUE(cancel && confirm);
    // QRect::bottom() is y + height - 1, so +2 leaves one empty pixel row. For example, a scroll
    // area at y 0 with height 200 has bottom 199, which puts cancel at 201 and leaves row 200
    // free. The same one-pixel gap separates confirm from cancel.
    EXPECT_EQ(cancel->y(), scroll->geometry().bottom() + 2);
    EXPECT_EQ(confirm->x(), cancel->geometry().right() + 2);
    EXPECT_EQ(cancel->height(), 50);
    EXPECT_EQ(box.width(), 400);

    QAbstractButton* close = closeIcon(&box);
    ASSERT_NE(close, nullptr);
    // A 40 px square at the right end of the top edge of the 400 px wide box.
    EXPECT_EQ(close->geometry(), QRect(360, 0, 40, 40));
    EXPECT_TRUE(close->text().isEmpty());
    EXPECT_FALSE(close->icon().isNull());
}

TEST_F(CompositeBoxes, SimpleMessageBoxScrollsALongTextOnlyVertically)
{
    QString text;
    // 120 long lines make the wrapped label taller than the 800 px cap, which forces the vertical
    // scroll bar.
    for (int i = 0; i < 120; ++i)
        text += QStringLiteral("第%1行：相机已断开，请检查网线与电源。 ").arg(i);
    CComp_SimpMsgBox box(text);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    auto* scroll = box.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->widget()->height(), 800);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_LE(scroll->height(), 800);
    // Word wrap and the 800 px maximum width keep the box, and the label inside it, no wider than
    // 800, so no horizontal bar appears.
    EXPECT_LE(box.width(), 800);
    EXPECT_LE(scroll->widget()->width(), 800);
}

// --------------------------------------------------------- button column

TEST_F(CompositeBoxes, MoreDialogReportsTheClickedButtonOnceThenAccepts)
{
    CComp_MoreDialog dialog(QStringLiteral("选择"));
    const QStringList texts = {QStringLiteral("eth0"), QStringLiteral("eth1"), QStringLiteral("wlan0")};
    for (const QString& t : texts)
        dialog.addBtn(t);
    // The signal carries the clicked button's text as its first argument, which is read back
    // through at(0).at(0).
    QSignalSpy clicks(&dialog, &CComp_MoreDialog::sigClick);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    whenShown(&dialog, [&] {
        QTest::mouseClick(buttonWithText(&dialog, QStringLiteral("eth1")), Qt::LeftButton);
    });
    watchdog(&dialog);
    // A single click both emits sigClick once and accepts the dialog.
    EXPECT_EQ(dialog.exec(), 1);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("eth1"));
    EXPECT_EQ(accepted.count(), 1);
}

TEST_F(CompositeBoxes, MoreDialogStacksTitleMessageAndButtons)
{
    CComp_MoreDialog dialog(QStringLiteral("网卡"));
    dialog.addBtn(QStringLiteral("eth0"));
    dialog.addBtn(QStringLiteral("eth1"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowFlags() & ~Qt::WindowType_Mask, kBare);
    EXPECT_EQ(dialog.width(), 500);

    auto* titleBar = dialog.findChild<QWidget*>(QStringLiteral("titleBar"));
    ASSERT_NE(titleBar, nullptr);
    EXPECT_EQ(titleBar->geometry(), QRect(0, 0, 500, 60));
    QAbstractButton* first = buttonWithText(&dialog, QStringLiteral("eth0"));
    QAbstractButton* second = buttonWithText(&dialog, QStringLiteral("eth1"));
    ASSERT_TRUE(first && second);
    // The buttons start below the 60 px title bar plus 150 px, in 40 px rows with a 2 px step: y
    // 210, then 210 + 40 + 2 = 252.
    EXPECT_EQ(first->geometry(), QRect(0, 60 + 150, 500, 40));
    EXPECT_EQ(second->geometry(), QRect(0, 60 + 150 + 40 + 2, 500, 40));
    // The last button added holds the focus.
    EXPECT_EQ(dialog.focusWidget(), second);

    const QImage shot = render(&dialog, QStringLiteral("ccomp_moredialog"));
    // Sample points: the title bar's grey near its right end, the grey below the title bar, and
    // the blue in the middle of the first button's row.
    EXPECT_EQ(rgbAt(shot, 490, 5), QColor(80, 80, 80));
    EXPECT_EQ(rgbAt(shot, 250, 130), QColor(0x80, 0x80, 0x80));  // "gray" of style sheets
    EXPECT_EQ(rgbAt(shot, 490, first->y() + 20), QColor(0x34, 0x98, 0xdb));
}

// ---------------------------------------------------------- progress box

TEST_F(CompositeBoxes, ProgressDialogRunsFrom0To100AndShowsAtOnce)
{
    CComp_ProgressDialog progress;
    EXPECT_EQ(progress.minimum(), 0);
    EXPECT_EQ(progress.maximum(), 100);
    // With a minimum duration of 0, the setValue(50) below shows the dialog immediately, which the
    // exposure wait then confirms.
    EXPECT_EQ(progress.minimumDuration(), 0);
    EXPECT_TRUE(progress.autoFillBackground());
    EXPECT_EQ(progress.labelText(), CComp_ProgressDialog::tr("please wait..."));
    EXPECT_EQ(progress.windowFlags() & ~Qt::WindowType_Mask, kBare);
    QAbstractButton* cancel = buttonWithText(&progress, CComp_ProgressDialog::tr("cancel"));
    ASSERT_NE(cancel, nullptr);

    progress.setValue(50);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
    QSignalSpy canceled(&progress, &QProgressDialog::canceled);
    // A single click on the translated cancel button emits canceled exactly once.
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(canceled.count(), 1);
}

// ----------------------------------------------------------- status icon

TEST_F(CompositeBoxes, StatusIconShowsTheAnimationErrorOrSuccessPicture)
{
    TestPictures pictures;
    ASSERT_TRUE(pictures.ok());
    QWidget host;
    auto* status = new CComp_LabStatus(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // A new icon is 35 x 35 and starts busy with its animation running.
    EXPECT_EQ(status->size(), QSize(35, 35));
    EXPECT_EQ(status->status(), CComp_LabStatus::STATUS_BUSY);
    ASSERT_NE(status->movie(), nullptr);
    EXPECT_EQ(status->movie()->state(), QMovie::Running);

    // The colours at the centres of the error and success test pictures.
    const QColor green(46, 160, 67), red(214, 40, 40);
    struct Step
    {
        int status;
        QColor picture;  // invalid: the animation
    };
    const Step steps[] = {
        {CComp_LabStatus::STATUS_ERROR, red},
        {CComp_LabStatus::STATUS_SUCCESS, green},
        {3, green},  // not a status: the picture stays
        {CComp_LabStatus::STATUS_BUSY, QColor()},
        {CComp_LabStatus::STATUS_ERROR, red},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.status);
        // Looked up again at each step; for the busy step, movie() must return this same child
        // object, so the animation object is reused rather than rebuilt.
        QMovie* movie = status->findChild<QMovie*>();
        ASSERT_NE(movie, nullptr);
        status->setStatus(static_cast<CComp_LabStatus::STATUS>(step.status));
        EXPECT_EQ(status->status(), step.status);
        EXPECT_TRUE(status->isVisible());
        if (step.picture.isValid()) {
            EXPECT_EQ(movie->state(), QMovie::NotRunning);
            const QImage shot = status->grab().toImage();
            // (17, 17) is the middle of the 35 px icon.
            EXPECT_EQ(rgbAt(shot, 17, 17), step.picture);
        } else {
            EXPECT_EQ(status->movie(), movie);
            EXPECT_EQ(movie->state(), QMovie::Running);
        }
    }
}

TEST_F(CompositeBoxes, StatusIconWithoutPicturesStillTracksItsStatus)
{
    // Without the test pictures registered there is no movie and no pixmap, yet the status value
    // is still stored.
    CComp_LabStatus status;
    EXPECT_TRUE(status.isVisible());
    status.setStatus(CComp_LabStatus::STATUS_ERROR);
    EXPECT_EQ(status.status(), CComp_LabStatus::STATUS_ERROR);
    EXPECT_EQ(status.movie(), nullptr);
    EXPECT_TRUE(status.pixmap(Qt::ReturnByValue).isNull());
}

// --------------------------------------------------- editable combo box

TEST_F(CompositeBoxes, EditComboBoxOf40PxGets36PxDropDownAndArrow)
{
    TestPictures pictures;
    ASSERT_TRUE(pictures.ok());
    QWidget host;
    auto* combo = new CComp_EditComboBox(&host);
    // The style sheet is empty until the combo is shown, and it is rewritten from the combo's
    // height. For a 40 px combo the drop-down and arrow get 36 px; at 60 px they get 56 px.
    EXPECT_TRUE(combo->styleSheet().isEmpty());
    combo->setGeometry(10, 10, 240, 40);
    combo->addItems({QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.1")});
    host.resize(260, 60);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    EXPECT_TRUE(combo->styleSheet().contains(
        QStringLiteral("QComboBox::drop-down{padding: 0px 3px 0px 3px;width: 36px;height: 36px;")));
    EXPECT_TRUE(combo->styleSheet().contains(
        QStringLiteral("QComboBox::down-arrow{width: 36px;height: 36px;image:url(:/go-down.png);}")));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = true;
    option.subControls = QStyle::SC_All;
    const QRect arrow =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
    EXPECT_EQ(arrow.height(), 36);
    // The 36 px drop-down plus its 3 px left and right padding gives 42 px.
    EXPECT_EQ(arrow.width(), 36 + 2 * 3);

    combo->resize(240, 60);
    EXPECT_TRUE(combo->styleSheet().contains(QStringLiteral("width: 56px;height: 56px;")));
    render(combo, QStringLiteral("ccomp_editcombobox"));
}

TEST_F(CompositeBoxes, EditComboBoxReportsPressesAndSelectsItsTextOnFocus)
{
    QWidget host;
    auto* other = new QLineEdit(&host);
    other->setGeometry(10, 60, 200, 30);
    auto* combo = new CComp_EditComboBox(&host);
    combo->setGeometry(10, 10, 240, 40);
    combo->setEditText(QStringLiteral("192.168.1.20"));
    host.resize(300, 120);
    ASSERT_TRUE(showActive(&host));
    // Moves focus elsewhere first, so the click below has to bring focus into the combo.
    other->setFocus();
    QApplication::processEvents();

    // A touch in the text still leaves the whole text selected.
    QSignalSpy clicks(combo, &CComp_EditComboBox::click);
    // Clicks inside the text itself, at (5, 10) in the line edit, which on its own would only
    // place a cursor; the checks below expect the whole text to be selected anyway.
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
    QApplication::processEvents();
    EXPECT_TRUE(combo->lineEdit()->hasFocus());
    EXPECT_EQ(combo->lineEdit()->selectedText(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(clicks.count(), 0);  // presses in the text belong to the line edit

    other->setFocus();
    QApplication::processEvents();
    // Clears the selection before focusing by Tab, so the selection found afterwards must come
    // from the focus-in.
    combo->lineEdit()->deselect();
    combo->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(combo->lineEdit()->selectedText(), QStringLiteral("192.168.1.20"));

    // A press on the combo itself (its button) is reported once.
    QTest::mousePress(combo, Qt::LeftButton, Qt::NoModifier, QPoint(combo->width() - 10, 20));
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseRelease(combo, Qt::LeftButton, Qt::NoModifier, QPoint(combo->width() - 10, 20));
    combo->hidePopup();
}

TEST_F(CompositeBoxes, EditComboBoxSwallowsReturnSentToTheCombo)
{
    CComp_EditComboBox combo;
    combo.setEditText(QStringLiteral("eth0"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // Return sent to the combo itself adds no item.
    QCoreApplication::sendEvent(&combo, &enter);
    EXPECT_EQ(combo.count(), 0);

    // Return typed in the field itself still adds the text, as in any combo box.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(combo.lineEdit(), &typed);
    EXPECT_EQ(combo.count(), 1);
}

// ------------------------------------------------------------- rendering

class CompositeBoxesRendering : public qntest::KitScreenTest,
                                public ::testing::WithParamInterface<int>
{
};

TEST_P(CompositeBoxesRendering, DrawsTheirTextsAndColoursInTheLanguage)
{
    TestPictures pictures;
    setLanguage(GetParam());

    // The message mixes the language's own text, from lanStr(150), with a line in three scripts.
    CComp_SimpMsgBox box(lanStr(150).arg(2) + QStringLiteral("\n") + QStringLiteral("确定 / OK / 확인"));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QImage shot = render(&box, QStringLiteral("ccomp_simpmsgbox"));
    EXPECT_EQ(textFitFailures(&box), "");
    QAbstractButton* cancel = buttonWithText(&box, QStringLiteral("取消"));
    ASSERT_NE(cancel, nullptr);
    // White buttons on the grey ground that shows through the 1 px gaps.
    EXPECT_EQ(rgbAt(shot, 2, cancel->y() + 2), QColor(Qt::white));
    // right() + 1 is the first column past the cancel button, which is the gap where the grey
    // background shows.
    EXPECT_EQ(rgbAt(shot, cancel->geometry().right() + 1, cancel->y() + 25), QColor(110, 110, 110));
    // Cancel sits two rows below the scroll area's bottom edge, so y - 1 is the one-pixel gap row
    // above it.
    EXPECT_EQ(rgbAt(shot, 2, cancel->y() - 1), QColor(110, 110, 110));
    auto* message = box.findChild<QScrollArea*>()->widget();
    EXPECT_EQ(unrenderable(message->font(), static_cast<QLabel*>(message)->text()), QString());
    EXPECT_EQ(missingGlyphs(cancel->font(), QStringLiteral("取消确定")), QString());
    // Lists any glyph drawn in a family outside the language's drawing families; an empty joined
    // string means there are none.
    EXPECT_EQ(qntest::strayGlyphs(&box, languagefonts::drawingFamilies(GetParam())).join('\n').toStdString(), "");

    CComp_MoreDialog more(lanStr(150).arg(1));
    more.addBtn(QStringLiteral("eth0"));
    more.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&more));
    render(&more, QStringLiteral("ccomp_moredialog"));
    EXPECT_EQ(textsWithoutGlyphs(&more), QStringList());
    EXPECT_EQ(textFitFailures(&more), "");

    CComp_ProgressDialog progress;
    progress.setValue(40);
    progress.resize(400, 150);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
    shot = render(&progress, QStringLiteral("ccomp_progressdialog"));
    EXPECT_EQ(textsWithoutGlyphs(&progress), QStringList());
    EXPECT_EQ(textFitFailures(&progress), "");
    // The progress dialog's corner is a darker grey than the message box's background.
    EXPECT_EQ(rgbAt(shot, 3, 3), QColor(0x60, 0x60, 0x60));
    auto* bar = progress.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // A point one tenth of the way along the bar, which lies inside the filled part because 40 of
    // 100 fills 40%.
    const QPoint chunk = bar->mapTo(&progress, QPoint(bar->width() / 10, bar->height() / 2));
    EXPECT_EQ(rgbAt(shot, chunk.x(), chunk.y()), QColor(0x34, 0x98, 0xdb));
    QAbstractButton* cancelProgress = progress.findChild<QPushButton*>();
    ASSERT_NE(cancelProgress, nullptr);
    const QPoint inButton = cancelProgress->mapTo(&progress, QPoint(2, 2));
    EXPECT_EQ(rgbAt(shot, inButton.x(), inButton.y()), QColor(0xe9, 0x1e, 0x63));

    // The status icon beside an editable combo box holding a text of the language.
    QWidget strip;
    strip.setObjectName(QStringLiteral("strip"));
    strip.setStyleSheet(QStringLiteral("#strip{background-color:white;}"));
    auto* status = new CComp_LabStatus(&strip);
    status->move(5, 3);
    status->setStatus(CComp_LabStatus::STATUS_SUCCESS);
    auto* combo = new CComp_EditComboBox(&strip);
    combo->setGeometry(50, 0, 240, 40);
    combo->addItems({lanStr(124), lanStr(121)});
    strip.resize(300, 40);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    shot = render(&strip, QStringLiteral("ccomp_labstatus_editcombobox"));
    EXPECT_EQ(textsWithoutGlyphs(&strip), QStringList());
    EXPECT_EQ(textFitFailures(&strip), "");
    // The centre of the 35 px status icon at (5, 3) shows the success picture's green.
    EXPECT_EQ(rgbAt(shot, 5 + 17, 3 + 17), QColor(46, 160, 67));
    // The combo's left edge at x 50 shows its border colour, and just inside it, at (55, 3), the
    // white of the strip.
    EXPECT_EQ(rgbAt(shot, 50, 20), QColor(0xdc, 0xe4, 0xec));
    EXPECT_EQ(rgbAt(shot, 55, 3), QColor(Qt::white));
}

// Runs the rendering test once per language, from 0 to kLanguages - 1, with names lang0, lang1 and
// so on.
INSTANTIATE_TEST_SUITE_P(Languages, CompositeBoxesRendering, ::testing::Range(0, kLanguages),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "lang" + std::to_string(info.param);
                         });

}  // namespace
