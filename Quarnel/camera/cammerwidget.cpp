#include "cammerwidget.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRunnable>
#include <QtCore/QThreadPool>
#include <QtGui/QResizeEvent>

#include "bmpfile.h"
#include "cameramanager.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "globals.h"
#include "platformpaths.h"
#include "recordsinkapi.h"
#include "roiparapanel.h"
#include "viewcycleapi.h"
#include "viewwindowapi.h"
#include "viewzoomapi.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcCameraView, "quarnel.camera.view")

QMap<QString, CameraInterface*> cameraInterfaceMap;

namespace {
constexpr int kLostTextRow = 655;  // "%1 号相机第%2 次丢失！"

// Qt takes a 32-bit RGB pixel as 0xffRRGGBB. The cameras leave the fourth
// byte 0, which grabs and screenshots of the view turn into transparency.
void makeOpaque(unsigned char* frame, int pixels)
{
    for (int i = 0; i < pixels; ++i)
        frame[size_t(i) * 4 + 3] = 0xFF;
}
}  // namespace

CammerWidget::CammerWidget(QWidget* mainWindow, int cameraPosition, const cameraInfo& info)
    : QWidget(mainWindow)
{
    // Identity; the other members start as declared.
    cameraIndex = cameraPosition;
    cameraSn = QByteArray(info.sn, int(qstrnlen(info.sn, kSnBytes)));
    cameraIid = info.iid;
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    hide();

    // Colour and enable switches of this camera, taken once.
    if (gpWPara && cameraIndex >= 0 && cameraIndex < WizardPara::kCameras) {
        colorMode = gpWPara->isColors[cameraIndex] != 0;
        cameraEnabled = gpWPara->isCameraEnable[cameraIndex] != 0;
    }

    // The camera object, opened.
    pCamera = CameraManager::instance()->createCamera(info);
    if (pCamera)
        CameraOpen();

    // A camera that did not open leaves an empty view for the caller to delete.
    if (!cameraOpened)
        return;

    // The plug-in may emit from its own thread; the slot then runs queued.
    connect(pCamera, &CameraInterface::sigCameraLost, this, &CammerWidget::SlotLoss);

    const int type = pCamera->GetCameraType();
    thermalCamera = (type & CameraInterface::kThermalTypeBit) != 0;
    simulatedCamera = type == 0;

    // Frame buffers, sized from the opened camera.
    allocateFrames();

    createRoiParaControls();
    monoBuffer.assign(size_t(pixelCount), 0);
    alarmBlink = 0;
    allOK = true;

    // Templates and the NG ring of every detection in use.
    prepareDetections();

    LoadIgnorePoint();

    // The ROI stores and the recognition engine.
    pSingleton = new CammerSingleton(this, cameraIndex);
    pSingleton->LoadDtafromDB();
    pSingletonBak = new CammerSingleton(this, cameraIndex);
    createRecognition();

    // The camera gets its settings a second time here.
    CameraStart();
    initSetting();
    IRCameraUpdateROI();

    alarmTimer = new QTimer(this);
    connect(alarmTimer, &QTimer::timeout, this, &CammerWidget::TimerShowAlarm);
    fpsTimer = new QTimer(this);
    connect(fpsTimer, &QTimer::timeout, this, &CammerWidget::TimerFPS);
    fpsTimer->start(kFpsMs);

    resetRoiEditing();

    // Started and stopped by the main window during a continuous-trigger alarm.
    softTrigTimer.setInterval(kSoftTrigMs);
    softTrigTimer.setSingleShot(false);
    connect(&softTrigTimer, &QTimer::timeout, this, [this] {
        if (cameraUsable())
            pCamera->SoftWareTrig();
    });

    connectRoiGestures();

    _reconnectTimer.setSingleShot(true);
    _reconnectTimer.setInterval(kReconnectMs);
    connect(&_reconnectTimer, &QTimer::timeout, this, &CammerWidget::slotReconnect);
}

CammerWidget::~CammerWidget()
{
    _reconnectTimer.stop();
    softTrigTimer.stop();
    // The camera object, the ROI stores and the engine outlive the view: a
    // camera made by a plug-in is never deleted by its caller, and the only
    // view the station drops is one whose camera did not open.
    if (pCamera)
        pCamera->disconnect(this);
}

