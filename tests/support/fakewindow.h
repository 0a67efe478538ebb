#pragma once

#include <atomic>
#include <functional>

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include "mainwindowapi.h"
#include "networkhubapi.h"

namespace qntest {

// A stand-in main window: a plain full-screen widget holding the members the
// kit reads and writes. Installs itself while it lives.
class FakeMainWindow : public QWidget, public MainWindowApi
{
public:
    FakeMainWindow();
    ~FakeMainWindow() override;

    QWidget* widget() override { return this; }
    QWidget* curEdit() const override { return _curEdit; }
    void setCurEdit(QWidget* edit) override { _curEdit = edit; }
    int isScreenOff() const override { return _isScreenOff; }
    void setIsScreenOff(int off) override { _isScreenOff = off; }
    QTimer* lcdTimer() const override { return _lcdTimer; }
    void wakeScreenForMessage() override;
    int editDetect() const override { return _editDetect; }
    int curDetect() const override { return _curDetect; }
    void setCurDetect(int detect) { _curDetect = detect; }
    int runState() const override { return _runState; }
    void setOkInRow(int count) override { _okInRow = count; }
    void setIsProductAlarm(int raised) override { _isProductAlarm = raised; }
    void setStopTrigCount(int count) override { _stopTrigCount = count; }
    // Recorded; from run state 3 detection starts (run state 1).
    void SlotStartStop() override;
    void FLushAll() override;
    void StopWTD() override;
    // A pending output word and the word last published, as `gpControlIO`.
    void IOSetOut(int index, int on) override;
    void IOFlashOut() override;
    // Recorded as "Run"; counted by runCalls().
    void Run() override;
    int runCalls() const { return _runCalls; }
    int alarmState() const override { return _alarmState; }
    QWidget* wizardParaWidget() const override { return _wizardParaWidget; }
    // Recorded as "LostCamera".
    void LostCamera() override { record(QStringLiteral("LostCamera")); }
    // Recorded as "writeCameraStateToModbus(c,s)"; the last state per camera.
    void writeCameraStateToModbus(int camera, int state) override;
    void setAlarmState(int state) { _alarmState = state; }
    void setWizardParaWidget(QWidget* screen) { _wizardParaWidget = screen; }
    int cameraStateRegister(int camera) const { return _cameraStates.value(camera, -1); }

    void setScreenOff(bool off) { _isScreenOff = off ? 1 : 0; }
    // "pydNum": seconds until the screen goes off, 0 never.
    void setScreenOffDelay(int seconds) { _screenOffDelay = seconds; }
    void setEditDetect(int detect) { _editDetect = detect; }
    int wakeCalls() const { return _wakeCalls; }
    int backlightOnCalls() const { return _backlightOn; }
    void setRunState(int state) { _runState = state; }
    int okInRow() const { return _okInRow; }
    int isProductAlarm() const { return _isProductAlarm; }
    int stopTrigCount() const { return _stopTrigCount; }
    // Output bits published by IOFlashOut.
    int publishedOutputs() const { return _published; }
    // "SlotStartStop", "FLushAll", "StopWTD", "IOSetOut(i,on)", "IOFlashOut"
    // in the order called; the observer sees each call as it happens.
    QStringList calls() const { return _calls; }
    void setCallObserver(std::function<void(const QString&)> observer)
    {
        _observer = std::move(observer);
    }

private:
    QPointer<QWidget> _curEdit;
    QTimer* _lcdTimer;
    int _isScreenOff = 0;
    int _screenOffDelay = 0;
    int _wakeCalls = 0;
    int _backlightOn = 0;
    int _editDetect = 0;
    int _curDetect = 0;
    int _runState = 1;
    int _okInRow = 0;
    int _isProductAlarm = 0;
    int _stopTrigCount = 0;
    int _pendingOutputs = 0;
    int _published = 0;
    int _runCalls = 0;
    int _alarmState = 0;
    QPointer<QWidget> _wizardParaWidget;
    QMap<int, int> _cameraStates;
    QStringList _calls;
    std::function<void(const QString&)> _observer;

    void record(const QString& call);
};

class FakeNetworkHub : public NetworkHubApi
{
public:
    FakeNetworkHub() { NetworkHubApi::install(this); }
    ~FakeNetworkHub() override
    {
        if (NetworkHubApi::instance() == this)
            NetworkHubApi::install(nullptr);
    }
    QWidget* gpNetDialog() const override { return _dialog; }
    void sndRecordOperate(const QJsonObject& record) override { _records.append(record); }
    bool device_workapifunc() const override { return _apiOn; }
    void add_PeriodRecord_Picture(int camera, int detect, bool isOK,
                                  const QString& path) override
    {
        QMutexLocker lock(&_picturesMutex);
        _pictures.append(Picture{camera, detect, isOK, path});
    }

    // Keys in the order first inserted; the observer sees every insertion.
    void insertRoiCache(const QString& key, const param_roi& result) override
    {
        QMutexLocker lock(&_picturesMutex);
        ++_roiCacheInserts;
        if (!_roiCacheKeys.contains(key))
            _roiCacheKeys.append(key);
        if (_roiCacheObserver)
            _roiCacheObserver(key, result);
    }
    QStringList roiCacheKeys() const
    {
        QMutexLocker lock(&_picturesMutex);
        return _roiCacheKeys;
    }
    int roiCacheInserts() const
    {
        QMutexLocker lock(&_picturesMutex);
        return _roiCacheInserts;
    }
    void setRoiCacheObserver(std::function<void(const QString&, const param_roi&)> observer)
    {
        QMutexLocker lock(&_picturesMutex);
        _roiCacheObserver = std::move(observer);
    }

    void setNetDialog(QWidget* dialog) { _dialog = dialog; }
    void setApiEnabled(bool on) { _apiOn = on; }
    QList<QJsonObject> sentRecords() const { return _records; }
    struct Picture
    {
        int camera;
        int detect;
        bool isOK;
        QString path;
    };
    // Pictures reported by add_PeriodRecord_Picture, in order (any thread).
    QList<Picture> pictures() const
    {
        QMutexLocker lock(&_picturesMutex);
        return _pictures;
    }

private:
    QPointer<QWidget> _dialog;
    QList<QJsonObject> _records;
    std::atomic<bool> _apiOn{true};
    mutable QMutex _picturesMutex;
    QList<Picture> _pictures;
    QStringList _roiCacheKeys;
    int _roiCacheInserts = 0;
    std::function<void(const QString&, const param_roi&)> _roiCacheObserver;
};

}  // namespace qntest
