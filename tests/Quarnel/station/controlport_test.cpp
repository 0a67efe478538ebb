// The machine I/O object: outputs with polarity and the special rules,
// publication, input edges, the safety door, channel names and the "io"
// records; and the lamp, backlight and exit helpers beside it.
#include <functional>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include "controlport.h"
#include "iotestsupport.h"
#include "iothread.h"
#include "mainio.h"
#include "stationclock.h"
#include "waitfor.h"

namespace {

// The fixture freezes the station clock and names the first eight channels. para and records come
// from iotest::IoTest, and each test gets a fresh ControlPort.
class MachineIo : public iotest::IoTest
{
protected:
    void SetUp() override
    {
        iotest::IoTest::SetUp();
        // With the clock fixed, durations in "io" records change only through
        // StationClock::advance.
        StationClock::setOverride(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 45)));
        const char* names[] = {"开模终止", "安全门", "顶退终止", "备用输入",
                               "锁模", "顶针", "报警", "备用输出"};
        // In the default mode entries 0-3 name inputs and 4-7 name outputs, as
        // ChannelNamesComeFromTheNameTableByMode shows.
        for (int i = 0; i < 8; ++i)
            gaName[i] = QString::fromUtf8(names[i]);
    }

    QStringList ioTexts() const
    {
        QStringList out;
        for (const auto& r : records.records()) {
            // Every record this fixture collects must be of type "io".
            EXPECT_EQ(r.type, QStringLiteral("io"));
            out << r.text;
        }
        return out;
    }

    ControlPort port;
};

}  // namespace

TEST_F(MachineIo, SwitchingAnOutputHonoursPolarityAndTheSpecialRules)
{
    struct Case
    {
        const char* name;
        std::function<void(WizardPara&)> setup;
        int startWord;
        int index;
        int on;
        int expected;
    };
    // trigOut[i] = 1 inverts output i. isUseBackOut = 2 ties output 1 to bit 3 and isUseBackOut =
    // 1 ties output 0, which keeps trigOut[0]'s polarity; with isSyncBackOut the output's own bit
    // moves too, so 0x00F loses bits 1 and 3 to give 0x005. isShieldAlarm blocks only switching
    // output 2 on. Index 8 is bit 8, while 9 and -1 change nothing.
    const Case cases[] = {
        {"normal output on", [](WizardPara&) {}, 0x000, 0, 1, 0x001},
        {"normal output off", [](WizardPara&) {}, 0x0FF, 5, 0, 0x0DF},
        {"inverted output on clears its bit", [](WizardPara& p) { p.trigOut[1] = 1; }, 0x002, 1, 1, 0x000},
        {"inverted output off sets its bit", [](WizardPara& p) { p.trigOut[1] = 1; }, 0x000, 1, 0, 0x002},
        {"back output drives bit 3 only",
         [](WizardPara& p) { p.isUseBackOut = 2; }, 0x000, 1, 1, 0x008},
        {"back output in sync drives both",
         [](WizardPara& p) { p.isUseBackOut = 2; p.isSyncBackOut = 1; }, 0x000, 1, 1, 0x00A},
        {"back output off in sync clears both",
         [](WizardPara& p) { p.isUseBackOut = 2; p.isSyncBackOut = 1; }, 0x00F, 1, 0, 0x005},
        {"back output takes its own polarity",
         [](WizardPara& p) { p.isUseBackOut = 1; p.trigOut[0] = 1; }, 0x008, 0, 1, 0x000},
        {"other outputs ignore the back output",
         [](WizardPara& p) { p.isUseBackOut = 2; }, 0x000, 0, 1, 0x001},
        {"shielded alarm does not switch on", [](WizardPara& p) { p.isShieldAlarm = 1; }, 0x000, 2, 1, 0x000},
        {"shielded alarm still switches off", [](WizardPara& p) { p.isShieldAlarm = 1; }, 0x004, 2, 0, 0x000},
        {"shield leaves other outputs alone", [](WizardPara& p) { p.isShieldAlarm = 1; }, 0x000, 1, 1, 0x002},
        {"machine output 9 of mode 3", [](WizardPara&) {}, 0x000, 8, 1, 0x100},
        {"no such output", [](WizardPara&) {}, 0x001, 9, 1, 0x001},
        {"negative index", [](WizardPara&) {}, 0x001, -1, 1, 0x001},
    };
    for (const Case& c : cases) {
        // Resetting the parameters per case keeps one case's setup out of the next.
        para = WizardPara();
        c.setup(para);
        port.outWord = c.startWord;
        port.IOSetOut(c.index, c.on);
        EXPECT_EQ(port.outWord, c.expected) << c.name;
    }
}

