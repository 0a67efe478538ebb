#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QtCore/QString>

#include <opencv2/core.hpp>

#include "framepack.h"
#include "templatewrites.h"

class CammerSingleton;

// What one camera measures with and what its last measurement gave: the
// frame buffers, the templates, the masks and ignore marks, the per-ROI
// results and the ring of recent NG frames. The camera manager keeps one per
// camera for the life of the station; the view paints it, the recognition
// engine and the ROI store work on it, and the detection cycle and the ROI
// editor read and reset its results. No widget: GUI thread, except that the
// engine's workers write the result fields of their own ROIs and the ring's
// frames are packed on a worker.
class CameraChannel
{
public:
    static constexpr int kDetections = 8;
    static constexpr int kRois = 100;
    static constexpr int kMaxBoxes = 99;       // boxes kept per ROI; record 0 holds their number
    static constexpr int kHistory = 10;        // recent NG frames per detection
    static constexpr int kMaxTemplates = 100;  // template slots per detection
    static_assert(kDetections == TemplateWrites::kDetections && kMaxTemplates == TemplateWrites::kSlots);

    // One box record: left, top, right, bottom in frame pixels.
    using BoxRecord = std::array<int, 4>;

    CameraChannel();
    ~CameraChannel();
    CameraChannel(const CameraChannel&) = delete;
    CameraChannel& operator=(const CameraChannel&) = delete;

    // The temperature the camera measured for an ROI; empty when there is no
    // value (no camera behind the channel, camera disabled or lost, no
    // answer, an answer that is no int).
    std::optional<int> temperature(int detect, int roi) const
    {
        return temperatureSource ? temperatureSource(detect, roi) : std::nullopt;
    }
    // Asks whoever shows the channel to paint it again.
    void scheduleRepaint() const
    {
        if (repaintRequest)
            repaintRequest();
    }
    // Set by the camera behind the channel and the view that shows it.
    std::function<std::optional<int>(int detect, int roi)> temperatureSource;
    std::function<void()> repaintRequest;

    // Template `index` of a detection from a frame of `frameBytes` in this
    // camera's format; false outside the prepared slots.
    bool setTemplate(int detect, int index, const unsigned char* frame)
    {
        return setTemplate(detect, index, frame, QString());
    }
    // The same for a frame that the template file `file` holds (read from it
    // or written whole to it): a colour frame then stays on disk only.
    bool setTemplate(int detect, int index, const unsigned char* frame, const QString& file)
    {
        return templateHeld(detect, index, false)
               && templateBuf[detect][size_t(index)].store(frame, imageWidth, imageHeight, colorMode ? 4 : 1, file);
    }
    // Template `index` of a detection as a frame of `frameBytes` into `out`
    // (a colour one decoded from its file); false for an empty slot, one
    // outside the prepared ones, or one whose file no longer holds it.
    bool templateFrame(int detect, int index, unsigned char* out) const
    {
        return templateHeld(detect, index, true)
               && templateBuf[detect][size_t(index)].frame(out, size_t(std::max(frameBytes, 0)));
    }
    // A prepared slot; with `filled` one that holds a frame.
    bool templateHeld(int detect, int index, bool filled) const
    {
        return detect >= 0 && detect < kDetections && index >= 0 && index < int(templateBuf[detect].size())
               && (!filled || !templateBuf[detect][size_t(index)].empty());
    }

    // The writes of the template files, slot by slot, shared with the
    // writer threads: a template is taken only while its file is on disk.
    // Closed while the parameter group that owns the files is replaced.
    std::shared_ptr<TemplateWrites> templateWrites = std::make_shared<TemplateWrites>();

    // Number of boxes of an ROI's last measurement (record 0).
    int boxCount(int detect, int roi) const
    {
        const std::vector<BoxRecord>& boxes = roiBoxes[detect][roi];
        return boxes.empty() ? 0 : boxes.front()[0];
    }

    // The live ROI masks of the first `detections` shared into the working
    // ones (roiMaskBak), and back.
    void BackMask(int detections);
    void RestorMask(int detections);

