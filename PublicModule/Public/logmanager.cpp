#include "logmanager.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>
#include <QtCore/QTime>

#include <climits>
#include <csignal>
#include <cstring>
#include <string_view>

#include <glog/logging.h>

Q_LOGGING_CATEGORY(lcLog, "quarnel.log")

LogManager* LogManager::__instance = nullptr;

namespace {

std::string_view utf8View(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The caller's file name without its folders, as the log shows it.
const char* callerFile(const QMessageLogContext& context)
{
    if (context.file == nullptr || *context.file == '\0')
        return "unknow";
    const char* slash = std::strrchr(context.file, '/');
    return slash != nullptr ? slash + 1 : context.file;
}

bool isDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// The path under which a link's target would be deleted, with its folder
// resolved; empty unless that folder is the log folder itself, so a link can
// never take a file elsewhere with it.
QString entryInLogDir(const QString& target, const QString& canonicalLogDir)
{
    if (canonicalLogDir.isEmpty())
        return QString();
    const QFileInfo info(target);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty() || folder != canonicalLogDir)
        return QString();
    return QDir(folder).filePath(info.fileName());
}

// glog 0.6 hands the failure writer a size_t length.
void failureWriter(const char* data, size_t size)
{
    SignalHandle(data, static_cast<int>(qMin<size_t>(size, INT_MAX)));
}

}  // namespace

int numberedLogIndex(const QString& fileName)
{
    const QStringList parts = fileName.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    if (parts.size() != 4 || !isDigits(parts.first()))
        return -1;
    bool ok = false;
    const int number = parts.first().toInt(&ok);
    return ok ? number : -1;
}

