/*
 * Checks the panel for choosing custom input and output names. The panel is built on the main
 * window from an assignment panel (IOWidget) and, when given one, a settings-screen hook object.
 * The CustomIOTest fixture supplies the window, the live and working ("bak") settings and the
 * recorded hook calls. The tests cover the layout, the starting choices and the language fitting.
 * They also check that confirming writes the chosen indices to the working copy and to the
 * assignment panel at once, while the live set stays as it was.
 */
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include "artifacts.h"
#include "colorbutton.h"
#include "customionamewidget.h"
#include "customiotest.h"
#include "editbox.h"
#include "globals.h"
#include "iowidget.h"
#include "testsupport.h"
#include "textfit.h"

namespace {

using qntest::CustomIOTest;

class NamesPanel : public CustomIOTest
{
protected:
    // As start-up builds it: on the main window, filled from the assignment
    // panel, hidden.
    std::unique_ptr<CustomIONameWidget> makeNames(IOWidget* ioPage, SettingsScreenApi* hooks)
    {
        // init fills the choices from the assignment panel; it must follow construction and
        // precede any show.
        auto names = std::make_unique<CustomIONameWidget>(window.get(), ioPage, hooks);
        names->init();
        names->hide();
        return names;
    }
};

TEST_F(NamesPanel, IsAGridOfLabelsAndChoicesCentredOnTheMainWindow)
{
    auto ioPage = makePanel(nullptr);
    auto names = makeNames(ioPage.get(), nullptr);
    EXPECT_FALSE(names->isWindow());
    EXPECT_EQ(names->parentWidget(), window.get());
    EXPECT_EQ(names->windowFlags(), Qt::Widget | Qt::CustomizeWindowHint);
    EXPECT_TRUE(names->isHidden());

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    names->show();
    QApplication::processEvents();
    // Centred on a 1920 by 1080 window: with a width of 1000, x would be (1920 - 1000) / 2 = 460.
    EXPECT_EQ(names->pos(), QPoint((1920 - names->width()) / 2, (1080 - names->height()) / 2));
    EXPECT_EQ(names->gridLayout->spacing(), 10);
    EXPECT_EQ(names->gridLayout->sizeConstraint(), QLayout::SetFixedSize);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const QWidget* column[4] = {names->labelIn[i], names->comboInName[i], names->labelOut[i],
                                    names->comboOutName[i]};
        for (int r = 0; r < 4; ++r) {
            // Column i holds, from top to bottom, the input label, the input choice, the output
            // label and the output choice for name i.
            EXPECT_EQ(names->gridLayout->itemAtPosition(r, i)->widget(), column[r]);
            EXPECT_EQ(column[r]->size(), QSize(180, 60));
        }
        EXPECT_EQ(names->labelIn[i]->text(), QString::fromUtf8(gCustomInputName[i][0]));
        EXPECT_EQ(names->labelOut[i]->text(), QString::fromUtf8(gCustomOutputName[i][0]));
        EXPECT_EQ(names->labelIn[i]->alignment(), Qt::AlignCenter);
        EXPECT_EQ(names->labelIn[i]->font().pixelSize(), 30);
        EXPECT_EQ(names->labelIn[i]->palette().color(QPalette::WindowText), QColor(Qt::yellow));
        // Each input choice lists every input name and each output choice every output name, in
        // table order.
        ASSERT_EQ(names->comboInName[i]->count(), kInNames);
        ASSERT_EQ(names->comboOutName[i]->count(), kOutNames);
        for (int row = 0; row < kInNames; ++row)
            EXPECT_EQ(names->comboInName[i]->itemText(row), QString::fromUtf8(gInName[row][0]));
        for (int row = 0; row < kOutNames; ++row)
            EXPECT_EQ(names->comboOutName[i]->itemText(row), QString::fromUtf8(gOutName[row][0]));
    }
    // The confirm button sits in a fifth row, under the last column.
    EXPECT_EQ(names->gridLayout->itemAtPosition(4, 7)->widget(), names->btnConfirm);
    EXPECT_EQ(names->btnConfirm->size(), QSize(180, 70));
    EXPECT_EQ(names->btnConfirm->text(), lanStr(121));
}

TEST_F(NamesPanel, StartsFromTheAssignmentPanelsChoices)
{
    const int in[8] = {3, 0, 15, 7, 7, 1, 2, 9};
    const int out[8] = {13, 12, 0, 1, 5, 5, 8, 2};
    std::copy(in, in + 8, live.InputName);
    std::copy(out, out + 8, live.OutputName);
    auto ioPage = makePanel(nullptr);
    auto names = makeNames(ioPage.get(), nullptr);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(names->comboInName[i]->currentIndex(), in[i]) << i;
        EXPECT_EQ(names->comboOutName[i]->currentIndex(), out[i]) << i;
    }
    // A stored choice past its table shows, and is confirmed as, the first name.
    live.InputName[2] = 16;
    live.OutputName[5] = -1;
    // A fresh assignment panel and names panel, so the starting choices are read again from the
    // changed settings.
    auto other = makePanel(nullptr);
    auto shown = makeNames(other.get(), nullptr);
    EXPECT_EQ(shown->comboInName[2]->currentIndex(), 0);
    EXPECT_EQ(shown->comboOutName[5]->currentIndex(), 0);
}

