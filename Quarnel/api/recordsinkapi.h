#pragma once

#include "installedrole.h"

#include <QtCore/QString>
#include <QtCore/QStringList>


struct stru_recordInfo;
struct struc_cameraDetail;

// The record log of "RECORD.db", for code below the persistence library (the
// widget kit's alarm boxes, the network engine). `ParameterManager`
// implements it and installs itself when it opens the databases. Every call
// returns at once; the rows are written later on the record writer's thread.
class RecordSinkApi : public InstalledRole<RecordSinkApi>
{
public:
    virtual ~RecordSinkApi() = default;

    // One record of `type`: "io" goes to "IO_RECORD", any other type
    // ("info", "operate", "run", "set", "API" ...) to "RECORD".
    virtual void InsertRecord(const QString& text, const QString& type) = 0;
    // One record per text, all with the same time and account.
    virtual void InsertRecord(const QStringList& texts, const QString& type) = 0;
    // A whole operation record (a copy of the current one), with its id.
    virtual void InsertRecord(const stru_recordInfo& info) = 0;
    // One "DETECT_RECORD" row for one camera's result of one detection.
    virtual void InsertDetectRecord(const struc_cameraDetail& detail) = 0;

    // The current operation record: a new one with a new id, or the same id
    // refreshed for a further step of the same operation.
    virtual void createNewRecordInfo(const QString& remarks, const QString& type) = 0;
    virtual void updateRecordInfo(const QString& remarks, const QString& type) = 0;
    // Sets "remarkText" of the rows with the record's id; false only when the
    // record database cannot be opened.
    virtual bool updateRecord(const stru_recordInfo& info) = 0;
};
