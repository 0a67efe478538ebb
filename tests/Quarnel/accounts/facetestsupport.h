#pragma once

// What the face tests share: an untrained descriptor model written once per
// test process into a temporary folder and linked into each program folder,
// the recogniser's signal types, made pictures, running one job, and the
// simulated face camera.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMetaType>
#include <QtCore/QRect>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVector>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "camerainterface.h"  // cv::Mat as a meta type
#include "cameratestsupport.h"
#include "facerecognize.h"
#include "tempprogramdir.h"
#include "waitfor.h"

namespace facetest {

inline void registerFaceTypes()
{
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<QVector<double>>("QVector<double>");
    qRegisterMetaType<QVector<QRect>>("QVector<QRect>");
}

// The descriptor model of this process (about 31 MB, made once).
inline QString untrainedModel()
{
    // Removed with its folder when the process ends.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quarnel-facemodel-XXXXXX"));
    static const QString file = [] {
        const QString path = folder.filePath(QString::fromLatin1(FaceRecognize::kDescriptorModel));
        return folder.isValid() && writeUntrainedDescriptorModel(path) ? path : QString();
    }();
    return file;
}

// Puts the model into the program folder under its station name.
inline bool installModel(const qntest::TempProgramDir& dir)
{
    const QString model = untrainedModel();
    return !model.isEmpty()
           && QFile::link(model, dir.filePath(QString::fromLatin1(FaceRecognize::kDescriptorModel)));
}

// A picture with structure everywhere (so that different regions give
// different chips), the same for the same seed.
inline cv::Mat madePicture(int width, int height, int seed)
{
    cv::Mat picture(height, width, CV_8UC3);
    cv::RNG rng(static_cast<uint64_t>(seed));
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(picture, picture, cv::Size(9, 9), 3);
    for (int i = 0; i < 40; ++i) {
        cv::circle(picture, cv::Point(rng.uniform(0, width), rng.uniform(0, height)), rng.uniform(5, 60),
                   cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)), -1);
    }
    return picture;
}

// A detector that "finds" the given faces in any frame.
inline FaceRecognize::Detector fixedFaces(QVector<QRect> faces)
{
    return [faces](const cv::Mat&) { return faces; };
}

// What one job sent.
struct JobResult
{
    int dataSignals = 0;
    int positionSignals = 0;
    QVector<double> descriptors;
    QVector<QRect> positions;
    QVector<QRect> reported;  // of sigFacePosition
    cv::Mat frame;
};

// Offers `frame` and waits until the job has answered and the recogniser is
// free again (a failed job must free it too).
inline JobResult runOne(FaceRecognize& recogniser, const cv::Mat& frame, int timeoutMs = 60000)
{
    QSignalSpy data(&recogniser, &FaceRecognize::sigRecognizeData);
    QSignalSpy reported(&recogniser, &FaceRecognize::sigFacePosition);
    recogniser.face_recognize(frame);
    const bool done = qntest::waitFor([&] { return data.count() >= 1 && !FaceRecognize::isBusy(); }, timeoutMs);
    EXPECT_TRUE(done) << "the job did not answer or kept the recogniser busy";
    recogniser.waitForJob();
    QCoreApplication::processEvents();
    JobResult result;
    result.dataSignals = data.count();
    result.positionSignals = reported.count();
    if (!data.isEmpty()) {
        result.descriptors = data.at(0).at(0).value<QVector<double>>();
        result.positions = data.at(0).at(1).value<QVector<QRect>>();
        result.frame = data.at(0).at(2).value<cv::Mat>();
    }
    if (!reported.isEmpty())
        result.reported = reported.at(0).at(0).value<QVector<QRect>>();
    return result;
}

// The one camera the simulated face plug-in finds with the configuration in
// the program folder; null, with a failure, when the plug-in does not load or
// finds no camera or more than one.
inline std::unique_ptr<CameraInterface> simFaceCamera()
{
    CameraInterface* plugin = camtest::loadPlugin(camtest::kSimFacePlugin);
    EXPECT_NE(plugin, nullptr);
    if (!plugin)
        return nullptr;
    const QVector<cameraInfo> found = plugin->FindCameras();
    EXPECT_EQ(found.size(), 1);
    if (found.size() != 1)
        return nullptr;
    return std::unique_ptr<CameraInterface>(plugin->CreateNewCamera(found.first()));
}

}  // namespace facetest
