/*
 * Helpers of the recovery launcher. chooseMode reads "station.ini" and sets the program folder,
 * the station or desk mode and the platform root in PlatformPaths, whose path lookups the later
 * functions go through. The language index from "PARAM.db" selects the translator file, the
 * language name and the font. The start-record search looks in "RECORD" for a recent start message
 * of the main program in any language. The main program's processes are found through /proc and
 * stopped with "kill", and copies go through copyFileWhole.
 */
#include "commonfunction.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QSettings>
#include <QtGui/QGuiApplication>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cmath>

#include "commandrunner.h"
#include "filereplace.h"
#include "languagefonts.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "systemactions.h"
#include "updatepackage.h"

Q_LOGGING_CATEGORY(lcRanvik, "quarnel.ranvik")

namespace ranvik {

const char* const kStartRecordPrefixes[kLanguageCount] = {
    "程序启动，相机数",
    "The system is ready, there is ",
    "程式啟動，相機數",
    "プログラム起動、カメラ数",
    "Chương trình khởi động,camera: ",
    "Запуск. Камеры: ",
    "프로그램 시작, 카메라 수",
};

namespace {

// Stores the text in `error` when one is given and always logs it; returning false lets callers
// write `return fail(...)`.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    qCWarning(lcRanvik).noquote() << text;
    return false;
}

}  // namespace

LauncherSettings readLauncherSettings(const QString& programDir)
{
    LauncherSettings result;
    // A missing file or key yields no value, so every setting below falls back to its default.
    const QSettings settings(QDir(programDir).filePath(QLatin1String(kSettingsFile)), QSettings::IniFormat);

    QString mode = settings.value(QLatin1String(kModeKey), QLatin1String(kModeDefault)).toString();
    // Any spelling other than the three modes, such as "Station", is treated as "auto".
    if (mode != QLatin1String("station") && mode != QLatin1String("desk") && mode != QLatin1String("auto")) {
        qCWarning(lcRanvik) << "unknown station mode" << mode << "- taken as" << kModeDefault;
        mode = QLatin1String(kModeDefault);
    }
    // "desk" keeps the struct's default of false; "auto" is station mode only when programDir is
    // an installed program folder.
    if (mode == QLatin1String("station")) {
        result.stationMode = true;
    } else if (mode == QLatin1String("auto")) {
        result.stationMode = PlatformPaths::isInstalledProgramDir(programDir);
    }

    const QString root = settings.value(QLatin1String(kDeskRootKey)).toString();
    if (PlatformPaths::isHostRoot(root))
        qCWarning(lcRanvik) << "the desk root may not be the host's own /";
    // An empty or refused root becomes "deskroot" inside the program folder, so programDir
    // "/opt/x" gives "/opt/x/deskroot".
    result.deskRoot = root.isEmpty() || PlatformPaths::isHostRoot(root)
                          ? QDir(programDir).filePath(QStringLiteral("deskroot"))
                          : root;

    const QVariant delay = settings.value(QLatin1String(kCheckDelayKey));
    if (delay.isValid()) {
        bool ok = false;
        // The value is read as trimmed text, so " 5000 " gives 5000. "abc", -1 and anything above
        // kCheckDelayMax keep 300000 and log a warning, while a missing key keeps it silently.
        const int ms = delay.toString().trimmed().toInt(&ok);
        if (ok && ms >= 0 && ms <= kCheckDelayMax)
            result.checkDelayMs = ms;
        else
            qCWarning(lcRanvik) << "bad" << kCheckDelayKey << delay << "- using" << kCheckDelayDefault;
    }
    return result;
}

LauncherSettings chooseMode()
{
    // The working folder is taken as the program folder and stored before the settings are read
    // from it.
    const QString programDir = QDir::currentPath();
    PlatformPaths::setProgramDir(programDir);
    const LauncherSettings settings = readLauncherSettings(programDir);
    PlatformMode::setStationMode(settings.stationMode);
    if (settings.stationMode) {
        // Station mode works on the host's own "/". Desk mode prepares its root before making it
        // the platform root.
        PlatformPaths::setRoot(QStringLiteral("/"));
    } else {
        PlatformPaths::prepareDeskRoot(settings.deskRoot);
        PlatformPaths::setRoot(settings.deskRoot);
    }
    qCInfo(lcRanvik) << (settings.stationMode ? "station mode" : "desk mode, root") << PlatformPaths::root()
                     << "check after" << settings.checkDelayMs << "ms";
    return settings;
}

int languageIndexFromParams(const QByteArray& paramsJson)
{
    // Every unusable input gives index 0 rather than an error.
    if (paramsJson.trimmed().isEmpty())
        return 0;
    const QJsonDocument doc = QJsonDocument::fromJson(paramsJson);
    if (!doc.isObject())
        return 0;
    const QJsonValue value = doc.object().value(QLatin1String("lanIndex"));
    if (!value.isDouble())
        return 0;
    const double index = value.toDouble();
    // JSON numbers are doubles, so 2.0 is accepted as 2, while 2.5, -1, 7, NaN and infinity all
    // give 0.
    if (!std::isfinite(index) || index != std::floor(index) || index < 0 || index >= kLanguageCount)
        return 0;
    return static_cast<int>(index);
}

