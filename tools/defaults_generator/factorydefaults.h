#pragma once

#include <QtCore/QString>

// The factory databases of a program folder:
// "paraGroup/default/PARAM.db": table "sysparam" (name, value) with the row
//   "paramsjson" of a default-built parameter set, its settings password as
//   the hash of the station's default; table "cameraparam" (name, value),
//   empty: each camera's row is made at its first load.
// "paraGroup/default/SN.db": table "sysparam" (name, value) with the rows
//   "serialNB0" to "serialNB7" holding "0", the empty camera slots.
// "ResStatisticsNULL.db" in the folder itself: the empty table
//   "resstatistics" (name, value1, value2), the template the station starts
//   every live statistics file from.
namespace FactoryDefaults {

constexpr const char* kDefaultGroup = "paraGroup/default";
constexpr const char* kParamDb = "PARAM.db";
constexpr const char* kSerialDb = "SN.db";
constexpr const char* kStatisticsTemplate = "ResStatisticsNULL.db";
constexpr int kCameraSlots = 8;

// Writes both files into "<folder>/paraGroup/default/" and the statistics
// template into the folder, replacing earlier ones. The settings password
// comes from "<folder>/station.ini" when it sets one. False, with `error`
// set, when a file could not be written.
bool writeDefaults(const QString& folder, QString* error = nullptr);

// Writes "<folder>/ResStatisticsNULL.db" alone, replacing an earlier one.
bool writeStatisticsTemplate(const QString& folder, QString* error = nullptr);

// Makes `folder` a usable program folder: writes the defaults when
// "paraGroup/default/PARAM.db" is missing, then copies PARAM.db and SN.db
// from there into the folder itself where they are missing, and writes the
// statistics template when it is missing.
bool layOutProgramFolder(const QString& folder, QString* error = nullptr);

}  // namespace FactoryDefaults
