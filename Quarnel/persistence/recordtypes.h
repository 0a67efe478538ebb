#pragma once

// The value types of the record log in "RECORD.db": the operation record, the
// statement handed to the record writer, the face-photo request and the
// detection results.

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariantList>

// One operation record, a row of "RECORD". Passed by value; callers copy the
// manager's current record before they hand it on.
struct stru_recordInfo
{
    QString uuid;            // milliseconds since the epoch (UTC), decimal
    QString date;            // "yyyy-MM-dd", local time
    QString recordtime;      // "hh.mm.ss", local time
    QString remarks;         // record text
    QString recordtype;      // "info", "operate", "run", "set", "API" ...
    QString recordpassword;  // role name of the logged-in account
    QString accountName;     // "_admin" is written as "admin"
    QString remarkText;      // set later by id (face photo taken)
};
Q_DECLARE_METATYPE(stru_recordInfo)

// One statement for the record writer, with its values bound in order to the
// statement's "?" placeholders. `time` is when it was made (for detection
// records the detection's time); nothing reads it.
struct RecordItem
{
    QString sql;
    QVariantList values;
    QDateTime time;
};
Q_DECLARE_METATYPE(RecordItem)

// Bits sent with an operation record to the account manager; they combine
// (6 takes the photo and closes, 3 opens and takes it).
enum RECORD_ACTION : int {
    RECORD_OPEN_CAMERA = 1,
    RECORD_CAPTURE_IMAGE = 2,
    RECORD_CLOSE_CAMERA = 4,
};
Q_DECLARE_METATYPE(RECORD_ACTION)

// The result of one ROI in one detection.
struct struc_roiDetail
{
    int roiIndex = 0;     // within the detection, from 0
    int detect = 0;       // from 0
    int camera = 0;       // from 0
    int resultValue = 0;  // measured value
    int minValue = 0;     // judgement range of the ROI's function
    int maxValue = 0;
    int result = 0;       // 1 OK, 0 NG
    QString funcType;     // record key of the function ("flaw", "spot" ...) or empty

    // {"funcType", "maxValue", "minValue", "result", "resultValue", "roiIndex"},
    // "roiIndex" counted from 1.
    QJsonObject toJson() const;
};

// One camera's result of one detection.
struct struc_cameraDetail
{
    QDateTime time;  // of the evaluation
    int detect = 0;  // from 0
    int camera = 0;  // from 0
    bool result = false;
    QList<struc_roiDetail> rois;  // in ROI order
    QString remarks;              // "Regular recording" while one is due, else empty

    // The ROIs' toJson() as an array in Qt's indented JSON form.
    QString roisDetail2JsonString() const;
};
