#include "stationfolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QSettings>
#include <QtCore/QThread>
#include <QtCore/QUuid>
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

QString binary(const char* name)
{
    return qntest::buildDir() + QStringLiteral("/bin/") + QLatin1String(name);
}

void endProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}  // namespace

QStringList recordRows(const QString& programDir, const QString& sql)
{
    QStringList rows;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(programDir).filePath(QStringLiteral("RECORD.db")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql)) {
                while (query.next()) {
                    QStringList columns;
                    for (int i = 0; i < query.record().count(); ++i)
                        columns << query.value(i).toString();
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
    if (_process)
        endProcess(*_process);
}

bool BoardSimulator::start(const QString& folder, const QString& stationIni)
{
    const QString info = QDir(folder).filePath(QStringLiteral("ioboard_sim.info"));
    _process = std::make_unique<QProcess>();
    _process->setProcessChannelMode(QProcess::MergedChannels);
    _process->setWorkingDirectory(folder);
    _process->start(binary("ioboard_sim"),
                    {QStringLiteral("--info-file"), info, QStringLiteral("--station-ini"), stationIni});
    if (!_process->waitForStarted(10000)) {
        _failure = QStringLiteral("ioboard_sim does not start: ") + _process->errorString();
        return false;
    }
    const bool up = qntest::waitFor(
        [&] { return QFileInfo(info).size() > 0 || _process->state() == QProcess::NotRunning; }, 10000);
    QFile file(info);
    if (!up || !file.open(QIODevice::ReadOnly)) {
        _failure = QStringLiteral("ioboard_sim wrote no info file: ") + QString::fromUtf8(_process->readAll());
        return false;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("control="))
            _controlPort = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
    }
    if (_controlPort == 0) {
        _failure = QStringLiteral("ioboard_sim gave no control port");
        return false;
    }
    return true;
}

QByteArray BoardSimulator::command(const QString& line) const
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), _controlPort);
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write(line.toUtf8() + '\n');
    socket.flush();
    QByteArray answer;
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
    if (_process)
        _output += _process->readAll();
    QList<int> words;
    for (const QByteArray& line : _output.split('\n')) {
        if (!line.startsWith("out "))
            continue;
        bool ok = false;
        const int word = line.mid(4).split(' ').value(0).toInt(&ok, 16);
        if (ok)
            words.append(word);
    }
    return words;
}

// ---- StationFolder ----

StationFolder::StationFolder(bool withBoard)
{
    if (!_dir.isValid()) {
        _failure = QStringLiteral("no temporary folder");
        return;
    }
    // TempProgramDir links the camera plug-ins; the pictures and translators
    // are what a real program folder holds beside them.
    _dir.linkBuildFolder(QStringLiteral("images"));
    _dir.linkBuildFolder(QStringLiteral("Translator"));
    QDir().mkpath(_dir.filePath(QStringLiteral("cnt_net/workspace")));

    QProcess generator;
    generator.setProcessChannelMode(QProcess::MergedChannels);
    generator.start(binary("defaults_generator"), {_dir.path()});
    if (!generator.waitForFinished(60000) || generator.exitStatus() != QProcess::NormalExit ||
        generator.exitCode() != 0) {
        _failure = QStringLiteral("defaults_generator failed: ") + QString::fromUtf8(generator.readAll());
        return;
    }
    // As an installation leaves them: the station's own copies of the
    // factory databases.
    for (const QString db : {QStringLiteral("PARAM.db"), QStringLiteral("SN.db")}) {
        if (!QFile::copy(_dir.filePath(QStringLiteral("paraGroup/default/") + db), _dir.filePath(db))) {
            _failure = QStringLiteral("cannot copy ") + db;
            return;
        }
    }

    // As scripts/run lays a desk folder out: the simulated camera plays the
    // station's camera, saved in its camera order, with one taught detection.
    QProcess teacher;
    teacher.setProcessChannelMode(QProcess::MergedChannels);
    teacher.start(binary("defaults_generator"), {QStringLiteral("--desk-detection"), _dir.path()});
    if (!teacher.waitForFinished(60000) || teacher.exitStatus() != QProcess::NormalExit ||
        teacher.exitCode() != 0) {
        _failure = QStringLiteral("defaults_generator --desk-detection failed: ") +
                   QString::fromUtf8(teacher.readAll());
        return;
    }

    _modbusPort = qntest::freeTcpPort();
    const QString ini = _dir.filePath(QLatin1String(StationSettings::kFileName));
    StationSettings settings(ini);
    const bool written =
        settings.setValue(QLatin1String(StationSettings::kMode), QStringLiteral("desk")) &&
        settings.setValue(QLatin1String(StationSettings::kModbusAddress), QStringLiteral("127.0.0.1")) &&
        settings.setValue(QLatin1String(StationSettings::kModbusPort), int(_modbusPort)) &&
        settings.setValue(QLatin1String(StationSettings::kHttpAddress), QStringLiteral("127.0.0.1")) &&
        settings.setValue(QLatin1String(StationSettings::kHttpPort), int(qntest::freeTcpPort())) &&
        // A board device that does not exist, inside the folder, until the
        // simulator puts its pseudo-terminal here.
        settings.setValue(QLatin1String(StationSettings::kSerialDevice),
                          _dir.filePath(QStringLiteral("no-board/ttyS%1")));
    if (!written) {
        _failure = QStringLiteral("cannot write ") + ini;
        return;
    }
    if (withBoard) {
        _board = std::make_unique<BoardSimulator>();
        if (!_board->start(_dir.path(), ini))
            _failure = _board->failure();
    }
}

StationFolder::~StationFolder()
{
    endProcess(_app);
}

bool StationFolder::startApplication(const QString& platform)
{
    _app.setProcessChannelMode(QProcess::MergedChannels);
    _app.setWorkingDirectory(_dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), QLatin1String(kOwnQtPlatforms));
    env.insert(QStringLiteral("QUARNEL_SIM_CAMERA_CONFIG"), _dir.filePath(QStringLiteral("simcamera/simcamera.json")));
    _app.setProcessEnvironment(env);
    _app.start(binary("application"), QStringList());
    return _app.waitForStarted(10000);
}

QByteArray StationFolder::log() const
{
    QByteArray text;
    const QDir logs(_dir.filePath(QStringLiteral("cnt_net/workspace/log")));
    for (const QString& name : logs.entryList({QStringLiteral("LOG_*")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += file.readAll();
    }
    return text;
}

bool StationFolder::waitForLog(const QByteArray& text, int timeoutMs)
{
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
    const QString name = QStringLiteral("stationfolder-params");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(filePath(QStringLiteral("PARAM.db")));
        QSqlQuery read(db);
        if (db.open() && read.exec(QStringLiteral("SELECT value FROM sysparam WHERE name = 'paramsjson'")) &&
            read.next()) {
            QJsonObject params = QJsonDocument::fromJson(read.value(0).toString().toUtf8()).object();
            read.finish();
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
    if (!ok)
        _failure = QStringLiteral("the system parameters of PARAM.db could not be changed");
    return ok;
}

}  // namespace apptest
