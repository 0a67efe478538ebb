#pragma once

#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include "detectionplan.h"

// Text that an HTTP worker thread may replace (the group name, just before a
// reboot) while the GUI thread reads it: every access takes one lock.
class SharedText
{
public:
    SharedText() = default;
    SharedText(const QString& text);
    SharedText(const SharedText& other);
    SharedText& operator=(const SharedText& other);
    SharedText& operator=(const QString& text);

    QString text() const;
    // Read like the QString it holds.
    operator QString() const { return text(); }

private:
    QString _text;
};

// The station's system parameter set. A plain value class copied by
// assignment: the live set (`gpWPara`) and the settings screen's working copy
// (`gpWParaBak`). Members are named by their keys in "paramsjson"; readers use
// them directly. All numbers are 32-bit ints; switches are 0 or 1.
//
// The settings password is held only as its hash (PasswordHash): a plain text
// read from JSON or an older row is hashed on the spot; a missing or empty one
// leaves the current password. Check and change it with
// checkPassword/setPassword.
class WizardPara
{
public:
    static constexpr int kCameras = 8;
    static constexpr int kDetections = 8;
    static constexpr int kInputs = 9;
    static constexpr int kPasswordBytes = 100;
    // Longest password text "paramsjson" may carry (the field keeps its zero).
    static constexpr int kMaxPasswordChars = 98;

    WizardPara();
    ~WizardPara() = default;
    WizardPara(const WizardPara&) = default;
    // Copies every member; gLan and gDNum stay as they are.
    WizardPara& operator=(const WizardPara&) = default;
    // Whole-set comparison: every stored member (the password as its hash
    // text, the edited mode), the mode in force, the detection plan, the group
    // and the processor fields.
    bool operator==(const WizardPara& other) const;
    bool operator!=(const WizardPara& other) const { return !(*this == other); }

    // JSON form of the stored members, and back (no range check).
    void GetParamstoJson(QJsonObject& object) const;
    void SetParamfromJson(QJsonObject object);
    // The value GetParamstoJson writes under a top-level key; undefined for
    // anything else. Members of "cameras" and of the nested objects
    // ("saveImageDays", "isUseDiskSaveImage" ...) are not top-level keys:
    // read those members directly.
    QJsonValue GetParamFromName(QString const& name) const;
    // Repairs out-of-range members and derives the detection plan (gDNum,
    // detectSlots, detectUsed, detectTrigInput, detectRow) of `sysFun`.
    // It also puts the mode in force back into `sysFunNext`.
    void CheckParamRange();
    // The detection plan alone, for the mode in force: applying edited
    // settings recomputes it without the range check, which would drop an
    // edited `sysFunNext`. Sets gDNum as well.
    void deriveDetectionPlan();
    // The processor runs the AI defect check (Core, generation above 3).
    bool isSupportAI() const;

    // Rules of the machine mode in force (`sysFun`, with gDNum), asked here by
    // every layer (detectionplan.h has them on plain values). Inline where
    // the board thread or every pass asks.
    // Modes 1 and 2 run a left and a right product/cavity pair.
    bool twoSided() const { return detectionplan::twoSided(sysFun); }
    // The detection that closes a cycle: the last one in use in mode 3 (-1
    // when none is), the cavity detection (1) otherwise.
    int lastDetection() const;
    // The slot of `detect` in the tables kept per product/cavity pair: its
    // parity on the two sides; always an index of those tables.
    int slotOf(int detect) const { return detectionplan::slotOf(sysFun, detect); }
    // The text row of the detection's name; -1 for one the mode lacks.
    int detectNameRow(int detect) const { return detectionplan::nameRow(sysFun, detect); }

    // The JSON form as stored: Qt's indented text.
    QString paramsJsonText() const;

    // Storage in "PARAM.db" (connection "dbIn" of ParameterManager).
    // Start-up loading of the live set: processor, "config.json",
    // "sysadd.txt", "paramsjson", "name.txt".
    void Init();
    void LoadDatafromDB();
    // Whether the set was stored; a failure is logged. The capture mode is
    // stored from `sysUsageStored`, never from the run-time `sysUsage`.
    bool SaveDatatoDB();
    // Fills the set from the per-key rows of older installations.
    void LoadDatafromFile();

