// Camera page: live preview of the image settings. Each edit goes into the
// working copy and straight to the camera view, which reads the working copy
// while this screen is visible; accept keeps or undoes it.
#include "wizardparawidget.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QSignalBlocker>

#include "camerainterface.h"
#include "cameraviewcontrol.h"
#include "editbox.h"
#include "globals.h"
#include "prompthook.h"
#include "settingswindowapi.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

constexpr int kRowRestoreDefaults = 527;

bool validCamera(int camera)
{
    return camera >= 0 && camera < WizardPara::kCameras;
}

}  // namespace

void WizardParaWidget::setCamerParamRange()
{
    CameraViewControl* view = _window ? _window->cameraView(curCamera) : nullptr;
    CameraInterface* camera = view ? view->cameraDevice() : nullptr;
    if (!camera)
        return;
    using Getter = void (CameraInterface::*)(int&, int&);
    const std::pair<EditBox*, Getter> ranges[] = {
        {eBoxExposeTime, &CameraInterface::GetExposeTimeRange},
        {eBoxGain, &CameraInterface::GetAdjustPlusRange},
        {eBoxSharp, &CameraInterface::GetSharpRange},
        {eBoxContrast, &CameraInterface::GetContrastRange},
        {eBoxGamma, &CameraInterface::GetGammaRange},
        {eBoxSaturation, &CameraInterface::GetSaturationRange},
    };
    for (const auto& [box, getter] : ranges) {
        int minimum = 0;
        int maximum = 0;
        (camera->*getter)(minimum, maximum);
        if (box)
            box->setRange(minimum, maximum);
    }
}

void WizardParaWidget::setCameraCaptions()
{
    CameraViewControl* view = _window ? _window->cameraView(curCamera) : nullptr;
    // The view keeps the type bit of its camera.
    const bool thermal = view && view->isThermalCamera();
    if (eBoxGain)
        eBoxGain->setText(thermal ? QCoreApplication::translate("QWidget", "温度范围") : lanStr(textrow::kGain));
    if (eBoxGamma)
        eBoxGamma->setText(thermal ? QCoreApplication::translate("QWidget", "距离") : lanStr(textrow::kGamma));
}

void WizardParaWidget::fillCameraValues()
{
    if (!gpWParaBak || !validCamera(curCamera))
        return;
    const WizardPara& p = *gpWParaBak;
    const int c = curCamera;
    // Filling must not send the values to the camera again.
    const std::pair<EditBox*, int> boxes[] = {
        {eBoxExposeTime, p.exposeTime[c]}, {eBoxGain, p.gain[c]},
        {eBoxSharp, p.sharp[c]},           {eBoxContrast, p.contrast[c]},
        {eBoxGamma, p.gamma[c]},           {eBoxSaturation, p.saturation[c]},
        {eBox3DNoise, p.threeDNoise[c]},
    };
    for (const auto& [box, value] : boxes) {
        if (!box)
            continue;
        const QSignalBlocker blocker(box);
        box->setValue(value);
    }
    const std::pair<CheckBox*, int> checks[] = {
        {cBox2DNoise, p.twoDNoise[c]},     {cBoxHMirror, p.isHMirror[c]},
        {cBoxVMirror, p.isVMirror[c]},     {cBoxColor, p.isColors[c]},
        {cBoxCameraEnable, p.isCameraEnable[c]},
    };
    for (const auto& [box, value] : checks) {
        if (!box)
            continue;
        const QSignalBlocker blocker(box);
        box->setValue(value);
    }
}

namespace {

// Writes one per-camera value of the working copy and hands it to the view.
template <typename Apply>
void preview(SettingsWindowApi* window, int camera, int (WizardPara::*field)[WizardPara::kCameras],
             int value, Apply apply)
{
    if (!gpWParaBak || !validCamera(camera))
        return;
    (gpWParaBak->*field)[camera] = value;
    if (CameraViewControl* view = window ? window->cameraView(camera) : nullptr)
        (view->*apply)();
}

}  // namespace

void WizardParaWidget::SetExposeTime(int value)
{
    preview(_window, curCamera, &WizardPara::exposeTime, value, &CameraViewControl::SetExposeTime);
}

void WizardParaWidget::SetAdjust(int value)
{
    preview(_window, curCamera, &WizardPara::gain, value, &CameraViewControl::SetAdjustPlus);
}

void WizardParaWidget::SetSharp(int value)
{
    preview(_window, curCamera, &WizardPara::sharp, value, &CameraViewControl::SetSharp);
}

void WizardParaWidget::SetContrast(int value)
{
    preview(_window, curCamera, &WizardPara::contrast, value, &CameraViewControl::SetContrast);
}

void WizardParaWidget::SetGamma(int value)
{
    preview(_window, curCamera, &WizardPara::gamma, value, &CameraViewControl::SetGamma);
}

