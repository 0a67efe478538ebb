// Counters ("count.ini"), statistics and the Modbus register map.
#include "zoredavoro.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include <QtCore/QByteArrayList>
#include <QtCore/QDir>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QSettings>
#include <QtCore/QTimer>

#include "backgroundwriter.h"
#include "cammersingleton.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "detectioncycle.h"
#include "filereplace.h"
#include "globals.h"
#include "modbusregistersapi.h"
#include "paragroupcopy.h"
#include "platformpaths.h"
#include "recordsinkapi.h"
#include "stationclock.h"
#include "stationshutdown.h"
#include "systemactions.h"
#include "temperaturedataapi.h"
#include "textrows.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcCount, "quarnel.station.count")

namespace {

// A stored count above this is taken for a damaged file.
constexpr qint64 kMaxStoredCount = 100000000;

const QString kKeyAllNum = QStringLiteral("list_allnum");
const QString kKeyFailNum = QStringLiteral("list_failnum");
const QString kKeySyncNG = QStringLiteral("gSyncNGNum");
const QString kKeyAllCycleNum = QStringLiteral("list_allcyclenum");
const QString kKeyFailCycleNum = QStringLiteral("list_failcyclenum");
const QString kKeySyncNGCycle = QStringLiteral("gSyncNGcycleNum");

using Counter = QAtomicInteger<qint32>;

// Status registers.
constexpr int kRegCycles = 50;         // 50-55: cycles, NG cycles, good cycles
constexpr int kRegCameraCycles = 56;   // + 6c: the same per camera
constexpr int kRegResult = 150;        // 150-152: the three flags of all cameras
constexpr int kRegCameraResult = 153;  // + 3c: the three flags of camera c
constexpr int kRegRoiResult = 250;     // + 50c + i
constexpr int kRegRoiValue = 650;      // + 50c + 2i
constexpr int kRoiResultRegs = 50;
constexpr int kRoiValueRois = 25;

// Command registers.
constexpr int kCmdClearCount = 0;
constexpr int kCmdGroup = 1;
constexpr int kCmdFirstInput = 10;
constexpr int kCmdInputs = 10;  // registers 10-19: input bits 0-9


quint16 resultCode(bool ok)
{
    return ok ? 1 : 2;
}

// A 32-bit value in two registers, high word first. Wider values (differences
// of counters) keep their low 32 bits, as the two's complement the PLC reads.
void append32(QVector<quint16>& registers, qint64 value)
{
    const quint32 bits = static_cast<quint32>(value);
    registers << static_cast<quint16>(bits >> 16) << static_cast<quint16>(bits & 0xFFFF);
}

void writeRegisters(ModbusRegistersApi* server, int start, const QVector<quint16>& values)
{
    if (server && !values.isEmpty())
        server->writeData(start, values);
}

void readList(const QSettings& settings, const QString& key, Counter* counters)
{
    const QStringList entries = settings.value(key).toStringList();
    for (int i = 0; i < entries.size() && i < kMaxCameras; ++i) {
        bool ok = false;
        const qint64 value = entries.at(i).trimmed().toLongLong(&ok);
        counters[i].storeRelaxed(ok && value >= 0 && value <= kMaxStoredCount ? static_cast<qint32>(value) : 0);
    }
    if (entries.size() > kMaxCameras)
        qCWarning(lcCount).noquote() << "count.ini:" << key << "has" << entries.size() << "entries, the last"
                                     << entries.size() - kMaxCameras << "are ignored";
}

QByteArray listOf(const Counter* counters)
{
    QByteArrayList out;
    for (int i = 0; i < kMaxCameras; ++i)
        out << QByteArray::number(counters[i].loadRelaxed());
    return out.join(", ");
}

// The six keys as the settings store writes them (and reads them back):
// the default section, the keys in its order.
QByteArray countFileText()
{
    const auto line = [](const QString& key, const QByteArray& value) { return key.toLatin1() + '=' + value + '\n'; };
    return QByteArrayLiteral("[General]\n") + line(kKeySyncNG, QByteArray::number(gSyncNGNum.loadRelaxed()))
           + line(kKeySyncNGCycle, QByteArray::number(gSyncNGCycleNum.loadRelaxed()))
           + line(kKeyAllCycleNum, listOf(gAllCycleNum)) + line(kKeyAllNum, listOf(gAllNum))
           + line(kKeyFailCycleNum, listOf(gFailCycleNum)) + line(kKeyFailNum, listOf(gFailNum));
}

// Every writer of "count.ini" (the file writer's thread, a clear, the end)
// takes its turn here and reads the counters only once it has it: of two
// writes, the later one holds the newer totals, and a write that read them
// before a clear never lands after the clear's zeros. The file is replaced
// whole, so a power cut leaves the old totals or the new ones. The cycle's
// pass never takes this lock.
void writeCounts(const QString& path)
{
    static QMutex turns;
    const QMutexLocker hold(&turns);
    QString error;
    if (!writeFileWhole(path, countFileText(), &error))
        qCWarning(lcCount).noquote() << "count.ini could not be written; the counts stay in memory:" << error;
}

int usedCameras()
{
    return std::clamp(numCamera, 0, static_cast<int>(kMaxCameras));
}

}  // namespace