void CammerWidget::CameraOpen()
{
    if (!pCamera)
        return;
    pCamera->SetColor(colorMode);
    cameraOpened = pCamera->CameraOpen();
    if (!cameraOpened) {
        qCInfo(lcCameraView).noquote() << "camera open fail"
                                       << "camera NO " << cameraIndex << "camera SN"
                                       << QString::fromUtf8(cameraSn);
        return;
    }

    colorMode = pCamera->GetColor();
    pCamera->GetImageResolution(imageWidth, imageHeight);
    if (imageWidth <= 0 || imageHeight <= 0) {
        // No frame size, no buffers: treated as a camera that did not open.
        qCWarning(lcCameraView) << "camera" << cameraIndex << "reports frame size"
                                << imageWidth << "x" << imageHeight;
        pCamera->CameraClose();
        cameraOpened = false;
        imageWidth = imageHeight = 0;
        return;
    }
    pixelCount = imageWidth * imageHeight;
    showScaleX = fullScaleX = float(gShowW) / float(imageWidth);
    showScaleY = fullScaleY = float(gShowH) / float(imageHeight);
    frameBytes = colorMode ? pixelCount * 4 : pixelCount;
    initSetting();

    if (!cameraEnabled)
        pCamera->CameraClose();  // kept and counted, but left alone from now on
}

bool CammerWidget::CameraStart()
{
    if (!cameraEnabled)
        return true;
    if (!cameraOpened || !pCamera)
        return false;
    pCamera->CameraStart();
    return true;
}

void CammerWidget::CameraStop()
{
    if (cameraUsable())
        pCamera->CameraStop();
}

void CammerWidget::CameraClose()
{
    if (!cameraUsable())
        return;
    _reconnectTimer.stop();
    pCamera->CameraClose();
    cameraOpened = false;
}

bool CammerWidget::UpdateImage()
{
    if (!cameraEnabled || !cameraOpened || !pCamera)
        return false;

    const bool newFrame = pCamera->GetImage(grabBuffer.data());
    if (newFrame) {
        ++frameCount;
        showHoldsGrab = false;
        // Every copy of the frame (shown, measured, NG ring, retraining) starts here.
        if (colorMode)
            makeOpaque(grabBuffer.data(), pixelCount);
    }
    showTime = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();

    bool follow = false;
    if (gpWPara) {
        const bool alarm = ngAlarm();
        if (gpWPara->sysUsage == 0)
            follow = (gSource == -1 || gSource == 1) && !(gpWPara->isAlarmStopUpdate != 0 && alarm);
        else if (gpWPara->sysUsage == 1)
            follow = alarm && gpWPara->isTrigContinue == 1;
    }

    if (follow) {
        showTime = now;
        // Copying an unchanged frame again would cost a full frame per camera
        // and a repaint on every pass for the same picture.
        if (!showHoldsGrab) {
            std::memcpy(showBuffer.data(), grabBuffer.data(), size_t(frameBytes));
            showHoldsGrab = true;
            update();
        }
    }
    return newFrame;
}

void CammerWidget::ManualUpdateImage()
{
    if (cameraUsable() && simulatedCamera)
        pCamera->SoftWareTrig();
}

void CammerWidget::CameraChangeTrig(bool external)
{
    if (cameraUsable())
        pCamera->CameraChangeTrig(external);
}

void CammerWidget::CameraChangeTrig(CAMERA_TRIG_MODE mode)
{
    if (cameraUsable())
        pCamera->CameraChangeTrig(mode);
}

void CammerWidget::setDetectState(int state)
{
    detectState = state;
    if (ViewCycleApi* window = ViewCycleApi::instance())
        window->writeCameraStateToModbus(cameraIndex, state);
}

void CammerWidget::setDetectType(DETECT_TYPE type)
{
    detectType = type;
}

CameraInterface* CammerWidget::CreateCamera(const cameraInfo& info)
{
    CameraInterface* plugin = cameraInterfaceMap.value(info.iid, nullptr);
    return plugin ? plugin->CreateNewCamera(info) : nullptr;
}

void CammerWidget::resizeEvent(QResizeEvent* event)
{
    setWinSW();
    setWinSH();
    setShowSW();
    setShowSH();
    QWidget::resizeEvent(event);
}

void CammerWidget::setWinSW()
{
    if (gShowW > 0)
        winScaleX = float(geometry().width()) / float(gShowW);
}

void CammerWidget::setWinSH()
{
    if (gShowH > 0)
        winScaleY = float(geometry().height()) / float(gShowH);
}

void CammerWidget::setShowSW()
{
    if (imageWidth > 0)
        showScaleX = float(geometry().width()) / float(imageWidth);
}

void CammerWidget::setShowSH()
{
    if (imageHeight > 0)
        showScaleY = float(geometry().height()) / float(imageHeight);
}

int CammerWidget::templateSlots()
{
    return std::clamp(gTempNum, 1, kMaxTemplates);
}

