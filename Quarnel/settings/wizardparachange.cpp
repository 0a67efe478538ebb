/*
 * Builds the remark text by comparing two WizardPara sets field by field. Tables pair int members
 * (or per-camera arrays) with the text rows of their labels and feed a ChangeText accumulator.
 * ChangeText starts from the heading row and appends a sentence only where the old and new values
 * differ. wizardParaChangeText walks delays, detection values, camera values, image, I/O, output
 * and advanced tables and the password hash in a fixed order, so the remark always lists changes
 * in that order. Three sentence shapes are used: a value changed from old to new, a switch changed
 * to on or off, and a row-specific sentence whose first placeholder names the camera or the
 * detection.
 */
#include "wizardparachange.h"

#include <QtCore/QCoreApplication>

#include "globals.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

using W = WizardPara;
using Member = int W::*;

constexpr int kRowHeading = 235;        // "修改了系统参数"
constexpr int kRowDelay = 236;          // "，%1延时从%2改为%3"
constexpr int kRowRecheckTimes = 239;   // "，%1检测自动重检次数从%2改为%3"
constexpr int kRowSwitch = 240;         // "，%1 改为"
constexpr int kRowValue = 245;          // "，%1从%2改为%3"
constexpr int kRowPassword = 249;       // "，密码已被修改"
constexpr int kRowOn = 250;             // "启用"
constexpr int kRowOff = 251;            // "不用"
constexpr int kRowCloseForbidden = 252; // "禁止合模"
constexpr int kRowCloseAllowed = 253;   // "允许合模"
constexpr int kRowMouldSide = 686;      // "左右模选择"

// One watched int member of WizardPara, paired with the text row of its label.
struct Watched
{
    Member member;
    int labelRow;
};

// Camera values, each with its own sentence ("，%1号相机…从%2改为%3").
struct CameraWatched
{
    // Returns the first element of a per-camera array, which is read at indexes 0 to
    // WizardPara::kCameras - 1.
    const int* (*values)(const W&);
    int row;
};

// Each of these rows takes the camera number as %1, then the old and new values.
const CameraWatched kCameraValues[] = {
    {[](const W& w) -> const int* { return w.exposeTime; }, 237},
    {[](const W& w) -> const int* { return w.gain; }, 238},
    {[](const W& w) -> const int* { return w.sharp; }, 246},
    {[](const W& w) -> const int* { return w.contrast; }, 247},
    {[](const W& w) -> const int* { return w.gamma; }, 365},
};

const Watched kFilterSwitches[] = {
    {&W::isHalfAuto, 174},
    {&W::isUse0, 175},
    {&W::isFindShape, 176},
    {&W::isUpdateTemp, 400},
};

const Watched kImageSwitches[] = {
    {&W::isGrayHue, 271},
    {&W::isImageNormalize, 582},
    {&W::isAutoWDR, 388},
    {&W::sysUsage, 519},
    {&W::isUseTempMatch, 196},
    {&W::isUseThreshold, 197},
    {&W::isUseIngore, 198},
    {&W::isUseFindShape, 199},
    {&W::isShowAll, 200},
    {&W::isUseBlackArea, 390},
    {&W::isUseWhiteArea, 391},
    {&W::isUseWhiteNumber, 520},
    {&W::isUseBlackNumber, 625},
    {&W::isUseSURF, 397},
};

const Watched kIOValues[] = {
    {&W::isCom, 269},
    {&W::inTime, 336},
    {&W::preCut, 166},
    {&W::pulse0, 168},
    {&W::pulse1, 169},
    {&W::isUseBackIn, 203},
    {&W::isUseBackOut, 334},
};

const Watched kOutputSwitches[] = {
    {&W::isNG0NoCut, 192},
    {&W::isNG0Pulse, 190},
    {&W::isNG1Pulse, 659},
    {&W::isClosePulse, 193},
    {&W::isSafeDoorDealAlarm, 195},
    {&W::isAllSafeDoor, 265},
    {&W::isNG1OK2, 202},
};

const Watched kAdvancedValues[] = {
    {&W::numTemp, 185},
    {&W::numPicNG, 186},
    {&W::numPicOK, 187},
    {&W::diffAmpl, 188},
    {&W::cannyT, 213},
    {&W::pydNum, 243},
    {&W::minSpot, 181},
    {&W::angle, 403},
};

// Labels without a text row: the screen's own captions, translated.
struct TranslatedSwitch
{
    Member member;
    // Untranslated source text, marked with QT_TRANSLATE_NOOP so it is extracted for translation
    // and then translated at use in the "QWidget" context.
    const char* label;
};

const TranslatedSwitch kTranslatedSwitches[] = {
    {&W::isRecheckNotDetectOK, QT_TRANSLATE_NOOP("QWidget", "复检时不检测OK相机")},
    {&W::isDefectCannyIngore, QT_TRANSLATE_NOOP("QWidget", "缺陷检测边缘忽略")},
    {&W::isOperateCaptureImage, QT_TRANSLATE_NOOP("QWidget", "操作参数时启用人脸抓拍")},
};

