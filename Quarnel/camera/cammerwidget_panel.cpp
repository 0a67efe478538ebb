// The camera view's side of the ROI parameter panel: the checks and
// defaults that ROI editing shares with the panel.
#include "cammerwidget.h"

#include "cammersingleton.h"
#include "roiparapanel.h"

namespace {
// What the thermal camera's rule table can hold.
constexpr int kThermalDetections = 4;
constexpr int kThermalSlots = 10;
constexpr int kThermalPolygonPoints = 10;

constexpr int kRowThermalDetect = 680;
constexpr int kRowThermalSlot = 681;
constexpr int kRowThermalCircle = 682;
constexpr int kRowThermalPoints = 683;
}  // namespace

int CammerWidget::checkThermalTempRoi(int detect, int slot, int roiType, int pointCount) const
{
    if (!thermalCamera)
        return -1;
    if (detect >= kThermalDetections)
        return kRowThermalDetect;
    if (slot >= kThermalSlots)
        return kRowThermalSlot;
    if (roiType == CammerSingleton::kRoiCircle)
        return kRowThermalCircle;
    // Every kind but rectangle and circle is measured as a polygon.
    if (roiType != CammerSingleton::kRoiRect && pointCount > kThermalPolygonPoints)
        return kRowThermalPoints;
    return -1;
}

// ---- Parameter panel ----

void CammerWidget::ShowHideROIPara()
{
    if (roiParaPanel)
        roiParaPanel->refresh();
}

int CammerWidget::newROIFunc() const
{
    return roiParaPanel ? roiParaPanel->newROIFunc() : 0;
}

bool CammerWidget::GetFuncInitParam(int func, int& p0, int& p1, int& p2, int& p3)
{
    return RoiParaPanel::initParams(func, p0, p1, p2, p3);
}

void CammerWidget::updateSyncROIText(int detect)
{
    if (roiParaPanel)
        roiParaPanel->updateSyncROIText(detect);
}
