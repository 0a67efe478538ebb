// Measuring a detection: the verdicts in the view, the detection record, the
// temperature series and the results for remote clients; and the preview of
// one ROI.
#include "cammerrecongnize.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <sched.h>

#include <QtCore/QDateTime>

#include <opencv2/imgproc.hpp>

#include "algorithmparam.h"
#include "camerachannel.h"
#include "cammersingleton.h"
#include "networkhubapi.h"
#include "recognitioncommon.h"
#include "recordsinkapi.h"
#include "recordtypes.h"
#include "temperaturedataapi.h"

using namespace recog;

namespace {

// B = opening of K with a k x k ellipse; a size of 1 or less changes nothing.
void openMask(const cv::Mat& K, cv::Mat& B, int k)
{
    // B shares K's data here rather than copying it.
    if (k <= 1) {
        B = K;
        return;
    }
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k));
    // A constant border with the morphology default value keeps blobs touching the ROI edge from
    // being eroded away by the frame.
    cv::morphologyEx(K, B, cv::MORPH_OPEN, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                     cv::morphologyDefaultBorderValue());
}

std::vector<std::vector<cv::Point>> externalContours(const cv::Mat& B)
{
    std::vector<std::vector<cv::Point>> contours;
    // An empty mask yields no contours without calling findContours.
    if (cv::countNonZero(B) > 0)
        cv::findContours(B, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    return contours;
}

// Cores this process may run on (a station pinned to some cores uses those).
size_t usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask is preferred; hardware_concurrency is the fallback, and 0 from it still
    // gives 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool inRangeInclusive(long long value, long long low, long long high)
{
    return low <= value && value <= high;
}

}  // namespace

// Returns 0 when the ROI can be cut from the frame with this mask. Otherwise it returns the first
// failing check in order: no mask, no valid-area mask, empty or out-of-image rectangle, then wrong
// mask type or size.
int CammerRecong::checkRoi(const CammerSingleton& store, const cv::Mat& mask, int detect, int roi) const
{
    if (mask.rows <= 0 || mask.cols <= 0)
        return kErrorNoMask;
    if (validMask[detect].rows <= 0 || validMask[detect].cols <= 0)
        return kErrorNoValidMask;
    const cv::Rect rect = roiRect(store, detect, roi);
    if (rect.width <= 0 || rect.height <= 0)
        return kErrorNoSize;
    // Shapes are kept inside the image; one that is not cannot be cropped.
    if ((rect & cv::Rect(0, 0, pChannel->imageWidth, pChannel->imageHeight)) != rect)
        return kErrorNoSize;
    if (mask.type() != CV_8UC1 || mask.size() != rect.size())
        return kErrorNoMask;
    return 0;
}

// Single-camera pass: the same begin, measure-and-merge, finish sequence RunCameras uses for
// several engines.
void CammerRecong::Run(int detect)
{
    if (detect < 0 || detect >= kDetections || !pChannel || !pSingleton)
        return;
    RunPass pass;
    pass.detect = detect;
    beginRun(pass);
    measureRuns({{this, &pass}});
    finishRun(pass);
}

// Engines without a channel or store are left out entirely. verdictsIn runs after every view holds
// its merged verdicts and before any records are written.
void CammerRecong::RunCameras(const QVector<CammerRecong*>& engines, int detect,
                              const std::function<void()>& verdictsIn)
{
    if (detect < 0 || detect >= kDetections)
        return;
    std::vector<CammerRecong*> active;
    for (CammerRecong* engine : engines) {
        if (engine && engine->pChannel && engine->pSingleton)
            active.push_back(engine);
    }
    // RunPass holds a once_flag: made in place, never moved.
    std::vector<std::unique_ptr<RunPass>> passes;
    std::vector<std::pair<CammerRecong*, RunPass*>> runs;
    for (CammerRecong* engine : active) {
        passes.push_back(std::make_unique<RunPass>());
        passes.back()->detect = detect;
        engine->beginRun(*passes.back());
        runs.emplace_back(engine, passes.back().get());
    }
    measureRuns(runs);
    if (verdictsIn)
        verdictsIn();
    for (size_t i = 0; i < active.size(); ++i)
        active[i]->finishRun(*passes[i]);
}