// ---- Counters ----

void ZoReDavoro::countDetection(int, bool ng, bool cycleEnd)
{
    const int cameras = usedCameras();
    for (int c = 0; c < cameras; ++c) {
        if (cammerWidgets[c] && !cammerWidgets[c]->channel().allOK)
            gFailNum[c].fetchAndAddRelaxed(1);
        gAllNum[c].fetchAndAddRelaxed(1);
    }
    if (ng)
        gSyncNGNum.fetchAndAddRelaxed(1);
    if (!cycleEnd)
        return;

    bool anyNG = false;
    for (int c = 0; c < cameras; ++c) {
        gAllCycleNum[c].fetchAndAddRelaxed(1);
        if (cycle->state().cameraNGInCycle[c]) {
            gFailCycleNum[c].fetchAndAddRelaxed(1);
            anyNG = true;
        }
    }
    if (anyNG)
        gSyncNGCycleNum.fetchAndAddRelaxed(1);
    if (TemperatureDataApi* temperatures = TemperatureDataApi::instance())
        temperatures->clearRegularRecording();
}

void ZoReDavoro::CountRead()
{
    clearCounters();
    _countsRead = true;
    if (!countSettings)
        return;
    readList(*countSettings, kKeyAllNum, gAllNum);
    readList(*countSettings, kKeyFailNum, gFailNum);
    readList(*countSettings, kKeyAllCycleNum, gAllCycleNum);
    readList(*countSettings, kKeyFailCycleNum, gFailCycleNum);
    gSyncNGNum.storeRelaxed(countSettings->value(kKeySyncNG, 0).toInt());
    gSyncNGCycleNum.storeRelaxed(countSettings->value(kKeySyncNGCycle, 0).toInt());
}

void ZoReDavoro::CountWrite()
{
    if (!countSettings || !_countsRead)
        return;
    writeCounts(countSettings->fileName());
}

void ZoReDavoro::CountWriteLater()
{
    if (!countSettings || !_countsRead)
        return;
    if (!_fileWriter) {
        CountWrite();
        return;
    }
    // One write waiting takes every count up to when it runs.
    if (_countWriteQueued.exchange(true))
        return;
    const QString path = countSettings->fileName();
    std::atomic<bool>* queued = &_countWriteQueued;
    const bool posted = _fileWriter->post(-1, [path, queued] {
        queued->store(false);
        writeCounts(path);
    });
    if (posted) {
        _countRetryTimer->stop();
        if (std::exchange(_countWriteOwed, false))
            qCInfo(lcCount) << "count.ini write taken by the file writer after its queue was full";
        return;
    }
    _countWriteQueued = false;
    // The counts are owed: posted again as soon as the writer has room, not
    // at the next cycle's end, which may be hours away or never come before
    // a power cut. Only the post is retried here; the disk stays off this
    // thread.
    if (!std::exchange(_countWriteOwed, true))
        qCWarning(lcCount) << "count.ini write refused by the full file writer; posted again once it has room";
    _countRetryTimer->start();
}

void ZoReDavoro::retryCountWrite()
{
    // A full queue would refuse it again (and count another drop): wait on.
    if (_fileWriter && _fileWriter->pending() >= _fileWriter->capacity()) {
        _countRetryTimer->start();
        return;
    }
    CountWriteLater();
}

