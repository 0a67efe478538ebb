// Import of the per-camera tables "cammer<n>" that held the ROIs before the
// JSON document: one text row of blank-separated integers per detection and
// per ROI.
#include "cammersingleton.h"

#include <algorithm>
#include <iterator>

#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVector>

#include "globals.h"
#include "miscfunc.h"
#include "parametermanager.h"
#include "prompthook.h"
#include "roilog.h"
#include "sqlstatement.h"

namespace {

// Text-table row of "Camera parameter file error!".
constexpr int kFileErrorRow = 0;

// Positions in a ROI row.
constexpr int kPosParam3 = 0;
// A row continues with param1, param2, function, kind, output and point count, then geometry from
// position 7: four values for a rectangle, three for a circle, two per polygon point.
constexpr int kPosParam1 = 1;
constexpr int kPosParam2 = 2;
constexpr int kPosFunction = 3;
constexpr int kPosKind = 4;
constexpr int kPosOutput = 5;
constexpr int kPosPointCount = 6;
constexpr int kPosGeometry = 7;

// Integers of a row; a missing or unreadable value reads as 0.
class RowValues
{
public:
    // simplified() collapses runs of whitespace, and SkipEmptyParts drops empty items, so "  3
    // 25 " yields "3" and "25".
    explicit RowValues(const QString& text)
        : _items(text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts))
    {
    }
    // toInt() gives 0 for a non-number, and a position past the end gives 0, so a short row leaves
    // its trailing geometry at 0.
    int at(int position) const
    {
        return position >= 0 && position < _items.size() ? _items.at(position).toInt() : 0;
    }

private:
    QStringList _items;
};

// clampedX passes 1 and clampedY passes 0 to CheckInRange; each keeps one coordinate within the
// range that flag selects.
int clampedX(int value)
{
    CheckInRange(&value, 1);
    return value;
}

int clampedY(int value)
{
    CheckInRange(&value, 0);
    return value;
}

}  // namespace

// For example, camera 2 reads the table "cammer2".
QString CammerSingleton::tableName() const
{
    return QStringLiteral("cammer%1").arg(cameraIndex);
}

// roiOutput is indexed by ROI alone, so it is shared by all detections, and this reset affects
// that ROI number in every detection.
void CammerSingleton::setDefaultRoi(int detect, int roi)
{
    funcParam3[detect][roi] = 3;
    funcParam1[detect][roi] = 25;
    funcParam2[detect][roi] = 100;
    funcIndex[detect][roi] = 0;
    roiType[detect][roi] = kRoiRect;
    roiOutput[roi] = 0;
    rects[detect][roi].rect = QRect(QPoint(50, 50), QPoint(100, 100));
}

// The table's existence is checked first, then each row is read by name through LoadDatafromRows.
void CammerSingleton::LoadDatafromFile()
{
    ParameterManager* db = ParameterManager::getInstance();
    const QString table = tableName();
    const QString select = QStringLiteral("select value from %1 where name=?").arg(table);
    const QString insert = QStringLiteral("insert into %1 values(?, ?)").arg(table);
    // A new installation has no older table; every query would fail and log.
    const QVariantList found = db->getValueFromDatabase(SqlStatement{
        QStringLiteral("select name from sqlite_master where type='table' and name=?"), {table}});
    // Without the table every ROI count becomes 0, and the shapes in memory are left as they were.
    if (found.isEmpty()) {
        qCInfo(lcRoi) << "camera" << cameraIndex << "has no older ROI table" << table;
        std::fill(std::begin(roiCount), std::end(roiCount), 0);
        return;
    }
    // The reader takes the first row found for the name.
    LoadDatafromRows([&](const QString& name, QString& value) {
        const QVariantList rows = db->getValueFromDatabase(SqlStatement{select, {name}});
        if (!rows.isEmpty()) {
            value = rows.first().toString();
            return true;
        }
        // A missing detection row is written as "no ROIs"; when the table
        // itself is missing this fails too, and nothing is written.
        if (name.startsWith(QLatin1String("detect")))
            db->executeTransaction({SqlStatement{insert, {name, QStringLiteral("0")}}});
        // Returning false makes LoadDatafromRows treat the row as missing: it uses zero ROIs for a
        // detection row or default values for a ROI row.
        return false;
    });
}

