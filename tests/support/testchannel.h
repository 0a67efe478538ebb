#pragma once

#include <optional>

#include <QtCore/QMap>
#include <QtCore/QPair>

#include "camerachannel.h"

namespace qntest {

// A camera channel set up as a view would leave it: a camera image of the
// given size shown on a gShowW x gShowH screen, with empty mask tables.
// allocateFrames() gives it the frame buffers of a grey or colour camera;
// temperatures answer from a table a test fills, and repaint requests are
// counted.
class TestChannel : public CameraChannel
{
public:
    TestChannel(int camera, int width, int height, int screenWidth, int screenHeight)
    {
        temperatureSource = [this](int detect, int roi) -> std::optional<int> {
            ++temperatureQueries;
            const auto it = temperatures.constFind(qMakePair(detect, roi));
            if (it == temperatures.constEnd())
                return std::nullopt;
            return it.value();
        };
        repaintRequest = [this] { ++repaints; };
        cameraIndex = camera;
        imageWidth = width;
        imageHeight = height;
        fullScaleX = width > 0 ? float(screenWidth) / float(width) : 0.0f;
        fullScaleY = height > 0 ? float(screenHeight) / float(height) : 0.0f;
    }

    // Frame buffers of a grey (1 byte per pixel) or colour (4 bytes) camera,
    // cleared, and `templates` empty template slots for every detection.
    void allocateFrames(bool colour, int templates = 1)
    {
        colorMode = colour;
        pixelCount = imageWidth * imageHeight;
        frameBytes = pixelCount * (colour ? 4 : 1);
        grabBuffer.assign(size_t(frameBytes), 0);
        detectBuffer.assign(size_t(frameBytes), 0);
        grayBuffer.assign(colour ? size_t(pixelCount) : 0, 0);
        monoBuffer.assign(size_t(pixelCount), 0);
        for (int d = 0; d < kDetections; ++d) {
            templateBuf[d].assign(size_t(templates), TemplateFrame());
            templateValid[d].assign(size_t(templates), 0);
            templateCount[d] = 0;
        }
    }

    // Stores a frame of frameBytes bytes as template `index` of a detection
    // and counts it.
    void addTemplate(int detect, int index, const unsigned char* frame)
    {
        setTemplate(detect, index, frame);
        if (!templateValid[detect][size_t(index)])
            ++templateCount[detect];
        templateValid[detect][size_t(index)] = 1;
    }

    // Masks set in the live table.
    int liveMaskCount() const
    {
        int n = 0;
        for (const auto& detection : roiMask) {
            for (const cv::Mat& mask : detection)
                n += mask.data ? 1 : 0;
        }
        return n;
    }

    // (detection, ROI) -> temperature; a missing entry has no value.
    QMap<QPair<int, int>, int> temperatures;
    int temperatureQueries = 0;
    int repaints = 0;
};

}  // namespace qntest
