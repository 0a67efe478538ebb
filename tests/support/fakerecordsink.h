#pragma once

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "recordsinkapi.h"

namespace qntest {

// Keeps the records it is given instead of writing them. Installs itself while
// it lives. The whole-record and detection forms are counted only (their
// types belong to the persistence library, which tests of lower libraries do
// not link); tests of the records themselves use the real ParameterManager.
class FakeRecordSink : public RecordSinkApi
{
public:
    struct Record
    {
        QString text;
        QString type;
    };

    FakeRecordSink();
    ~FakeRecordSink() override;

    void InsertRecord(const QString& text, const QString& type) override;
    void InsertRecord(const QStringList& texts, const QString& type) override;
    void InsertRecord(const stru_recordInfo& info) override;
    void InsertDetectRecord(const struc_cameraDetail& detail) override;
    void createNewRecordInfo(const QString& remarks, const QString& type) override;
    void updateRecordInfo(const QString& remarks, const QString& type) override;
    bool updateRecord(const stru_recordInfo& info) override;

    // Text records in the order given (a list counts as one record per text).
    QList<Record> records() const;
    QStringList texts() const;
    // createNewRecordInfo / updateRecordInfo calls, as (remarks, type).
    QList<Record> createdInfos() const;
    QList<Record> updatedInfos() const;
    int insertedInfoCount() const;
    int detectRecordCount() const;
    int updateRecordCount() const;

private:
    mutable QMutex _mutex;
    QList<Record> _records;
    QList<Record> _created;
    QList<Record> _updated;
    int _insertedInfos = 0;
    int _detectRecords = 0;
    int _updateRecords = 0;
};

}  // namespace qntest
