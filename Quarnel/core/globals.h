#pragma once

#include <QtCore/QAtomicInteger>
#include <QtCore/QString>

class QImage;
class QMutex;
class QPixmap;
class QextSerialBase;

// Process-wide state of the station. Plain globals as the whole station knows
// them: g value, gp pointer, ga array, gis flag.

constexpr int kLanStrRows = 2048;
constexpr int kLanguages = 7;
constexpr int kMaxCameras = 8;
constexpr int kMaxDetections = 8;
constexpr int kMaxRois = 100;

// The UI text table: row r in language l at [r * kLanguages + l]. Filled once by
// main_init before any window exists, read-only afterwards.
extern QString gaLanStr[kLanStrRows * kLanguages];
extern int gLan;  // 0 zh_CN, 1 en_US, 2 zh_TW, 3 ja_JP, 4 vi_VN, 5 ru_RU, 6 ko_KR

// The text of `row` in the current language.
inline const QString& lanStr(int row)
{
    return gaLanStr[row * kLanguages + gLan];
}

// The machine-signal names of multi-detection mode, per language: 16 input
// and 14 output names to choose from.
constexpr int kInNames = 16;
constexpr int kOutNames = 14;
extern const char* gInName[kInNames][kLanguages];
extern const char* gOutName[kOutNames][kLanguages];
// Captions of the eight trigger inputs (machine inputs 1, 3 ... 9) and the
// eight custom outputs (machine outputs 1, 2, 4 ... 9) in that mode.
constexpr int kCustomIONames = 8;
extern const char* gCustomInputName[kCustomIONames][kLanguages];
extern const char* gCustomOutputName[kCustomIONames][kLanguages];

extern int numCamera;
extern int gShowW;
extern int gShowH;
extern int gDNum;
extern QString gDeviceID;
extern QString gFontfamily;
extern int gfLED;
extern QMutex* pMutexIO;
extern QMutex* pMutexSaveFail;

extern QAtomicInteger<qint32> gAllNum[kMaxCameras];
extern QAtomicInteger<qint32> gFailNum[kMaxCameras];
extern QAtomicInteger<qint32> gAllCycleNum[kMaxCameras];
extern QAtomicInteger<qint32> gFailCycleNum[kMaxCameras];
extern QAtomicInteger<qint32> gSyncNGNum;
extern QAtomicInteger<qint32> gSyncNGCycleNum;
// Sets every counter above to 0: the one zeroing of every clear.
void clearCounters();

extern int gDataIn;
extern int gDataOut;
// The I/O board's serial port; the machine I/O object keeps its own, so this
// stays null in this station.
extern QextSerialBase* gpCom;
extern int gIOID;
extern int gisCOM;
extern int gisGrayHue;
extern int gTempNum;
extern bool gisTempAlarm;
extern bool gisSafeDoorOpen;
extern bool gisBeepUsed;
extern int gFromTrain;
extern int gDrawHint;
extern int gHelpC;
extern int gSource;
extern QString gTempTime;
extern int gFailIndex[kMaxDetections][kMaxDetections];
// Result images waiting to be saved: one flag and one image per slot.
constexpr int kFailImageSlots = 128;
extern bool gisSaveFail[kFailImageSlots];
extern QImage* gpFailImage[kFailImageSlots];
extern int OutputNo[8];
extern int TriginNo[8];
extern int minT, nextT, lastT, numT, allT, maxT, startT, finishT;

// UI pictures loaded by main_init from "./images/"; null pixmaps when missing.
extern QPixmap* gpPixmapBG;
extern QPixmap* gpPixmapTitle;
extern QPixmap* gpPixmapLine;
extern QPixmap* gpPixmapEdit;
extern QPixmap* gpPixmapSlideru;
extern QPixmap* gpPixmapSliderd;
extern QPixmap* gpPixmapSlidert;
extern QPixmap* gpPixmapOUT[2];  // "OUT1.png", then "OUT0.png"
