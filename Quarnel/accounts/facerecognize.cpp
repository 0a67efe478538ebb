/*
 * Finds faces in camera frames and turns each one into 128 descriptor values, and matches such
 * descriptors against stored faces. face_recognize starts at most one job at a time on Qt's global
 * thread pool, guarded by the static isWork flag that every FaceRecognize shares. The job's runJob
 * calls recognize: it finds rectangles with the replaceable _detector and, when init has loaded
 * both dlib models, places 68 landmarks, cuts an aligned 150-pixel chip and runs the residual
 * network on it. Each job ends by emitting sigRecognizeData and then clearing isWork. setDetector
 * and the destructor first wait for the running job.
 */
#include "facerecognize.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThreadPool>

#include <cmath>
#include <exception>
#include <limits>

#include <opencv2/imgproc.hpp>

// The descriptor network is the only dlib network type of the station; it
// stays in this one file because it is slow and large to compile.
#include <dlib/dnn.h>
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>

#include "platformpaths.h"

// Category for every log line in this file; its messages can be filtered by
// "quarnel.accounts.face".
Q_LOGGING_CATEGORY(lcFace, "quarnel.accounts.face")

namespace {

// The network published with "dlib_face_recognition_resnet_model_v1.dat".
template <template <int, template <typename> class, int, typename> class block, int N,
          template <typename> class BN, typename SUBNET>
using residual = dlib::add_prev1<block<N, BN, 1, dlib::tag1<SUBNET>>>;

// Downsampling residual step. The block's first convolution has stride 2, and the skipped input is
// average-pooled by 2, so both halves have the same size when add_prev2 sums them.
template <template <int, template <typename> class, int, typename> class block, int N,
          template <typename> class BN, typename SUBNET>
using residual_down =
    dlib::add_prev2<dlib::avg_pool<2, 2, 2, 2, dlib::skip1<dlib::tag2<block<N, BN, 2, dlib::tag1<SUBNET>>>>>>;

// Two 3x3 convolutions of N filters, each followed by BN, with a ReLU between them. Only the first
// one uses `stride`.
template <int N, template <typename> class BN, int stride, typename SUBNET>
using block = BN<dlib::con<N, 3, 3, 1, 1, dlib::relu<BN<dlib::con<N, 3, 3, stride, stride, SUBNET>>>>>;

// dlib::affine stands where batch normalisation was during training: a fixed scale and shift.
template <int N, typename SUBNET>
using ares = dlib::relu<residual<block, N, dlib::affine, SUBNET>>;
template <int N, typename SUBNET>
using ares_down = dlib::relu<residual_down<block, N, dlib::affine, SUBNET>>;

// Levels run from alevel4, nearest the input with 32 filters, to alevel0 with 256. Each level
// after alevel4 starts by halving the size.
template <typename SUBNET>
using alevel0 = ares_down<256, SUBNET>;
template <typename SUBNET>
using alevel1 = ares<256, ares<256, ares_down<256, SUBNET>>>;
template <typename SUBNET>
using alevel2 = ares<128, ares<128, ares_down<128, SUBNET>>>;
template <typename SUBNET>
using alevel3 = ares<64, ares<64, ares<64, ares_down<64, SUBNET>>>>;
template <typename SUBNET>
using alevel4 = ares<32, ares<32, ares<32, SUBNET>>>;

using anet_type = dlib::loss_metric<dlib::fc_no_bias<
    128, dlib::avg_pool_everything<alevel0<alevel1<alevel2<alevel3<alevel4<dlib::max_pool<
             3, 3, 2, 2,
             dlib::relu<dlib::affine<dlib::con<32, 7, 7, 2, 2, dlib::input_rgb_image_sized<150>>>>>>>>>>>>>;

// Ties the header's chip size to input_rgb_image_sized<150>, so extract_image_chip produces what
// the network takes.
static_assert(FaceRecognize::kChipSize == 150, "the network takes 150 x 150 chips");

// Returns the first candidate that is a regular file, in the given order, so the program folder
// wins over the system folder. An empty string, which init treats as missing, means none exists.
QString existingFile(const QStringList& candidates)
{
    for (const QString& file : candidates) {
        if (QFileInfo(file).isFile())
            return file;
    }
    return QString();
}

}  // namespace