QString translationFile(int lan)
{
    // Index 0 has no translator, so its entry is null. The check below returns before that null or
    // an out-of-range entry could be read.
    static const char* const files[kLanguageCount] = {
        nullptr,
        "./RanvikTranslator/trans_en_US.qm",
        "./RanvikTranslator/trans_zh_TW.qm",
        "./RanvikTranslator/trans_ja_JP.qm",
        "./RanvikTranslator/trans_vi_VN.qm",
        "./RanvikTranslator/trans_ru_RU.qm",
        "./RanvikTranslator/trans_ko_KR.qm",
    };
    if (lan <= 0 || lan >= kLanguageCount)
        return QString();
    return QString::fromLatin1(files[lan]);
}

QString languageName(int lan)
{
    static const char* const names[kLanguageCount] = {
        "简体中文", "英文", "繁体中文", "日文", "越南文", "俄文", "韩文",
    };
    // An index out of range logs the name of index 0 instead of failing.
    if (lan < 0 || lan >= kLanguageCount)
        lan = 0;
    return QString::fromUtf8(names[lan]);
}

bool ensureParamDb()
{
    // An existing file ends the check at once: no copy and no reboot.
    const QString target = PlatformPaths::programPath(QLatin1String(kParamDb));
    if (QFileInfo::exists(target))
        return true;
    const QString source =
        PlatformPaths::programPath(QLatin1String(kDefaultGroupDir) + QLatin1Char('/') + QLatin1String(kParamDb));
    // The station's start may put the setter's own file back meanwhile (the
    // undo of a group restore a power cut interrupted): that one stays.
    CopyOptions options;
    options.keepExisting = true;
    QString error;
    // A failed copy with the target now present means another file arrived, which the keepExisting
    // option left in place.
    if (!copyFileWhole(source, target, &error, nullptr, options)) {
        if (QFileInfo::exists(target)) {
            qCInfo(lcRanvik).noquote() << "PARAM.db came back while the default was copied; it stays:" << error;
            return true;
        }
        // Rebooting now would only bring us back here: no reboot loop.
        qCWarning(lcRanvik).noquote() << "PARAM.db is missing and the default could not be copied:" << error;
        return false;
    }
    qCInfo(lcRanvik).noquote() << "copied" << source << "to" << target;
    qCInfo(lcRanvik) << "PARAM.db was missing: the default parameters are in place, rebooting";
    // Sync comes before the reboot so that the copied file is on disk when the station comes back.
    SystemActions::instance().sync();
    SystemActions::instance().reboot();
    return true;
}

