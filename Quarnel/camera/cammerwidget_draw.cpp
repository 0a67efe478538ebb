// Painting of the camera view: the picture of the chosen image source, the
// pixel overlays, the ROIs with their labels, the verdict, the status and
// counter lines, the shape being drawn and the grid. Everything is redrawn
// from the view's state on each paint; only rgbBuffer is written.
#include "cammerwidget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QtCore/QRegularExpression>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include "alarmstate.h"
#include "cammersingleton.h"
#include "globals.h"
#include "miscfunc.h"
#include "roieditorapi.h"
#include "textrows.h"
#include "viewcycleapi.h"
#include "viewwindowapi.h"
#include "viewzoomapi.h"
#include "wizardpara.h"

namespace {

// Text rows of the drawing.
constexpr int kRowOkRecords = 216;      // "OK记录"
constexpr int kRowNgRecords = 217;      // "NG记录"
constexpr int kRowRecordCamera = 218;   // "%1号相机 %2检测"
constexpr int kRowResampling = 310;     // "取样中"
constexpr int kRowStopped = 311;        // "停止中"
constexpr int kRowDetecting = 312;      // "检测中"
// Filled with the camera number (index plus one), the detection name and the status text, both in
// the recent-NG view and in the camera view.
constexpr int kRowCameraStatus = 313;   // "%1号相机 %2 %3"
// Filled with the detection name, the shown ring slot plus one and the count of stored NG frames
// capped at kShownHistory.
constexpr int kRowRecentNg = 314;       // "%1最近NG %2 / %3"
// Filled with the current template plus one, the template count of the detection and the label of
// the selected ROI.
constexpr int kRowTemplates = 315;      // "模板数 %1 / %2     %3"
constexpr int kRowCounters = 316;       // "NG数 %1 / 总数 %2      帧率 %3"
constexpr int kRowDetected = 528;       // "检测完"
constexpr int kRowWaiting = 529;        // "等待中"
constexpr int kRowProductName = 557;    // "产品名称:"
// Used instead of kRowCounters when the parameters hide the NG count.
constexpr int kRowTotalCounters = 684;  // "总数 %1      帧率 %2"

// Value of gLan that switches the record picture to its one-line layout filled through fillArgs.
constexpr int kJapanese = 3;
constexpr int kFontWeight = 50;
// With historyPos 25, the recent-NG line shows 10 as the count.
constexpr int kShownHistory = 10;  // ring slots; the shown count is capped here
// The remaining delay is drawn only while above this, so a delay with 0.01 left shows nothing.
constexpr float kDelayShown = 0.02f;

// Opaque 32-bit pixels of the overlays.
constexpr quint32 kOverlayRed = 0xFFFF0000u;
constexpr quint32 kOverlayYellow = 0xFFFFFF00u;
constexpr quint32 kOverlayCyan = 0xFF00FFFFu;

// Colour of the alarm-area legend and of the area squares drawn beside an ROI.
const QColor kAreaColour(QStringLiteral("#E9967A"));
const QColor kProductColour(QStringLiteral("#ff9900"));

// Main-window state, with the values of a station at rest when there is no
// main window.
struct WindowState
{
    // -1 matches no camera, so without a main window no view gets the zoom transform.
    int curCamera = -1;
    int editDetect = 0;
    int curDetect = 0;
    int editMode = 0;
    bool isHandDraw = false;
    // Only 3 is tested here, and it means the station is stopped.
    int runState = 1;
    int alarmState = 0;
    bool showing = false;  // showTimer running
    bool isReCheck = false;
    double offsetX = 0.0;
    double offsetY = 0.0;
    double scale = 1.0;
    unsigned int pickedColor = 0;
    int gridSize = 10;
    bool gridOn = false;
};

// Reads every field at once for one paint. If any of the three interfaces is missing, all defaults
// are kept, so a paint never mixes defaults with live values.
WindowState readWindow()
{
    WindowState state;
    const ViewWindowApi* window = ViewWindowApi::instance();
    const ViewCycleApi* cycle = ViewCycleApi::instance();
    const ViewZoomApi* zoom = ViewZoomApi::instance();
    if (!window || !cycle || !zoom)
        return state;
    state.curCamera = window->curCamera();
    state.editDetect = window->editDetect();
    state.curDetect = window->curDetect();
    state.editMode = window->editMode();
    state.isHandDraw = window->isHandDraw();
    state.runState = window->runState();
    state.alarmState = window->alarmState();
    state.showing = cycle->resultOnShow();
    state.isReCheck = cycle->isReCheck() != 0;
    state.offsetX = zoom->scaleOffsetX();
    state.offsetY = zoom->scaleOffsetY();
    state.scale = zoom->scale();
    state.pickedColor = zoom->pickedColor();
    state.gridSize = cycle->gridSize();
    state.gridOn = cycle->gridOn();
    return state;
}

// Without gpWPara, a default-constructed parameter set made once is used. The returned reference
// stays valid either way.
const WizardPara& liveParams()
{
    static const WizardPara factory;
    return gpWPara ? *gpWPara : factory;
}

// Guards every per-detection array index in the drawing.
bool validDetect(int d)
{
    return d >= 0 && d < CameraChannel::kDetections;
}

// Writes `colour` into the 32-bit pixels wherever the mask byte is set,
// inside the image rectangle `area` only.
void overlayMask(std::vector<unsigned char>& rgb, const std::vector<unsigned char>& mask, const QRect& area,
                 int width, int height, quint32 colour)
{
    // A mask shorter than the frame, or an rgbBuffer under 4 bytes per pixel (for example before
    // the frames are allocated), draws nothing.
    const size_t pixels = size_t(width) * size_t(height);
    if (mask.size() < pixels || rgb.size() < pixels * 4)
        return;
    // QRect's right and bottom are inclusive; the area is clipped to the image. With width 1920
    // and an area from x -5 to 2000, x runs from 0 to 1919.
    const int x0 = std::max(area.left(), 0);
    const int x1 = std::min(area.right(), width - 1);
    const int y0 = std::max(area.top(), 0);
    const int y1 = std::min(area.bottom(), height - 1);
    quint32* target = reinterpret_cast<quint32*>(rgb.data());
    for (int y = y0; y <= y1; ++y) {
        const size_t row = size_t(y) * size_t(width);
        for (int x = x0; x <= x1; ++x) {
            if (mask[row + size_t(x)])
                target[row + size_t(x)] = colour;
        }
    }
}

// Floor of the square root. The floating estimate is corrected in both directions, so a rounding
// error cannot shift it: 50 gives 7 because 49 <= 50 < 64. Zero and negative values give 0.
int isqrt(int value)
{
    if (value <= 0)
        return 0;
    int root = int(std::sqrt(double(value)));
    while (root * root > value)
        --root;
    while ((root + 1) * (root + 1) <= value)
        ++root;
    return root;
}

// Fills the placeholders a text has; arguments beyond them have no effect.
QString fillArgs(QString text, const QStringList& args)
{
    // Compiled once; matches any remaining %digit placeholder.
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    // Each argument fills the lowest-numbered placeholder left. The loop stops once none remain,
    // so QString::arg is never called on a text without placeholders.
    for (const QString& arg : args) {
        if (!text.contains(placeholder))
            break;
        text = text.arg(arg);
    }
    return text;
}

// Label of an ROI, centred on the 25 px band from `above` to `below` pixels
// above its anchor; the box reaches 8 px beyond the band on both sides so
// that the tails of "/" and "," below the digits are not cut.
QRect roiLabelBox(QPoint anchor, int above, int below)
{
    // With anchor (100, 200), above 26 and below 2, the box spans y 166 to 206 and x 100 to 499.
    return QRect(QPoint(anchor.x(), anchor.y() - above - 8), QPoint(anchor.x() + 399, anchor.y() - below + 8));
}

// Legend caption of the row from y `top` to `bottom`: x 10 to 159, five
// pixels more above and below than the row.
QRect legendCaptionBox(int top, int bottom)
{
    // The caption box ends at x 159, just before the colour swatch filled from x 160.
    return QRect(QPoint(10, top - 5), QPoint(159, bottom + 5));
}

// Legend value of the row starting at y `top`: x 205 to 354, a whole line high.
QRect legendValueBox(int top)
{
    // The value starts at x 205, to the right of the swatch, which ends at x 189.
    return QRect(QPoint(205, top), QPoint(354, top + 39));
}

// Text centred horizontally on x with its baseline half a line below y.
void drawCentredHint(QPainter& painter, int x, int y, const QString& text)
{
    const QFontMetrics metrics(painter.font());
    // Half the advance width to the left centres the text on x. Half the line height added to y
    // puts the baseline there.
    painter.drawText(x - metrics.horizontalAdvance(text) / 2, y + metrics.height() / 2, text);
}

// Printed as unsigned, so a stored -1 shows as 4294967295.
quint32 u32(int value)
{
    return quint32(value);
}

// lo16 and hi16 split a packed pair: 0x00C80032 gives 50 and 200.
unsigned lo16(int value)
{
    return quint32(value) & 0xFFFFu;
}

unsigned hi16(int value)
{
    return (quint32(value) >> 16) & 0xFFFFu;
}

// byte0 and byte1 split the two low bytes of a packed value.
unsigned byte0(int value)
{
    return quint32(value) & 0xFFu;
}

unsigned byte1(int value)
{
    return (quint32(value) >> 8) & 0xFFu;
}

// The low half read as signed: 0xFFFF shows as -1.
int signedLo16(int value)
{
    return int(static_cast<qint16>(quint32(value) & 0xFFFFu));
}

// Parameter text of an ROI: the template editor shows every parameter, the
// monitoring view the judging ones; result pictures show one value for the
// black- and white-area functions.
QString roiParamText(const CammerSingleton& store, int d, int r, bool editing, bool resultImage)
{
    const WizardPara& params = liveParams();
    const int fp0 = store.funcParam1[d][r];
    const int fp1 = store.funcParam2[d][r];
    const int fp2 = store.funcParam3[d][r];
    const int fp3 = store.funcParam4[d][r];
    // The text depends on the ROI's function index. Indexes with no case of their own show the
    // second parameter.
    switch (store.funcIndex[d][r]) {
    case 0:
        if (editing) {
            // When isShowAll is off, the global area and width/height thresholds replace the ROI's
            // second and third parameters in the text.
            return params.isShowAll ? QStringLiteral("%1,%2,%3").arg(u32(fp0)).arg(u32(fp1)).arg(u32(fp2))
                                    : QStringLiteral("%1, %2, %3")
                                          .arg(u32(fp0))
                                          .arg(params.defect_areaMin)
                                          .arg(params.defect_minWH);
        }
        return params.isShowAll ? QStringLiteral("%1").arg(u32(fp1)) : QStringLiteral("%1").arg(params.defect_areaMin);
    case 1:
        // Function 1 shows the range in the first two parameters and, while editing, the two low
        // bytes of the third.
        if (editing)
            return QStringLiteral("%1--%2,%3--%4").arg(u32(fp0)).arg(u32(fp1)).arg(byte0(fp2)).arg(byte1(fp2));
        return QStringLiteral("%1--%2").arg(u32(fp0)).arg(u32(fp1));
    case 4:
    case 5:
        // Functions 4 and 5 show the low byte of the first parameter and the second parameter
        // while editing. Result pictures show the second parameter alone; the view shows the
        // second and third as a range.
        if (editing)
            return QStringLiteral("%1, %2").arg(byte0(fp0)).arg(u32(fp1));
        if (resultImage)
            return QStringLiteral("%1").arg(u32(fp1));
        return QStringLiteral("%1--%2").arg(u32(fp1)).arg(u32(fp2));
    case 6:
        return QStringLiteral("%1").arg(u32(fp0));
    case 7:
    case 8:
        // Functions 7 and 8 keep a range in the two 16-bit halves of the second parameter.
        if (editing)
            return QStringLiteral("%1,%2--%3,%4").arg(byte0(fp0)).arg(lo16(fp1)).arg(hi16(fp1)).arg(u32(fp2));
        return QStringLiteral("%1--%2").arg(lo16(fp1)).arg(hi16(fp1));
    case 9:
        // Function 9 keeps its pair in the fourth parameter.
        return QStringLiteral("%1, %2").arg(lo16(fp3)).arg(hi16(fp3));
    case 11:
        // Function 11 shows the low halves of the first two parameters as signed values.
        return QStringLiteral("%1, %2").arg(signedLo16(fp0)).arg(signedLo16(fp1));
    default:  // 2 ignore, 3 position, 10 AI
        return QStringLiteral("%1").arg(u32(fp1));
    }
}

}  // namespace