// Predictor and network are kept together so that init can replace both in one move.
struct FaceRecognize::Models
{
    dlib::shape_predictor predictor;
    anet_type net;
};

// Static: a job in any FaceRecognize makes every instance drop frames until it ends.
std::atomic<bool> FaceRecognize::isWork{false};

// _models starts default-built and unused; recognize reads it only after init sets _modelsLoaded.
FaceRecognize::FaceRecognize(QObject* parent)
    : QObject(parent), _detector(frontalFaceDetector()), _models(std::make_unique<Models>())
{
}

// The job captures `this` and reads _models and _detector, so it must end before they go.
FaceRecognize::~FaceRecognize()
{
    waitForJob();
}

FaceRecognize::Detector FaceRecognize::frontalFaceDetector()
{
    // The detector keeps scratch state while it scans: one per recogniser,
    // used by one job at a time.
    auto detector = std::make_shared<dlib::frontal_face_detector>(dlib::get_frontal_face_detector());
    // The lambda holds the detector through a shared_ptr, so every copy of the returned Detector
    // uses the same dlib detector.
    return [detector](const cv::Mat& frame) {
        const dlib::cv_image<dlib::bgr_pixel> image(frame);
        QVector<QRect> faces;
        // An adjust_threshold of 0.0 keeps dlib's default decision. dlib rectangles include their
        // right and bottom edges, as QRect(QPoint, QPoint) does; a box from left 10 to right 109
        // becomes a QRect 100 wide.
        for (const dlib::rectangle& r : (*detector)(image, 0.0)) {
            faces.append(QRect(QPoint(static_cast<int>(r.left()), static_cast<int>(r.top())),
                               QPoint(static_cast<int>(r.right()), static_cast<int>(r.bottom()))));
        }
        return faces;
    };
}

void FaceRecognize::setDetector(Detector detector)
{
    waitForJob();
    _detector = std::move(detector);
}

void FaceRecognize::init()
{
    // State is reset first, so a failed re-init reports no models. With _modelsLoaded false,
    // recognize ignores whatever _models still holds.
    _modelsLoaded = false;
    _modelsState = ModelsState::Missing;
    _landmarkPath.clear();
    _descriptorPath.clear();
    // The landmark model may come from the program folder or the system dlib folder; the
    // descriptor model only from the program folder.
    const QString landmarks = existingFile({PlatformPaths::programPath(kLandmarkModel),
                                            QString::fromLatin1(kSystemModelDir) + kLandmarkModel});
    const QString descriptor = existingFile({PlatformPaths::programPath(kDescriptorModel)});
    // Without both files face login cannot work; the detector alone still
    // answers frames without a face. The trained descriptor model comes with
    // no package: say once where it belongs.
    if (landmarks.isEmpty())
        qCWarning(lcFace).noquote() << QStringLiteral("face model %1 missing: face login is off until it is in %2")
                                           .arg(QLatin1String(kLandmarkModel),
                                                PlatformPaths::programPath(kLandmarkModel));
    if (descriptor.isEmpty())
        qCWarning(lcFace).noquote() << QStringLiteral("face model %1 missing: face login is off until it is in %2")
                                           .arg(QLatin1String(kDescriptorModel),
                                                PlatformPaths::programPath(kDescriptorModel));
    if (landmarks.isEmpty() || descriptor.isEmpty())
        return;

    // Models are read into a fresh object, so a half-read pair never replaces _models.
    auto models = std::make_unique<Models>();
    // Tracks which file is being read, so the catch below names the one that failed.
    QString reading = landmarks;
    // Both files are there: whatever fails from here on is a file that
    // cannot be read as its model.
    _modelsState = ModelsState::Unreadable;
    try {
        dlib::deserialize(landmarks.toStdString()) >> models->predictor;
        // A predictor with any other landmark count is refused before the network is read.
        if (models->predictor.num_parts() != 68) {
            qCWarning(lcFace).noquote() << QStringLiteral("face model %1 has %2 landmarks, not 68: face login is off")
                                               .arg(landmarks)
                                               .arg(models->predictor.num_parts());
            return;
        }
        reading = descriptor;
        dlib::deserialize(descriptor.toStdString()) >> models->net;
    } catch (const std::exception& e) {
        qCWarning(lcFace).noquote() << QStringLiteral("face model %1 cannot be read, face login is off: %2")
                                           .arg(reading, QString::fromLocal8Bit(e.what()).trimmed());
        return;
    }
    // All four members change only after both files were read and checked.
    _models = std::move(models);
    _modelsLoaded = true;
    _modelsState = ModelsState::Loaded;
    _landmarkPath = landmarks;
    _descriptorPath = descriptor;
}