// A ring slot: the frame handed over by the cycle until the worker has
// packed it, then the packed frame. `generation` tells a late worker that the
// slot took a newer frame meanwhile.
struct CammerWidget::HistoryFrame {
    mutable std::mutex lock;
    std::shared_ptr<std::vector<unsigned char>> raw;
    std::shared_ptr<const PackedFrame> packed;
    quint64 generation = 0;
};

namespace {

// One thread packs the NG frames of every view, so a burst of NG cameras
// never takes more than one core from the cycle.
QThreadPool& packingPool()
{
    static QThreadPool pool;
    static const bool once = [] {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        return true;
    }();
    Q_UNUSED(once);
    return pool;
}

// Frame buffers the worker is done with, kept for the next NG frames: a
// buffer whose pages are in place takes a frame with a plain copy, where a
// new one first has every page of it faulted in and cleared. One per camera
// of a full station covers a cycle in which every camera is NG.
class SpareFrames
{
public:
    static constexpr size_t kKept = 8;

    std::shared_ptr<std::vector<unsigned char>> take(const unsigned char* frame, size_t bytes)
    {
        std::vector<unsigned char> buffer;
        {
            std::lock_guard<std::mutex> hold(_lock);
            for (auto it = _kept.begin(); it != _kept.end(); ++it) {
                if (it->size() == bytes) {
                    buffer.swap(*it);
                    _kept.erase(it);
                    break;
                }
            }
        }
        if (buffer.size() == bytes)
            std::memcpy(buffer.data(), frame, bytes);
        else
            buffer.assign(frame, frame + bytes);
        return std::make_shared<std::vector<unsigned char>>(std::move(buffer));
    }

    // Keeps the buffer when nobody else holds it and there is room.
    void give(std::shared_ptr<std::vector<unsigned char>>& buffer)
    {
        if (!buffer || buffer.use_count() != 1)
            return;
        std::lock_guard<std::mutex> hold(_lock);
        if (_kept.size() < kKept)
            _kept.push_back(std::move(*buffer));
        buffer.reset();
    }

private:
    std::mutex _lock;
    std::vector<std::vector<unsigned char>> _kept;
};

SpareFrames& spareFrames()
{
    static SpareFrames spares;
    return spares;
}

int ringIndex(int slot)
{
    return ((slot % CammerWidget::kHistory) + CammerWidget::kHistory) % CammerWidget::kHistory;
}

}  // namespace

std::shared_ptr<CammerWidget::HistoryFrame> CammerWidget::historySlot(int detect, int slot) const
{
    if (detect < 0 || detect >= kDetections || templateBuf[detect].empty())
        return nullptr;
    return _history[detect][ringIndex(slot)];
}

bool CammerWidget::storeHistory(int detect, int slot, const unsigned char* frame)
{
    if (!frame || frameBytes <= 0 || detect < 0 || detect >= kDetections || templateBuf[detect].empty())
        return false;
    std::shared_ptr<HistoryFrame>& entry = _history[detect][ringIndex(slot)];
    if (!entry)
        entry = std::make_shared<HistoryFrame>();
    std::shared_ptr<std::vector<unsigned char>> raw = spareFrames().take(frame, size_t(frameBytes));
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> hold(entry->lock);
        entry->raw = raw;
        entry->packed.reset();
        generation = ++entry->generation;
    }

    const int w = imageWidth;
    const int h = imageHeight;
    const int bytesPerPixel = colorMode ? 4 : 1;
    std::shared_ptr<HistoryFrame> target = entry;
    QRunnable* job = QRunnable::create([target, raw, generation, w, h, bytesPerPixel]() mutable {
        auto packed = std::make_shared<PackedFrame>();
        if (!packed->pack(raw->data(), w, h, bytesPerPixel))
            return;  // the frame stays readable as it was handed over
        {
            std::lock_guard<std::mutex> hold(target->lock);
            if (target->generation != generation)
                return;
            target->packed = std::move(packed);
            target->raw.reset();
        }
        spareFrames().give(raw);
    });
    packingPool().start(job);
    return true;
}

bool CammerWidget::historyFrame(int detect, int slot, unsigned char* out) const
{
    const std::shared_ptr<HistoryFrame> entry = historySlot(detect, slot);
    if (!entry || !out || frameBytes <= 0)
        return false;
    std::shared_ptr<const std::vector<unsigned char>> raw;
    std::shared_ptr<const PackedFrame> packed;
    {
        std::lock_guard<std::mutex> hold(entry->lock);
        raw = entry->raw;
        packed = entry->packed;
    }
    if (raw) {
        if (raw->size() != size_t(frameBytes))
            return false;
        std::memcpy(out, raw->data(), raw->size());
        return true;
    }
    return packed && packed->unpack(out, size_t(frameBytes));
}

