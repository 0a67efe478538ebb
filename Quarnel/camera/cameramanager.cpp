/*
 * Finds the station's cameras through the camera plug-ins, puts them in the order saved in the
 * serial-number database, and keeps the face-login camera and the per-position channels and
 * recognition engines. `init` runs the steps in a fixed order: it loads the plug-ins, reads the
 * saved order, asks every real plug-in for its cameras, sorts them by the saved order and makes
 * the face camera. When no real camera is found, the simulated ones are used instead.
 * `checkCameraCount` compares the saved and current cameras and may save the new order and restart
 * or power off. A face camera not found at start-up is searched for on the global thread pool, and
 * the result is queued back through `sigFindFaceCamera`.
 */
#include "cameramanager.h"

#include "camerachannel.h"
#include "cammerrecongnize.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QPluginLoader>
#include <QtCore/QThreadPool>
#include <QtCore/QWaitCondition>
#include <QtSql/QSqlError>

#include <cstring>
#include <exception>

#include "filereplace.h"
#include "globals.h"
#include "machinewindowapi.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "recordsinkapi.h"
#include "sqlschema.h"
#include "stationsettings.h"
#include "systemactions.h"

Q_LOGGING_CATEGORY(lcCameraManager, "quarnel.camera.manager")

CameraManager* CameraManager::_instance = nullptr;

namespace {

const QString kSnTable = QStringLiteral("sysparam");
const QString kSlotPrefix = QStringLiteral("serialNB");
const QString kFaceKey = QStringLiteral("is_face_recongnize");
// Row of the language table whose text `restoreSnDb` prompts with.
constexpr int kSnDbErrorTextRow = 160;  // "系统参数文件错误，请还原\n参数组或联系供应商！"

// Plug-ins promise not to throw; one that does anyway must not take the
// station down with it.
template <typename Result, typename Call>
Result guarded(const char* what, Call call, Result fallback)
{
    // `fallback` is what a throwing plug-in call yields. For example, `findCameras` passes 0 to
    // `GetCameraType`, so a throwing plug-in counts as simulated there, while
    // `findSumulateCameras` passes -1, so the same plug-in is skipped there.
    try {
        return call();
    } catch (const std::exception& e) {
        qCWarning(lcCameraManager) << "camera plug-in failed in" << what << ":" << e.what();
    } catch (...) {
        qCWarning(lcCameraManager) << "camera plug-in failed in" << what;
    }
    return fallback;
}

QString snText(const cameraInfo& info)
{
    // Reads at most `kSnSize` bytes, so a serial that fills all 256 bytes with no terminating zero
    // still gives text instead of reading past the array.
    return QString::fromUtf8(info.sn, static_cast<int>(qstrnlen(info.sn, cameraInfo::kSnSize)));
}

QString slotName(int slot)
{
    // Slot 3 gives "serialNB3", the `name` key of that slot's row.
    return kSlotPrefix + QString::number(slot);
}

// The face-camera searches of the process share one lock and one wake-up,
// so that the end of the application can stop them all before Qt waits for
// its global thread pool.
QMutex gSearchMutex;
QWaitCondition gSearchWake;
// Only `stopAllFaceSearches` sets this flag, and nothing in this file clears it, so once the
// application ends every search, running or later, stops at its first check.
bool gSearchesQuit = false;

// Registered as a Qt post routine, so waiting searches wake and end before the thread pool is
// waited for.
void stopAllFaceSearches()
{
    QMutexLocker locker(&gSearchMutex);
    gSearchesQuit = true;
    gSearchWake.wakeAll();
}

}  // namespace

// State shared between the manager and its search task, under gSearchMutex.
// The task ends when it found the camera or when `stop` is set.
struct CameraManager::FaceSearch
{
    // Set by `stopFaceSearch`; the task checks it after each wait and before it emits.
    bool stop = false;
    // True from `startFaceSearch` until the task's last step, which clears it under the lock.
    bool running = false;
    // Cleared together with `stop`, so a stopped task never emits through it.
    CameraManager* owner = nullptr;
    QVector<CameraInterface*> plugins;
};

