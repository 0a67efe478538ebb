/*
 * Helpers shared by the camera tests: they build camera records and read them back as short
 * strings, and they configure the simulated plug-ins through a JSON file named by an environment
 * variable. They also write a ready-made "SN.db", and load a built plug-in to fetch the call log
 * and state that a simulated camera reports. A SimConfig must stay alive as long as the plug-ins
 * are meant to read its file, because its destructor clears the variable. writeSnDb opens and
 * drops its own named SQLite connection on each call.
 */
#include "cameratestsupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QPluginLoader>
#include <QtCore/QProcess>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <gtest/gtest.h>

#include <cstring>

#include "simcameraprotocol.h"
#include "testsupport.h"

namespace camtest {

// Base names only; pluginPath turns them into lib<name>.so paths under the build folder.
const char* const kSimPlugin = "sim_camera_plugin";
const char* const kSimFacePlugin = "sim_face_camera_plugin";

// Copies at most kSnSize - 1 bytes of the UTF-8 serial into the fixed sn array, so a longer serial
// is cut, possibly inside a multi-byte character.
cameraInfo record(const QString& sn, const QString& remark, const QString& iid)
{
    cameraInfo info;
    const QByteArray bytes = sn.toUtf8();
    std::memcpy(info.sn, bytes.constData(), static_cast<size_t>(qMin(bytes.size(), cameraInfo::kSnSize - 1)));
    info.iid = iid;
    info.remark = remark;
    return info;
}

// Gives one string per record: the serial alone for kind "RGBCamera", "serial/kind" otherwise. For
// example, record("A", "IRCamera") gives "A/IRCamera", and an empty kind still gets the slash, as
// "A/".
QStringList serials(const QVector<cameraInfo>& list)
{
    QStringList out;
    for (const cameraInfo& info : list)
        out << QString::fromUtf8(info.sn) + (info.remark == QLatin1String("RGBCamera") ? QString()
                                                                                          : "/" + info.remark);
    return out;
}

// Starts from more, so extra keys pass through. "sn" always overwrites any given value, while
// width 64 and height 48 apply only where more has none.
QJsonObject simCamera(const QString& sn, const QJsonObject& more)
{
    QJsonObject camera = more;
    camera.insert(QStringLiteral("sn"), sn);
    if (!camera.contains(QLatin1String("width")))
        camera.insert(QStringLiteral("width"), 64);
    if (!camera.contains(QLatin1String("height")))
        camera.insert(QStringLiteral("height"), 48);
    return camera;
}

// Writes the configuration into the program folder and points the variable at the file's full
// path.
SimConfig::SimConfig(const qntest::TempProgramDir& dir, const QJsonObject& config)
{
    dir.writeFile(QStringLiteral("simcameras.json"), QJsonDocument(config).toJson());
    qputenv(SimCameraProtocol::kConfigEnv, dir.filePath(QStringLiteral("simcameras.json")).toUtf8());
}

// Clears the variable even if another SimConfig set it later. To replace one, destroy the old one
// first, as the drawing tests do with reset().
SimConfig::~SimConfig()
{
    qunsetenv(SimCameraProtocol::kConfigEnv);
}

// A missing or unreadable file gives an empty list. Each non-blank line is parsed on its own, and
// a line that is not a JSON object gives an empty object rather than being skipped.
QList<QJsonObject> loggedCalls(const QString& path)
{
    QList<QJsonObject> calls;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            calls.append(QJsonDocument::fromJson(line).object());
    return calls;
}


// The inner block ends the QSqlDatabase and QSqlQuery handles before removeDatabase, which Qt
// needs in order to drop a connection that is no longer in use. CREATE TABLE fails, and the test
// with it, if the file already holds a sysparam table.
void writeSnDb(const QString& file, const QVector<cameraInfo>& entries)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("camtest-sn"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT, "
                           "cameraiid TEXT, remark TEXT)"));
        // Always eight slots, serialNB0 to serialNB7; entries past the eighth are ignored.
        for (int slot = 0; slot < 8; ++slot) {
            q.prepare("INSERT INTO sysparam (name, value, cameraiid, remark) VALUES (?, ?, ?, ?)");
            q.addBindValue(QStringLiteral("serialNB%1").arg(slot));
            if (slot < entries.size()) {
                q.addBindValue(QString::fromUtf8(entries[slot].sn));
                q.addBindValue(entries[slot].iid);
                q.addBindValue(entries[slot].remark);
            } else {
                q.addBindValue(QStringLiteral("0"));
                // A null string variant binds SQL NULL, so an empty slot has no plug-in id or
                // kind.
                q.addBindValue(QVariant(QVariant::String));
                q.addBindValue(QVariant(QVariant::String));
            }
            ASSERT_TRUE(q.exec());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("camtest-sn"));
}

QString pluginPath(const char* baseName)
{
    return qntest::buildDir() + QStringLiteral("/Plugins/Cameras/lib%1.so").arg(QLatin1String(baseName));
}

// A load failure records a non-fatal test failure and returns null, and a root that is not a
// CameraInterface also gives null through qobject_cast. The loader goes out of scope without
// unload(), so the instance stays loaded.
CameraInterface* loadPlugin(const char* baseName)
{
    QPluginLoader loader(pluginPath(baseName));
    QObject* root = loader.instance();
    if (!root) {
        ADD_FAILURE() << "cannot load " << baseName << ": " << loader.errorString().toStdString();
        return nullptr;
    }
    return qobject_cast<CameraInterface*>(root);
}

// Asks the plug-in for its call log using a code of the simulation protocol cast to the
// interface's parameter type. If out holds no array, the result is empty.
QJsonArray callLog(CameraInterface* camera)
{
    QVariant out;
    camera->GetParams(QVariant(), out, static_cast<INTERFACE_GET_PARAMS>(SimCameraProtocol::kGetCallLog));
    return out.value<QJsonArray>();
}

// The op field of each logged call, in log order; an entry without one gives an empty string.
QStringList calledOps(CameraInterface* camera)
{
    QStringList ops;
    for (const QJsonValue& v : callLog(camera))
        ops << v.toObject().value(QLatin1String("op")).toString();
    return ops;
}

QJsonObject simState(CameraInterface* camera)
{
    QVariant out;
    camera->GetParams(QVariant(), out, static_cast<INTERFACE_GET_PARAMS>(SimCameraProtocol::kGetState));
    return out.value<QJsonObject>();
}

}  // namespace camtest
