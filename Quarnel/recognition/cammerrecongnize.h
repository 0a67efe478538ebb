#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QElapsedTimer>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "findshape.h"
#include "graymatch.h"
#include "surf.h"

class CameraChannel;
class CammerSingleton;

// The recognition engine of one camera. It trains the grey-level, similarity
// and AI models of every ROI from the templates of the view, corrects the
// position of the part in the newest frame, and measures every ROI of a
// detection, leaving values, boxes, the overlay and the verdicts in the view
// and handing the results to the records, the temperature series and the
// network hub. It owns neither the ROI store nor the view. GUI thread; only
// the pixel work of Run and RunCameras (ROIs spread over the free cores,
// handed to the views in slot order) and the ROI searches of ShapeMatch run
// on worker threads.
// CammerRecong, cammerrecongnize.h: spelling kept on purpose, other code relies on them.
class CammerRecong
{
public:
    static constexpr int kDetections = 8;
    static constexpr int kRois = 100;
    static constexpr int kAiLayers = 4;

    // Why an ROI could not be measured ("REG RUN ERROR" records).
    static constexpr int kErrorNoMask = -1;         // ROI mask missing (or not the ROI's size)
    static constexpr int kErrorNoValidMask = -2;    // detection never trained
    static constexpr int kErrorNoSize = -3;         // empty bounding box, or one outside the frame
    static constexpr int kErrorNoTemperature = -4;  // the camera gave no temperature
    static constexpr int kErrorNoAiModel = -5;      // AI model missing, unreadable, untrained or unsupported

    // The ONNX difference model, under the program folder.
    static constexpr const char* kAiModelFile = "model/vensk_ai_diff.onnx";
    // Input preprocessing of the model: 1 / 57.375 after subtracting the mean.
    static constexpr double kAiScale = 0.017429193899782137;
    static constexpr double kAiMeanB = 123.675;
    static constexpr double kAiMeanG = 116.28;
    static constexpr double kAiMeanR = 103.53;
    static constexpr int kAiDefaultSide = 320;

    // One feature vector (unit length) per position of a feature grid.
    using FeatureGrid = std::vector<std::vector<float>>;

    // Trains every detection in use.
    CammerRecong(CammerSingleton* singleton, CameraChannel& channel);
    ~CammerRecong();
    CammerRecong(const CammerRecong&) = delete;
    CammerRecong& operator=(const CammerRecong&) = delete;

    // ---- Set-up, training and position correction ----
    // Valid mask and the defect, similarity and AI models of a detection.
    void VarTrain(int detect);
    // Position models of a detection.
    void CreateShape(int detect);
    // Copies the newest frame into the measured frame for detection
    // `detect`, moving every measuring ROI's shape back onto its template
    // when position correction is on.
    void ShapeMatch(int detect);
    // The unit feature vectors of one image at a dense block (1 to 4) of the
    // AI model, at the given network input size. Needs a loaded model.
    void inference_features(const cv::Mat& image, int layer, cv::Size size, FeatureGrid& out);
    void AreaGen() {}

    // ---- Measuring ----
    // Measures every ROI of a detection of this camera.
    void Run(int detect);
    // Preview of one ROI of the working copy of the ROI store: value and
    // overlay only.
    void RunTest(int detect, int roi);
    // Run for several cameras of one detection: the pixel work of the cameras
    // runs in parallel, then each camera's records, hub entries and series
    // points are handed on here, on the calling (GUI) thread, in the order of
    // `engines`. The results equal those of Run called in that order.
    // `verdictsIn`, when given, runs once every view holds its verdicts and
    // before anything is handed on: what must not wait for the records.
    static void RunCameras(const QVector<CammerRecong*>& engines, int detect,
                           const std::function<void()>& verdictsIn = {});

    // ---- Detection-function primitives ----
    // 255 where low <= pixel <= high, else 0 (8-bit, the source's size).
    static void ThresholdFUNC(cv::Mat src, cv::Mat& dst, int low, int high);
    // The AI defect map of a layer (serial form): 255 where the best cosine
    // similarity of a grid position to the same position of any template
    // grid is below threshold percent. inputSize is the network input.
    static cv::Mat compare_feature(int layer, cv::Size inputSize, int threshold, const FeatureGrid& live,
                                   const std::vector<FeatureGrid>& templates);
    // Network input size of an AI ROI of width x height with a size divisor.
    static cv::Size aiInputSizeFor(int width, int height, int divisor);
    // Output name of a dense block (1 to 4) of the AI model; empty otherwise.
    static QString aiLayerName(int layer);
    // The bounding rectangle `rect` of TransformImage(src, ..., shift, centre,
    // angle), pixel for pixel, computed alone (8-bit images).
    static void transformRect(const cv::Mat& src, cv::Mat& dst, const cv::Rect& rect, cv::Point shift,
                              cv::Point centre, double angle);
    // Whether the AI model is loaded.
    bool aiModelLoaded() const { return !aiNet.empty(); }

