// Saving ROI edits: the one place where a view's editing store becomes its
// saved store, with one "set" record per changed ROI.
#include "drawroiwidget.h"

#include <QtCore/QLoggingCategory>

#include <algorithm>
#include <memory>
#include <vector>

#include "alarmactionapi.h"
#include "alarmstate.h"
#include "camerachannel.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "detectionplan.h"
#include "editorwindowapi.h"
#include "globals.h"
#include "parametermanager.h"
#include "prompthook.h"
#include "recordtypes.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcRoiSave, "quarnel.settings.roieditor.save")

namespace {

constexpr int kRowSaveQuestion = 72;
constexpr int kRowPrefix = 73;
constexpr int kRowRect = 74;
constexpr int kRowCircle = 75;
constexpr int kRowPolygon = 76;
constexpr int kRowAdded = 80;
constexpr int kRowDeleted = 81;
constexpr int kRowChanged = 99;
constexpr int kRowSameFunction = 84;
constexpr int kRowFunctionFrom = 82;
constexpr int kRowFunctionTo = 83;
constexpr int kRowMoved = 98;
constexpr int kRowDefectDesc = 78;
constexpr int kRowSpotDesc = 77;
constexpr int kRowLocateDesc = 79;
constexpr int kRowDefectChanges = 97;
constexpr int kRowDefectSensitivity = 94;
constexpr int kRowDefectArea = 95;
constexpr int kRowDefectSize = 96;
constexpr int kRowSpotChanges = 89;
constexpr int kRowSpotMinGrey = 85;
constexpr int kRowSpotMaxGrey = 86;
constexpr int kRowSpotMinArea = 87;
constexpr int kRowSpotMaxArea = 88;
constexpr int kRowLocateChanges = 93;
constexpr int kRowLocateAccuracy = 90;
constexpr int kRowLocateMatch = 91;
constexpr int kRowLocateSpeed = 92;
constexpr int kRowIgnoreName = 17;
constexpr int kRowStoreFailed = 721;  // "警告：区域参数保存失败，\r\n修改只在本次运行中有效！"

constexpr int kFuncDefect = 0;
constexpr int kFuncSpot = 1;
constexpr int kFuncIgnore = 2;
constexpr int kFuncLocate = 3;

// The spot grey bounds share parameter 3: minimum in byte 0, maximum in
// byte 1, as the parameter panel writes them and the spot check reads them.
int spotMinGrey(int p3) { return p3 & 0xFF; }
int spotMaxGrey(int p3) { return (p3 >> 8) & 0xFF; }

// Any kind but rectangle and circle is named a polygon.
QString shapeName(const CammerSingleton& s, int d, int r)
{
    int row = kRowPolygon;
    s.withShapeOrPolygon(d, r, ShapeVisitor{[&row](const ClustomRect&) { row = kRowRect; },
                                            [&row](const Circle&) { row = kRowCircle; },
                                            [&row](const RePolygon&) { row = kRowPolygon; }});
    return lanStr(row);
}

QString functionName(int function)
{
    switch (function) {
    case 0: return lanStr(25);
    case 1: return lanStr(15);
    case 2: return lanStr(17);
    case 3: return lanStr(21);
    case 7: return lanStr(521);
    case 8: return lanStr(626);
    case 9: return DrawROIWidget::tr("颜色斑点");
    default: return QString();
    }
}

QString detectName(int detect)
{
    const int row = detectionplan::nameRow(gpWPara ? gpWPara->sysFun : 0, detect);
    return row >= 0 ? lanStr(row) : QString();
}

// Description of a new ROI's function and values.
QString describe(const CammerSingleton& s, int d, int r)
{
    const int p1 = s.funcParam1[d][r];
    const int p2 = s.funcParam2[d][r];
    const int p3 = s.funcParam3[d][r];
    switch (s.funcIndex[d][r]) {
    case kFuncDefect: return lanStr(kRowDefectDesc).arg(p1).arg(p3).arg(p2);
    case kFuncSpot: return lanStr(kRowSpotDesc).arg(spotMinGrey(p3)).arg(spotMaxGrey(p3)).arg(p1).arg(p2);
    case kFuncIgnore: return lanStr(kRowIgnoreName);
    case kFuncLocate: return lanStr(kRowLocateDesc).arg(p1).arg(p2).arg(p3);
    default: return QString();
    }
}

bool shapeChanged(const CammerSingleton& edit, const CammerSingleton& saved, int d, int r)
{
    return !edit.sameShape(saved, d, r);
}

// The text of ROI index r of detection d, or empty when it gives no record.
QString roiChangeText(const CammerSingleton& edit, const CammerSingleton& saved, int d, int r)
{
    const int n = r + 1;
    if (r >= saved.roiCount[d])
        return lanStr(kRowAdded).arg(shapeName(edit, d, r)).arg(n).arg(describe(edit, d, r));
    if (r >= edit.roiCount[d])
        return lanStr(kRowDeleted).arg(shapeName(saved, d, r)).arg(n).arg(functionName(saved.funcIndex[d][r]));

    const bool moved = shapeChanged(edit, saved, d, r);
    const int function = edit.funcIndex[d][r];
    const int before = saved.funcIndex[d][r];
    const QString functionText = function == before
        ? lanStr(kRowSameFunction)
        : lanStr(kRowFunctionFrom) + functionName(before) + lanStr(kRowFunctionTo);

    bool anyChange = false;
    const auto change = [&anyChange](int row, int was, int now) {
        if (was == now)
            return QString();
        anyChange = true;
        return lanStr(row).arg(was).arg(now);
    };
    const int o1 = saved.funcParam1[d][r], e1 = edit.funcParam1[d][r];
    const int o2 = saved.funcParam2[d][r], e2 = edit.funcParam2[d][r];
    const int o3 = saved.funcParam3[d][r], e3 = edit.funcParam3[d][r];
    QString partText;
    switch (function) {
    case kFuncDefect:
        partText = lanStr(kRowDefectChanges)
                       .arg(change(kRowDefectSensitivity, o1, e1), change(kRowDefectArea, o2, e2),
                            change(kRowDefectSize, o3, e3));
        break;
    case kFuncSpot:
        partText = lanStr(kRowSpotChanges)
                       .arg(change(kRowSpotMinGrey, spotMinGrey(o3), spotMinGrey(e3)),
                            change(kRowSpotMaxGrey, spotMaxGrey(o3), spotMaxGrey(e3)),
                            change(kRowSpotMinArea, o1, e1), change(kRowSpotMaxArea, o2, e2));
        break;
    case kFuncLocate:
        partText = lanStr(kRowLocateChanges)
                       .arg(change(kRowLocateAccuracy, o1, e1), change(kRowLocateMatch, o2, e2),
                            change(kRowLocateSpeed, o3, e3));
        break;
    case kFuncIgnore:
        partText = lanStr(kRowIgnoreName);
        break;
    default:
        break;
    }
    if (!moved && !anyChange)
        return QString();
    return lanStr(kRowChanged)
        .arg(shapeName(edit, d, r), QString::number(n), functionText, partText,
             moved ? lanStr(kRowMoved) : QString());
}

int detections() { return qBound(0, gDNum, int(CammerSingleton::kDetections)); }

// A camera's editing store and masks as the save question found them.
class PendingEdits
{
public:
    void take(const CameraChannel& channel)
    {
        _store = std::make_unique<CammerSingleton>(*channel.pSingletonBak);
        // cv::Mat shares its pixels: copies of the headers keep the masks.
        _masks.clear();
        _masks.reserve(size_t(CameraChannel::kDetections) * CameraChannel::kRois);
        for (const auto& detection : channel.roiMaskBak)
            _masks.insert(_masks.end(), std::begin(detection), std::end(detection));
    }
    // The editing store and its masks hold these edits again; true when
    // something had replaced them meanwhile.
    bool putBack(CameraChannel& channel) const
    {
        if (!_store || !channel.pSingletonBak || *channel.pSingletonBak == *_store)
            return false;
        *channel.pSingletonBak = *_store;
        auto mask = _masks.cbegin();
        for (auto& detection : channel.roiMaskBak)
            for (cv::Mat& m : detection)
                m = *mask++;
        return true;
    }

private:
    std::unique_ptr<CammerSingleton> _store;
    std::vector<cv::Mat> _masks;
};

}  // namespace