void WizardParaWidget::SetSaturation(int value)
{
    preview(_window, curCamera, &WizardPara::saturation, value, &CameraViewControl::SetSaturation);
}

void WizardParaWidget::Set3DNoise(int value)
{
    preview(_window, curCamera, &WizardPara::threeDNoise, value, &CameraViewControl::Set3DNoise);
}

void WizardParaWidget::set2DNoise()
{
    if (cBox2DNoise)
        preview(_window, curCamera, &WizardPara::twoDNoise, cBox2DNoise->value(), &CameraViewControl::Set2DNoise);
}

void WizardParaWidget::SetHMirror()
{
    if (cBoxHMirror)
        preview(_window, curCamera, &WizardPara::isHMirror, cBoxHMirror->value(), &CameraViewControl::SetHMirror);
}

void WizardParaWidget::SetVMirror()
{
    if (cBoxVMirror)
        preview(_window, curCamera, &WizardPara::isVMirror, cBoxVMirror->value(), &CameraViewControl::SetVMirror);
}

void WizardParaWidget::SetColor()
{
    // Takes effect after a restart; accept tells the operator.
    if (gpWParaBak && cBoxColor && validCamera(curCamera))
        gpWParaBak->isColors[curCamera] = cBoxColor->value();
}

void WizardParaWidget::SlotCameraEnable()
{
    if (gpWParaBak && cBoxCameraEnable && validCamera(curCamera))
        gpWParaBak->isCameraEnable[curCamera] = cBoxCameraEnable->value();
}

void WizardParaWidget::SetAutoWDR(int state)
{
    if (!gpWParaBak)
        return;
    // The check box state (0 or 2); accept stores the box as 0/1.
    gpWParaBak->isAutoWDR = state;
    // The camera drops its own speed with automatic brightness.
    if (state == 0)
        speedResetPending = true;
    const int cameras = std::min(numCamera, int(WizardPara::kCameras));
    for (int c = 0; c < cameras; ++c) {
        if (CameraViewControl* view = _window ? _window->cameraView(c) : nullptr)
            view->SetWDR();
    }
}

void WizardParaWidget::SlotChangeCamera()
{
    const int cameras = std::min(numCamera, int(WizardPara::kCameras));
    if (cameras <= 1)
        return;
    curCamera = curCamera + 1 >= cameras ? 0 : curCamera + 1;
    if (_window)
        _window->showCamera(curCamera);
    setCamerParamRange();
    setCameraCaptions();
    fillCameraValues();
    update();
}

void WizardParaWidget::SlotRestoreDefaultSettings()
{
    if (promptQuestion(lanStr(kRowRestoreDefaults)) != 1)
        return;
    // The question ran a loop of its own: the station may have hidden the
    // screen meanwhile (an NG alarm) and set the cameras back to the live
    // set; nobody would confirm or decline defaults sent now.
    if (isHidden())
        return;
    CameraViewControl* view = _window ? _window->cameraView(curCamera) : nullptr;
    if (view)
        view->RestoreDefaultSettings();
    if (!gpWParaBak || !validCamera(curCamera))
        return;
    const WizardPara& p = *gpWParaBak;
    const int c = curCamera;
    // Not blocked: each editor passes its value through its preview slot.
    const std::pair<EditBox*, int> boxes[] = {
        {eBoxExposeTime, p.exposeTime[c]}, {eBoxGain, p.gain[c]},
        {eBoxSharp, p.sharp[c]},           {eBoxContrast, p.contrast[c]},
        {eBoxGamma, p.gamma[c]},           {eBoxSaturation, p.saturation[c]},
        {eBox3DNoise, p.threeDNoise[c]},   {eBoxSpeed, p.speed},
    };
    for (const auto& [box, value] : boxes) {
        if (box)
            box->setValue(value);
    }
    // Read before any box runs a slot that changes the working copy.
    const int twoD = p.twoDNoise[c];
    const int hMirror = p.isHMirror[c];
    const int vMirror = p.isVMirror[c];
    const int sysUsage = p.sysUsage;
    const int autoWDR = p.isAutoWDR;
    const int color = p.isColors[c];
    const std::pair<CheckBox*, int> checks[] = {
        {cBox2DNoise, twoD},       {cBoxHMirror, hMirror}, {cBoxVMirror, vMirror},
        {cBoxSysUsage, sysUsage},  {cBoxAutoWDR, autoWDR}, {cBoxColor, color},
    };
    for (const auto& [box, value] : checks) {
        if (box)
            box->setValue(value);
    }
}

void WizardParaWidget::SlotOnceWB()
{
    if (CameraViewControl* view = _window ? _window->cameraView(curCamera) : nullptr)
        view->SetWB();
}
