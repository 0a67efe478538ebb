#pragma once

// Rows of the text table (lanStr) that more than one screen shows, named once
// so that two screens cannot drift apart on the row of one message.
namespace textrow {

// Buttons and answers.
constexpr int kConfirm = 121;  // "确定"
constexpr int kYes = 122;      // "是"
constexpr int kNo = 123;       // "否"
constexpr int kCancel = 124;   // "取消"
constexpr int kReturn = 58;    // "返回"
constexpr int kShutDown = 209;  // "关闭电源"

// Detection names by machine mode: mode 0 from kProduct, modes 1 and 2 from
// kLeftProduct, mode 3 from kOrdinalBase + N (N = 1..8).
constexpr int kProduct = 263;      // "成品"
constexpr int kCavity = 264;       // "模腔"
constexpr int kLeftProduct = 372;  // 372-375: left product, left cavity, right product, right cavity
constexpr int kOrdinalBase = 476;  // + N: "一次" .. "八次"
constexpr int kFirstOrdinal = kOrdinalBase + 1;
constexpr int kDetectionReCheck = 511;  // "%1重检"
constexpr int kDetectionName = 46;      // " %1检测"

// Cameras: the main window, its alarms, the ROI page and the statistics.
constexpr int kCameraLost = 39;        // "警告：相机丢失，请检查连线！"
constexpr int kNoCheckMould = 103;     // "所有相机都不检测本模"
constexpr int kCameraListItem = 151;   // "%1号相机、"
constexpr int kAllCameras = 585;       // "所有相机"
constexpr int kCameraN = 586;          // "%1号相机"

// ROI editor and the camera view.
constexpr int kCopyArea = 9;       // "复制当前区域"
constexpr int kFilterSize = 22;    // "过滤尺寸"
constexpr int kAlarmArea = 24;     // "报警面积"
constexpr int kNoCheck = 47;       // "不检测此模"
constexpr int kAddTemplate = 48;   // "添加为模板"
constexpr int kDrawRect = 49;      // "画四边形"
constexpr int kDrawCircle = 51;    // "画圆形"
constexpr int kDrawPolygon = 53;   // "画多边形"
constexpr int kReCheck = 61;       // "重新检测"
constexpr int kDrawHand = 104;     // "画手势区域"
constexpr int kIgnoreNotSaved = 733;  // "忽略点保存失败，忽略点未改变！"

// Settings pages.
constexpr int kSystemParameters = 215;  // "系统参数"
constexpr int kGain = 165;         // "增益调节"
constexpr int kGamma = 364;        // "Gamma"
constexpr int kFullView = 299;     // "完整显示"
constexpr int kSimpleView = 300;   // "简易显示"
constexpr int kSafetyDoor = 302;   // "安全门"
constexpr int kAlarm = 307;        // "警报"
constexpr int kAskSaveSystem = 234;  // "是否保存系统参数的修改？"

// Exports, sticks, groups and updates.
constexpr int kExportDone = 147;         // "导出成功！"
constexpr int kExportDoneWithAccounts = 756;  // "导出成功！账号库与人脸图片已一并导出"
constexpr int kNoStickRetry = 320;       // "找不到U盘，是否插入U盘重试？"
constexpr int kGroupNameRefused = 688;   // "参数组名称只能含有字母、数字、…"
constexpr int kGroupFailed = 689;        // "参数组操作失败，…"
constexpr int kNotAPackage = 690;        // "所选文件不是U盘上的更新包，未更新！"
constexpr int kFailedNoRestart = 691;    // "操作失败，系统不会重启！"
constexpr int kClockNotSaved = 761;      // "系统时间已修改，硬件时钟未保存，系统不会重启！"
constexpr int kRebootPending = 762;      // "另一项更改正在等待重启，本次操作未执行！"
constexpr int kStatisticsExportFailed = 692;  // "生产统计导出失败，…"
constexpr int kCameraOrderNotSaved = 694;     // "相机顺序保存失败，顺序未改变！"
constexpr int kGroupRestored = 286;           // "参数组还原为%1"
constexpr int kCountCleared = 255;            // "检测计数已被清零"

// Accounts.
constexpr int kWrongPassword = 357;      // "密码错误，请重新输入！"
constexpr int kUnsafeAccountName = 685;  // "账号名不能含有“/”“\\”“..”…"
constexpr int kPasswordNotStored = 744;  // "密码保存失败，原密码仍然有效！"

}  // namespace textrow