CameraManager::CameraManager(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<cameraInfo>("cameraInfo");
    // Registered under both names because the signal's queued argument is spelled `_cameraInfo`.
    qRegisterMetaType<cameraInfo>("_cameraInfo");
    // Made here, not in initFaceCamera, so no record of a search can arrive
    // before anyone listens.
    connect(this, QOverload<_cameraInfo>::of(&CameraManager::sigFindFaceCamera), this,
            &CameraManager::slotFaceCameraFound, Qt::QueuedConnection);
    // Without an application object there is no quit signal to connect to, and only the destructor
    // and the post routine stop the search.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CameraManager::stopFaceSearch);
    // The static initialiser runs once per process, so the post routine is added once however many
    // managers are made.
    static const bool postRoutine = [] {
        qAddPostRoutine(stopAllFaceSearches);
        return true;
    }();
    Q_UNUSED(postRoutine);
}

CameraManager::~CameraManager()
{
    // Stopping first means a task still running sees `stop` and never reaches this object again;
    // the task keeps the `FaceSearch` alive through its own shared pointer.
    stopFaceSearch();
    // Only tests end a manager. The loaders go without unloading anything:
    // other managers of the process share the plug-ins' root objects.
    qDeleteAll(pluginLoaders);
    pluginLoaders.clear();
    delete pFaceCamera;
    // The query is dropped and the database closed before `removeDatabase`, so no handle still
    // uses the connection name when it is removed.
    snQuery = QSqlQuery();
    if (snDb.isValid()) {
        snDb.close();
        snDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(QLatin1String(kSnConnection));
    }
    if (_instance == this)
        _instance = nullptr;
}

void CameraManager::init()
{
    // The order matters: the search needs the plug-ins, sorting needs the saved list, and
    // `findCameras` sets `faceCameraInfo`, which `initFaceCamera` uses.
    loadPlugins();
    loadCameraSN();
    findCameras();
    sortCamera();
    initFaceCamera();
    // A `findFaceCamera` call made before `init` only set the pending flag; the search starts now,
    // and only if `initFaceCamera` made no face camera.
    if (_faceSearchPending && !pFaceCamera)
        startFaceSearch();
    _faceSearchPending = false;
}

void CameraManager::loadPlugins()
{
    qCInfo(lcCameraManager) << "Start loading plugins.";
    QDir dir(PlatformPaths::programDir());
    if (!dir.cd(QLatin1String(kPluginFolder)) || !dir.cd(QLatin1String(kCameraFolder))) {
        qCInfo(lcCameraManager) << "no camera plug-in folder" << dir.filePath(QLatin1String(kCameraFolder));
        // The flag is set even with no plug-ins, so `findFaceCamera` no longer defers its search.
        _pluginsLoaded = true;
        return;
    }
    qCDebug(lcCameraManager) << "Loading camera plugins.";
    const QStringList files =
        dir.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Unsorted);
    for (const QString& file : files) {
        auto* loader = new QPluginLoader(dir.absoluteFilePath(file));
        // The loader is kept even when its load fails; the destructor deletes every kept loader.
        pluginLoaders.append(loader);
        QObject* root = loader->instance();
        if (!loader->isLoaded()) {
            qCWarning(lcCameraManager).noquote()
                << "Cameras plugins load fail:" << file << loader->errorString();
            continue;
        }
        auto* plugin = qobject_cast<CameraInterface*>(root);
        if (!plugin) {
            qCWarning(lcCameraManager).noquote()
                << "Cameras plugins" << file << "is not a camera plug-in; skipped";
            continue;
        }
        qCInfo(lcCameraManager).noquote() << "Cameras plugins " + file + " load sucess.";
        plugins.append(plugin);
        // The login is the thermal cameras' alone: no other plug-in sees it.
        if (guarded("GetIID", [&] { return plugin->GetIID(); }, QString()) == QLatin1String(kThermalIid))
            sendLogin(plugin, file);
    }
    _pluginsLoaded = true;
}