QString CammerWidget::detectName(int detect)
{
    // A negative row means the detection has no name in this mode, and the name is empty.
    const int row = liveParams().detectNameRow(detect);
    return row >= 0 ? lanStr(row) : QString();
}

QString CammerWidget::roiLabel(const CammerSingleton& store, int d, int r, bool editing, bool resultImage) const
{
    // The measured value comes from the channel, whichever store the parameters come from.
    const QString value = QStringLiteral("%1").arg(_channel.roiValue[d][r]);
    // Above 10 ROIs the parameter text is dropped to keep labels short. ROI index 2 of 12 then
    // reads "3: 57".
    if (store.roiCount[d] <= 10) {
        return QStringLiteral("%1: %2 / %3 ")
            .arg(r + 1)
            .arg(roiParamText(store, d, r, editing, resultImage))
            .arg(value);
    }
    return QStringLiteral("%1: %2").arg(r + 1).arg(value);
}

void CammerWidget::fillRgbBuffer(const unsigned char* frame)
{
    // On a missing frame, unknown geometry or a buffer too small, rgbBuffer keeps what the last
    // fill left in it.
    if (!frame || _channel.pixelCount <= 0 || rgbBuffer.size() < size_t(_channel.pixelCount) * 4)
        return;
    // Colour frames are already 4 bytes per pixel and are copied. Grey frames are expanded by
    // Gray2RGBA, which takes a non-const pointer.
    if (_channel.colorMode)
        std::memcpy(rgbBuffer.data(), frame, size_t(_channel.pixelCount) * 4);
    else
        Gray2RGBA(const_cast<unsigned char*>(frame), reinterpret_cast<int*>(rgbBuffer.data()), _channel.imageWidth,
                  _channel.imageHeight);
}

