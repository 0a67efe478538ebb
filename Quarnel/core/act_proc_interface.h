#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Base classes for a product flow and a set of camera devices. Nothing in the
// station derives from them yet; they fix the shape a product flow will take.

struct CameraBaseInfo
{
    QString id;
};

// What one unit of a product flow hands on when it finishes.
struct FlowUnit_Passport
{
    QString unitName;
    QString productId;
    int result = 0;  // 0 OK, otherwise NG
    qint64 finishedMs = 0;
    QJsonObject details;
};

// One collected statistics unit of a detection.
struct SCollect_Unit
{
    int okCount = 0;
    int ngCount = 0;
};

class CamDevices_Interface
{
public:
    CamDevices_Interface() = default;

    QStringList getAllCamsIDs() const;
    void resetCameraBaseInfos(QList<CameraBaseInfo> infos);

private:
    QList<CameraBaseInfo> _cameraBaseInfos;
};

class Product_Interface : public QObject
{
    Q_OBJECT
public:
    explicit Product_Interface(QObject* parent = nullptr);

    // Runs the product flow once; a derived flow must say what that means.
    virtual bool RunProductFlow(const QJsonObject& request) = 0;

    virtual void PushMsg2APP_OnFinishUnitWork_RunResult(FlowUnit_Passport passport) {}
    virtual void PushMsg2Subscriber_DetectInfoOnce(const QJsonObject& info) {}
    virtual void Statistics_insertOnceDetectend(QMap<QString, SCollect_Unit> units) {}
    virtual void Statistics_updateCycleRecord() {}
    virtual void WorkRX_RunTrain_Var(int value) {}

protected:
    bool _isRunning;
};