void CameraManager::sendLogin(CameraInterface* plugin, const QString& file)
{
    const StationSettings settings;
    const QJsonObject login{{QStringLiteral("user"), settings.thermalUser()},
                            {QStringLiteral("password"), settings.thermalPassword()}};
    // `SetParams` returns nothing; the lambda returns true only so that `guarded` has a result
    // type.
    guarded<bool>("SetParams", [&] {
        plugin->SetParams(login, SET_PARAM_LOGIN);
        return true;
    }, false);
    qCDebug(lcCameraManager).noquote() << "camera login sent to" << file;
}

bool CameraManager::openSnDb()
{
    // Drops any earlier connection of the same name, so `addDatabase` below makes a fresh one (for
    // example on the second try after `restoreSnDb`).
    if (snDb.isValid()) {
        snQuery = QSqlQuery();
        snDb.close();
        snDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(QLatin1String(kSnConnection));
    }
    snDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kSnConnection));
    snDb.setDatabaseName(PlatformPaths::programPath(QLatin1String(kSnFile)));
    if (!snDb.open()) {
        qCWarning(lcCameraManager).noquote() << "cannot open SN.db:" << snDb.lastError().text();
        return false;
    }
    return true;
}

void CameraManager::restoreSnDb()
{
    // The operator is told before the file is replaced.
    promptMessage(lanStr(kSnDbErrorTextRow));
    snQuery = QSqlQuery();
    snDb.close();
    const QString factory = PlatformPaths::programPath(QLatin1String(kFactorySnFile));
    const QString target = PlatformPaths::programPath(QLatin1String(kSnFile));
    if (!QFileInfo(factory).isFile()) {
        qCCritical(lcCameraManager).noquote() << "SN.db is unusable and there is no" << factory;
        return;
    }
    // Whole or not at all: a cut meanwhile leaves the unusable file, which
    // the next start restores again, never no file or half the factory one.
    QString error;
    if (!copyFileWhole(factory, target, &error)) {
        qCCritical(lcCameraManager).noquote() << "cannot copy" << factory << "to" << target << ":" << error;
        return;
    }
    // Adds owner write permission, so the later UPDATEs of `saveCameraSN` can write the restored
    // file whatever mode the factory copy had.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    // Flushes the copied file to storage.
    SystemActions::instance().sync();
    qCWarning(lcCameraManager).noquote() << "SN.db replaced by its factory copy" << factory;
}

bool CameraManager::ensureSnTable()
{
    QSqlQuery query(snDb);
    query.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?"));
    query.addBindValue(kSnTable);
    if (!query.exec() || !query.next()) {
        qCWarning(lcCameraManager).noquote() << "SN.db cannot be read:" << query.lastError().text();
        return false;
    }
    // A count above 0 means the table exists; the file's rows are left untouched here.
    if (query.value(0).toInt() > 0)
        return true;
    // An empty file (SQLite makes one for a missing name) gets the shipped
    // table; the slot rows follow in loadCameraSN.
    if (!query.exec(QStringLiteral("CREATE TABLE %1 (name TEXT PRIMARY KEY NOT NULL, value TEXT)")
                        .arg(kSnTable))) {
        qCWarning(lcCameraManager).noquote() << "cannot create the table of SN.db:" << query.lastError().text();
        return false;
    }
    qCWarning(lcCameraManager) << "SN.db had no camera order table; made the factory table";
    return true;
}

