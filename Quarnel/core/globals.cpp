/*
 * Defines the storage of every process-wide variable that globals.h declares, with its starting
 * value, and the function that zeroes the station's result counters. Most values start at 0,
 * pointers at null and arrays zeroed; a few, such as gfLED, gSource and minT, start elsewhere.
 */
#include "globals.h"

QString gaLanStr[kLanStrRows * kLanguages];
int gLan = 0;

int numCamera = 0;
int gShowW = 0;
int gShowH = 0;
int gDNum = 0;
QString gDeviceID;
QString gFontfamily;
int gfLED = -1;
QMutex* pMutexIO = nullptr;
QMutex* pMutexSaveFail = nullptr;

QAtomicInteger<qint32> gAllNum[kMaxCameras];
QAtomicInteger<qint32> gFailNum[kMaxCameras];
QAtomicInteger<qint32> gAllCycleNum[kMaxCameras];
QAtomicInteger<qint32> gFailCycleNum[kMaxCameras];
QAtomicInteger<qint32> gSyncNGNum;
QAtomicInteger<qint32> gSyncNGCycleNum;

void clearCounters()
{
    // Relaxed stores make each counter's zeroing atomic but put no order between them, so another
    // thread may briefly see some counters cleared and others not.
    for (int c = 0; c < kMaxCameras; ++c) {
        gAllNum[c].storeRelaxed(0);
        gFailNum[c].storeRelaxed(0);
        gAllCycleNum[c].storeRelaxed(0);
        gFailCycleNum[c].storeRelaxed(0);
    }
    gSyncNGNum.storeRelaxed(0);
    gSyncNGCycleNum.storeRelaxed(0);
}

int gDataIn = 0;
int gDataOut = 0;
QextSerialBase* gpCom = nullptr;
int gIOID = 0;
int gisCOM = 0;
int gisGrayHue = 0;
int gTempNum = 0;
bool gisTempAlarm = false;
bool gisSafeDoorOpen = false;
bool gisBeepUsed = false;
int gFromTrain = 0;
int gDrawHint = 0;
int gHelpC = 0;
int gSource = -1;
QString gTempTime;
int gFailIndex[kMaxDetections][kMaxDetections] = {};
bool gisSaveFail[kFailImageSlots] = {};
QImage* gpFailImage[kFailImageSlots] = {};
// Holds the same machine outputs as the custom-output captions (1, 2, 4 to 9), but with output 1
// last; TriginNo lists the trigger inputs in caption order.
int OutputNo[8] = {2, 4, 5, 6, 7, 8, 9, 1};
int TriginNo[8] = {1, 3, 4, 5, 6, 7, 8, 9};
int minT = 10000, nextT = 0, lastT = 0, numT = 0, allT = 0, maxT = 0, startT = 0, finishT = 0;

QPixmap* gpPixmapBG = nullptr;
QPixmap* gpPixmapTitle = nullptr;
QPixmap* gpPixmapLine = nullptr;
QPixmap* gpPixmapEdit = nullptr;
QPixmap* gpPixmapSlideru = nullptr;
QPixmap* gpPixmapSliderd = nullptr;
QPixmap* gpPixmapSlidert = nullptr;
QPixmap* gpPixmapOUT[2] = {nullptr, nullptr};
