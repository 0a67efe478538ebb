/*
 * Builds one camera channel's recognition models and corrects each live frame's ROI positions. The
 * constructor runs CreateShape and then VarTrain for every detection in use. VarTrain builds a
 * valid-pixel mask and trains each ROI from the channel's template slots: defect ROIs get grey
 * matching, similarity ROIs get surf, and AI ROIs get unit-length feature grids from an ONNX model
 * loaded once. CreateShape builds each ROI's shape model and search rectangle from template slot
 * 0. ShapeMatch then uses them every frame: it searches grabBuffer and writes detectBuffer as the
 * live frame with each found ROI moved and turned back.
 */
#include "cammerrecongnize.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QtCore/QFileInfo>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "camerachannel.h"
#include "cammersingleton.h"
#include "globals.h"
#include "miscfunc.h"
#include "platformpaths.h"
#include "recognitioncommon.h"

Q_LOGGING_CATEGORY(lcRecognition, "quarnel.recognition")

namespace recog {

// The fallback is a default-constructed set, made once on the first call, so callers still get a
// set while gpWPara is null.
const WizardPara& params()
{
    static const WizardPara factory;
    return gpWPara ? *gpWPara : factory;
}

}  // namespace recog

using namespace recog;

namespace {

// Without a live set no detection counts as in use, so the constructor then trains nothing;
// `detect` is not range-checked here.
bool detectInUse(int detect)
{
    return gpWPara && gpWPara->detectUsed[detect] != 0;
}

bool validDetect(int detect)
{
    return detect >= 0 && detect < CammerRecong::kDetections;
}

// ROIs in use of a detection, within the slot table.
int usedRois(const CammerSingleton& store, int detect)
{
    // A negative count reads as 0 and one above kRois as kRois, so loops over it never leave the
    // slot tables.
    return std::clamp(store.roiCount[detect], 0, CammerRecong::kRois);
}

QString cameraPrefix(int camera, int detect)
{
    return QStringLiteral("%1号相机 %2号检测").arg(camera + 1).arg(detect + 1);
}

const char* const kAiLayerNames[CammerRecong::kAiLayers] = {
    "onnx_node!/features/denseblock1/Concat",
    "onnx_node!/features/denseblock2/Concat",
    "onnx_node!/features/denseblock3/Concat",
    "onnx_node!/features/denseblock4/Concat",
};

}  // namespace

CammerRecong::CammerRecong(CammerSingleton* singleton, CameraChannel& channel)
    : pSingleton(singleton), pChannel(&channel)
{
    for (int d = 0; d < kDetections; ++d) {
        if (detectInUse(d)) {
            CreateShape(d);
            VarTrain(d);
        }
    }
}

CammerRecong::~CammerRecong() = default;

// QRect's right and bottom are inclusive: left 10 and right 19 give a width of 10.
cv::Rect CammerRecong::roiRect(const CammerSingleton& store, int detect, int roi)
{
    const QRect box = store.shapeImageRect(detect, roi);
    return cv::Rect(box.left(), box.top(), box.right() - box.left() + 1, box.bottom() - box.top() + 1);
}

// Wraps the caller's buffer without copying, so the Mat is only usable while that buffer lives and
// keeps its size.
cv::Mat CammerRecong::frameImage(unsigned char* frame, int type) const
{
    return cv::Mat(pChannel->imageHeight, pChannel->imageWidth, type, frame);
}

// A mono frame is returned as it is. A colour frame is converted into grayBuffer, which is grown
// to pixelCount first, so the result is overwritten by the next conversion into that buffer.
cv::Mat CammerRecong::grayFrame(unsigned char* frame)
{
    CameraChannel& view = *pChannel;
    if (!view.colorMode)
        return frameImage(frame, CV_8UC1);
    if (view.grayBuffer.size() < size_t(view.pixelCount))
        view.grayBuffer.assign(size_t(view.pixelCount), 0);
    int* pixels = reinterpret_cast<int*>(frame);
    if (gisGrayHue != 0)
        RGBA2Gray(view.grayBuffer.data(), pixels, view.imageWidth, view.imageHeight);
    else
        RGBA2Hue(view.grayBuffer.data(), pixels, view.imageWidth, view.imageHeight);
    return frameImage(view.grayBuffer.data(), CV_8UC1);
}