    // Side files and processor identification.
    void LoadAddFile();
    // False when "sysadd.txt" could not be written whole (the old one stays).
    bool SaveAddFile();
    void updateGroupName();
    QString getCurGroupName() const;
    void LoadIOName();
    void loadCpuInfo();
    void loadConfigFromJson();
    bool isSupportLCD() const;
    static QString getVersion();

    // The settings password; an empty text never matches.
    bool checkPassword(const QString& typed) const;
    // Replaces the password by the hash of `plain`; false (unchanged) when it
    // is empty or longer than kMaxPasswordChars characters.
    bool setPassword(const QString& plain);
    // Takes an already made hash text (PasswordHash form); false otherwise.
    bool setPasswordHash(const QString& hash);
    // The stored hash text, for saving and copying only; never the password.
    QString passwordHash() const;
    // Writes the parameter file `from` ("PARAM.db" of the program folder or
    // of a group, WAL content included) fresh as `to` without its settings
    // password: neither the JSON set's "password" nor an older "password"
    // row, and no free page still holding them. A set loaded from it keeps
    // the password the target station has. Any thread; false, and no `to`,
    // when that failed.
    static bool copyWithoutPassword(const QString& from, const QString& to, QString* error = nullptr);

    // Members, in this order. Each starts at 0 unless the constructor says
    // otherwise.
    int trigInDelay[9] = {};
    int reCheckTimes[2] = {};
    int reCheckDelay = 0;
    int defect_minWH = 0;
    int defect_areaMin = 0;
    int isHalfAuto = 0;
    int detectUsed[8] = {};
    int isFindShape = 0;
    int isPswUsed = 0;
    int isUpdateTemp = 0;
    int isUse0 = 0;
    int exposeTime[8] = {};
    int gain[8] = {};
    int sharp[8] = {};
    int contrast[8] = {};
    int gamma[8] = {};
    int threeDNoise[8] = {};
    int saturation[8] = {};
    int speed = 0;
    int isAutoWDR = 0;
    int twoDNoise[8] = {};
    int isHMirror[8] = {};
    int isVMirror[8] = {};
    int isColor = 0;
    int isGrayHue = 0;
    int sysUsage = 0;  // capture mode in force; the main screen toggles it for this run
    int sysUsageStored = 0;  // capture mode stored as "sysUsage": loaded, or applied by the settings
    int isAlarmStopUpdate = 0;
    int isTimeTrig = 0;
    int isColors[8] = {};
    int isCameraEnable[8] = {};
    int isShowAll = 0;
    int isUseTempMatch = 0;
    int isUseThreshold = 0;
    int isUseIngore = 0;
    int isUseFindShape = 0;
    int isUseBlackArea = 0;
    int isUseWhiteArea = 0;
    int isUseWhiteNumber = 0;
    int isUseBlackNumber = 0;
    int isUseSURF = 0;
    int isImageNormalize = 0;
    int isUseColorSpot = 0;
    int isUseAiDiff = 0;
    int isUseTemperature = 0;
    int pulse0 = 0;
    int pulse1 = 0;
    int pulse3 = 0;
    int inTime = 0;
    int minInTime = 0;
    int safedoorDelay = 0;
    int preCut = 0;
    int ignoreInput2Times = 0;
    int productAlarmCount = 0;
    int stopDetectCount = 0;
    int startDetectCount = 0;
    int isUseBackIn = 0;
    int isSyncBackIn = 0;
    int isUseBackOut = 0;
    int isSyncBackOut = 0;
    int detectTrigInput[8] = {};
    int trigIn[9] = {};
    int trigOut[9] = {};
    int isCloseAllow = 0;
    int isCloseCut = 0;
    int isNG0NoCut = 0;
    int isNG0Pulse = 0;
    int isNG1Pulse = 0;
    int isClosePulse = 0;
    int isThimblePulse = 0;
    int isSafeDoorDealAlarm = 0;
    int isAllSafeDoor = 0;
    int isNG1OK2 = 0;
    int isNG0CutT = 0;
    int isNG1CutT = 0;
    int isSafeAlarmDetect1 = 0;
    int isNGAlarmPulse1 = 0;
    int isInput4NocheckCur = 0;
    int isOK0NotStop = 0;
    int isInputRecheck = 0;
    int isShieldAlarm = 0;
    int isStopNoEjector = 0;
    int isStopCutOutput4 = 0;
    int isCom = 0;
    int sysFun = 0;      // machine mode in force (read at start-up)
    int sysFunNext = 0;  // mode chosen in the settings screen, stored as "sysFun"
    int isLeftR = 0;
    int cannyT = 0;
    int numTemp = 0;
    int numPicNG = 0;
    int numPicOK = 0;
    int pydNum = 0;
    int diffAmpl = 0;
    int accuracy = 0;
    int zoomLayers = 0;
    int angle = 0;
    int minSpot = 0;
    int ignoreArea = 0;
    int isShowFactory = 0;
    int isShowManTrig = 0;
    int isSignalSeparation = 0;
    int isAddAllCameraTemp = 0;
    int isSeparateSampling = 0;
    int isAddNGTemps[8] = {};
    int isShowSwitch = 0;
    int isUseTemperatureWave = 0;
    int isUseStatistics = 0;
    int isCameraDisconnect = 0;
    int isContinueDraw = 0;
    int isRectToPolygon = 0;
    int isContinueCopy = 0;
    int isUseMScale = 0;
    int isDrawPolygonOpen = 0;
    int isNotShowNGCount = 0;
    int isTrigContinue = 0;
    int isShowCaptureMode = 0;
    int isSaveMode = 0;
    int isNotShowNoCheck = 0;
    int isNotShowAddtemplate = 0;
    int isNotShowAutoChange = 0;
    int isShowIgnoreAlarm = 0;
    int isDefectCannyIngore = 0;
    int isOperateCaptureImage = 0;
    int isShowGrid = 0;
    int isUseCameraDisable = 0;
    int isRecheckNotDetectOK = 0;
    char password[kPasswordBytes] = {};  // zero-terminated hash text (or empty)
    // "diskSaveImage": USB copies of result images.
    int saveImageDays = 0;
    int isDiskLostAlarm = 0;
    int isUseDiskSaveImage = 0;
    // "internalparam": limits of the defect check.
    int defectSensitivity = 0;
    int defectSensitivityMin = 0;
    int defectSensitivityMax = 0;
    int defectArea = 0;
    int defectAreaMin = 0;
    int defectAreaMax = 0;
    // "CustomIO": I/O assignment of machine mode 3.
    int detectNum = 0;
    int CurOutDetectNo[8] = {};
    int CurDetectTrigin[8] = {};
    int CutOutputMode[8] = {};
    int detectRow[8] = {};
    int InputName[8] = {};
    int OutputName[8] = {};
    int detectSlots = 0;
    int isOrderdetect = 0;
    int regularTime = 0;
    // Not stored in "paramsjson".
    SharedText groupName;
    QDir groupDir;
    int groupIndex = 0;
    QJsonObject configJson;
    QString cpuVendor;
    QString cpuModelName;
    QString cpuProductLine;
    QString cpuSeries;
    QString cpuGenerationText;
    int cpuGeneration = 0;

private:
    void checkRanges(bool legacyRows);
    // A stored password text, plain or hashed; false (unchanged) when it is
    // empty or does not fit.
    bool takePasswordText(const QString& text, bool latin1);

    // Set when loading replaced a password found in the clear by its hash.
    bool _passwordRehashed = false;
};

// The live parameter set and its working copy, owned by ParameterManager.
extern WizardPara* gpWPara;
extern WizardPara* gpWParaBak;

// I/O names: in machine mode 3 entries 0-8 are inputs and 9-17 outputs, in
// the other modes 0-3 inputs and 4-7 outputs.
constexpr int kIONames = 18;
extern QString gaName[kIONames];
