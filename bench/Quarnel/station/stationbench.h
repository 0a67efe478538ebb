#pragma once

// Shared by the station benches: a record sink that keeps nothing, and the
// camera order in "SN.db" for the simulated cameras.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include "recordsinkapi.h"
#include "simcameraprotocol.h"

namespace stationbench {

// Records go nowhere: the figures are of the station, not of SQLite.
class NoRecords : public RecordSinkApi
{
public:
    void InsertRecord(const QString&, const QString&) override {}
    void InsertRecord(const QStringList&, const QString&) override {}
    void InsertRecord(const stru_recordInfo&) override {}
    void InsertDetectRecord(const struc_cameraDetail&) override {}
    void createNewRecordInfo(const QString&, const QString&) override {}
    void updateRecordInfo(const QString&, const QString&) override {}
    bool updateRecord(const stru_recordInfo&) override { return true; }
};

// "SN.db" in `folder` listing `serials` in its eight slots (the rest empty),
// all of the simulated plug-in.
inline bool writeCameraOrder(const QString& folder, const QStringList& serials)
{
    const QString connection = QStringLiteral("bench-sn");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(folder + QStringLiteral("/SN.db"));
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec("CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT, cameraiid TEXT, remark TEXT)");
        for (int slot = 0; ok && slot < 8; ++slot) {
            q.prepare("INSERT INTO sysparam (name, value, cameraiid, remark) VALUES (?, ?, ?, ?)");
            q.addBindValue(QStringLiteral("serialNB%1").arg(slot));
            q.addBindValue(serials.value(slot));
            q.addBindValue(QString::fromLatin1(SimCameraProtocol::kIid));
            q.addBindValue(QStringLiteral("RGBCamera"));
            ok = q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

}  // namespace stationbench
