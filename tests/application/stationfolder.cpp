/*
 * Builds a throwaway program folder in which the station's `application` binary can run under
 * test. The StationFolder constructor writes the settings with writeTestSettings, lays the folder
 * out with layOutDeskFolder, and can then start a BoardSimulator, stopping at the first step that
 * fails. The simulator and the application run as child processes with merged output channels, and
 * endProcess stops them on destruction. BoardSimulator learns its TCP control port from a
 * key=value info file in the folder and reads output words from its child's output or from a log
 * file. Free functions read the glog files and RECORD.db rows while the program may still be
 * writing them.
 */
#include "stationfolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QUuid>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtNetwork/QTcpSocket>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <csignal>

#include "freeport.h"
#include "stationsettings.h"
#include "testsupport.h"
#include "waitfor.h"

namespace apptest {

namespace {

// Executables are taken from the test build's bin folder, so "ioboard_sim" becomes
// <buildDir>/bin/ioboard_sim.
QString binary(const char* name)
{
    return qntest::buildDir() + QStringLiteral("/bin/") + QLatin1String(name);
}

void endProcess(QProcess& process)
{
    // A process that never started, or that has already ended, is left alone.
    if (process.state() == QProcess::NotRunning)
        return;
    // terminate sends SIGTERM and allows up to 10 s. After that kill is sent with up to 5 s more,
    // and the result of that second wait is not checked.
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}  // namespace

QSize testScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, 1920x1080 is used so the layout step still gets a definite size.
    return screen ? screen->geometry().size() : QSize(1920, 1080);
}

bool writeTestSettings(const QString& folder, quint16 modbusPort, QString* failure)
{
    const QString ini = QDir(folder).filePath(QLatin1String(StationSettings::kFileName));
    StationSettings settings(ini);
    // The && chain stops at the first setValue that fails, so later keys stay unwritten. The HTTP
    // port is picked here, while the Modbus port comes from the caller, who keeps it.
    const bool written =
        settings.setValue(QLatin1String(StationSettings::kMode), QStringLiteral("desk")) &&
        settings.setValue(QLatin1String(StationSettings::kModbusAddress), QStringLiteral("127.0.0.1")) &&
        settings.setValue(QLatin1String(StationSettings::kModbusPort), int(modbusPort)) &&
        settings.setValue(QLatin1String(StationSettings::kHttpAddress), QStringLiteral("127.0.0.1")) &&
        settings.setValue(QLatin1String(StationSettings::kHttpPort), int(qntest::freeTcpPort())) &&
        // A board device that does not exist, inside the folder, until a
        // simulator puts its pseudo-terminal here.
        settings.setValue(QLatin1String(StationSettings::kSerialDevice),
                          QDir(folder).filePath(QStringLiteral("no-board/ttyS%1")));
    // `failure` is written only when a write fails, and it must not be null in that case.
    if (!written)
        *failure = QStringLiteral("cannot write ") + ini;
    return written;
}

bool layOutDeskFolder(const QString& folder, QString* failure, const QSize& screen)
{
    QProcess layout;
    layout.setProcessChannelMode(QProcess::MergedChannels);
    // Runs the repository's run script through bash in layout-only mode without building. It gets
    // this test build, the folder and the screen as WIDTHxHEIGHT, for example "1920x1080".
    layout.start(QStringLiteral("bash"),
                 {qntest::sourceDir() + QStringLiteral("/scripts/run"), QStringLiteral("--no-build"),
                  QStringLiteral("--layout-only"), QStringLiteral("--build"), qntest::buildDir(),
                  QStringLiteral("--program"), folder, QStringLiteral("--screen"),
                  QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height())});
    // Waits up to two minutes. A timeout, a crash and a non-zero exit all count as failure.
    const bool done = layout.waitForFinished(120000);
    // Because the channels are merged, the failure text holds stderr as well as stdout.
    const QString output = QString::fromUtf8(layout.readAll());
    if (!done || layout.exitStatus() != QProcess::NormalExit || layout.exitCode() != 0) {
        *failure = QStringLiteral("scripts/run --layout-only failed: ") + output;
        return false;
    }
    return true;
}

