#pragma once

// Shared by the station benches: a record sink that keeps nothing, the
// camera order in "SN.db" for the simulated cameras, and the real main window
// on simulated cameras, ready for passes of the detection cycle.

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include "cameramanager.h"
#include "cammerwidget.h"
#include "detectioncycle.h"
#include "globals.h"
#include "maininit.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "recordsinkapi.h"
#include "simcameraprotocol.h"
#include "stationsettings.h"
#include "wizardpara.h"
#include "zoredavoro.h"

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

// The real main window on `cameras` simulated colour cameras of width x height
// in machine mode 0, nothing due, in the program folder `folder` (made
// there: a stored picture each camera delivers on a software trigger, the
// cameras' order, no board). The window's own timer is stopped: the bench
// runs the passes. Needs the application object and QUARNEL_BUILD_DIR.
class CycleStation
{
public:
    // False with the reason when the cameras do not open as asked.
    bool start(const QString& folder, int cameras, int width, int height, QString* error)
    {
        _cameras = cameras;
        if (!QFile::link(QStringLiteral(QUARNEL_BUILD_DIR "/Plugins"), folder + QStringLiteral("/Plugins")) ||
            !prepareFolder(folder, width, height)) {
            *error = QStringLiteral("cannot prepare the program folder");
            return false;
        }
        QDir::setCurrent(folder);
        PlatformPaths::setProgramDir(folder);
        StationSettings().setValue(QLatin1String(StationSettings::kSerialDevice),
                                   folder + QStringLiteral("/no-board/ttyS%1"));

        main_init();
        gLan = 0;
        for (WizardPara* para : {&_live, &_bak}) {
            para->sysFun = 0;
            para->sysFunNext = 0;
            para->isUse0 = 1;
            for (int c = 0; c < cameras; ++c) {
                para->isColors[c] = 1;
                para->isCameraEnable[c] = 1;
            }
        }
        _live.CheckParamRange();
        gpWPara = &_live;
        gpWParaBak = &_bak;
        pMutexIO = &_ioMutex;
        pMutexSaveFail = &_saveFailMutex;
        gfLED = -1;
        gSource = -1;

        RecordSinkApi::install(&_records);
        auto* parameters = new ParameterManager();
        ParameterManager::instance = parameters;
        parameters->dbIn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
        parameters->dbIn.setDatabaseName(folder + QStringLiteral("/PARAM.db"));
        parameters->dbIn.open();

        auto* manager = new CameraManager;
        CameraManager::_instance = manager;
        manager->init();
        window = new ZoReDavoro(nullptr);
        window->show();
        QCoreApplication::processEvents();

        bool ready = numCamera == cameras;
        for (int c = 0; ready && c < cameras; ++c) {
            const CammerWidget* view = window->cammerWidgets[c];
            ready = view && view->cameraOpened && view->channel().colorMode && view->channel().imageWidth == width
                    && view->channel().imageHeight == height;
        }
        if (!ready) {
            *error = QStringLiteral("expected %1 open colour cameras of %2x%3, got %4 (sim_camera_plugin built?)")
                         .arg(cameras)
                         .arg(width)
                         .arg(height)
                         .arg(numCamera);
            return false;
        }
        // The passes run from here only: no timer of the window fires meanwhile.
        window->cycle->state().runTimer->stop();
        return true;
    }

    // One pass of the cycle, as its timer would post it.
    void pass() { window->cycle->post(CycleEvent::Pass); }

    // Asks every camera for a new frame; the next pass takes them.
    void triggerAll()
    {
        for (int c = 0; c < _cameras; ++c)
            window->cammerWidgets[c]->pCamera->SoftWareTrig();
    }

    ZoReDavoro* window = nullptr;

private:
    static QString serial(int c) { return QStringLiteral("BENCHCYC%1").arg(c, 4, 10, QLatin1Char('0')); }

    // The plug-in's cameras deliver a stored picture (a copy per frame),
    // frames only on a software trigger; "SN.db" lists them in order.
    bool prepareFolder(const QString& folder, int width, int height) const
    {
        QImage picture(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixel(x, y, qRgb(x & 0xFF, y & 0xFF, (x + y) & 0xFF));
        if (!picture.save(folder + QStringLiteral("/frame.png")))
            return false;
        QJsonArray list;
        for (int c = 0; c < _cameras; ++c)
            list.append(QJsonObject{{"sn", serial(c)},
                                    {"remark", "RGBCamera"},
                                    {"color", true},
                                    {"width", width},
                                    {"height", height},
                                    {"fps", 0},
                                    {"images", QJsonArray{"frame.png"}}});
        QFile config(folder + QStringLiteral("/simcameras.json"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QJsonDocument(QJsonObject{{"type", 1}, {"cameras", list}}).toJson());
        config.close();
        qputenv("QUARNEL_SIM_CAMERA_CONFIG", config.fileName().toUtf8());

        QStringList serials;
        for (int c = 0; c < _cameras; ++c)
            serials << serial(c);
        return writeCameraOrder(folder, serials);
    }

    int _cameras = 0;
    WizardPara _live;
    WizardPara _bak;
    QMutex _ioMutex;
    QMutex _saveFailMutex;
    NoRecords _records;
};

}  // namespace stationbench
