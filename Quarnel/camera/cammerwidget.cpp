#include "cammerwidget.h"

#include <algorithm>
#include <cstring>

#include <QtCore/QDateTime>
#include <QtCore/QLoggingCategory>
#include <QtGui/QResizeEvent>

#include "alarmstate.h"
#include "cameramanager.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "channelfiles.h"
#include "globals.h"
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

namespace {
std::shared_ptr<CameraChannel> channelFor(int position)
{
    std::shared_ptr<CameraChannel> channel = CameraManager::instance()->openChannel(position);
    if (!channel) {
        // Outside the manager's slots: a channel of the view's own.
        channel = std::make_shared<CameraChannel>();
        channel->cameraIndex = position;
    }
    return channel;
}
}  // namespace

CammerWidget::CammerWidget(QWidget* mainWindow, int cameraPosition, const cameraInfo& info)
    : QWidget(mainWindow), _channelOwner(channelFor(cameraPosition)), _channel(*_channelOwner)
{
    // Identity; the other members start as declared.
    _channel.temperatureSource = [this](int detect, int roi) { return IRCameraGetTemperature(detect, roi); };
    _channel.repaintRequest = [this] { update(); };
    cameraSn = QByteArray(info.sn, int(qstrnlen(info.sn, kSnBytes)));
    cameraIid = info.iid;
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    hide();

    // Colour and enable switches of this camera, taken once.
    if (gpWPara && _channel.cameraIndex >= 0 && _channel.cameraIndex < WizardPara::kCameras) {
        _channel.colorMode = gpWPara->isColors[_channel.cameraIndex] != 0;
        cameraEnabled = gpWPara->isCameraEnable[_channel.cameraIndex] != 0;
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
    _channel.simulatedCamera = type == 0;

    // Frame buffers, sized from the opened camera.
    allocateFrames();

    createRoiParaControls();
    _channel.monoBuffer.assign(size_t(_channel.pixelCount), 0);
    alarmBlink = 0;
    _channel.allOK = true;

    // Templates and the NG ring of every detection in use.
    prepareDetections();

    LoadIgnorePoint();

    // The ROI stores and the recognition engine.
    _channel.pSingleton = new CammerSingleton(&_channel, _channel.cameraIndex);
    _channel.pSingleton->LoadDtafromDB();
    _channel.pSingletonBak = new CammerSingleton(&_channel, _channel.cameraIndex);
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
    _channel.temperatureSource = nullptr;
    _channel.repaintRequest = nullptr;
    _reconnectTimer.stop();
    softTrigTimer.stop();
    // The camera object and the ROI stores outlive the view, and the engine
    // stays with the camera manager: a camera made by a plug-in is never
    // deleted by its caller, and the only view the station drops is one
    // whose camera did not open.
    if (pCamera)
        pCamera->disconnect(this);
}

void CammerWidget::CameraOpen()
{
    if (!pCamera)
        return;
    pCamera->SetColor(_channel.colorMode);
    cameraOpened = pCamera->CameraOpen();
    if (!cameraOpened) {
        qCInfo(lcCameraView).noquote() << "camera open fail"
                                       << "camera NO " << _channel.cameraIndex << "camera SN"
                                       << QString::fromUtf8(cameraSn);
        return;
    }

    _channel.colorMode = pCamera->GetColor();
    pCamera->GetImageResolution(_channel.imageWidth, _channel.imageHeight);
    if (_channel.imageWidth <= 0 || _channel.imageHeight <= 0) {
        // No frame size, no buffers: treated as a camera that did not open.
        qCWarning(lcCameraView) << "camera" << _channel.cameraIndex << "reports frame size"
                                << _channel.imageWidth << "x" << _channel.imageHeight;
        pCamera->CameraClose();
        cameraOpened = false;
        _channel.imageWidth = _channel.imageHeight = 0;
        return;
    }
    _channel.pixelCount = _channel.imageWidth * _channel.imageHeight;
    showScaleX = _channel.fullScaleX = float(gShowW) / float(_channel.imageWidth);
    showScaleY = _channel.fullScaleY = float(gShowH) / float(_channel.imageHeight);
    _channel.frameBytes = _channel.colorMode ? _channel.pixelCount * 4 : _channel.pixelCount;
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
    qint64 now = 0;
    return UpdateImage(now);
}

bool CammerWidget::UpdateImage(qint64& passTime)
{
    if (!cameraEnabled || !cameraOpened || !pCamera)
        return false;

    const bool newFrame = pCamera->GetImage(_channel.grabBuffer.data());
    if (newFrame) {
        ++frameCount;
        _channel.showHoldsGrab = false;
        // Every copy of the frame (shown, measured, NG ring, retraining) starts here.
        if (_channel.colorMode)
            makeOpaque(_channel.grabBuffer.data(), _channel.pixelCount);
    }
    showTime = 0;
    if (newFrame || passTime == 0)
        passTime = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = passTime;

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
        if (!_channel.showHoldsGrab) {
            std::memcpy(_channel.showBuffer.data(), _channel.grabBuffer.data(), size_t(_channel.frameBytes));
            _channel.showHoldsGrab = true;
            update();
        }
    }
    return newFrame;
}

void CammerWidget::ManualUpdateImage()
{
    if (cameraUsable() && _channel.simulatedCamera)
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
        window->writeCameraStateToModbus(_channel.cameraIndex, state);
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
    if (_channel.imageWidth > 0)
        showScaleX = float(geometry().width()) / float(_channel.imageWidth);
}