void ZoReDavoro::clearCounts(const QString& recordText, const QString& recordType)
{
    clearCounters();
    _countsRead = true;
    // A PLC that reads right after any clear reads zeros, not the totals
    // of the last closed cycle.
    writeStatisticsToModbus();
    if (RecordSinkApi* sink = RecordSinkApi::instance())
        sink->InsertRecord(recordText, recordType);
    CountWrite();
}

void ZoReDavoro::AddStatistics()
{
    const int hour = StationClock::currentDateTime().time().hour();
    QList<bool> cameraOK;
    for (int c = 0; c < usedCameras(); ++c)
        cameraOK << (!cammerWidgets[c] || cammerWidgets[c]->channel().allOK);
    emit sendRecord(cycle->state().curDetect, hour, cameraOK, cycle->state().curDetect == gDNum - 1);
}

// ---- Modbus status registers ----

void ZoReDavoro::writeStatisticsToModbus()
{
    for (int c = 0; c < usedCameras(); ++c) {
        const qint64 all = gAllCycleNum[c].loadRelaxed();
        const qint64 failed = gFailCycleNum[c].loadRelaxed();
        QVector<quint16> camera;
        append32(camera, all);
        append32(camera, failed);
        append32(camera, all - failed);
        writeRegisters(modbusServer, kRegCameraCycles + 6 * c, camera);
    }
    qint64 most = 0;
    for (int c = 0; c < kMaxCameras; ++c)
        most = std::max<qint64>(most, gAllCycleNum[c].loadRelaxed());
    const qint64 failedCycles = gSyncNGCycleNum.loadRelaxed();
    QVector<quint16> total;
    append32(total, most);
    append32(total, failedCycles);
    append32(total, most - failedCycles);
    writeRegisters(modbusServer, kRegCycles, total);
}

void ZoReDavoro::writeDetectResultToModbus()
{
    const int cameras = usedCameras();
    if (cameras == 0) {
        writeRegisters(modbusServer, kRegResult, {1, 1, 1});
        return;
    }
    const int detect = std::clamp(cycle->state().curDetect, 0, kDetections - 1);
    bool allOK = true;
    bool allRoisPassed = true;
    bool allValid = true;
    for (int c = 0; c < cameras; ++c) {
        const CammerWidget* view = cammerWidgets[c];
        if (!view)
            continue;
        allOK = allOK && view->channel().allOK;
        allRoisPassed = allRoisPassed && view->channel().detectOK;
        allValid = allValid && view->channel().resultValid;
        writeRegisters(modbusServer, kRegCameraResult + 3 * c,
                       {resultCode(view->channel().allOK), resultCode(view->channel().detectOK), resultCode(view->channel().resultValid)});

        const int rois = view->channel().pSingleton ? std::clamp(view->channel().pSingleton->roiCount[detect], 0, CammerWidget::kRois) : 0;
        // Every result register of the camera: from the ROI count on they read 0.
        QVector<quint16> results(kRoiResultRegs, 0);
        QVector<quint16> values;
        for (int i = 0; i < rois && i < kRoiResultRegs; ++i) {
            results[i] = resultCode(view->channel().roiOK[detect][i]);
            if (i < kRoiValueRois)
                append32(values, view->channel().roiValue[detect][i]);
        }
        writeRegisters(modbusServer, kRegRoiResult + kRoiResultRegs * c, results);
        writeRegisters(modbusServer, kRegRoiValue + kRoiResultRegs * c, values);
    }
    writeRegisters(modbusServer, kRegResult, {resultCode(allOK), resultCode(allRoisPassed), resultCode(allValid)});
}

// ---- Modbus command registers ----

void ZoReDavoro::setModbusCommandRules()
{
    if (!modbusServer)
        return;
    // A clear is answered once done: a client that reads the counters next,
    // over Modbus or the API, sees zeros. A clear written again before the
    // station got to the first is that same clear.
    modbusServer->answerWhenHandled({kCmdClearCount});
    // While another change holds the coming restart a group switch could
    // not be carried out: the PLC is told to write it again later. The index
    // already in use switches nothing (a logged no-op), so a block that
    // carries it with the virtual inputs still applies.
    modbusServer->refuseWhileBusy({kCmdGroup}, [] { return SystemActions::rebootPending(); },
                                  [](int, quint16 index) {
                                      return SystemActions::rebootPending() &&
                                             (!gpWPara || int(index) != gpWPara->groupIndex);
                                  });
}

