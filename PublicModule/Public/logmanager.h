#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

// Settings handed to the log manager; a plain value type.
struct LogManager_Config
{
    QString logDir = QStringLiteral("./log/");           // ends in "/": the file bases are appended as they are
    QString stdoutDir = QStringLiteral("./log_stdout/");  // created and pruned, never written by us
    bool logtostderr = true;                              // copied into glog's FLAGS_logtostderr
    bool _reserved = true;                                // kept for older configurations; nothing reads it
};

// Sets glog up once per process, forwards every Qt message to it and tidies
// the log folders of earlier runs at start.
class LogManager : public QObject
{
    Q_OBJECT

public:
    explicit LogManager(LogManager_Config config, QObject* parent = nullptr);
    ~LogManager() override;

    // The Qt message handler: debug is dropped, info and warning go to INFO,
    // critical to ERROR and fatal to FATAL.
    static void outputMessage(QtMsgType type, const QMessageLogContext& context,
                              const QString& msg);

    // Renames the previous run's INFO file to a numbered ".txt", deletes its
    // other glog files and keeps the newest kKeptLogFiles numbered files.
    void clearup_cachelogfile();

    static LogManager* __instance;

    static constexpr int kKeptLogFiles = 20;
    static constexpr int kKeptStdoutFiles = 50;
    static constexpr int kMaxLogSizeMb = 200;

private:
    void pruneStdoutDir() const;

    LogManager_Config _config;
};

// glog's failure writer: each piece of a crash report becomes one ERROR entry.
void SignalHandle(const char* data, int size);

// The number of a kept log name ("7_LOG_20240102_030405.txt"): a name that
// splits at "_" into exactly four parts whose first part is a decimal number.
// -1 for any other name.
int numberedLogIndex(const QString& fileName);

// glog's "yyyyMMdd-hhmmss" as "yyyyMMdd_hhmmss"; empty when it is no date-time.
QString logStampFromGlogTime(const QString& glogTime);

// The in-between name of a glog file ("LOG_20240102-030405.123.log" becomes
// "X_LOG_20240102_030405.txt", or "X_ERROR_..." with the error mark); empty
// when the name does not split at "_" into exactly two parts.
QString interimLogName(const QString& glogFileName, bool errorMark);
