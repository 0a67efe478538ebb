/*
 * Builds a synthetic test picture for the recognition benches: a diagonal grey-blue gradient,
 * randomly placed filled circles and rectangles, then mild Gaussian noise. The same seed and
 * noiseSeed give the same picture; colour returns four-channel BGRA, otherwise one grey channel.
 */
#pragma once

// Pictures for the benchmarks that measure recognition.

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace benchsupport {

// A mould-like scene: shading, parts of several greys and colours (one per
// areaPerPart pixels), noise.
inline cv::Mat scene(cv::Size size, bool colour, uint64 seed, int noiseSeed, int areaPerPart = 4000)
{
    cv::Mat image(size, CV_8UC3);
    image.forEach<cv::Vec3b>([&](cv::Vec3b& p, const int* pos) {
        // v rises from 70 at the top-left towards 130. For example, in 640 x 480 the far corner's
        // position sum is 1118, and 1118 * 60 / 1120 = 59, so v is 129.
        const uchar v = uchar(70 + (pos[0] + pos[1]) * 60 / (size.width + size.height));
        p = cv::Vec3b(v, uchar(v + 10), uchar(v + 5));
    });
    cv::RNG rng(seed);
    for (int i = 0; i < size.area() / areaPerPart; ++i) {
        const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Scalar colourValue(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        if (rng.uniform(0, 2))
            cv::circle(image, c, rng.uniform(2, 14), colourValue, cv::FILLED);
        else
            cv::rectangle(image, cv::Rect(c, cv::Size(rng.uniform(3, 30), rng.uniform(3, 30))), colourValue,
                          cv::FILLED);
    }
    cv::Mat noise(size, CV_16SC3);
    cv::RNG(uint64(noiseSeed)).fill(noise, cv::RNG::NORMAL, 0, 2);
    cv::Mat wide;
    image.convertTo(wide, CV_16SC3);
    // Adding in 16-bit signed keeps negative noise from wrapping; convertTo back to 8 bits then
    // saturates to 0..255.
    wide += noise;
    wide.convertTo(image, CV_8UC3);
    cv::Mat out;
    if (colour)
        cv::cvtColor(image, out, cv::COLOR_BGR2BGRA);
    else
        cv::cvtColor(image, out, cv::COLOR_BGR2GRAY);
    return out;
}

}  // namespace benchsupport
