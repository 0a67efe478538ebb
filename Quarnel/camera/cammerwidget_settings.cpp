// Camera settings of the view: the parameters of its camera turned into
// calls of the plug-in contract.
#include "cammerwidget.h"

#include <limits>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtWidgets/QWidget>

#include "cammersingleton.h"
#include "viewwindowapi.h"
#include "wizardpara.h"

namespace {

// An answer of the temperature query counts only when it is a whole number
// that fits an int; a double, text or bool is no measurement.
std::optional<int> integerAnswer(const QVariant& value)
{
    // Only integer types are accepted: the three narrow signed types convert directly, 64-bit
    // signed values must lie within int's range, and unsigned values need only be no larger than
    // INT_MAX. So a ULongLong of 3000000000 yields nullopt while a UShort of 40 yields 40. An
    // invalid QVariant falls to the default case and also gives nullopt.
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
        return value.toInt();
    case QMetaType::LongLong:
    case QMetaType::Long: {
        const qlonglong v = value.toLongLong();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(v);
    }
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong v = value.toULongLong();
        if (v > qulonglong(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(v);
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

// While the wizard-parameter screen is visible and a backup set exists, the per-parameter setters
// read gpWParaBak. Otherwise they read gpWPara, which may be null, and every caller checks for
// that.
const WizardPara* CammerWidget::settingsSource()
{
    const ViewWindowApi* window = ViewWindowApi::instance();
    // A missing window or screen counts as not visible.
    const QWidget* screen = window ? window->wizardParaWidget() : nullptr;
    if (screen && screen->isVisible() && gpWParaBak)
        return gpWParaBak;
    return gpWPara;
}

// Sends every camera parameter in one call, always from the live set rather than settingsSource.
// Values indexed by c belong to this camera, while WDR, sysUsage and speed are single values, and
// the flag fields go out as JSON booleans.
void CammerWidget::initSetting()
{
    // Does nothing when the camera is disabled, there is no plug-in object or no live set exists.
    if (!cameraEnabled || !pCamera || !gpWPara)
        return;
    const WizardPara& p = *gpWPara;
    const int c = _channel.cameraIndex;
    // Key spellings ("exposetime", "gammma") belong to the plug-in contract.
    const QJsonObject settings{
        {QStringLiteral("exposetime"), p.exposeTime[c]},
        {QStringLiteral("gain"), p.gain[c]},
        {QStringLiteral("contrast"), p.contrast[c]},
        {QStringLiteral("sharp"), p.sharp[c]},
        {QStringLiteral("gammma"), p.gamma[c]},
        {QStringLiteral("saturation"), p.saturation[c]},
        {QStringLiteral("ThreeDNoise"), p.threeDNoise[c]},
        {QStringLiteral("TwoDNoise"), p.twoDNoise[c]},
        {QStringLiteral("WDR"), p.isAutoWDR != 0},
        {QStringLiteral("VMirror"), p.isVMirror[c] != 0},
        {QStringLiteral("HMirror"), p.isHMirror[c] != 0},
        {QStringLiteral("sysUsage"), p.sysUsage != 0},
        {QStringLiteral("speed"), p.speed},
    };
    pCamera->InitSetting(settings);
}

void CammerWidget::SetExposeTime()
{
    // The setters below share one pattern: settingsSource is taken first, then this channel's
    // cameraIndex value is forwarded only when cameraUsable() holds and a set exists.
    if (const WizardPara* p = settingsSource(); cameraUsable() && p)
        pCamera->SetExposeTime(p->exposeTime[_channel.cameraIndex]);
}

void CammerWidget::SetAdjustPlus()
{
    if (const WizardPara* p = settingsSource(); cameraUsable() && p)
        pCamera->SetAdjustPlus(p->gain[_channel.cameraIndex]);
}

void CammerWidget::SetSharp()
{
    if (const WizardPara* p = settingsSource(); cameraUsable() && p)
        pCamera->SetSharp(p->sharp[_channel.cameraIndex]);
}

void CammerWidget::SetContrast()
{
    if (const WizardPara* p = settingsSource(); cameraUsable() && p)
        pCamera->SetContrast(p->contrast[_channel.cameraIndex]);
}

void CammerWidget::SetGamma()
{
    if (const WizardPara* p = settingsSource(); cameraUsable() && p)
        pCamera->SetGamma(p->gamma[_channel.cameraIndex]);
}

void CammerWidget::SetSaturation()
{
    // Saturation and both noise levels have no dedicated call; they go through the generic
    // SetParams as a double tagged with a parameter id.
    if (const WizardPara* p = settingsSource(); cameraUsable() && p)
        pCamera->SetParams(QVariant(double(p->saturation[_channel.cameraIndex])), SET_PARAM_SATURATION);
}

void CammerWidget::Set3DNoise()
{
    if (const WizardPara* p = settingsSource(); cameraUsable() && p)
        pCamera->SetParams(QVariant(double(p->threeDNoise[_channel.cameraIndex])), SET_PARAM_3D_NOISE);
}

void CammerWidget::Set2DNoise()
{
    if (const WizardPara* p = settingsSource(); cameraUsable() && p)
        pCamera->SetParams(QVariant(double(p->twoDNoise[_channel.cameraIndex])), SET_PARAM_2D_NOISE);
}

// The WDR switch is applied between a stop and a start of the camera. Unlike the mirror and speed
// setters, this one calls the plug-in's CameraStop and CameraStart instead of the view's own.
void CammerWidget::SetWDR()
{
    const WizardPara* p = settingsSource();
    if (!cameraUsable() || !p)
        return;
    const bool on = p->isAutoWDR != 0;
    pCamera->CameraStop();
    pCamera->SetWDR(on);
    pCamera->CameraStart();
}

void CammerWidget::SetHMirror()
{
    const WizardPara* p = settingsSource();
    if (!cameraUsable() || !p)
        return;
    const bool on = p->isHMirror[_channel.cameraIndex] != 0;
    // The mirror flag changes between the view's CameraStop and CameraStart.
    CameraStop();
    pCamera->SetHMirror(on);
    CameraStart();
}

void CammerWidget::SetVMirror()
{
    const WizardPara* p = settingsSource();
    if (!cameraUsable() || !p)
        return;
    const bool on = p->isVMirror[_channel.cameraIndex] != 0;
    CameraStop();
    pCamera->SetVMirror(on);
    CameraStart();
}

void CammerWidget::SetSpeed()
{
    // Speed is a station-wide setting and always follows the live set.
    if (!cameraUsable() || !gpWPara)
        return;
    CameraStop();
    pCamera->CameraSetSpeed(gpWPara->speed);
    CameraStart();
}

// A one-shot white balance uses no stored value and is requested only for a channel in colour
// mode.
void CammerWidget::SetWB()
{
    if (cameraUsable() && _channel.colorMode)
        pCamera->SetOnceWB();
}

// Needs both the live and the backup set, and uses key spellings that differ from initSetting's.
// After the plug-in call the same object is read back, and every value it then holds goes into the
// backup set, including saturation and both noise levels that were taken from the live set.
void CammerWidget::RestoreDefaultSettings()
{
    if (!cameraEnabled || !pCamera || !gpWPara || !gpWParaBak)
        return;
    WizardPara& bak = *gpWParaBak;
    const WizardPara& live = *gpWPara;
    const int c = _channel.cameraIndex;

    // Three values come from the live set, as the settings screen expects.
    QJsonObject values{
        {QStringLiteral("exposeTime"), bak.exposeTime[c]},
        {QStringLiteral("adjustPlus"), bak.gain[c]},
        {QStringLiteral("sharp"), bak.sharp[c]},
        {QStringLiteral("contrast"), bak.contrast[c]},
        {QStringLiteral("gamma"), bak.gamma[c]},
        {QStringLiteral("saturation"), live.saturation[c]},
        {QStringLiteral("ThreeDNoise"), live.threeDNoise[c]},
        {QStringLiteral("speed"), bak.speed},
        {QStringLiteral("TwoDNoise"), live.twoDNoise[c]},
        {QStringLiteral("isHMirror"), bak.isHMirror[c]},
        {QStringLiteral("isVMirror"), bak.isVMirror[c]},
        {QStringLiteral("sysUsage"), bak.sysUsage},
        {QStringLiteral("isWDR"), bak.isAutoWDR},
    };
    pCamera->RestoreDefaultSettings(values, c);

    // A missing or non-integer member reads as 0.
    const auto value = [&values](const char* key) { return values.value(QLatin1String(key)).toInt(0); };
    // Speed, sysUsage and isAutoWDR are single values; all others land in this camera's slot c.
    bak.exposeTime[c] = value("exposeTime");
    bak.gain[c] = value("adjustPlus");
    bak.sharp[c] = value("sharp");
    bak.contrast[c] = value("contrast");
    bak.gamma[c] = value("gamma");
    bak.saturation[c] = value("saturation");
    bak.threeDNoise[c] = value("ThreeDNoise");
    bak.speed = value("speed");
    bak.twoDNoise[c] = value("TwoDNoise");
    bak.sysUsage = value("sysUsage");
    bak.isAutoWDR = value("isWDR");
    bak.isHMirror[c] = value("isHMirror");
    bak.isVMirror[c] = value("isVMirror");
}

// Passes the plug-in the ROI list of the live singleton, not the backup, with both display scales.
// Unlike the setters it checks only cameraEnabled and pCamera, not cameraUsable().
void CammerWidget::IRCameraUpdateROI()
{
    if (!cameraEnabled || !pCamera || !_channel.pSingleton)
        return;
    QJsonArray rois;
    _channel.pSingleton->GetAllROIs(rois);
    // ROI coordinates divided by the two scales give image pixels.
    const QJsonObject rules{
        {QStringLiteral("roiInfos"), rois},
        {QStringLiteral("showAW"), double(_channel.fullScaleX)},
        {QStringLiteral("showAH"), double(_channel.fullScaleY)},
    };
    pCamera->SetParams(QVariant(rules), SET_PARAM_ROI_RULES);
}

// Gives nullopt when the camera is not usable or not connected; otherwise it returns whatever
// integerAnswer makes of the reply, so a missing, non-integer or out-of-range answer also gives
// nullopt. The ROI number travels under "funcNO".
std::optional<int> CammerWidget::IRCameraGetTemperature(int detect, int roi)
{
    if (!cameraUsable() || !cameraConnected)
        return std::nullopt;
    const QJsonObject query{{QStringLiteral("detect"), detect}, {QStringLiteral("funcNO"), roi}};
    // Left invalid by a camera that has no value for this ROI.
    QVariant answer;
    pCamera->GetParams(QVariant(query), answer, GET_PARAM_TEMPERATURE);
    return integerAnswer(answer);
}
