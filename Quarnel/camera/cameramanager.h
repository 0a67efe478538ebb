#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <memory>

#include "camerainterface.h"

class CameraChannel;
class CammerRecong;
class QPluginLoader;

// The one place where the station meets the camera plug-ins: loads them,
// keeps the camera order saved in "SN.db", creates camera objects for the
// views and finds the face-login camera. GUI thread only, except the
// face-camera search, which runs on Qt's global thread pool.
class CameraManager : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCameraSlots = 8;
    static constexpr int kMinSnLength = 8;
    static constexpr int kMaxSnLength = 256;
    static constexpr int kFaceSearchIntervalMs = 1000;

    // Bits of `cameraStatus`.
    static constexpr int kStatusMissing = 0x01;  // a saved camera was not found again
    static constexpr int kStatusFewer = 0x10;    // fewer cameras than saved
    static constexpr int kStatusMore = 0x20;     // more cameras than saved

    static constexpr const char* kSnConnection = "dbT";
    static constexpr const char* kSnFile = "SN.db";
    static constexpr const char* kFactorySnFile = "paraGroup/default/SN.db";
    static constexpr const char* kPluginFolder = "Plugins";
    static constexpr const char* kCameraFolder = "Cameras";
    // The thermal plug-in, the only one that logs in to its cameras.
    static constexpr const char* kThermalIid = CAMERA_INTERFACE_IID ".Irvanta";

    explicit CameraManager(QObject* parent = nullptr);
    // The station never ends its manager; tests do. Stops the face-camera
    // search, closes "SN.db" and ends the face camera it made.
    ~CameraManager() override;

    // The process's manager, made on first use (GUI thread, before `init`).
    static CameraManager* _instance;
    static CameraManager* instance()
    {
        if (!_instance)
            _instance = new CameraManager;
        return _instance;
    }

    // loadPlugins, loadCameraSN, findCameras, sortCamera, initFaceCamera; then
    // a face-camera search asked for before the plug-ins were there.
    void init();
    // Loads every "*.so" of "Plugins/Cameras" in the program folder and sends
    // the thermal-camera login to the thermal plug-in only.
    void loadPlugins();
    // Opens "SN.db" and reads the saved order into `savedCameraList`.
    void loadCameraSN();
    // `cameraList` from the real-camera plug-ins, `faceCameraInfo` aside.
    void findCameras();
    // Orders `cameraList` by `savedCameraList`; sets `cameraStatus` and
    // `isSimulateCamera`.
    void sortCamera();
    // `cameraList` from the simulated-camera plug-ins.
    void findSumulateCameras();
    // A new, unopened camera of the plug-in whose id is the record's, or null.
    CameraInterface* createCamera(_cameraInfo info);
    // Asks the operator to confirm a changed camera set (main window, once).
    void checkCameraCount();
    // `savedCameraList` becomes the current cameras (not while simulated
    // cameras stand in).
    void resetCameraSN();
    // Writes `savedCameraList` into "SN.db"; false when refused (simulated
    // cameras) or when the file is not open.
    bool saveCameraSN();
    // Entry k = the slot for the camera now at position k. Only a
    // permutation of the current cameras is accepted; written at once.
    bool resortCameraSN(QVector<int> order);
    // Creates the face camera `findCameras` found.
    void initFaceCamera();
    // Starts the face-camera search unless the face camera exists; before
    // the plug-ins are loaded the search waits for `init`.
    void findFaceCamera();

    // A fresh channel for the camera at `position` (0 to kCameraSlots - 1),
    // kept here for the life of the station; the view built for that
    // position shares it. Null outside the slots.
    std::shared_ptr<CameraChannel> openChannel(int position);
    // The channel of the camera at `position`; null before its view was built.
    CameraChannel* channel(int position) const;
    // A fresh recognition engine on the channel of the camera at `position`
    // and that channel's live ROI store, kept here like the channel; the
    // view shares it. Null outside the slots or before the channel exists.
    std::shared_ptr<CammerRecong> openRecognition(int position);
    // The engine of the camera at `position`; null before its view was built.
    CammerRecong* recognition(int position) const;

    // Saved-order status of `current` against `saved` (the bits above).
    static int orderStatus(const QVector<cameraInfo>& saved, const QVector<cameraInfo>& current);
    static bool sameCamera(const cameraInfo& a, const cameraInfo& b);
    static bool isFaceRecord(const cameraInfo& info);
    bool isFaceSearchRunning() const;

    QVector<QPluginLoader*> pluginLoaders;
    QVector<CameraInterface*> plugins;
    QVector<cameraInfo> cameraList;
    cameraInfo faceCameraInfo;
    CameraInterface* pFaceCamera = nullptr;
    QSqlDatabase snDb;
    QSqlQuery snQuery;
    QVector<cameraInfo> savedCameraList;
    int cameraStatus = 0;
    bool isSimulateCamera = false;

signals:
    // The face-login camera object (never null).
    void sigFindFaceCamera(CameraInterface* camera);
    // The search found the face camera's record (emitted on its pool thread).
    void sigFindFaceCamera(_cameraInfo info);

private slots:
    void slotFaceCameraFound(_cameraInfo info);

private:
    struct FaceSearch;

    bool openSnDb();
    // Puts the factory copy of "SN.db" in place after the operator was told.
    void restoreSnDb();
    // Creates the slot table of a "SN.db" that has none; false when the file
    // cannot be read at all.
    bool ensureSnTable();
    void sendLogin(CameraInterface* plugin, const QString& file);
    void startFaceSearch();
    void stopFaceSearch();

    bool _pluginsLoaded = false;
    bool _faceSearchPending = false;
    std::shared_ptr<FaceSearch> _faceSearch;
    std::shared_ptr<CameraChannel> _channels[kCameraSlots];
    // After the channels: an engine works on its channel, so it goes first.
    std::shared_ptr<CammerRecong> _engines[kCameraSlots];
};