bool DrawROIWidget::SlotSaveData()
{
    EditorWindowApi* w = window();
    const int cameras = qBound(0, numCamera, int(kCameras));

    bool differs[kCameras] = {};
    bool anyDiffers = false;
    for (int c = 0; c < cameras; ++c) {
        CameraChannel* v = w ? w->cameraChannel(c) : nullptr;
        if (v && v->pSingleton && v->pSingletonBak && *v->pSingletonBak != *v->pSingleton) {
            differs[c] = true;
            anyDiffers = true;
        }
    }

    // What the question asks about. An operator's box lets the mould cycle
    // on: an NG alarm raised while it is open opens the editor anew over the
    // saved stores, and a yes still means these edits.
    std::vector<PendingEdits> pending(kCameras);
    for (int c = 0; c < cameras; ++c) {
        if (differs[c])
            pending[size_t(c)].take(*w->cameraChannel(c));
    }

    bool saved = false;
    bool storeFailed = false;
    bool yes = false;
    if (anyDiffers) {
        // Asked while an NG alarm stands, the question belongs to the alarm's
        // actions: the others (the automatic clear, the machine's re-check)
        // wait until it is answered. Once the station has ended meanwhile
        // nothing is saved or retrained any more.
        AlarmActionApi* cycle = AlarmActionApi::instance();
        if (cycle) {
            const CycleBoxHold held(*cycle, w && w->alarmState() == kAlarmNG ? CycleBoxHold::Kind::AlarmAction
                                                                      : CycleBoxHold::Kind::Operator);
            yes = held.question(lanStr(kRowSaveQuestion)) == 1;
            if (held.ended())
                return false;
        } else {
            yes = promptQuestion(lanStr(kRowSaveQuestion)) == 1;
        }
    }
    if (yes) {
        ParameterManager* manager = ParameterManager::instance;
        stru_recordInfo record;
        if (manager) {
            // During an NG alarm the records join the alarm's operation.
            if (w->alarmState() == kAlarmNG)
                manager->updateRecordInfo(QString(), QStringLiteral("set"));
            else
                manager->createNewRecordInfo(QString(), QStringLiteral("set"));
            record = manager->recordInfo;
        }

        for (int c = 0; c < cameras; ++c) {
            if (!differs[c])
                continue;
            CameraChannel* ch = w->cameraChannel(c);
            CammerRecong* engine = w->recognition(c);
            if (pending[size_t(c)].putBack(*ch))
                qCInfo(lcRoiSave) << "camera" << c + 1
                                  << "edits replaced while the save question was open; saving them as asked";
            const CammerSingleton& edit = *ch->pSingletonBak;
            const CammerSingleton& before = *ch->pSingleton;
            // The texts compare the stores as they were before this save.
            QStringList remarks;
            for (int d = 0; d < detections(); ++d) {
                const int count = qBound(0, qMax(edit.roiCount[d], before.roiCount[d]), int(CammerSingleton::kRois));
                for (int r = 0; r < count; ++r) {
                    const QString text = roiChangeText(edit, before, d, r);
                    if (!text.isEmpty())
                        remarks << lanStr(kRowPrefix).arg(c + 1).arg(detectName(d)) + text;
                }
            }

            *ch->pSingleton = *ch->pSingletonBak;
            ch->RestorMask(gDNum);
            // A change is recorded only once it is stored: an edit that is
            // lost at the next start must not read as made.
            if (ch->pSingleton->SaveDatatoDB()) {
                for (const QString& text : remarks) {
                    if (!manager)
                        break;
                    stru_recordInfo copy = record;
                    copy.remarks = text;
                    manager->InsertRecord(copy);
                }
            } else {
                qCWarning(lcRoiSave) << "camera" << c + 1 << "ROI edits not stored; they last until the next start";
                storeFailed = true;
            }
            needRetrain[c] = true;
            // The store in memory changed either way: its shapes follow.
            if (!remarks.isEmpty() && engine) {
                for (int d = 0; d < detections(); ++d) {
                    if (DrawROIWidget::detectInUse(d))
                        engine->CreateShape(d);
                }
            }
        }
        saved = true;
        if (storeFailed)
            promptMessage(lanStr(kRowStoreFailed));
    }

    for (int c = 0; c < kCameras; ++c) {
        if (!needRetrain[c])
            continue;
        needRetrain[c] = false;
        CammerRecong* engine = w ? w->recognition(c) : nullptr;
        if (!engine)
            continue;
        for (int d = 0; d < detections(); ++d) {
            if (DrawROIWidget::detectInUse(d))
                engine->VarTrain(d);
        }
    }
    return saved;
}