TEST_F(MachineIo, ResetPutsEveryOutputAtItsInactiveLevel)
{
    // From 0x0FA every bit is cleared except those of the inverted outputs 0, 2 and 8: 0x001 |
    // 0x004 | 0x100 = 0x105. IOState(1, i) then gives the raw bit, 1 for output 0 and 0 for output
    // 1.
    for (int i : {0, 2, 8})
        para.trigOut[i] = 1;
    para.isShieldAlarm = 1;  // the reset ignores the special rules
    para.isUseBackOut = 1;
    port.outWord = 0x0FA;
    port.IOResetAllOut();
    EXPECT_EQ(port.outWord, 0x105);
    EXPECT_EQ(port.IOState(1, 0), 1);
    EXPECT_EQ(port.IOState(1, 1), 0);
}

TEST_F(MachineIo, PublishingSignalsAndRecordsOnlyChanges)
{
    port.init();
    QSignalSpy published(&port, &ControlPort::sigIOChange);
    QSignalSpy words(&port, &ControlPort::sigOutputChange);
    const int before = records.records().size();

    port.IOFlashOut();  // unchanged
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(records.records().size(), before);

    port.IOSetOut(0, 1);
    port.IOSetOut(2, 1);
    // IOSetOut only changes outWord; gDataOut follows at IOFlashOut.
    EXPECT_EQ(gDataOut, 0);  // nothing before publication
    port.IOFlashOut();
    EXPECT_EQ(gDataOut, 0x005);
    ASSERT_EQ(published.count(), 1);
    ASSERT_EQ(words.count(), 1);
    EXPECT_EQ(words.at(0).at(0).toInt(), 0x005);
    // One record per changed output, here outputs 0 and 2.
    EXPECT_EQ(records.records().size(), before + 2);

    port.IOFlashOut();
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(records.records().size(), before + 2);
}

TEST_F(MachineIo, InitSwitchesOutputsOffAndRecordsInvertedOnes)
{
    para.trigOut[1] = 1;
    para.trigOut[3] = 1;
    gDataOut = 0x3FF;
    // Init replaces the stale 0x3FF with every output inactive; the inverted outputs 1 and 3 give
    // 0x002 | 0x008 = 0x00A.
    port.init();
    EXPECT_EQ(gIOID, 1);
    EXPECT_EQ(port.outWord, 0x00A);
    EXPECT_EQ(gDataOut, 0x00A);
    // Recorded levels start at 0, so the two inverted outputs are changes.
    EXPECT_EQ(ioTexts(), (QStringList{"顶针由断开转为闭合，断开的持续时间为 0.0秒",
                                      "备用输出由断开转为闭合，断开的持续时间为 0.0秒"}));
    EXPECT_EQ(port.inputInfos.size(), 8);
    EXPECT_EQ(port.outputInfos.size(), 8);
}

