/*
 * Runs the recognition fixture. SetUp saves the globals the engine reads (the live parameter
 * pointer, gDNum, gTempNum and gisGrayHue), points them at the fixture's own parameter set and
 * state, and TearDown puts them back after destroying the engine. makeView builds the camera
 * double and the live and working ROI stores on it. addRoi writes each ROI into both stores and
 * both mask sets, and setFrame and setTemplate copy images into the camera's buffers. makeEngine
 * builds the engine from the store and view as they stand, so ROIs and templates are normally
 * added before it.
 */
#include "recogtestsupport.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>

#include <opencv2/imgproc.hpp>

#include "globals.h"

namespace recogtest {

const char kAiCpuInfo[] =
    "processor\t: 0\n"
    "vendor_id\t: GenuineIntel\n"
    "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
    "flags\t\t: fpu sse sse2 ssse3 sse4_1 sse4_2 avx avx2\n"
    "\n";

void RecognitionTest::SetUp()
{
    // The previous globals are kept so that TearDown can restore them for the next test.
    _oldLive = gpWPara;
    _oldDNum = gDNum;
    _oldTempNum = gTempNum;
    _oldGrayHue = gisGrayHue;
    gpWPara = &live;
    gDNum = 2;
    gTempNum = 4;
    gisGrayHue = 1;
    // Every detection starts unused and without NG templates; makeEngine later turns on detections
    // 0 and 1 only.
    for (int d = 0; d < WizardPara::kDetections; ++d) {
        live.detectUsed[d] = 0;
        live.isAddNGTemps[d] = 0;
    }
    live.isFindShape = 0;
    live.isShowAll = 1;
    live.isImageNormalize = 0;
    live.minSpot = 1;
    live.sysFun = 0;
    live.diffAmpl = 0;
    live.isDefectCannyIngore = 0;
    // The observers copy what the engine hands to the hub and the temperature series. QMap::insert
    // replaces an entry with the same key, so a repeated key keeps only its latest result.
    hub.setRoiCacheObserver([this](const QString& key, const param_roi& result) { hubEntries.insert(key, result); });
    temperatures.setObserver([this](double, const QList<struc_roiDetail>& details) { seriesLists.append(details); });
    makeView(false);
}

void RecognitionTest::TearDown()
{
    // The engine goes first, while the view and stores it was built on still exist.
    engine.reset();
    gpWPara = _oldLive;
    gDNum = _oldDNum;
    gTempNum = _oldTempNum;
    gisGrayHue = _oldGrayHue;
}

void RecognitionTest::makeView(bool colour, int width, int height, int templates)
{
    // Any existing engine was built on the view and stores about to be replaced, so it is dropped
    // first.
    engine.reset();
    view = std::make_unique<qntest::TestChannel>(0, width, height, 1920, 1080);
    view->allocateFrames(colour, templates);
    store = std::make_unique<CammerSingleton>(view.get(), 0);
    storeBak = std::make_unique<CammerSingleton>(view.get(), 0);
    // The view points to the live store and to the working copy; both stores were created on this
    // same view.
    view->pSingleton = store.get();
    view->pSingletonBak = storeBak.get();
}

cv::Mat RecognitionTest::shapeMask(int kind, cv::Size size)
{
    // Rectangles and any unknown kind get an all-255 mask. Circles get a filled disc of radius
    // min(width, height) / 2 at the box centre. Polygons get a triangle with its bottom edge on
    // the last row and its apex at the top middle.
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    switch (kind) {
    case CammerSingleton::kRoiCircle:
        cv::circle(mask, cv::Point(size.width / 2, size.height / 2), std::min(size.width, size.height) / 2,
                   cv::Scalar(255), cv::FILLED);
        break;
    case CammerSingleton::kRoiPolygon: {
        const std::vector<cv::Point> corners = {{0, size.height - 1},
                                                {size.width - 1, size.height - 1},
                                                {size.width / 2, 0}};
        cv::fillConvexPoly(mask, corners, cv::Scalar(255));
        break;
    }
    default:
        mask.setTo(255);
        break;
    }
    return mask;
}

int RecognitionTest::addRoi(int d, int func, cv::Rect box, int p0, int p1, int p2, int p3, int kind)
{
    // The slot is the live store's next free index for detection d. Both stores receive the same
    // ROI and count, so they stay in step only if ROIs are added through this method.
    const int r = store->roiCount[d];
    const QRect image(box.x, box.y, box.width, box.height);
    for (CammerSingleton* s : {store.get(), storeBak.get()}) {
        s->roiType[d][r] = kind;
        switch (kind) {
        case CammerSingleton::kRoiCircle:
            s->circles[d][r].imageRect = image;
            break;
        case CammerSingleton::kRoiRect:
            s->rects[d][r].imageRect = image;
            break;
        default:
            s->polygons[d][r].imageRect = image;
            break;
        }
        s->funcIndex[d][r] = func;
        s->funcParam1[d][r] = p0;
        s->funcParam2[d][r] = p1;
        s->funcParam3[d][r] = p2;
        s->funcParam4[d][r] = p3;
        s->roiCount[d] = r + 1;
    }
    // A box with no area gets an empty mask, which the engine treats as an ROI without a mask.
    const cv::Mat mask = box.width > 0 && box.height > 0 ? shapeMask(kind, box.size()) : cv::Mat();
    view->roiMask[d][r] = mask;
    // A cv::Mat copy shares its pixels, so the working mask is cloned; this lets a test change one
    // mask without altering the other.
    view->roiMaskBak[d][r] = mask.clone();
    return r;
}

void RecognitionTest::setFrame(const cv::Mat& image)
{
    // The image must have exactly the frame's byte size and be continuous, because it is copied
    // with one memcpy into both the grab buffer and the detect buffer.
    ASSERT_EQ(image.total() * image.elemSize(), size_t(view->frameBytes));
    ASSERT_TRUE(image.isContinuous());
    std::memcpy(view->grabBuffer.data(), image.data, size_t(view->frameBytes));
    std::memcpy(view->detectBuffer.data(), image.data, size_t(view->frameBytes));
}

void RecognitionTest::setTemplate(int d, int t, const cv::Mat& image)
{
    ASSERT_EQ(image.total() * image.elemSize(), size_t(view->frameBytes));
    ASSERT_TRUE(image.isContinuous());
    view->addTemplate(d, t, image.data);
}

CammerRecong& RecognitionTest::makeEngine()
{
    // Only detections 0 and 1 are in use; detection 2 stays untrained, which the NoValidMask
    // failure row relies on.
    live.detectUsed[0] = 1;
    live.detectUsed[1] = 1;
    engine = std::make_unique<CammerRecong>(store.get(), *view);
    return *engine;
}

cv::Mat RecognitionTest::overlay() const
{
    // The overlay buffer is wrapped as an 8-bit image of the view's size and cloned, so later runs
    // do not change the returned image.
    return cv::Mat(view->imageHeight, view->imageWidth, CV_8UC1, view->monoBuffer.data()).clone();
}

bool RecognitionTest::writeAiModel() const
{
    // The script writes the model under "model/" in the program folder. A run longer than 60
    // seconds or a non-zero exit returns false, and a failed exit also adds a test failure
    // carrying the script's error output.
    if (!QDir(programDir.path()).mkpath(QStringLiteral("model")))
        return false;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {qntest::sourceDir() + QStringLiteral("/tests/Quarnel/recognition/make_ai_model.py"),
                  programDir.filePath(QStringLiteral("model/vensk_ai_diff.onnx"))});
    if (!python.waitForFinished(60000))
        return false;
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().constData();
        return false;
    }
    return QFile::exists(programDir.filePath(QStringLiteral("model/vensk_ai_diff.onnx")));
}

void RecognitionTest::supportAi(bool on)
{
    // Used when on is false: a processor description without the flags listed in kAiCpuInfo.
    const QByteArray other =
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Celeron(R) J1900 @ 2.00GHz\n\n";
    programDir.writeFile(QStringLiteral("root/proc/cpuinfo"), on ? QByteArray(kAiCpuInfo) : other);
    // The cached processor fields are cleared so that loadCpuInfo fills them from the text just
    // written.
    live.cpuProductLine.clear();
    live.cpuGeneration = 0;
    live.loadCpuInfo();
}

cv::Mat referenceOpen(const cv::Mat& found, int k)
{
    // A size of 0 or 1 means no opening. Larger sizes remove every part of the mask that an
    // ellipse of k x k cannot fit inside.
    if (k <= 1)
        return found.clone();
    cv::Mat opened;
    cv::morphologyEx(found, opened, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(k, k)));
    return opened;
}

}  // namespace recogtest