TEST_F(NamesPanel, ConfirmRenamesTheAssignmentPanelAtOnceAndBringsTheSettingsScreenBack)
{
    // Three detection rows, so three rows of the assignment panel must show the new output name.
    live.detectNum = 3;
    auto ioPage = makePanel(nullptr);
    auto names = makeNames(ioPage.get(), &screenHooks);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    names->show();

    // "机手动作" for the second custom output, machine output 2, which the
    // first column of every detection row drives.
    names->comboOutName[1]->setCurrentIndex(13);
    // The same name for two inputs is accepted.
    names->comboInName[0]->setCurrentIndex(9);
    names->comboInName[1]->setCurrentIndex(9);
    // A real click on the confirm button, unlike the direct accept call in the next test.
    QTest::mouseClick(names->btnConfirm, Qt::LeftButton);

    EXPECT_FALSE(names->isVisible());
    // With hooks given, confirming calls showScreen exactly once.
    EXPECT_EQ(screenHooks.calls, QStringList{QStringLiteral("showScreen")});
    EXPECT_TRUE(qntest::prompts().shown().isEmpty());
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(ioPage->ioRows[r]->cBoxOut[0]->text(), QStringLiteral("机手动作")) << r;
    // Both trigger entries show the same name, because inputs 0 and 1 both took index 9.
    EXPECT_EQ(ioPage->ioRows[0]->comboTrigin->itemText(0), QStringLiteral("机手上行"));
    EXPECT_EQ(ioPage->ioRows[0]->comboTrigin->itemText(1), QStringLiteral("机手上行"));
    EXPECT_EQ(ioPage->outputNameIdx[1], 13);
    EXPECT_EQ(ioPage->inputNameIdx[0], 9);
    EXPECT_EQ(ioPage->inputNameIdx[1], 9);
    EXPECT_EQ(bak.OutputName[1], 13);
    EXPECT_EQ(bak.InputName[0], 9);
    EXPECT_EQ(bak.InputName[1], 9);
    EXPECT_EQ(live.OutputName[1], 0);  // the live set changes only when the settings are applied

    // The settings screen declined: its working copy goes back to the live
    // set, while both panels keep showing the confirmed names.
    bak = live;
    names->show();
    // Showing the panel again keeps the confirmed choice rather than reading it from the reset
    // working copy.
    EXPECT_EQ(names->comboOutName[1]->currentIndex(), 13);
    EXPECT_EQ(ioPage->ioRows[2]->cBoxOut[0]->text(), QStringLiteral("机手动作"));
}

TEST_F(NamesPanel, WithoutSettingsScreenConfirmOnlyStoresAndHides)
{
    auto ioPage = makePanel(nullptr);
    auto names = makeNames(ioPage.get(), nullptr);
    names->show();
    names->comboInName[7]->setCurrentIndex(4);
    // Without hooks, accept only stores the choices and hides the panel; no screen is brought
    // back.
    names->accept();
    EXPECT_FALSE(names->isVisible());
    EXPECT_EQ(bak.InputName[7], 4);
    EXPECT_EQ(ioPage->inputNameIdx[7], 4);
}

// The panel in every language: a picture for a person, and every label and
// name fitting its box, with glyphs for every character.
TEST_F(NamesPanel, FitsItsTextsInEveryLanguage)
{
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        // The language changes first and a new window is made, so every panel below is built with
        // the new texts.
        setLanguage(lan);
        newWindow();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto ioPage = makePanel(nullptr);
        auto names = makeNames(ioPage.get(), nullptr);
        names->show();
        QApplication::processEvents();
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(names->labelIn[i]->text(), QString::fromUtf8(gCustomInputName[i][lan]));
            EXPECT_EQ(names->labelOut[i]->text(), QString::fromUtf8(gCustomOutputName[i][lan]));
            EXPECT_FALSE(names->labelIn[i]->text().isEmpty());
        }
        if (lan == 4) {  // Vietnamese counts like the machine
            EXPECT_EQ(names->labelIn[1]->text(), QStringLiteral("Nhập 3"));
            EXPECT_EQ(names->labelOut[2]->text(), QStringLiteral("Đầu ra 4"));
        }
        // A picture of each language's panel is saved as a test artifact for a person to look at.
        const QImage image = names->grab().toImage();
        const QString path = qntest::artifactPath(QStringLiteral("mainscreen/customionamewidget_lang%1.png").arg(lan));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        // Collects every label or name that does not fit its box or lacks glyphs, so one report
        // lists all of them.
        const QString failures = screenFailures(names.get());
        EXPECT_TRUE(failures.isEmpty()) << failures.toStdString();
    }
}

}  // namespace
