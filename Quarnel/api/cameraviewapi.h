#pragma once

#include <opencv2/core.hpp>

// What the ROI store needs of its camera view `CammerWidget`: the camera
// image size, the screen-to-image scale factors and the two tables of ROI
// masks. The view derives from this class, so the members keep the view's
// own names; tests use a double from tests/support.
class CameraViewApi
{
public:
    static constexpr int kDetections = 8;
    static constexpr int kRois = 100;

    virtual ~CameraViewApi() = default;

    int cameraIndex = 0;   // position of the camera, 0 to 7
    int imageWidth = 0;    // camera image size
    int imageHeight = 0;
    float fullScaleX = 1.0f;  // gShowW / imageWidth
    float fullScaleY = 1.0f;  // gShowH / imageHeight

    // Masks of the ROIs the recognition engine measures with, [detection][ROI].
    cv::Mat roiMask[kDetections][kRois];
    // Masks that go with the working copy of the ROI store (ROI editor).
    cv::Mat roiMaskBak[kDetections][kRois];
};
