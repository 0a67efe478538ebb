#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <ostream>

#include "camerainterface.h"
#include "childprocess.h"
#include "logcapture.h"

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace qntest {
class TempProgramDir;
}

namespace camtest {

extern const char* const kSimPlugin;      // base names of the built plug-ins
extern const char* const kSimFacePlugin;

// A camera record as a plug-in lists it.
cameraInfo record(const QString& sn, const QString& remark = QStringLiteral("RGBCamera"),
                  const QString& iid = QStringLiteral("com.vensk.quarnel.camerainterface.Simulated"));
QStringList serials(const QVector<cameraInfo>& list);

// A simulated camera entry of the configuration.
QJsonObject simCamera(const QString& sn, const QJsonObject& more = QJsonObject());

// Points the simulated plug-ins at "simcameras.json" in the program folder
// while it lives.
class SimConfig
{
public:
    SimConfig(const qntest::TempProgramDir& dir, const QJsonObject& config);
    ~SimConfig();
    SimConfig(const SimConfig&) = delete;
    SimConfig& operator=(const SimConfig&) = delete;
};

// The calls the plug-ins appended to the configuration's "callLog" file.
QList<QJsonObject> loggedCalls(const QString& path);

using LogCapture = qntest::LogCapture;

using qntest::sqlite;
// Writes "SN.db" in the folder with the shipped table and the given entries
// (sn, iid, remark); the other slots hold "0".
void writeSnDb(const QString& file, const QVector<cameraInfo>& entries);

// The root object of a built plug-in (the process keeps one per plug-in).
QString pluginPath(const char* baseName);
CameraInterface* loadPlugin(const char* baseName);

// What a simulated camera recorded, and its state.
QJsonArray callLog(CameraInterface* camera);
QStringList calledOps(CameraInterface* camera);
QJsonObject simState(CameraInterface* camera);

}  // namespace camtest
