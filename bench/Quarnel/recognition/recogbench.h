#pragma once

// Cameras for the recognition benches: the tests' camera-view double with the
// engine's buffers, its live ROI store and engine, templates and a live frame
// with stuck parts.

#include <cstring>
#include <memory>
#include <vector>

#include <QtCore/QRect>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "benchscene.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "testchannel.h"
#include "globals.h"
#include "wizardpara.h"

namespace recogbench {

// The live parameter set of the benches: detection 0 in use, no position
// correction unless a bench turns it on.
inline WizardPara& parameters()
{
    static WizardPara p;
    return p;
}

inline void setUpParameters()
{
    WizardPara& p = parameters();
    for (int d = 0; d < WizardPara::kDetections; ++d)
        p.detectUsed[d] = d == 0 ? 1 : 0;
    p.isFindShape = 0;
    p.isShowAll = 1;
    p.minSpot = 3;
    p.isImageNormalize = 0;
    p.diffAmpl = 0;
    p.angle = 5;
    p.cannyT = 32;
    p.accuracy = 3;
    p.zoomLayers = 3;
    gpWPara = &p;
    gDNum = 2;
    gisGrayHue = 1;
    gTempNum = 100;
}

// One camera: view, live store, engine, template and live frames.
struct Camera {
    std::unique_ptr<qntest::TestChannel> view;
    std::unique_ptr<CammerSingleton> store;
    std::unique_ptr<CammerRecong> engine;
    cv::Mat templ;
    cv::Mat live;
    std::vector<cv::Rect> rois;
};

// 80 places for ROIs: sides 64 to 160, spread over the frame in 8 rows of 10.
inline std::vector<cv::Rect> roiLayout(cv::Size frame)
{
    std::vector<cv::Rect> rois;
    const int columns = 10;
    const int rows = 8;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            const int side = 64 + ((row * columns + col) * 7 % 10) * 96 / 9;
            const int x = col * (frame.width - 160) / (columns - 1);
            const int y = row * (frame.height - 160) / (rows - 1);
            rois.emplace_back(x, y, side, side);
        }
    }
    return rois;
}

// Adds a rectangle ROI of a function with parameters that find what the
// stuck parts of the live frame show.
inline void addRoi(Camera& c, int func, const cv::Rect& box)
{
    CammerSingleton& s = *c.store;
    const int r = s.roiCount[0]++;
    s.roiType[0][r] = CammerSingleton::kRoiRect;
    s.rects[0][r].imageRect = QRect(box.x, box.y, box.width, box.height);
    s.funcIndex[0][r] = func;
    int p0 = 0, p1 = 0, p2 = 0, p3 = 0;
    switch (func) {
    case 0:
        p0 = 45, p1 = 100, p2 = 3;
        break;
    case 1:
        p0 = 0, p1 = 1000000, p2 = 0 | (60 << 8);
        break;
    case 4:
        p0 = 60, p1 = 0, p2 = 1000000;
        break;
    case 5:
        p0 = 200, p1 = 0, p2 = 1000000;
        break;
    case 7:
        p0 = 200, p1 = 0 | (1000 << 16), p2 = 1;
        break;
    case 8:
        p0 = 60, p1 = 0 | (1000 << 16), p2 = 1;
        break;
    case 6:
        p0 = 80;
        break;
    case 9:
        p0 = 150 | (255 << 16), p1 = 0 | (120 << 16), p2 = 0 | (120 << 16), p3 = 0 | (60000 << 16);
        break;
    default:
        break;
    }
    s.funcParam1[0][r] = p0;
    s.funcParam2[0][r] = p1;
    s.funcParam3[0][r] = p2;
    s.funcParam4[0][r] = p3;
    c.view->roiMask[0][r] = cv::Mat(box.size(), CV_8UC1, cv::Scalar(255));
}

// A bright part stuck in the middle of an ROI.
inline void stickPart(cv::Mat& frame, const cv::Rect& b)
{
    cv::rectangle(frame, cv::Rect(b.x + b.width / 3, b.y + b.height / 3, b.width / 4, b.height / 4),
                  cv::Scalar::all(250), cv::FILLED);
}

// A trained camera with one ROI per entry of `functions` at `places`,
// `templates` templates of the scene (one part per areaPerPart pixels), and
// a live frame of the scene with a stuck part in the ROIs `stuck` says.
template <typename Stuck>
std::unique_ptr<Camera> makeCamera(int index, cv::Size size, bool colour, int templates, uint64 seed,
                                   const std::vector<int>& functions, Stuck stuck,
                                   const std::vector<cv::Rect>& places, int areaPerPart = 4000)
{
    auto c = std::make_unique<Camera>();
    c->view = std::make_unique<qntest::TestChannel>(index, size.width, size.height, 1920, 1080);
    c->view->allocateFrames(colour, templates);
    c->store = std::make_unique<CammerSingleton>(c->view.get(), index);
    c->templ = benchsupport::scene(size, colour, seed, 1, areaPerPart);
    for (int t = 0; t < templates; ++t) {
        const cv::Mat frame = t == 0 ? c->templ : benchsupport::scene(size, colour, seed, 100 + t, areaPerPart);
        c->view->addTemplate(0, int(t), frame.data);
    }
    c->live = benchsupport::scene(size, colour, seed, 7, areaPerPart);
    for (size_t i = 0; i < functions.size() && i < places.size(); ++i) {
        c->rois.push_back(places[i]);
        addRoi(*c, functions[i], places[i]);
        if (stuck(i))
            stickPart(c->live, places[i]);
    }
    std::memcpy(c->view->grabBuffer.data(), c->live.data, size_t(c->view->frameBytes));
    std::memcpy(c->view->detectBuffer.data(), c->live.data, size_t(c->view->frameBytes));
    c->engine = std::make_unique<CammerRecong>(c->store.get(), *c->view);
    return c;
}

}  // namespace recogbench