void CammerWidget::setShowSH()
{
    if (_channel.imageHeight > 0)
        showScaleY = float(geometry().height()) / float(_channel.imageHeight);
}

int CammerWidget::templateSlots()
{
    return ChannelFiles::templateSlots();
}

void CammerWidget::allocateFrames()
{
    if (_channel.colorMode)
        _channel.grayBuffer.assign(size_t(_channel.pixelCount), 0);
    _channel.showBuffer.assign(size_t(_channel.frameBytes), 0);
    _channel.showHoldsGrab = false;
    rgbBuffer.assign(size_t(_channel.pixelCount) * 4, 0);
    showImage = QImage(rgbBuffer.data(), _channel.imageWidth, _channel.imageHeight, _channel.imageWidth * 4, QImage::Format_RGB32);
    _channel.grabBuffer.assign(size_t(_channel.frameBytes), 0);
    _channel.detectBuffer.assign(size_t(_channel.frameBytes), 0);
}

void CammerWidget::prepareDetections()
{
    // Machine mode 3 may switch among all 8 detections whatever gDNum says.
    const int sysFun = gpWPara ? gpWPara->sysFun : 0;
    const int n = std::min(sysFun == 3 ? kDetections : gDNum, int(kDetections));
    _channel.historyShow = 0;
    if (n <= 0)
        return;

    const int slotCount = templateSlots();
    for (int d = 0; d < n; ++d) {
        _channel.reTrainPending[d] = false;
        _channel.templateBuf[d].assign(size_t(slotCount), TemplateFrame());
        _channel.templateValid[d].assign(size_t(slotCount), 0);
        _channel.templateCount[d] = 0;
        for (int t = 0; t < slotCount; ++t)
            loadTemplate(d, t);
        if (!_channel.templateValid[d][0])
            makeDefaultTemplate(d);
    }
    for (int d = 0; d < n; ++d) {
        _channel.historyPos[d] = 0;
        _channel.forcedOK[d] = false;
    }
}

QString CammerWidget::templatePath(int camera, int detect, int index)
{
    return ChannelFiles::templatePath(camera, detect, index);
}

bool CammerWidget::writeTemplate(int detect, int index, const unsigned char* frame, QString* error, bool* busy)
{
    return ChannelFiles(_channel).writeTemplate(detect, index, frame, error, busy);
}

void CammerWidget::loadTemplate(int detect, int index)
{
    const QString path = templatePath(_channel.cameraIndex, detect, index);
    QImage image;
    if (!image.load(path))
        return;
    if (image.width() != _channel.imageWidth || image.height() != _channel.imageHeight
        || qint64(image.depth()) * _channel.imageWidth * _channel.imageHeight != qint64(_channel.frameBytes) * 8)
        return;

    // Row by row: an 8-bit image pads each line to a multiple of 4 bytes.
    const size_t rowBytes = size_t(_channel.frameBytes / _channel.imageHeight);
    const unsigned char* frame = image.constBits();
    std::vector<unsigned char> rows;
    if (size_t(image.bytesPerLine()) != rowBytes) {
        rows.resize(size_t(_channel.frameBytes));
        for (int y = 0; y < _channel.imageHeight; ++y)
            std::memcpy(rows.data() + size_t(y) * rowBytes, image.constScanLine(y), rowBytes);
        frame = rows.data();
    }
    // The file holds the frame: a colour one is read from it again when shown.
    if (!_channel.setTemplate(detect, index, frame, path))
        return;
    _channel.templateValid[detect][size_t(index)] = 1;
    ++_channel.templateCount[detect];
}

void CammerWidget::makeDefaultTemplate(int detect)
{
    // White middle half on black.
    const int w = _channel.imageWidth;
    const int h = _channel.imageHeight;
    const int bytesPerPixel = _channel.colorMode ? 4 : 1;
    std::vector<unsigned char> frame(size_t(_channel.frameBytes), 0);
    for (int y = h / 4; y <= 3 * (h / 4) && y < h; ++y) {
        const int first = w / 4;
        const int last = std::min(3 * (w / 4), w - 1);
        std::memset(frame.data() + (size_t(y) * size_t(w) + size_t(first)) * size_t(bytesPerPixel), 255,
                    size_t(last - first + 1) * size_t(bytesPerPixel));
    }
    _channel.setTemplate(detect, 0, frame.data());
    _channel.templateValid[detect][0] = 1;
    ++_channel.templateCount[detect];
}

bool CammerWidget::ngAlarm()
{
    const ViewWindowApi* window = ViewWindowApi::instance();
    return window && window->alarmState() == kAlarmNG;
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
        records->InsertRecord(lanStr(kLostTextRow).arg(_channel.cameraIndex + 1).arg(lossCount), QStringLiteral("info"));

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
    if (_channel.allOK) {
        alarmBlink = 0;
        alarmTimer->stop();
    } else if (alarmBlink == 0 || alarmBlink == 1) {
        alarmBlink = 1 - alarmBlink;
    }
    update();
}

void CammerWidget::restartAlarmBlink()
{
    alarmBlink = 0;
    if (alarmTimer)
        alarmTimer->start(kAlarmBlinkMs);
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
    // Trains every detection in use from the templates loaded above. The
    // camera manager keeps the engine of a channel it keeps.
    CameraManager* manager = CameraManager::instance();
    if (manager->channel(_channel.cameraIndex) == &_channel)
        _engineOwner = manager->openRecognition(_channel.cameraIndex);
    if (!_engineOwner)
        _engineOwner = std::make_shared<CammerRecong>(_channel.pSingleton, _channel);
    pRecong = _engineOwner.get();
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