QStringList recordRows(const QString& programDir, const QString& sql)
{
    QStringList rows;
    // A new UUID for each call keeps repeated calls from colliding in Qt's global registry of
    // connection names.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(programDir).filePath(QStringLiteral("RECORD.db")));
        // The file is opened read-only with a 2 s busy timeout, so a look does not block on the
        // program writing the same file.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        // A file that cannot be opened, or a query that fails, gives an empty list, which looks
        // the same as a table with no rows.
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql)) {
                while (query.next()) {
                    QStringList columns;
                    for (int i = 0; i < query.record().count(); ++i)
                        columns << query.value(i).toString();
                    // A row of 1, "ok" and NULL becomes "1|ok|", because a NULL value converts to
                    // an empty string.
                    rows << columns.join(QLatin1Char('|'));
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// ---- BoardSimulator ----

BoardSimulator::~BoardSimulator()
{
    // Only start() sets _process, so a simulator reached through attach() is not stopped here.
    if (_process)
        endProcess(*_process);
}

bool BoardSimulator::start(const QString& folder, const QString& stationIni)
{
    const QString info = QDir(folder).filePath(QStringLiteral("ioboard_sim.info"));
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::MergedChannels);
    _process->setWorkingDirectory(folder);
    // The simulator runs in the folder. It is told where to write its info file and which settings
    // file gets its pseudo-terminal.
    _process->start(binary("ioboard_sim"),
                    {QStringLiteral("--info-file"), info, QStringLiteral("--station-ini"), stationIni});
    if (!_process->waitForStarted(10000)) {
        _failure = QStringLiteral("ioboard_sim does not start: ") + _process->errorString();
        return false;
    }
    // Waits up to 10 s until the info file has content or the simulator has exited. An early exit
    // ends the wait at once, and readInfo then decides the outcome.
    const bool up = qntest::waitFor(
        [&] { return QFileInfo(info).size() > 0 || _process->state() == QProcess::NotRunning; }, 10000);
    if (!up || !readInfo(info)) {
        _failure = QStringLiteral("ioboard_sim wrote no control port: ") + QString::fromUtf8(_process->readAll());
        return false;
    }
    return true;
}

bool BoardSimulator::attach(const QString& folder)
{
    // The log path is set before the info check, so outputWords uses it even when attach fails.
    _logFile = QDir(folder).filePath(QStringLiteral("ioboard_sim.log"));
    if (!readInfo(QDir(folder).filePath(QStringLiteral("ioboard_sim.info")))) {
        _failure = QStringLiteral("no simulator's control port in ") + folder;
        return false;
    }
    return true;
}

bool BoardSimulator::readInfo(const QString& info)
{
    QFile file(info);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("control="))
            _controlPort = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
    }
    return _controlPort != 0;
}

QByteArray BoardSimulator::command(const QString& line) const
{
    QTcpSocket socket;
    // Every command opens its own connection and gets an empty answer if no connection is made
    // within 5 s.
    socket.connectToHost(QStringLiteral("127.0.0.1"), _controlPort);
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write(line.toUtf8() + '\n');
    socket.flush();
    QByteArray answer;
    // Reads in 10 ms steps, adding to `answer` until a newline arrives or 5 s pass. Only the first
    // line is returned, trimmed, and anything after it is dropped.
    const bool got = qntest::waitFor(
        [&] {
            socket.waitForReadyRead(10);
            answer += socket.readAll();
            return answer.contains('\n');
        },
        5000);
    return got ? answer.left(answer.indexOf('\n')).trimmed() : QByteArray();
}

QList<int> BoardSimulator::outputWords()
{
    // For its own child, output builds up across calls, because readAll removes what it returns.
    // When attached, the whole log is read again and replaces _output.
    if (_process) {
        _output += _process->readAll();
    } else {
        QFile log(_logFile);
        if (log.open(QIODevice::ReadOnly))
            _output = log.readAll();
    }
    QList<int> words;
    for (const QByteArray& line : _output.split('\n')) {
        if (!line.startsWith("out "))
            continue;
        bool ok = false;
        // "out 1f 0" gives 0x1f = 31: the first space-separated field after the four-character
        // prefix is parsed as hex. Lines whose field does not parse are skipped.
        const int word = line.mid(4).split(' ').value(0).toInt(&ok, 16);
        if (ok)
            words.append(word);
    }
    return words;
}

// ---- StationFolder ----