// ---------------------------------------------------------------------------
// Training

void CammerRecong::VarTrain(int detect)
{
    if (!validDetect(detect) || !pSingleton || !pChannel)
        return;
    const int d = detect;
    CameraChannel& view = *pChannel;
    const CammerSingleton& store = *pSingleton;

    // Old models are dropped first, so a ROI that is skipped below is left with no model rather
    // than a stale one.
    for (int r = 0; r < kRois; ++r) {
        if (grayMatch[d][r].IsValid())
            grayMatch[d][r].Clear();
        if (surf[d][r].IsValid())
            surf[d][r].Clear();
    }

    // Valid mask: the ignore marks, un-ignored again under ignore-area ROIs'
    // rectangles, which become their shapes; inverted, 255 = measured.
    const int width = view.imageWidth;
    const int height = view.imageHeight;
    // With no frame size there is no mask, and nothing is trained (templateNorm included).
    if (width <= 0 || height <= 0) {
        validMask[d].release();
        return;
    }
    const cv::Rect frame(0, 0, width, height);
    validMask[d].create(height, width, CV_8UC1);
    // Nonzero ignore marks mean "ignored". A table of the wrong size counts as nothing ignored: 0
    // everywhere, which becomes 255 after the inversion.
    if (view.ignoreMask[d].size() == size_t(view.pixelCount))
        std::memcpy(validMask[d].data, view.ignoreMask[d].data(), size_t(view.pixelCount));
    else
        validMask[d].setTo(0);
    const int count = usedRois(store, d);
    // The mask is indexed in its own coordinates. For a rect at x = -5 with width 20, `inside`
    // starts at x = 0 and takes mask columns 5 to 19.
    for (int r = 0; r < count; ++r) {
        if (store.funcIndex[d][r] != FuncIgnore)
            continue;
        const cv::Rect rect = roiRect(store, d, r);
        const cv::Rect inside = rect & frame;
        const cv::Mat& mask = view.roiMask[d][r];
        if (inside.empty() || mask.type() != CV_8UC1 || mask.size() != rect.size())
            continue;
        mask(inside - rect.tl()).copyTo(validMask[d](inside));
    }
    cv::bitwise_not(validMask[d], validMask[d]);

    QElapsedTimer timer;
    timer.start();
    const WizardPara& p = params();
    // AI ROIs are only trained when the processor qualifies; otherwise they are skipped like any
    // other function.
    const bool aiSupported = p.isSupportAI();

    // Models are started first and fed template by template, so each
    // template frame is converted once for all ROIs of the detection.
    struct Job {
        int roi;
        int func;
        cv::Rect rect;
        int layer;
    };
    std::vector<Job> jobs;
    for (int r = 0; r < count; ++r) {
        const int func = store.funcIndex[d][r];
        if (func != FuncDefect && func != FuncSimilarity && !(func == FuncAi && aiSupported))
            continue;
        const cv::Rect rect = roiRect(store, d, r);
        if (rect.width <= 0 || rect.height <= 0)
            continue;
        const cv::Mat& mask = view.roiMask[d][r];
        // A ROI must lie wholly inside the frame and have a one-channel mask of its own size. An
        // AI ROI that fails this is marked untrained by an empty input size.
        if ((rect & frame) != rect || mask.type() != CV_8UC1 || mask.size() != rect.size()) {
            qCWarning(lcRecognition) << "camera" << view.cameraIndex << "detect" << d << "roi" << r
                                     << "not trained: shape outside the frame or without its mask";
            if (func == FuncAi)
                aiInputSize[d][r] = cv::Size();
            continue;
        }
        cv::Mat effective;
        // Each ROI measures only the pixels inside its shape that are not ignored.
        cv::bitwise_and(mask, validMask[d](rect), effective);
        int layer = 0;
        switch (func) {
        case FuncDefect:
            grayMatch[d][r].Create(rect.width, rect.height, effective, p.isDefectCannyIngore);
            break;
        case FuncSimilarity:
            surf[d][r].Create(rect.width, rect.height, effective.clone());
            break;
        default: {  // AI
            // funcParam3 packs two values: the feature layer in its low 16 bits and the input-size
            // divisor in its high 16 bits.
            const int p2 = store.funcParam3[d][r];
            layer = lo16(p2);
            aiTemplateFeatures[d][r].clear();
            aiInputSize[d][r] = cv::Size();
            if (layer < 1 || layer > kAiLayers) {
                qCWarning(lcRecognition) << "camera" << view.cameraIndex << "detect" << d << "roi" << r
                                         << "AI feature layer" << layer << "is not 1 to 4; not trained";
                continue;
            }
            // When the model cannot be loaded, aiInputSize stays empty and the ROI gets no job.
            if (!loadAiModel())
                continue;
            aiInputSize[d][r] = aiInputSizeFor(rect.width, rect.height, hi16(p2));
            break;
        }
        }
        jobs.push_back(Job{r, func, rect, layer});
    }

    // The templates read: valid slots in order, as many as the detection counts.
    std::vector<int> readSlots;
    // At least one slot is tried and never more than the buffer holds, and the search stops after
    // templateCount valid slots. With gTempNum 5, eight slots, templateCount 2 and valid flags
    // {0,1,1,...}, the templates read are slots 1 and 2.
    const int slotLimit = std::min(std::max(gTempNum, 1), int(view.templateBuf[d].size()));
    for (int t = 0; t < slotLimit && int(readSlots.size()) < view.templateCount[d]; ++t) {
        if (t < int(view.templateValid[d].size()) && view.templateValid[d][size_t(t)])
            readSlots.push_back(t);
    }
    // The 8-bit image each template keeps is the one the detection reads; on
    // a colour camera it is also left in the grey buffer, as converting the
    // template there would.
    const auto templateImage = [&](int t) -> cv::Mat {
        const unsigned char* image = view.templateBuf[d][size_t(t)].detectImage();
        if (!image)
            return cv::Mat();
        // On a mono camera the Mat points straight into the template buffer. On a colour camera it
        // points into grayBuffer, replacing whatever frame was converted there.
        cv::Mat gray = frameImage(const_cast<unsigned char*>(image), CV_8UC1);
        if (view.colorMode) {
            if (view.grayBuffer.size() < size_t(view.pixelCount))
                view.grayBuffer.assign(size_t(view.pixelCount), 0);
            std::memcpy(view.grayBuffer.data(), image, size_t(view.pixelCount));
            gray = frameImage(view.grayBuffer.data(), CV_8UC1);
        }
        return gray;
    };

    if (jobs.empty()) {
        // Normalisation still needs the templates' brightness when only
        // threshold functions are measured: the last template read gives it.
        for (auto t = readSlots.rbegin(); t != readSlots.rend(); ++t) {
            const cv::Mat gray = templateImage(*t);
            if (!gray.empty()) {
                // Walking backwards and stopping at the first non-empty image picks the same
                // template the training loop below would leave last.
                templateNorm[d] = cv::norm(gray, cv::NORM_L2);
                break;
            }
        }
    } else {
        for (const int t : readSlots) {
            const cv::Mat gray = templateImage(t);
            if (gray.empty())
                continue;
            // Overwritten for every template, so the last one read decides the brightness used for
            // normalisation.
            templateNorm[d] = cv::norm(gray, cv::NORM_L2);
            for (Job& job : jobs) {
                const int r = job.roi;
                // The rect was checked to lie inside the frame when its job was made.
                const cv::Mat crop = gray(job.rect);
                switch (job.func) {
                case FuncDefect:
                    grayMatch[d][r].AddTemp(crop);
                    break;
                case FuncSimilarity:
                    // surf gets its own copy of the crop.
                    surf[d][r].AddTemp(crop.clone(), 1, 50, store.funcParam1[d][r]);
                    break;
                default: {
                    // An AI ROI whose feature extraction already failed skips the remaining
                    // templates.
                    if (aiInputSize[d][r].empty())
                        break;
                    FeatureGrid grid;
                    try {
                        inference_features(crop, job.layer, aiInputSize[d][r], grid);
                        aiTemplateFeatures[d][r].push_back(std::move(grid));
                    } catch (const cv::Exception& e) {
                        qCWarning(lcRecognition) << "camera" << view.cameraIndex << "detect" << d << "roi" << r
                                                 << "AI features failed:" << e.what();
                        // A failure drops all features gathered so far; the empty size keeps the
                        // ROI untrained for the rest of the pass.
                        aiInputSize[d][r] = cv::Size();
                        aiTemplateFeatures[d][r].clear();
                    }
                    break;
                }
                }
            }
        }
        // Training runs once, after every template has been added: the order is Create, then
        // AddTemp for each template, then Train.
        for (const Job& job : jobs) {
            const int r = job.roi;
            if (job.func == FuncSimilarity)
                surf[d][r].Train(0, 0, 0, 0);
            else if (job.func == FuncDefect)
                grayMatch[d][r].Train(store.funcParam1[d][r], p.diffAmpl, 100, 150);
        }
    }

    qCInfo(lcRecognition).noquote() << cameraPrefix(view.cameraIndex, d) << QStringLiteral("初始化结束, 运行时间")
                                    << timer.elapsed();
}