bool CammerWidget::historyFilled(int detect, int slot) const
{
    const std::shared_ptr<HistoryFrame> entry = historySlot(detect, slot);
    if (!entry)
        return false;
    std::lock_guard<std::mutex> hold(entry->lock);
    return entry->raw || entry->packed;
}

void CammerWidget::clearHistory(int detect, int slot)
{
    const std::shared_ptr<HistoryFrame> entry = historySlot(detect, slot);
    if (!entry)
        return;
    std::lock_guard<std::mutex> hold(entry->lock);
    entry->raw.reset();
    entry->packed.reset();
    ++entry->generation;
}

size_t CammerWidget::historyBytes() const
{
    size_t total = 0;
    for (const auto& ring : _history) {
        for (const std::shared_ptr<HistoryFrame>& entry : ring) {
            if (!entry)
                continue;
            std::lock_guard<std::mutex> hold(entry->lock);
            total += entry->raw ? entry->raw->capacity() : 0;
            total += entry->packed ? entry->packed->packedBytes() : 0;
        }
    }
    return total;
}

void CammerWidget::waitHistoryPacked()
{
    packingPool().waitForDone();
}

void CammerWidget::allocateFrames()
{
    if (colorMode)
        grayBuffer.assign(size_t(pixelCount), 0);
    showBuffer.assign(size_t(frameBytes), 0);
    showHoldsGrab = false;
    rgbBuffer.assign(size_t(pixelCount) * 4, 0);
    showImage = QImage(rgbBuffer.data(), imageWidth, imageHeight, imageWidth * 4, QImage::Format_RGB32);
    grabBuffer.assign(size_t(frameBytes), 0);
    detectBuffer.assign(size_t(frameBytes), 0);
}

void CammerWidget::prepareDetections()
{
    // Machine mode 3 may switch among all 8 detections whatever gDNum says.
    const int sysFun = gpWPara ? gpWPara->sysFun : 0;
    const int n = std::min(sysFun == 3 ? kDetections : gDNum, int(kDetections));
    historyShow = 0;
    if (n <= 0)
        return;

    const int slotCount = templateSlots();
    for (int d = 0; d < n; ++d) {
        reTrainPending[d] = false;
        templateBuf[d].assign(size_t(slotCount), TemplateFrame());
        templateValid[d].assign(size_t(slotCount), 0);
        templateCount[d] = 0;
        for (int t = 0; t < slotCount; ++t)
            loadTemplate(d, t);
        if (!templateValid[d][0])
            makeDefaultTemplate(d);
    }
    for (int d = 0; d < n; ++d) {
        historyPos[d] = 0;
        forcedOK[d] = false;
    }
}

QString CammerWidget::templatePath(int camera, int detect, int index)
{
    return PlatformPaths::programPath(
        QStringLiteral("cammer%1%2/template%3.bmp").arg(camera + 1).arg(detect + 1).arg(index));
}

bool CammerWidget::writeTemplate(int detect, int index, const unsigned char* frame, QString* error)
{
    if (!frame || frameBytes <= 0 || !templateHeld(detect, index, false)) {
        if (error)
            *error = QStringLiteral("camera %1 has no template slot %2 for detection %3")
                         .arg(cameraIndex + 1)
                         .arg(index)
                         .arg(detect + 1);
        return false;
    }
    const QString path = templatePath(cameraIndex, detect, index);
    QDir().mkpath(QFileInfo(path).path());
    QImage image;
    if (colorMode) {
        image = QImage(frame, imageWidth, imageHeight, imageWidth * 4, QImage::Format_RGB32);
    } else {
        image = QImage(frame, imageWidth, imageHeight, imageWidth, QImage::Format_Indexed8);
        QVector<QRgb> grey;
        if (const ViewZoomApi* window = ViewZoomApi::instance())
            grey = window->grayColorTable();
        if (grey.size() != 256) {
            grey.clear();
            for (int i = 0; i < 256; ++i)
                grey.append(qRgb(i, i, i));
        }
        image.setColorTable(grey);
        // The writer pads every line to four bytes and reads that padding
        // from the picture: give it a copy with padded lines of its own.
        image = image.copy();
    }
    // Whole or not at all: a restart, and the screens that show the
    // template, find the old file or the whole new one.
    if (!writeBmpWhole(image, path, error))
        return false;
    return setTemplate(detect, index, frame, path);
}