void ZoReDavoro::SlotModbusDataChange(QList<int> chg_WriteData_index)
{
    qCInfo(lcCount) << "SlotModbusDataChange";
    int inputMask = 0;
    int inputLevels = 0;
    for (int index : chg_WriteData_index) {
        if (index == kCmdClearCount) {
            qCInfo(lcCount) << "clear count";
            clearCounts(lanStr(textrow::kCountCleared), QStringLiteral("operate"));
        } else if (index == kCmdGroup) {
            qCInfo(lcCount) << "change paramgroup";
            quint16 value = 0;
            if (modbusServer)
                modbusServer->readData(kCmdGroup, value);
            if (changeParamGroup(value))
                return;  // the station restarts
        } else if (index >= kCmdFirstInput && index < kCmdFirstInput + kCmdInputs) {
            quint16 value = 0;
            if (modbusServer)
                modbusServer->readData(index, value);
            const int input = index - kCmdFirstInput;
            qCInfo(lcCount).nospace() << "inputIndex " << input << ", value " << value;
            inputMask |= 1 << input;
            if (value != 0)
                inputLevels |= 1 << input;
        }
    }
    // The whole request in one step, as if the board had reported it.
    if (inputMask != 0 && gpControlIO)
        gpControlIO->setVirtualInputs(inputMask, inputLevels);
}

bool ZoReDavoro::changeParamGroup(int index)
{
    WizardPara& para = *gpWPara;
    if (index == para.groupIndex) {
        qCInfo(lcCount).nospace() << "paramgroup index is same, index is " << index;
        return false;
    }
    // The index must name a group before anything is saved: past the list
    // it would name none, and a name from the disk still reaches file paths.
    const QString program = PlatformPaths::programDir();
    const QStringList groups = paragroup::groupFolders(program);
    if (index < 0 || index >= groups.size()) {
        qCWarning(lcCount) << "paramgroup index" << index << "names no group; there are" << groups.size();
        return false;
    }
    const QString name = groups.at(index);
    if (!paragroup::isSafeGroupName(name)) {
        qCWarning(lcCount) << "paramgroup" << name << "has a name that is not allowed; nothing changed";
        return false;
    }
    RebootClaim claim;
    if (!claim) {
        // Acknowledged to the PLC just before another change took the
        // restart: it applies once that change ends without one.
        qCWarning(lcCount) << "paramgroup" << name << "waits: the reboot of another change is pending";
        deferGroupChange(index);
        return false;
    }
    // No template write of the group in use may land in the new group's
    // folders.
    if (!settleTemplateWrites()) {
        qCWarning(lcCount).noquote() << "paramgroup" << name
                                     << "not restored, the group in use stays: a template file is still being written";
        return false;
    }
    QString error;
    if (!paragroup::restoreGroup(program, name, numCamera, gDNum, &error)) {
        qCWarning(lcCount).noquote() << "paramgroup" << name << "not restored, the group in use stays:" << error;
        return false;
    }
    claim.keep();

    // The stored index came in with the group's files.
    para.LoadAddFile();
    SystemActions::instance().sync();
    if (RecordSinkApi* sink = RecordSinkApi::instance())
        sink->InsertRecord(lanStr(textrow::kGroupRestored).arg(name), QStringLiteral("operate"));
    FLushAll();
    SystemActions::instance().reboot();
    return true;
}

void ZoReDavoro::deferGroupChange(int index)
{
    const bool waiting = _deferredGroup >= 0;
    _deferredGroup = index;
    if (waiting)
        return;
    SystemActions::whenRebootReleased(this, [this] {
        const int group = std::exchange(_deferredGroup, -1);
        if (group < 0 || StationShutdown::ending())
            return;
        qCInfo(lcCount) << "paramgroup" << group << "written while another change was pending: switching now";
        changeParamGroup(group);
    });
}