// ---------------------------------------------------------------------------
// The AI model

QString CammerRecong::aiLayerName(int layer)
{
    // Layers are numbered from 1; any number outside 1 to kAiLayers gives an empty name.
    if (layer < 1 || layer > kAiLayers)
        return QString();
    return QString::fromLatin1(kAiLayerNames[layer - 1]);
}

// Each side is divided, rounded down to a multiple of 32, and never below 32. Width 500 with
// divisor 2 gives 250, then 224; width 40 gives 20, then 0, then 32. A divisor of 0 or less gives
// the default square.
cv::Size CammerRecong::aiInputSizeFor(int width, int height, int divisor)
{
    if (divisor <= 0)
        return cv::Size(kAiDefaultSide, kAiDefaultSide);
    const auto side = [divisor](int length) {
        const int v = (length / divisor) & ~31;
        return v <= 0 ? 32 : v;
    };
    return cv::Size(side(width), side(height));
}

// The model is kept after the first success. It only counts as loaded when all four feature
// outputs exist; a failure leaves aiNet empty, so the next call tries the file again.
bool CammerRecong::loadAiModel()
{
    if (!aiNet.empty())
        return true;
    const QString path = PlatformPaths::programPath(QString::fromLatin1(kAiModelFile));
    const int camera = pChannel ? pChannel->cameraIndex : -1;
    if (!QFileInfo(path).isFile()) {
        qCWarning(lcRecognition) << "camera" << camera << "AI model" << path << "is missing";
        return false;
    }
    cv::dnn::Net net;
    try {
        net = cv::dnn::readNetFromONNX(path.toStdString());
    } catch (const cv::Exception& e) {
        qCWarning(lcRecognition) << "camera" << camera << "AI model" << path << "cannot be read:" << e.what();
        return false;
    }
    if (net.empty()) {
        qCWarning(lcRecognition) << "camera" << camera << "AI model" << path << "is empty";
        return false;
    }
    for (const char* name : kAiLayerNames) {
        if (net.getLayerId(name) < 0) {
            qCWarning(lcRecognition) << "camera" << camera << "AI model" << path << "has no output" << name;
            return false;
        }
    }
    aiNet = net;
    return true;
}