// Runs every task on a shared pool, then merges each pass into its view on the calling thread.
// Results are sized from the ROI count beginRun fixed through temperatures.
void CammerRecong::measureRuns(const std::vector<std::pair<CammerRecong*, RunPass*>>& runs)
{
    // The measured frames first, so that a worker rarely waits for one; then
    // every camera's ROIs, its AI ROIs together.
    std::vector<Task> tasks;
    size_t roiTasks = 0;
    for (const auto& [engine, pass] : runs) {
        const int count = int(pass->temperatures.size());
        pass->results.assign(size_t(count), RoiResult{});
        tasks.push_back(Task{engine, pass, Task::Frames, 0});
    }
    for (const auto& [engine, pass] : runs) {
        const CammerSingleton& store = *engine->pSingleton;
        const int d = pass->detect;
        const int count = int(pass->temperatures.size());
        bool ai = false;
        for (int r = 0; r < count; ++r) {
            // AI ROIs are gathered into one task per camera, so a camera's net runs them one after
            // another on a single thread.
            if (store.funcIndex[d][r] == FuncAi) {
                ai = true;
                continue;
            }
            tasks.push_back(Task{engine, pass, Task::Roi, r});
            ++roiTasks;
        }
        if (ai) {
            tasks.push_back(Task{engine, pass, Task::AiRois, 0});
            ++roiTasks;
        }
    }

    // Each task touches only its own camera's view, models and results, and
    // its own ROI's; the views change only in mergeRun, below.
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // The atomic counter hands each task index to exactly one thread; a thread stops once the
        // index passes the end.
        for (size_t i = next++; i < tasks.size(); i = next++) {
            const Task& task = tasks[i];
            RunPass& pass = *task.pass;
            CammerRecong* engine = task.engine;
            // The first task of a pass to arrive builds its frames; any other task of that pass
            // blocks here until they are built.
            std::call_once(pass.framesMade, [&] { engine->makeFrames(pass); });
            if (task.kind == Task::Roi) {
                engine->measureRoi(pass, task.roi);
            } else if (task.kind == Task::AiRois) {
                const CammerSingleton& store = *engine->pSingleton;
                for (int r = 0; r < int(pass.results.size()); ++r) {
                    if (store.funcIndex[pass.detect][r] == FuncAi)
                        engine->measureRoi(pass, r);
                }
            }
        }
    };
    // Frame tasks are not counted, so a detection with no ROIs runs on the calling thread alone.
    const size_t threads = std::max<size_t>(1, std::min(roiTasks, usableCores()));
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();

    // Only after all helpers have joined are views written.
    for (const auto& [engine, pass] : runs)
        engine->mergeRun(*pass);
}

// Resets the verdicts to OK for the ROIs about to be measured and starts the pass timer. The ROI
// count is clamped to 0..kRois.
void CammerRecong::beginRun(RunPass& pass)
{
    CameraChannel& view = *pChannel;
    const CammerSingleton& store = *pSingleton;
    const int d = pass.detect;
    const int count = std::clamp(store.roiCount[d], 0, kRois);

    view.allOK = true;
    view.detectOK = true;
    view.resultValid = true;
    for (int r = 0; r < count; ++r)
        view.roiOK[d][r] = true;
    pass.timer.start();

    // Temperatures come from the camera plug-in, which is asked on this thread.
    pass.temperatures.assign(size_t(count), std::nullopt);
    for (int r = 0; r < count; ++r) {
        // Only temperature ROIs that pass checkRoi get a reading; the rest stay nullopt.
        if (store.funcIndex[d][r] == FuncTemperature && checkRoi(store, view.roiMask[d][r], d, r) == 0)
            pass.temperatures[size_t(r)] = view.temperature(d, r);
    }
}

void CammerRecong::makeFrames(RunPass& pass)
{
    CameraChannel& view = *pChannel;
    const WizardPara& p = params();
    const int d = pass.detect;
    // Frames count as ready only when both the detect and the overlay buffers are large enough;
    // measureRoi turns unready frames into an error per ROI.
    pass.framesReady = view.detectBuffer.size() >= size_t(view.frameBytes) && view.frameBytes > 0
                       && view.monoBuffer.size() >= size_t(view.pixelCount);
    if (pass.framesReady) {
        // The measured image: grey (or hue) of the frame, normalised to the
        // templates' brightness when asked and a template norm is known.
        const cv::Mat gray = grayFrame(view.detectBuffer.data());
        if (view.colorMode)
            pass.frame32 = frameImage(view.detectBuffer.data(), CV_8UC4);
        pass.measured = gray;
        if (p.isImageNormalize != 0 && templateNorm[d] > 0.0) {
            // An L2 normalisation scales the grey frame so its L2 norm equals the template norm.
            // The result lives in a member, which each pass fills once.
            cv::normalize(gray, _normalized, templateNorm[d], 0.0, cv::NORM_L2, -1);
            pass.measured = _normalized;
        }
        // Clears the overlay so mergeRun ORs this pass's masks onto an empty image.
        std::memset(view.monoBuffer.data(), 0, size_t(view.pixelCount));
    }
    pass.invertDefect = p.isAddNGTemps[p.slotOf(d)] != 0;
}

