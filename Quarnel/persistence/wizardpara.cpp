/*
 * Holds the station's parameter set and moves it to and from "PARAM.db". The set is kept as one
 * JSON text in the "paramsjson" row of table sysparam, and key tables map each JSON name to an int
 * member, so one table drives both writing and reading. Init loads CPU facts, then LoadDatafromDB
 * reads that row. When the row is empty, LoadDatafromFile reads the older whitespace-separated
 * per-key rows and the result is saved as JSON first. Every load ends in a range check that
 * repairs values and derives which detections run and on which trigger input. The settings
 * password is kept only as hash text, and copyWithoutPassword writes a copy of the database file
 * without it.
 */
#include "wizardpara.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QAtomicInteger>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtCore/QVector>

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

#include "detectionplan.h"
#include "globals.h"
#include "parametermanager.h"
#include "passwordhash.h"
#include "sqlstatement.h"
#include "stationsettings.h"

// Every warning and note this file logs goes under this category.
Q_LOGGING_CATEGORY(lcWizardPara, "quarnel.persistence.params")

WizardPara* gpWPara = nullptr;
WizardPara* gpWParaBak = nullptr;
QString gaName[kIONames];

// ---------------------------------------------------------------------------
// SharedText

namespace {
// The function-local static is built on first use and is one mutex shared by every SharedText
// object.
QMutex& sharedTextLock()
{
    static QMutex mutex;
    return mutex;
}
}  // namespace

// A new object is not yet visible to other threads, so its text is set without the lock.
SharedText::SharedText(const QString& text) : _text(text) {}

// The source's text is read under the lock; the new object's own member needs none.
SharedText::SharedText(const SharedText& other) : _text(other.text()) {}

SharedText& SharedText::operator=(const SharedText& other)
{
    // Reading the other text and then storing it take the lock one after the other and never
    // nested, which a single non-recursive mutex requires.
    if (this != &other)
        *this = other.text();
    return *this;
}

SharedText& SharedText::operator=(const QString& text)
{
    QMutexLocker locker(&sharedTextLock());
    _text = text;
    return *this;
}

// The copy is made while the lock is held, so a reader never sees a QString that another thread is
// halfway through assigning.
QString SharedText::text() const
{
    QMutexLocker locker(&sharedTextLock());
    return _text;
}

// ---------------------------------------------------------------------------
// Keys of "paramsjson"

