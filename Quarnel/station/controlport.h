#pragma once

#include <memory>

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

class IOThread;
class QextSerialBase;

// One machine I/O channel: last recorded level, time of its last change (ms
// since the epoch) and its name.
struct stru_IO_info
{
    int state = 0;
    qint64 time = 0;
    QString name;
};

// The station's view of the machine's inputs and outputs: the pending output
// word the detection cycle edits bit by bit (polarity and the special output
// rules applied), its publication to the I/O board thread, active edges of
// the inputs, the safety door, the channel names and one "io" record per
// change of an input or output. One instance (`gpControlIO`); GUI thread only.
class ControlPort : public QObject
{
    Q_OBJECT

public:
    static constexpr int kChannels = 8;
    // Outputs: 0 clamp cut, 1 ejector cut, 2 alarm, 3 spare (also the back output).
    static constexpr int kAlarmOutput = 2;
    static constexpr int kBackOutputBit = 3;
    // Input 1 is the safety door outside machine modes 1 and 2.
    static constexpr int kSafetyDoorInput = 1;
    // Output bits 0-8 carry outputs; machine output 9 of mode 3 is bit 8.
    static constexpr int kOutputBits = 9;

    ControlPort();
    // Stops the board thread (the station never ends it; tests do).
    ~ControlPort() override;

    QList<stru_IO_info> inputInfos;
    QList<stru_IO_info> outputInfos;
    bool lastInput[16] = {};
    int outWord = 0;
    int inWord = 0;
    IOThread* ioThread = nullptr;

    // Opens the serial port, names the channels, switches every output to its
    // inactive level and publishes the word. Once, from the main window.
    void init();
    // Starts the board thread with the port init() opened. Once, after the
    // main window was built.
    void InitIOThread();

    void IOSetOut(int index, int on);
    void IOResetAllOut();
    void IOFlashOut();
    // An output's raw bit; whether an input is active (its polarity applied).
    int IOState(int isOutput, int index) const;
    // 1 on the active edge of input `index` since its previous test.
    int IOInTrigger(int index);

    void setIOName(bool isInput, int index, QString name);
    void initIOName();
    // The detection cycle's sign of life for the board thread's watchdog.
    void updateThreadProtectTiming();

signals:
    // The published output word changed.
    void sigIOChange();
    void sigOutputChange(int outWord);

public slots:
    // One "io" record per input or output whose level differs from the one
    // recorded last.
    void insertRecord();
    // The board thread reported a new input word: copy it, record, run a
    // pass of the detection cycle.
    void slotInputChange();
    // A Modbus client's virtual inputs: the `mask` bits of the board's word
    // set to `levels`, then taken as slotInputChange takes a report.
    void setVirtualInputs(int mask, int levels);

private:
    void takeInputs(int word);
    static int polarity(const int* table, int index);
    bool isActiveInput(int index, int level) const;
    void checkSafetyDoor();
    QStringList changeTexts(QList<stru_IO_info>& channels, int word, qint64 now) const;

    std::unique_ptr<QextSerialBase> _port;  // from init() until the thread takes it
    int _publishedOut = 0;                  // word of the last publication that changed
};

// The machine I/O object, created by the main window.
extern ControlPort* gpControlIO;