// A grey crop is made three-channel, then resized to `size`, mean-shifted and scaled into a
// 1×C×H×W float blob without swapping channels or cropping.
void CammerRecong::inference_features(const cv::Mat& image, int layer, cv::Size size, FeatureGrid& out)
{
    cv::Mat input = image;
    if (image.channels() == 1)
        cv::cvtColor(image, input, cv::COLOR_GRAY2BGR);
    const cv::Mat blob = cv::dnn::blobFromImage(input, kAiScale, size, cv::Scalar(kAiMeanB, kAiMeanG, kAiMeanR),
                                                false, false, CV_32F);
    aiNet.setInput(blob, "", 1.0, cv::Scalar());
    const cv::Mat features = aiNet.forward(aiLayerName(layer).toStdString());
    CV_Assert(features.dims == 4 && features.size[0] == 1);
    const int channels = features.size[1];
    const int rows = features.size[2];
    const int cols = features.size[3];
    // The output is read in NCHW order: channel c at position p sits at c·positions + p. With 256
    // channels on a 7×7 grid this gives 49 vectors of 256 values.
    const int positions = rows * cols;
    out.assign(size_t(positions), std::vector<float>());
    const float* data = features.ptr<float>();
    // `out` is sized before the loop and each position writes only its own element, so the
    // iterations are independent.
    RECOG_OMP_PARALLEL_FOR
    for (int p = 0; p < positions; ++p) {
        std::vector<float> v(static_cast<size_t>(channels));
        double sum = 0.0;
        for (int c = 0; c < channels; ++c) {
            const float x = data[size_t(c) * size_t(positions) + size_t(p)];
            v[size_t(c)] = x;
            sum += double(x) * double(x);
        }
        const double norm = std::sqrt(sum);
        // Each vector is scaled to unit length; an all-zero vector stays zero.
        if (norm > 0.0) {
            for (float& x : v)
                x = float(double(x) / norm);
        }
        out[size_t(p)] = std::move(v);
    }
}

