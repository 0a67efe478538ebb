/*
 * Each override appends to a list or bumps a counter under one mutex, and each getter returns a
 * copy taken under the same lock, so records may arrive from other threads while a test reads
 * them. The constructor installs the sink, and the destructor removes it only if it is still the
 * installed one.
 */
#include "fakerecordsink.h"

#include <QtCore/QMutexLocker>

namespace qntest {

FakeRecordSink::FakeRecordSink() { RecordSinkApi::install(this); }

FakeRecordSink::~FakeRecordSink()
{
    if (RecordSinkApi::instance() == this)
        RecordSinkApi::install(nullptr);
}

void FakeRecordSink::InsertRecord(const QString& text, const QString& type)
{
    QMutexLocker lock(&_mutex);
    _records.append({text, type});
}

void FakeRecordSink::InsertRecord(const QStringList& texts, const QString& type)
{
    QMutexLocker lock(&_mutex);
    // A list of texts becomes one record per text, all with the same type, so a three-line list
    // adds three records.
    for (const QString& text : texts)
        _records.append({text, type});
}

void FakeRecordSink::InsertRecord(const stru_recordInfo&)
{
    QMutexLocker lock(&_mutex);
    ++_insertedInfos;
}

void FakeRecordSink::InsertDetectRecord(const struc_cameraDetail&)
{
    QMutexLocker lock(&_mutex);
    ++_detectRecords;
}

void FakeRecordSink::createNewRecordInfo(const QString& remarks, const QString& type)
{
    QMutexLocker lock(&_mutex);
    _created.append({remarks, type});
}

void FakeRecordSink::updateRecordInfo(const QString& remarks, const QString& type)
{
    QMutexLocker lock(&_mutex);
    _updated.append({remarks, type});
}

bool FakeRecordSink::updateRecord(const stru_recordInfo&)
{
    QMutexLocker lock(&_mutex);
    ++_updateRecords;
    // Answers true on every call.
    return true;
}

QList<FakeRecordSink::Record> FakeRecordSink::records() const
{
    QMutexLocker lock(&_mutex);
    return _records;
}

QStringList FakeRecordSink::texts() const
{
    QMutexLocker lock(&_mutex);
    // The list is built under the lock, so all texts come from one consistent snapshot of the
    // records.
    QStringList out;
    for (const Record& r : _records)
        out << r.text;
    return out;
}

QList<FakeRecordSink::Record> FakeRecordSink::createdInfos() const
{
    QMutexLocker lock(&_mutex);
    return _created;
}

QList<FakeRecordSink::Record> FakeRecordSink::updatedInfos() const
{
    QMutexLocker lock(&_mutex);
    return _updated;
}

int FakeRecordSink::insertedInfoCount() const
{
    QMutexLocker lock(&_mutex);
    return _insertedInfos;
}

int FakeRecordSink::detectRecordCount() const
{
    QMutexLocker lock(&_mutex);
    return _detectRecords;
}

int FakeRecordSink::updateRecordCount() const
{
    QMutexLocker lock(&_mutex);
    return _updateRecords;
}

}  // namespace qntest