int readLanguageIndex()
{
    const QString path = PlatformPaths::programPath(QLatin1String(kParamDb));
    // Opening a missing file would leave an empty "PARAM.db" that hides the
    // missing parameters from the next start.
    if (!QFileInfo(path).isFile())
        return 0;
    QByteArray text;
    {
        // A connection named "dbIn" keeps this query off the default connection. The inner scopes
        // end the database and query objects before removeDatabase, which expects no object to
        // still use the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
        db.setDatabaseName(path);
        // The result of open is not checked. A failed open makes exec fail, and the insert then
        // fails too, so the text stays empty and the index is 0.
        db.open();
        {
            QSqlQuery query(db);
            // Only the first row is read. When the row is missing, an empty one is inserted and
            // the empty text gives index 0.
            if (query.exec(QStringLiteral("select value from sysparam where name='paramsjson'")) && query.next()) {
                text = query.value(0).toString().toLocal8Bit();
            } else {
                QSqlQuery insert(db);
                insert.exec(QStringLiteral("insert into sysparam values('paramsjson', '')"));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("dbIn"));
    return languageIndexFromParams(text);
}

void applyFont(int lan)
{
    // One family per language, set up as the main program sets it up.
    const QString family = languagefonts::familyOf(lan);
    const languagefonts::Origin origin = languagefonts::setUp(family);
    // The origin of the font is only logged; the font is applied the same way in every case.
    qCInfo(lcRanvik) << "Font family" << family
                     << (origin == languagefonts::Origin::Installed  ? "is installed"
                         : origin == languagefonts::Origin::FontFile ? "comes from the fonts folder"
                                                                     : "is drawn by its stand-ins");
    QGuiApplication::setFont(languagefonts::fontOf(lan));
}

QStringList startRecordTexts()
{
    QStringList texts;
    for (const char* prefix : kStartRecordPrefixes)
        texts << QString::fromUtf8(prefix);
    // An empty translation would match every record.
    const QString translated = QCoreApplication::translate("QObject", kSearchSource);
    if (!translated.trimmed().isEmpty())
        texts << translated;
    // kSearchSource equals the first prefix, so an untranslated search text adds nothing here.
    texts.removeDuplicates();
    return texts;
}

QString containsPattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    // Backslash, '%' and '_' get a backslash in front, so "50%_a" becomes "%50\%\_a%".
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

int smallestStartRecordAge(const QSqlDatabase& db, const QDateTime& now, const QStringList& texts)
{
    // With no texts the WHERE clause would be "()", which is invalid SQL, so no statement is
    // built.
    if (texts.isEmpty())
        return kNoStartRecord;
    QStringList conditions;
    // One placeholder per text, joined with OR. They are bound in the same order below, followed
    // by the two ends of the time window.
    for (int i = 0; i < texts.size(); ++i)
        conditions << QStringLiteral("remarks LIKE ? ESCAPE '\\'");
    // Date and time are joined into the "yyyy-MM-dd hh.mm.ss" form and compared as text. This
    // fixed-width form sorts in time order, so BETWEEN keeps the rows written from 600 s before
    // now up to now.
    const QString sql = QStringLiteral("select recordtime, date from RECORD where (%1)"
                                       " AND (date || ' ' || recordtime) BETWEEN ? AND ?")
                            .arg(conditions.join(QStringLiteral(" OR ")));
    const QString format = QLatin1String(kDateTimeFormat);
    // With now at 10:00:00, the window starts at 09:50:00.
    const QDateTime from = now.addSecs(-kLookBackSeconds);

    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        qCInfo(lcRanvik) << "start record search:" << query.lastError().text();
        return kNoStartRecord;
    }
    for (const QString& text : texts)
        query.addBindValue(containsPattern(text));
    query.addBindValue(from.toString(format));
    query.addBindValue(now.toString(format));
    if (!query.exec()) {
        qCInfo(lcRanvik) << "start record search:" << query.lastError().text();
        return kNoStartRecord;
    }
    int smallest = kNoStartRecord;
    while (query.next()) {
        const QTime time = QTime::fromString(query.value(0).toString(), QLatin1String(kRecordTimeFormat));
        const QDate date = QDate::fromString(query.value(1).toString(), QLatin1String(kRecordDateFormat));
        // A garbled row would otherwise count as written just now.
        if (!time.isValid() || !date.isValid())
            continue;
        const QDateTime written(date, time);
        // The window ends at now, so a valid row is between 0 and 600 s old.
        const qint64 age = written.secsTo(now);
        qCInfo(lcRanvik).noquote() << written.toString(format) << "时间相差" << age;
        // Rows 120 s and 40 s old give 40; without any row the result stays kNoStartRecord
        // (999999).
        smallest = static_cast<int>(std::min<qint64>(smallest, age));
    }
    return smallest;
}

QList<qint64> programProcesses(const QString& name)
{
    const QFileInfo program(PlatformPaths::programPath(name));
    // The canonical path is empty when the program file is missing, so the cleaned absolute path
    // is used instead.
    QString target = program.canonicalFilePath();
    if (target.isEmpty())
        target = QDir::cleanPath(program.absoluteFilePath());
    // Each exe link is compared with the path both as seen here and as PlatformPaths::hostPath
    // gives it.
    const QString hostTarget = PlatformPaths::hostPath(target);

    QList<qint64> pids;
    const QDir proc(PlatformPaths::path(QStringLiteral("/proc")));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Only the numeric /proc entries are processes; names like "self" or "cpuinfo" are
        // skipped.
        if (!ok || pid <= 0)
            continue;
        // An unreadable link gives an empty target, and the empty check below keeps such a process
        // from matching.
        QString exe = QFileInfo(proc.filePath(entry + QStringLiteral("/exe"))).symLinkTarget();
        // A program replaced while it runs still is the program folder's one.
        static const QString deleted = QStringLiteral(" (deleted)");
        if (exe.endsWith(deleted))
            exe.chop(deleted.size());
        if (!exe.isEmpty() && (exe == target || exe == hostTarget))
            pids << pid;
    }
    // Sorting makes the log and the kill order follow the process ids.
    std::sort(pids.begin(), pids.end());
    return pids;
}

bool isAppRunning(const QString& name)
{
    const QList<qint64> pids = programProcesses(name);
    qCInfo(lcRanvik) << name << (pids.isEmpty() ? "is not running" : "runs as") << pids;
    return !pids.isEmpty();
}

void closeApp(const QString& name)
{
    for (const qint64 pid : programProcesses(name)) {
        // Plain "kill" sends its default signal. A process that has already ended only gives a
        // non-zero exit code, which is logged.
        const CommandResult result =
            CommandRunner::instance().run(QStringLiteral("kill"), {QString::number(pid)});
        qCInfo(lcRanvik) << "kill" << pid << "exit code" << result.exitCode;
    }
}

QString updateTargetName(const QString& fileName)
{
    const QString ending = updatepackage::endingWithin(fileName);
    // A name with none of the endings maps to an empty name rather than to a package.
    return ending.isEmpty() ? QString() : updatepackage::targetName(ending);
}

bool copyVerified(const QString& source, const QString& target, QString* error)
{
    QString reason;
    // The reason is kept locally so that fail logs it even when the caller passes no `error`.
    if (!copyFileWhole(source, target, &reason))
        return fail(error, reason);
    qCInfo(lcRanvik).noquote() << "copied" << source << "to" << target;
    return true;
}

}  // namespace ranvik
