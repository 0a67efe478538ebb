/*
 * Implements the camera list's id lookup and replacement, and starts each product flow with
 * _isRunning false.
 */
#include "act_proc_interface.h"

QStringList CamDevices_Interface::getAllCamsIDs() const
{
    QStringList ids;
    ids.reserve(_cameraBaseInfos.size());
    // Ids keep the stored list's order, duplicates included; an empty list gives an empty result.
    for (const CameraBaseInfo& info : _cameraBaseInfos)
        ids.append(info.id);
    return ids;
}

void CamDevices_Interface::resetCameraBaseInfos(QList<CameraBaseInfo> infos)
{
    _cameraBaseInfos = std::move(infos);
}

Product_Interface::Product_Interface(QObject* parent)
    : QObject(parent), _isRunning(false)
{
}