void FaceRecognize::waitForJob()
{
    _job.waitForFinished();
}

void FaceRecognize::face_recognize(const cv::Mat& frame)
{
    bool idle = false;
    // Claims isWork only if it is false, in one atomic step. A frame that arrives while any job
    // runs is dropped without a signal.
    if (!isWork.compare_exchange_strong(idle, true))
        return;
    // Copying a cv::Mat shares its pixel buffer through the reference count; the job keeps the
    // buffer alive, not a copy.
    const cv::Mat shared = frame;
    // _job holds the latest future, the one waitForJob blocks on.
    _job = QtConcurrent::run(QThreadPool::globalInstance(), [this, shared] { runJob(shared); });
}

// Runs on a pool thread, so both signals are emitted from that thread; receivers in other threads
// get them through Qt's queued delivery.
void FaceRecognize::runJob(cv::Mat frame)
{
    qCInfo(lcFace) << "start find face";
    QVector<double> descriptors;
    QVector<QRect> positions;
    bool ok = false;
    try {
        ok = recognize(frame, descriptors, positions);
    } catch (const std::exception& e) {
        qCWarning(lcFace).noquote() << "face job failed:" << QString::fromLocal8Bit(e.what()).trimmed();
    } catch (...) {
        qCWarning(lcFace) << "face job failed";
    }
    // A failed job still answers, with nothing found, so that its requester
    // is never left waiting and the next frame is taken.
    if (!ok) {
        descriptors.clear();
        positions.clear();
    }
    emit sigRecognizeData(descriptors, positions, frame);
    if (!positions.isEmpty())
        emit sigFacePosition(positions);
    // Cleared only after both signals, so the next frame is accepted only once this job's results
    // are out.
    isWork = false;
}

bool FaceRecognize::recognize(const cv::Mat& frame, QVector<double>& descriptors, QVector<QRect>& positions)
{
    // A non-empty 8-bit frame with exactly three channels is required; the detector and chips read
    // it as BGR.
    if (frame.empty() || frame.type() != CV_8UC3) {
        qCWarning(lcFace).noquote() << QStringLiteral("face job refused a frame of %1 x %2, type %3: not 8-bit BGR")
                                           .arg(frame.cols)
                                           .arg(frame.rows)
                                           .arg(frame.type());
        return false;
    }
    const QVector<QRect> faces = _detector(frame);
    if (faces.isEmpty()) {
        qCInfo(lcFace) << "not find face, match fail";
        // No face is a successful job with both outputs empty, and it needs no models.
        return true;
    }
    // A face without models counts as a failure, so runJob clears the outputs.
    if (!_modelsLoaded) {
        qCWarning(lcFace) << "face found, but the face models are not loaded";
        return false;
    }

    const dlib::cv_image<dlib::bgr_pixel> image(frame);
    // The output is flat: face k's values sit at k * 128 through k * 128 + 127, in the order of
    // `positions`.
    for (const QRect& face : faces) {
        positions.append(face);
        const dlib::rectangle box(face.left(), face.top(), face.right(), face.bottom());
        const dlib::full_object_detection shape = _models->predictor(image, box);
        dlib::matrix<dlib::rgb_pixel> chip;
        // The chip is 150 pixels square with 0.25 padding around the landmark-aligned face; the
        // network reads this chip.
        dlib::extract_image_chip(image, dlib::get_face_chip_details(shape, kChipSize, kChipPadding), chip);
        const dlib::matrix<float, 0, 1> values = _models->net(chip);
        for (long i = 0; i < values.size(); ++i)
            descriptors.append(static_cast<double>(values(i)));
    }
    qCInfo(lcFace).noquote() << "find face count: " << faces.size();
    return true;
}