TEST_F(MachineIo, RecordTextsGiveNamesLevelsAndDurations)
{
    port.init();
    struct Step
    {
        const char* name;
        qint64 advanceMs;
        int inputs;
        std::function<void(ControlPort&)> outputs;
        QStringList texts;
    };
    // Durations run from the channel's last change. Input 0 closes at 1.0 s and opens at 3.5 s
    // (2.5 s closed); input 1 and output 6 change at 3.54 s, shown as 3.5. The number has one
    // decimal and at least four characters, so 1.0 gains a leading space and 123.5 is printed
    // whole. Output 6 maps past the eight names set here and takes its numbered default. Inputs 9
    // and 10 lie beyond the eight channels in inputInfos.
    const Step steps[] = {
        {"input 1 closes after 1 s", 1000, 0x001, [](ControlPort&) {},
         {"开模终止由断开转为闭合，断开的持续时间为 1.0秒"}},
        {"input closed 2.5 s opens", 2500, 0x000, [](ControlPort&) {},
         {"开模终止由闭合转为断开，闭合的持续时间为 2.5秒"}},
        {"input and output in one record call", 40, 0x002,
         [](ControlPort& p) { p.IOSetOut(6, 1); },
         {"安全门由断开转为闭合，断开的持续时间为 3.5秒", "输出7由断开转为闭合，断开的持续时间为 3.5秒"}},
        {"long duration is not cut", 123456, 0x000, [](ControlPort&) {},
         {"安全门由闭合转为断开，闭合的持续时间为123.5秒"}},
        {"nothing changed", 10, 0x000, [](ControlPort&) {}, {}},
        {"inputs 9 and 10 are not recorded", 10, 0x300, [](ControlPort&) {}, {}},
    };
    int seen = 0;
    for (const Step& s : steps) {
        StationClock::advance(s.advanceMs);
        port.inWord = s.inputs;
        s.outputs(port);
        port.insertRecord();
        const QStringList texts = ioTexts().mid(seen);
        seen += texts.size();
        EXPECT_EQ(texts, s.texts) << s.name;
    }
}

TEST_F(MachineIo, InputChangeCopiesTheWordRecordsAndRunsTheCycle)
{
    qntest::FakeMainWindow window;
    port.init();
    const int before = records.records().size();
    gDataIn = 0x003;
    // 0x003 changes inputs 0 and 1: two records and one run. The second call with the same word
    // records nothing but still runs the cycle.
    port.slotInputChange();
    EXPECT_EQ(port.inWord, 0x003);
    EXPECT_EQ(records.records().size(), before + 2);
    EXPECT_EQ(window.runCalls(), 1);
    // Several queued changes each take the newest word.
    gDataIn = 0x001;
    port.slotInputChange();
    port.slotInputChange();
    EXPECT_EQ(port.inWord, 0x001);
    EXPECT_EQ(records.records().size(), before + 3);
    EXPECT_EQ(window.runCalls(), 3);
}

TEST_F(MachineIo, ActiveEdgesFollowTheInputPolarity)
{
    struct Case
    {
        const char* name;
        int inverted;
        QList<int> levels;
        QList<int> results;
    };
    // A fresh port remembers a raw level of 0. A normal input high at the first call is therefore
    // an edge, while an inverted input low at the first call is not.
    const Case cases[] = {
        {"rising edge, normal input", 0, {0, 1, 1, 0, 1}, {0, 1, 0, 0, 1}},
        {"falling edge, inverted input", 1, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}},
        {"steady high gives one edge", 0, {1, 1, 1}, {1, 0, 0}},
        {"steady low inverted gives none", 1, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        para.trigIn[3] = c.inverted;
        // Built after trigIn is set and anew per case, so the remembered level starts over.
        ControlPort fresh;
        QList<int> results;
        for (int level : c.levels) {
            fresh.inWord = level << 3;
            results << fresh.IOInTrigger(3);
        }
        EXPECT_EQ(results, c.results) << c.name;
    }
    // Indices outside the inputs give 0.
    EXPECT_EQ(port.IOInTrigger(16), 0);
    EXPECT_EQ(port.IOInTrigger(-1), 0);
}

