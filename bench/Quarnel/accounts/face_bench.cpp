// The still test's GetPSNR against cv::PSNR on the centre half of a 1280 x 960
// colour frame (goal: at most 1.5 times cv::PSNR), and one face job on that
// picture (goal: 3 a second on 2 cores; run under `taskset -c 0,1`):
// - without a face, dlib's detector finding none (what every still picture
//   of an empty station costs);
// - with one face: the detector, then landmarks, chip and the descriptor
//   network (the untrained model of the station's network type, written to
//   a temporary folder at start; the weights do not change the cost).
//   bench_accounts_face [benchmark options]
#include <cmath>
#include <cstdio>

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "facerecognize.h"
#include "platformpaths.h"
#include "timingreporter.h"

namespace {

constexpr double kPsnrRatioGoal = 1.5;
constexpr double kJobsPerSecondGoal = 3.0;

cv::Mat gPicture;  // the centre half of the frame
cv::Mat gMoved;    // the same a little later: noise added
FaceRecognize* gRecogniser = nullptr;

cv::Mat makeFrame()
{
    cv::Mat frame(960, 1280, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(frame, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(frame, frame, cv::Size(15, 15), 5);
    for (int i = 0; i < 60; ++i)
        cv::circle(frame, cv::Point(rng.uniform(0, 1280), rng.uniform(0, 960)), rng.uniform(10, 120),
                   cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)), -1);
    return frame;
}

void BM_GetPSNR(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GetPSNR(gPicture, gMoved));
}

void BM_CvPSNR(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::PSNR(gPicture, gMoved));
}

// One job from the offer to its answer, as the face dialog waits for it.
int runJob()
{
    QSemaphore answered;
    int values = -1;
    const auto connection = QObject::connect(
        gRecogniser, &FaceRecognize::sigRecognizeData, gRecogniser,
        [&](QVector<double> descriptors, QVector<QRect>, cv::Mat) {
            values = descriptors.size();
            answered.release();
        },
        Qt::DirectConnection);
    gRecogniser->face_recognize(gPicture);
    answered.acquire();
    gRecogniser->waitForJob();
    QObject::disconnect(connection);
    return values;
}

void BM_FaceJobNoFace(benchmark::State& state)
{
    gRecogniser->setDetector(FaceRecognize::frontalFaceDetector());
    for (auto _ : state) {
        if (runJob() != 0)
            state.SkipWithError("a face was found in the faceless picture");
    }
}

void BM_FaceJobOneFace(benchmark::State& state)
{
    // The real detector runs; the face a person would show is added to what
    // it finds in the made picture.
    const FaceRecognize::Detector hog = FaceRecognize::frontalFaceDetector();
    gRecogniser->setDetector([hog](const cv::Mat& frame) {
        QVector<QRect> faces = hog(frame);
        faces.append(QRect(200, 300, 240, 240));
        return faces;
    });
    for (auto _ : state) {
        if (runJob() != FaceRecognize::kDescriptorSize)
            state.SkipWithError("the face gave no descriptor");
    }
}

bool check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("quarnel.accounts.face.info=false"));

    const cv::Mat frame = makeFrame();
    gPicture = frame(cv::Rect(frame.cols / 4, 0, frame.cols / 2, frame.rows)).clone();
    cv::Mat noise(gPicture.size(), CV_8UC3);
    cv::randn(noise, 0, 3);
    cv::add(gPicture, noise, gMoved);

    QTemporaryDir folder;
    PlatformPaths::setProgramDir(folder.path());
    bool ok = check(writeUntrainedDescriptorModel(folder.filePath(FaceRecognize::kDescriptorModel)),
                    "descriptor model written");
    FaceRecognize recogniser;
    recogniser.init();
    gRecogniser = &recogniser;
    ok &= check(recogniser.modelsLoaded(), "face models loaded");
    ok &= check(std::abs(GetPSNR(gPicture, gMoved) - cv::PSNR(gPicture, gMoved)) < 1e-6, "GetPSNR equals cv::PSNR");
    if (!ok)
        return 1;

    benchmark::RegisterBenchmark("BM_GetPSNR", BM_GetPSNR);
    benchmark::RegisterBenchmark("BM_CvPSNR", BM_CvPSNR);
    benchmark::RegisterBenchmark("BM_FaceJobNoFace", BM_FaceJobNoFace)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FaceJobOneFace", BM_FaceJobOneFace)->UseRealTime()->Unit(benchmark::kMillisecond);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = reporter.time("BM_GetPSNR");
    const double theirs = reporter.time("BM_CvPSNR");
    if (ours > 0 && theirs > 0)
        std::printf("GetPSNR / cv::PSNR: %.2f (goal <= %.1f) on %d x %d\n", ours / theirs, kPsnrRatioGoal,
                    gPicture.cols, gPicture.rows);
    for (const char* name : {"BM_FaceJobNoFace", "BM_FaceJobOneFace"}) {
        const double ms = reporter.time(name);
        if (ms > 0)
            std::printf("%s: %.1f ms a job, %.1f jobs a second (goal %.0f)\n", name, ms, 1000.0 / ms,
                        kJobsPerSecondGoal);
    }
    return 0;
}