// Each detection reads "detect<d>", whose first integer is its ROI count, then "ROI<d>-<r>" for
// every ROI. The reader is passed in, so any source that fills rows by name can feed it.
void CammerSingleton::LoadDatafromRows(const LegacyRowReader& read)
{
    for (int d = 0; d < kDetections; ++d) {
        QString text;
        if (!read(QStringLiteral("detect%1").arg(d), text)) {
            roiCount[d] = 0;
            continue;
        }
        // An empty row yields a count of 0.
        roiCount[d] = RowValues(text).at(0);
        // A count above kRois or below 0 prompts the operator, logs a line, and leaves the
        // detection with no ROIs.
        if (roiCount[d] > kRois || roiCount[d] < 0) {
            promptMessage(lanStr(kFileErrorRow));
            qCWarning(lcRoi) << "camera" << cameraIndex << "detection" << d << "has an impossible ROI count";
            roiCount[d] = 0;
        }

        // A missing ROI row gets the default rectangle, finished by completeShape like a read one.
        for (int r = 0; r < roiCount[d]; ++r) {
            if (!read(QStringLiteral("ROI%1-%2").arg(d).arg(r), text)) {
                setDefaultRoi(d, r);
                completeShape(d, r);
                continue;
            }
            const RowValues values(text);
            funcParam3[d][r] = values.at(kPosParam3);
            funcParam1[d][r] = values.at(kPosParam1);
            funcParam2[d][r] = values.at(kPosParam2);
            funcIndex[d][r] = values.at(kPosFunction);
            const int kind = values.at(kPosKind);
            const int output = values.at(kPosOutput);
            const int pointCount = values.at(kPosPointCount);
            // An output outside 0 to kOutputs-1 becomes 0; because the slot is shared, the last
            // detection read sets it for that ROI number.
            roiOutput[r] = output > kOutputs - 1 || output < 0 ? 0 : output;
            // The low byte of kind selects the shape and bits 8 to 15 hold the polygon's hand
            // flag. An unknown shape keeps whatever geometry it had, but still reaches
            // completeShape.
            roiType[d][r] = kind & 0xFF;

            switch (roiType[d][r]) {
            case kRoiRect: {
                int left = clampedX(values.at(kPosGeometry));
                int top = clampedY(values.at(kPosGeometry + 1));
                int right = clampedX(values.at(kPosGeometry + 2));
                int bottom = clampedY(values.at(kPosGeometry + 3));
                // Older tables may hold the corners the wrong way round; a
                // mask of negative size would be empty.
                if (left > right)
                    std::swap(left, right);
                if (top > bottom)
                    std::swap(top, bottom);
                rects[d][r].rect = QRect(QPoint(left, top), QPoint(right, bottom));
                break;
            }
            case kRoiCircle: {
                Circle& circle = circles[d][r];
                circle.cx = clampedX(values.at(kPosGeometry));
                circle.cy = clampedY(values.at(kPosGeometry + 1));
                // The outer radius sits in the low 16 bits and the inner in the high 16. For
                // example, 0x00140064 gives radius 100 and inner radius 20, then UpdateRect limits
                // both.
                const quint32 radii = quint32(values.at(kPosGeometry + 2));
                circle.radius = int(radii & 0xFFFF);
                circle.innerRadius = int(radii >> 16);
                circle.UpdateRect();
                break;
            }
            case kRoiPolygon: {
                // A point count of 0 or above kMaxPolygonPoints turns the ROI into the default
                // rectangle, which completeShape then builds.
                if (pointCount < 1 || pointCount > kMaxPolygonPoints) {
                    setDefaultRoi(d, r);
                    break;
                }
                RePolygon& polygon = polygons[d][r];
                polygon.SetHand(((kind >> 8) & 0xFF) != 0);
                // Point i sits at positions 7+2i and 8+2i; for example, point 2 is read from
                // positions 11 and 12.
                for (int i = pointCount - 1; i >= 0; --i) {
                    polygon.points[i] = QPoint(clampedX(values.at(kPosGeometry + 2 * i)),
                                               clampedY(values.at(kPosGeometry + 2 * i + 1)));
                }
                polygon.count = pointCount;
                break;
            }
            default:
                break;
            }
            completeShape(d, r);
        }
    }
}
