/*
 * Turns detection results into JSON: each ROI becomes one object, and a camera's ROIs become an
 * indented JSON array as text, in list order.
 */
#include "recordtypes.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

QJsonObject struc_roiDetail::toJson() const
{
    QJsonObject obj;
    obj.insert(QStringLiteral("result"), result);
    obj.insert(QStringLiteral("resultValue"), resultValue);
    // Stored from 0 but written from 1, so the first ROI shows as 1.
    obj.insert(QStringLiteral("roiIndex"), roiIndex + 1);
    obj.insert(QStringLiteral("funcType"), funcType);
    obj.insert(QStringLiteral("minValue"), minValue);
    obj.insert(QStringLiteral("maxValue"), maxValue);
    return obj;
}

QString struc_cameraDetail::roisDetail2JsonString() const
{
    QJsonArray array;
    for (const struc_roiDetail& roi : rois)
        array.append(roi.toJson());
    // With no ROIs this still gives a valid, empty array.
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}
