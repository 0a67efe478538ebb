// Pictures that outlive the screen: the result picture of a detection, which
// the main window hands to the image saver, and the retraining snapshot that
// replaces template 0 of a detection.
#include "cammerwidget.h"

#include <algorithm>
#include <cstring>

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>
#include <QtGui/QFont>
#include <QtGui/QPainter>

#include "cammersingleton.h"
#include "channelfiles.h"
#include "globals.h"
#include "saveimageworker.h"
#include "textrows.h"
#include "viewcycleapi.h"

Q_DECLARE_LOGGING_CATEGORY(lcCameraView)

namespace {

constexpr int kRowAlarmClear = 120;  // "警报解除方法："
constexpr int kRowSafeDoor = 265;    // "安全门触发检测"

}  // namespace

// Builds the remark for the manual action that produced this result from detectType. Types not
// listed, WAIT_DETECT among them, give an empty string. It always resets detectType, so a manual
// action's remark labels only the next result picture.
QString CammerWidget::UpdateFailImage()
{
    QString remark;
    switch (detectType) {
    case NOCHECK_DETECT:
        remark = lanStr(kRowAlarmClear) + lanStr(textrow::kNoCheck);
        break;
    case ADDTEMP_DETECT:
        remark = lanStr(kRowAlarmClear) + lanStr(textrow::kAddTemplate);
        break;
    case RECHECK_NG_DETECT:
        remark = tr("重新检测NG");
        break;
    case RECHECK_OK_DETECT:
        remark = lanStr(kRowAlarmClear) + lanStr(textrow::kReCheck);
        break;
    case CAPTURE_NG_DETECT:
        remark = tr("手动抓拍NG");
        break;
    case CAPTURE_OK_DETECT:
        remark = tr("手动抓拍OK");
        break;
    default:
        break;
    }
    detectType = WAIT_DETECT;
    return remark;
}

// Under pMutexSaveFail, fillRgbBuffer turns the detection frame into rgbBuffer, which is copied
// into an RGB32 picture. The picture then gets OK/NG, the safe-door note, each ROI's boxes, shape
// and label, and finally the remark.
void CammerWidget::SaveFailImage(stru_saveImage& job)
{
    // Result pictures are drawn one at a time.
    QMutexLocker lock(pMutexSaveFail);

    const int d = job.index;
    // The copy below reads pixelCount*4 bytes from rgbBuffer, so for a pixelCount of 307200,
    // rgbBuffer must hold at least 1228800 bytes. detectBuffer must hold a whole frame for
    // fillRgbBuffer.
    if (_channel.pixelCount <= 0 || _channel.detectBuffer.size() < size_t(_channel.frameBytes) || rgbBuffer.size() < size_t(_channel.pixelCount) * 4) {
        // A view without frames has nothing to draw; the type still ends.
        job.image = QImage();
        // Called only to reset detectType; the remark is discarded.
        UpdateFailImage();
        return;
    }

    fillRgbBuffer(_channel.detectBuffer.data());
    job.image = QImage(_channel.imageWidth, _channel.imageHeight, QImage::Format_RGB32);
    // RGB32 rows are 4*width bytes with no padding, so a single copy fills the image, provided
    // pixelCount matches imageWidth*imageHeight.
    std::memcpy(job.image.bits(), rgbBuffer.data(), size_t(_channel.pixelCount) * 4);

    const ViewCycleApi* window = ViewCycleApi::instance();
    // With no window, or when the safe-door run is off, an empty string is drawn, which leaves no
    // mark.
    const QString safeDoor = window && window->isSafeDoorRun() ? lanStr(kRowSafeDoor) : QString();

    QPainter painter(&job.image);
    QFont font;
    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(_channel.allOK ? Qt::green : Qt::red);
    painter.drawText(5, 80, _channel.allOK ? QStringLiteral("OK") : QStringLiteral("NG"));
    painter.drawText(5, 110, safeDoor);

    font.setPixelSize(16);
    painter.setFont(font);
    painter.setBrush(Qt::NoBrush);
    // The label anchor starts at the OK/NG text position. It carries over from one ROI to the next
    // when a ROI has no geometry.
    QPoint anchor(5, 80);
    const CammerSingleton* store = _channel.pSingleton;
    // A null store, or a detection index out of range, gives 0 ROIs, so the loop never
    // dereferences store in that case. The stored count is clamped to [0, kRois].
    const int roiCount = store && d >= 0 && d < kDetections ? std::clamp(store->roiCount[d], 0, int(kRois)) : 0;
    for (int r = 0; r < roiCount; ++r) {
        const QColor colour = _channel.roiOK[d][r] ? Qt::green : Qt::red;
        painter.setPen(colour);
        if (!_channel.roiOK[d][r]) {
            // Boxes of the areas the measurement found, right and bottom exclusive.
            const std::vector<CameraChannel::BoxRecord>& boxes = _channel.roiBoxes[d][r];
            // Record 0 is skipped, and n is capped by the vector size. For example, boxCount 5
            // with 3 records gives n=2, so boxes[1] and boxes[2] are drawn. An empty vector gives
            // n=-1, so nothing is drawn.
            const int n = std::min(_channel.boxCount(d, r), int(boxes.size()) - 1);
            for (int i = 1; i <= n; ++i) {
                const CameraChannel::BoxRecord& box = boxes[size_t(i)];
                // A QRect built from two points includes both corners, so 1 is subtracted to turn
                // the exclusive right and bottom edges into inclusive ones.
                painter.drawRect(QRect(QPoint(box[0], box[1]), QPoint(box[2] - 1, box[3] - 1)));
            }
        }

        // A freehand mark is outlined by its polygon; any other kind without
        // geometry draws nothing and its label keeps the previous anchor.
        const int type = store->roiType[d][r];
        if (CammerSingleton::hasShape(type) || type == CammerSingleton::kRoiHand) {
            store->withShapeOrPolygon(d, r, ShapeVisitor{
                [&](const ClustomRect& rect) {
                    painter.drawRect(rect.imageRect);
                    anchor = rect.imageLabelAnchor();
                },
                [&](const Circle& circle) {
                    // The circle draws itself in screen units.
                    painter.save();
                    // Screen units are mapped back to image pixels. With fullScaleX 2.0, the
                    // painter scales by 0.5, so a 100-unit radius covers 50 pixels. save and
                    // restore keep this scale away from later drawing.
                    painter.scale(1.0 / double(_channel.fullScaleX), 1.0 / double(_channel.fullScaleY));
                    circle.Draw(painter);
                    painter.restore();
                    anchor = circle.imageLabelAnchor();
                },
                [&](const RePolygon& polygon) {
                    // Only the points in use are copied, so unused slots of imagePoints are never
                    // drawn.
                    const int count = polygon.usedCount();
                    if (count > 0) {
                        QVector<QPoint> points(count);
                        for (int i = 0; i < count; ++i)
                            points[i] = polygon.imagePoints[i];
                        painter.drawPolygon(points.constData(), count);
                    }
                    anchor = polygon.imageLabelAnchor();
                }});
        }

        painter.setPen(colour);
        // The label box is 400 pixels wide and 25 tall, with its bottom 2 pixels above the anchor,
        // so the text sits just above the shape.
        painter.drawText(QRect(QPoint(anchor.x(), anchor.y() - 26), QPoint(anchor.x() + 399, anchor.y() - 2)),
                         Qt::AlignLeft | Qt::AlignVCenter, roiLabel(*store, d, r, false, true));
    }

    font.setPixelSize(26);
    painter.setFont(font);
    painter.setPen(Qt::red);
    // The remark shares the baseline of the OK/NG text, 50 pixels to its right. This call also
    // resets detectType.
    painter.drawText(55, 80, UpdateFailImage());
    painter.end();
}

