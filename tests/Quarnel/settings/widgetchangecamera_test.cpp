// The camera order dialog: the order it saves in "SN.db" (position k shows
// the camera chosen for it), a camera number given twice, simulated cameras,
// and its layout in every language.
#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>

#include <gtest/gtest.h>

#include "artifacts.h"
#include "cameramanager.h"
#include "cameratestsupport.h"
#include "colorbutton.h"
#include "customiotest.h"
#include "dialog.h"
#include "globals.h"
#include "kitglobals.h"
#include "settingsscreentest.h"
#include "systemactions.h"
#include "testsupport.h"
#include "textfit.h"
#include "textrows.h"
#include "widgetchangecamera.h"

namespace {

using qntest::RecordingScreen;

QString serial(int camera)
{
    return QStringLiteral("SIMSET%1").arg(camera, 4, 10, QLatin1Char('0'));
}

class CameraOrder : public qntest::SettingsScreenTest
{
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        _oldW = gShowW;
        _oldH = gShowH;
        _oldBG = gpPixmapBG;
        gShowW = 1920;
        gShowH = 1080;
        background = QPixmap(QStringLiteral("./images/background.png"));
        gpPixmapBG = &background;
        gpWarnBox = new WarnBox(nullptr);
        SettingsScreenApi::install(&settings);
    }
    void TearDown() override
    {
        SettingsScreenApi::install(nullptr);
        gpPixmapBG = _oldBG;
        gShowW = _oldW;
        gShowH = _oldH;
        SettingsScreenTest::TearDown();
    }

    // `count` cameras of the simulated plug-in: "type" 1 makes them real
    // cameras to the manager, so it saves their order; "type" 0 leaves them
    // simulated. Their order saved so far is 0, 1, 2 ...
    void startCameras(int count, int type)
    {
        useCameras(count, type);
        QVector<cameraInfo> saved;
        for (int c = 0; c < count; ++c)
            saved << camtest::record(serial(c));
        camtest::writeSnDb(snDb(), saved);
        cameraManager->loadCameraSN();
        cameraManager->findCameras();
        cameraManager->sortCamera();
        ASSERT_EQ(cameraManager->cameraList.size(), count);
    }
    QString snDb() const { return programDir.filePath(QStringLiteral("SN.db")); }
    // The serial numbers of the first `count` slots of "SN.db".
    QStringList savedOrder(int count) const
    {
        QStringList names;
        for (int c = 0; c < count; ++c)
            names << QStringLiteral("'serialNB%1'").arg(c);
        return sqlite(snDb(), QStringLiteral("select value from sysparam where name in (%1) order by name")
                                  .arg(names.join(QLatin1Char(','))));
    }

    // As the main window builds it: a hidden child, shown from the camera page.
    WidgetChangeCamera* makeDialog()
    {
        auto* dialog = new WidgetChangeCamera(window.get());
        dialog->hide();
        return dialog;
    }
    // The operator picks the item numbered `numbers`[k] at position k + 1.
    static void choose(WidgetChangeCamera* dialog, const QVector<int>& numbers)
    {
        for (int k = 0; k < numbers.size(); ++k)
            dialog->comboCameraNo[k]->setCurrentIndex(numbers.at(k) - 1);
    }
    static void confirm(WidgetChangeCamera* dialog)
    {
        QTest::mouseClick(dialog->btnConfirm, Qt::LeftButton, Qt::NoModifier, dialog->btnConfirm->rect().center());
    }

    RecordingScreen settings;
    QPixmap background;

private:
    int _oldW = 0;
    int _oldH = 0;
    QPixmap* _oldBG = nullptr;
};

TEST_F(CameraOrder, PositionKShowsTheCameraChosenForIt)
{
    struct Case
    {
        const char* name;
        QVector<int> numbers;  // the items chosen for positions 1, 2, 3
        QStringList saved;     // "SN.db" slots 0, 1, 2 afterwards
    };
    const Case cases[] = {
        {"unchanged", {1, 2, 3}, {serial(0), serial(1), serial(2)}},
        {"first two swap", {2, 1, 3}, {serial(1), serial(0), serial(2)}},
        // A 3-cycle is where the order and its inverse differ.
        {"three-cycle", {2, 3, 1}, {serial(1), serial(2), serial(0)}},
        {"other three-cycle", {3, 1, 2}, {serial(2), serial(0), serial(1)}},
    };
    startCameras(3, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.calls.clear();
        std::unique_ptr<WidgetChangeCamera> dialog(makeDialog());
        dialog->show();
        choose(dialog.get(), c.numbers);
        confirm(dialog.get());
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(savedOrder(3), c.saved);
        EXPECT_EQ(settings.calls, QStringList{"SlotShutDown"});
    }
}

