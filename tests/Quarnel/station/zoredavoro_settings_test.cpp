// The settings screen on the real main window, end to end: opened from the
// main screen over a simulated camera and the board simulator, an edit
// previewed on the camera and confirmed into the live set, "PARAM.db" and
// the "set" record, the way start-up wires the screen.

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtWidgets/QApplication>

#include "cammerwidget.h"
#include "colorbutton.h"
#include "customionamewidget.h"
#include "dialogdriver.h"
#include "drawroiwidget.h"
#include "editbox.h"
#include "fakeaccountguard.h"
#include "globals.h"
#include "indexbutton.h"
#include "parametermanager.h"
#include "startup.h"
#include "testsupport.h"
#include "waitfor.h"
#include "wizardparawidget.h"
#include "boardwindowtest.h"

namespace {

using wintest::simCamera;

class SettingsEndToEndTest : public wintest::BoardWindowTest
{
protected:
    void TearDown() override
    {
        qntest::prompts().verifyAndReset();
        wintest::BoardWindowTest::TearDown();
    }

    // The main window over one simulated camera with the station's own
    // parameter manager, and the settings screen built as start-up builds it.
    void start()
    {
        useCameras(QJsonArray{simCamera(QStringLiteral("SIMSET0001"))}, 1, {QStringLiteral("SIMSET0001")});
        useRecordDatabase();
        live.isPswUsed = 0;
        for (int c = 0; c < 8; ++c)
            live.exposeTime[c] = 30;
        ASSERT_TRUE(live.SaveDatatoDB());
        ASSERT_NE(startWithBoard(), nullptr);
        window->show();
        startup::buildEditorPage(window);
        startup::buildSettingsScreen(window);
        startup::buildAlarmBar(window);
        screen = qobject_cast<WizardParaWidget*>(window->wizardParaWidget);
        editor = qobject_cast<DrawROIWidget*>(window->drawROIWidget);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(window->customIONameWidget, nullptr);
    }

    // The settings button of the main screen's panel, unfolded.
    void openSettings()
    {
        ASSERT_NE(window->indexButton, nullptr);
        window->indexButton->isShown = true;
        window->indexButton->ShowHide(1);
        ASSERT_TRUE(window->indexButton->btnSystemPara->isVisible());
        qntest::tap(window->indexButton->btnSystemPara);
        ASSERT_TRUE(screen->isVisible()) << "the settings screen opened";
    }

    // Arguments of every call of `op` the camera recorded, in order.
    QJsonArray cameraCalls(const QString& op) const
    {
        QJsonArray args;
        for (const QJsonValue& call : camtest::callLog(window->cammerWidgets[0]->pCamera)) {
            const QJsonObject c = call.toObject();
            if (c.value(QLatin1String("op")).toString() == op)
                args.append(c.value(QLatin1String("args")));
        }
        return args;
    }

    // The exposure of camera 1 as "PARAM.db" holds it, read by sqlite3.
    int storedExposure() const
    {
        const QStringList rows = camtest::sqlite(
            programDir.filePath(QStringLiteral("PARAM.db")),
            QStringLiteral("select json_extract(value, '$.cameras[0].exposeTime') from sysparam where name='paramsjson';"));
        bool ok = false;
        const int exposure = rows.size() == 1 ? rows.first().toInt(&ok) : -1;
        return ok ? exposure : -1;
    }

    qntest::FakeAccountGuard guard;
    WizardParaWidget* screen = nullptr;
    DrawROIWidget* editor = nullptr;
};

TEST_F(SettingsEndToEndTest, ExposureEditedOnTheCameraPageReachesCameraAndDatabase)
{
    start();
    ASSERT_EQ(storedExposure(), 30);

    openSettings();
    EXPECT_EQ(screen->curPage, 0);
    qntest::tap(screen->btnToCamera);
    ASSERT_EQ(screen->curPage, 1);
    ASSERT_TRUE(screen->eBoxExposeTime->isVisible());
    EXPECT_EQ(screen->eBoxExposeTime->value(), 30);

    const int before = cameraCalls(QStringLiteral("SetExposeTime")).size();
    qntest::tap(screen->eBoxExposeTime->addOneKey());
    EXPECT_EQ(screen->eBoxExposeTime->value(), 31);
    // Previewed on the camera from the working copy; the live set waits.
    const QJsonArray previewed = cameraCalls(QStringLiteral("SetExposeTime"));
    ASSERT_EQ(previewed.size(), before + 1);
    EXPECT_EQ(previewed.last(), QJsonArray{31});
    EXPECT_EQ(bak.exposeTime[0], 31);
    EXPECT_EQ(live.exposeTime[0], 30);
    EXPECT_EQ(storedExposure(), 30);

    qntest::prompts().expectQuestion(true);
    qntest::tap(screen->btnAccept);
    QApplication::processEvents();

    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(live.exposeTime[0], 31);
    EXPECT_EQ(storedExposure(), 31);
    // Nothing set the camera back after the confirmation.
    EXPECT_EQ(cameraCalls(QStringLiteral("SetExposeTime")).last(), QJsonArray{31});
    EXPECT_TRUE(qntest::waitFor([&] {
        return rows(QStringLiteral("SELECT remarks FROM RECORD WHERE recordtype='set';"))
            .contains(QStringLiteral("修改了系统参数，1号相机曝光时间从30改为31"));
    })) << rows(QStringLiteral("SELECT recordtype, remarks FROM RECORD;")).join('\n').toStdString();
}

// An NG alarm hides the screen while an exposure is tried on the camera:
// nobody confirmed it, so the camera goes back to the live set's value and
// a later confirm without edits leaves it there.
TEST_F(SettingsEndToEndTest, PreviewIsSetBackWhenAnAlarmHidesTheScreen)
{
    setMode(0);
    live.trigInDelay[0] = 0;
    live.trigInDelay[1] = 0;
    start();
    openSettings();
    qntest::tap(screen->btnToCamera);
    ASSERT_EQ(screen->curPage, 1);
    screen->eBoxExposeTime->setValue(45);
    ASSERT_EQ(cameraCalls(QStringLiteral("SetExposeTime")).last(), QJsonArray{45}) << "previewed";

    waitAtRest();
    addFailingRoi(0, 1);
    pulse(0);
    ASSERT_TRUE(qntest::waitFor([&] { return window->alarmState == 2; }, 5000)) << "the alarm is raised";
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(cameraCalls(QStringLiteral("SetExposeTime")).last(), QJsonArray{30});

    // Cleared from the editor's own button: every camera passed.
    ASSERT_TRUE(editor->btnNoCheck->isVisible());
    qntest::prompts().expectQuestion(true);
    qntest::tap(editor->btnNoCheck);
    ASSERT_TRUE(qntest::waitFor([&] { return window->alarmState != 2; }, 5000));
    qntest::prompts().verifyAndReset();

    openSettings();
    EXPECT_EQ(screen->eBoxExposeTime->value(), 30);
    qntest::tap(screen->btnAccept);  // nothing edited: no question
    QApplication::processEvents();
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(live.exposeTime[0], 30);
    EXPECT_EQ(storedExposure(), 30);
    EXPECT_EQ(cameraCalls(QStringLiteral("SetExposeTime")).last(), QJsonArray{30});
}

}  // namespace
