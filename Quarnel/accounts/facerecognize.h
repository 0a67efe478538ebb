#pragma once

#include <QtCore/QFuture>
#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <atomic>
#include <functional>
#include <memory>

#include <opencv2/core.hpp>

// The face recogniser: face rectangles and 128-value face descriptors of one
// camera frame, worked out on Qt's global thread pool, one frame at a time.
// The station has exactly one, made by the account manager before any window.
class FaceRecognize : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDescriptorSize = 128;
    static constexpr int kChipSize = 150;
    static constexpr double kChipPadding = 0.25;
    // Model files in the program folder; the landmarks may also come from the
    // system's dlib data.
    static constexpr const char* kLandmarkModel = "shape_predictor_68_face_landmarks.dat";
    static constexpr const char* kDescriptorModel = "dlib_face_recognition_resnet_model_v1.dat";
    static constexpr const char* kSystemModelDir = "/usr/share/dlib/";

    // Faces of an 8-bit BGR frame, in frame pixels (right and bottom inclusive).
    using Detector = std::function<QVector<QRect>(const cv::Mat& frame)>;

    explicit FaceRecognize(QObject* parent = nullptr);
    // Waits for a job still running: it uses the models.
    ~FaceRecognize() override;

    // Loads both models, or neither when a file is missing or unreadable.
    void init();
    bool modelsLoaded() const { return _modelsLoaded; }
    // Why init loaded no models: a file is not there, or one is there but
    // cannot be read as the model it should be.
    enum class ModelsState { Loaded, Missing, Unreadable };
    ModelsState modelsState() const { return _modelsState; }
    // Where init found the models (empty when it did not).
    QString landmarkModelPath() const { return _landmarkPath; }
    QString descriptorModelPath() const { return _descriptorPath; }

    // dlib's frontal face detector unless replaced; replace only while no
    // job runs.
    void setDetector(Detector detector);
    static Detector frontalFaceDetector();

    // True while a job runs; frames offered meanwhile are dropped.
    static bool isBusy() { return isWork.load(); }
    // Blocks until the job started last has ended (tests, shutdown).
    void waitForJob();

signals:
    // Every job ends with this: 128 values and one rectangle per face (both
    // empty when none was found or the job failed) and the frame it was given.
    void sigRecognizeData(QVector<double> descriptors, QVector<QRect> positions, cv::Mat frame);
    // Only when a face was found, right after sigRecognizeData.
    void sigFacePosition(QVector<QRect> positions);

public slots:
    // Starts a job on `frame` (8-bit, 3 channels, blue-green-red), or drops it
    // while one runs. The frame's pixels are shared, not copied: the caller
    // must not write into it afterwards.
    void face_recognize(const cv::Mat& frame);

private:
    struct Models;

    void runJob(cv::Mat frame);
    bool recognize(const cv::Mat& frame, QVector<double>& descriptors, QVector<QRect>& positions);

    static std::atomic<bool> isWork;

    Detector _detector;
    std::unique_ptr<Models> _models;
    bool _modelsLoaded = false;
    ModelsState _modelsState = ModelsState::Missing;
    QString _landmarkPath;
    QString _descriptorPath;
    QFuture<void> _job;
};

// Peak signal-to-noise ratio of two images of the same size and type in dB
// (peak 255); positive infinity for identical images. The squared error
// counts the first three channels and is spread over all channels.
double GetPSNR(const cv::Mat& I1, const cv::Mat& I2);

// Face matching of a login descriptor against stored faces.
namespace FaceMatch {

// Largest distance at which a stored face still matches.
constexpr double kMaxDistance = 0.25;

// Euclidean distance of two descriptors, or a negative value when either is
// not exactly one face of 128 values: such a stored face (an enrolment of
// several faces, a damaged row) can never match.
double distance(const QVector<double>& descriptor, const QVector<double>& stored);

// Index of the stored face nearest to `descriptor` within kMaxDistance, the
// later one on a tie; -1 when none matches. Empty stored faces are skipped.
int nearest(const QVector<double>& descriptor, const QVector<QVector<double>>& stored,
            double* bestDistance = nullptr);

}  // namespace FaceMatch

// Writes a descriptor model of the station's network type with untrained
// random weights (about 31 MB): the trained model is not part of the sources,
// so tests and benches load this one. False when it cannot be written.
bool writeUntrainedDescriptorModel(const QString& path);