void CameraManager::loadCameraSN()
{
    // Cleared first, so a database that cannot be used leaves no order at all rather than a stale
    // one.
    savedCameraList.clear();
    // A failure triggers one restore from the factory copy and a second try; if that try also
    // fails, the run goes on with no saved order.
    bool usable = openSnDb() && ensureSnTable();
    if (!usable) {
        restoreSnDb();
        usable = openSnDb() && ensureSnTable();
    }
    if (!usable) {
        qCCritical(lcCameraManager) << "no saved camera order in this run";
        return;
    }
    // Older files have only `name` and `value`; these columns are added so the slot SELECT below
    // can read them.
    addColumnIfNotExists(snDb, kSnTable, QStringLiteral("cameraiid"), QStringLiteral("TEXT"));
    addColumnIfNotExists(snDb, kSnTable, QStringLiteral("remark"), QStringLiteral("TEXT"));
    snQuery = QSqlQuery(snDb);

    // Each slot row that exists is read; a missing row is added with "0" so that `saveCameraSN`'s
    // UPDATEs find it later.
    for (int slot = 0; slot < kCameraSlots; ++slot) {
        snQuery.prepare(QStringLiteral("SELECT value, cameraiid, remark FROM %1 WHERE name=?").arg(kSnTable));
        snQuery.addBindValue(slotName(slot));
        if (!snQuery.exec()) {
            qCWarning(lcCameraManager).noquote() << "SN.db slot" << slot << ":" << snQuery.lastError().text();
            continue;
        }
        if (snQuery.next()) {
            const QString value = snQuery.value(0).toString();
            if (value.size() < kMinSnLength || value.size() > kMaxSnLength)
                continue;  // an empty slot ("0")
            const QByteArray sn = value.toUtf8();
            // A serial of 256 bytes or more would leave no room for the terminating zero in `sn`.
            if (sn.size() >= cameraInfo::kSnSize) {
                // Cut short it would never match a camera again.
                qCWarning(lcCameraManager) << "SN.db slot" << slot << "holds a serial number of"
                                           << sn.size() << "bytes; slot treated as empty";
                continue;
            }
            cameraInfo info;
            // The copy carries no terminator; the zero-filled `sn` array supplies it.
            std::memcpy(info.sn, sn.constData(), static_cast<size_t>(sn.size()));
            info.iid = snQuery.value(1).toString();
            info.remark = snQuery.value(2).toString();
            // Only filled slots are appended, so list positions are not slot numbers: with slots 0
            // and 2 filled and 1 empty, the list holds two entries, and `saveCameraSN` writes them
            // back to slots 0 and 1.
            savedCameraList.append(info);
        } else {
            snQuery.prepare(QStringLiteral("INSERT INTO %1 (name, value) VALUES (?, ?)").arg(kSnTable));
            snQuery.addBindValue(slotName(slot));
            snQuery.addBindValue(QStringLiteral("0"));
            if (!snQuery.exec())
                qCWarning(lcCameraManager).noquote()
                    << "cannot add slot" << slot << "to SN.db:" << snQuery.lastError().text();
        }
    }
    snQuery.finish();
}