    // ---- Ring of recent NG frames (slots taken modulo kHistory) ----
    // Puts a frame of `frameBytes` into a ring slot of a prepared detection;
    // false outside them. The caller pays one copy: the frame is packed
    // losslessly on a worker thread.
    bool storeHistory(int detect, int slot, const unsigned char* frame);
    // The frame of a ring slot into `out` (`frameBytes`); false when the
    // slot was never filled or is outside the prepared detections.
    bool historyFrame(int detect, int slot, unsigned char* out) const;
    bool historyFilled(int detect, int slot) const;
    void clearHistory(int detect, int slot);
    // Memory the ring holds, packed or still waiting for its packing.
    size_t historyBytes() const;
    // Waits until every frame handed to the ring of any channel is packed.
    static void waitHistoryPacked();

    int cameraIndex = 0;   // position of the camera, 0 to 7
    int imageWidth = 0;    // camera image size
    int imageHeight = 0;
    float fullScaleX = 1.0f;  // gShowW / imageWidth
    float fullScaleY = 1.0f;  // gShowH / imageHeight
    bool colorMode = false;        // colour camera: 4 bytes per pixel (bits 16-23 red, 8-15 green, 0-7 blue)
    bool simulatedCamera = false;  // camera type 0
    int pixelCount = 0;            // imageWidth x imageHeight
    int frameBytes = 0;            // bytes of one frame

    // Masks of the ROIs the recognition engine measures with, [detection][ROI].
    cv::Mat roiMask[kDetections][kRois];
    // Masks that go with the working copy of the ROI store (ROI editor).
    cv::Mat roiMaskBak[kDetections][kRois];
    // Ignore marks per detection, pixelCount bytes, 255 = ignored; empty
    // until marks are loaded or painted (nothing ignored).
    std::vector<unsigned char> ignoreMask[kDetections];

    // ---- Frames ----
    std::vector<unsigned char> grabBuffer;    // newest frame from the camera
    std::vector<unsigned char> detectBuffer;  // frame being measured
    std::vector<unsigned char> grayBuffer;    // grey copy, colour cameras only
    std::vector<unsigned char> monoBuffer;    // result overlay, 255 = found
    std::vector<unsigned char> showBuffer;    // frame on screen
    // showBuffer holds the frame now in grabBuffer: a pass without a new
    // frame then has nothing to copy or repaint. Whoever writes showBuffer
    // from another buffer clears it.
    bool showHoldsGrab = false;

    // ---- ROI stores ----
    CammerSingleton* pSingleton = nullptr;     // live store, measured
    CammerSingleton* pSingletonBak = nullptr;  // working copy, edited

    // ---- Templates, per detection (empty outside the prepared ones) ----
    // Each slot stays empty until a template is loaded or added. A slot
    // keeps the 8-bit image the detection reads; a colour camera's whole
    // frame stays in its file (TemplateFrame).
    std::vector<TemplateFrame> templateBuf[kDetections];
    std::vector<int> templateValid[kDetections];
    int templateCount[kDetections] = {};
    int curTemplate = 0;

    // ---- Results of the last measurement ----
    bool roiOK[kDetections][kRois] = {};
    int roiValue[kDetections][kRois] = {};
    // Per ROI: record 0 = {number of boxes, 0, 0, 0}, then one record per
    // box; empty before the first measurement (no boxes).
    std::vector<BoxRecord> roiBoxes[kDetections][kRois];
    bool detectOK = true;
    bool resultValid = false;
    bool previewShown = false;
    bool allOK = true;
    bool forcedOK[kDetections] = {};
    bool reTrainPending[kDetections] = {};

    // ---- Recent NG frames, per detection (storeHistory, historyFrame); a
    // slot stays empty until used ----
    QString historyTime[kDetections][kHistory];
    int historyPos[kDetections] = {};
    int historyShow = 0;

private:
    // One ring slot, shared with the worker that packs its frame.
    struct HistoryFrame;
    std::shared_ptr<HistoryFrame> historySlot(int detect, int slot) const;
    std::shared_ptr<HistoryFrame> _history[kDetections][kHistory];
};
