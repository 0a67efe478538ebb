/*
 * Tests three pieces of the face login code: GetPSNR's picture comparison, FaceMatch's choice of
 * the nearest stored descriptor, and the FaceRecognize recogniser. The recogniser tests run on a
 * ProgramDirTest fixture whose programDir decides which model files init() finds. A job is started
 * with runOne or face_recognize, and its result is read from the signals it emits, collected in a
 * JobResult. The tests check that any finished job, whether it succeeded or failed, answers
 * exactly once and clears the static busy flag so the next frame is taken.
 */
#include <QtCore/QFileInfo>
#include <QtCore/QSemaphore>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include <dlib/error.h>

#include "accountmanager.h"
#include "facerecognize.h"
#include "facetestsupport.h"
#include "platformpaths.h"
#include "testsupport.h"

namespace {

using facetest::JobResult;
using facetest::runOne;

// ---- GetPSNR ----

struct PsnrCase
{
    const char* row;
    std::function<void(cv::Mat&, cv::Mat&)> make;
    double expected;  // NaN: compare with cv::PSNR
};

TEST(GetPsnr, AgreesWithOpenCvAndTheKnownValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each maker fills a with uniform values and adds normal noise of deviation 12, seeded so
    // every run sees the same pictures; for 8-bit types cv::add saturates, so b stays in range and
    // the PSNR lands near 20*log10(255/12), about 26.5.
    const auto noisy = [](int type, int seed) {
        return [type, seed](cv::Mat& a, cv::Mat& b) {
            cv::RNG rng(static_cast<uint64_t>(seed));
            a.create(120, 160, type);
            rng.fill(a, cv::RNG::UNIFORM, 0, 256);
            cv::Mat noise(a.size(), type);
            rng.fill(noise, cv::RNG::NORMAL, 0, 12);
            cv::add(a, noise, b);
        };
    };
    // The exact values use a peak of 255 squared, 65025: an error of one on every element gives a
    // mean squared error of 1, so 10*log10(65025), about 48.13.
    const PsnrCase cases[] = {
        {"colour picture and a noisy copy", noisy(CV_8UC3, 1), nan},
        {"grey picture and a noisy copy", noisy(CV_8UC1, 2), nan},
        {"identical pictures", [](cv::Mat& a, cv::Mat& b) { a = cv::Mat(48, 64, CV_8UC3, cv::Scalar(7, 99, 200)); b = a.clone(); },
         inf},
        {"every element off by one",
         [](cv::Mat& a, cv::Mat& b) {
             a = cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30));
             b = cv::Mat(48, 64, CV_8UC3, cv::Scalar(11, 19, 31));
         },
         10.0 * std::log10(65025.0)},
        {"float pictures off by one",
         [](cv::Mat& a, cv::Mat& b) {
             // The float pictures expect the same value as the 8-bit ones, so the peak stays 255
             // whatever the element type.
             a = cv::Mat(8, 8, CV_32FC3, cv::Scalar(10, 20, 30));
             b = cv::Mat(8, 8, CV_32FC3, cv::Scalar(9, 21, 29));
         },
         10.0 * std::log10(65025.0)},
        {"four channels differing in the fourth only",
         [](cv::Mat& a, cv::Mat& b) {
             // An infinite result here means a difference only in the fourth channel counts as no
             // error at all.
             a = cv::Mat(8, 8, CV_8UC4, cv::Scalar(1, 2, 3, 0));
             b = cv::Mat(8, 8, CV_8UC4, cv::Scalar(1, 2, 3, 255));
         },
         inf},
        // Squared error 3 x 4 per pixel over 4 channels: mean 3.
        {"four channels, colour off by two",
         [](cv::Mat& a, cv::Mat& b) {
             a = cv::Mat(8, 8, CV_8UC4, cv::Scalar(10, 10, 10, 0));
             b = cv::Mat(8, 8, CV_8UC4, cv::Scalar(12, 8, 12, 0));
         },
         10.0 * std::log10(65025.0 / 3.0)},
    };
    for (const PsnrCase& c : cases) {
        SCOPED_TRACE(c.row);
        cv::Mat a, b;
        c.make(a, b);
        const double psnr = GetPSNR(a, b);
        // NaN rows have no closed form and are checked against OpenCV and a plausible range;
        // infinite rows need positive infinity, so a negative or NaN result fails.
        if (std::isnan(c.expected)) {
            EXPECT_NEAR(psnr, cv::PSNR(a, b), 1e-9);
            EXPECT_GT(psnr, 20.0);
            EXPECT_LT(psnr, 40.0);
        } else if (std::isinf(c.expected)) {
            EXPECT_TRUE(std::isinf(psnr) && psnr > 0) << psnr;
        } else {
            EXPECT_NEAR(psnr, c.expected, 1e-9);
        }
    }
    // Adding Scalar::all(1) raises every channel by one, so this is the off-by-one case again
    // through the other constructor, about 48.13.
    cv::Mat a(48, 64, CV_8UC3, cv::Scalar::all(0));
    EXPECT_NEAR(GetPSNR(a, a + cv::Scalar::all(1)), 48.13, 0.005);
}

