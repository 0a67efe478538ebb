#include "venskv_util.h"

#include <opencv2/imgproc.hpp>

namespace venskv {

cv::Mat toGray(const cv::Mat& image)
{
    if (image.empty() || image.depth() != CV_8U)
        return cv::Mat();
    switch (image.channels()) {
    case 1:
        return image;
    case 3: {
        cv::Mat gray;
        cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
        return gray;
    }
    case 4: {
        cv::Mat gray;
        cv::cvtColor(image, gray, cv::COLOR_BGRA2GRAY);
        return gray;
    }
    default:
        return cv::Mat();
    }
}

cv::Mat binaryMask(const cv::Mat& mask, cv::Size size)
{
    if (mask.empty())
        return cv::Mat(size, CV_8UC1, cv::Scalar(255));
    if (mask.size() != size || mask.type() != CV_8UC1)
        return cv::Mat();
    cv::Mat binary;
    cv::compare(mask, 0, binary, cv::CMP_NE);
    return binary;
}

}  // namespace venskv