bool CameraManager::saveCameraSN()
{
    // Simulated cameras never overwrite the real order; false tells the caller that nothing was
    // written.
    if (isSimulateCamera) {
        qCWarning(lcCameraManager) << "simulated cameras in use: the saved camera order is kept";
        return false;
    }
    if (!snDb.isOpen()) {
        qCWarning(lcCameraManager) << "SN.db is not open: camera order not saved";
        return false;
    }
    qCInfo(lcCameraManager) << "saveCameraSN";
    if (savedCameraList.size() > kCameraSlots)
        qCWarning(lcCameraManager) << "only the first" << kCameraSlots << "of" << savedCameraList.size()
                                   << "cameras get a slot";
    // List entry i goes to slot i; entries past `kCameraSlots` get no slot.
    const int used = qMin(savedCameraList.size(), kCameraSlots);
    for (int i = 0; i < used; ++i) {
        const cameraInfo& info = savedCameraList.at(i);
        const QString sn = snText(info);
        qCInfo(lcCameraManager).noquote() << sn << info.remark;
        snQuery.prepare(
            QStringLiteral("UPDATE %1 SET value=?, cameraiid=?, remark=? WHERE name=?").arg(kSnTable));
        snQuery.addBindValue(sn);
        snQuery.addBindValue(info.iid);
        snQuery.addBindValue(info.remark);
        snQuery.addBindValue(slotName(i));
        if (!snQuery.exec())
            qCWarning(lcCameraManager).noquote() << "SN.db slot" << i << ":" << snQuery.lastError().text();
        // One record per saved slot, numbered from 1 (slot 0 is "Save SN 1").
        if (RecordSinkApi* sink = RecordSinkApi::instance())
            sink->InsertRecord(QStringLiteral("Save SN %1: %2").arg(i + 1).arg(sn), QStringLiteral("info"));
    }
    // Slots past the list are marked empty with "0"; their `cameraiid` and `remark` columns keep
    // their old text.
    for (int slot = used; slot < kCameraSlots; ++slot) {
        snQuery.prepare(QStringLiteral("UPDATE %1 SET value=? WHERE name=?").arg(kSnTable));
        snQuery.addBindValue(QStringLiteral("0"));
        snQuery.addBindValue(slotName(slot));
        if (!snQuery.exec())
            qCWarning(lcCameraManager).noquote() << "SN.db slot" << slot << ":" << snQuery.lastError().text();
    }
    snQuery.finish();
    return true;
}

void CameraManager::resetCameraSN()
{
    if (isSimulateCamera) {
        qCWarning(lcCameraManager) << "simulated cameras in use: the saved camera order is kept";
        return;
    }
    // Only changes the list in memory; the database changes on the next `saveCameraSN`.
    savedCameraList = cameraList;
}

bool CameraManager::resortCameraSN(QVector<int> order)
{
    if (isSimulateCamera) {
        qCWarning(lcCameraManager) << "simulated cameras in use: the saved camera order is kept";
        return false;
    }
    // `order[k]` is the new place of camera k. With cameras [A, B, C] and order [2, 0, 1], A goes
    // to place 2, B to 0 and C to 1, which gives [B, C, A].
    const int n = cameraList.size();
    QVector<bool> taken(n, false);
    bool permutation = order.size() == n;
    // Each place must appear exactly once: [0, 0, 1] stops at k = 1 because place 0 is already
    // taken.
    for (int k = 0; permutation && k < n; ++k) {
        const int slot = order.at(k);
        permutation = slot >= 0 && slot < n && !taken.at(slot);
        if (permutation)
            taken[slot] = true;
    }
    if (!permutation) {
        qCWarning(lcCameraManager) << "camera order" << order << "is not an order of the" << n
                                   << "cameras; nothing saved";
        return false;
    }
    QVector<cameraInfo> sorted(n);
    for (int k = 0; k < n; ++k)
        sorted[order.at(k)] = cameraList.at(k);
    savedCameraList = sorted;
    return saveCameraSN();
}

bool CameraManager::sameCamera(const cameraInfo& a, const cameraInfo& b)
{
    // The `iid` is not compared; cameras of one device that share a serial are told apart by
    // `remark`.
    return qstrncmp(a.sn, b.sn, cameraInfo::kSnSize) == 0 && a.remark == b.remark;
}

bool CameraManager::isFaceRecord(const cameraInfo& info)
{
    return info.extra.value(kFaceKey).toBool(false);
}

// Each saved camera consumes at most one current camera. With saved [A, B] and current [A, C, D],
// one match gives Missing, and 2 < 3 gives More.
int CameraManager::orderStatus(const QVector<cameraInfo>& saved, const QVector<cameraInfo>& current)
{
    QVector<cameraInfo> remaining = current;
    int matched = 0;
    for (const cameraInfo& s : saved) {
        for (int i = remaining.size() - 1; i >= 0; --i) {
            if (sameCamera(remaining.at(i), s)) {
                remaining.removeAt(i);
                ++matched;
                break;
            }
        }
    }
    int status = 0;
    if (matched < saved.size())
        status |= kStatusMissing;
    if (saved.size() < current.size())
        status |= kStatusMore;
    else if (saved.size() > current.size())
        status |= kStatusFewer;
    return status;
}