class ChangeText
{
public:
    // Holds references to both sets, so they must outlive the ChangeText.
    ChangeText(const W& live, const W& edited) : _live(live), _edited(edited), _text(lanStr(kRowHeading)) {}

    // "，<label>从<old>改为<new>"
    void value(const QString& label, int oldValue, int newValue)
    {
        // Uses the generic from/to row, with both values printed as plain numbers.
        sentence(kRowValue, label, oldValue, newValue);
    }
    void value(const Watched& w) { value(lanStr(w.labelRow), _live.*w.member, _edited.*w.member); }

    // "，<label> 改为" and the state of the new value.
    void stateIf(bool changed, const QString& label, int newValue, int onRow = kRowOn, int offRow = kRowOff)
    {
        // A non-zero new value picks onRow. The defaults give on and off, while the mould-close
        // switch passes its forbidden and allowed rows instead.
        if (changed)
            _text += lanStr(kRowSwitch).arg(label) + lanStr(newValue != 0 ? onRow : offRow);
    }
    void onOff(const QString& label, int oldValue, int newValue)
    {
        stateIf(oldValue != newValue, label, newValue);
    }
    void onOff(const Watched& w) { onOff(lanStr(w.labelRow), _live.*w.member, _edited.*w.member); }

    // A sentence of its own whose %1 names the detection or the camera.
    void sentence(int row, const QString& first, int oldValue, int newValue)
    {
        if (oldValue != newValue)
            _text += lanStr(row).arg(first, QString::number(oldValue), QString::number(newValue));
    }

    void fixed(int row) { _text += lanStr(row); }

    const QString& text() const { return _text; }

private:
    const W& _live;
    const W& _edited;
    QString _text;
};

}  // namespace

QString wizardParaChangeText(const WizardPara& live, const WizardPara& edited)
{
    ChangeText change(live, edited);

    // Index 0 of the delays is reported with the product label and index 1 with the cavity label;
    // only the cavity's recheck count is watched.
    change.sentence(kRowDelay, lanStr(textrow::kProduct), live.trigInDelay[0], edited.trigInDelay[0]);
    change.sentence(kRowDelay, lanStr(textrow::kCavity), live.trigInDelay[1], edited.trigInDelay[1]);
    change.sentence(kRowRecheckTimes, lanStr(textrow::kCavity), live.reCheckTimes[1], edited.reCheckTimes[1]);
    change.value(Watched{&W::defect_minWH, 22});
    change.value(Watched{&W::defect_areaMin, 24});
    for (const Watched& w : kFilterSwitches)
        change.onOff(w);

    // The camera loop is outermost, so every change of camera 1 comes before any change of camera
    // 2. For example, camera 2's exposure going from 100 to 120 appends row 237 filled with "2",
    // "100" and "120".
    for (int c = 0; c < WizardPara::kCameras; ++c) {
        const QString camera = QString::number(c + 1);
        for (const CameraWatched& k : kCameraValues)
            change.sentence(k.row, camera, k.values(live)[c], k.values(edited)[c]);
    }
    change.value(Watched{&W::speed, 244});

    bool colorsChanged = false;
    // Any camera's colour flag differing produces a single entry, and its state comes from
    // edited.isColor, not from the camera that changed.
    for (int c = 0; c < WizardPara::kCameras; ++c)
        colorsChanged = colorsChanged || live.isColors[c] != edited.isColors[c];
    // The state is that of the colour switch of the camera the page showed.
    change.stateIf(colorsChanged, lanStr(270), edited.isColor);
    for (const Watched& w : kImageSwitches)
        change.onOff(w);

    for (const Watched& w : kIOValues)
        change.value(w);
    // The four default output states are reported as plain values, each under its own label row.
    const int defaultStateRows[4] = {273, 274, 275, 281};
    for (int i = 0; i < 4; ++i)
        change.value(lanStr(defaultStateRows[i]), live.trigOut[i], edited.trigOut[i]);
    change.value(lanStr(kRowMouldSide), live.isLeftR, edited.isLeftR);

    change.onOff(Watched{&W::isCloseCut, 178});
    change.stateIf(live.isCloseAllow != edited.isCloseAllow, lanStr(179), edited.isCloseAllow, kRowCloseForbidden,
                   kRowCloseAllowed);
    for (const Watched& w : kOutputSwitches)
        change.onOff(w);
    for (const Watched& w : kAdvancedValues)
        change.value(w);
    // The label is translated at the moment of the call, so the remark follows the language in
    // force.
    for (const TranslatedSwitch& t : kTranslatedSwitches)
        change.onOff(QCoreApplication::translate("QWidget", t.label), live.*t.member, edited.*t.member);
    change.onOff(Watched{&W::isPswUsed, 170});

    // Passwords are compared only by hash, and the remark gets a fixed sentence that never
    // contains the password.
    if (live.passwordHash() != edited.passwordHash())
        change.fixed(kRowPassword);
    return change.text();
}
