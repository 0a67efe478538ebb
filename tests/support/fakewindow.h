#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPointer>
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
    QTimer* lcdTimer() const override { return _lcdTimer; }
    void wakeScreenForMessage() override;

    void setScreenOff(bool off) { _isScreenOff = off ? 1 : 0; }
    // "pydNum": seconds until the screen goes off, 0 never.
    void setScreenOffDelay(int seconds) { _screenOffDelay = seconds; }
    int wakeCalls() const { return _wakeCalls; }
    int backlightOnCalls() const { return _backlightOn; }

private:
    QPointer<QWidget> _curEdit;
    QTimer* _lcdTimer;
    int _isScreenOff = 0;
    int _screenOffDelay = 0;
    int _wakeCalls = 0;
    int _backlightOn = 0;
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

    void setNetDialog(QWidget* dialog) { _dialog = dialog; }
    QList<QJsonObject> sentRecords() const { return _records; }

private:
    QPointer<QWidget> _dialog;
    QList<QJsonObject> _records;
};

}  // namespace qntest