// For example, images that differ by 1 in every value give MSE 1 and 10 * log10(65025), about
// 48.13 dB.
double GetPSNR(const cv::Mat& I1, const cv::Mat& I2)
{
    CV_Assert(I1.size == I2.size && I1.type() == I2.type());
    double sse = 0.0;
    // With 8-bit data and up to three channels, NORM_L2SQR sums the squared differences over every
    // channel in one call.
    if (I1.depth() == CV_8U && I1.channels() <= 3) {
        // Whole-image squared error in one pass; exact for 8-bit values, as
        // the per-channel sums below are.
        sse = cv::norm(I1, I2, cv::NORM_L2SQR);
    } else {
        // Other types go through absdiff, float conversion and squaring, then the first three
        // channel sums are added.
        cv::Mat d;
        cv::absdiff(I1, I2, d);
        d.convertTo(d, CV_32F);
        d = d.mul(d);
        const cv::Scalar s = cv::sum(d);
        sse = s.val[0] + s.val[1] + s.val[2];
    }
    // A near-zero error counts as identical, which also avoids dividing by zero below.
    if (sse <= 1e-10)
        return std::numeric_limits<double>::infinity();
    // Spreads the error over every value: for a 100 by 100 BGR pair, that is 30000 values.
    const double mse = sse / static_cast<double>(I1.channels() * I1.total());
    return 10.0 * std::log10((255.0 * 255.0) / mse);
}

namespace FaceMatch {

// Plain Euclidean distance over the 128 values; -1 marks sizes that cannot be compared.
double distance(const QVector<double>& descriptor, const QVector<double>& stored)
{
    if (descriptor.size() != FaceRecognize::kDescriptorSize || stored.size() != FaceRecognize::kDescriptorSize)
        return -1.0;
    double sum = 0.0;
    for (int i = 0; i < FaceRecognize::kDescriptorSize; ++i) {
        const double d = descriptor[i] - stored[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

int nearest(const QVector<double>& descriptor, const QVector<QVector<double>>& stored, double* bestDistance)
{
    int best = -1;
    // The 999 start never decides anything, because kMaxDistance already bounds every accepted
    // value. The <= comparison lets a later equal distance win a tie.
    double bestSoFar = 999.0;
    for (int i = 0; i < stored.size(); ++i) {
        if (stored[i].isEmpty())
            continue;
        const double d = distance(descriptor, stored[i]);
        // NaN and the "cannot compare" mark fail both tests.
        if (d >= 0.0 && d <= kMaxDistance && d <= bestSoFar) {
            bestSoFar = d;
            best = i;
        }
    }
    // bestDistance is written only on a match and otherwise left as the caller set it.
    if (bestDistance && best >= 0)
        *bestDistance = bestSoFar;
    return best;
}

}  // namespace FaceMatch

// Builds the same network type as anet_type, so a file written here loads through init's
// deserialize like the trained one.
bool writeUntrainedDescriptorModel(const QString& path)
{
    try {
        anet_type net;
        // The trained model's affine layers stand for batch normalisation of
        // convolutions: one scale and shift per channel.
        dlib::visit_computational_layers(net, [](dlib::affine_& layer) { layer = dlib::affine_(dlib::CONV_MODE); });
        // One forward pass sizes the layers and fills them with random weights.
        dlib::matrix<dlib::rgb_pixel> chip(FaceRecognize::kChipSize, FaceRecognize::kChipSize);
        // Fills the chip with a gradient; the unsigned char casts wrap, so r = 100 and c = 200
        // give 300 - 256 = 44 in the third channel.
        for (long r = 0; r < chip.nr(); ++r) {
            for (long c = 0; c < chip.nc(); ++c)
                chip(r, c) = dlib::rgb_pixel(static_cast<unsigned char>(r), static_cast<unsigned char>(c),
                                             static_cast<unsigned char>(r + c));
        }
        // Without this pass the layers have no sizes or weights to serialise.
        net(chip);
        // Serialisation errors are thrown as exceptions and end in the catch below, which returns
        // false.
        dlib::serialize(path.toStdString()) << net;
    } catch (const std::exception& e) {
        qCWarning(lcFace).noquote() << "cannot write face model" << path << ":" << e.what();
        return false;
    }
    return true;
}
