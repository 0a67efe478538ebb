#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QSqlDatabase;

Q_DECLARE_LOGGING_CATEGORY(lcRanvik)

// What the recovery launcher knows of the main program and of its own start:
// the station settings it reads, the language, the start record, the main
// program's process and the verified copies its actions make.
namespace ranvik {

static constexpr int kLanguageCount = 7;
static constexpr const char* kProcessName = "application";
static constexpr const char* kParamDb = "PARAM.db";
static constexpr const char* kRecordDb = "RECORD.db";
static constexpr const char* kDefaultGroupDir = "paraGroup/default";
static constexpr const char* kFactoryPackage = "20clearsh.tar.gz";

// The start-record check.
static constexpr int kLookBackSeconds = 600;
static constexpr int kGoodStartMaxAge = 299;
static constexpr int kNoStartRecord = 999999;
static constexpr const char* kDateTimeFormat = "yyyy-MM-dd hh.mm.ss";
static constexpr const char* kRecordDateFormat = "yyyy-MM-dd";
static constexpr const char* kRecordTimeFormat = "hh.mm.ss";
// Source text of the search text (context "QObject"); the translators map it
// to the start of the main program's start record in their language.
static constexpr const char* kSearchSource = "程序启动，相机数";
// The main program's start record ("...%1" with the camera count) up to "%1",
// per language index. The translators may be missing, so the check looks for
// every one of them.
extern const char* const kStartRecordPrefixes[kLanguageCount];

// The station settings the launcher shares with the main program, read from
// "station.ini" with QSettings (the launcher does not link the core library).
static constexpr const char* kSettingsFile = "station.ini";
static constexpr const char* kModeKey = "station/mode";
static constexpr const char* kModeDefault = "auto";
static constexpr const char* kDeskRootKey = "station/deskRoot";
static constexpr const char* kCheckDelayKey = "launcher/checkDelayMs";
static constexpr int kCheckDelayDefault = 300000;
static constexpr int kCheckDelayMax = 86400000;

struct LauncherSettings
{
    bool stationMode = false;
    QString deskRoot;  // the root standing in for "/" in desk mode
    int checkDelayMs = kCheckDelayDefault;
};

// Reads the settings file of `programDir`. Values that are missing, of the
// wrong type or out of range give the defaults; a desk root that is the
// host's own "/" is refused.
LauncherSettings readLauncherSettings(const QString& programDir);

// Station or desk mode and the platform root, decided as the main program
// decides them; the working folder is the program folder.
LauncherSettings chooseMode();

// The language index in the main program's parameter text (JSON "lanIndex");
// 0 for an empty or unparsable text, a missing or non-integer key and any
// value outside 0-6.
int languageIndexFromParams(const QByteArray& paramsJson);

// The translator (relative to the program folder) and the language name
// logged for a language index; no file for index 0 and every value outside 1-6.
QString translationFile(int lan);
QString languageName(int lan);

// A missing "PARAM.db" is copied from the default group, placed only where
// no file is (one that comes meanwhile stays, with no reboot); sync and
// reboot follow only when that copy succeeded. False when the file is still
// missing.
bool ensureParamDb();

// Reads the parameter row once with a connection of its own ("dbIn") and
// inserts an empty row when it is missing. A missing "PARAM.db" is not
// created: the index is 0 then.
int readLanguageIndex();

// The application font of language `lan` (0 to 6), set up as the main
// program sets up its language fonts (languagefonts.h).
void applyFont(int lan);

// The patterns the start record is searched with: every language's prefix
// and the translated search text, each once.
QStringList startRecordTexts();
// A LIKE pattern that finds `text` anywhere, with '\' as escape character.
QString containsPattern(const QString& text);

// The smallest age in seconds, up to `now`, of a record in "RECORD" written
// within the last kLookBackSeconds whose remarks hold one of `texts`;
// kNoStartRecord when there is none or the statement fails.
int smallestStartRecordAge(const QSqlDatabase& db, const QDateTime& now, const QStringList& texts);

// Process ids of the running copies of the program folder's program `name`,
// found by their "/proc/<pid>/exe" under PlatformPaths.
QList<qint64> programProcesses(const QString& name);
// Whether the program folder's `name` runs.
bool isAppRunning(const QString& name);
// Asks each running copy of the program folder's `name` to stop ("kill"
// with its process id); does not wait for it to end.
void closeApp(const QString& name);

// The package name an update file becomes: the first of ".tar.gz",
// ".tar.xz", ".rar", ".zip" found in `fileName` (case-sensitive); empty
// when none is.
QString updateTargetName(const QString& fileName);

// Copies `source` to `target` with the station's verified copy
// (copyFileWhole) and logs the outcome. False, with the target untouched and
// no temporary left, on any failure.
bool copyVerified(const QString& source, const QString& target, QString* error = nullptr);

}  // namespace ranvik
