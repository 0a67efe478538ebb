// The management screen's face-camera settings against the simulated face
// camera: every change reaches the camera at once, only a confirmed dialog
// is stored, and the camera is closed again when the dialog ends.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QTableWidget>

#include <gtest/gtest.h>

#include <memory>

#include "accountmanager.h"
#include "accountmanager_dialogs.h"
#include "accountscreentest.h"
#include "camerainterface.h"
#include "cameratestsupport.h"
#include "colorbutton.h"
#include "editbox.h"
#include "facetestsupport.h"
#include "testsupport.h"

namespace {

using qntest::tap;
using qntest::whenShown;

class ManagementCameraTest : public qntest::AccountScreenTest
{
protected:
    void SetUp() override
    {
        AccountScreenTest::SetUp();
        facetest::registerFaceTypes();
        config = std::make_unique<camtest::SimConfig>(
            programDir, QJsonObject{{"face", QJsonObject{{"cameras", QJsonArray{camtest::simCamera(
                                                              "FACE-0002", QJsonObject{{"width", 320},
                                                                                       {"height", 240},
                                                                                       {"color", true},
                                                                                       {"fps", 20}})}}}}});
        camera = facetest::simFaceCamera();
        ASSERT_NE(camera, nullptr);
        manager->slotFindCamera(camera.get());
    }
    void TearDown() override
    {
        if (manager)
            manager->faceCamera = nullptr;
        camera.reset();
        config.reset();
        AccountScreenTest::TearDown();
    }

    // The camera calls since the last look, as "op(args)".
    QStringList newCalls()
    {
        QStringList calls;
        const QJsonArray log = camtest::callLog(camera.get());
        for (int i = _seen; i < log.size(); ++i) {
            const QJsonObject call = log.at(i).toObject();
            QStringList args;
            for (const QJsonValue& a : call.value(QStringLiteral("args")).toArray())
                args << QString::number(a.toInt());
            calls << call.value(QStringLiteral("op")).toString() + QLatin1Char('(') + args.join(QLatin1Char(','))
                         + QLatin1Char(')');
        }
        _seen = log.size();
        return calls;
    }

    std::unique_ptr<camtest::SimConfig> config;
    std::unique_ptr<CameraInterface> camera;
    int _seen = 0;
};

TEST_F(ManagementCameraTest, ExposureActsOnTheCameraAtOnceAndOnlyConfirmedValuesAreStored)
{
    AccountManagerDlg screen(manager->accountInfos, nullptr);
    screen.show();
    newCalls();

    QStringList whileOpen;
    whenShown<CameraParamDlg>([&](CameraParamDlg* settings) {
        newCalls();
        tap(settings->field(QStringLiteral("exposeTime"))->addOneKey());
        tap(settings->field(QStringLiteral("gamma"))->subOneKey());
        whileOpen = newCalls();
        EXPECT_TRUE(camera->IsCameraConnect());
        tap(buttonWithText(settings, QCoreApplication::translate("CameraParamDlg", "取消")));
    });
    tap(button(&screen, QCoreApplication::translate("AccountManagerDlg", "相机设置")));

    // Stored 45 and 110: one step up and one down, sent before any confirmation.
    EXPECT_TRUE(whileOpen.contains(QStringLiteral("SetParams(8,46)"))) << whileOpen.join(' ').toStdString();
    EXPECT_TRUE(whileOpen.contains(QStringLiteral("SetExposeTime(46)")));
    EXPECT_LT(whileOpen.indexOf(QStringLiteral("SetParams(8,46)")), whileOpen.indexOf(QStringLiteral("SetExposeTime(46)")));
    EXPECT_TRUE(whileOpen.contains(QStringLiteral("SetGamma(109)")));
    EXPECT_FALSE(camera->IsCameraConnect());
    EXPECT_EQ(manager->exposeTime, 45);
    EXPECT_EQ(manager->gamma, 110);

    whenShown<CameraParamDlg>([&](CameraParamDlg* settings) {
        tap(settings->field(QStringLiteral("sharp"))->addOneKey());
        tap(buttonWithText(settings, QCoreApplication::translate("CameraParamDlg", "确定")));
    });
    tap(button(&screen, QCoreApplication::translate("AccountManagerDlg", "相机设置")));
    EXPECT_EQ(manager->sharp, 61);
    EXPECT_EQ(manager->exposeTime, 45);
    EXPECT_FALSE(camera->IsCameraConnect());
    // Stored, not only held: a fresh load reads it back.
    manager->sharp = 0;
    manager->laodParamFromDB();
    EXPECT_EQ(manager->sharp, 61);
}

TEST_F(ManagementCameraTest, DeletingAFaceAsksFirstThenDropsDataAndSnapshot)
{
    AccountInfo op;
    op.reset();
    op.name = op.alias = QStringLiteral("op1");
    op.accounttype = operatorAccount;
    op.password = QStringLiteral("1");
    op.resetAllPermission();
    manager->addAccountInfo(op);
    manager->modifyAccountInfoFaceData(QStringLiteral("op1"), QVector<double>(128, 0.5));
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("account")));
    QImage earlier(64, 48, QImage::Format_RGB32);
    earlier.fill(Qt::blue);
    ASSERT_TRUE(earlier.save(QStringLiteral("account/op1.bmp")));

    AccountManagerDlg screen(manager->accountInfos, nullptr);
    screen.show();
    QWidget* cell = nullptr;
    for (int row = 0; row < screen.table()->rowCount(); ++row) {
        if (screen.table()->item(row, 0)->text() == QLatin1String("op1"))
            cell = screen.table()->cellWidget(row, 3);
    }
    ASSERT_NE(cell, nullptr);

    bool sawEarlier = false;
    bool ran = false;
    whenShown<AccountFaceRecognizeDlg>([&](AccountFaceRecognizeDlg* enrol) {
        sawEarlier = !enrol->snapshotImage().isNull();
        EXPECT_TRUE(camera->IsCameraConnect());
        qntest::prompts().expectQuestion(false);
        tap(enrol->deleteButton());
        EXPECT_EQ(manager->getAccountInfoFromName(QStringLiteral("op1")).faceData.size(), 128);
        EXPECT_TRUE(QFile::exists(QStringLiteral("account/op1.bmp")));

        qntest::prompts().expectQuestion(true);
        tap(enrol->deleteButton());
        EXPECT_TRUE(manager->getAccountInfoFromName(QStringLiteral("op1")).faceData.isEmpty());
        EXPECT_FALSE(QFile::exists(QStringLiteral("account/op1.bmp")));
        EXPECT_TRUE(enrol->snapshotImage().isNull());
        ran = true;
        tap(enrol->exitButton());
    });
    tap(button(cell, QCoreApplication::translate("AccountManagerDlg", "人脸信息")));
    ASSERT_TRUE(qntest::waitFor([&] { return ran; }));
    EXPECT_TRUE(sawEarlier);
    const QString question = QCoreApplication::translate("AccountManagerDlg", "确定要删除该账号人脸数据吗？");
    EXPECT_EQ(qntest::prompts().shownTexts(), (QStringList{question, question}));
    EXPECT_TRUE(qntest::waitFor([&] { return !camera->IsCameraConnect(); }));
    // The stored row lost the face too.
    manager->loadAccountInfoFromDB();
    EXPECT_TRUE(manager->getAccountInfoFromName(QStringLiteral("op1")).faceData.isEmpty());
}

}  // namespace
