// Templates (adding, stepping, deleting) and browsing of the recent NG
// frames and of the stored result pictures.
#include "drawroiwidget.h"

#include <algorithm>
#include <cstring>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QSignalBlocker>

#include "camerachannel.h"
#include "cameraviewcontrol.h"
#include "cammerrecongnize.h"
#include "channelfiles.h"
#include "colorbutton.h"
#include "editorwindowapi.h"
#include "globals.h"
#include "miscfunc.h"
#include "networkhubapi.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "recordtypes.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcTemplates, "quarnel.settings.templates")

namespace {

constexpr int kRowFirstTemplate = 68;   // "若要删除第一张模板，请按"重新取样"！"
constexpr int kRowDeleteTemplate = 69;  // "确定要删除当前模板？"
constexpr int kRowTemplateDeleted = 70; // "%1号相机删除第%2张模板"
constexpr int kRowAllDeleted = 71;      // "删除所有模板"
constexpr int kRowTemplateAdded = 109;  // "%1号相机添加了一张模板"
constexpr int kRowEmptyRecentNg = 720;  // "所选的最近NG图为空，\r\n未添加模板！"
constexpr int kRowTemplateNotSaved = 731;    // "模板保存失败，\r\n未添加模板！"
constexpr int kRowTemplateNotDeleted = 732;  // "模板文件无法删除，\r\n模板仍保留！"
constexpr int kPicturesPerRange = 100;

QString cameraFolder(int camera, int detect)
{
    return PlatformPaths::programPath(QStringLiteral("cammer%1%2").arg(camera + 1).arg(detect + 1));
}

// Slots of a detection the view holds memory for: `gTempNum`, unless the
// view was prepared with fewer.
int slotCount(const CameraChannel& channel, int detect)
{
    if (detect < 0 || detect >= CameraChannel::kDetections)
        return 0;
    return std::min(ChannelFiles::templateSlots(), int(channel.templateValid[detect].size()));
}

bool slotInUse(const CameraChannel& channel, int detect, int slot)
{
    return slot >= 0 && slot < int(channel.templateValid[detect].size()) && channel.templateValid[detect][size_t(slot)];
}

// The slot number of a template file name, -1 for any other name: only
// "template<number>.bmp" names a slot.
int templateFileSlot(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^template(\\d{1,9})\\.bmp$"));
    const QRegularExpressionMatch match = pattern.match(name);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Slot to overwrite when every slot is in use: the oldest template file but
// template 0. Names that are no slot's are skipped; a file of a slot beyond
// the current limit makes way for the last slot (it goes into `stale`, to be
// removed once the new template is stored); without any file to replace the
// last slot is taken as well.
int replacedSlot(int camera, int detect, int slotTotal, QString* stale)
{
    const QDir folder(cameraFolder(camera, detect));
    const QStringList files =
        folder.entryList({QStringLiteral("template*.bmp")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QString& name : files) {
        const int slot = templateFileSlot(name);
        if (slot <= 0)
            continue;
        if (slot >= slotTotal) {
            *stale = folder.filePath(name);
            return slotTotal - 1;
        }
        return slot;
    }
    return slotTotal - 1;
}

// Template `slot` of `detect` into the display buffer (and the grey buffer
// of a colour camera), with its file time.
void showTemplate(CameraChannel& channel, int camera, int detect, int slot)
{
    const size_t bytes = size_t(channel.frameBytes);
    if (channel.templateHeld(detect, slot, false) && bytes > 0 && channel.showBuffer.size() >= bytes) {
        // A slot never filled shows black.
        if (!channel.templateFrame(detect, slot, channel.showBuffer.data()))
            std::memset(channel.showBuffer.data(), 0, bytes);
        channel.showHoldsGrab = false;
        if (channel.colorMode && channel.grayBuffer.size() >= size_t(channel.pixelCount)) {
            int* rgba = reinterpret_cast<int*>(channel.showBuffer.data());
            if (gisGrayHue)
                RGBA2Gray(channel.grayBuffer.data(), rgba, channel.imageWidth, channel.imageHeight);
            else
                RGBA2Hue(channel.grayBuffer.data(), rgba, channel.imageWidth, channel.imageHeight);
        }
    }
    DrawROIWidget::GetTempTIme(camera, detect, slot);
}

void insertCurrentRecord()
{
    if (ParameterManager* records = ParameterManager::instance) {
        const stru_recordInfo record = records->recordInfo;
        records->InsertRecord(record);
    }
}

}  // namespace

QString DrawROIWidget::templatePath(int camera, int detect, int slot)
{
    return ChannelFiles::templatePath(camera, detect, slot);
}

bool DrawROIWidget::AddTemp(int camera, int detect)
{
    CameraViewControl* cam = view(camera);
    CameraChannel* ch = channel(camera);
    if (!cam || !ch)
        return true;
    if (gSource != 2 && ch->allOK)
        return true;
    const int slotTotal = slotCount(*ch, detect);
    // Template 0 is replaced only by resampling: with one slot nothing can be added.
    if (slotTotal < 2)
        return true;

    const size_t bytes = size_t(ch->frameBytes);
    const unsigned char* source = nullptr;
    std::vector<unsigned char> ngFrame;
    if (gSource == 1) {
        if (ch->grabBuffer.size() >= bytes)
            source = ch->grabBuffer.data();
    } else {
        // Only the ring slots an NG has filled hold a picture. An empty one
        // would become a black template, which lets dark defects pass.
        const int d = window()->editDetect();
        const int pos = ch->historyShow;
        const int filled =
            d >= 0 && d < CameraChannel::kDetections ? std::min(ch->historyPos[d], CameraChannel::kHistory) : 0;
        if (bytes > 0 && pos >= 0 && pos < filled && ch->historyFilled(d, pos)) {
            ngFrame.resize(bytes);
            if (ch->historyFrame(d, pos, ngFrame.data()))
                source = ngFrame.data();
        }
        if (!source) {
            promptMessage(lanStr(kRowEmptyRecentNg));
            return true;
        }
    }
    if (!source || bytes == 0)
        return true;

    int slot = -1;
    bool freeSlot = false;
    if (ch->templateCount[detect] < slotTotal) {
        for (int n = 0; n < slotTotal && slot < 0; ++n) {
            if (!slotInUse(*ch, detect, n)) {
                slot = n;
                freeSlot = true;
            }
        }
    }
    QString stale;
    if (slot < 0)
        slot = replacedSlot(ch->cameraIndex, detect, slotTotal, &stale);

    // The file first: a template the next start would not find must not be
    // used, trained on or recorded now.
    QString error;
    bool busy = false;
    if (!ChannelFiles(*ch).writeTemplate(detect, slot, source, &error, &busy)) {
        qCWarning(lcTemplates).noquote() << "camera" << camera + 1 << "template not added:" << error;
        promptMessage(busy ? ChannelFiles::busyMessage() : lanStr(kRowTemplateNotSaved));
        return false;
    }
    if (!stale.isEmpty() && !QFile::remove(stale))
        qCWarning(lcTemplates).noquote() << "could not remove the template beyond the limit" << stale;
    if (freeSlot) {
        ch->templateValid[detect][size_t(slot)] = 1;
        ++ch->templateCount[detect];
    }

    if (gSource == 1) {
        if (CammerRecong* engine = window()->recognition(camera))
            engine->VarTrain(window()->curDetect());
        ch->forcedOK[detect] = true;
        cam->setDetectType(ADDTEMP_DETECT);
        if (ParameterManager* records = ParameterManager::instance) {
            records->updateRecordInfo(lanStr(kRowTemplateAdded).arg(camera + 1), QStringLiteral("operate"));
            insertCurrentRecord();
        }
    } else if (camera >= 0 && camera < kCameras) {
        needRetrain[camera] = true;
    }
    return true;
}

void DrawROIWidget::GetTempTIme(int camera, int detect, int slot)
{
    gTempTime = QFileInfo(templatePath(camera, detect, slot)).lastModified().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
}

namespace {

enum class Step { Last, Next };

// A step on the template or recent-NG source.
void stepSource(DrawROIWidget& page, CameraChannel& ch, int camera, Step step)
{
    const int d = page.window()->editDetect();
    switch (gSource) {
    case 0: {
        const int slotTotal = slotCount(ch, d);
        if (slotTotal <= 0)
            break;
        // At most one round: with no slot in use nothing changes.
        for (int i = 1; i <= slotTotal; ++i) {
            const int delta = step == Step::Next ? i : -i;
            const int slot = ((ch.curTemplate + delta) % slotTotal + slotTotal) % slotTotal;
            if (slotInUse(ch, d, slot)) {
                ch.curTemplate = slot;
                showTemplate(ch, camera, d, slot);
                break;
            }
        }
        break;
    }
    case 2: {
        const int n = std::min(ch.historyPos[d], CameraChannel::kHistory);
        int pos = ch.historyShow;
        if (n <= 0)
            pos = 0;
        else if (step == Step::Last)
            pos = (pos <= 0 || pos > n - 1) ? n - 1 : pos - 1;
        else
            pos = (pos >= n - 1 || pos < 0) ? 0 : pos + 1;
        ch.historyShow = pos;
        const size_t bytes = size_t(ch.frameBytes);
        if (bytes > 0 && ch.showBuffer.size() >= bytes && ch.historyFilled(d, pos)) {
            ch.historyFrame(d, pos, ch.showBuffer.data());
            ch.showHoldsGrab = false;
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace

void DrawROIWidget::stepTemplate(bool forwards)
{
    if (!singleCamera())
        return;
    const int camera = window()->curCamera();
    CameraViewControl* cam = view(camera);
    CameraChannel* ch = channel(camera);
    const int d = window()->editDetect();
    if (!cam || !ch || ch->curTemplate < 0 || ch->curTemplate >= gTempNum || d < 0 || d >= gDNum)
        return;
    if (gSource == 3 || gSource == 4) {
        if (_picCount <= 0)
            return;
        // Pictures step inside the chosen range of a hundred, wrapping there.
        const int r = cmbRange ? std::max(cmbRange->currentIndex(), 0) : 0;
        int i = _picIndex + (forwards ? 1 : -1);
        if (forwards && (i / kPicturesPerRange > r || i >= _picCount))
            i = r * kPicturesPerRange;
        else if (!forwards && (i < 0 || i / kPicturesPerRange < r))
            i = r * kPicturesPerRange + kPicturesPerRange - 1;
        _picIndex = std::min(i, _picCount - 1);
        LoadPic();
    } else {
        stepSource(*this, *ch, camera, forwards ? Step::Next : Step::Last);
    }
    cam->repaintView();
}

void DrawROIWidget::SlotTempLast()
{
    stepTemplate(false);
}

void DrawROIWidget::SlotTempNext()
{
    stepTemplate(true);
}

void DrawROIWidget::SlotTempDeleteCur()
{
    if (!singleCamera())
        return;
    const int camera = window()->curCamera();
    CameraChannel* cam = channel(camera);
    if (!cam)
        return;
    const int slot = cam->curTemplate;
    if (slot == 0) {
        promptMessage(lanStr(kRowFirstTemplate));
        return;
    }
    // A free slot holds no template: nothing to delete, nothing to record.
    const auto holdsTemplate = [&] {
        const int d = window()->editDetect();
        return slot > 0 && slot < slotCount(*cam, d) && slotInUse(*cam, d, slot);
    };
    if (!holdsTemplate())
        return;
    if (promptQuestion(lanStr(kRowDeleteTemplate)) != 1 || !singleCamera() || window()->curCamera() != camera
        || !holdsTemplate())
        return;
    const int d = window()->editDetect();
    // A file that stays brings the template back at the next start: the
    // slot stays too, and the operator is told.
    const QString path = templatePath(cam->cameraIndex, d, slot);
    const QFileInfo file(path);
    if ((file.exists() || file.isSymLink()) && !QFile::remove(path)) {
        qCWarning(lcTemplates).noquote() << "camera" << camera + 1 << "template file not deleted:" << path;
        promptMessage(lanStr(kRowTemplateNotDeleted));
        return;
    }
    cam->templateValid[d][size_t(slot)] = 0;
    --cam->templateCount[d];
    needRetrain[camera] = true;
    SlotTempNext();
    if (RecordSinkApi* records = RecordSinkApi::instance())
        records->InsertRecord(lanStr(kRowTemplateDeleted).arg(camera + 1).arg(slot + 1), QStringLiteral("operate"));
}

void DrawROIWidget::SlotTempDeleteAll()
{
    const bool separate = gpWPara && gpWPara->isSeparateSampling;
    const int cur = window()->curCamera();
    QJsonArray cameras;
    QJsonArray detects;
    QStringList stayed;
    for (int c = 0; c < numCamera && c < kCameras; ++c) {
        CameraChannel* cam = channel(c);
        if (!cam || (separate && cur != numCamera && c != cur))
            continue;
        for (int d = 0; d < gDNum && d < CameraChannel::kDetections; ++d) {
            // A file that stays brings its template back at the next start:
            // its slot stays in use too.
            std::vector<int>& valid = cam->templateValid[d];
            std::vector<int> keep(valid.size(), 0);
            if (!keep.empty())
                keep[0] = valid[0];
            const QDir folder(cameraFolder(cam->cameraIndex, d));
            const QStringList files = folder.entryList({QStringLiteral("template*")}, QDir::Files, QDir::Name);
            for (const QString& name : files) {
                if (name.contains(QLatin1String("template0.bmp")) || QFile::remove(folder.filePath(name)))
                    continue;
                stayed << folder.filePath(name);
                const int slot = templateFileSlot(name);
                if (slot > 0 && size_t(slot) < valid.size())
                    keep[size_t(slot)] = valid[size_t(slot)];
            }
            // A folder in a template file's place is no file QDir lists.
            for (size_t slot = 1; slot < valid.size(); ++slot) {
                const QString path = templatePath(cam->cameraIndex, d, int(slot));
                if (QFileInfo(path).isDir()) {
                    stayed << path;
                    keep[slot] = valid[slot];
                }
            }
            valid = keep;
            // Template 0 and the slots whose files stayed.
            cam->templateCount[d] = 1 + int(std::count(valid.begin() + std::min<size_t>(1, valid.size()), valid.end(), 1));
            cam->curTemplate = 0;
            needRetrain[c] = true;
            cameras.append(cam->cameraIndex);
            detects.append(d);
        }
    }
    if (NetworkHubApi* hub = NetworkHubApi::instance())
        hub->syncTempList(QJsonObject{{QStringLiteral("camera"), cameras}, {QStringLiteral("detect"), detects}});
    if (!stayed.isEmpty()) {
        qCWarning(lcTemplates).noquote() << "template files not deleted:" << stayed.join(QLatin1String(", "));
        promptMessage(lanStr(kRowTemplateNotDeleted));
        return;
    }
    if (RecordSinkApi* records = RecordSinkApi::instance())
        records->InsertRecord(lanStr(kRowAllDeleted), QStringLiteral("run"));
}

namespace {

// The "*.jpg" files of a folder (no symbolic links), newest first, equal
// times by name. Result folders hold thousands of pictures: each file's time
// is read once, where QDir's own time sort converts two times to local time
// at every comparison.
QStringList newestFirst(const QString& path)
{
    struct Entry
    {
        qint64 modified;
        QString name;
    };
    std::vector<Entry> entries;
    QDirIterator it(path, {QStringLiteral("*.jpg")}, QDir::Files | QDir::NoSymLinks);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries.push_back(Entry{info.lastModified().toMSecsSinceEpoch(), info.fileName()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name < b.name;
    });
    QStringList names;
    names.reserve(int(entries.size()));
    for (Entry& e : entries)
        names.append(std::move(e.name));
    return names;
}

int pictureCamera(const ComboBox* cmbCamera)
{
    const int index = cmbCamera ? cmbCamera->currentIndex() : 0;
    return index >= 0 && index < numCamera ? index : 0;
}

int pictureDetect(const ComboBox* cmbDetect)
{
    const int index = cmbDetect ? cmbDetect->currentIndex() : 0;
    return index >= 0 && index < gDNum ? index : 0;
}

}  // namespace

void DrawROIWidget::buildPictureList()
{
    picIsOK = gSource == 3 ? 1 : 0;
    _picCamera = pictureCamera(cmbCamera);
    picDetect = pictureDetect(cmbDetect);
    _picIndex = 0;

    const QString folder = window()->resultDir(_picCamera, picDetect, picIsOK);
    picList = folder.isEmpty() ? QStringList() : newestFirst(folder);
    _picCount = picList.size();
    LoadPic();

    if (cmbRange) {
        const QSignalBlocker blocker(cmbRange);
        cmbRange->clear();
        // One item per started hundred, at least one.
        const int ranges = std::max(1, (_picCount + kPicturesPerRange - 1) / kPicturesPerRange);
        for (int k = 0; k < ranges; ++k)
            cmbRange->addItem(QStringLiteral("%1~%2").arg(k * kPicturesPerRange + 1).arg((k + 1) * kPicturesPerRange));
        cmbRange->setCurrentIndex(0);
    }
    if (CameraViewControl* cam = view(window()->curCamera()))
        cam->repaintView();
}

void DrawROIWidget::LoadPic()
{
    _picCamera = pictureCamera(cmbCamera);
    picDetect = pictureDetect(cmbDetect);
    if (_picCount <= 0) {
        _picIndex = 0;
        _picName.clear();
        return;
    }
    _picIndex = std::clamp(_picIndex, 0, _picCount - 1);
    const QString& entry = picList.at(_picIndex);
    _picName = entry.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ? entry.chopped(4) : entry;
    const QDir folder(window()->resultDir(_picCamera, picDetect, picIsOK));
    _picImage = QImage(folder.absoluteFilePath(entry));
}

void DrawROIWidget::SlotChangeRange(int range)
{
    if (!singleCamera())
        return;
    CameraViewControl* cam = view(window()->curCamera());
    const CameraChannel* ch = channel(window()->curCamera());
    const int d = window()->editDetect();
    if (!cam || !ch || ch->curTemplate < 0 || ch->curTemplate >= gTempNum || d < 0 || d >= gDNum)
        return;
    _picIndex = range * kPicturesPerRange;
    LoadPic();
    cam->repaintView();
}
