// Feeds arbitrary "cameraparam" documents to the ROI store: reading must keep
// every limit, make masks that fit their shapes and lie inside the camera
// image, and reach a fixed point after one round trip through the store's own
// document form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "camerachannel.h"
#include "cammersingleton.h"
#include "globals.h"

// Qt 5.15's JSON reader leaks a little on objects with repeated keys (a
// program that only parses such a document and reads its objects leaks the
// same 144 bytes); allocations inside Qt are not this code's to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

// A small camera image keeps the masks of hostile shapes small.
class FuzzView : public CameraChannel
{
public:
    FuzzView()
    {
        imageWidth = 64;
        imageHeight = 48;
        fullScaleX = 1920.0f / 64.0f;
        fullScaleY = 1080.0f / 48.0f;
    }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A shape's image rectangle, where its mask is laid onto the camera image:
// an empty one (no mask) or one inside the image.
void checkInsideImage(const QRect& imageRect, const FuzzView& view)
{
    if (imageRect.width() > 0 && imageRect.height() > 0)
        check(QRect(0, 0, view.imageWidth, view.imageHeight).contains(imageRect));
}

void checkStore(const CammerSingleton& store, const FuzzView& view)
{
    for (int d = 0; d < CammerSingleton::kDetections; ++d) {
        check(store.roiCount[d] >= 0 && store.roiCount[d] <= CammerSingleton::kRois);
        for (int r = 0; r < store.roiCount[d]; ++r) {
            const cv::Mat& mask = view.roiMask[d][r];
            switch (store.roiType[d][r]) {
            case CammerSingleton::kRoiRect: {
                const QRect& rect = store.rects[d][r].rect;
                check(rect.left() <= rect.right() && rect.top() <= rect.bottom());
                check(rect.left() >= 3 && rect.right() <= gShowW - 3 && rect.top() >= 3 && rect.bottom() <= gShowH - 3);
                checkInsideImage(store.rects[d][r].imageRect, view);
                break;
            }
            case CammerSingleton::kRoiPolygon: {
                const RePolygon& polygon = store.polygons[d][r];
                check(polygon.count >= 0 && polygon.count <= CammerSingleton::kMaxPolygonPoints);
                if (polygon.imageRect.width() <= 0 || polygon.imageRect.height() <= 0)
                    check(mask.empty());
                else
                    check(mask.rows == polygon.imageRect.height() && mask.cols == polygon.imageRect.width());
                checkInsideImage(polygon.imageRect, view);
                break;
            }
            case CammerSingleton::kRoiCircle: {
                const Circle& circle = store.circles[d][r];
                check(circle.radius >= 0 && circle.radius <= circle.cx && circle.radius <= circle.cy);
                check(mask.rows == 2 * std::max(circle.imageRadius, 0));
                // A ring keeps off the left and top border only; its centre
                // and its corner there lie inside the image.
                check(circle.imageCx >= 0 && circle.imageCx < view.imageWidth && circle.imageCy >= 0
                      && circle.imageCy < view.imageHeight);
                if (circle.imageRadius > 0)
                    check(circle.imageRect.left() >= 0 && circle.imageRect.top() >= 0);
                break;
            }
            default:
                break;
            }
        }
    }
}

QJsonArray roundTrip(const QJsonArray& rois)
{
    FuzzView view;
    auto store = std::make_unique<CammerSingleton>(&view, 0);
    store->SetAllROIs(rois);
    checkStore(*store, view);
    QJsonArray written;
    store->GetAllROIs(written);
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gShowW = 1920;
    gShowH = 1080;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    const QJsonObject root = document.object();
    if (!root.contains(QStringLiteral("rois")))
        return 0;
    const QJsonArray first = roundTrip(root.value(QStringLiteral("rois")).toArray());
    const QJsonArray second = roundTrip(first);
    check(roundTrip(second) == second);
    return 0;
}