// Runs on a worker thread and writes only results[r]. The views it reads are not written until
// mergeRun.
void CammerRecong::measureRoi(RunPass& pass, int r)
{
    const CameraChannel& view = *pChannel;
    const CammerSingleton& store = *pSingleton;
    const WizardPara& p = params();
    const int d = pass.detect;
    RoiResult& result = pass.results[size_t(r)];
    RoiOutcome& outcome = result.outcome;
    outcome.roi = r;
    outcome.func = store.funcIndex[d][r];
    const int func = outcome.func;
    // Ignore and position ROIs are marked skipped; mergeRun then zeroes their value and boxes.
    if (func == FuncIgnore || func == FuncPosition) {
        outcome.skipped = true;
        return;
    }
    outcome.error = checkRoi(store, view.roiMask[d][r], d, r);
    if (outcome.error == 0 && !pass.framesReady)
        outcome.error = kErrorNoSize;
    if (outcome.error != 0)
        return;

    StepInput in;
    in.detect = d;
    in.roi = r;
    in.func = func;
    in.p0 = store.funcParam1[d][r];
    in.p1 = store.funcParam2[d][r];
    in.p2 = store.funcParam3[d][r];
    in.p3 = store.funcParam4[d][r];
    in.rect = roiRect(store, d, r);
    in.E = pass.measured(in.rect);
    if (view.colorMode)
        in.E4 = pass.frame32(in.rect);
    // Only pixels inside both the ROI's shape and the detection's valid area are measured.
    cv::bitwise_and(view.roiMask[d][r], validMask[d](in.rect), in.A);
    in.temperature = pass.temperatures[size_t(r)];

    StepOutput out;
    stepFunction(in, out);
    if (out.error != 0) {
        outcome.error = out.error;
        return;
    }

    if (func == FuncTemperature) {
        // No mask: the temperature is the value; boxes stay as they were.
        const int a = s16(in.p0);
        const int b = s16(in.p1);
        result.value = out.temperature;
        result.ok = std::min(a, b) <= out.temperature && out.temperature <= std::max(a, b);
        return;
    }
    result.masked = true;
    openMask(out.K, result.found, out.k);
    const std::vector<std::vector<cv::Point>> contours = externalContours(result.found);
    const int kept = std::min(int(contours.size()), CameraChannel::kMaxBoxes);
    // Entry 0 holds the box count in its first field; entries 1..kept hold full-image corners,
    // with the right and bottom edges exclusive.
    result.boxes.assign(size_t(kept) + 1, CameraChannel::BoxRecord{});
    result.boxes[0][0] = kept;
    for (int j = 0; j < kept; ++j) {
        const cv::Rect box = cv::boundingRect(contours[size_t(j)]);
        result.boxes[size_t(j) + 1] = {in.rect.x + box.x, in.rect.y + box.y, in.rect.x + box.x + box.width,
                                       in.rect.y + box.y + box.height};
    }
    const int area = cv::countNonZero(result.found);
    int value = area;
    bool ok = true;
    switch (func) {
    case FuncSpot:
        ok = inRangeInclusive(area, in.p0, in.p1);
        break;
    case FuncBlackArea:
    case FuncWhiteArea:
        ok = inRangeInclusive(area, in.p1, in.p2);
        break;
    case FuncWhiteCount:
    case FuncBlackCount:
        // The value counts every contour, including those beyond kMaxBoxes.
        value = int(contours.size());
        ok = inRangeInclusive(value, lo16(in.p1), hi16(in.p1));
        break;
    case FuncSimilarity:
        value = int(out.score);  // toward zero
        ok = value >= in.p0;
        break;
    case FuncColorSpot:
        ok = inRangeInclusive(area, lo16(in.p3), hi16(in.p3));
        break;
    case FuncAi:
        ok = area <= in.p1;
        break;
    default: {  // defect, and numbers without a function of their own
        const int limit = p.isShowAll != 0 ? in.p1 : p.defect_areaMin;
        // An area equal to the limit passes; invertDefect flips the verdict.
        ok = !(area > limit);
        if (pass.invertDefect)
            ok = !ok;
        break;
    }
    }
    result.value = value;
    result.ok = ok;
}

