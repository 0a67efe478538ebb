/*
 * Keeps every ROI taught for one camera and moves it between the in-memory tables, a JSON document
 * and one database row. LoadDtafromDB reads the row, importing the older table first when the row
 * is empty, and hands the parsed array to SetAllROIs. SetAllROIs writes kind, geometry and
 * parameters per slot; SetRoiInfo then rebuilds each shape's image geometry and puts its mask into
 * the camera channel. SaveDatatoDB runs the reverse path through GetAllROIs and updates the row
 * that loading created. Shape steps pick a table through withShape by roiType, and the editing
 * aids act on the detection shown in the ROI editor; syncParam relies on the baseline that
 * setSelectRoi records.
 */
#include "cammersingleton.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonParseError>
#include <QtCore/QJsonValue>
#include <QtCore/QVariantList>

#include "camerachannel.h"
#include "globals.h"
#include "miscfunc.h"
#include "parametermanager.h"
#include "prompthook.h"
#include "roilog.h"
#include "sqlstatement.h"
#include "viewwindowapi.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcRoi, "quarnel.roi")

namespace {

// Keys of each ROI object in the stored document; SetAllROIs reads by the same names, so a renamed
// key no longer finds the stored value.
const QString kKeyRois = QStringLiteral("rois");
const QString kKeyDetect = QStringLiteral("detect_index");
const QString kKeyRoi = QStringLiteral("roi_index");
const QString kKeyRoiType = QStringLiteral("roi_type");
const QString kKeyFuncIndex = QStringLiteral("func_index");
const QString kKeyFuncType = QStringLiteral("func_type");
const QString kKeyRoiInfos = QStringLiteral("roi_infos");
const QString kKeyFuncParams = QStringLiteral("func_params");
// A polygon's camera-pixel vertices, [x, y] each, beside its screen vertices
// in "roi_infos", where these do not give them back (the automatic region).
// Readers that do not know the key round the screen vertices back.
const QString kKeyImagePoints = QStringLiteral("image_points");

// SQLite takes texts of at most 10^9 bytes, and the Qt driver binds text as
// UTF-16. A store near its limits (hundreds of polygons of thousands of
// points) has an indented document beyond that; it is then written compact,
// which reads back the same, rather than not at all.
constexpr qint64 kMaxBoundTextBytes = 1000000000;

// Clamps to the int range, e.g. 3000000000 becomes 2147483647, so a sum like left plus width
// cannot wrap before it is range-checked.
int saturate(qint64 value)
{
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A stored coordinate, kept 3 pixels inside the screen.
int screenCoordinate(qint64 value, bool isX)
{
    int v = saturate(value);
    CheckInRange(&v, isX ? 1 : 0);
    return v;
}

// 32-bit arithmetic as the parameters are packed: wraps instead of overflowing.
int wrappingAdd(int a, int b)
{
    // Unsigned addition wraps modulo 2^32, so 2147483647 + 1 comes back as -2147483648 rather than
    // overflowing a signed int.
    return int(uint32_t(a) + uint32_t(b));
}

int wrappingSub(int a, int b)
{
    return int(uint32_t(a) - uint32_t(b));
}

// Row key of the camera in table cameraparam, e.g. camera 3 gives "camera3".
QString rowName(int cameraIndex)
{
    return QStringLiteral("camera%1").arg(cameraIndex);
}

// Without gpWPara these give mode 0, one-sided and side 0, so getCopyParamIndex falls through to
// its last rule.
int machineMode()
{
    return gpWPara ? gpWPara->sysFun : 0;
}

bool twoSided()
{
    return gpWPara && gpWPara->twoSided();
}

int sideSelection()
{
    return gpWPara ? gpWPara->isLeftR : 0;
}

}  // namespace

CammerSingleton::CammerSingleton(CameraChannel* owner, int camera)
    : cameraIndex(camera), channel(owner)
{
}

int CammerSingleton::editDetect()
{
    // Without a view window, detection 0 is edited.
    const ViewWindowApi* window = ViewWindowApi::instance();
    return window ? window->editDetect() : 0;
}

// ---- JSON form ----

QString CammerSingleton::GetRoitypeFromIndex(int code)
{
    // Any code without a name of its own is written as "rect", so a stored 0 comes back from
    // SetRoitypeToIndex as kRoiRect (1).
    switch (code) {
    case kRoiPolygon:
        return QStringLiteral("polygon");
    case kRoiCircle:
        return QStringLiteral("circle");
    case kRoiHand:
        return QStringLiteral("hand");
    default:
        return QStringLiteral("rect");
    }
}

int CammerSingleton::SetRoitypeToIndex(QString name)
{
    // An unknown or empty name becomes kRoiRect.
    if (name == QLatin1String("polygon"))
        return kRoiPolygon;
    if (name == QLatin1String("circle"))
        return kRoiCircle;
    if (name == QLatin1String("hand"))
        return kRoiHand;
    return kRoiRect;
}

// Appends to `rois` without clearing it; a negative count writes nothing for that detection and a
// count above 100 writes 100 slots.
void CammerSingleton::GetAllROIs(QJsonArray& rois) const
{
    for (int d = 0; d < kDetections; ++d) {
        const int count = std::clamp(roiCount[d], 0, int(kRois));
        for (int r = 0; r < count; ++r) {
            QJsonObject roi;
            roi.insert(kKeyDetect, d);
            roi.insert(kKeyRoi, r);
            roi.insert(kKeyRoiType, GetRoitypeFromIndex(roiType[d][r]));
            roi.insert(kKeyFuncIndex, funcIndex[d][r]);
            // The function goes out as both number and name; SetAllROIs prefers the number when it
            // is present.
            roi.insert(kKeyFuncType, GetFuncNameFromIndex(funcIndex[d][r]));
            roi.insert(kKeyRoiInfos, GetRoiInfo(d, r));
            roi.insert(kKeyFuncParams, GetFuncParams(d, r));
            const RePolygon& polygon = polygons[d][r];
            // Camera-pixel vertices are written only for a polygon that holds exact ones, and
            // there are as many of them as screen vertices, so setImagePoints accepts them on
            // load.
            if (roiType[d][r] == kRoiPolygon && polygon.hasExactImagePoints()) {
                QJsonArray image;
                const int n = polygon.usedCount();
                for (int i = 0; i < n; ++i) {
                    const QPoint p = polygon.imagePoints[i];
                    image.append(QJsonArray{p.x(), p.y()});
                }
                roi.insert(kKeyImagePoints, image);
            }
            rois.append(roi);
        }
    }
}

void CammerSingleton::SetAllROIs(QJsonArray rois)
{
    // Only the counts are reset; shapes and parameters of unused slots stay as they were.
    std::fill(std::begin(roiCount), std::end(roiCount), 0);
    for (const QJsonValue& element : qAsConst(rois)) {
        const QJsonObject roi = element.toObject();
        // Each object names its own slot, and a missing index reads as 0. roiCount[d] counts the
        // accepted objects of d, so the objects of a detection are expected to be numbered 0, 1, 2
        // and so on.
        const int d = roi.value(kKeyDetect).toInt();
        const int r = roi.value(kKeyRoi).toInt();
        // At most 100 objects are taken per detection; a repeated slot overwrites the earlier one
        // and still adds to the count.
        if (!validSlot(d, r) || roiCount[d] >= kRois)
            continue;
        // The kind is set first because SetRoiInfo and setImagePoints read it from roiType.
        roiType[d][r] = SetRoitypeToIndex(roi.value(kKeyRoiType).toString());
        if (roi.contains(kKeyFuncIndex))
            funcIndex[d][r] = roi.value(kKeyFuncIndex).toInt();
        else
            funcIndex[d][r] = SetFuncNameToIndex(roi.value(kKeyFuncType).toString());
        SetRoiInfo(d, r, roi.value(kKeyRoiInfos).toArray());
        // Runs after SetRoiInfo, whose vertex count the image points must match; their mask
        // replaces the one completeShape just set.
        if (roiType[d][r] == kRoiPolygon && roi.contains(kKeyImagePoints))
            setImagePoints(d, r, roi.value(kKeyImagePoints).toArray());
        SetFuncParams(d, r, roi.value(kKeyFuncParams).toArray());
        roiCount[d] += 1;
    }
}

QJsonArray CammerSingleton::GetRoiInfo(int detect, int roi) const
{
    QJsonArray infos;
    if (!validSlot(detect, roi))
        return infos;
    switch (roiType[detect][roi]) {
    case kRoiRect: {
        const QRect& rect = rects[detect][roi].rect;
        // Width and height are stored as right - left and bottom - top. A rectangle from 10 to 49
        // gives 39, and SetRoiInfo adds it back to 10, giving right 49 again.
        infos = {rect.left(), rect.top(), rect.right() - rect.left(), rect.bottom() - rect.top()};
        break;
    }
    case kRoiPolygon: {
        const RePolygon& polygon = polygons[detect][roi];
        const int n = polygon.usedCount();
        for (int i = 0; i < n; ++i) {
            const QPoint p = polygon.points[i];
            infos.append(QJsonArray{p.x(), p.y()});
        }
        break;
    }
    case kRoiCircle: {
        const Circle& circle = circles[detect][roi];
        // Same order SetRoiInfo reads: centre x, centre y, inner radius, radius.
        infos = {circle.cx, circle.cy, circle.innerRadius, circle.radius};
        break;
    }
    // The freehand kind and unknown codes have no geometry and give an empty array.
    default:
        break;
    }
    return infos;
}

void CammerSingleton::SetRoiInfo(int detect, int roi, QJsonArray infos)
{
    if (!validSlot(detect, roi))
        return;
    // An index past the end reads as an undefined value and so as 0; the widening to qint64 keeps
    // x plus width exact until saturate.
    const auto element = [&infos](int i) { return qint64(infos.at(i).toInt()); };
    switch (roiType[detect][roi]) {
    case kRoiRect: {
        int left = screenCoordinate(element(0), true);
        int top = screenCoordinate(element(1), false);
        int right = screenCoordinate(element(0) + element(2), true);
        int bottom = screenCoordinate(element(1) + element(3), false);
        // A negative width or height turns the corners around, e.g. left 50 with width -20 gives
        // right 30, so the rectangle spans 30 to 50.
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
        rects[detect][roi].rect = QRect(QPoint(left, top), QPoint(right, bottom));
        break;
    }
    case kRoiPolygon: {
        RePolygon& polygon = polygons[detect][roi];
        polygon.count = 0;
        // Vertices past kMaxPolygonPoints are dropped; the count stays 0 while points are written
        // and is set after the loop.
        const int n = std::min(int(infos.size()), kMaxPolygonPoints);
        for (int i = n - 1; i >= 0; --i) {
            const QJsonArray point = infos.at(i).toArray();
            polygon.points[i] = QPoint(screenCoordinate(point.at(0).toInt(), true),
                                       screenCoordinate(point.at(1).toInt(), false));
        }
        polygon.count = n;
        break;
    }
    case kRoiCircle: {
        Circle& circle = circles[detect][roi];
        circle.cx = screenCoordinate(element(0), true);
        circle.cy = screenCoordinate(element(1), false);
        // The radii are taken as given; only the centre is range-checked.
        circle.innerRadius = int(element(2));
        circle.radius = int(element(3));
        circle.UpdateRect();
        break;
    }
    default:
        // A kind without geometry keeps no shape and leaves the channel's mask untouched.
        return;
    }
    completeShape(detect, roi);
}

void CammerSingleton::completeShape(int detect, int roi)
{
    // Without a channel the shape is scaled 1:1 and its new mask is discarded.
    const float sx = channel ? channel->fullScaleX : 1.0f;
    const float sy = channel ? channel->fullScaleY : 1.0f;
    std::optional<cv::Mat> mask = scaleShapeToImage(detect, roi, sx, sy);
    if (mask && channel)
        channel->roiMask[detect][roi] = *mask;
}

// ---- Shapes by kind ----

bool CammerSingleton::hasShape(int code)
{
    return code == kRoiRect || code == kRoiCircle || code == kRoiPolygon;
}

bool CammerSingleton::isShapeSelected(int detect, int roi) const
{
    bool selected = false;
    // A kind without geometry leaves `selected` false.
    withShape(detect, roi, [&selected](const auto& shape) { selected = shape.IsSelected(); });
    return selected;
}

void CammerSingleton::setShapeSelected(int detect, int roi, bool on)
{
    withShape(detect, roi, [on](auto& shape) { shape.SetSelected(on); });
}

bool CammerSingleton::shapeHandleAt(int detect, int roi, QPoint point, int* handle)
{
    bool hit = false;
    // The handle is set to -1 only when the slot has no shape; otherwise PtInCtrl decides it.
    if (!withShape(detect, roi, [&](auto& shape) { hit = shape.PtInCtrl(point, handle); }) && handle)
        *handle = -1;
    return hit;
}

bool CammerSingleton::shapeHit(int detect, int roi, QPoint point)
{
    bool hit = false;
    withShape(detect, roi, [&](auto& shape) {
        int handle = -1;
        // The handle found here is thrown away; only hit or miss is reported.
        hit = shape.Contains(point) || shape.PtInCtrl(point, &handle);
    });
    return hit;
}

QRect CammerSingleton::shapeImageRect(int detect, int roi) const
{
    QRect area;
    // Uses the polygon for every kind other than rectangle and circle; a slot outside the tables
    // gives an empty QRect.
    withShapeOrPolygon(detect, roi, [&area](const auto& shape) { area = shape.imageRect; });
    return area;
}

std::optional<cv::Mat> CammerSingleton::scaleShapeToImage(int detect, int roi, float sx, float sy)
{
    std::optional<cv::Mat> mask;
    withShape(detect, roi, [&](auto& shape) {
        shape.setShowA(sx, sy);
        shape.setImageRect();
        mask = shape.UpdateMask();
    });
    return mask;
}

bool CammerSingleton::moveShape(int detect, int roi, QPoint step, QSize area)
{
    bool moved = false;
    withShape(detect, roi, [&](auto& shape) { moved = shape.moveBy(step, area); });
    return moved;
}

void CammerSingleton::dragShape(int detect, int roi, int handle, QPoint from, QPoint to, float sx, float sy)
{
    withShape(detect, roi, [&](auto& shape) { shape.drag(handle, from, to, sx, sy); });
}

void CammerSingleton::copyShape(int fromDetect, int fromRoi, int toDetect, int toRoi)
{
    if (!validSlot(fromDetect, fromRoi) || !validSlot(toDetect, toRoi))
        return;
    // The shape goes into the table of its own type at the target. For a kind without geometry
    // nothing is copied but the kind code below.
    withShape(fromDetect, fromRoi, [&](const auto& shape) {
        using Shape = std::decay_t<decltype(shape)>;
        shapeAt<Shape>(toDetect, toRoi) = shape;
    });
    roiType[toDetect][toRoi] = roiType[fromDetect][fromRoi];
}

bool CammerSingleton::sameShape(const CammerSingleton& other, int detect, int roi) const
{
    if (!validSlot(detect, roi) || roiType[detect][roi] != other.roiType[detect][roi])
        return false;
    bool same = true;
    // A kind without geometry is equal on its kind code alone, so `same` stays true.
    withShape(detect, roi, [&](const auto& shape) {
        using Shape = std::decay_t<decltype(shape)>;
        same = shape == other.shapeAt<Shape>(detect, roi);
    });
    return same;
}

void CammerSingleton::setImagePoints(int detect, int roi, const QJsonArray& infos)
{
    RePolygon& polygon = polygons[detect][roi];
    // There must be one camera point per screen vertex, e.g. 5 vertices need 5 pairs; any other
    // length leaves the polygon as SetRoiInfo made it.
    if (infos.size() != polygon.usedCount())
        return;
    QVector<QPoint> image;
    image.reserve(infos.size());
    for (const QJsonValue& element : infos) {
        const QJsonArray point = element.toArray();
        // Both entries must be JSON numbers; one bad pair rejects the whole list.
        if (point.size() != 2 || !point.at(0).isDouble() || !point.at(1).isDouble())
            return;
        image.append(QPoint(point.at(0).toInt(), point.at(1).toInt()));
    }
    // Only camera pixels inside this camera's image are taken.
    if (!channel || !polygon.setExactImagePoints(image, QSize(channel->imageWidth, channel->imageHeight)))
        return;
    // The exact vertices give a new mask that replaces the one completeShape put there.
    channel->roiMask[detect][roi] = polygon.UpdateMask();
}

QJsonArray CammerSingleton::GetFuncParams(int detect, int roi) const
{
    if (!validSlot(detect, roi))
        return QJsonArray();
    return QJsonArray{funcParam1[detect][roi], funcParam2[detect][roi], funcParam3[detect][roi],
                      funcParam4[detect][roi]};
}

void CammerSingleton::SetFuncParams(int detect, int roi, QJsonArray params)
{
    if (!validSlot(detect, roi))
        return;
    int* const targets[] = {&funcParam1[detect][roi], &funcParam2[detect][roi], &funcParam3[detect][roi],
                            &funcParam4[detect][roi]};
    // As many parameters as given, at most four: an array of 2 sets param1 and param2 and leaves
    // param3 and param4 as they were.
    const int n = std::min(int(params.size()), int(std::size(targets)));
    for (int i = 0; i < n; ++i)
        *targets[i] = params.at(i).toInt();
}

// ---- Database ----

void CammerSingleton::LoadDtafromDB()
{
    ParameterManager* db = ParameterManager::getInstance();
    // Reading sqlite_master checks that the database can be read before anything is created in it.
    if (!db->executeTransaction({SqlStatement{QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"), {}}})) {
        qCWarning(lcRoi) << "camera" << cameraIndex << "ROI store not loaded: database not readable";
        return;
    }
    if (!db->executeTransaction({SqlStatement{
            QStringLiteral("CREATE TABLE IF NOT EXISTS cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"), {}}})) {
        qCWarning(lcRoi) << "camera" << cameraIndex << "ROI store not loaded: table cameraparam not made";
        return;
    }

    const SqlStatement select{QStringLiteral("select value from cameraparam where name=?"), {rowName(cameraIndex)}};
    QVariantList rows = db->getValueFromDatabase(select);
    QString text;
    // A missing row is made with an empty value, because SaveDatatoDB only updates and would find
    // no row. This insert's result is not checked; a failure shows up later as "no row".
    if (rows.isEmpty()) {
        db->executeTransaction({SqlStatement{QStringLiteral("insert into cameraparam values(?, ?)"),
                                             {rowName(cameraIndex), QString(QLatin1String(""))}}});
    } else {
        text = rows.first().toString();
    }

    // An empty value leads to the import from the older table, which is saved and read back, so
    // the parsed document is the one stored.
    if (text.isEmpty()) {
        LoadDatafromFile();
        SaveDatatoDB();
        rows = db->getValueFromDatabase(select);
        text = rows.isEmpty() ? QString() : rows.first().toString();
    }

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    const QJsonObject root = document.object();
    // Bad JSON, an empty text and a document without "rois" all end here. The store keeps whatever
    // the import put in, or its previous contents.
    if (!root.contains(kKeyRois)) {
        qCWarning(lcRoi) << "camera" << cameraIndex << "ROI document unreadable:" << error.errorString();
        return;
    }
    SetAllROIs(root.value(kKeyRois).toArray());
}

bool CammerSingleton::SaveDatatoDB()
{
    QJsonArray rois;
    GetAllROIs(rois);
    QJsonObject root;
    root.insert(kKeyRois, rois);
    const QJsonDocument document(root);
    QByteArray json = document.toJson(QJsonDocument::Indented);
    // Each UTF-8 byte becomes at most one UTF-16 unit of two bytes.
    if (qint64(json.size()) * 2 > kMaxBoundTextBytes) {
        qCWarning(lcRoi) << "camera" << cameraIndex << "ROI document of" << json.size()
                         << "bytes is too large indented; written compact";
        json = document.toJson(QJsonDocument::Compact);
    }
    const QString text = QString::fromUtf8(json);
    // Drops the UTF-8 bytes, which `text` now holds a second time.
    json.clear();
    QList<int> changed;
    const bool stored = ParameterManager::getInstance()->executeTransaction(
        {SqlStatement{QStringLiteral("update cameraparam set value=? where name=?"), {text, rowName(cameraIndex)}}},
        &changed);
    if (!stored) {
        qCWarning(lcRoi) << "camera" << cameraIndex << "ROI store not saved";
        return false;
    }
    // The row is made at load; an update that finds none saved nothing.
    if (changed.value(0) == 0) {
        qCWarning(lcRoi).noquote() << "camera" << cameraIndex << "ROI store not saved: no row"
                                   << rowName(cameraIndex) << "in cameraparam";
        return false;
    }
    return true;
}

// ---- Editing aids ----

void CammerSingleton::setSelectRoi(int roi)
{
    const int d = editDetect();
    // Out-of-range slots are ignored, and the previous selection and baseline stay.
    if (d < 0 || d >= kDetections || roi < 0 || roi >= roiCount[d] || roi >= kRois)
        return;
    // Records the baseline of parameters 1 to 3 that syncParam measures changes against; parameter
    // 4 is not tracked.
    selectRoi = roi;
    selectParam1 = funcParam1[d][roi];
    selectParam2 = funcParam2[d][roi];
    selectParam3 = funcParam3[d][roi];
}

void CammerSingleton::syncParam(int roi)
{
    const int d = editDetect();
    if (d < 0 || d >= kDetections || roi < 0 || roi >= roiCount[d] || roi >= kRois)
        return;
    // Wrapping differences, e.g. param1 moved from 10 to 13 gives 3, which is added to param1 of
    // each other slot with the same function.
    const int delta1 = wrappingSub(funcParam1[d][roi], selectParam1);
    const int delta2 = wrappingSub(funcParam2[d][roi], selectParam2);
    const int delta3 = wrappingSub(funcParam3[d][roi], selectParam3);
    const int function = funcIndex[d][roi];
    const int count = std::min(roiCount[d], int(kRois));
    for (int i = 0; i < count; ++i) {
        // Skips selectRoi, the slot the baseline came from; the differences are taken from `roi`,
        // so both are expected to name the same slot.
        if (i == selectRoi || funcIndex[d][i] != function)
            continue;
        funcParam1[d][i] = wrappingAdd(funcParam1[d][i], delta1);
        funcParam2[d][i] = wrappingAdd(funcParam2[d][i], delta2);
        funcParam3[d][i] = wrappingAdd(funcParam3[d][i], delta3);
    }
    // Re-baselines, so the next call adds only changes made after this one.
    setSelectRoi(roi);
}

void CammerSingleton::getCopyParamIndex(int src, int& dst) const
{
    const int mode = machineMode();
    if (mode == 3) {
        // Cycles through gDNum detections, e.g. with gDNum 3, src 2 goes to 0.
        dst = src + 1 >= gDNum ? 0 : src + 1;
        return;
    }
    if (twoSided()) {
        switch (sideSelection()) {
        case 2:
            // Side 2 pairs 0 with 2 and 1 with 3.
            dst = src < 2 ? src + 2 : src - 2;
            return;
        case 1:
            // Side 1 sends 2 to 3 and every other source to 2.
            dst = src == 2 ? 3 : 2;
            return;
        default:
            break;
        }
    }
    // Otherwise 0 goes to 1 and every other source to 0.
    dst = src == 0 ? 1 : 0;
}

void CammerSingleton::getCopyParamDescri(int src, int dst, QString& srcText, QString& dstText) const
{
    const int mode = machineMode();
    const auto name = [mode](int detect) {
        if (mode == 3)
            return tr("%1次检测").arg(detect);
        if (twoSided()) {
            const int row = gpWPara->detectNameRow(detect);
            // The name comes from the language table row of the detection; a detection without a
            // row gets an empty name.
            return row >= 0 ? lanStr(row) : QString();
        }
        return detect == 0 ? tr("成品检测") : tr("模腔检测");
    };
    srcText = name(src);
    dstText = name(dst);
}

void CammerSingleton::copyParam(int src, int dst)
{
    if (src < 0 || src >= kDetections || dst < 0 || dst >= kDetections)
        return;
    QString srcText;
    QString dstText;
    getCopyParamDescri(src, dst, srcText, dstText);
    // The copy goes ahead only when the answer is 1.
    if (promptQuestion(tr("确定要同步%1参数到%2吗？").arg(srcText, dstText)) != 1)
        return;

    // The raw count is copied; slots of dst beyond it keep their old contents, which operator==
    // ignores.
    roiCount[dst] = roiCount[src];
    const int count = std::clamp(roiCount[src], 0, int(kRois));
    for (int i = 0; i < count; ++i) {
        copyShape(src, i, dst, i);
        setShapeSelected(dst, i, false);
        // The backup masks are copied, not the live roiMask table.
        if (channel)
            channel->roiMaskBak[dst][i] = channel->roiMaskBak[src][i];
        funcParam3[dst][i] = funcParam3[src][i];
        funcParam1[dst][i] = funcParam1[src][i];
        funcParam2[dst][i] = funcParam2[src][i];
        funcIndex[dst][i] = funcIndex[src][i];
    }
    qCInfo(lcRoi) << "camera " << cameraIndex << "detect " << src << "copy to" << "detect" << dst;
}

void CammerSingleton::copyParam(int src)
{
    int dst = 0;
    // The computed target may be out of range; the two-argument copyParam then does nothing.
    getCopyParamIndex(src, dst);
    copyParam(src, dst);
}

bool CammerSingleton::operator==(const CammerSingleton& other) const
{
    // Whole arrays are compared, so a count differing in any detection makes the stores unequal.
    if (!std::equal(std::begin(roiCount), std::end(roiCount), std::begin(other.roiCount))
        || !std::equal(std::begin(roiOutput), std::end(roiOutput), std::begin(other.roiOutput)))
        return false;
    for (int d = 0; d < kDetections; ++d) {
        const int count = std::clamp(roiCount[d], 0, int(kRois));
        for (int r = 0; r < count; ++r) {
            // sameShape also compares the kind code of the slot.
            if (funcIndex[d][r] != other.funcIndex[d][r] || funcParam1[d][r] != other.funcParam1[d][r]
                || funcParam2[d][r] != other.funcParam2[d][r] || funcParam3[d][r] != other.funcParam3[d][r]
                || funcParam4[d][r] != other.funcParam4[d][r] || !sameShape(other, d, r))
                return false;
        }
    }
    return true;
}