TEST(GetPsnr, RefusesPicturesOfAnotherSizeOrType)
{
    const cv::Mat a(48, 64, CV_8UC3, cv::Scalar::all(0));
    // A different width and a different channel count must each throw rather than compare
    // unrelated buffers.
    EXPECT_THROW(GetPSNR(a, cv::Mat(48, 32, CV_8UC3, cv::Scalar::all(0))), cv::Exception);
    EXPECT_THROW(GetPSNR(a, cv::Mat(48, 64, CV_8UC1, cv::Scalar::all(0))), cv::Exception);
}

// ---- Matching ----

QVector<double> face(double base = 0.5)
{
    return QVector<double>(FaceRecognize::kDescriptorSize, base);
}

// Changing one element by delta puts the result exactly |delta| from face(base), which lets the
// rows set distances exactly.
QVector<double> offBy(double delta, int index = 7, double base = 0.5)
{
    QVector<double> f = face(base);
    f[index] += delta;
    return f;
}

struct MatchCase
{
    const char* row;
    QVector<double> descriptor;
    QVector<QVector<double>> stored;
    int expected;
};

TEST(FaceMatching, NearestStoredFaceWithinTheDistanceLaterOnATie)
{
    const QVector<double> probe = face(0.0);
    const QVector<double> twoFaces = face(0.0) + face(0.0);
    // The rows assume a descriptor of 128 values: twoFaces has 256, shortFace 127.
    const QVector<double> shortFace = face(0.0).mid(0, 127);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rows pin the threshold as inclusive at 0.25. Spreading 0.25/sqrt(128)*0.999 over all 128
    // values gives a distance of 0.24975, just inside. Equal distances pick the later index. A NaN
    // value makes every comparison false, so nothing matches.
    const MatchCase cases[] = {
        {"exactly 0.25 away matches", probe, {offBy(0.25, 3, 0.0)}, 0},
        {"0.2500001 away does not", probe, {offBy(0.2500001, 3, 0.0)}, -1},
        {"spread over many values", probe, {QVector<double>(128, 0.25 / std::sqrt(128.0) * 0.999)}, 0},
        {"the nearer one wins", probe, {offBy(0.2, 1, 0.0), offBy(0.1, 2, 0.0), offBy(0.15, 3, 0.0)}, 1},
        {"a tie goes to the later account", probe, {offBy(0.1, 1, 0.0), offBy(-0.1, 9, 0.0)}, 1},
        {"a farther later one does not replace", probe, {offBy(0.1, 1, 0.0), offBy(0.2, 9, 0.0)}, 0},
        {"no face stored is skipped", probe, {QVector<double>(), probe}, 1},
        {"127 stored values never match", probe, {shortFace}, -1},
        {"256 stored values never match", probe, {twoFaces}, -1},
        {"the odd lengths are skipped, not fatal", probe, {shortFace, twoFaces, offBy(0.2, 0, 0.0)}, 2},
        {"a descriptor of two faces matches nothing", twoFaces, {probe, twoFaces}, -1},
        {"an empty descriptor matches nothing", QVector<double>(), {QVector<double>()}, -1},
        {"not a number matches nothing", offBy(nan, 0, 0.0), {probe}, -1},
        {"nothing stored", probe, {}, -1},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.row);
        double best = -1.0;
        // best receives the distance of the chosen entry; it is checked only when a match is
        // expected, because the test sets no value for the no-match case.
        EXPECT_EQ(FaceMatch::nearest(c.descriptor, c.stored, &best), c.expected);
        if (c.expected >= 0) {
            EXPECT_NEAR(best, FaceMatch::distance(c.descriptor, c.stored.at(c.expected)), 0.0);
        }
    }
    // The distance is compared for exact equality, so a single offset of 0.25 must come back as
    // exactly 0.25.
    EXPECT_EQ(FaceMatch::distance(probe, offBy(0.25, 3, 0.0)), 0.25);
    // Descriptors of different lengths give a negative distance, which is how nearest can skip
    // them.
    EXPECT_LT(FaceMatch::distance(probe, shortFace), 0.0);
}