StationFolder::StationFolder(bool withBoard)
{
    // Each step records its first failure in _failure, which isValid() reports, and returns. Later
    // steps then never run.
    if (!_dir.isValid()) {
        _failure = QStringLiteral("no temporary folder");
        return;
    }

    // The Modbus port is kept in _modbusPort so tests can reach the program through modbusPort().
    _modbusPort = qntest::freeTcpPort();
    QString failure;
    if (!writeTestSettings(_dir.path(), _modbusPort, &failure)) {
        _failure = failure;
        return;
    }

    // The folder as scripts/run lays a desk folder out: factory databases
    // and the station's copies, pictures, translators, plug-ins, the taught
    // detection on the simulated camera (for this test's screen) and the
    // stand-in root.
    if (!layOutDeskFolder(_dir.path(), &failure)) {
        _failure = failure;
        return;
    }
    // The board starts after the layout, so it writes its pseudo-terminal into the settings that
    // the layout kept.
    if (withBoard) {
        _board = std::make_unique<BoardSimulator>();
        if (!_board->start(_dir.path(), _dir.filePath(QLatin1String(StationSettings::kFileName))))
            _failure = _board->failure();
    }
}

StationFolder::~StationFolder()
{
    // After this body, members are destroyed in reverse order of declaration: the application
    // process, then the board simulator, then the temporary folder.
    endProcess(_app);
}

bool StationFolder::startApplication(const QString& platform)
{
    _app.setProcessChannelMode(QProcess::MergedChannels);
    _app.setWorkingDirectory(_dir.path());
    // The child environment gets the chosen platform plug-in, the station Qt's platform folder,
    // and the simulated camera configuration inside this folder.
    QProcessEnvironment env = qntest::childEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), QLatin1String(kOwnQtPlatforms));
    env.insert(QStringLiteral("QUARNEL_SIM_CAMERA_CONFIG"), _dir.filePath(QStringLiteral("simcamera/simcamera.json")));
    _app.setProcessEnvironment(env);
    _app.start(binary("application"), QStringList());
    // True means only that the process started, not that start-up has finished; waitForLog is for
    // that.
    return _app.waitForStarted(10000);
}

QByteArray StationFolder::log() const
{
    return programLog(_dir.path());
}

QByteArray programLog(const QString& folder)
{
    QByteArray text;
    // glog files named LOG_* in cnt_net/workspace/log are joined in name order. A missing folder
    // gives an empty result.
    const QDir logs(QDir(folder).filePath(QStringLiteral("cnt_net/workspace/log")));
    for (const QString& name : logs.entryList({QStringLiteral("LOG_*")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}

bool StationFolder::waitForLog(const QByteArray& text, int timeoutMs)
{
    // The wait stops early when the program exits. The final check then tells "found" apart from
    // "exited without it", so text logged before the exit still counts.
    return qntest::waitFor(
        [&] { return _app.state() == QProcess::NotRunning || log().contains(text); }, timeoutMs) &&
           log().contains(text);
}

bool StationFolder::stopApplication(int timeoutMs)
{
    if (_app.state() == QProcess::NotRunning)
        return false;
    ::kill(static_cast<pid_t>(_app.processId()), SIGTERM);
    if (!_app.waitForFinished(timeoutMs))
        return false;
    return _app.exitStatus() == QProcess::NormalExit && _app.exitCode() == 0;
}

bool StationFolder::editParams(const std::function<void(QJsonObject&)>& edit)
{
    // Every call reuses this connection name, and the removeDatabase at the end frees it for the
    // next call.
    const QString name = QStringLiteral("stationfolder-params");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(filePath(QStringLiteral("PARAM.db")));
        QSqlQuery read(db);
        // Reads the one paramsjson row. finish() ends the read before the update on the same
        // connection.
        if (db.open() && read.exec(QStringLiteral("SELECT value FROM sysparam WHERE name = 'paramsjson'")) &&
            read.next()) {
            QJsonObject params = QJsonDocument::fromJson(read.value(0).toString().toUtf8()).object();
            read.finish();
            // An empty or unparsable object counts as failure, and `edit` is then never called.
            if (!params.isEmpty()) {
                edit(params);
                QSqlQuery write(db);
                write.prepare(QStringLiteral("UPDATE sysparam SET value = ? WHERE name = 'paramsjson'"));
                write.addBindValue(QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Indented)));
                ok = write.exec();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    // _failure is set only on failure, so a later success does not clear an earlier failure.
    if (!ok)
        _failure = QStringLiteral("the system parameters of PARAM.db could not be changed");
    return ok;
}

}  // namespace apptest
