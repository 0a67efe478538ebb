#pragma once

// The main window with the station's I/O board: the board simulator on a
// pseudo-terminal behind the real serial link and I/O thread. Every output
// word the board receives is kept; results are read back from "RECORD.db"
// when the station's own record writer is in use.

#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "ioboardsim.h"
#include "windowtestsupport.h"

namespace wintest {

// Long enough for a board poll to see both levels of a pulse.
constexpr int kPulseMs = 150;

// Outputs 0-3 as bits of the board's output word.
constexpr int kClamp = 0x001;    // output 0: the mould may not close
constexpr int kEjector = 0x002;  // output 1: the ejector may not move
constexpr int kAlarm = 0x004;    // output 2
constexpr int kSpare = 0x008;    // output 3
constexpr int kMachineOutputs = 0x00F;

// The "run" record of an NG alarm raised by these cameras (from 1).
QString alarmText(std::initializer_list<int> cameras);

class BoardWindowTest : public WindowTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the window over the cameras chosen before (on `modbus`, the
    // fixture's register banks when null) and starts its board thread;
    // returns once the board is polled. Null when the window could not be
    // built.
    ZoReDavoro* startWithBoard(ModbusRegistersApi* modbus = nullptr);
    // The window and its camera manager go, inputs at rest: the next start
    // begins afresh.
    void dropWindow();
    // The station's record writer on "RECORD.db" in place of the fixture's
    // record double; the tests keep their own parameter sets.
    void useRecordDatabase();
    // Waits until outputs 0-3 rest at `restWord` and, unless the cameras
    // are triggered, every camera has a frame to measure; then forgets the
    // words seen so far.
    void waitAtRest(int restWord = 0);

    void setInput(int input, bool closed);
    void pulse(int input, int ms = kPulseMs);
    bool boardShows(int mask, int value, int timeoutMs = 5000);
    // Every output word the board received since the last clear.
    std::vector<int> words();
    void clearWords();
    bool boardSaw(int mask, int value);
    // When the board first received a word with (word & mask) == value at or
    // after `since`, by its own clock: a slow test thread sees it late.
    std::optional<IoBoardSim::Clock::time_point> boardSawAt(int mask, int value,
                                                            IoBoardSim::Clock::time_point since);
    static qint64 msBetween(IoBoardSim::Clock::time_point from, IoBoardSim::Clock::time_point to);

    // Rows of the `sql` statements (";"-separated) on "RECORD.db", columns
    // joined by "|"; waits while the record writer holds the file.
    QStringList rows(const QString& sql);
    // "detect|camera|result", detection and camera counted from 1.
    QStringList detectRows();
    bool waitDetectRows(int count, int timeoutMs = 5000);
    QStringList runRecords();
    // One detection's rows in camera order: 't' OK, 'f' NG per camera.
    static QStringList detection(int detect, const QString& results);

    // A temperature ROI between 10 and 40 degrees on detection `detect` of
    // camera `cameraIndex`, measured hot (NG) until setHot says otherwise.
    void addFailingRoi(int cameraIndex, int detect, int ngOutput = 0);
    // Every ROI of the detection measures 90 (NG) or 25 (OK) degrees.
    void setHot(int cameraIndex, int detect, bool hot);
    // A defect ROI round the place of a stuck part on detection `detect` of
    // camera `cameraIndex`, trained on the good picture the camera serves now.
    void addDefectRoi(int cameraIndex, int detect);
    // The picture the simulated camera serves (SimCameraProtocol::kImage*).
    void serveImage(int cameraIndex, int image);

    IoBoardSim board;

private:
    QMutex _wordsMutex;
    std::vector<std::pair<int, IoBoardSim::Clock::time_point>> _words;
};

}  // namespace wintest