void CameraManager::findCameras()
{
    cameraList.clear();
    for (CameraInterface* plugin : qAsConst(plugins)) {
        const QVector<cameraInfo> found =
            guarded("FindCameras", [&] { return plugin->FindCameras(); }, QVector<cameraInfo>());
        const QString iid = guarded("GetIID", [&] { return plugin->GetIID(); }, QString());
        qCInfo(lcCameraManager).noquote() << iid << "find camera count:" << found.size();
        // Only real cameras are collected here; a throwing plug-in counts as simulated through the
        // fallback 0.
        if (guarded("GetCameraType", [&] { return plugin->GetCameraType(); }, 0) == 0)
            continue;  // simulated cameras stand in only when no real one is there
        for (const cameraInfo& info : found) {
            // The face-login plug-in's cameras are never station cameras.
            if (iid == QLatin1String(CAMERA_INTERFACE_FACE_IID) && !isFaceRecord(info))
                continue;
            cameraList.append(info);
        }
    }
    // The backward walk keeps `removeAt` from skipping entries; with several face records, the one
    // at the lowest index is the last assigned and so wins.
    for (int i = cameraList.size() - 1; i >= 0; --i) {
        if (isFaceRecord(cameraList.at(i))) {
            faceCameraInfo = cameraList.at(i);
            cameraList.removeAt(i);
        }
    }
}

void CameraManager::sortCamera()
{
    // With saved [A, B, C] and found [C, D, A], A and C keep places 0 and 2, and place 1 is left
    // empty. New camera D then fills it, giving [A, D, C].
    QVector<cameraInfo> remaining = cameraList;
    QVector<cameraInfo> sorted;
    for (const cameraInfo& s : qAsConst(savedCameraList)) {
        qCInfo(lcCameraManager).noquote() << snText(s) << s.iid << s.remark;
        bool hit = false;
        for (int i = remaining.size() - 1; i >= 0; --i) {
            if (sameCamera(remaining.at(i), s)) {
                sorted.append(remaining.takeAt(i));
                hit = true;
                break;
            }
        }
        if (!hit)
            sorted.append(cameraInfo());  // the place of a missing camera
    }
    // The status is taken from the saved list against every camera found, before new cameras fill
    // any gaps.
    cameraStatus = orderStatus(savedCameraList, cameraList);

    // New cameras take the places of missing ones, earliest place first.
    for (int i = 0; i < sorted.size() && !remaining.isEmpty(); ++i)
        if (sorted.at(i).iid.isEmpty())
            sorted[i] = remaining.takeFirst();
    sorted += remaining;
    // Places no new camera took close up.
    for (int i = sorted.size() - 1; i >= 0; --i)
        if (sorted.at(i).iid.isEmpty())
            sorted.removeAt(i);

    cameraList = sorted;
    // Recomputed on every sort, so a later sort that finds real cameras leaves the simulated mode.
    isSimulateCamera = false;
    if (cameraList.isEmpty())
        findSumulateCameras();
}

void CameraManager::findSumulateCameras()
{
    // Only type-0 plug-ins are used; the fallback -1 skips a plug-in that throws.
    isSimulateCamera = true;
    cameraList.clear();
    for (CameraInterface* plugin : qAsConst(plugins)) {
        if (guarded("GetCameraType", [&] { return plugin->GetCameraType(); }, -1) != 0)
            continue;
        const QString iid = guarded("GetIID", [&] { return plugin->GetIID(); }, QString());
        if (iid == QLatin1String(CAMERA_INTERFACE_FACE_IID))
            continue;
        const QVector<cameraInfo> found =
            guarded("FindCameras", [&] { return plugin->FindCameras(); }, QVector<cameraInfo>());
        for (const cameraInfo& info : found)
            if (!isFaceRecord(info))
                cameraList.append(info);
    }
}