// This is the synchronous path. busy is cleared first, and writeTemplate may set it. template 0
// changes only when the file write succeeds.
bool CammerWidget::SaveReTrainImage(int detect, bool* busy)
{
    if (busy)
        *busy = false;
    if (!takeRetrainFrame(detect))
        return false;
    // The file first, as for an added template: one the next start would
    // not find must not be inspected against now.
    QString error;
    if (writeTemplate(detect, 0, _channel.detectBuffer.data(), &error, busy))
        return true;
    qCWarning(lcCameraView).noquote() << "camera" << _channel.cameraIndex + 1 << "detection" << detect + 1
                                      << "keeps its template 0: retraining snapshot not written:" << error;
    return false;
}

// This is the deferred path. The write goes to the writer, and done reports the outcome later.
// taken runs only on success. If scheduling fails at once, done runs here, so both failures log
// the same way.
bool CammerWidget::SaveReTrainImageLater(int detect, BackgroundWriter& writer, std::function<void()> taken)
{
    if (!takeRetrainFrame(detect))
        return false;
    const int camera = _channel.cameraIndex + 1;
    // Everything the lambda needs is captured by value, so it does not read widget state when it
    // runs.
    const auto done = [camera, detect, taken = std::move(taken)](bool ok, const QString& error) {
        if (ok) {
            taken();
            return;
        }
        // A later snapshot's file came first: that one is template 0.
        if (error.isEmpty()) {
            qCDebug(lcCameraView).noquote() << "camera" << camera << "detection" << detect + 1
                                            << "retraining snapshot passed over: a later one is template 0";
            return;
        }
        qCWarning(lcCameraView).noquote() << "camera" << camera << "detection" << detect + 1
                                          << "keeps its template 0: retraining snapshot not taken:" << error;
    };
    QString error;
    if (ChannelFiles(_channel).writeTemplateLater(detect, 0, _channel.detectBuffer.data(), writer, this, done, &error))
        return true;
    done(false, error);
    return false;
}

// Copies the grabbed frame into the detect buffer and then the show buffer, after checking that
// all three hold frameBytes. These copies happen even when the template check below then fails.
bool CammerWidget::takeRetrainFrame(int detect)
{
    if (!cameraEnabled)
        return false;
    const size_t bytes = size_t(_channel.frameBytes);
    if (bytes == 0 || _channel.grabBuffer.size() < bytes || _channel.detectBuffer.size() < bytes || _channel.showBuffer.size() < bytes)
        return false;

    std::memcpy(_channel.detectBuffer.data(), _channel.grabBuffer.data(), bytes);
    std::memcpy(_channel.showBuffer.data(), _channel.detectBuffer.data(), bytes);
    _channel.showHoldsGrab = true;

    // Only prepared detections have template memory; another index would
    // have nowhere to keep the frame.
    if (!_channel.templateHeld(detect, 0, false)) {
        qCWarning(lcCameraView) << "camera" << _channel.cameraIndex << "has no templates for detection" << detect
                                << "- retraining snapshot not kept";
        return false;
    }
    return true;
}