QString logStampFromGlogTime(const QString& glogTime)
{
    // "yyyyMMdd-hhmmss", digits only; date and time are read apart so that a
    // local daylight-saving gap cannot turn a real file time into "no time".
    if (glogTime.size() != 15 || glogTime.at(8) != QLatin1Char('-'))
        return QString();
    const QString datePart = glogTime.left(8);
    const QString timePart = glogTime.mid(9);
    if (!isDigits(datePart) || !isDigits(timePart))
        return QString();
    const QDate date = QDate::fromString(datePart, QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(timePart, QStringLiteral("hhmmss"));
    if (!date.isValid() || !time.isValid())
        return QString();
    return date.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_')
           + time.toString(QStringLiteral("hhmmss"));
}

QString interimLogName(const QString& glogFileName, bool errorMark)
{
    const QStringList parts = glogFileName.split(QLatin1Char('_'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return QString();
    const int dot = parts.at(1).indexOf(QLatin1Char('.'));
    const QString glogTime = dot < 0 ? parts.at(1) : parts.at(1).left(dot);
    return (errorMark ? QStringLiteral("X_ERROR_") : QStringLiteral("X_LOG_"))
           + logStampFromGlogTime(glogTime) + QStringLiteral(".txt");
}

LogManager::LogManager(LogManager_Config config, QObject* parent)
    : QObject(parent), _config(std::move(config))
{
    QDir cwd;
    if (!QDir(_config.logDir).exists())
        cwd.mkpath(_config.logDir);
    if (!QDir(_config.stdoutDir).exists())
        cwd.mkpath(_config.stdoutDir);

    // glog can be set up only once per process. A second log manager leaves
    // the running set-up alone, and also the log folder: its newest files are
    // the ones glog is writing now, not a previous run's.
    const bool glogRunning = google::IsGoogleLoggingInitialized();
    if (glogRunning)
        qCWarning(lcLog) << "glog is already initialised in this process; keeping its set-up";
    else
        clearup_cachelogfile();

    pruneStdoutDir();

    if (!glogRunning) {
        // glog keeps this pointer for the life of the process.
        char* programPath = qstrdup(QCoreApplication::applicationFilePath().toLatin1().constData());
        google::InitGoogleLogging(programPath);

        FLAGS_log_dir = _config.logDir.toUtf8().toStdString();
        FLAGS_logbufsecs = 0;
        FLAGS_max_log_size = kMaxLogSizeMb;
        FLAGS_stop_logging_if_full_disk = true;
        FLAGS_logtostderr = _config.logtostderr;

        google::SetLogFilenameExtension(".log");

        const QByteArray base = _config.logDir.toUtf8();
        google::SetLogDestination(google::GLOG_INFO, (base + "LOG_").constData());
        google::SetLogDestination(google::GLOG_WARNING, (base + "WARNING_").constData());
        google::SetLogDestination(google::GLOG_ERROR, (base + "ERROR_").constData());
        google::SetLogDestination(google::GLOG_FATAL, (base + "FATAL_").constData());

        // glog would report a stop by the service manager (SIGTERM) as a
        // crash and end the process with nothing written out; main handles
        // SIGTERM as an orderly exit, so glog keeps the real crashes only.
        struct sigaction term = {};
        ::sigaction(SIGTERM, nullptr, &term);
        google::InstallFailureSignalHandler();
        ::sigaction(SIGTERM, &term, nullptr);
        google::InstallFailureWriter(&failureWriter);
    }

    qInstallMessageHandler(&LogManager::outputMessage);
}

LogManager::~LogManager()
{
    if (__instance == this)
        __instance = nullptr;
}

void LogManager::outputMessage(QtMsgType type, const QMessageLogContext& context,
                               const QString& msg)
{
    const QByteArray text = msg.toUtf8();
    switch (type) {
    case QtDebugMsg:
        break;
    case QtInfoMsg:
        google::LogMessage(callerFile(context), context.line, google::GLOG_INFO).stream()
            << utf8View(text);
        break;
    case QtWarningMsg:
        google::LogMessage(callerFile(context), context.line, google::GLOG_INFO).stream()
            << "---warning--- " << utf8View(text);
        break;
    case QtCriticalMsg:
        LOG(ERROR) << '\t' << utf8View(text);
        break;
    case QtFatalMsg:
        LOG(FATAL) << '\t' << utf8View(text);
        break;
    default:
        break;
    }
}

void LogManager::clearup_cachelogfile()
{
    const QString& dir = _config.logDir;
    const QString canonicalDir = QFileInfo(dir).canonicalFilePath();

    // 1. glog's links name the previous run's newest file per severity. The
    // INFO file stays for renaming; the others go. A link's target is deleted
    // only when it lies inside the log folder.
    bool errorMark = false;
    const QStringList entries = QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        const QString path = dir + name;
        const QFileInfo info(path);
        if (!info.exists() || !info.isSymLink())
            continue;
        if (name.contains(QLatin1String(".ERROR")))
            errorMark = true;
        if (name.contains(QLatin1String(".INFO"))) {
            QFile::remove(path);
            continue;
        }
        const QString target = entryInLogDir(info.symLinkTarget(), canonicalDir);
        QFile::remove(path);
        if (!target.isEmpty())
            QFile::remove(target);
        else
            qCWarning(lcLog) << "log link" << name << "points outside the log folder; removed the link only";
    }

    // 2. Numbered files, highest number first, each put in front: the kept
    // list ends in ascending order of number.
    QStringList names = QDir(dir).entryList({QStringLiteral("*.*")}, QDir::Files | QDir::Hidden,
                                            QDir::Name);
    QStringList kept;
    for (;;) {
        int best = -1;
        int bestNumber = -1;
        for (int i = 0; i < names.size(); ++i) {
            const int number = numberedLogIndex(names.at(i));
            if (number > bestNumber) {
                best = i;
                bestNumber = number;
            }
        }
        if (best < 0)
            break;
        kept.prepend(names.takeAt(best));
    }

    // 3. The previous run's glog files get an in-between name; anything else
    // with a "." is not ours to keep.
    for (const QString& name : qAsConst(names)) {
        const QString interim = interimLogName(name, errorMark);
        if (interim.isEmpty()) {
            QFile::remove(dir + name);
            continue;
        }
        QFile::remove(dir + interim);
        QFile::rename(dir + name, dir + interim);
        kept.append(interim);
    }

    // 4. The newest kKeptLogFiles stay, the file just renamed among them.
    while (kept.size() > kKeptLogFiles)
        QFile::remove(dir + kept.takeFirst());

    // 5. Renumber from 1, oldest first.
    for (int i = 0; i < kept.size(); ++i) {
        const QString& name = kept.at(i);
        QStringList parts = name.split(QLatin1Char('_'), Qt::KeepEmptyParts);
        if (parts.size() != 4) {
            QFile::remove(dir + name);
            continue;
        }
        parts[0] = QString::number(i + 1);
        const QString renamed = parts.join(QLatin1Char('_'));
        if (renamed != name)
            QFile::rename(dir + name, dir + renamed);
    }
}

void LogManager::pruneStdoutDir() const
{
    const QFileInfoList files = QDir(_config.stdoutDir).entryInfoList(QDir::Files, QDir::Time);
    for (int i = kKeptStdoutFiles; i < files.size(); ++i)
        QFile::remove(files.at(i).absoluteFilePath());
}

void SignalHandle(const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return;
    LOG(ERROR) << std::string_view(data, static_cast<size_t>(size));
    google::FlushLogFiles(google::GLOG_ERROR);
}
