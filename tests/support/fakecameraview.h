#pragma once

#include "cameraviewapi.h"

namespace qntest {

// A camera view as the ROI store sees it: a camera image of the given size
// shown on a gShowW x gShowH screen, with empty mask tables.
class FakeCameraView : public CameraViewApi
{
public:
    FakeCameraView(int camera, int width, int height, int screenWidth, int screenHeight)
    {
        cameraIndex = camera;
        imageWidth = width;
        imageHeight = height;
        fullScaleX = width > 0 ? float(screenWidth) / float(width) : 0.0f;
        fullScaleY = height > 0 ? float(screenHeight) / float(height) : 0.0f;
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
};

}  // namespace qntest
