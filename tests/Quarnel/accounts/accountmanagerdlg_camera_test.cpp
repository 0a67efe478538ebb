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
#include "accountmanager_face.h"
#include "accountscreentest.h"
#include "camerainterface.h"
#include "cameratestsupport.h"
#include "colorbutton.h"
#include "editbox.h"
#include "facerecognize.h"
#include "facetestsupport.h"
#include "globals.h"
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
        // Enrolment needs the face models.
        ASSERT_TRUE(facetest::installModel(programDir));
        recogniser = std::make_unique<FaceRecognize>();
        recogniser->init();
        ASSERT_TRUE(recogniser->modelsLoaded());
        manager->faceRecognize = recogniser.get();
    }
    void TearDown() override
    {
        if (manager) {
            manager->faceCamera = nullptr;
            manager->faceRecognize = nullptr;
        }
        recogniser.reset();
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
    std::unique_ptr<FaceRecognize> recogniser;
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

// 人脸信息 says why it cannot enrol instead of doing nothing or opening an
// enrolment that can never work: a stored name that fails the rule (from an
// older file), or face models that are not there. The camera stays closed.
TEST_F(ManagementCameraTest, FaceButtonSaysWhyItCannotEnrolAndLeavesTheCameraAlone)
{
    AccountInfo odd;
    odd.reset();
    odd.name = odd.alias = QStringLiteral("a/b");
    odd.accounttype = operatorAccount;
    odd.password = QStringLiteral("x");
    odd.resetAllPermission();
    manager->accountInfos.append(odd);
    FaceRecognize withoutModels;

    struct Row
    {
        const char* row;
        const char* name;
        bool models;
        int message;
    };
    for (const Row& r : {Row{"unsafe stored name", "a/b", true, 685}, Row{"no face models", "admin", false, 752}}) {
        SCOPED_TRACE(r.row);
        manager->faceRecognize = r.models ? recogniser.get() : &withoutModels;
        AccountManagerDlg screen(manager->accountInfos, nullptr);
        screen.show();
        QWidget* cell = nullptr;
        for (int row = 0; row < screen.table()->rowCount(); ++row) {
            if (screen.table()->item(row, 0)->text() == QLatin1String(r.name))
                cell = screen.table()->cellWidget(row, 3);
        }
        ASSERT_NE(cell, nullptr);
        newCalls();
        qntest::LogCapture logs;
        qntest::prompts().expectMessage();
        tap(button(cell, QCoreApplication::translate("AccountManagerDlg", "人脸信息")));
        ASSERT_TRUE(qntest::waitFor([] { return qntest::prompts().pending() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(r.message)});
        qntest::prompts().verifyAndReset();
        EXPECT_TRUE(newCalls().isEmpty());
        EXPECT_FALSE(camera->IsCameraConnect());
        if (r.message == 685) {
            EXPECT_TRUE(logs.contains(QStringLiteral("a/b"))) << logs.dump();
        }
        EXPECT_FALSE(QDir(QStringLiteral("account")).exists());
    }
    manager->faceRecognize = recogniser.get();
}

}  // namespace
