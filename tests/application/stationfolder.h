#pragma once

// A program folder the real `application` can start in, on a desk, laid out
// by scripts/run's own layout step: the factory databases, the built
// pictures, translators and camera plug-ins, the taught detection (the
// simulated camera playing the station's camera) and the stand-in root; and
// a "station.ini" that keeps it in desk mode with Modbus on a free loopback
// port and the I/O board on a pseudo-terminal of the simulator (or on a
// device path inside the folder that does not exist). Nothing of the machine
// running the test is touched.

#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

#include "tempprogramdir.h"

namespace apptest {

// The platform plug-in folder of the station's own Qt: told to look there,
// start-up waits for no network card or camera.
constexpr const char* kOwnQtPlatforms = "/opt/Qt5.15.7/plugins/platforms";

// The I/O board simulator program (tools/ioboard_sim) on a pseudo-terminal.
class BoardSimulator
{
public:
    BoardSimulator() = default;
    ~BoardSimulator();
    BoardSimulator(const BoardSimulator&) = delete;
    BoardSimulator& operator=(const BoardSimulator&) = delete;

    // Starts it and lets it write its pseudo-terminal into `stationIni`.
    bool start(const QString& folder, const QString& stationIni);
    // Talks to the one scripts/run started for `folder`, through its
    // "ioboard_sim.info"; its output words come from "ioboard_sim.log".
    bool attach(const QString& folder);
    // One control command ("set 1", "state"); its answer line, empty on failure.
    QByteArray command(const QString& line) const;
    // Every output word the station set so far, in order.
    QList<int> outputWords();
    QString failure() const { return _failure; }

private:
    bool readInfo(const QString& info);

    std::unique_ptr<QProcess> _process;
    QString _logFile;
    quint16 _controlPort = 0;
    QByteArray _output;
    QString _failure;
};

// The screen this test runs on (1920x1080 without one): a station started by
// the test gets the same.
QSize testScreen();

// The settings a test's program folder starts with (the layout keeps them):
// desk mode, Modbus on 127.0.0.1 at `modbusPort`, HTTP on a free loopback
// port, the board on a device path inside the folder until a simulator puts
// its pseudo-terminal there. False with the reason in `failure`.
bool writeTestSettings(const QString& folder, quint16 modbusPort, QString* failure);

// scripts/run's layout step on `folder`, with the build of these tests and
// the desk detection taught for `screen`; false with the output in `failure`.
bool layOutDeskFolder(const QString& folder, QString* failure, const QSize& screen = testScreen());

// Everything glog wrote in the program folder so far.
QByteArray programLog(const QString& folder);

// Rows of a RECORD.db table of the folder, each as its columns joined by "|";
// the program keeps writing, so the file is opened read-only for each look.
QStringList recordRows(const QString& programDir, const QString& sql);

class StationFolder
{
public:
    // Lays the folder out; `withBoard` starts the board simulator for it.
    explicit StationFolder(bool withBoard);
    ~StationFolder();

    bool isValid() const { return _failure.isEmpty(); }
    QString failure() const { return _failure; }
    QString path() const { return _dir.path(); }
    QString filePath(const QString& relative) const { return _dir.filePath(relative); }
    bool writeFile(const QString& relative, const QByteArray& content) const
    {
        return _dir.writeFile(relative, content);
    }
    // Changes the system parameters of the folder's "PARAM.db" before the
    // program starts; false, with the reason in failure(), when they could
    // not be read or written back.
    bool editParams(const std::function<void(QJsonObject&)>& edit);
    quint16 modbusPort() const { return _modbusPort; }
    BoardSimulator* board() { return _board.get(); }

    // Starts the program in the folder. The platform plug-in path of the
    // station's own Qt tells start-up not to wait for network cards and
    // cameras; Qt finds its own plug-ins when that folder is missing.
    bool startApplication(const QString& platform);
    QProcess& application() { return _app; }
    // Everything glog wrote so far.
    QByteArray log() const;
    // Waits for `text` in the log (the program still running).
    bool waitForLog(const QByteArray& text, int timeoutMs);
    // Stops the program with SIGTERM, the service manager's way; true when
    // it ended with exit code 0 within the time.
    bool stopApplication(int timeoutMs = 60000);

private:
    qntest::TempProgramDir _dir;
    quint16 _modbusPort = 0;
    std::unique_ptr<BoardSimulator> _board;
    QProcess _app;
    QString _failure;
};

}  // namespace apptest