void CammerWidget::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    QFont font;
    font.setWeight(kFontWeight);
    painter.setFont(font);

    // A frame exactly as large as the screen needs no smoothing.
    const bool smooth = !(_channel.imageWidth == gShowW && _channel.imageHeight == gShowH);

    // Sources 3 and 4 are the OK and NG record pictures, 2 is the ring of recent NG frames. Every
    // other value (0 editing, 1 live, -1) draws the camera view.
    if (gSource == 3 || gSource == 4)
        drawRecordPicture(painter);
    else if (gSource == 2)
        drawRecentNg(painter);
    else
        drawCameraView(painter, smooth);
}

void CammerWidget::drawRecordPicture(QPainter& painter)
{
    const WindowState win = readWindow();
    const RoiEditorApi* editor = RoiEditorApi::instance();
    // Without the ROI editor the counts are zero, no picture is drawn, and only the text lines
    // appear.
    const int picCount = editor ? editor->picCount() : 0;
    const int picIndex = editor ? editor->picIndex() : 0;
    const int picCamera = editor ? editor->picCamera() : 0;
    const QString picName = editor ? editor->picName() : QString();

    const bool okRecords = gSource == 3;
    const QString kind = lanStr(okRecords ? kRowOkRecords : kRowNgRecords);
    QFont font = painter.font();
    font.setPixelSize(35);
    painter.setFont(font);
    painter.setPen(Qt::green);

    // The picture is stretched to the widget, ignoring aspect, under the main window's zoom offset
    // and scale.
    if (editor && picCount > 0) {
        painter.save();
        painter.translate(win.offsetX, win.offsetY);
        painter.scale(win.scale, win.scale);
        painter.drawImage(0, 0, editor->picImage().scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
        painter.restore();
    }

    const QString detect = detectName(win.editDetect);
    // Other languages use three separate texts at x 5, 705 and 1205.
    if (gLan != kJapanese) {
        painter.drawText(5, 40, lanStr(kRowRecordCamera).arg(picCamera + 1).arg(detect));
        painter.drawText(705, 40,
                         tr("%1图片数 %2 / %3")
                             .arg(okRecords ? QStringLiteral("OK") : QStringLiteral("NG"))
                             .arg(picIndex + 1)
                             .arg(picCount));
        painter.drawText(1205, 40, picName);
    } else {
        // The Japanese row has room for camera and detection only; the
        // counter line is left out there.
        painter.drawText(5, 40,
                         fillArgs(lanStr(kRowRecordCamera),
                                  {QString::number(picCamera + 1), detect, kind, QString::number(picCount),
                                   QString::number(picIndex + 1), QString()}));
        painter.drawText(655, 85, picName);
    }
}

void CammerWidget::drawRecentNg(QPainter& painter)
{
    const WindowState win = readWindow();
    const int d = win.editDetect;

    // A showBuffer shorter than a frame leaves rgbBuffer as it was.
    if (_channel.showBuffer.size() >= size_t(_channel.frameBytes))
        fillRgbBuffer(_channel.showBuffer.data());
    painter.save();
    painter.translate(win.offsetX, win.offsetY);
    painter.scale(win.scale, win.scale);
    if (!showImage.isNull())
        painter.drawImage(0, 0, showImage.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    painter.restore();

    // The text lines index per-detection arrays, so only the picture is drawn for an invalid
    // detection.
    if (!validDetect(d))
        return;

    QString status;
    QColor statusColour;
    // Resampling takes priority over stopped (runState 3), which takes priority over detecting.
    if (_channel.reTrainPending[d]) {
        statusColour = Qt::cyan;
        status = lanStr(kRowResampling);
    } else if (win.runState == 3) {
        statusColour = Qt::red;
        status = lanStr(kRowStopped);
    } else {
        statusColour = Qt::green;
        status = lanStr(kRowDetecting);
    }

    QFont font = painter.font();
    font.setPixelSize(35);
    painter.setFont(font);
    painter.setPen(statusColour);
    painter.drawText(5, 40, lanStr(kRowCameraStatus).arg(_channel.cameraIndex + 1).arg(detectName(d)).arg(status));

    painter.setPen(Qt::green);
    // With historyShow 0 and historyPos 25 this reads 1 / 10.
    painter.drawText(700, 40,
                     lanStr(kRowRecentNg)
                         .arg(detectName(d))
                         .arg(_channel.historyShow + 1)
                         .arg(std::min(_channel.historyPos[d], kShownHistory)));
    // The time line is drawn only when the shown slot lies inside the ring.
    if (_channel.historyShow >= 0 && _channel.historyShow < kHistory)
        painter.drawText(5, 80, _channel.historyTime[d][_channel.historyShow]);
}

void CammerWidget::drawCameraView(QPainter& painter, bool smooth)
{
    // A view whose camera index is not below numCamera paints nothing.
    if (_channel.cameraIndex >= numCamera)
        return;

    const WindowState win = readWindow();
    const WizardPara& params = liveParams();
    const bool editing = gSource == 0;
    const bool live = gSource == 1;
    // Editing shows the working store and the edited detection. Every other source shows the live
    // store and the current detection.
    const CammerSingleton* store = editing ? _channel.pSingletonBak : _channel.pSingleton;
    const int d = editing ? win.editDetect : win.curDetect;
    const bool haveRois = store && validDetect(d);
    // Clamped so a bad count in the store cannot index past the ROI arrays.
    const int roiCount = haveRois ? std::clamp(store->roiCount[d], 0, int(kRois)) : 0;
    // Only the current camera's view takes the zoom. The save here is paired with the restore
    // after the ROI layer.
    const bool isCurrent = win.curCamera == _channel.cameraIndex;
    const Qt::TransformationMode scaling = smooth ? Qt::SmoothTransformation : Qt::FastTransformation;

    // Refilled on every paint, so the overlays of an earlier paint never stay in the picture.
    if (_channel.showBuffer.size() >= size_t(_channel.frameBytes))
        fillRgbBuffer(_channel.showBuffer.data());

    if (isCurrent) {
        painter.save();
        painter.translate(win.offsetX, win.offsetY);
        painter.scale(win.scale, win.scale);
    }

    // Pixel overlays go into the frame before it is scaled, inside the ROIs'
    // image rectangles only.
    if (haveRois) {
        // Red when the last result failed and is on show, or during an NG alarm in the live view
        // on blink phase 0. Phase 1 shows template 0 instead.
        const bool red = (!_channel.allOK && win.showing) || (win.alarmState == kAlarmNG && live && alarmBlink == 0);
        if (red) {
            for (int r = 0; r < roiCount; ++r) {
                // Only failing ROIs are marked, with the pixels of monoBuffer inside their
                // rectangle.
                if (!_channel.roiOK[d][r])
                    overlayMask(rgbBuffer, _channel.monoBuffer, store->shapeImageRect(d, r), _channel.imageWidth, _channel.imageHeight,
                                kOverlayRed);
            }
        }
        // Ignore marks are written after the red ones, so yellow covers red where both are set.
        if (editing || (win.alarmState == kAlarmNG && live)) {
            for (int r = 0; r < roiCount; ++r)
                overlayMask(rgbBuffer, _channel.ignoreMask[d], store->shapeImageRect(d, r), _channel.imageWidth, _channel.imageHeight,
                            kOverlayYellow);
        }
        // The preview of the selected ROI is written last and covers both other overlays.
        if (_channel.previewShown && curRoi >= 0 && curRoi < roiCount)
            overlayMask(rgbBuffer, _channel.monoBuffer, store->shapeImageRect(d, curRoi), _channel.imageWidth, _channel.imageHeight,
                        kOverlayCyan);
    }

    // During an NG alarm template 0 and the live picture take turns.
    const bool showTemplate = params.isShowSwitch && !_channel.allOK && win.alarmState == kAlarmNG && live && alarmBlink == 1
        && validDetect(d) && _channel.templateHeld(d, 0, true);
    const unsigned char* frame = nullptr;
    if (showTemplate) {
        // A grey template is the frame itself; a colour one is unpacked once
        // for each turn it is on screen, not at every repaint of the turn.
        if (!_channel.colorMode) {
            frame = _channel.templateBuf[d][0].detectImage();
        } else {
            // The template is unpacked only while the buffer is not frame-sized, so the first
            // paint of a turn unpacks it. If unpacking fails, the buffer is emptied, the live
            // picture is drawn, and the next paint tries again.
            if (_switchTemplate.size() != size_t(_channel.frameBytes)) {
                _switchTemplate.resize(size_t(_channel.frameBytes));
                if (!_channel.templateFrame(d, 0, _switchTemplate.data()))
                    _switchTemplate.clear();
            }
            frame = _switchTemplate.empty() ? nullptr : _switchTemplate.data();
        }
    } else if (!_switchTemplate.empty()) {
        // Leaving the turn frees the memory. The next turn unpacks template 0 anew and so picks up
        // a changed template.
        _switchTemplate.clear();
        _switchTemplate.shrink_to_fit();
    }
    if (frame) {
        QImage image;
        if (_channel.colorMode) {
            // The QImage wraps the frame without copying. It is used only within this paint, while
            // the frame is still held.
            image = QImage(frame, _channel.imageWidth, _channel.imageHeight, _channel.imageWidth * 4, QImage::Format_RGB32);
        } else {
            image = QImage(frame, _channel.imageWidth, _channel.imageHeight, _channel.imageWidth, QImage::Format_Indexed8);
            // A grey frame needs a palette: the main window's, or a linear 0 to 255 grey ramp
            // without one.
            const ViewZoomApi* window = ViewZoomApi::instance();
            QVector<QRgb> grey;
            if (window) {
                grey = window->grayColorTable();
            } else {
                for (int i = 0; i < 256; ++i)
                    grey.append(qRgb(i, i, i));
            }
            image.setColorTable(grey);
        }
        painter.drawImage(0, 0, image.scaled(size(), Qt::IgnoreAspectRatio, scaling));
    } else if (!showImage.isNull()) {
        painter.drawImage(0, 0, showImage.scaled(size(), Qt::IgnoreAspectRatio, scaling));
    }

    // The connection warning is drawn in display coordinates, inset 20 px from the screen edges,
    // over the live or unset source.
    if (_channel.simulatedCamera && (gSource == -1 || live)) {
        painter.save();
        painter.scale(winScaleX, winScaleY);
        painter.setFont(QFont(gFontfamily, 41, 75));
        painter.setPen(Qt::red);
        painter.drawText(QRect(20, 20, gShowW - 40, gShowH - 40), Qt::AlignCenter | Qt::TextWordWrap,
                         tr(" 当前CCD连接失败,\n请检查连线及相机连接!"));
        painter.restore();
    }

    QFont font = painter.font();
    const auto setPixelSize = [&](int pixels) {
        font.setPixelSize(pixels);
        painter.setFont(font);
    };

    // The 100 px verdict appears in the result alarm state, and in the live view during the normal
    // and NG states.
    if (win.alarmState == kAlarmResult || (live && (win.alarmState == kAlarmNormal || win.alarmState == kAlarmNG))) {
        painter.save();
        setPixelSize(100);
        painter.scale(winScaleX, winScaleY);
        painter.setPen(_channel.allOK ? Qt::green : Qt::red);
        painter.drawText(5, 200, _channel.allOK ? QStringLiteral("OK") : QStringLiteral("NG"));
        painter.restore();
    }

    QString selectedLabel;
    const bool roiLayer = win.alarmState == kAlarmNormal || win.alarmState == kAlarmResult || editing || (live && win.alarmState == kAlarmNG);
    if (roiLayer) {
        if (editing) {
            setPixelSize(30);
            // Bottom pixel row; the two legend rows span h-89 to h-60 and h-44 to h-15.
            const int h = height() - 1;
            const int textFlags = Qt::AlignLeft | Qt::AlignVCenter;
            // The legend rows are 30 px high, less than a line of the 30 px
            // font: the text boxes reach beyond them so that nothing is cut,
            // the captions about the same centre, the values from the same top.
            painter.setPen(Qt::blue);
            painter.drawText(legendCaptionBox(h - 89, h - 60), textFlags,
                             QStringLiteral("%1 :").arg(lanStr(textrow::kFilterSize)));
            painter.fillRect(QRect(QPoint(160, h - 89), QPoint(189, h - 60)), Qt::blue);
            // Values are shown only when the global thresholds apply. With isShowAll each ROI
            // carries its own, shown in its label.
            if (!params.isShowAll)
                painter.drawText(legendValueBox(h - 89), Qt::AlignLeft, QString::number(params.defect_minWH));
            painter.setPen(kAreaColour);
            painter.drawText(legendCaptionBox(h - 44, h - 15), textFlags,
                             QStringLiteral("%1 :").arg(lanStr(textrow::kAlarmArea)));
            painter.fillRect(QRect(QPoint(160, h - 44), QPoint(189, h - 15)), kAreaColour);
            if (!params.isShowAll)
                painter.drawText(legendValueBox(h - 44), Qt::AlignLeft, QString::number(params.defect_areaMin));
        }

        setPixelSize(30);
        // With an ROI selected in editing, only that ROI is drawn, unless the move buttons move
        // every ROI (moveMode 2).
        const bool selection = editing && curRoi >= 0;
        for (int r = 0; r < roiCount; ++r) {
            const int func = store->funcIndex[d][r];
            if (!editing && func == 3)
                continue;  // position ROIs show only while the template is edited
            if (selection && r != curRoi && moveMode != 2)
                continue;

            const QRect box = store->shapeImageRect(d, r);
            const int x1 = box.left();
            const int y1 = box.top();
            const int x2 = box.right();
            const int y2 = box.bottom();

            // Size squares beside the ROI's centre, in view pixels.
            if (editing && (!selection || r == curRoi)) {
                // Squares sit a quarter of the width left and right of the centre, scaled to view
                // pixels. For x1 100 and x2 300 they sit at 150 and 250 image pixels.
                const int cxL = int(float((x1 + x2) / 2 - (x2 - x1) / 4) * _channel.fullScaleX);
                const int cxR = int(float((x1 + x2) / 2 + (x2 - x1) / 4) * _channel.fullScaleX);
                const int cy = int(float((y1 + y2) / 2) * _channel.fullScaleY);
                int a = 0;
                int b = 0;
                // a is a minimum side and b the side of a square of the minimum area: an area of
                // 400 draws a 20 px square. For function 7 or 8 with a third parameter of 3, a is
                // 7. Other functions leave both zero and draw no square.
                if (!params.isShowAll) {
                    a = params.defect_minWH;
                    b = isqrt(params.defect_areaMin);
                } else if (func == 0) {
                    a = store->funcParam3[d][r];
                    b = isqrt(store->funcParam2[d][r]);
                } else if (func == 7 || func == 8) {
                    a = 2 * store->funcParam3[d][r] + 1;
                }
                painter.setBrush(Qt::NoBrush);
                if (a != 0) {
                    painter.setPen(Qt::blue);
                    painter.drawRect(cxL - a / 2, cy - a / 2, a, a);
                }
                if (b != 0) {
                    painter.setPen(kAreaColour);
                    painter.drawRect(cxR - b / 2, cy - b / 2, b, b);
                }
            }

            // The double-click hint is drawn while continuous drawing has a selected ROI in
            // rectangle, circle or hand-drawn polygon mode.
            if (params.isContinueDraw && curRoi >= 0
                && (win.editMode == 1 || win.editMode == 4 || (win.editMode == 2 && win.isHandDraw))) {
                painter.setPen(Qt::green);
                drawCentredHint(painter, int(float((x1 + x2) / 2) * _channel.fullScaleX),
                                int(float((y1 + y2) / 2) * _channel.fullScaleY), tr("双击结束"));
            }

            // The ROI itself in display coordinates.
            painter.save();
            painter.scale(showScaleX, showScaleY);
            // Together the two scales come to winScaleX and winScaleY; the shapes draw in display
            // coordinates.
            painter.scale(winScaleX / showScaleX, winScaleY / showScaleY);
            QColor colour;
            // Ignore ROIs (function 2) are always yellow; in the normal state ROIs are dark blue.
            // Otherwise an ROI is red only when both it and the whole result failed.
            if (func == 2)
                colour = Qt::yellow;
            else if (win.alarmState == kAlarmNormal)
                colour = Qt::darkBlue;
            else
                colour = (_channel.allOK || _channel.roiOK[d][r]) ? Qt::green : Qt::red;
            painter.setPen(colour);
            painter.setBrush(Qt::NoBrush);

            QPoint anchor;
            // Polygons also get a cyan ring on the vertex the panel buttons move. Rectangles and
            // circles only draw and give their anchor.
            store->withShapeOrPolygon(d, r, ShapeVisitor{
                [&](const RePolygon& polygon) {
                    polygon.Draw(painter);
                    anchor = polygon.labelAnchor();
                    // The vertex the panel's buttons move.
                    if (editing && r == curRoi && curObject >= 0 && curObject < polygon.count) {
                        const QPoint p = polygon.points[curObject];
                        painter.setPen(QPen(Qt::cyan, 2));
                        painter.drawEllipse(QRect(QPoint(p.x() - 5, p.y() - 5), QPoint(p.x() + 4, p.y() + 4)));
                    }
                },
                [&](const auto& shape) {
                    shape.Draw(painter);
                    anchor = shape.labelAnchor();
                }});

            const QString label = roiLabel(*store, d, r, editing, false);
            painter.setPen(colour);
            const int labelFlags = Qt::AlignLeft | Qt::AlignVCenter;
            // The label band sits 26 to 2 px above the anchor in the view and 29 to 5 px while
            // editing. The selected ROI's label moves to the template line instead.
            if (!editing) {
                painter.drawText(roiLabelBox(anchor, 26, 2), labelFlags, label);
            } else if (!selection) {
                painter.drawText(roiLabelBox(anchor, 29, 5), labelFlags, label);
            } else if (r == curRoi) {
                selectedLabel = label;  // shown in the template line
            }
            painter.restore();
        }
    }

    if (isCurrent)
        painter.restore();

    // Status, counters and hints in display coordinates.
    painter.save();
    painter.scale(winScaleX, winScaleY);
    painter.setFont(font);

    QString status;
    QColor statusColour = Qt::green;
    // Editing, stopped and recheck take priority in that order. Otherwise detectState picks the
    // text, and an unknown state leaves it empty.
    if (editing) {
        statusColour = Qt::red;
        status = tr("模板 设定中");
    } else if (win.runState == 3) {
        statusColour = Qt::red;
        status = lanStr(kRowStopped);
    } else if (win.isReCheck) {
        // Rechecks run per product/cavity pair; mode 3 has none.
        const int k = validDetect(d) ? params.slotOf(d) : -1;
        const ViewCycleApi* window = ViewCycleApi::instance();
        const int times = (k >= 0 && k < 2) ? params.reCheckTimes[k] : 0;
        const int left = window ? window->reCheckLeft(k) : 0;
        // With 3 rechecks and 1 left, this shows 2.
        status = tr("%1次重检中").arg(times - left);
    } else {
        switch (detectState) {
        case 1:
            status = lanStr(kRowWaiting);
            break;
        case 2:
            status = lanStr(kRowDetecting);
            break;
        case 4:
            status = lanStr(kRowDetected);
            break;
        case 16:
            statusColour = Qt::cyan;
            status = tr("等待中");
            break;
        case 32:
            statusColour = Qt::cyan;
            status = lanStr(kRowResampling);
            break;
        case 64:
            statusColour = Qt::cyan;
            status = tr("取样完");
            break;
        default:
            break;
        }
    }

    setPixelSize(30);
    painter.setPen(statusColour);
    // The editing line puts the status straight after the detection name.
    const QString cameraLine = editing ? tr("%1号相机 %2%3") : lanStr(kRowCameraStatus);
    painter.drawText(5, 40, cameraLine.arg(_channel.cameraIndex + 1).arg(detectName(d)).arg(status));

    // Only the view of camera 0 shows the product group, and not for an empty group or the one
    // named "default".
    if (_channel.cameraIndex == 0) {
        const QString group = params.getCurGroupName();
        if (!group.isEmpty() && group != QLatin1String("default")) {
            setPixelSize(30);
            painter.setPen(kProductColour);
            painter.drawText(425, 40, lanStr(kRowProductName) + group);
            painter.setPen(statusColour);
        }
    }

    // The first detection whose delay runs shows what is left of it.
    if (const ViewCycleApi* window = ViewCycleApi::instance()) {
        // The loop stops at the first running delay, even when that delay is too small to draw.
        for (int i = 0; i < std::min(gDNum, int(kDetections)); ++i) {
            if (!window->delayRunning(i))
                continue;
            const float left = window->detectDelayLeft(i);
            if (left > kDelayShown) {
                setPixelSize(45);
                painter.setPen(statusColour);
                // Three significant digits: 1.23456 shows as 1.23.
                painter.drawText(5, 90, QString::number(double(left), 'g', 3));
            }
            break;
        }
    }

    setPixelSize(30);
    painter.setPen(Qt::green);
    if (editing) {
        const int templates = validDetect(d) ? _channel.templateCount[d] : 0;
        painter.drawText(850, 40, lanStr(kRowTemplates).arg(_channel.curTemplate + 1).arg(templates).arg(selectedLabel));
    } else {
        // Clamped so the counter arrays are never indexed out of range.
        const int camera = std::clamp(_channel.cameraIndex, 0, kMaxCameras - 1);
        const QString frameRate = QString::number(fps);
        const QString counters = params.isNotShowNGCount
            ? lanStr(kRowTotalCounters).arg(gAllCycleNum[camera].loadRelaxed()).arg(frameRate)
            : lanStr(kRowCounters)
                  .arg(gFailCycleNum[camera].loadRelaxed())
                  .arg(gAllCycleNum[camera].loadRelaxed())
                  .arg(frameRate);
        painter.drawText(750, 40, counters);
    }

    if (editing) {
        // The picked colour is shown on the current colour camera's view only, outside the result
        // alarm.
        if (isCurrent && win.alarmState != kAlarmResult && _channel.colorMode) {
            const QRgb picked = win.pickedColor;
            painter.drawText(800, 80,
                             tr("颜色：")
                                 + QStringLiteral("%1, %2, %3").arg(qRed(picked)).arg(qGreen(picked)).arg(qBlue(picked)));
        }
        painter.drawText(5, 75, gTempTime);
    }
    painter.restore();

    // The shape being drawn, in view pixels with the zoom.
    if (isCurrent) {
        painter.save();
        painter.translate(win.offsetX, win.offsetY);
        painter.scale(win.scale, win.scale);
    }
    // editState 1 means drawing. editMode 1 is a rectangle, 4 a circle and 2 a polygon.
    if (editState == 1) {
        painter.setFont(font);  // the 30 px of the text lines
        painter.setPen(Qt::green);
        painter.setBrush(Qt::NoBrush);
        if (win.editMode == 1) {
            drawRect.Draw(painter);
        } else if (win.editMode == 4) {
            drawCircle.Draw(painter);
        } else if (win.editMode == 2 && polygonPointCount > 0) {
            // Capped to the point array so the draw never reads past it.
            const int count = std::min(polygonPointCount, int(kMaxPolygonPoints));
            QPen pen = painter.pen();
            pen.setWidth(2);
            // In continuous drawing the outline turns magenta. A click-drawn polygon of more than
            // two points also gets the double-click hint at its centre.
            if (params.isContinueDraw) {
                if (count > 2 && !win.isHandDraw) {
                    painter.setPen(Qt::green);
                    const QPoint centre = getPointsCenter();
                    drawCentredHint(painter, centre.x(), centre.y(), tr("双击结束"));
                }
                pen.setColor(Qt::magenta);
            }
            painter.setPen(pen);
            if (params.isDrawPolygonOpen)
                painter.drawPolyline(polygonPoints, count);
            else
                painter.drawPolygon(polygonPoints, count);
            pen.setColor(Qt::cyan);
            painter.setPen(pen);
            // A cyan ring marks the first vertex of the polygon being drawn.
            const QPoint first = polygonPoints[0];
            painter.drawEllipse(QRect(QPoint(first.x() - 5, first.y() - 5), QPoint(first.x() + 4, first.y() + 4)));
        }
    }
    if (isCurrent)
        painter.restore();

    if (win.gridOn) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::yellow, 3, Qt::SolidLine));
        const int w = width();
        const int h = height();
        const int n = win.gridSize;
        // With width 1920 and gridSize 10 the step is 192, and lines fall at x 195, 387 and onward
        // up to the width. A gridSize of 0 or less draws no lines.
        const int stepX = n > 0 ? w / n : 0;
        const int stepY = n > 0 ? h / n : 0;
        if (stepX > 0) {
            for (int x = stepX + 3; x <= w; x += stepX)
                painter.drawLine(x, 0, x, h);
        }
        if (stepY > 0) {
            for (int y = stepY + 3; y <= h; y += stepY)
                painter.drawLine(0, y, w, y);
        }
        painter.restore();
    }
}