void CammerWidget::loadTemplate(int detect, int index)
{
    const QString path = templatePath(cameraIndex, detect, index);
    QImage image;
    if (!image.load(path))
        return;
    if (image.width() != imageWidth || image.height() != imageHeight
        || qint64(image.depth()) * imageWidth * imageHeight != qint64(frameBytes) * 8)
        return;

    // Row by row: an 8-bit image pads each line to a multiple of 4 bytes.
    const size_t rowBytes = size_t(frameBytes / imageHeight);
    const unsigned char* frame = image.constBits();
    std::vector<unsigned char> rows;
    if (size_t(image.bytesPerLine()) != rowBytes) {
        rows.resize(size_t(frameBytes));
        for (int y = 0; y < imageHeight; ++y)
            std::memcpy(rows.data() + size_t(y) * rowBytes, image.constScanLine(y), rowBytes);
        frame = rows.data();
    }
    // The file holds the frame: a colour one is read from it again when shown.
    if (!setTemplate(detect, index, frame, path))
        return;
    templateValid[detect][size_t(index)] = 1;
    ++templateCount[detect];
}

void CammerWidget::makeDefaultTemplate(int detect)
{
    // White middle half on black.
    const int w = imageWidth;
    const int h = imageHeight;
    const int bytesPerPixel = colorMode ? 4 : 1;
    std::vector<unsigned char> frame(size_t(frameBytes), 0);
    for (int y = h / 4; y <= 3 * (h / 4) && y < h; ++y) {
        const int first = w / 4;
        const int last = std::min(3 * (w / 4), w - 1);
        std::memset(frame.data() + (size_t(y) * size_t(w) + size_t(first)) * size_t(bytesPerPixel), 255,
                    size_t(last - first + 1) * size_t(bytesPerPixel));
    }
    setTemplate(detect, 0, frame.data());
    templateValid[detect][0] = 1;
    ++templateCount[detect];
}

bool CammerWidget::ngAlarm()
{
    const ViewWindowApi* window = ViewWindowApi::instance();
    return window && window->alarmState() == 2;
}

void CammerWidget::SlotLoss()
{
    // A loss is being handled; a closed or disabled camera is left alone.
    if (!cameraConnected || !cameraUsable())
        return;
    cameraConnected = false;

    if (ViewCycleApi* window = ViewCycleApi::instance())
        window->LostCamera();
    pCamera->CameraLost();
    update();

    ++lossCount;
    if (RecordSinkApi* records = RecordSinkApi::instance())
        records->InsertRecord(lanStr(kLostTextRow).arg(cameraIndex + 1).arg(lossCount), QStringLiteral("info"));

    // The detection cycle sees cameraConnected false and waits; the attempts
    // run from the GUI loop itself, so nothing here runs the cycle re-entrantly.
    _reconnectTimer.start();
}

void CammerWidget::slotReconnect()
{
    if (cameraConnected || !cameraUsable())
        return;
    cameraConnected = pCamera->CameraRestart();
    if (!cameraConnected) {
        _reconnectTimer.start();
        return;
    }

    initSetting();
    if (gpWPara && gpWPara->isTrigContinue == 1 && gpWPara->sysUsage == 1 && ngAlarm())
        CameraChangeTrig(TRIG_MODE_SOFTWARE);
    update();
}

void CammerWidget::TimerShowAlarm()
{
    if (allOK) {
        alarmBlink = 0;
        alarmTimer->stop();
    } else if (alarmBlink == 0 || alarmBlink == 1) {
        alarmBlink = 1 - alarmBlink;
    }
    update();
}

void CammerWidget::TimerFPS()
{
    if (cameraUsable())
        pCamera->CheckFPS(fps);
}

// ---- Later additions ----

void CammerWidget::createRoiParaControls()
{
    // Hidden and connected; refreshed by ShowHideROIPara.
    roiParaPanel = new RoiParaPanel(this);
}

void CammerWidget::createRecognition()
{
    // Trains every detection in use from the templates loaded above.
    pRecong = new CammerRecong(pSingleton, this);
}

void CammerWidget::resetRoiEditing()
{
    // Start of ROI editing; LoadIgnorePoint and the gestures: cammerwidget_edit.cpp.
    moveMode = 0;
    curObject = 0;
    if (roiParaPanel)
        roiParaPanel->paraPage = false;
    setCurRoi(-1);
}

void CammerWidget::connectRoiGestures()
{
    connect(this, &CammerWidget::sigMouseRelease, this, &CammerWidget::SlotCheckDoubleClicked);
}