namespace {

using W = WizardPara;
using ScalarMember = int W::*;
using ArrayOf = int* (*)(W&);

// Pairs a JSON key with a pointer to an int member, so the same entry serves GetParamstoJson and
// SetParamfromJson.
struct ScalarKey
{
    const char* key;
    ScalarMember member;
};

// Arrays of different lengths have different member types, so a function hands back a pointer to
// element 0 and `length` says how many entries are read or written.
struct ArrayKey
{
    const char* key;
    int length;
    ArrayOf array;
};

// The key text is the member's own name, so key and member cannot drift apart; the capture-less
// lambda converts to the plain function pointer ArrayOf.
#define QN_ARRAY(name, length) {#name, length, [](W& w) -> int* { return w.name; }}

// Top-level numbers. "sysFun" and "ignoreArea" read differently and are
// handled on their own.
const ScalarKey kScalars[] = {
    {"reCheckDelay", &W::reCheckDelay},
    {"defect_minWH", &W::defect_minWH},
    {"defect_areaMin", &W::defect_areaMin},
    {"isHalfAuto", &W::isHalfAuto},
    {"isFindShape", &W::isFindShape},
    {"isPswUsed", &W::isPswUsed},
    {"isUpdateTemp", &W::isUpdateTemp},
    {"isUse0", &W::isUse0},
    {"speed", &W::speed},
    {"isAutoWDR", &W::isAutoWDR},
    {"isColor", &W::isColor},
    {"isGrayHue", &W::isGrayHue},
    {"sysUsage", &W::sysUsage},
    {"isAlarmStopUpdate", &W::isAlarmStopUpdate},
    {"isTimeTrig", &W::isTimeTrig},
    {"isShowAll", &W::isShowAll},
    {"isUseTempMatch", &W::isUseTempMatch},
    {"isUseThreshold", &W::isUseThreshold},
    {"isUseIngore", &W::isUseIngore},
    {"isUseFindShape", &W::isUseFindShape},
    {"isUseBlackArea", &W::isUseBlackArea},
    {"isUseWhiteArea", &W::isUseWhiteArea},
    {"isUseWhiteNumber", &W::isUseWhiteNumber},
    {"isUseBlackNumber", &W::isUseBlackNumber},
    {"isUseSURF", &W::isUseSURF},
    {"isImageNormalize", &W::isImageNormalize},
    {"isUseColorSpot", &W::isUseColorSpot},
    {"isUseAiDiff", &W::isUseAiDiff},
    {"isUseTemperature", &W::isUseTemperature},
    {"pulse0", &W::pulse0},
    {"pulse1", &W::pulse1},
    {"pulse3", &W::pulse3},
    {"inTime", &W::inTime},
    {"minInTime", &W::minInTime},
    {"safedoorDelay", &W::safedoorDelay},
    {"preCut", &W::preCut},
    {"ignoreInput2Times", &W::ignoreInput2Times},
    {"productAlarmCount", &W::productAlarmCount},
    {"stopDetectCount", &W::stopDetectCount},
    {"startDetectCount", &W::startDetectCount},
    {"isUseBackIn", &W::isUseBackIn},
    {"isSyncBackIn", &W::isSyncBackIn},
    {"isUseBackOut", &W::isUseBackOut},
    {"isSyncBackOut", &W::isSyncBackOut},
    {"isCloseAllow", &W::isCloseAllow},
    {"isCloseCut", &W::isCloseCut},
    {"isNG0NoCut", &W::isNG0NoCut},
    {"isNG0Pulse", &W::isNG0Pulse},
    {"isNG1Pulse", &W::isNG1Pulse},
    {"isClosePulse", &W::isClosePulse},
    {"isThimblePulse", &W::isThimblePulse},
    {"isSafeDoorDealAlarm", &W::isSafeDoorDealAlarm},
    {"isAllSafeDoor", &W::isAllSafeDoor},
    {"isNG1OK2", &W::isNG1OK2},
    {"isNG0CutT", &W::isNG0CutT},
    {"isNG1CutT", &W::isNG1CutT},
    {"isSafeAlarmDetect1", &W::isSafeAlarmDetect1},
    {"isNGAlarmPulse1", &W::isNGAlarmPulse1},
    {"isInput4NocheckCur", &W::isInput4NocheckCur},
    {"isOK0NotStop", &W::isOK0NotStop},
    {"isInputRecheck", &W::isInputRecheck},
    {"isShieldAlarm", &W::isShieldAlarm},
    {"isStopNoEjector", &W::isStopNoEjector},
    {"isStopCutOutput4", &W::isStopCutOutput4},
    {"isCom", &W::isCom},
    {"isLeftR", &W::isLeftR},
    {"cannyT", &W::cannyT},
    {"numTemp", &W::numTemp},
    {"numPicNG", &W::numPicNG},
    {"numPicOK", &W::numPicOK},
    {"pydNum", &W::pydNum},
    {"diffAmpl", &W::diffAmpl},
    {"accuracy", &W::accuracy},
    {"zoomLayers", &W::zoomLayers},
    {"angle", &W::angle},
    {"minSpot", &W::minSpot},
    {"isShowFactory", &W::isShowFactory},
    {"isShowManTrig", &W::isShowManTrig},
    {"isSignalSeparation", &W::isSignalSeparation},
    {"isAddAllCameraTemp", &W::isAddAllCameraTemp},
    {"isSeparateSampling", &W::isSeparateSampling},
    {"isShowSwitch", &W::isShowSwitch},
    {"isUseTemperatureWave", &W::isUseTemperatureWave},
    {"isUseStatistics", &W::isUseStatistics},
    {"isCameraDisconnect", &W::isCameraDisconnect},
    {"isContinueDraw", &W::isContinueDraw},
    {"isRectToPolygon", &W::isRectToPolygon},
    {"isContinueCopy", &W::isContinueCopy},
    {"isUseMScale", &W::isUseMScale},
    {"isDrawPolygonOpen", &W::isDrawPolygonOpen},
    {"isNotShowNGCount", &W::isNotShowNGCount},
    {"isTrigContinue", &W::isTrigContinue},
    {"isShowCaptureMode", &W::isShowCaptureMode},
    {"isSaveMode", &W::isSaveMode},
    {"isNotShowNoCheck", &W::isNotShowNoCheck},
    {"isNotShowAddtemplate", &W::isNotShowAddtemplate},
    {"isNotShowAutoChange", &W::isNotShowAutoChange},
    {"isShowIgnoreAlarm", &W::isShowIgnoreAlarm},
    {"isDefectCannyIngore", &W::isDefectCannyIngore},
    {"isOperateCaptureImage", &W::isOperateCaptureImage},
    {"isShowGrid", &W::isShowGrid},
    {"isUseCameraDisable", &W::isUseCameraDisable},
    {"isRecheckNotDetectOK", &W::isRecheckNotDetectOK},
    {"regularTime", &W::regularTime},
};

// Top-level arrays of fixed length ("isAddNGTemps" reads differently).
const ArrayKey kArrays[] = {
    QN_ARRAY(trigInDelay, 9),
    QN_ARRAY(reCheckTimes, 2),
    QN_ARRAY(trigIn, 9),
    QN_ARRAY(trigOut, 9),
};

// One array of 8 per key; element i of "cameras" holds entry i of each.
const ArrayKey kCameraKeys[] = {
    QN_ARRAY(exposeTime, 8), QN_ARRAY(gain, 8),      QN_ARRAY(sharp, 8),
    QN_ARRAY(contrast, 8),   QN_ARRAY(gamma, 8),     QN_ARRAY(threeDNoise, 8),
    QN_ARRAY(saturation, 8), QN_ARRAY(twoDNoise, 8), QN_ARRAY(isHMirror, 8),
    QN_ARRAY(isVMirror, 8),  QN_ARRAY(isColors, 8),  QN_ARRAY(isCameraEnable, 8),
};

// Numbers inside the "CustomIO" object.
const ScalarKey kCustomIOScalars[] = {
    {"detectNum", &W::detectNum},
    {"isOrderdetect", &W::isOrderdetect},
};

// Arrays of 8 inside "CustomIO"; deriveDetectionPlan reads CurOutDetectNo and CurDetectTrigin in
// mode 3.
const ArrayKey kCustomIOArrays[] = {
    QN_ARRAY(CurOutDetectNo, 8), QN_ARRAY(CurDetectTrigin, 8), QN_ARRAY(CutOutputMode, 8),
    QN_ARRAY(InputName, 8),      QN_ARRAY(OutputName, 8),
};

// Members inside the "diskSaveImage" object.
const ScalarKey kDiskSaveImage[] = {
    {"saveImageDays", &W::saveImageDays},
    {"isDiskLostAlarm", &W::isDiskLostAlarm},
    {"isUseDiskSaveImage", &W::isUseDiskSaveImage},
};

// Members inside "internalparam"; unlike the other tables, a key missing here keeps the member's
// current value.
const ScalarKey kInternalParam[] = {
    {"defectSensitivity", &W::defectSensitivity},
    {"defectSensitivityMin", &W::defectSensitivityMin},
    {"defectSensitivityMax", &W::defectSensitivityMax},
    {"defectArea", &W::defectArea},
    {"defectAreaMin", &W::defectAreaMin},
    {"defectAreaMax", &W::defectAreaMax},
};

#undef QN_ARRAY

// A camera slot missing from "cameras" gets these; its other members stay.
struct AbsentCameraValue
{
    ArrayOf array;
    int value;
};
// Example: a "cameras" array with 4 entries leaves slots 4 to 7 with exposure 30, gain 32,
// contrast 120 and gamma 120, the same values the constructor uses, and with sharp and both
// mirrors 0. Saturation, noise, colour and enable keep whatever they held.
const AbsentCameraValue kAbsentCamera[] = {
    {[](W& w) -> int* { return w.exposeTime; }, 30},
    {[](W& w) -> int* { return w.gain; }, 32},
    {[](W& w) -> int* { return w.sharp; }, 0},
    {[](W& w) -> int* { return w.contrast; }, 120},
    {[](W& w) -> int* { return w.gamma; }, 120},
    {[](W& w) -> int* { return w.isHMirror; }, 0},
    {[](W& w) -> int* { return w.isVMirror; }, 0},
};

// Keys handled outside the tables, because they are read differently or live in their own object.
const char kSysFun[] = "sysFun";
const char kIgnoreArea[] = "ignoreArea";
const char kIsAddNGTemps[] = "isAddNGTemps";
const char kCamerasKey[] = "cameras";
const char kCustomIO[] = "CustomIO";
const char kDiskSaveImageKey[] = "diskSaveImage";
const char kInternalParamKey[] = "internalparam";
const char kPassword[] = "password";
const char kLanIndex[] = "lanIndex";

// Table sysparam holds name and value pairs; each name is read on its own.
const char kSelectRow[] = "select value from sysparam where name=?";
const char kInsertRow[] = "insert into sysparam values(?, ?)";
const char kUpdateRow[] = "update sysparam set value=? where name=?";
// The name is bound three times: the name inserted, then its value, then the name in the existence
// test. Run after kUpdateRow, it adds the row only when the update found none.
const char kInsertMissingRow[] =
    "insert into sysparam (name, value) select ?, ? "
    "where not exists (select 1 from sysparam where name=?)";
// The row that holds the whole set as one JSON text.
const char kParamsJsonRow[] = "paramsjson";

// A whole JSON number within the int range, else `fallback`.
int wholeNumber(const QJsonValue& value, int fallback)
{
    // A missing key gives an undefined value; that value, strings, booleans and null all fail this
    // test and return `fallback`.
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    // Example: 2.0 gives 2, while 2.5, NaN and 3e9 give `fallback`. The bounds test keeps the cast
    // below from meeting a value an int cannot hold.
    if (!std::isfinite(d) || std::floor(d) != d || d < double(INT_MIN) || d > double(INT_MAX))
        return fallback;
    return static_cast<int>(d);
}

// Reads exactly `length` entries from `values`, so the array must be at least that long.
QJsonArray arrayOf(const int* values, int length)
{
    QJsonArray array;
    for (int i = 0; i < length; ++i)
        array.append(values[i]);
    return array;
}

// Entries the array lacks, or that are no whole number, become 0; a value
// that is no array reads as an empty one.
void readArray(const QJsonValue& value, int* target, int length)
{
    // A value that is not an array converts to an empty array, so every entry becomes 0.
    const QJsonArray array = value.toArray();
    for (int i = 0; i < length; ++i)
        target[i] = i < array.size() ? wholeNumber(array.at(i), 0) : 0;
}

// Both bounds count as inside.
bool outside(int value, int lo, int hi)
{
    return value < lo || value > hi;
}

// A value on either bound is kept; only one strictly outside takes `replacement`.
void repair(int& value, int lo, int hi, int replacement)
{
    if (outside(value, lo, hi))
        value = replacement;
}

// Uses the instance pointer when it is already set and otherwise asks getInstance for one.
ParameterManager* manager()
{
    return ParameterManager::instance ? ParameterManager::instance : ParameterManager::getInstance();
}

// Callers treat an empty list as a missing row and take the first entry as the row's value.
QVariantList selectRow(const QString& name)
{
    return manager()->getValueFromDatabase(SqlStatement{QLatin1String(kSelectRow), {name}});
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction, JSON form, ranges

WizardPara::WizardPara()
{
    // Members without a factory value start where the range check would put
    // them, so a default-built set is a usable set.
    defect_minWH = 3;
    defect_areaMin = 100;
    // Matches deriveDetectionPlan in mode 0, which always marks detection 1 as used.
    detectUsed[1] = 1;
    speed = 12;
    for (int i = 0; i < kCameras; ++i) {
        exposeTime[i] = 30;
        gain[i] = 32;
        contrast[i] = 120;
        gamma[i] = 120;
        // Every camera starts enabled; checkRanges does the same to a JSON set whose cameras are
        // all disabled.
        isCameraEnable[i] = 1;
    }
    cannyT = 8000;
    numTemp = 10;
    pydNum = 600;
    accuracy = 5;
    zoomLayers = 5;
    minSpot = 3;
    // SetParamfromJson keeps this value when the "ignoreArea" key is missing or not a whole
    // number.
    ignoreArea = 2000;
    saveImageDays = 31;
    // These six are kept when the "internalparam" object or one of its keys is missing, so a set
    // without them keeps these values.
    defectSensitivity = 45;
    defectSensitivityMin = 0;
    defectSensitivityMax = 255;
    defectArea = 100;
    defectAreaMin = 0;
    defectAreaMax = 1000;
    // 2 is the lower bound that checkRanges allows for detectNum.
    detectNum = 2;
    detectSlots = 4;
    groupName = QStringLiteral("default");
    groupIndex = -1;
    // The station's default hash is a starting value; Init and the JSON load replace it when they
    // hold a valid password.
    setPasswordHash(StationSettings::defaultSecretHash(QLatin1String(StationSettings::kSettingsPassword)));
}

// Writes every key of every table, so the output always has the full set of names. "sysFun" is
// taken from sysFunNext, not from sysFun.
void WizardPara::GetParamstoJson(QJsonObject& object) const
{
    W& self = const_cast<W&>(*this);  // the accessors below only read here
    for (const ScalarKey& k : kScalars)
        object.insert(QLatin1String(k.key), this->*k.member);
    // checkRanges makes sysFunNext equal to sysFun. If sysFunNext is changed later, that new mode
    // is what gets saved, while sysFun stays as loaded.
    object.insert(QLatin1String(kSysFun), sysFunNext);
    object.insert(QLatin1String(kIgnoreArea), ignoreArea);
    for (const ArrayKey& k : kArrays)
        object.insert(QLatin1String(k.key), arrayOf(k.array(self), k.length));
    object.insert(QLatin1String(kIsAddNGTemps), arrayOf(isAddNGTemps, kDetections));

    // One object per camera slot, each holding the twelve camera keys for that slot.
    QJsonArray cameras;
    for (int i = 0; i < kCameras; ++i) {
        QJsonObject camera;
        for (const ArrayKey& k : kCameraKeys)
            camera.insert(QLatin1String(k.key), k.array(self)[i]);
        cameras.append(camera);
    }
    object.insert(QLatin1String(kCamerasKey), cameras);

    QJsonObject customIO;
    for (const ScalarKey& k : kCustomIOScalars)
        customIO.insert(QLatin1String(k.key), this->*k.member);
    for (const ArrayKey& k : kCustomIOArrays)
        customIO.insert(QLatin1String(k.key), arrayOf(k.array(self), k.length));
    object.insert(QLatin1String(kCustomIO), customIO);

    QJsonObject disk;
    for (const ScalarKey& k : kDiskSaveImage)
        disk.insert(QLatin1String(k.key), this->*k.member);
    object.insert(QLatin1String(kDiskSaveImageKey), disk);

    QJsonObject internal;
    for (const ScalarKey& k : kInternalParam)
        internal.insert(QLatin1String(k.key), this->*k.member);
    object.insert(QLatin1String(kInternalParamKey), internal);

    // The hash text as passwordHash reads it from the fixed buffer, up to its first zero byte.
    object.insert(QLatin1String(kPassword), passwordHash());
    // The global language index is stored with the set and read back into the same global.
    object.insert(QLatin1String(kLanIndex), gLan);
}

// Most table members that are missing or not whole numbers become 0. The exceptions are ignoreArea
// and the "internalparam" members, which keep their values; absent camera slots, which take
// kAbsentCamera; and isAddNGTemps entries past the array's end, which stay untouched.
void WizardPara::SetParamfromJson(QJsonObject object)
{
    for (const ScalarKey& k : kScalars)
        this->*k.member = wholeNumber(object.value(QLatin1String(k.key)), 0);
    // The mode read goes to sysFun; checkRanges later copies it into sysFunNext.
    sysFun = wholeNumber(object.value(QLatin1String(kSysFun)), 0);
    ignoreArea = wholeNumber(object.value(QLatin1String(kIgnoreArea)), ignoreArea);
    for (const ArrayKey& k : kArrays)
        readArray(object.value(QLatin1String(k.key)), k.array(*this), k.length);
    {
        const QJsonArray ng = object.value(QLatin1String(kIsAddNGTemps)).toArray();
        // Unlike readArray, entries past the array's end keep their current values; an array of 2
        // sets entries 0 and 1 only.
        const int n = std::min(int(ng.size()), kDetections);
        for (int i = 0; i < n; ++i)
            isAddNGTemps[i] = wholeNumber(ng.at(i), 0);
    }

    const QJsonArray cameras = object.value(QLatin1String(kCamerasKey)).toArray();
    for (int i = 0; i < kCameras; ++i) {
        // Slots beyond the array's length are treated as absent cameras.
        if (i >= cameras.size()) {
            for (const AbsentCameraValue& a : kAbsentCamera)
                a.array(*this)[i] = a.value;
            continue;
        }
        // An entry that is present but not an object reads as an empty one, so all twelve members
        // of that slot become 0. An absent slot gets the kAbsentCamera values instead.
        const QJsonObject camera = cameras.at(i).toObject();
        for (const ArrayKey& k : kCameraKeys)
            k.array(*this)[i] = wholeNumber(camera.value(QLatin1String(k.key)), 0);
    }

    const QJsonObject customIO = object.value(QLatin1String(kCustomIO)).toObject();
    for (const ScalarKey& k : kCustomIOScalars)
        this->*k.member = wholeNumber(customIO.value(QLatin1String(k.key)), 0);
    for (const ArrayKey& k : kCustomIOArrays)
        readArray(customIO.value(QLatin1String(k.key)), k.array(*this), k.length);

    const QJsonObject disk = object.value(QLatin1String(kDiskSaveImageKey)).toObject();
    for (const ScalarKey& k : kDiskSaveImage)
        this->*k.member = wholeNumber(disk.value(QLatin1String(k.key)), 0);

    // The key test sits outside the loop, so a set saved without "internalparam" keeps all six
    // current values.
    if (object.contains(QLatin1String(kInternalParamKey))) {
        const QJsonObject internal = object.value(QLatin1String(kInternalParamKey)).toObject();
        for (const ScalarKey& k : kInternalParam)
            this->*k.member = wholeNumber(internal.value(QLatin1String(k.key)), this->*k.member);
    }

    // Without a password text the current one stays: emptying it would lock
    // the settings (an empty password never opens them).
    const QJsonValue pw = object.value(QLatin1String(kPassword));
    // A hash-form text is stored as it is. A plain text is hashed and sets _passwordRehashed,
    // which LoadDatafromDB checks to save the hash back. A text that is too long is refused, and
    // the current hash stays.
    if (pw.isString())
        takePasswordText(pw.toString(), false);

    // A missing index becomes 0; checkRanges then limits it to the known languages.
    gLan = wholeNumber(object.value(QLatin1String(kLanIndex)), 0);
}

// Builds the whole JSON form on every call; a name with no key gives an undefined QJsonValue.
QJsonValue WizardPara::GetParamFromName(QString const& name) const
{
    QJsonObject object;
    GetParamstoJson(object);
    return object.value(name);
}

QString WizardPara::paramsJsonText() const
{
    QJsonObject object;
    GetParamstoJson(object);
    // The main screen's capture-mode toggle lasts for this run only.
    object.insert(QStringLiteral("sysUsage"), sysUsageStored);
    // This indented UTF-8 text is what SaveDatatoDB stores and what LoadDatafromDB parses.
    // sysUsageStored is only set by loading, so a later change to sysUsage is not saved unless
    // sysUsageStored changes too.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

bool WizardPara::operator==(const WizardPara& other) const
{
    // The JSON form holds every stored member, the edited mode under "sysFun"
    // and the password as its hash text; the rest is compared one by one.
    QJsonObject mine;
    QJsonObject theirs;
    GetParamstoJson(mine);
    other.GetParamstoJson(theirs);
    if (mine != theirs)
        return false;
    // Compares the first kDetections entries of two per-detection arrays.
    const auto same = [](const int* a, const int* b) { return std::equal(a, a + kDetections, b); };
    return sysFun == other.sysFun && same(detectUsed, other.detectUsed) &&
           same(detectTrigInput, other.detectTrigInput) && same(detectRow, other.detectRow) &&
           detectSlots == other.detectSlots && groupName.text() == other.groupName.text() &&
           groupDir.path() == other.groupDir.path() && groupIndex == other.groupIndex &&
           configJson == other.configJson && cpuVendor == other.cpuVendor &&
           cpuModelName == other.cpuModelName && cpuProductLine == other.cpuProductLine &&
           cpuSeries == other.cpuSeries && cpuGenerationText == other.cpuGenerationText &&
           cpuGeneration == other.cpuGeneration;
}

// The range check for sets read from JSON; LoadDatafromFile uses the legacy variant.
void WizardPara::CheckParamRange()
{
    checkRanges(false);
}

// With `legacyRows` true, four things differ. Cameras that are all disabled are left that way.
// defect_areaMin may only go up to 1000. AI diff is not cleared on unsupported CPUs. Colour spot
// and AI diff also count as functions that are on.
void WizardPara::checkRanges(bool legacyRows)
{
    for (int i = 0; i < kCameras; ++i) {
        repair(exposeTime[i], 0, 10000, 30);
        repair(gain[i], 0, 10000, 32);
        repair(sharp[i], 0, 10000, 0);
        // An out-of-range contrast becomes 50 and gamma becomes 70 here, while a default-built set
        // or an absent camera slot gets 120 for both.
        repair(contrast[i], 0, 10000, 50);
        repair(gamma[i], 0, 10000, 70);
    }
    // Example: an enable array of all zeros becomes all ones, while a single 1 anywhere leaves the
    // array as it is.
    if (!legacyRows &&
        std::all_of(std::begin(isCameraEnable), std::end(isCameraEnable), [](int v) { return v == 0; }))
        std::fill(std::begin(isCameraEnable), std::end(isCameraEnable), 1);
    repair(detectNum, 2, 8, 2);
    repair(sysFun, 0, 3, 0);
    // Copied after the repair, so saving right after a load writes the repaired mode.
    sysFunNext = sysFun;

    repair(preCut, 0, 10000, 0);
    repair(reCheckTimes[1], 0, 10000, 0);
    repair(defect_minWH, 1, 100, 3);
    // Older rows allow up to 1000; JSON sets allow up to 100000.
    repair(defect_areaMin, 1, legacyRows ? 1000 : 100000, 100);
    repair(accuracy, 0, 10, 5);
    repair(zoomLayers, 0, 10, 5);
    repair(numTemp, 1, 100, 10);
    repair(numPicNG, 0, 20000, 0);
    repair(numPicOK, 0, 20000, 0);
    repair(pulse0, 0, 10000, 0);
    repair(pulse1, 0, 10000, 0);
    repair(isFindShape, 0, 1, 0);
    repair(angle, 0, 180, 0);
    repair(diffAmpl, 0, 4, 0);
    repair(cannyT, 1, 8255, 8000);
    // 0 is kept as a value of its own; any other value must lie in 30 to 9999, so 10 becomes 600.
    if (pydNum != 0)
        repair(pydNum, 30, 9999, 600);
    repair(speed, 0, 100, 12);
    repair(inTime, 0, 100000000, 60);
    repair(gLan, 0, kLanguages - 1, 0);
    repair(isCom, 0, 100, 0);
    repair(minSpot, 1, 100, 3);
    // There is no upper limit; 0 or a negative count becomes 31.
    if (saveImageDays < 1)
        saveImageDays = 31;

    // isSupportAI reads the CPU facts that Init loads before any parameters, so this must run
    // after loadCpuInfo.
    if (!legacyRows && !isSupportAI())
        isUseAiDiff = 0;
    // At least one detection function stays on. For JSON sets, colour spot or AI diff alone does
    // not count, so a set with only isUseColorSpot on still gets template matching turned on.
    bool noFunction = !isUseTempMatch && !isUseThreshold && !isUseBlackArea && !isUseWhiteArea &&
                      !isUseSURF && !isUseWhiteNumber && !isUseBlackNumber;
    if (legacyRows)
        noFunction = noFunction && !isUseColorSpot && !isUseAiDiff;
    if (noFunction)
        isUseTempMatch = 1;

    // Runs last because it reads the repaired sysFun, detectNum and isLeftR.
    deriveDetectionPlan();
}

// For the current mode, sets the global detection count gDNum, detectSlots, and which detections
// are used with which trigger input.
void WizardPara::deriveDetectionPlan()
{
    switch (sysFun) {
    case 0:
        gDNum = 2;
        detectSlots = 4;
        detectUsed[0] = isUse0;
        detectUsed[1] = 1;
        detectTrigInput[0] = 0;
        // Half-auto puts detection 1 on input 2; otherwise it shares input 0.
        detectTrigInput[1] = isHalfAuto ? 2 : 0;
        for (int i = 4; i <= 7; ++i)
            trigOut[i] = isNG0Pulse ? 0 : 1;
        break;
    case 1:
    case 2: {
        gDNum = 4;
        detectSlots = 4;
        // isLeftR is repaired here as well, since only modes 1 and 2 read it.
        repair(isLeftR, 0, 3, 0);
        const int u = isUse0 ? 1 : 0;
        const int side = isLeftR == 3 ? 2 : isLeftR;  // 0 left, 1 right, 2 both
        // Rows are left, right and both. Example: with isUse0 = 1 and isLeftR = 1 the used flags
        // are {0, 0, 1, 1}.
        const int used[3][4] = {{u, 1, 0, 0}, {0, 0, u, 1}, {u, 1, u, 1}};
        std::copy(used[side], used[side] + 4, detectUsed);
        // The trigger input follows the side: 0 for left, 3 for right, 255 for both.
        const int v = side == 0 ? 0 : side == 1 ? 3 : 255;
        // Example: mode 2 on both sides without half-auto gives inputs {255, 255}; mode 1 on the
        // left gives {0, 2}.
        if (sysFun == 1) {
            detectTrigInput[0] = 0;
            detectTrigInput[1] = side == 0 ? 2 : v;
        } else {
            detectTrigInput[0] = v;
            detectTrigInput[1] = isHalfAuto ? 2 : v;
        }
        break;
    }
    // Mode 3 takes its detections from the CustomIO arrays; after the repair, detectNum lies in 2
    // to 8.
    case 3: {
        const int n = detectNum;
        gDNum = n;
        detectSlots = n;
        for (int i = 0; i < kDetections; ++i) {
            detectUsed[i] = 0;
            detectTrigInput[i] = -1;
            // Detections at or above n are unused with input -1, and their detectRow keeps its old
            // value.
            if (i >= n)
                continue;
            // Rows and trigger choices index fixed tables: a value outside
            // them leaves the detection unused rather than reading past them.
            const int row = CurOutDetectNo[i];
            detectRow[i] = outside(row, 0, kDetections - 1) ? -1 : row;
            if (detectRow[i] < 0)
                continue;
            const int choice = CurDetectTrigin[row];
            if (outside(choice, 0, 7))
                continue;
            detectUsed[i] = 1;
            // Example: CurOutDetectNo[0] = 3 and CurDetectTrigin[3] = 5 give detectRow[0] = 3,
            // used, input TriginNo[5] - 1.
            detectTrigInput[i] = TriginNo[choice] - 1;
        }
        break;
    }
    // After checkRanges, sysFun is always 0 to 3; any other value leaves the plan as it was.
    default:
        break;
    }
}

bool WizardPara::isSupportAI() const
{
    // Both facts come from loadCpuInfo; a product line other than "Core", or generation 3 or
    // below, means no AI support.
    return cpuProductLine == QLatin1String("Core") && cpuGeneration > 3;
}

int WizardPara::lastDetection() const
{
    // Relies on gDNum as last set by deriveDetectionPlan.
    return detectionplan::lastDetection(sysFun, gDNum);
}

// ---------------------------------------------------------------------------
// The settings password

bool WizardPara::takePasswordText(const QString& text, bool latin1)
{
    // Every refusal returns false and leaves the stored hash unchanged.
    if (text.isEmpty())
        return false;
    const QByteArray bytes = latin1 ? text.toLatin1() : text.toUtf8();
    // The character limit applies only to UTF-8 text; Latin-1 text from older rows is limited by
    // its byte count alone.
    if (!latin1 && text.size() > kMaxPasswordChars)
        return false;
    // One byte of the buffer is kept free for the terminating zero.
    if (bytes.size() > kPasswordBytes - 1)
        return false;
    // The Latin-1 round trip turns any character Latin-1 cannot hold into '?', so the text that
    // gets hashed is the text the bytes hold.
    const QString plain = latin1 ? QString::fromLatin1(bytes) : text;
    QByteArray stored;
    if (PasswordHash::isHashForm(plain)) {
        stored = plain.toLatin1();
    } else {
        stored = PasswordHash::make(plain).toLatin1();
        // Marks that a plain password was found, so the loader saves its hash.
        _passwordRehashed = true;
    }
    // Clearing the whole buffer first leaves no bytes of a longer earlier value after the new one
    // and keeps it zero-terminated.
    std::memset(password, 0, sizeof(password));
    std::memcpy(password, stored.constData(), size_t(std::min(int(stored.size()), kPasswordBytes - 1)));
    return true;
}

bool WizardPara::checkPassword(const QString& typed) const
{
    // An empty entry never opens the settings, whatever hash is stored.
    if (typed.isEmpty())
        return false;
    return PasswordHash::verify(typed, passwordHash());
}

// Does not set _passwordRehashed; the caller must save the set for the new hash to last.
bool WizardPara::setPassword(const QString& plain)
{
    if (plain.isEmpty() || plain.size() > kMaxPasswordChars)
        return false;
    const QByteArray hash = PasswordHash::make(plain).toLatin1();
    std::memset(password, 0, sizeof(password));
    std::memcpy(password, hash.constData(), size_t(std::min(int(hash.size()), kPasswordBytes - 1)));
    return true;
}

bool WizardPara::setPasswordHash(const QString& hash)
{
    // Only hash-form text that fits with its terminating zero is taken, so the copy below needs no
    // clipping.
    if (!PasswordHash::isHashForm(hash) || hash.size() > kPasswordBytes - 1)
        return false;
    const QByteArray bytes = hash.toLatin1();
    std::memset(password, 0, sizeof(password));
    std::memcpy(password, bytes.constData(), size_t(bytes.size()));
    return true;
}

QString WizardPara::passwordHash() const
{
    // Reads up to the first zero byte or the end of the buffer, whichever comes first.
    return QString::fromUtf8(password, int(qstrnlen(password, sizeof(password))));
}

// Writes a copy of the SQLite file at `to` that lacks both the older "password" row and the
// "password" key inside "paramsjson". On failure the partial copy is removed and false is
// returned.
bool WizardPara::copyWithoutPassword(const QString& from, const QString& to, QString* error)
{
    // The atomic counter gives each call its own connection name, so calls from several threads
    // never share a connection.
    static QAtomicInteger<int> serial;
    const QString name = QStringLiteral("paramcopy_%1").arg(serial.fetchAndAddRelaxed(1));
    QString failure;
    // SQLite's VACUUM INTO refuses a target file that already exists and is not empty.
    QFile::remove(to);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // Returns the first column of the result, or {true} for a statement that succeeded without
        // rows. On error it records the failure text and returns an empty list, and the later
        // steps check that text before going on.
        const auto run = [&db, &failure](const QString& sql, const QVariantList& values = {}) {
            QSqlQuery query(db);
            query.prepare(sql);
            for (const QVariant& v : values)
                query.addBindValue(v);
            if (!query.exec()) {
                failure = sql + QStringLiteral(": ") + query.lastError().text();
                return QVariantList();
            }
            QVariantList column;
            while (query.next())
                column << query.value(0);
            return column.isEmpty() ? QVariantList{QVariant(true)} : column;
        };
        // A consistent copy, what the write-ahead log holds included.
        db.setDatabaseName(from);
        // Opened read-only, so the source file is never changed.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            failure = from + QStringLiteral(": ") + db.lastError().text();
        else
            run(QStringLiteral("VACUUM INTO ?"), {to});
        db.close();
        if (failure.isEmpty()) {
            // The read-only option is cleared so the copy can be edited.
            db.setConnectOptions(QString());
            db.setDatabaseName(to);
            if (!db.open()) {
                failure = to + QStringLiteral(": ") + db.lastError().text();
            } else {
                // DELETE journal mode keeps the copy as one file without a write-ahead log;
                // secure_delete makes SQLite overwrite deleted content with zeros.
                run(QStringLiteral("PRAGMA journal_mode=DELETE"));
                run(QStringLiteral("PRAGMA secure_delete=ON"));
                if (failure.isEmpty())
                    run(QStringLiteral("DELETE FROM sysparam WHERE name=?"), {QLatin1String(kPassword)});
                const QVariantList text =
                    failure.isEmpty() ? run(QLatin1String(kSelectRow), {QLatin1String(kParamsJsonRow)}) : QVariantList();
                // A missing row comes back as {true}, a bool, so it is skipped here like a
                // non-text value.
                if (failure.isEmpty() && text.value(0).type() == QVariant::String) {
                    QJsonDocument document = QJsonDocument::fromJson(text.value(0).toString().toUtf8());
                    QJsonObject object = document.object();
                    // The row is only rewritten when the key was present.
                    if (object.contains(QLatin1String(kPassword))) {
                        object.remove(QLatin1String(kPassword));
                        const QString without = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
                        run(QLatin1String(kUpdateRow), {without, QLatin1String(kParamsJsonRow)});
                    }
                }
                // The pages the rows were on go with the free list.
                if (failure.isEmpty())
                    run(QStringLiteral("VACUUM"));
            }
            db.close();
        }
    }
    // Called after the inner block ends, because the connection may only be removed once no
    // QSqlDatabase object for it remains.
    QSqlDatabase::removeDatabase(name);
    if (failure.isEmpty())
        return true;
    // The journal is removed too, so no partial copy is left behind.
    QFile::remove(to);
    QFile::remove(to + QStringLiteral("-journal"));
    qCWarning(lcWizardPara).noquote() << "parameter file" << from << "not copied without its password:" << failure;
    if (error)
        *error = failure;
    return false;
}

// ---------------------------------------------------------------------------
// Storage in "PARAM.db"

void WizardPara::Init()
{
    // Must come before LoadDatafromDB, because checkRanges reads the CPU facts through
    // isSupportAI.
    loadCpuInfo();
    loadConfigFromJson();
    LoadAddFile();
    // An older installation without a stored password keeps the station's.
    setPasswordHash(StationSettings().settingsPasswordHash());
    LoadDatafromDB();
    LoadIOName();
    // Cleared on every start, whatever value was stored.
    isSaveMode = 0;
}

void WizardPara::LoadDatafromDB()
{
    const QString row = QLatin1String(kParamsJsonRow);
    QString text;
    QVariantList rows = selectRow(row);
    // The empty text, not NULL: a bound null QString would store NULL.
    if (rows.isEmpty())
        manager()->executeTransaction({SqlStatement{QLatin1String(kInsertRow), {row, QStringLiteral("")}}});
    else
        text = rows.first().toString();

    // An empty text means the JSON row is new. The older rows are read and saved as JSON, then
    // read back, so the text parsed below is exactly what was stored.
    if (text.isEmpty()) {
        LoadDatafromFile();
        // Set before saving, so paramsJsonText writes the sysUsage just read from the older rows.
        sysUsageStored = sysUsage;
        SaveDatatoDB();
        rows = selectRow(row);
        if (!rows.isEmpty())
            text = rows.first().toString();
        if (text.isEmpty())
            qCInfo(lcWizardPara) << "paramsjson laod params fail";
    }

    // Text that is not a JSON object gives an empty object, so every member takes the fallbacks of
    // SetParamfromJson.
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    // Reset before parsing, so only a plain password found in this load triggers the save below.
    _passwordRehashed = false;
    SetParamfromJson(object);
    CheckParamRange();
    sysUsageStored = sysUsage;
    if (_passwordRehashed) {
        _passwordRehashed = false;
        qCInfo(lcWizardPara) << "settings password was stored in the clear; storing its hash";
        SaveDatatoDB();
    }
}

// Both statements run in one transaction. The update changes nothing when the row is missing, and
// the insert adds it only then.
bool WizardPara::SaveDatatoDB()
{
    const QString text = paramsJsonText();
    const QString row = QLatin1String(kParamsJsonRow);
    // The update, and the row itself when an older file lacks it.
    const QList<SqlStatement> statements = {
        SqlStatement{QLatin1String(kUpdateRow), {text, row}},
        SqlStatement{QLatin1String(kInsertMissingRow), {row, text, row}},
    };
    if (!manager()->executeTransaction(statements)) {
        qCWarning(lcWizardPara) << "parameter set not saved to PARAM.db";
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Older per-key rows

namespace {

// Fields of one older row, one per whitespace-separated number; nullptr
// marks a number that is read and dropped.
class RowFields
{
public:
    // Each call adds the next number's place; the order of the calls is the order of the numbers
    // in the row text.
    RowFields& operator<<(int* field)
    {
        _fields.append(field);
        return *this;
    }
    // Both ends count, so span(a, 4, 5) adds a[4] and a[5].
    RowFields& span(int* array, int from, int to)
    {
        for (int i = from; i <= to; ++i)
            _fields.append(array + i);
        return *this;
    }
    RowFields& skip(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            _fields.append(nullptr);
        return *this;
    }
    const QVector<int*>& fields() const { return _fields; }

private:
    QVector<int*> _fields;
};

// An older row by name, the places its numbers go, and the text written when the row is missing.
struct OlderRow
{
    const char* name;
    RowFields fields;
    const char* defaultText;  // inserted when the row is missing; nullptr: none
};

const char kTwentyZeros[] = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";

// The pointers point into `w` and into the global gLan, so the list is only usable while `w`
// lives. Example: "numFailDetect" holding "1 2 9 0" gives sysFun 1 and isLeftR 2, drops the 9, and
// sets isAutoWDR to 0.
QVector<OlderRow> olderRows(WizardPara& w)
{
    return {
        {"trigInDelay", RowFields().span(w.trigInDelay, 0, 7), nullptr},
        {"exposeTime", RowFields().span(w.exposeTime, 0, 3), nullptr},
        {"adjustPlus", RowFields().span(w.gain, 0, 3), nullptr},
        {"numFailDetect",
         RowFields() << &w.sysFun << &w.isLeftR << nullptr << &w.isAutoWDR << &w.isUseColorSpot
                     << &w.isUseBlackArea << &w.isUseWhiteArea << &w.isUseSURF,
         nullptr},
        {"numAllDetect", RowFields().span(w.gamma, 0, 7), nullptr},
        {"isPswUsed", RowFields() << &w.isPswUsed, nullptr},
        {"system1",
         RowFields() << &w.isHalfAuto << &w.isUse0 << nullptr << &w.isFindShape << &w.isCloseAllow
                     << &w.preCut << &w.reCheckTimes[1] << &w.numPicOK << &w.isRectToPolygon,
         nullptr},
        {"system2",
         RowFields() << &w.isCloseCut << &w.numTemp << &w.minSpot << &w.numPicNG << &w.pulse0
                     << &w.pulse1 << &w.isNG0Pulse << &w.isClosePulse << &w.isNG0NoCut << nullptr
                     << nullptr << &w.isCameraDisconnect << &gLan << &w.isUseBackOut << &w.cannyT
                     << &w.pydNum << &w.speed << &w.inTime,
         nullptr},
        {"system3",
         RowFields() << &w.isUseBackIn << &w.isSafeDoorDealAlarm << &w.diffAmpl << &w.isUseTempMatch
                     << &w.isUseThreshold << &w.isUseIngore << &w.isUseFindShape << &w.isShowAll
                     << nullptr << nullptr << &w.isAllSafeDoor,
         nullptr},
        {"system4", RowFields() << &w.isUpdateTemp << &w.defect_minWH << &w.defect_areaMin, nullptr},
        {"sharp", RowFields().span(w.sharp, 0, 3), nullptr},
        {"contrast", RowFields().span(w.contrast, 0, 3), nullptr},
        {"system5",
         RowFields()
                 .span(w.exposeTime, 4, 5)
                 .span(w.gain, 4, 5)
                 .span(w.sharp, 4, 5)
                 .span(w.contrast, 4, 5)
             << &w.isNG1OK2 << &w.angle << &w.isNG0CutT << &w.sysUsage << &w.isNG1CutT,
         nullptr},
        {"system6",
         RowFields()
                 .span(w.exposeTime, 6, 7)
                 .span(w.gain, 6, 7)
                 .span(w.sharp, 6, 7)
                 .span(w.contrast, 6, 7)
             << &w.minInTime << &w.isUseStatistics << nullptr << nullptr,
         nullptr},
        {"system7",
         (RowFields() << &w.isCom << &w.isColor << &w.isGrayHue << &w.isShowManTrig)
                 .span(w.trigOut, 0, 2)
                 .skip()
             << &w.trigOut[3] << &w.isShowFactory << nullptr << nullptr << nullptr
             << &w.isSeparateSampling << &w.trigOut[4] << &w.trigOut[5] << &w.trigOut[6]
             << &w.trigOut[7] << &w.trigOut[8] << &w.isUseWhiteNumber,
         "0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system8",
         (RowFields() << &w.detectNum)
                 .span(w.CurDetectTrigin, 0, 7)
                 .span(w.CutOutputMode, 0, 7)
             << &w.isThimblePulse << nullptr << &w.isImageNormalize,
         kTwentyZeros},
        {"system9",
         RowFields().span(w.CurOutDetectNo, 0, 7)
             << &w.accuracy << &w.zoomLayers << &w.isNGAlarmPulse1 << &w.pulse3 << &w.isContinueDraw
             << &w.isInput4NocheckCur << &w.isOK0NotStop << &w.isContinueCopy << nullptr
             << &w.isInputRecheck << nullptr << nullptr,
         kTwentyZeros},
        {"system10",
         RowFields().span(w.InputName, 0, 7).span(w.OutputName, 0, 7)
             << &w.saveImageDays << &w.isDiskLostAlarm << &w.isUseDiskSaveImage << nullptr,
         kTwentyZeros},
        {"system11", (RowFields().skip(16) << &w.isOrderdetect).skip(3), kTwentyZeros},
        {"system12",
         RowFields().skip().span(w.isHMirror, 0, 7).span(w.isVMirror, 0, 7)
             << &w.isAlarmStopUpdate << &w.isAddAllCameraTemp << &w.isSignalSeparation,
         kTwentyZeros},
        {"system13",
         RowFields().span(w.saturation, 0, 7).span(w.threeDNoise, 0, 7)
             << &w.isUseBlackNumber << &w.isSafeAlarmDetect1 << nullptr << &w.ignoreInput2Times,
         kTwentyZeros},
        {"system14",
         (RowFields() << &w.isNG1Pulse << &w.reCheckDelay << &w.productAlarmCount << &w.isUseMScale
                      << &w.isShieldAlarm << &w.isDrawPolygonOpen)
             .span(w.twoDNoise, 0, 7)
             .skip(6),
         kTwentyZeros},
        {"isColors", RowFields().span(w.isColors, 0, 7), "0 0 0 0 0 0 0 0"},
    };
}

// Reads whitespace-separated integers the way a text stream does: once a
// number cannot be read, neither can any after it; those read as 0.
QVector<int> scanIntegers(const QString& text, int count)
{
    // Places that are never read keep 0, so a short text fills only its first places.
    QVector<int> values(count, 0);
    int pos = 0;
    const int size = text.size();
    for (int i = 0; i < count; ++i) {
        while (pos < size && text.at(pos).isSpace())
            ++pos;
        const int start = pos;
        if (pos < size && (text.at(pos) == QLatin1Char('-') || text.at(pos) == QLatin1Char('+')))
            ++pos;
        const int digits = pos;
        while (pos < size && text.at(pos).isDigit() && text.at(pos).unicode() < 128)
            ++pos;
        // A lone sign or a non-digit stops the scan; only ASCII digits are accepted.
        if (pos == digits)
            break;
        bool ok = false;
        const int value = text.mid(start, pos - start).toInt(&ok);
        // A number too large for an int also stops the scan. Example: "5 x 7" with count 3 gives
        // {5, 0, 0}.
        if (!ok)
            break;
        values[i] = value;
    }
    return values;
}

}  // namespace

void WizardPara::LoadDatafromFile()
{
    for (const OlderRow& row : olderRows(*this)) {
        const QString name = QLatin1String(row.name);
        const QVariantList rows = selectRow(name);
        // When a row is missing, its fields keep their current values; the default text, where
        // there is one, is written for later runs.
        if (rows.isEmpty()) {
            if (row.defaultText)
                manager()->executeTransaction(
                    {SqlStatement{QLatin1String(kInsertRow), {name, QLatin1String(row.defaultText)}}});
            continue;
        }
        const QVector<int*>& fields = row.fields.fields();
        const QVector<int> values = scanIntegers(rows.first().toString(), fields.size());
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i])
                *fields[i] = values[i];
    }

    const QVariantList pw = selectRow(QStringLiteral("password"));
    if (!pw.isEmpty())
        takePasswordText(pw.first().toString(), true);

    // The legacy variant, with the bounds and rules meant for older rows.
    checkRanges(true);
}
