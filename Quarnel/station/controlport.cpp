/*
 * Keeps the station's copy of the machine's input and output words and moves them between the
 * detection cycle and the I/O board thread. IOSetOut edits the pending output word bit by bit
 * after the polarity, alarm-shield and back-output rules. IOFlashOut copies that word under
 * pMutexIO into gDataOut and, only when it differs from the last published word, wakes the board
 * thread and emits the change signals. Input words arrive through slotInputChange or
 * setVirtualInputs, are stored in inWord, recorded by insertRecord and then drive one pass of the
 * machine window. init() must run before InitIOThread(), which takes the port init() opened.
 */
#include "controlport.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

#include "globals.h"
#include "iolog.h"
#include "iothread.h"
#include "machinewindowapi.h"
#include "mainio.h"
#include "posix_qextserialport.h"
#include "recordsinkapi.h"
#include "stationclock.h"
#include "wizardpara.h"

ControlPort* gpControlIO = nullptr;

ControlPort::ControlPort()
    : QObject(nullptr)
{
}

ControlPort::~ControlPort()
{
    if (ioThread) {
        ioThread->stop();
        delete ioThread;
        ioThread = nullptr;
    }
}

void ControlPort::init()
{
    // Start-up makes the lock before the main window; a station built
    // without it must still not race on the words.
    if (!pMutexIO)
        pMutexIO = new QMutex;
    outWord = 0;
    inWord = 0;
    gIOID = 1;
    _port = ComInit();

    const qint64 now = StationClock::currentMSecsSinceEpoch();
    inputInfos.clear();
    outputInfos.clear();
    // Each channel starts at level 0 with its change time set to now, so a channel's first record
    // reports the time since init().
    for (int i = 0; i < kChannels; ++i) {
        inputInfos.append({0, now, tr("输入%1").arg(i + 1)});
        outputInfos.append({0, now, tr("输出%1").arg(i + 1)});
    }
    // Machine mode 3 also triggers on machine input 9; its changes are recorded too.
    if (gpWPara->sysFun == 3)
        inputInfos.append({0, now, tr("输入%1").arg(kChannels + 1)});
    initIOName();
    // DirectConnection runs insertRecord inside each emit of sigIOChange, before sigOutputChange
    // goes out. UniqueConnection keeps a repeated init() from adding a second connection.
    connect(this, &ControlPort::sigIOChange, this, &ControlPort::insertRecord,
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    // Resetting before the flash publishes the inactive levels. Because _publishedOut starts at 0,
    // the signals fire here only if some output has inverted polarity.
    IOResetAllOut();
    IOFlashOut();
}

void ControlPort::InitIOThread()
{
    // A second call returns here, because the port was already moved into the first thread.
    if (ioThread)
        return;
    ioThread = new IOThread(std::move(_port));
    // Queued: the handler runs on this object's (the GUI) thread.
    connect(ioThread, &IOThread::sigIOChange, this, &ControlPort::slotInputChange);
    ioThread->start(QThread::InheritPriority);
}

int ControlPort::polarity(const int* table, int index)
{
    // An index outside the table reads as normal polarity (0); a nonzero entry means inverted.
    return (index >= 0 && index < WizardPara::kInputs && table[index] != 0) ? 1 : 0;
}

bool ControlPort::isActiveInput(int index, int level) const
{
    // An inverted input is active when its line reads 0, a normal one when it reads nonzero. For
    // example, trigIn[1] = 1 and level 0 give active.
    return polarity(gpWPara->trigIn, index) ? level == 0 : level != 0;
}

void ControlPort::IOSetOut(int index, int on)
{
    if (index < 0 || index >= kOutputBits)
        return;
    const WizardPara& p = *gpWPara;
    // With the alarm shielded, only switching the alarm output on is refused; switching it off
    // still passes.
    if (p.isShieldAlarm && index == kAlarmOutput && on != 0)
        return;
    // This is the physical level: inverted polarity writes 0 for on and 1 for off. For example,
    // trigOut[2] = 1 and on = 1 give level 0, so the bit is cleared.
    const int level = polarity(p.trigOut, index) ? (on ? 0 : 1) : (on ? 1 : 0);
    auto write = [this, level](int bit) {
        if (level)
            outWord |= 1 << bit;
        else
            outWord &= ~(1 << bit);
    };
    // isUseBackOut is a 1-based output number, so 0 matches no index. That output is carried on
    // bit 3, and with isSyncBackOut its own bit also gets the level, which comes from the output's
    // polarity, not bit 3's.
    if (index == p.isUseBackOut - 1) {
        write(kBackOutputBit);
        if (p.isSyncBackOut)
            write(index);
    } else {
        write(index);
    }
}

void ControlPort::IOResetAllOut()
{
    // Every output carried on the wire, bit 8 (mode 3's output 9) included.
    for (int i = 0; i < kOutputBits; ++i) {
        // The inactive level is 1 for an inverted output and 0 for a normal one.
        if (polarity(gpWPara->trigOut, i))
            outWord |= 1 << i;
        else
            outWord &= ~(1 << i);
    }
}

void ControlPort::IOFlashOut()
{
    {
        // gDataOut is written under pMutexIO on every call, even when the word is unchanged.
        QMutexLocker lock(pMutexIO);
        gDataOut = outWord;
    }
    // An unchanged word stops here, so repeated flashes emit no signals and add no records.
    if (outWord == _publishedOut)
        return;
    _publishedOut = outWord;
    // The board link sends the word at once; the records and the Modbus
    // mirror below do not hold it up.
    if (ioThread)
        ioThread->outputsChanged();
    emit sigIOChange();
    emit sigOutputChange(outWord);
}

int ControlPort::IOState(int isOutput, int index) const
{
    if (index < 0 || index >= kOutputBits)
        return 0;
    if (isOutput)
        return (outWord >> index) & 1;
    return isActiveInput(index, (inWord >> index) & 1) ? 1 : 0;
}

int ControlPort::IOInTrigger(int index)
{
    // lastInput has 16 entries, so a negative index or one of 16 and above never triggers.
    if (index < 0 || index >= 16)
        return 0;
    const int now = (inWord >> index) & 1;
    const int before = lastInput[index] ? 1 : 0;
    const bool inverted = polarity(gpWPara->trigIn, index) != 0;
    // A normal input triggers on 0→1 and an inverted one on 1→0. For example, inverted, before 1
    // and now 0 give 1.
    const int result = (!inverted && before == 0 && now == 1) || (inverted && before == 1 && now == 0);
    // checkSafetyDoor reads the door's lastInput before the line below overwrites it. So even a
    // test of input 1 itself still compares against the door's previous level.
    checkSafetyDoor();
    lastInput[index] = now != 0;
    return result;
}

void ControlPort::checkSafetyDoor()
{
    // Where twoSided() holds, input 1 is no door and nothing happens.
    if (gpWPara->twoSided())
        return;
    const int before = lastInput[kSafetyDoorInput] ? 1 : 0;
    const int now = (inWord >> kSafetyDoorInput) & 1;
    // Only a change of the door input from active, at its last tested level, to inactive in the
    // current word acts.
    if (!isActiveInput(kSafetyDoorInput, before) || isActiveInput(kSafetyDoorInput, now))
        return;
    // The alarm output goes off when the door opens, whatever its polarity.
    const int alarmLevel = (outWord >> kAlarmOutput) & 1;
    // The alarm's on state is read back from its raw bit through the same polarity IOSetOut used
    // to write it.
    const bool alarmOn = polarity(gpWPara->trigOut, kAlarmOutput) ? alarmLevel == 0 : alarmLevel == 1;
    if (alarmOn)
        IOSetOut(kAlarmOutput, 0);
    // The word is flashed even when the alarm was already off, and gisSafeDoorOpen is raised on
    // every such change.
    IOFlashOut();
    gisSafeDoorOpen = true;
}

void ControlPort::setIOName(bool isInput, int index, QString name)
{
    QList<stru_IO_info>& channels = isInput ? inputInfos : outputInfos;
    // An index beyond the list is ignored, so naming input 9 outside mode 3 does nothing.
    if (index < 0 || index >= channels.size())
        return;
    channels[index].name = name;
}

void ControlPort::initIOName()
{
    // Mode 3 names 9 inputs from gaName[0..8] and 8 outputs from gaName[9..16]. Other modes rename
    // only the first 4 of each, from gaName[0..3] and gaName[4..7], and leave the rest as init()
    // named them.
    if (gpWPara->sysFun == 3) {
        for (int i = 0; i < kChannels; ++i) {
            setIOName(true, i, gaName[i]);
            setIOName(false, i, gaName[9 + i]);
        }
        setIOName(true, kChannels, gaName[kChannels]);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        setIOName(true, i, gaName[i]);
        setIOName(false, i, gaName[4 + i]);
    }
}

void ControlPort::updateThreadProtectTiming()
{
    if (ioThread)
        ioThread->refreshHeartbeat();
}

// Bit i of word is compared with each channel's recorded level. On a difference, one text gives
// the time the old level lasted and the channel's timer restarts. Channels beyond the word's set
// bits read 0. For example, state 0 since now − 2500 ms and bit 1 give " 2.5" seconds (width 4,
// one decimal).
QStringList ControlPort::changeTexts(QList<stru_IO_info>& channels, int word, qint64 now) const
{
    QStringList texts;
    for (int i = 0; i < channels.size(); ++i) {
        stru_IO_info& channel = channels[i];
        const int level = (word >> i) & 1;
        if (level != channel.state) {
            const QString before = channel.state ? tr("闭合") : tr("断开");
            const QString after = level ? tr("闭合") : tr("断开");
            const QString seconds = QStringLiteral("%1").arg((now - channel.time) / 1000.0, 4, 'f', 1);
            texts << tr("%1由%2转为%3，%2的持续时间为%4秒").arg(channel.name, before, after, seconds);
            channel.time = now;
        }
        channel.state = level;
    }
    return texts;
}

void ControlPort::insertRecord()
{
    // One time stamp serves both lists, so an input and an output changing together report the
    // same moment.
    const qint64 now = StationClock::currentMSecsSinceEpoch();
    QStringList texts = changeTexts(inputInfos, inWord, now);
    texts += changeTexts(outputInfos, outWord, now);
    if (texts.isEmpty())
        return;
    // Without a record sink the texts only reach the warning log. The channel states are already
    // updated, so these changes are not reported again.
    if (RecordSinkApi* sink = RecordSinkApi::instance())
        sink->InsertRecord(texts, QStringLiteral("io"));
    else
        qCWarning(lcIoBoard) << "io records lost, no record log:" << texts;
}

void ControlPort::slotInputChange()
{
    int word = 0;
    {
        // The queued signal carries no word; each call reads gDataIn as it stands now, so close
        // reports can both see the latest word.
        QMutexLocker lock(pMutexIO);
        word = gDataIn;
    }
    takeInputs(word);
}

void ControlPort::setVirtualInputs(int mask, int levels)
{
    int word = 0;
    {
        QMutexLocker lock(pMutexIO);
        // Only the mask bits are replaced. For example, gDataIn 0b0101, mask 0b0011 and levels
        // 0b0010 give 0b0110.
        gDataIn = (gDataIn & ~mask) | (levels & mask);
        word = gDataIn;
    }
    // The word as written: the board's next answer puts the machine's own
    // word back into gDataIn, and a client's edge read after that is lost.
    if (ioThread)
        takeInputs(word);
}

void ControlPort::takeInputs(int word)
{
    // inWord must hold the new word before insertRecord compares against it.
    inWord = word;
    insertRecord();
    if (MachineWindowApi* window = MachineWindowApi::instance())
        window->Run();
}