// Copies each outcome into pass.outcomes for finishRun and ORs the found masks into the overlay.
// It writes values, boxes and verdicts into the view, then drops the per-ROI results.
void CammerRecong::mergeRun(RunPass& pass)
{
    CameraChannel& view = *pChannel;
    const int d = pass.detect;
    cv::Mat overlay;
    if (pass.framesReady)
        overlay = frameImage(view.monoBuffer.data(), CV_8UC1);
    pass.outcomes.clear();
    pass.outcomes.reserve(pass.results.size());
    for (RoiResult& result : pass.results) {
        const RoiOutcome& outcome = result.outcome;
        const int r = outcome.roi;
        pass.outcomes.push_back(outcome);
        if (outcome.skipped) {
            view.roiValue[d][r] = 0;
            view.roiBoxes[d][r].assign(1, CameraChannel::BoxRecord{});
            continue;
        }
        // An errored ROI fails the whole camera but keeps its own roiOK.
        if (outcome.error != 0) {
            view.allOK = false;
            continue;
        }
        // Masked results exist only when frames were ready, so overlay is not empty here.
        if (result.masked) {
            const cv::Rect rect = roiRect(*pSingleton, d, r);
            cv::Mat F = overlay(rect);
            cv::bitwise_or(F, result.found, F);
            // The boxes are moved out, which is why results are cleared afterwards.
            view.roiBoxes[d][r] = std::move(result.boxes);
        }
        view.roiValue[d][r] = result.value;
        if (!result.ok) {
            view.roiOK[d][r] = false;
            view.allOK = false;
            // Read with the verdict, before finishRun: the registers the
            // verdict announces hold it.
            view.detectOK = false;
        }
    }
    pass.results.clear();
}

// Turns the merged outcomes into one record per errored ROI, an ROI detail per measured ROI, and a
// cache entry keyed camera;detect;roi for remote clients. It then writes the camera record and the
// temperature-series point. Any of the three services may be absent.
void CammerRecong::finishRun(RunPass& pass)
{
    CameraChannel& view = *pChannel;
    const CammerSingleton& store = *pSingleton;
    const int d = pass.detect;
    const int camera = view.cameraIndex;
    RecordSinkApi* records = RecordSinkApi::instance();
    NetworkHubApi* hub = NetworkHubApi::instance();
    TemperatureDataApi* temperatures = TemperatureDataApi::instance();

    QList<struc_roiDetail> details;
    QString remarks;
    for (const RoiOutcome& outcome : pass.outcomes) {
        if (outcome.skipped)
            continue;
        if (outcome.error != 0) {
            if (records) {
                records->InsertRecord(QStringLiteral("REG RUN ERROR = %1, %2, %3").arg(camera).arg(d).arg(outcome.error),
                                      QStringLiteral("info"));
            }
            continue;
        }
        const int r = outcome.roi;
        const bool ok = view.roiOK[d][r];
        const int value = view.roiValue[d][r];

        param_roi result;
        result.camera = camera;
        result.detect = d;
        result.roi = r;
        result.funcType = outcome.func;
        result.value = value;
        result.funcName = CammerSingleton::GetFuncNameFromIndex(outcome.func);
        result.params = store.getAlgParamsDesc(d, r);
        result.ok = ok;

        struc_roiDetail detail;
        detail.roiIndex = r;
        detail.detect = d;
        detail.camera = camera;
        detail.resultValue = value;
        const QPair<int, int> range = store.getAlgJudgmentRange(d, r);
        detail.minValue = range.first;
        detail.maxValue = range.second;
        detail.result = ok ? 1 : 0;
        detail.funcType = CammerSingleton::GetFuncSaveNameFromIndex(outcome.func);
        details.append(detail);

        // Reassigned for every measured ROI, so it reflects the recording state at the last one.
        remarks = temperatures && temperatures->isRegularRecording() ? QStringLiteral("Regular recording") : QString();
        if (hub)
            hub->insertRoiCache(QStringLiteral("%1;%2;%3").arg(camera).arg(d).arg(r), result);
    }

    qCInfo(lcRecognition).noquote() << QStringLiteral("%1号相机 %2号检测").arg(camera + 1).arg(d + 1)
                                    << QStringLiteral("算法执行结束, 运行时间") << pass.timer.elapsed();

    struc_cameraDetail detail;
    detail.time = QDateTime::currentDateTime();
    detail.detect = d;
    detail.camera = camera;
    detail.result = view.allOK;
    detail.rois = details;
    detail.remarks = remarks;
    if (records)
        records->InsertDetectRecord(detail);
    if (temperatures)
        temperatures->insertDate2List(double(detail.time.toSecsSinceEpoch()), details);
}