    // ---- Models ----
    cv::dnn::Net aiNet;
    cv::Size aiInputSize[kDetections][kRois];
    std::vector<FeatureGrid> aiTemplateFeatures[kDetections][kRois];
    CammerSingleton* pSingleton = nullptr;
    CameraChannel* pChannel = nullptr;  // never null
    cv::Mat validMask[kDetections];
    GrayMatch grayMatch[kDetections][kRois];
    SURF surf[kDetections][kRois];
    double templateNorm[kDetections] = {};
    FindShape findShape[kDetections][kRois];
    int shapeCentreX[kDetections][kRois] = {};
    int shapeCentreY[kDetections][kRois] = {};
    cv::Rect searchRect[kDetections][kRois];

private:
    // Inputs of one function step over an ROI's bounding rectangle.
    struct StepInput {
        int detect = 0;
        int roi = 0;
        int func = 0;
        int p0 = 0;
        int p1 = 0;
        int p2 = 0;
        int p3 = 0;
        cv::Rect rect;
        cv::Mat E;    // 8-bit crop of the measured image
        cv::Mat E4;   // 4-channel crop of the 32-bit frame (colour cameras)
        cv::Mat A;    // effective mask
        bool preview = false;
        std::optional<int> temperature;
    };
    // Outputs of one function step.
    struct StepOutput {
        cv::Mat K;  // found pixels
        int k = 1;  // opening size
        float score = 0.0f;
        int temperature = 0;
        int error = 0;  // a failure code when the ROI could not be measured
    };
    // What one ROI of a Run gave, kept for the hand-over on the GUI thread.
    struct RoiOutcome {
        int roi = 0;
        int func = 0;
        int error = 0;       // 0 measured, else a failure code
        bool skipped = false;  // ignore area or position: not measured
    };
    // One ROI measured on a worker, before it reaches the view.
    struct RoiResult {
        RoiOutcome outcome;
        bool ok = true;
        int value = 0;
        bool masked = false;  // found pixels and boxes (every function but the temperature)
        cv::Mat found;        // B, the opened mask of found pixels
        std::vector<std::array<int, 4>> boxes;  // the view's box records
    };
    // One Run between its GUI-thread start, the pixel work and the hand-over.
    struct RunPass {
        int detect = 0;
        QElapsedTimer timer;
        std::vector<std::optional<int>> temperatures;  // per ROI slot
        std::vector<RoiOutcome> outcomes;
        // The measured frame, made once by whichever worker needs it first.
        std::once_flag framesMade;
        bool framesReady = false;
        bool invertDefect = false;
        cv::Mat measured;
        cv::Mat frame32;
        std::vector<RoiResult> results;  // per ROI slot
    };
    // One piece of the pixel work of a Run: the measured frame of a camera,
    // one ROI, or all its AI ROIs (one network per camera, used by one
    // thread at a time).
    struct Task {
        CammerRecong* engine = nullptr;
        RunPass* pass = nullptr;
        enum Kind { Frames, Roi, AiRois } kind = Frames;
        int roi = 0;
    };

    // Run in three parts: the camera's temperatures (GUI thread), the pixel
    // work (any threads, this camera's data only), the hand-over (GUI thread).
    void beginRun(RunPass& pass);
    void finishRun(RunPass& pass);
    // The pixel work of several Runs spread over the cores the process may
    // use, then each Run's ROIs handed to its view in slot order.
    static void measureRuns(const std::vector<std::pair<CammerRecong*, RunPass*>>& runs);
    void makeFrames(RunPass& pass);
    void measureRoi(RunPass& pass, int roi);
    // The results into the view, in slot order.
    void mergeRun(RunPass& pass);

    // Bounding rectangle of ROI (detect, roi) of a store.
    static cv::Rect roiRect(const CammerSingleton& store, int detect, int roi);
    // 0 when the ROI can be measured, else its failure code.
    int checkRoi(const CammerSingleton& store, const cv::Mat& mask, int detect, int roi) const;
    void stepFunction(const StepInput& in, StepOutput& out);
    // The AI defect map of an ROI, resized to its bounding rectangle.
    bool aiDefectMap(const StepInput& in, cv::Mat& map);
    // Loads the AI model once; false when it cannot be read.
    bool loadAiModel();
    // 8-bit image of a frame of the view (grey conversion of colour frames
    // into grayBuffer).
    cv::Mat grayFrame(unsigned char* frame);
    // An image of the view's size and the given type over a frame buffer.
    cv::Mat frameImage(unsigned char* frame, int type) const;
    cv::Mat _normalized;  // measured image when normalisation is on
    FindShape::Scene _shapeScene;  // gradients of the frame being corrected
    bool _aiLoadFailed = false;
};