// ---- The recogniser ----

class FaceRecogniserTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        facetest::registerFaceTypes();
    }
    // A recogniser with both models: the untrained network from the program
    // folder and the system's landmarks.
    void loadModels(FaceRecognize& recogniser)
    {
        // These ASSERTs end only this helper on failure, not the calling test, so later checks may
        // still run after a failed load.
        ASSERT_TRUE(facetest::installModel(programDir));
        recogniser.init();
        ASSERT_TRUE(recogniser.modelsLoaded());
    }
};

TEST_F(FaceRecogniserTest, ModelsComeFromTheProgramFolderWithTheLandmarksElseFromTheSystem)
{
    FaceRecognize recogniser;
    {
        // The missing trained model is named once, with where it belongs.
        qntest::LogCapture logs;
        // The program folder is still empty here, so the descriptor model is missing; exactly one
        // log line names it, with its full path in the program folder.
        recogniser.init();
        EXPECT_FALSE(recogniser.modelsLoaded()) << "no descriptor model in the program folder";
        const QStringList lines = logs.messages().filter(QString::fromLatin1(FaceRecognize::kDescriptorModel));
        ASSERT_EQ(lines.size(), 1) << logs.dump();
        EXPECT_TRUE(lines.first().contains(PlatformPaths::programPath(FaceRecognize::kDescriptorModel)))
            << lines.first().toStdString();
    }
    // An account manager without the models offers no face login, whatever
    // its settings say.
    AccountManager accounts;
    // Face login needs a recogniser whose models are loaded; the isUseFace setting alone is not
    // enough, and a null recogniser also gives false.
    accounts.isUseFace = true;
    accounts.faceRecognize = &recogniser;
    EXPECT_FALSE(accounts.faceLoginAvailable());
    accounts.faceRecognize = nullptr;
    EXPECT_FALSE(accounts.faceLoginAvailable());

    loadModels(recogniser);
    accounts.faceRecognize = &recogniser;
    EXPECT_TRUE(accounts.faceLoginAvailable());
    accounts.faceRecognize = nullptr;
    EXPECT_EQ(recogniser.descriptorModelPath(), PlatformPaths::programPath(FaceRecognize::kDescriptorModel));
    // The system directory and the file name are joined with nothing added between them.
    EXPECT_EQ(recogniser.landmarkModelPath(),
              QString::fromLatin1(FaceRecognize::kSystemModelDir) + FaceRecognize::kLandmarkModel);
    // A size above 20 MB shows that a full network file was installed, not a placeholder.
    EXPECT_GT(QFileInfo(recogniser.descriptorModelPath()).size(), 20 * 1000 * 1000);

    // A landmark file in the program folder comes first, also when it is
    // damaged: nothing is loaded then, and the failure names the file.
    ASSERT_TRUE(programDir.writeFile(FaceRecognize::kLandmarkModel, QByteArray(4096, 'x')));
    {
        qntest::LogCapture logs;
        FaceRecognize damaged;
        damaged.init();
        EXPECT_FALSE(damaged.modelsLoaded());
        EXPECT_FALSE(logs.messages().filter(QString::fromLatin1(FaceRecognize::kLandmarkModel)).isEmpty())
            << logs.messages().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(FaceRecogniserTest, DamagedDescriptorModelLoadsNeitherModel)
{
    // Both an empty file and 100000 bytes of 0x07 must fail, and after a failure the descriptor
    // model path is cleared rather than left pointing at the bad file.
    for (const QByteArray& content : {QByteArray(), QByteArray(100000, '\x07')}) {
        SCOPED_TRACE(content.size());
        ASSERT_TRUE(programDir.writeFile(FaceRecognize::kDescriptorModel, content));
        FaceRecognize recogniser;
        recogniser.init();
        EXPECT_FALSE(recogniser.modelsLoaded());
        EXPECT_TRUE(recogniser.descriptorModelPath().isEmpty());
    }
}

TEST_F(FaceRecogniserTest, FrameWithoutFaceGivesOneEmptyAnswerAndNoPositions)
{
    FaceRecognize recogniser;
    loadModels(recogniser);
    // With the default detector this generated picture contains no face, so the job answers with
    // empty data and sends no position signal.
    const cv::Mat frame = facetest::madePicture(640, 480, 3);
    const JobResult r = runOne(recogniser, frame);
    EXPECT_EQ(r.dataSignals, 1);
    EXPECT_EQ(r.positionSignals, 0);
    EXPECT_TRUE(r.descriptors.isEmpty());
    EXPECT_TRUE(r.positions.isEmpty());
    // The frame comes back as given, pixels shared.
    EXPECT_EQ(r.frame.data, frame.data);
}

TEST_F(FaceRecogniserTest, TwoFacesGiveTwoDescriptorsInTheDetectorsOrder)
{
    FaceRecognize recogniser;
    loadModels(recogniser);
    // Two 160x160 rectangles given by their corners; descriptors must come back concatenated in
    // this order, 256 values in all.
    const QVector<QRect> faces{QRect(QPoint(300, 60), QPoint(459, 219)), QRect(QPoint(40, 200), QPoint(199, 359))};
    recogniser.setDetector(facetest::fixedFaces(faces));
    const cv::Mat frame = facetest::madePicture(640, 480, 5);

    const JobResult r = runOne(recogniser, frame);
    EXPECT_EQ(r.dataSignals, 1);
    ASSERT_EQ(r.descriptors.size(), 2 * FaceRecognize::kDescriptorSize);
    EXPECT_EQ(r.positions, faces);
    EXPECT_EQ(r.positionSignals, 1);
    EXPECT_EQ(r.reported, faces);
    for (double v : r.descriptors)
        ASSERT_TRUE(std::isfinite(v));
    const QVector<double> first = r.descriptors.mid(0, FaceRecognize::kDescriptorSize);
    const QVector<double> second = r.descriptors.mid(FaceRecognize::kDescriptorSize);
    EXPECT_NE(first, second) << "two different faces gave the same descriptor";

    // The same face alone again: the same descriptor, so it matches itself.
    recogniser.setDetector(facetest::fixedFaces({faces.at(1)}));
    const JobResult again = runOne(recogniser, frame);
    ASSERT_EQ(again.descriptors.size(), FaceRecognize::kDescriptorSize);
    EXPECT_EQ(again.descriptors, second);
    EXPECT_EQ(FaceMatch::nearest(again.descriptors, {first, second}), 1);
}

TEST_F(FaceRecogniserTest, FrameOfferedWhileAJobRunsIsDroppedWithoutAnswer)
{
    FaceRecognize recogniser;
    QSemaphore entered, release;
    // The detector signals that it has been entered and then blocks until released, which holds
    // the first job open while the second frame is offered.
    recogniser.setDetector([&](const cv::Mat&) {
        entered.release();
        release.acquire();
        return QVector<QRect>();
    });
    QSignalSpy data(&recogniser, &FaceRecognize::sigRecognizeData);
    const cv::Mat first = facetest::madePicture(64, 48, 1);
    const cv::Mat second = facetest::madePicture(64, 48, 2);
    recogniser.face_recognize(first);
    // Wait up to ten seconds for the job to start before testing the busy flag.
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    EXPECT_TRUE(FaceRecognize::isBusy());
    // Offered while the flag is set, this frame must be dropped without starting a job and without
    // any answer.
    recogniser.face_recognize(second);
    release.release();
    ASSERT_TRUE(qntest::waitFor([&] { return data.count() >= 1 && !FaceRecognize::isBusy(); }));
    // waitForJob and then processEvents deliver any queued signal that might still arrive, so the
    // count of one really excludes an answer for the second frame.
    recogniser.waitForJob();
    QCoreApplication::processEvents();
    ASSERT_EQ(data.count(), 1);
    // The third signal argument is the frame; sharing pixel data with first shows that the answer
    // belongs to the first frame.
    EXPECT_EQ(data.at(0).at(2).value<cv::Mat>().data, first.data);
    // A count of zero means the detector was entered only for the first frame.
    EXPECT_EQ(entered.available(), 0) << "the second frame was worked on";
}

struct FailureCase
{
    const char* row;
    bool models;
    FaceRecognize::Detector detector;
    cv::Mat frame;
};

TEST_F(FaceRecogniserTest, EveryFailedJobAnswersEmptyAndFreesTheRecogniser)
{
    const QVector<QRect> oneFace{QRect(100, 100, 160, 160)};
    const cv::Mat good = facetest::madePicture(400, 300, 9);
    // Each row fails in a different place: no models loaded, a frame other than 8-bit
    // three-channel, an empty frame, or an exception of either kind thrown by the detector.
    const FailureCase cases[] = {
        {"face found without models", false, facetest::fixedFaces(oneFace), good},
        {"four-channel frame", true, facetest::fixedFaces(oneFace), cv::Mat(300, 400, CV_8UC4, cv::Scalar::all(90))},
        {"grey frame", true, facetest::fixedFaces(oneFace), cv::Mat(300, 400, CV_8UC1, cv::Scalar::all(90))},
        {"16-bit frame", true, facetest::fixedFaces(oneFace), cv::Mat(300, 400, CV_16UC3, cv::Scalar::all(90))},
        {"empty frame", true, facetest::fixedFaces(oneFace), cv::Mat()},
        {"dlib error", true, [](const cv::Mat&) -> QVector<QRect> { throw dlib::error("scanner failed"); }, good},
        {"other exception", true, [](const cv::Mat&) -> QVector<QRect> { throw std::runtime_error("odd"); }, good},
    };
    // The model is installed once, and the models flag decides whether init() loads it for that
    // row.
    ASSERT_TRUE(facetest::installModel(programDir));
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.row);
        FaceRecognize recogniser;
        if (c.models) {
            recogniser.init();
            ASSERT_TRUE(recogniser.modelsLoaded());
        }
        recogniser.setDetector(c.detector);
        qntest::LogCapture logs;
        const JobResult r = runOne(recogniser, c.frame);
        EXPECT_EQ(r.dataSignals, 1);
        EXPECT_EQ(r.positionSignals, 0);
        EXPECT_TRUE(r.descriptors.isEmpty());
        EXPECT_TRUE(r.positions.isEmpty());
        EXPECT_FALSE(FaceRecognize::isBusy());
        // Every failure must leave at least one log message.
        EXPECT_FALSE(logs.messages().isEmpty());

        // The next frame is taken and answered.
        recogniser.setDetector(facetest::fixedFaces({}));
        const JobResult next = runOne(recogniser, good);
        EXPECT_EQ(next.dataSignals, 1);
        EXPECT_EQ(next.frame.data, good.data);
    }
}

}  // namespace