// ---------------------------------------------------------------------------
// Position models and correction

void CammerRecong::CreateShape(int detect)
{
    if (!validDetect(detect) || !pSingleton || !pChannel)
        return;
    const int d = detect;
    const WizardPara& p = params();
    CameraChannel& view = *pChannel;
    const CammerSingleton& store = *pSingleton;
    // With shape finding off, a colour camera or no ROIs, the earlier models and search rectangles
    // are left untouched.
    if (p.isFindShape == 0 || view.colorMode || store.roiCount[d] <= 0)
        return;
    const cv::Rect frame(0, 0, view.imageWidth, view.imageHeight);
    const int count = usedRois(store, d);
    for (int r = 0; r < count; ++r) {
        const int func = store.funcIndex[d][r];
        if (func == FuncIgnore || func == FuncPosition)
            continue;
        const cv::Rect rect = roiRect(store, d, r);
        // Integer centre: x 10 with width 21 gives 20.
        shapeCentreX[d][r] = rect.x + rect.width / 2;
        shapeCentreY[d][r] = rect.y + rect.height / 2;
        // Cleared before the checks below, so a ROI that fails them has no model and an empty
        // search rectangle, and ShapeMatch skips it.
        findShape[d][r].Clear();
        searchRect[d][r] = cv::Rect();
        // Template slot 0, whatever its flag says; a slot never filled reads as black.
        if (rect.width <= 0 || rect.height <= 0 || (rect & frame) != rect || view.templateBuf[d].empty())
            continue;
        const unsigned char* slot = view.templateBuf[d][0].detectImage();
        cv::Mat crop;
        if (slot)
            crop = frameImage(const_cast<unsigned char*>(slot), CV_8UC1)(rect);
        else
            crop = cv::Mat::zeros(rect.size(), CV_8UC1);
        findShape[d][r].CreateShape(crop, 0.0, 0, p.angle, shapeCentreX[d][r], shapeCentreY[d][r], false, 255,
                                    view.roiMask[d][r].clone(), p.accuracy, p.zoomLayers);
        // The search area is the ROI widened by cannyT pixels on every side and clipped to the
        // frame. Rect (100,50,40,30) with a margin of 10 gives (90,40,60,50); near an edge it is
        // smaller.
        const int m = p.cannyT;
        const cv::Rect search = cv::Rect(rect.x - m, rect.y - m, rect.width + 2 * m, rect.height + 2 * m) & frame;
        searchRect[d][r] = search.empty() ? cv::Rect() : search;
    }
}

