// Result pictures of the camera view (verdict, ROIs, defect boxes, labels,
// remark) and the retraining snapshot written as template 0.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>

#include <gtest/gtest.h>

#include "cammersingleton.h"
#include "drawtestsupport.h"
#include "globals.h"
#include "saveimageworker.h"

namespace {

using camtest::compareBoxText;
using camtest::compareText;
using camtest::pixelsOf;
using camtest::rgbAt;

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
// Screen coordinates passed to addRect are divided by 5, e.g. x 1000 becomes image x 200.
constexpr int kW = 384;  // one camera pixel = 5 x 5 screen pixels
constexpr int kH = 216;
constexpr int kLabelFlags = Qt::AlignLeft | Qt::AlignVCenter;

// Translates in the CammerWidget context so expected strings match those the view draws in the
// current language.
QString tr(const char* text)
{
    return QCoreApplication::translate("CammerWidget", text);
}

class ResultImageTest : public camtest::DrawViewTest
{
protected:
    // Copies the grab buffer into the detect buffer so the result picture is drawn from the frame
    // just grabbed.
    CammerWidget* resultView()
    {
        CammerWidget* view = makeFrameView(true, 1, kW, kH);
        if (view && view->cameraOpened)
            view->channel().detectBuffer = view->channel().grabBuffer;
        return view;
    }
    static stru_saveImage job(int detect)
    {
        stru_saveImage item;
        item.camera = 0;
        item.index = detect;
        item.name = QStringLiteral("2024-02-03_04.05.06.789");
        return item;
    }
};

TEST_F(ResultImageTest, AllOkPictureIsSavedAsJpegWithGreenVerdictOutlinesAndNoRemark)
{
    live.isShowAll = 0;
    // This minimum area is the first number of the rectangle's label, giving "1: 64 / 3 " with ROI
    // number 1 and value 3.
    live.defect_areaMin = 64;
    CammerWidget* view = resultView();
    ASSERT_TRUE(view && view->cameraOpened);
    CammerSingleton& store = *view->channel().pSingleton;
    const int rect = addRect(store, 0, 0, 1000, 800, 400, 200);  // image (200,160)-(279,199)
    // Screen points (1500,500), (1800,500) and (1650,700) map to image (300,100), (360,100) and
    // (330,140).
    const int polygon =
        addPolygon(store, 0, 6, QJsonArray{QJsonArray{1500, 500}, QJsonArray{1800, 500}, QJsonArray{1650, 700}});
    // For the polygon ROI the first parameter is its label's first number, "2: 70 / 88 ".
    store.funcParam1[0][polygon] = 70;
    view->channel().roiOK[0][rect] = view->channel().roiOK[0][polygon] = true;
    view->channel().roiValue[0][rect] = 3;
    view->channel().roiValue[0][polygon] = 88;
    view->channel().allOK = true;
    view->setDetectType(CYCLE_DETECT);

    stru_saveImage item = job(0);
    item.isOK = true;
    item.dir = programDir.filePath(QStringLiteral("alarmimage/camera1/detect1/OK"));
    ASSERT_TRUE(QDir().mkpath(item.dir));
    view->SaveFailImage(item);
    EXPECT_EQ(view->detectType, WAIT_DETECT);

    const QImage& image = item.image;
    ASSERT_EQ(image.size(), QSize(kW, kH));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    image.save(qntest::artifactPath(QStringLiteral("camera/result_all_ok_lang%1.png").arg(gLan)));
    // The green OK verdict is drawn at (5,80) in a 26-point font.
    EXPECT_EQ(compareText(image, QRect(0, 50, 50, 40), kGreen, 26, QPoint(5, 80), QStringLiteral("OK")), "");
    EXPECT_TRUE(pixelsOf(image, image.rect(), kRed).isEmpty());
    // Outlines in image pixels.
    EXPECT_EQ(rgbAt(image, 200, 180), kGreen);
    EXPECT_EQ(rgbAt(image, 240, 160), kGreen);
    EXPECT_EQ(rgbAt(image, 330, 100), kGreen);
    EXPECT_EQ(rgbAt(image, 240, 180), QColor(40, 40, 40));
    // Labels above the anchors.
    const QRect rectBox(QPoint(200, 134), QPoint(599, 158));
    EXPECT_EQ(compareBoxText(image, QRect(200, 134, 95, 25), kGreen, 16, rectBox, kLabelFlags,
                             QStringLiteral("1: 64 / 3 ")),
              "");
    const QRect polygonBox(QPoint(300, 74), QPoint(699, 98));
    EXPECT_EQ(compareBoxText(image, QRect(300, 74, 84, 25), kGreen, 16, polygonBox, kLabelFlags,
                             QStringLiteral("2: 70 / 88 ")),
              "");

    // The saver writes it as a JPEG of the camera's size.
    SaveImageWorker saver(5, 5);
    saver.enqueue(item);
    saver.processQueue();
    const QString path = item.dir + QStringLiteral("/") + item.name + QStringLiteral(".jpg");
    ASSERT_TRUE(QFileInfo::exists(path));
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage saved = reader.read();
    ASSERT_EQ(saved.size(), QSize(kW, kH));
    // Sums absolute red, green and blue differences; a mean below 4 per channel allows for JPEG
    // loss.
    qint64 difference = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const QRgb a = image.pixel(x, y);
            const QRgb b = saved.pixel(x, y);
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_LT(double(difference) / (kW * kH * 3), 4.0);
}

TEST_F(ResultImageTest, ManualCaptureNgCarriesBoxesLabelsSafetyDoorAndRemark)
{
    CammerWidget* view = resultView();
    ASSERT_TRUE(view && view->cameraOpened);
    CammerSingleton& store = *view->channel().pSingleton;
    // Function 4 is a black-area ROI, drawn red because it is NG.
    const int rect = addRect(store, 0, 4, 1000, 800, 400, 200);  // black area, image (200,160)-(279,199)
    store.funcParam2[0][rect] = 33;
    // The third parameter must not appear in the label, which shows only 33.
    store.funcParam3[0][rect] = 44;
    const int polygon =
        addPolygon(store, 0, 6, QJsonArray{QJsonArray{1500, 500}, QJsonArray{1800, 500}, QJsonArray{1650, 700}});
    store.funcParam1[0][polygon] = 70;
    view->channel().roiOK[0][rect] = false;
    view->channel().roiOK[0][polygon] = true;
    view->channel().roiValue[0][rect] = 7;
    view->channel().roiValue[0][polygon] = 88;
    // Two boxes; a third record beyond the count is left over from earlier.
    view->channel().roiBoxes[0][rect] = {{2, 0, 0, 0}, {210, 170, 220, 180}, {240, 165, 250, 175}, {255, 185, 265, 195}};
    view->channel().allOK = false;
    // With the safety door flag set, the string lanStr(265) is drawn on a second line at y 110.
    window->setIsSafeDoorRun(1);

    // Each language is rendered and its strings are checked for glyphs missing from the 26-point
    // font.
    for (int lan : {0, 1, 6}) {
        setLanguage(lan);
        // The type is set on every pass because each SaveFailImage returns it to WAIT_DETECT.
        view->setDetectType(CAPTURE_NG_DETECT);
        stru_saveImage item = job(0);
        view->SaveFailImage(item);
        const QImage& image = item.image;
        ASSERT_EQ(image.size(), QSize(kW, kH));
        image.save(qntest::artifactPath(QStringLiteral("camera/result_capture_ng_lang%1.png").arg(lan)));

        EXPECT_EQ(compareText(image, QRect(0, 50, 50, 37), kRed, 26, QPoint(5, 80), QStringLiteral("NG")), "");
        EXPECT_EQ(compareText(image, QRect(52, 50, 240, 37), kRed, 26, QPoint(55, 80), tr("手动抓拍NG")), "");
        EXPECT_EQ(compareText(image, QRect(0, 84, kW, 44), kRed, 26, QPoint(5, 110), lanStr(265)), "");
        EXPECT_EQ(camtest::missingGlyphs(camtest::viewFont(26), lanStr(265) + tr("手动抓拍NG")), "")
            << "language " << lan;

        // Boxes of the NG ROI (right and bottom exclusive), its red outline.
        EXPECT_EQ(rgbAt(image, 210, 175), kRed);
        EXPECT_EQ(rgbAt(image, 215, 170), kRed);
        EXPECT_EQ(rgbAt(image, 240, 170), kRed);
        EXPECT_NE(rgbAt(image, 255, 190), kRed);
        // (200,185) is the NG rectangle's left outline; the OK polygon stays green.
        EXPECT_EQ(rgbAt(image, 200, 185), kRed);
        EXPECT_EQ(rgbAt(image, 330, 100), kGreen);

        // The black-area label carries only its second parameter here.
        EXPECT_EQ(compareBoxText(image, QRect(200, 134, 95, 25), kRed, 16, QRect(QPoint(200, 134), QPoint(599, 158)),
                                 kLabelFlags, QStringLiteral("1: 33 / 7 ")),
                  "");
        EXPECT_EQ(view->detectType, WAIT_DETECT);
    }

    // Rendered again without a new detection type: no remark.
    stru_saveImage again = job(0);
    view->SaveFailImage(again);
    EXPECT_TRUE(pixelsOf(again.image, QRect(50, 50, 300, 36), kRed).isEmpty());
    EXPECT_FALSE(pixelsOf(again.image, QRect(0, 50, 50, 36), kRed).isEmpty());
}

TEST_F(ResultImageTest, ManyRoisLabelOnlyNumberAndValue)
{
    CammerWidget* view = resultView();
    ASSERT_TRUE(view && view->cameraOpened);
    CammerSingleton& store = *view->channel().pSingleton;
    // Eleven rectangles in two rows; the last one's label has room.
    for (int i = 0; i < 11; ++i) {
        const int r = i < 6 ? addRect(store, 1, 4, 100 + 300 * i, 500, 80, 80)
                            : addRect(store, 1, 4, 100 + 300 * (i - 6), 900, 80, 80);
        store.funcParam2[1][r] = 33;
        view->channel().roiOK[1][r] = true;
        view->channel().roiValue[1][r] = 5;
    }
    view->channel().allOK = true;
    stru_saveImage item = job(1);
    view->SaveFailImage(item);
    const QImage& image = item.image;
    image.save(qntest::artifactPath(QStringLiteral("camera/result_many_rois_lang%1.png").arg(gLan)));
    // With eleven ROIs the label drops the parameter and the trailing separator, expecting "11:
    // 5".
    const QPoint anchor = store.rects[1][10].imageRect.topLeft();
    const QRect box(QPoint(anchor.x(), anchor.y() - 26), QPoint(anchor.x() + 399, anchor.y() - 2));
    // The compared region runs from the anchor to the image edge, 384 - 260 = 124 pixels wide.
    EXPECT_EQ(compareBoxText(image, QRect(anchor.x(), anchor.y() - 26, kW - anchor.x(), 25), kGreen, 16, box,
                             kLabelFlags, QStringLiteral("11: 5")),
              "");
}

TEST_F(ResultImageTest, DetectionWithoutRoisCarriesVerdictAndRemarkOnly)
{
    CammerWidget* view = resultView();
    ASSERT_TRUE(view && view->cameraOpened);
    view->channel().allOK = false;
    view->setDetectType(RECHECK_NG_DETECT);
    stru_saveImage item = job(1);
    view->SaveFailImage(item);
    EXPECT_EQ(compareText(item.image, QRect(52, 50, 240, 37), kRed, 26, QPoint(55, 80), tr("重新检测NG")), "");
    // Without ROIs nothing red appears below the verdict and remark lines, and nothing green
    // anywhere.
    EXPECT_TRUE(pixelsOf(item.image, QRect(0, 90, kW, kH - 90), kRed).isEmpty());
    EXPECT_TRUE(pixelsOf(item.image, item.image.rect(), kGreen).isEmpty());
}

TEST_F(ResultImageTest, RemarkFollowsTheDetectionTypeAndEndsIt)
{
    CammerWidget* view = resultView();
    ASSERT_TRUE(view && view->cameraOpened);
    struct Row
    {
        int type;
        QString remark;
    };
    for (int lan : {0, 1}) {
        setLanguage(lan);
        // lanStr(120) prefixes some remarks; the types given as plain numbers 2, 3 and 6 expect no
        // remark.
        const QString clear = lanStr(120);
        const Row rows[] = {
            {WAIT_DETECT, QString()},
            {CYCLE_DETECT, QString()},
            {2, QString()},
            {3, QString()},
            {NOCHECK_DETECT, clear + lanStr(47)},
            {ADDTEMP_DETECT, clear + lanStr(48)},
            {6, QString()},
            {RECHECK_NG_DETECT, tr("重新检测NG")},
            {RECHECK_OK_DETECT, clear + lanStr(61)},
            {CAPTURE_NG_DETECT, tr("手动抓拍NG")},
            {CAPTURE_OK_DETECT, tr("手动抓拍OK")},
        };
        for (const Row& row : rows) {
            view->setDetectType(static_cast<DETECT_TYPE>(row.type));
            // UpdateFailImage returns the remark for the current type and then resets the type to
            // WAIT_DETECT.
            EXPECT_EQ(view->UpdateFailImage(), row.remark) << "type " << row.type;
            EXPECT_EQ(view->detectType, WAIT_DETECT);
        }
    }
}

// ---- Retraining snapshot ----

struct SnapshotRow
{
    bool colour;
    int width;
    int height;
    const char* name;
};

class RetrainSnapshotTest : public camtest::DrawViewTest, public ::testing::WithParamInterface<SnapshotRow>
{
protected:
    // A camera of the generated test pattern (no picture file).
    CammerWidget* patternView(const SnapshotRow& row)
    {
        // fps 0 keeps the simulated camera from streaming; pullFrame then fetches one frame into
        // the grab buffer.
        configure(QJsonArray{camtest::simCamera(
                      QStringLiteral("SIMSNAP0001"),
                      {{"width", row.width}, {"height", row.height}, {"color", row.colour}, {"fps", 0}})},
                  1);
        CammerWidget* view = makeView(QStringLiteral("SIMSNAP0001"));
        if (!view || !view->cameraOpened) {
            ADD_FAILURE() << "the simulated camera did not open";
            return view;
        }
        EXPECT_TRUE(pullFrame(view));
        return view;
    }
};

quint32 le32(const QByteArray& bytes, int offset)
{
    // Reads a little-endian 32-bit value; each byte goes through quint8 so a byte above 127 is not
    // sign-extended.
    return quint32(quint8(bytes[offset])) | quint32(quint8(bytes[offset + 1])) << 8
        | quint32(quint8(bytes[offset + 2])) << 16 | quint32(quint8(bytes[offset + 3])) << 24;
}

// Template t of detection d as a frame; empty when the slot holds none.
std::vector<unsigned char> templateOf(const CammerWidget* view, int d, int t)
{
    // Sized to the channel's full frame; cleared when templateFrame reports that the slot holds no
    // template.
    std::vector<unsigned char> frame(size_t(view->channel().frameBytes));
    if (!view->channel().templateFrame(d, t, frame.data()))
        frame.clear();
    return frame;
}

int le16(const QByteArray& bytes, int offset)
{
    // Reads a little-endian 16-bit value the same way as le32.
    return int(quint8(bytes[offset])) | int(quint8(bytes[offset + 1])) << 8;
}

TEST_P(RetrainSnapshotTest, NewestFrameBecomesTemplateZeroAndItsFile)
{
    const SnapshotRow row = GetParam();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("cammer12")));
    CammerWidget* view = patternView(row);
    ASSERT_TRUE(view && view->cameraOpened);
    const int templates = view->channel().templateCount[1];
    const std::vector<unsigned char> frame = view->channel().grabBuffer;
    // The new frame must differ from the old template 0 so that replacing it can be seen.
    ASSERT_NE(frame, templateOf(view, 1, 0));

    // Camera index 0, detection index 1: folder cammer12.
    view->SaveReTrainImage(1);
    EXPECT_EQ(templateOf(view, 1, 0), frame);
    EXPECT_EQ(view->channel().detectBuffer, frame);
    EXPECT_EQ(view->channel().showBuffer, frame);
    // The count is unchanged: the snapshot replaces template 0 rather than adding a template.
    EXPECT_EQ(view->channel().templateCount[1], templates);

    const QString file = QStringLiteral("cammer12/template0.bmp");
    QFile bmp(file);
    ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
    const QByteArray bytes = bmp.readAll();
    // 54 bytes are the 14-byte BMP file header plus the 40-byte info header; width is at offset
    // 18, height at 22, bit count at 28, compression at 30 and pixel data offset at 10.
    ASSERT_GT(bytes.size(), 54);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ(int(le32(bytes, 18)), row.width);
    EXPECT_EQ(int(le32(bytes, 22)), row.height);
    EXPECT_EQ(le32(bytes, 30), 0u);  // no compression

    const QImage image(file);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(row.width, row.height));
    if (!row.colour) {
        // 8-bit indexed with the grey palette, in the file and as read back.
        EXPECT_EQ(le16(bytes, 28), 8);
        // Pixel data starts after the headers and a 256-entry palette of 4 bytes each, 54 + 1024;
        // each entry's blue, green and red bytes equal its index.
        EXPECT_EQ(le32(bytes, 10), 54u + 256u * 4u);
        for (int i = 0; i < 256; ++i) {
            const int at = 54 + i * 4;
            ASSERT_EQ(quint8(bytes[at]), i);
            ASSERT_EQ(quint8(bytes[at + 1]), i);
            ASSERT_EQ(quint8(bytes[at + 2]), i);
        }
        EXPECT_EQ(image.format(), QImage::Format_Indexed8);
        ASSERT_EQ(image.colorCount(), 256);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(image.color(i), qRgb(i, i, i));
        // With width 190 each BMP row is padded to a multiple of 4 bytes, so this checks that
        // padding does not shift the pixels.
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x)
                ASSERT_EQ(image.pixelIndex(x, y), frame[size_t(y * row.width + x)]) << x << "," << y;
    } else {
        EXPECT_EQ(le16(bytes, 28), 32);
        EXPECT_EQ(le32(bytes, 10), 54u);
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(image.depth(), 32);
        // A colour frame holds 4 bytes per pixel; only the low 24 bits are compared, leaving out
        // the fourth byte.
        const quint32* pixels = reinterpret_cast<const quint32*>(frame.data());
        for (int y = 0; y < row.height; ++y)
            for (int x = 0; x < row.width; ++x)
                ASSERT_EQ(image.pixel(x, y) & 0xFFFFFFu, pixels[y * row.width + x] & 0xFFFFFFu) << x << "," << y;
    }

    // What a screen shows of the new template is read back from that file;
    // memory keeps the 8-bit image the detection reads.
    const TemplateFrame& slot = view->channel().templateBuf[1][0];
    // Memory keeps one byte per pixel even for a colour camera.
    EXPECT_EQ(slot.residentBytes(), size_t(view->channel().pixelCount));
    if (row.colour) {
        EXPECT_EQ(QFileInfo(slot.file()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
        ASSERT_TRUE(QFile::remove(file));
        // Once the file is gone, the colour template can no longer be read.
        EXPECT_TRUE(templateOf(view, 1, 0).empty()) << "shown from the file, not from memory";
    }

    // A view built afterwards takes the file as template 0 of that detection.
    if (row.colour) {
        // Restores the removed colour file so the rebuilt view can load it.
        ASSERT_TRUE(image.save(file));
    }
    delete view;
    CammerWidget* again = makeView(QStringLiteral("SIMSNAP0001"));
    ASSERT_TRUE(again && again->cameraOpened);
    ASSERT_EQ(again->channel().templateValid[1][0], 1);
    const std::vector<unsigned char> loaded = templateOf(again, 1, 0);
    ASSERT_EQ(loaded.size(), frame.size());
    // Colour frames are compared on the first three bytes of each 4-byte pixel, grey frames byte
    // by byte.
    const int step = row.colour ? 4 : 1;
    for (size_t i = 0; i < frame.size(); i += size_t(step))
        for (int c = 0; c < std::min(step, 3); ++c)
            ASSERT_EQ(loaded[i + size_t(c)], frame[i + size_t(c)]) << i;
}

INSTANTIATE_TEST_SUITE_P(Cameras, RetrainSnapshotTest,
                         ::testing::Values(SnapshotRow{false, 190, 100, "grey_odd_width"},
                                           SnapshotRow{false, 64, 48, "grey"},
                                           SnapshotRow{true, 96, 64, "colour"}),
                         [](const ::testing::TestParamInfo<SnapshotRow>& info) { return std::string(info.param.name); });

// The snapshot's folder is made when missing; a file that cannot be written
// leaves the old template 0 in use, as the next start would load it.
TEST_F(ResultImageTest, SnapshotIsWrittenIntoItsFolderOrNotTaken)
{
    struct Case
    {
        const char* name;
        bool folderInTheWay;
        bool written;
    };
    const Case cases[] = {{"folder missing", false, true}, {"folder in the file's place", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the folder so each case starts without it; in the second case a directory at the
        // file's path makes the write fail.
        QDir(QStringLiteral("cammer12")).removeRecursively();
        if (c.folderInTheWay) {
            ASSERT_TRUE(QDir().mkpath(QStringLiteral("cammer12/template0.bmp")));
        }
        configure(QJsonArray{camtest::simCamera(QStringLiteral("SIMSNAP0002"), {{"color", true}, {"fps", 0}})}, 1);
        CammerWidget* view = makeView(QStringLiteral("SIMSNAP0002"));
        ASSERT_TRUE(view && view->cameraOpened);
        ASSERT_TRUE(pullFrame(view));
        const std::vector<unsigned char> frame = view->channel().grabBuffer;
        const std::vector<unsigned char> before = templateOf(view, 1, 0);
        ASSERT_NE(before, frame);

        // SaveReTrainImage reports whether the file was written, and only then is template 0
        // replaced and bound to a file.
        EXPECT_EQ(view->SaveReTrainImage(1), c.written);

        EXPECT_EQ(QFileInfo(QStringLiteral("cammer12/template0.bmp")).isFile(), c.written);
        EXPECT_EQ(view->channel().templateBuf[1][0].file().isEmpty(), !c.written);
        EXPECT_EQ(templateOf(view, 1, 0), c.written ? frame : before);
        delete view;
    }
}

TEST_F(ResultImageTest, DisabledCameraKeepsItsTemplate)
{
    live.isCameraEnable[0] = 0;
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("cammer12")));
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    ASSERT_TRUE(view && view->cameraOpened);
    ASSERT_FALSE(view->cameraEnabled);
    const std::vector<unsigned char> before = templateOf(view, 1, 0);
    // Fills the grab buffer with 7s so any copy into the template would be detected.
    view->channel().grabBuffer.assign(view->channel().grabBuffer.size(), 7);
    view->SaveReTrainImage(1);
    EXPECT_EQ(templateOf(view, 1, 0), before);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("cammer12/template0.bmp")));
}

TEST_F(ResultImageTest, DetectionWithoutTemplateMemoryWritesNothing)
{
    // Folder names are the camera number and detection number, both from 1: cammer12 for detection
    // 1, cammer16 for detection 5.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("cammer16")));
    CammerWidget* view = resultView();
    ASSERT_TRUE(view && view->cameraOpened);
    // Only two detections have template memory, so detection 5 has none; the snapshot allocates
    // none and leaves detection 0 untouched.
    ASSERT_TRUE(view->channel().templateBuf[5].empty());  // two detections prepared
    const std::vector<unsigned char> first = templateOf(view, 0, 0);
    view->SaveReTrainImage(5);
    EXPECT_TRUE(view->channel().templateBuf[5].empty());
    EXPECT_EQ(templateOf(view, 0, 0), first);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("cammer16/template0.bmp")));
}

}  // namespace