TEST_F(CameraOrder, ANumberGivenTwiceIsRefusedAndNothingSaved)
{
    startCameras(3, 1);
    std::unique_ptr<WidgetChangeCamera> dialog(makeDialog());
    dialog->show();
    choose(dialog.get(), {1, 1, 3});
    EXPECT_EQ(dialog->cameraOrder, (QVector<int>{0, 0, 2}));
    qntest::prompts().expectMessage();
    confirm(dialog.get());
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(361).arg(1)});
    EXPECT_TRUE(dialog->isVisible()) << "the operator corrects the choice";
    EXPECT_EQ(savedOrder(3), (QStringList{serial(0), serial(1), serial(2)}));
    EXPECT_TRUE(settings.calls.isEmpty());

    // The first duplicate found names the message: positions 2 and 3 here.
    choose(dialog.get(), {1, 3, 3});
    qntest::prompts().expectMessage();
    confirm(dialog.get());
    EXPECT_EQ(qntest::prompts().shownTexts().value(1), lanStr(361).arg(3));

    choose(dialog.get(), {3, 2, 1});
    confirm(dialog.get());
    EXPECT_EQ(savedOrder(3), (QStringList{serial(2), serial(1), serial(0)}));
    EXPECT_EQ(settings.calls, QStringList{"SlotShutDown"});
}

// The manager keeps no order of simulated cameras: the operator is told and
// the settings screen comes back, no restart is offered.
TEST_F(CameraOrder, SimulatedCamerasKeepTheirOrderAndSaySo)
{
    startCameras(2, 0);
    ASSERT_TRUE(cameraManager->isSimulateCamera);
    std::unique_ptr<WidgetChangeCamera> dialog(makeDialog());
    dialog->show();
    choose(dialog.get(), {2, 1});
    qntest::prompts().expectMessage();
    confirm(dialog.get());
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(694)});
    EXPECT_EQ(savedOrder(2), (QStringList{serial(0), serial(1)}));
    EXPECT_EQ(settings.calls, QStringList{"showScreen"});
}

// Another change (a group switch, an update) has claimed the coming restart:
// the order of that start stays as it was, the operator is told, and no
// restart is offered. Once it is over, the same choice is saved.
TEST_F(CameraOrder, NothingIsSavedWhileAnotherChangesRebootIsPending)
{
    startCameras(3, 1);
    std::unique_ptr<WidgetChangeCamera> dialog(makeDialog());
    dialog->show();
    choose(dialog.get(), {2, 3, 1});
    ASSERT_TRUE(SystemActions::claimReboot());
    qntest::prompts().expectMessage();
    confirm(dialog.get());
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(textrow::kRebootPending)});
    qntest::prompts().verifyAndReset();
    EXPECT_EQ(savedOrder(3), (QStringList{serial(0), serial(1), serial(2)}));
    EXPECT_EQ(settings.calls, QStringList{"showScreen"});
    EXPECT_TRUE(SystemActions::rebootPending());

    SystemActions::releaseReboot();
    settings.calls.clear();
    dialog->show();
    confirm(dialog.get());
    EXPECT_EQ(savedOrder(3), (QStringList{serial(1), serial(2), serial(0)}));
    EXPECT_EQ(settings.calls, QStringList{"SlotShutDown"});
    EXPECT_FALSE(SystemActions::rebootPending()) << "the power-off question claims the restart itself";
}

TEST_F(CameraOrder, OnePositionPerCameraCentredOnTheScreen)
{
    for (int count : {1, 3, 8}) {
        SCOPED_TRACE(count);
        numCamera = count;
        std::unique_ptr<WidgetChangeCamera> dialog(makeDialog());
        EXPECT_EQ(dialog->cameraOrder.size(), count);
        for (int k = 0; k < WidgetChangeCamera::kMaxPositions; ++k) {
            ComboBox* combo = dialog->comboCameraNo[k];
            ASSERT_EQ(combo != nullptr, k < count) << k;
            if (!combo)
                continue;
            EXPECT_EQ(combo->count(), count);
            EXPECT_EQ(combo->currentIndex(), k);
            EXPECT_EQ(combo->size(), QSize(160, 50));
            EXPECT_EQ(combo->itemText(count - 1), lanStr(394).arg(count));
            EXPECT_EQ(combo->itemData(count - 1).toInt(), count - 1);
        }
        EXPECT_EQ(dialog->cameraOrder, [count] {
            QVector<int> identity;
            for (int k = 0; k < count; ++k)
                identity << k;
            return identity;
        }());
        dialog->show();
        QApplication::processEvents();
        EXPECT_GE(dialog->height(), 560);
        EXPECT_EQ(dialog->btnConfirm->size(), QSize(500, 50));
        EXPECT_EQ(dialog->pos(), QPoint(960 - dialog->width() / 2, 540 - dialog->height() / 2));
    }
}

TEST_F(CameraOrder, FitsItsTextsInEveryLanguage)
{
    numCamera = 8;
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        setLanguage(lan);
        std::unique_ptr<WidgetChangeCamera> dialog(makeDialog());
        dialog->show();
        QApplication::processEvents();
        auto* label = qobject_cast<QLabel*>(dialog->layout()->itemAt(7)->layout()->itemAt(0)->widget());
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), lanStr(395).arg(8));
        render(dialog.get(), QStringLiteral("widgetchangecamera"));
        EXPECT_EQ(textFitFailures(dialog.get()), "");
        EXPECT_TRUE(textsWithoutGlyphs(dialog.get()).isEmpty())
            << textsWithoutGlyphs(dialog.get()).join('\n').toStdString();

        for (int row : {361, 694}) {
            gpWarnBox->setText(row == 361 ? lanStr(row).arg(8) : lanStr(row));
            render(gpWarnBox, QStringLiteral("widgetchangecamera_message%1").arg(row));
            EXPECT_EQ(textFitFailures(gpWarnBox), "") << row;
        }
    }
}

}  // namespace
