#pragma once

// Fixture of the recognition engine tests: a program folder, a live parameter
// set with the detection in use, a camera-view double with frame buffers, a
// live and a working ROI store, and doubles of the record sink, the network
// hub and the temperature series that keep what the engine hands them.

#include <memory>

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QStringList>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "algorithmparam.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "testchannel.h"
#include "recordtypes.h"
#include "screensize.h"
#include "testsupport.h"
#include "wizardpara.h"

namespace recogtest {

// Keeps the detection records as well as the texts.
class DetailSink : public qntest::FakeRecordSink
{
public:
    void InsertDetectRecord(const struc_cameraDetail& detail) override
    {
        qntest::FakeRecordSink::InsertDetectRecord(detail);
        details.append(detail);
    }
    QList<struc_cameraDetail> details;
};

// A processor line of "/proc/cpuinfo" that runs the AI check.
extern const char kAiCpuInfo[];

class RecognitionTest : public qntest::ProgramDirTest
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override;
    void TearDown() override;

    // Frame buffers of a grey or colour camera of the given size, with
    // `templates` template slots per detection.
    void makeView(bool colour, int width = kWidth, int height = kHeight, int templates = 4);

    // Appends an ROI to detection d of the live store (and the same one to
    // the working copy) with its mask; returns its slot. Kind 1 rectangle
    // (mask all 255), 4 circle (disc inscribed in the box), 2 polygon (a
    // triangle of the box's left, right-bottom and top-middle corners).
    int addRoi(int d, int func, cv::Rect box, int p0 = 0, int p1 = 0, int p2 = 0, int p3 = 0, int kind = 1);
    // Mask of the kinds above.
    static cv::Mat shapeMask(int kind, cv::Size size);

    // The frame the camera delivered and the engine will measure, 8-bit grey
    // or 8UC4 colour.
    void setFrame(const cv::Mat& image);
    // Template t of detection d.
    void setTemplate(int d, int t, const cv::Mat& image);
    // Detection d in use, then a new engine (trains every detection in use).
    CammerRecong& makeEngine();

    // The overlay and a detection's valid mask as images.
    cv::Mat overlay() const;
    // Writes the AI stand-in model into the program folder ("model/...");
    // false when the script failed.
    bool writeAiModel() const;
    // Makes "/proc/cpuinfo" name a processor that supports the AI check and
    // reads it into the live parameters.
    void supportAi(bool on);

    qntest::ScreenSize screen{1920, 1080};
    WizardPara live;
    std::unique_ptr<qntest::TestChannel> view;
    std::unique_ptr<CammerSingleton> store;
    std::unique_ptr<CammerSingleton> storeBak;
    std::unique_ptr<CammerRecong> engine;
    DetailSink records;
    qntest::FakeNetworkHub hub;
    qntest::FakeTemperatureData temperatures;
    QMap<QString, param_roi> hubEntries;
    QList<QList<struc_roiDetail>> seriesLists;

private:
    WizardPara* _oldLive = nullptr;
    int _oldDNum = 0;
    int _oldTempNum = 0;
    int _oldGrayHue = 0;
};

// Reference of the threshold functions with plain OpenCV calls: K = in-range
// pixels AND mask, opened with a k x k ellipse.
cv::Mat referenceOpen(const cv::Mat& found, int k);

}  // namespace recogtest