CameraInterface* CameraManager::createCamera(_cameraInfo info)
{
    CameraInterface* camera = nullptr;
    // Every plug-in whose IID matches is asked, and the camera from the last one asked is the one
    // returned.
    for (CameraInterface* plugin : qAsConst(plugins)) {
        if (guarded("GetIID", [&] { return plugin->GetIID(); }, QString()) != info.iid)
            continue;
        camera = guarded("CreateNewCamera", [&] { return plugin->CreateNewCamera(info); },
                         static_cast<CameraInterface*>(nullptr));
    }
    if (!camera)
        qCWarning(lcCameraManager).noquote()
            << "no camera made for" << snText(info) << info.remark << "of" << info.iid;
    return camera;
}

void CameraManager::checkCameraCount()
{
    // The question is about the cameras the station goes on with, which the
    // main window may have cut down to the ones that opened.
    if (!isSimulateCamera)
        cameraStatus = orderStatus(savedCameraList, cameraList);
    if (cameraStatus == 0)
        return;

    enum class Act { Restart, PowerOff };
    QString text;
    int acting = 0;
    bool save = false;
    Act act = Act::PowerOff;
    // Which answer acts depends on the case: answer 0 powers off in the simulated case and the
    // fewer-and-missing case; answer 1 saves the current order and restarts when cameras were
    // added or exchanged. Any other answer returns and the station goes on.
    if (isSimulateCamera) {
        // Simulated cameras are never saved over the real order.
        text = QObject::tr("系统未检测到相机，请检查连线及相机！\n是否确认进入系统？");
        acting = 0;
    } else if (cameraStatus & kStatusMore) {
        text = QObject::tr("系统检测相机数量增加，\n是否重新启动确认变更？");
        acting = 1;
        save = true;
        act = Act::Restart;
    } else if ((cameraStatus & (kStatusFewer | kStatusMissing)) == (kStatusFewer | kStatusMissing)) {
        // The operator goes to find the missing camera: keep its place.
        text = QObject::tr("系统检测到相机数量减少，请排查原因！\n是否确认进入系统？");
        acting = 0;
    } else if (cameraStatus == kStatusMissing) {
        text = QObject::tr("系统检测到当前相机已被更换，\n是否重新启动进行加载？");
        acting = 1;
        save = true;
        act = Act::Restart;
    } else {
        return;
    }

    if (promptQuestion(text) != acting)
        return;
    // The order is saved before the restart, so the next start sorts by the cameras found now.
    if (save) {
        resetCameraSN();
        saveCameraSN();
    }
    // The main window flushes its state before the restart or power-off, when a window is
    // installed.
    if (MachineWindowApi* window = MachineWindowApi::instance())
        window->FLushAll();
    if (act == Act::Restart)
        SystemActions::instance().reboot();
    else
        SystemActions::instance().powerOff();
}

void CameraManager::initFaceCamera()
{
    // A face camera is made only once, and only when `findCameras` found a face record.
    if (faceCameraInfo.iid.isEmpty() || pFaceCamera)
        return;
    pFaceCamera = createCamera(faceCameraInfo);
    if (pFaceCamera)
        emit sigFindFaceCamera(pFaceCamera);
}

void CameraManager::slotFaceCameraFound(_cameraInfo info)
{
    // A search may report a camera after one was already made, for example by `initFaceCamera`.
    if (pFaceCamera) {
        qCInfo(lcCameraManager) << "face camera already made; search result ignored";
        return;
    }
    faceCameraInfo = info;
    pFaceCamera = createCamera(faceCameraInfo);
    if (!pFaceCamera) {
        qCWarning(lcCameraManager) << "the face camera was found but could not be made";
        return;
    }
    emit sigFindFaceCamera(pFaceCamera);
}

void CameraManager::findFaceCamera()
{
    if (pFaceCamera)
        return;
    if (!_pluginsLoaded) {
        // The account start-up asks before init; the search needs the plug-ins.
        _faceSearchPending = true;
        return;
    }
    startFaceSearch();
}