void CammerRecong::transformRect(const cv::Mat& src, cv::Mat& dst, const cv::Rect& rect, cv::Point shift,
                                 cv::Point centre, double angle)
{
    // Target pixel (i, j) takes source pixel (rect.x + i − shift.x, rect.y + j − shift.y), and 0
    // where that falls outside the source. With shift (3,−2) and rect.x 100, column 0 reads source
    // x 97.
    if (angle == 0.0) {
        // Without a turn the warp is a whole-pixel shift, copied as it is.
        dst.create(rect.size(), src.type());
        dst.setTo(0);
        const cv::Rect from =
            cv::Rect(rect.x - shift.x, rect.y - shift.y, rect.width, rect.height) & cv::Rect(0, 0, src.cols, src.rows);
        if (!from.empty())
            src(from).copyTo(dst(cv::Rect(from.x + shift.x - rect.x, from.y + shift.y - rect.y, from.width, from.height)));
        return;
    }
    // The matrix TransformImage builds, inverted and turned into the
    // fixed-point source positions OpenCV's affine warp computes for each
    // target pixel, then resampled by the same remap: the pixels equal those
    // of the whole-frame warp.
    cv::Mat matrix = cv::getRotationMatrix2D(cv::Point2f(centre), angle, 1.0);
    matrix.at<double>(0, 2) += shift.x;
    matrix.at<double>(1, 2) += shift.y;
    double m[6];
    for (int i = 0; i < 6; ++i)
        m[i] = matrix.at<double>(i / 3, i % 3);
    double det = m[0] * m[4] - m[1] * m[3];
    // A pure rotation has a determinant of 1; a zero determinant gives a zero matrix instead of a
    // division.
    det = det != 0 ? 1.0 / det : 0.0;
    const double a11 = m[4] * det;
    const double a22 = m[0] * det;
    m[0] = a11;
    m[1] *= -det;
    m[3] *= -det;
    m[4] = a22;
    const double b1 = -m[0] * m[2] - m[1] * m[5];
    const double b2 = -m[3] * m[2] - m[4] * m[5];
    m[2] = b1;
    m[5] = b2;

    // Positions carry 10 fraction bits; the interpolation table has 5-bit (32-step) fractions.
    // kRoundDelta is 1024 / 32 / 2 = 16, half a table step, so positions round to the nearest
    // step.
    constexpr int kAbBits = 10;
    constexpr int kAbScale = 1 << kAbBits;
    constexpr int kInterBits = 5;
    constexpr int kInterTabSize = 1 << kInterBits;
    constexpr int kRoundDelta = kAbScale / kInterTabSize / 2;

    cv::Mat xy(rect.height, rect.width, CV_16SC2);
    cv::Mat alpha(rect.height, rect.width, CV_16UC1);
    std::vector<int> adelta(size_t(rect.width));
    std::vector<int> bdelta(size_t(rect.width));
    // Absolute frame coordinates (rect.x + i) are used, so each pixel gets the same source
    // position as in a whole-frame warp.
    for (int i = 0; i < rect.width; ++i) {
        const int x = rect.x + i;
        adelta[size_t(i)] = cv::saturate_cast<int>(m[0] * x * kAbScale);
        bdelta[size_t(i)] = cv::saturate_cast<int>(m[3] * x * kAbScale);
    }
    for (int j = 0; j < rect.height; ++j) {
        const int y = rect.y + j;
        const int x0 = cv::saturate_cast<int>((m[1] * y + m[2]) * kAbScale) + kRoundDelta;
        const int y0 = cv::saturate_cast<int>((m[4] * y + m[5]) * kAbScale) + kRoundDelta;
        short* pos = xy.ptr<short>(j);
        ushort* frac = alpha.ptr<ushort>(j);
        int i = 0;
#if CV_SIMD128
        // The same integer steps, eight pixels at a time.
        const cv::v_int32x4 vx0 = cv::v_setall_s32(x0);
        const cv::v_int32x4 vy0 = cv::v_setall_s32(y0);
        const cv::v_int32x4 fracMask = cv::v_setall_s32(kInterTabSize - 1);
        for (; i + 8 <= rect.width; i += 8) {
            cv::v_int32x4 sx[2];
            cv::v_int32x4 sy[2];
            for (int k = 0; k < 2; ++k) {
                // Shifting by 5 keeps 5 fraction bits. The pack to 16 bits saturates, as
                // saturate_cast does in the scalar tail.
                sx[k] = cv::v_shr<kAbBits - kInterBits>(vx0 + cv::v_load(adelta.data() + i + 4 * k));
                sy[k] = cv::v_shr<kAbBits - kInterBits>(vy0 + cv::v_load(bdelta.data() + i + 4 * k));
            }
            const cv::v_int16x8 px = cv::v_pack(cv::v_shr<kInterBits>(sx[0]), cv::v_shr<kInterBits>(sx[1]));
            const cv::v_int16x8 py = cv::v_pack(cv::v_shr<kInterBits>(sy[0]), cv::v_shr<kInterBits>(sy[1]));
            cv::v_int16x8 lo;
            cv::v_int16x8 hi;
            // Interleaving gives the x, y pairs that the CV_16SC2 map expects.
            cv::v_zip(px, py, lo, hi);
            cv::v_store(pos + 2 * i, lo);
            cv::v_store(pos + 2 * i + 8, hi);
            // The table index is fy·32 + fx, the same as frac[i] in the scalar tail.
            const cv::v_int32x4 f0 = cv::v_shl<kInterBits>(sy[0] & fracMask) + (sx[0] & fracMask);
            const cv::v_int32x4 f1 = cv::v_shl<kInterBits>(sy[1] & fracMask) + (sx[1] & fracMask);
            cv::v_store(frac + i, cv::v_reinterpret_as_u16(cv::v_pack(f0, f1)));
        }
#endif
        // The scalar loop covers the columns left over after the eight-wide blocks, or every
        // column when vector instructions are not available.
        for (; i < rect.width; ++i) {
            const int sx = (x0 + adelta[size_t(i)]) >> (kAbBits - kInterBits);
            const int sy = (y0 + bdelta[size_t(i)]) >> (kAbBits - kInterBits);
            pos[2 * i] = cv::saturate_cast<short>(sx >> kInterBits);
            pos[2 * i + 1] = cv::saturate_cast<short>(sy >> kInterBits);
            frac[i] = ushort((sy & (kInterTabSize - 1)) * kInterTabSize + (sx & (kInterTabSize - 1)));
        }
    }
    // With a fixed-point map, `xy` holds whole source positions and `alpha` the table index;
    // pixels from outside the source become 0.
    cv::remap(src, dst, xy, alpha, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
}

void CammerRecong::ShapeMatch(int detect)
{
    if (!pChannel || !pSingleton)
        return;
    CameraChannel& view = *pChannel;
    // When either buffer is smaller than a frame, nothing is written at all.
    if (view.grabBuffer.size() < size_t(view.frameBytes) || view.detectBuffer.size() < size_t(view.frameBytes))
        return;
    const WizardPara& p = params();
    const int c = detect;
    // When no correction applies, the detection reads the grabbed frame unchanged.
    if (p.isFindShape == 0 || view.colorMode || !validDetect(c)) {
        std::memcpy(view.detectBuffer.data(), view.grabBuffer.data(), size_t(view.frameBytes));
        return;
    }

    const cv::Mat live = frameImage(view.grabBuffer.data(), CV_8UC1);
    cv::Mat out = frameImage(view.detectBuffer.data(), CV_8UC1);
    const CammerSingleton& store = *pSingleton;
    const cv::Rect frame(0, 0, view.imageWidth, view.imageHeight);
    const int count = usedRois(store, c);

    // One ROI's correction: searched and moved back on any core.
    struct Correction {
        int roi = 0;
        cv::Rect search;
        cv::Rect rect;
        bool found = false;
        int dx = 0;
        int dy = 0;
        double angle = 0.0;
        qint64 ms = 0;
        cv::Mat source;
        bool wholeBox = false;  // the shape fills its box: a plain copy will do
    };
    std::vector<Correction> corrections;
    int layers = 0;
    for (int r = 0; r < count; ++r) {
        const int func = store.funcIndex[c][r];
        if (func == FuncIgnore || func == FuncPosition || !findShape[c][r].IsValid())
            continue;
        Correction k;
        k.roi = r;
        k.search = searchRect[c][r];
        k.rect = roiRect(store, c, r);
        const cv::Mat& mask = view.roiMask[c][r];
        // These are the same conditions CreateShape checked, tested again against this frame's
        // size and masks.
        if (k.search.empty() || (k.search & frame) != k.search || k.rect.width <= 0 || k.rect.height <= 0
            || (k.rect & frame) != k.rect || mask.type() != CV_8UC1 || mask.size() != k.rect.size())
            continue;
        // The scene pyramid is built as deep as the deepest model needs.
        layers = std::max(layers, findShape[c][r].Layers());
        corrections.push_back(std::move(k));
    }
    if (corrections.empty()) {
        live.copyTo(out);
        return;
    }

    // The frame's gradients are made once and read by every ROI's search.
    _shapeScene.Set(live, layers);
    // The costliest searches first, so that no core is left with a long one
    // at the end: a model with few pyramid levels searches many positions.
    std::vector<size_t> order(corrections.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Fewer pyramid levels sort first, then larger rectangles; stable_sort keeps ROI order on
    // ties.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int la = findShape[c][corrections[a].roi].Layers();
        const int lb = findShape[c][corrections[b].roi].Layers();
        return la != lb ? la < lb : corrections[a].rect.area() > corrections[b].rect.area();
    });
    // Each correction is written by exactly one task, and the scene is only read inside the loop.
    cv::parallel_for_(cv::Range(0, int(order.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            Correction& k = corrections[order[size_t(i)]];
            QElapsedTimer timer;
            timer.start();
            int x = 0;
            int y = 0;
            double value = 0.0;
            k.found = findShape[c][k.roi].Find(_shapeScene, k.search, 0, &x, &y, &value, &k.angle);
            if (k.found) {
                k.dx = x - k.search.x;
                k.dy = y - k.search.y;
                // Only the ROI's rectangle of the moved frame is needed.
                transformRect(live, k.source, k.rect, cv::Point(k.dx, k.dy),
                              cv::Point(shapeCentreX[c][k.roi], shapeCentreY[c][k.roi]), k.angle);
            }
            k.ms = timer.elapsed();
            // Computed whether or not the shape was found, since the composition below also masks
            // unfound ROIs.
            k.wholeBox = cv::countNonZero(view.roiMask[c][k.roi]) == k.rect.area();
        }
    }, double(order.size()));

    for (const Correction& k : corrections) {
        if (k.found) {
            qCInfo(lcRecognition).noquote() << QStringLiteral("OK运行时间") << k.ms << "x: " << k.dx << "y: " << k.dy
                                            << "a: " << k.angle;
        }
    }
    // The live frame, then every ROI's shape, band by band on all cores;
    // within a band the ROIs go in order, so that where rectangles overlap
    // the later ROI wins.
    cv::parallel_for_(cv::Range(0, view.imageHeight), [&](const cv::Range& rows) {
        const cv::Rect band(0, rows.start, view.imageWidth, rows.end - rows.start);
        cv::Mat target = out(band);
        live(band).copyTo(target);
        for (const Correction& k : corrections) {
            const cv::Rect part = k.rect & band;
            if (part.empty())
                continue;
            const cv::Rect inRoi(part.x - k.rect.x, part.y - k.rect.y, part.width, part.height);
            cv::Mat into = out(part);
            // A ROI that was not found takes the live pixels, which can overwrite an earlier ROI's
            // corrected pixels where the two overlap.
            const cv::Mat from = k.found ? k.source(inRoi) : live(part);
            if (k.wholeBox)
                from.copyTo(into);
            else
                from.copyTo(into, view.roiMask[c][k.roi](inRoi));
        }
    });
}