TEST_F(MachineIo, InputStateAppliesPolarity)
{
    para.trigIn[0] = 1;
    // Raw bits are 1, 1, 0 for inputs 0-2. Inverting input 0 turns its 1 into 0, and inverting
    // input 2 later turns its 0 into 1.
    port.inWord = 0x003;
    EXPECT_EQ(port.IOState(0, 0), 0);
    EXPECT_EQ(port.IOState(0, 1), 1);
    EXPECT_EQ(port.IOState(0, 2), 0);
    para.trigIn[2] = 1;
    EXPECT_EQ(port.IOState(0, 2), 1);
}

TEST_F(MachineIo, OpeningSafetyDoorSwitchesTheAlarmOff)
{
    struct Case
    {
        const char* name;
        int mode;
        int doorInverted;
        int alarmInverted;
        int doorBefore;
        int doorNow;
        bool acts;
    };
    // The door is input 1 and the alarm is output 2. Only modes 0 and 3 act, and only when the
    // door leaves its active level: raw 1 to 0 normally, 0 to 1 when inverted.
    const Case cases[] = {
        {"mode 0, door falls", 0, 0, 0, 1, 0, true},
        {"mode 3, door falls", 3, 0, 0, 1, 0, true},
        {"mode 1 has no safety door", 1, 0, 0, 1, 0, false},
        {"mode 2 has no safety door", 2, 0, 0, 1, 0, false},
        {"door stays closed", 0, 0, 0, 1, 1, false},
        {"door closes", 0, 0, 0, 0, 1, false},
        {"inverted door rises", 0, 1, 0, 0, 1, true},
        {"inverted alarm output goes off too", 0, 0, 1, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        para = WizardPara();
        para.sysFun = c.mode;
        para.trigIn[1] = c.doorInverted;
        para.trigOut[2] = c.alarmInverted;
        // The flag is global, so each case clears it.
        gisSafeDoorOpen = false;
        ControlPort fresh;
        // The alarm is switched on and published first, so the door has something to switch off
        // and the spy sees only the door's publication.
        fresh.IOSetOut(2, 1);
        fresh.IOFlashOut();
        const int alarmOn = fresh.outWord;
        QSignalSpy published(&fresh, &ControlPort::sigOutputChange);
        fresh.inWord = c.doorBefore << 1;
        fresh.IOInTrigger(1);
        fresh.inWord = c.doorNow << 1;
        // A test of another input sees the door as well.
        fresh.IOInTrigger(0);
        EXPECT_EQ(gisSafeDoorOpen, c.acts);
        // When the door acts, the alarm's raw bit returns to its inactive level and the new word
        // is published once to gDataOut.
        EXPECT_EQ(fresh.IOState(1, 2) != (c.alarmInverted ? 1 : 0), !c.acts);
        EXPECT_EQ(gDataOut, fresh.outWord);
        EXPECT_EQ(published.count(), c.acts ? 1 : 0);
        if (!c.acts) {
            EXPECT_EQ(fresh.outWord, alarmOn);
        }
    }
}

TEST_F(MachineIo, ChannelNamesComeFromTheNameTableByMode)
{
    for (int i = 0; i < kIONames; ++i)
        gaName[i] = QStringLiteral("n%1").arg(i);
    // In mode 0 inputs 0-3 take names 0-3 and outputs take names from 4, while channels past the
    // table's share get numbered defaults.
    port.init();
    EXPECT_EQ(port.inputInfos[0].name, QStringLiteral("n0"));
    EXPECT_EQ(port.inputInfos[3].name, QStringLiteral("n3"));
    EXPECT_EQ(port.inputInfos[4].name, QStringLiteral("输入5"));
    EXPECT_EQ(port.outputInfos[0].name, QStringLiteral("n4"));
    EXPECT_EQ(port.outputInfos[7].name, QStringLiteral("输出8"));

    // In mode 3 all eight inputs take names 0-7 and outputs 0-7 take names 9-16.
    para.sysFun = 3;
    port.initIOName();
    EXPECT_EQ(port.inputInfos[7].name, QStringLiteral("n7"));
    EXPECT_EQ(port.outputInfos[0].name, QStringLiteral("n9"));
    EXPECT_EQ(port.outputInfos[7].name, QStringLiteral("n16"));

    port.setIOName(false, 2, QStringLiteral("报警灯"));
    port.setIOName(true, 8, QStringLiteral("none"));
    EXPECT_EQ(port.outputInfos[2].name, QStringLiteral("报警灯"));
}

TEST_F(MachineIo, HeartbeatReachesTheThreadOnceItExists)
{
    port.updateThreadProtectTiming();  // no thread yet: nothing happens
    port.init();
    port.InitIOThread();
    ASSERT_NE(port.ioThread, nullptr);
    // Zeroed first, so the check proves updateThreadProtectTiming wrote it; the -1 allows the
    // heartbeat to tick between the write and the check.
    port.ioThread->protectTiming = 0;
    port.updateThreadProtectTiming();
    EXPECT_GE(port.ioThread->protectTiming.load(), IOThread::heartbeatNow() - 1);
}

TEST_F(MachineIo, PublishedWordReachesTheBoardWithoutWaitingForItsEcho)
{
    iotest::PtyBoard board;
    ASSERT_TRUE(board.isValid());
    useSerialDevice(board.path());
    port.init();
    port.InitIOThread();
    // One answer, outputs off as published, then the board falls silent:
    // its echo can no longer ask for the word.
    ASSERT_GE(board.requests(1, 3000).size(), 1);
    board.write(iotest::PtyBoard::inputReply(0x001, 0));
    ASSERT_TRUE(qntest::waitFor([] {
        // gDataIn is read under pMutexIO, the lock the test takes before reading it.
        QMutexLocker lock(pMutexIO);
        return gDataIn == 0x001;
    }));
    board.receive(0, 50);

    port.IOSetOut(ControlPort::kAlarmOutput, 1);
    port.IOFlashOut();
    QThread::msleep(300);
    QList<int> words;
    // Only type-1 requests carry output words; the one expected holds the alarm bit alone.
    for (const iotest::Request& r : board.requests()) {
        if (r.type == 1)
            words << r.value;
    }
    EXPECT_EQ(words, QList<int>{1 << ControlPort::kAlarmOutput});
    // The thread is stopped while the port still exists.
    port.ioThread->stop();
}

TEST_F(MachineIo, LampsKeepTheirByteAndReachTheDevice)
{
    gfLED = 7;
    LEDOnOff(7, 1);
    LEDOnOff(6, 0);
    LEDOnOff(37, 0);  // lamp numbers wrap at 32: bit 5
    LEDOnOff(4, 3);   // only bit 0 of `on` counts
    const auto calls = qntest::hw().ioctls();
    ASSERT_EQ(calls.size(), 4);
    EXPECT_EQ(calls[0].fd, 7);
    EXPECT_EQ(calls[0].request, 0x5A0180FFul);
    EXPECT_EQ(calls[1].request, 0x5A0180BFul);
    EXPECT_EQ(calls[2].request, 0x5A01809Ful);
    EXPECT_EQ(calls[3].request, 0x5A01809Ful);

    gfLED = 0;  // no device: the byte still changes
    LEDOnOff(4, 0);
    EXPECT_EQ(qntest::hw().ioctls().size(), 4);
    EXPECT_EQ(led, 0x8F);
}

TEST_F(MachineIo, BacklightGoesThroughTheDeviceOrTheFile)
{
    iotest::LogCapture log;
    qntest::FakeMainWindow window;
    // gfLED is the descriptor each ioctl receives; the first two calls take the ioctl path and
    // write nothing to the backlight file.
    gfLED = 9;

    LCDOnOff(0);  // the panel supports it: "/dev/led"
    LCDOnOff(1);
    auto calls = qntest::hw().ioctls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].request, 0x5A018A00ul);
    EXPECT_EQ(calls[1].request, 0x5A018B00ul);
    EXPECT_TRUE(qntest::hw().backlightWrites().isEmpty());
    EXPECT_EQ(window.isScreenOff(), 0);

    para.cpuModelName = QStringLiteral("Celeron J1900");
    para.configJson.insert(QStringLiteral("not_Support_LCD_CPU"), QJsonArray{para.cpuModelName});
    // With the CPU model listed under "not_Support_LCD_CPU" the backlight file is used instead,
    // and the window's screen-off flag follows. Off writes 1 and on writes 0, also when gpWPara is
    // null.
    LCDOnOff(0);
    EXPECT_EQ(window.isScreenOff(), 1);
    gpWPara = nullptr;  // before the parameters exist
    LCDOnOff(1);
    EXPECT_EQ(window.isScreenOff(), 0);
    EXPECT_EQ(qntest::hw().backlightWrites(), (QList<int>{1, 0}));
    EXPECT_EQ(qntest::hw().ioctls().size(), 2);

    // The last word of each line is false for the two ioctl calls and true for the two file calls.
    const QStringList lines = log.find(QtInfoMsg, QStringLiteral("LCDOnOff isOn"));
    EXPECT_EQ(lines, (QStringList{"LCDOnOff isOn 0 false", "LCDOnOff isOn 1 false",
                                  "LCDOnOff isOn 0 true", "LCDOnOff isOn 1 true"}));
}