// Previews one ROI from the backup store and mask on the template the editor shows, ORing its
// opened mask into the overlay and setting its value. The overlay and value are cleared first, so
// an early return leaves the ROI blank.
void CammerRecong::RunTest(int detect, int roi)
{
    if (detect < 0 || detect >= kDetections || roi < 0 || roi >= kRois || !pChannel)
        return;
    CameraChannel& view = *pChannel;
    const int d = detect;
    const int r = roi;

    if (view.monoBuffer.size() >= size_t(view.pixelCount))
        std::memset(view.monoBuffer.data(), 0, size_t(view.pixelCount));
    view.roiValue[d][r] = 0;
    view.roiBoxes[d][r].assign(1, CameraChannel::BoxRecord{});

    const CammerSingleton* store = view.pSingletonBak;
    if (!store || r >= std::clamp(store->roiCount[d], 0, kRois))
        return;
    const int func = store->funcIndex[d][r];
    // These functions have no preview mask; only a repaint is asked for.
    if (func == FuncDefect || func == FuncIgnore || func == FuncPosition || func == FuncSimilarity) {
        view.scheduleRepaint();
        return;
    }
    const cv::Rect rect = roiRect(*store, d, r);
    if (rect.width <= 0 || rect.height <= 0)
        return;
    // Without a trained detection, a missing shape or frame there is nothing to preview.
    const cv::Mat& mask = view.roiMaskBak[d][r];
    // Needs a valid shape and an overlay buffer large enough to write into.
    if (checkRoi(*store, mask, d, r) != 0 || view.monoBuffer.size() < size_t(view.pixelCount))
        return;

    // The template the editor shows; its grey form on colour cameras is the
    // grey buffer as it stands. Only the colour-spot function reads the
    // colour frame, which is unpacked for it.
    const int t = view.curTemplate;
    const bool shown = view.frameBytes > 0 && view.templateHeld(d, t, true);
    cv::Mat gray;
    cv::Mat frame32;
    std::vector<unsigned char> colour;
    if (view.colorMode) {
        if (view.grayBuffer.size() < size_t(view.pixelCount))
            return;
        gray = frameImage(view.grayBuffer.data(), CV_8UC1);
        // The colour frame is unpacked only for colour spots, and only when the template is held.
        if (shown && func == FuncColorSpot) {
            colour.resize(size_t(view.frameBytes));
            if (view.templateFrame(d, t, colour.data()))
                frame32 = frameImage(colour.data(), CV_8UC4);
        }
    } else {
        if (!shown)
            return;
        gray = frameImage(const_cast<unsigned char*>(view.templateBuf[d][size_t(t)].detectImage()), CV_8UC1);
    }

    StepInput in;
    in.detect = d;
    in.roi = r;
    in.func = func;
    in.p0 = store->funcParam1[d][r];
    in.p1 = store->funcParam2[d][r];
    in.p2 = store->funcParam3[d][r];
    in.p3 = store->funcParam4[d][r];
    in.rect = rect;
    in.preview = true;
    in.E = gray(rect);
    if (!frame32.empty())
        in.E4 = frame32(rect);
    cv::bitwise_and(mask, validMask[d](rect), in.A);

    StepOutput out;
    // For AI and temperature, stepFunction returns at once in preview, so the zero mask makes the
    // value 0.
    stepFunction(in, out);
    cv::Mat B;
    openMask(out.K, B, out.k);
    cv::Mat F = frameImage(view.monoBuffer.data(), CV_8UC1)(rect);
    cv::bitwise_or(F, B, F);
    // Count functions show the number of blobs; the others show the number of pixels.
    if (func == FuncWhiteCount || func == FuncBlackCount)
        view.roiValue[d][r] = int(externalContours(B).size());
    else
        view.roiValue[d][r] = cv::countNonZero(B);
    view.previewShown = true;
    view.scheduleRepaint();
}
