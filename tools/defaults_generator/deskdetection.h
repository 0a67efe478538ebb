#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QSize>
#include <QtCore/QString>

// One taught detection for a desk program folder, so that a station started
// there (scripts/run) cycles on something worth looking at: the simulated
// camera serves pictures of a mould, and the cavity detection (detection 2 of
// machine mode 0) of camera 1 is taught on them with a defect, a similarity,
// a white-area, a black-area and an ignore region and their templates.
//
// Written into the folder (never into the factory group "paraGroup/default"):
//   simcamera/mould<n>.png      the pictures the simulated camera serves in turn
//   simcamera/simcamera.json    its configuration (QUARNEL_SIM_CAMERA_CONFIG),
//                               with "taughtScreen" ("1920x1080"): the screen
//                               the regions were taught for
//   cammer12/template<n>.bmp    the templates, the same pictures
//   PARAM.db                    row "camera0" of "cameraparam"; "isGrayHue" 1
//   simcamera/camera1-regions-<screen>.json
//                               the row "camera0" it replaced, if any
//   SN.db                       slot 0 holds the simulated camera
// While the file "simcamera/stuck-part" exists the camera shows a part left
// in the mould, which the taught regions find (NG).
namespace DeskDetection {

constexpr const char* kFolder = "simcamera";
constexpr const char* kConfigFile = "simcamera/simcamera.json";
constexpr const char* kStuckPartSwitch = "simcamera/stuck-part";
constexpr const char* kCameraSn = "SIMCAM0001";
constexpr const char* kCameraRemark = "RGBCamera";
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kPictures = 3;
constexpr int kDetect = 1;  // the mould cavity of machine mode 0
// The ROIs are drawn for the 1920x1080 screen the station is laid out for,
// and carried over to the screen the station runs on: the station keeps them
// in the points of its whole screen, whatever its size.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// Function numbers of the taught regions, in slot order.
constexpr int kFuncDefect = 0;
constexpr int kFuncIgnore = 2;
constexpr int kFuncBlackArea = 4;
constexpr int kFuncWhiteArea = 5;
constexpr int kFuncSimilarity = 6;

// Grey limits of the area regions; their area limits are taken from the
// pictures (see regions).
constexpr int kBlackLimit = 25;
constexpr int kWhiteLimit = 240;
// Area the pictures may show beyond what they hold anyway.
constexpr int kAreaSlack = 1500;

// The "rois" array of the ROI store's document for camera 1 on a `screen`
// of that size, with area limits from `blackArea`/`whiteArea`, the most
// pixels any picture holds at or below kBlackLimit / at or above kWhiteLimit
// in the grey the recognition engine measures.
QJsonArray regions(int blackArea, int whiteArea, const QSize& screen = QSize(kScreenWidth, kScreenHeight));

// Lays the detection out in `folder`, which already holds its PARAM.db and
// SN.db, for a station on a `screen` of that size. Regions of camera 1 it
// replaces (taught for another screen, or edited on the station) are kept
// first in "simcamera/camera1-regions-<screen they were taught for>.json"
// (numbered beside an earlier copy), the document as the station stored it;
// `keptRegions` names that file, empty when nothing was replaced. False, with
// `error` set, when something could not be written.
bool write(const QString& folder, const QSize& screen, QString* error = nullptr, QString* keptRegions = nullptr);

// "1920x1080" and back; an invalid size for anything else.
QString screenName(const QSize& screen);
QSize parseScreen(const QString& name);

}  // namespace DeskDetection