TEST_F(MachineIo, StopWatchdogWaitsASecondAndExitEndsTheProcess)
{
    gisRunWTD = true;
    QElapsedTimer timer;
    timer.start();
    // Exit clears gisRunWTD and takes about a second; 950 ms allows for timer slack. The process
    // exit is recorded as an action.
    Exit(3);
    EXPECT_GE(timer.elapsed(), 950);
    EXPECT_FALSE(gisRunWTD);
    EXPECT_EQ(qntest::actions().actions(), QStringList{"exit 3"});
}

TEST(MainIo, TemplateNameText)
{
    EXPECT_EQ(funcNumberToQString(3, 7), QStringLiteral("D3_T7"));
    EXPECT_EQ(funcNumberToQString(0, 12), QStringLiteral("D0_T12"));
}

QN_TEST_CHILD(cacl_time)
{
    // Two timed spans, the first around a 30 ms sleep; each CaclTime prints one line, then the
    // global counters are printed.
    CaclTimeStart();
    QThread::msleep(30);
    CaclTime();
    CaclTimeStart();
    CaclTime();
    std::printf("stats %d %d %d %d %d\n", numT, allT, maxT, minT, lastT);
    return 0;
}

TEST(MainIo, TimingProbePrintsWholeMilliseconds)
{
    // Run in a child process, so the timing counters start at zero and the probe's output can be
    // read back.
    const qntest::ChildResult child = qntest::runChild(QStringLiteral("cacl_time"), {}, QDir::tempPath());
    ASSERT_TRUE(child.finished);
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
    const QStringList lines = QString::fromLocal8Bit(child.output).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3) << child.output.toStdString();
    const QRegularExpression whole(QStringLiteral("^\\d+$"));
    ASSERT_TRUE(whole.match(lines[0]).hasMatch()) << lines[0].toStdString();
    ASSERT_TRUE(whole.match(lines[1]).hasMatch()) << lines[1].toStdString();
    const int first = lines[0].toInt();
    const int second = lines[1].toInt();
    // 25 rather than 30 allows for a coarse clock; the second span has no sleep, so it is shorter.
    EXPECT_GE(first, 25);
    EXPECT_LT(second, first);
    // The count is 2, the total is the sum of both spans, the maximum is the first span and the
    // minimum is the second.
    EXPECT_EQ(lines[2], QStringLiteral("stats 2 %1 %2 %3 %4")
                            .arg(first + second).arg(first).arg(second).arg(first));
}