bool CameraManager::isFaceSearchRunning() const
{
    QMutexLocker locker(&gSearchMutex);
    // Taken under the lock because the task clears `running` from its own thread.
    return _faceSearch && _faceSearch->running;
}

void CameraManager::startFaceSearch()
{
    // A search that was stopped still counts as running until its task ends, so a start right
    // after a stop does nothing.
    if (isFaceSearchRunning())
        return;
    auto search = std::make_shared<FaceSearch>();
    search->owner = this;
    // The task gets its own copy of the plug-in pointers and never reads the manager's list.
    search->plugins = plugins;  // complete: the plug-ins are loaded by now
    search->running = true;
    {
        QMutexLocker locker(&gSearchMutex);
        _faceSearch = search;
    }
    // Each round scans the face plug-ins, then waits up to `kFaceSearchIntervalMs` or until woken.
    // So a camera seen in the first scan is reported only after that first wait, unless a stop
    // comes first.
    QThreadPool::globalInstance()->start([search] {
        for (;;) {
            cameraInfo found;
            bool have = false;
            for (CameraInterface* plugin : qAsConst(search->plugins)) {
                if (guarded("GetIID", [&] { return plugin->GetIID(); }, QString()) !=
                    QLatin1String(CAMERA_INTERFACE_FACE_IID))
                    continue;
                const QVector<cameraInfo> records =
                    guarded("FindCameras", [&] { return plugin->FindCameras(); }, QVector<cameraInfo>());
                for (const cameraInfo& r : records) {
                    if (isFaceRecord(r)) {
                        found = r;
                        have = true;
                        break;
                    }
                }
                if (have)
                    break;
            }
            QMutexLocker locker(&gSearchMutex);
            if (!search->stop && !gSearchesQuit)
                gSearchWake.wait(&gSearchMutex, kFaceSearchIntervalMs);
            if (search->stop || gSearchesQuit)
                break;
            if (have) {
                // Queued to the manager's thread; the lock keeps the manager alive.
                emit search->owner->sigFindFaceCamera(found);
                break;
            }
        }
        QMutexLocker locker(&gSearchMutex);
        // After this the search counts as ended, and `startFaceSearch` may start a new one.
        search->running = false;
    });
}

void CameraManager::stopFaceSearch()
{
    QMutexLocker locker(&gSearchMutex);
    if (!_faceSearch)
        return;
    _faceSearch->stop = true;
    _faceSearch->owner = nullptr;
    // Wakes the task from its wait, so it ends without waiting out the interval.
    gSearchWake.wakeAll();
}

std::shared_ptr<CameraChannel> CameraManager::openChannel(int position)
{
    // Positions run from 0 to `kCameraSlots` - 1; others get no channel.
    if (position < 0 || position >= kCameraSlots)
        return nullptr;
    // The old engine works on the old channel: it goes with it.
    _engines[position].reset();
    // Any earlier channel stays alive for as long as its holders keep their shared pointers; the
    // manager keeps only the new one.
    _channels[position] = std::make_shared<CameraChannel>();
    _channels[position]->cameraIndex = position;
    return _channels[position];
}

CameraChannel* CameraManager::channel(int position) const
{
    return position >= 0 && position < kCameraSlots ? _channels[position].get() : nullptr;
}

std::shared_ptr<CammerRecong> CameraManager::openRecognition(int position)
{
    CameraChannel* owner = channel(position);
    if (!owner)
        return nullptr;
    // The engine is built on the channel's `pSingleton` and the channel itself; `openChannel`
    // drops it whenever that channel is replaced.
    _engines[position] = std::make_shared<CammerRecong>(owner->pSingleton, *owner);
    return _engines[position];
}

CammerRecong* CameraManager::recognition(int position) const
{
    return position >= 0 && position < kCameraSlots ? _engines[position].get() : nullptr;
}
