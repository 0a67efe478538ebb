#include "zoredavoro.h"
#include "zoredavoro_p.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QSettings>
#include <QtCore/QTextStream>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>

#include "accountguardapi.h"
#include "alarmwarnbox.h"
#include "backgroundwriter.h"
#include "cameramanager.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "controlport.h"
#include "detectioncycle.h"
#include "copy2movedisk.h"
#include "dialog.h"
#include "edit.h"
#include "filereplace.h"
#include "globals.h"
#include "indexbutton.h"
#include "iostatuswidget.h"
#include "kitglobals.h"
#include "mainio.h"
#include "mapplication.h"
#include "modbusregistersapi.h"
#include "numberinput.h"
#include "panels.h"
#include "parametermanager.h"
#include "platformpaths.h"
#include "saveimageworker.h"
#include "splashframe.h"
#include "stationshutdown.h"
#include "systemactions.h"
#include "temperaturedataapi.h"
#include "windowroles.h"
#include "wizardpara.h"

Q_LOGGING_CATEGORY(lcMainWindow, "quarnel.station.window")

ZoReDavoro* gpWin = nullptr;

namespace {

using namespace zoredavoro_detail;

constexpr int kShowMs = 2000;
constexpr int kCheckTempMs = 5000;
constexpr int kFlushSettleMs = 500;
// Frames, templates and counts still queued before a restart.
constexpr int kFileWritersMs = 5000;
// A count write that the file writer's full queue refused is posted again
// this often until it is taken: short against a power cut, and nothing
// but a look at the queue while the queue stays full.
constexpr int kCountRetryMs = 200;

// Modbus status registers written at construction.
constexpr int kRegGroupIndex = 2;
constexpr int kRegOutputs = 10;
constexpr int kRegCameraState = 20;
// `editMode` of a polygon, the one shape drawn freehand or not.
constexpr int kEditPolygon = 2;

void makePath(const QString& path)
{
    QDir dir(path);
    if (!dir.exists())
        dir.mkpath(QStringLiteral("."));
}

}  // namespace

// The window as the rest of the program sees it. A separate object because
// the interface's accessors carry the same names as the window's members.
class ZoReDavoro::WindowApi : public WindowRoles::Playing
{
public:
    explicit WindowApi(ZoReDavoro& window)
        : w(window)
    {
    }

    QWidget* widget() override { return &w; }
    QWidget* curEdit() const override { return w.curEdit.data(); }
    void touchFieldFocused(QWidget* edit) override { w.curEdit = qobject_cast<Edit*>(edit); }
    void touchFieldReleased() override { w.curEdit = nullptr; }
    int isScreenOff() const override { return w.isScreenOff; }
    void screenSwitched(bool off) override { w.isScreenOff = off ? 1 : 0; }
    QTimer* lcdTimer() const override { return w.lcdTimer; }
    void wakeScreenForMessage() override { w.wakeScreenForMessage(); }
    int editDetect() const override { return w.editDetect; }
    int curDetect() const override { return w.cycle->state().curDetect; }
    int runState() const override { return w.cycle->state().runState; }
    int lastCycleTime() const override { return w.cycle->state().cycleTime; }
    void resetProductAlarm() override { w.cycle->post(CycleEvent::ProductAlarmReset); }
    void resumeAfterStoppedCycles() override
    {
        if (w.cycle->state().runState == kRunStateStopped)
            w.SlotStartStop();
        w.cycle->post(CycleEvent::StopTriggerReset, 1);
    }
    void readyForPowerOff() override
    {
        ::StopWTD();
        w.FLushAll();
    }
    void FLushAll() override { w.FLushAll(); }
    bool settleTemplateWrites() override { return w.settleTemplateWrites(); }
    void StopWTD() override { ::StopWTD(); }
    // Called on an input change: the strip's lamps follow it at once.
    void Run() override
    {
        if (w.ioStatusWidget)
            w.ioStatusWidget->update();
        w.cycle->post(CycleEvent::Pass);
    }
    int alarmState() const override { return w.cycle->state().alarmState; }
    // Null until start-up hands the settings screen over: the views then
    // read the live parameters.
    QWidget* wizardParaWidget() const override { return w.wizardParaWidget; }
    void LostCamera() override { w.LostCamera(); }
    void writeCameraStateToModbus(int camera, int state) override
    {
        w.writeCameraStateToModbus(camera, state);
    }

    int curCamera() const override { return w.curCamera; }
    void showCamera(int camera) override
    {
        w.curCamera = camera;
        w.ChangeCammer();
    }
    void endDrawing() override { w.editMode = 0; }
    void chooseShape(int mode, bool handDraw) override
    {
        if (mode == kEditPolygon)
            w.isHandDraw = handDraw;
        w.editMode = mode;
    }
    void endHandDraw() override
    {
        w.isHandDraw = false;
        w.editMode = 0;
    }
    void armCopyArea() override
    {
        w.isCopyArea = true;
        w.editMode = 0;
    }
    void endCopyArea() override { w.isCopyArea = false; }
    int editMode() const override { return w.editMode; }
    bool isHandDraw() const override { return w.isHandDraw; }
    bool isCopyArea() const override { return w.isCopyArea; }
    double scaleOffsetX() const override { return w.scaleOffsetX; }
    double scaleOffsetY() const override { return w.scaleOffsetY; }
    double scale() const override { return w.scale; }
    void pressedAt(int x, int y) override
    {
        w.dragLastX = x;
        w.dragLastY = y;
    }
    void updateMScale(int x, int y) override { w.updateMScale(x, y); }
    void pixelPointedAt(int x, int y, std::optional<unsigned int> value) override
    {
        w.scaleCenterX = x;
        w.scaleCenterY = y;
        if (value)
            w.pickedColor = *value;
    }
    const QVector<unsigned int>& grayColorTable() const override { return w.grayColorTable; }
    QWidget* indexButton() const override { return w.indexButton; }
    void indexButtonRestartTimer() override
    {
        if (w.indexButton)
            w.indexButton->hideTimer->start();
    }
    void indexButtonCheckShowHide() override
    {
        if (w.indexButton)
            w.indexButton->checkShowHide();
    }

    unsigned int pickedColor() const override { return w.pickedColor; }
    bool resultOnShow() const override { return w.showTimer->isActive(); }
    bool delayRunning(int detect) const override { return w.cycle->delayRunning(detect); }
    float detectDelayLeft(int detect) const override
    {
        return detect >= 0 && detect < kDetections ? w.cycle->state().detectDelayLeft[detect] : 0.0f;
    }
    int isReCheck() const override { return w.cycle->state().isReCheck; }
    int reCheckLeft(int slot) const override
    {
        return slot >= 0 && slot < kDetections ? w.cycle->state().reCheckLeft[slot] : 0;
    }
    int gridSize() const override { return w.gridSize; }
    bool gridOn() const override { return w.gridWidget && w.gridWidget->isGridShown(); }
    int isSafeDoorRun() const override { return w.cycle->state().isSafeDoorRun; }

    CameraViewControl* cameraView(int camera) const override { return viewOf(camera); }
    CameraChannel* cameraChannel(int camera) const override
    {
        CammerWidget* view = viewOf(camera);
        return view ? &view->channel() : nullptr;
    }
    // The engine the view trains and measures with (the camera manager's for
    // the view's channel).
    CammerRecong* recognition(int camera) const override
    {
        CammerWidget* view = viewOf(camera);
        return view ? view->pRecong : nullptr;
    }
    void CameraSetSpeed() override { w.CameraSetSpeed(); }
    void showhideMscale() override { w.showhideMscale(); }
    void postCycle(CycleEvent event, int index, int extra) override { w.cycle->post(event, index, extra); }
    void indexButtonShowHide(int mode) override
    {
        if (w.indexButton)
            w.indexButton->ShowHide(mode);
    }
    void indexButtonSetCaptureModeText(const QString& text) override
    {
        if (w.indexButton)
            w.indexButton->setBtnText_CaptureMode(text);
    }
    void showhideAccount(bool show) override
    {
        if (w.ioStatusWidget)
            w.ioStatusWidget->showhideAccount(show);
    }
    void resetGridWidget(bool show) override
    {
        if (!w.gridWidget)
            return;
        w.gridWidget->reset();
        w.gridWidget->setVisible(show);
    }
    void initIOName() override
    {
        if (gpControlIO)
            gpControlIO->initIOName();
    }
    void emitRecordOperate(RECORD_ACTION action, const stru_recordInfo& info) override
    {
        emit w.sigRecordOperate(action, info);
    }
    void clearCounts(const QString& recordText, const QString& recordType) override
    {
        w.clearCounts(recordText, recordType);
    }
    QWidget* widgetChangeCamera() const override { return w.widgetChangeCamera; }
    QWidget* customIONameWidget() const override { return w.customIONameWidget; }
    QWidget* hardwareConfigurationWidget() const override { return w.hardwareConfigurationWidget; }
    void closeRoiEditor() override { w.cycle->post(CycleEvent::EditorOpen, 0); }
    void chooseDetection(int detect) override { w.editDetect = detect; }
    QWidget* alarmWidget() const override { return w.alarmWidget; }
    void showhideIOStatus(bool show) override
    {
        if (w.ioStatusWidget)
            w.ioStatusWidget->setVisible(show);
    }
    void showIndexButton() override
    {
        if (w.indexButton)
            w.indexButton->show();
    }
    void showhideVersion(bool show) override { w.showhideVersion(show); }
    void showhideHelp(bool show) override { w.showhideHelp(show); }
    void showhideGrid(bool show) override { w.showhideGrid(show); }
    void MScaleSetToMin() override { w.MScaleSetToMin(); }
    QString resultDir(int camera, int detect, int ok) const override
    {
        if (camera < 0 || camera >= kCameras || detect < 0 || detect >= kDetections || ok < 0 || ok > 1)
            return QString();
        return w.resultDirs[camera][detect][ok].path();
    }
    bool isAnyCameraNG() const override { return w.cycle->state().isAnyCameraNG; }
    bool cycleEnded() const override { return w.cycle->isStopped(); }
    void BackTrain() override { w.cycle->post(CycleEvent::BackTrain); }
    QList<QString> getPathContext() const override { return w.getPathContext(); }
    QList<QString> getExportPathByContext(const QStringList& chosen) const override
    {
        return w.getExportPathByContext(chosen);
    }
    QString allFilesText() const override { return w.allFilesText; }
    void manualStopTscTimeup() override
    {
        if (auto* app = dynamic_cast<MApplication*>(QCoreApplication::instance()))
            app->manualStopTscTimeup();
    }

private:
    ZoReDavoro& w;

    CammerWidget* viewOf(int camera) const
    {
        return camera >= 0 && camera < kCameras ? w.cammerWidgets[camera] : nullptr;
    }
};

// What the detection cycle needs of the screen side.
class ZoReDavoro::CycleHost : public DetectionCycle::Host
{
public:
    explicit CycleHost(ZoReDavoro& window)
        : w(window)
    {
    }

    CammerWidget* view(int camera) const override
    {
        return camera >= 0 && camera < kCameras ? w.cammerWidgets[camera] : nullptr;
    }
    CameraChannel* channel(int camera) const override
    {
        CammerWidget* v = view(camera);
        return v ? &v->channel() : nullptr;
    }
    unsigned pollCameras(int cameras) override
    {
        unsigned arrived = 0;
        qint64 now = 0;
        for (int c = 0; c < std::min(cameras, int(kCameras)); ++c) {
            if (CammerWidget* v = w.cammerWidgets[c]; v && v->UpdateImage(now))
                arrived |= 1u << c;
        }
        return arrived;
    }
    void repaintView(int camera) override
    {
        if (CammerWidget* v = view(camera))
            v->update();
    }
    void repaintCountdown(int camera) override
    {
        if (CammerWidget* v = view(camera))
            v->update(QRect(int(5 * v->winScaleX), int(50 * v->winScaleY), 130, 45));
    }
    void showProductAlarmBox(const QString& text) override
    {
        if (gpProductAlarmWarnBox && !gpProductAlarmWarnBox->isVisible()) {
            gpProductAlarmWarnBox->setText(text);
            gpProductAlarmWarnBox->show();
        }
    }
    void hideLostCameraBox() override
    {
        if (gpLostCameraWarnBox)
            gpLostCameraWarnBox->setVisible(false);
    }
    bool camerasConnected() const override { return w.CameraCheck(); }
    void repaint() override { w.update(); }
    void showAllCameras() override
    {
        w.curCamera = numCamera;
        w.ChangeCammer();
    }
    void hidePagesForAlarm() override { w.hidePagesForAlarm(); }
    bool pageOverViews() const override { return w.pageOverViews(); }
    void showResultOnScreen(int detect) override
    {
        w.showTimer->start();
        w.showDetect = detect;
        w.update();
    }
    void wakeScreenForMessage() override { w.wakeScreenForMessage(); }
    void writeStatusRegister(int index, quint16 value) override { w.writeStatusRegister(index, value); }
    void writeDetectResultToModbus() override { w.writeDetectResultToModbus(); }
    void writeStatisticsToModbus() override { w.writeStatisticsToModbus(); }
    void countDetection(int detect, bool ng, bool cycleEnd) override { w.countDetection(detect, ng, cycleEnd); }
    // The cycle writes its counts at a cycle's end: off the pass.
    void CountWrite() override { w.CountWriteLater(); }
    void AddStatistics() override { w.AddStatistics(); }
    void addSaveImage(int camera) override { w.addSaveImage(camera); }
    void saveOriginalFrame(int camera, int detect) override { w.saveOriginalFrame(camera, detect); }
    bool takeTemplateLater(int camera, int detect, std::function<void()> taken) override
    {
        return w.saveReTrainImageLater(camera, detect, std::move(taken));
    }
    void CheckArea(bool fromTrain) override { w.CheckArea(fromTrain); }
    void setStartStopCaption(int row) override { w.setStartStopCaption(row); }
    void emitRecordOperate(RECORD_ACTION action, const stru_recordInfo& info) override
    {
        emit w.sigRecordOperate(action, info);
    }
    void cycleStarted() override
    {
        if (!w.isInCheckAlarm)
            return;
        w.isInCheckAlarm = false;
        if (gpWarnBox)
            gpWarnBox->hide();
    }
    void showStopTriggerBox(int count) override
    {
        auto* box = new StopTrigDetectWarnBox(&w);
        box->setText(QCoreApplication::translate("ZoReDavoro", "停止检测后触发检测次数达到%1次,\n请确认开始检测").arg(count));
        // However the box goes, the next one may open.
        DetectionCycle* cycle = w.cycle;
        QObject::connect(box, &QDialog::finished, &w, [cycle, box] {
            cycle->post(CycleEvent::StopTriggerReset, 0);
            box->deleteLater();
        });
        box->show();
    }

private:
    ZoReDavoro& w;
};

bool& ZoReDavoro::gisReTrain = DetectionCycle::gisReTrain;
bool& ZoReDavoro::gisReShape = DetectionCycle::gisReShape;

ZoReDavoro::ZoReDavoro(ModbusRegistersApi* modbusServer, QWidget*)
    : QWidget(nullptr)
    , modbusServer(modbusServer)
    , _api(std::make_unique<WindowApi>(*this))
    , _cycleHost(std::make_unique<CycleHost>(*this))
{
    WizardPara& para = *gpWPara;
    allFilesPath = QStringLiteral("./*");

    splashStep(71, tr("加载界面中..."));

    gpWin = this;
    WindowRoles::install(_api.get());
    // The network side reads the window's state from event filters, which
    // run as the window makes its children: it gets the window once the
    // cycle exists.
    RemoteWindowApi::install(nullptr);
    LCDOnOff(1);
    setWindowFlags(Qt::CustomizeWindowHint);
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1920, 1080);
    gShowW = screen.right() - screen.left() + 1;
    gShowH = screen.bottom() - screen.top() + 1;
    setFixedSize(gShowW, gShowH);


    const QString workspace = PlatformPaths::programPath(QStringLiteral("cnt_net/workspace/"));
    makePath(workspace);
    countSettings = new QSettings(workspace + QStringLiteral("count.ini"), QSettings::IniFormat, this);

    gisTempAlarm = false;
    // Every timer exists before anything can start or stop one.
    cycle = new DetectionCycle(*_cycleHost, this);
    RemoteWindowApi::install(_api.get());
    createScreenTimers();

    splashStep(75, tr("加载记录..."));
    gpWarnBox = new WarnBox(nullptr);

    gTempNum = para.numTemp;
    gisCOM = para.isCom;
    gisGrayHue = para.isGrayHue;

    gpChooseBox = new ChooseBox(nullptr, 750, 370);
    gpNumPad = nullptr;
    gpNumCharPad = nullptr;
    recreateNumPad();
    recreateNumCharPad();
    // The camera views may report a lost camera while they are built.
    gpLostCameraWarnBox = new LostCameraWarnBox(nullptr);
    gpProductAlarmWarnBox = new ProductAlarmWarnBox(this);
    gpProductAlarmWarnBox->hide();

    splashStep(78, tr("配置通讯"));
    gpControlIO = new ControlPort;
    setModbusCommandRules();
    if (modbusServer && !modbusServer->initialize())
        qCWarning(lcMainWindow) << "Modbus server does not listen";
    connect(gpControlIO, &ControlPort::sigOutputChange, this, &ZoReDavoro::slotOutputChange);
    gpControlIO->init();
    // The clamp stays cut while nothing watches the mould yet.
    cycle->post(CycleEvent::PowerUp);

    splashStep(80, lanStr(649));
    grayColorTable.resize(256);
    for (int i = 0; i < 256; ++i)
        grayColorTable[i] = qRgba(i, i, i, 255);

    createCameraViews();

    splashStep(90, lanStr(650));
    createToolStrip();

    // Over the camera views: created after them.
    ioStatusWidget = new IOStatusWidget(this);
    indexButton = new IndexButton(this);
    ioStatusWidget->showhideAccount(para.isPswUsed != 0);
    // Pages of the settings, editor, help, camera order, I/O names, hardware
    // and alarm bar come with their subsystems and are handed over then.

    scaleOffsetX = 0;
    scaleOffsetY = 0;
    scale = 1.0;
    scaleCenterX = 0;
    scaleCenterY = 0;
    scaleSlider = new FloatSlider(this);
    scaleSlider->setGeometry((gShowW - 1000) / 2, gShowH - 125, 1000, 35);
    scaleSlider->setScale(100);
    scaleSlider->slider()->setRange(100, 500);
    connect(scaleSlider, &FloatSlider::updateValue, this, &ZoReDavoro::MScale);

    ChangeCammer();

    createFolders();
    startImageSaver();
    makePath(recordDir.path());
    readFirstRunDate();

    // The statistics model and page come with the statistics subsystem,
    // which start-up connects to `sendRecord`.

    cycle->post(CycleEvent::Start);

    installEventFilter(this);
    gpWarnBox->hide();
    cycle->startPasses();

    connect(gpControlIO, &ControlPort::sigIOChange, this, &ZoReDavoro::slotIOChange, Qt::QueuedConnection);
    fpsTimer->start(kFpsMs);

    gisRunWTD = true;
    CountRead();

    if (para.pydNum > 0)
        lcdTimer->start(para.pydNum * 1000);

    for (QWidget* box : {static_cast<QWidget*>(gpWarnBox), static_cast<QWidget*>(gpChooseBox),
                         static_cast<QWidget*>(gpNumPad), static_cast<QWidget*>(gpNumCharPad)})
        box->setParent(this, box->windowFlags());
    gpChooseBox->setWindowFlags(gpChooseBox->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);

    connectPeers();

    writeStatusRegister(kRegRunning, 1);
    writeStatusRegister(kRegGroupIndex, static_cast<quint16>(para.groupIndex));
    writeStatisticsToModbus();
    writeDetectResultToModbus();

    fillPathMaps();
}

ZoReDavoro::~ZoReDavoro()
{
    // A window goes only in tests; the station keeps it. The saver's thread
    // ends first so no job outlives its folders.
    stopImageSaver();
    // What the writers hold still lands; completions find the views gone.
    _frameWriter.reset();
    _fileWriter.reset();
    // Its children go below: the network side stops reading before the
    // cycle goes.
    if (RemoteWindowApi::instance() == _api.get())
        RemoteWindowApi::install(nullptr);
    // Keypads and boxes parented here go with the window: no replacement
    // keypad must be made from a half-destroyed window.
    for (QObject* pad : {static_cast<QObject*>(gpNumPad), static_cast<QObject*>(gpNumCharPad)})
        if (pad)
            disconnect(pad, nullptr, this, nullptr);
    const auto ours = [this](QWidget* w) { return w && w->parentWidget() == this; };
    if (ours(gpNumPad))
        gpNumPad = nullptr;
    if (ours(gpNumCharPad))
        gpNumCharPad = nullptr;
    if (ours(gpWarnBox))
        gpWarnBox = nullptr;
    if (ours(gpChooseBox))
        gpChooseBox = nullptr;
    if (ours(gpProductAlarmWarnBox))
        gpProductAlarmWarnBox = nullptr;
    // The peers outside the window stop reaching its slots.
    if (gpControlIO)
        gpControlIO->disconnect(this);
    if (Copy2MoveDisk::_instance)
        Copy2MoveDisk::_instance->disconnect(this);
    if (DiskManager::_instance)
        DiskManager::_instance->disconnect(this);
    // The children (views, timers, panels) hold the window's pointers and
    // are connected to its slots: they go while every member they may use
    // still exists, not in QWidget's destructor after the members.
    QList<QPointer<QObject>> children;
    for (QObject* child : QObject::children())
        children.append(child);
    for (const QPointer<QObject>& child : qAsConst(children))
        delete child.data();
    std::fill(std::begin(cammerWidgets), std::end(cammerWidgets), nullptr);
    delete gpLostCameraWarnBox;
    gpLostCameraWarnBox = nullptr;
    if (gpControlIO) {
        delete gpControlIO;
        gpControlIO = nullptr;
    }
    WindowRoles::release(_api.get());
    if (gpWin == this)
        gpWin = nullptr;
}

SettingsWindowApi* ZoReDavoro::settingsApi() const
{
    return _api.get();
}

EditorWindowApi* ZoReDavoro::editorApi() const
{
    return _api.get();
}

void ZoReDavoro::addShutdownStep(StationShutdown& shutdown)
{
    // No pass runs once the end is under way: a box shown while ending (a
    // failed reboot) must not let detections go on without their databases.
    shutdown.addStep(QStringLiteral("detection cycle"), [this] { cycle->stop(); });
    shutdown.addStep(QStringLiteral("FLushAll"), [this] { FLushAll(); });
}

// ---- Construction ----

void ZoReDavoro::createScreenTimers()
{
    const auto make = [this](QTimer*& timer, bool singleShot) {
        timer = new QTimer(this);
        timer->setSingleShot(singleShot);
    };
    make(logoutTimer, false);
    make(lcdTimer, false);
    make(noInputTimer, false);
    make(drawHintTimer, false);
    make(showTimer, true);
    showTimer->setInterval(kShowMs);
    make(checkTempTimer, false);
    make(resetAlarmTimer, false);
    make(fpsTimer, false);

    connect(showTimer, &QTimer::timeout, this, &ZoReDavoro::TimerShow);
    connect(noInputTimer, &QTimer::timeout, this, &ZoReDavoro::InCheck);
    connect(drawHintTimer, &QTimer::timeout, this, &ZoReDavoro::SlotDrawHint);
    connect(checkTempTimer, &QTimer::timeout, this, &ZoReDavoro::CheckTemp);
    connect(resetAlarmTimer, &QTimer::timeout, this, &ZoReDavoro::SlotResetAlarm);
    connect(logoutTimer, &QTimer::timeout, this, &ZoReDavoro::TimerLogout);
    connect(fpsTimer, &QTimer::timeout, this, &ZoReDavoro::SlotFPS);
    connect(lcdTimer, &QTimer::timeout, this, &ZoReDavoro::TimerLCD);

    checkTempTimer->start(kCheckTempMs);
}

void ZoReDavoro::recreateNumPad()
{
    gpNumPad = new NumberInput(nullptr);
    connect(gpNumPad, &QObject::destroyed, this, &ZoReDavoro::recreateNumPad, Qt::DirectConnection);
}

void ZoReDavoro::recreateNumCharPad()
{
    gpNumCharPad = new NumCharInput(nullptr);
    connect(gpNumCharPad, &QObject::destroyed, this, &ZoReDavoro::recreateNumCharPad, Qt::DirectConnection);
}

void ZoReDavoro::createCameraViews()
{
    CameraManager* manager = CameraManager::instance();
    numCamera = 0;
    const QVector<cameraInfo> listed = manager->cameraList;
    QVector<cameraInfo> opened;
    for (int i = 0; i < listed.size() && i < kCameras; ++i) {
        if (openCameraView(listed.at(i))) {
            writeCameraStateToModbus(numCamera, cammerWidgets[numCamera]->detectState);
            opened.append(listed.at(i));
            ++numCamera;
        }
    }
    // From here on the manager knows only cameras that work, without gaps.
    if (opened.size() != listed.size())
        manager->cameraList = opened;

    manager->checkCameraCount();

    enabledCameraCount = 0;
    if (numCamera == 0) {
        gpWarnBox->setText(tr("相机打开失败，请检查连线！"));
        gpWarnBox->show();
        manager->cameraList.clear();
        manager->findSumulateCameras();
        const QVector<cameraInfo> simulated = manager->cameraList;
        for (int i = 0; i < simulated.size() && i < kCameras; ++i)
            if (openCameraView(simulated.at(i)))
                ++numCamera;
    }
    // Simulated cameras are laid out like real ones: left at 0 the count
    // would tile three or more of them two by one, the rest below the screen.
    for (int i = 0; i < numCamera; ++i)
        if (gpWPara->isCameraEnable[i])
            ++enabledCameraCount;
    curCamera = numCamera == 1 ? 0 : numCamera;
}

bool ZoReDavoro::openCameraView(const cameraInfo& info)
{
    auto* view = new CammerWidget(this, numCamera, info);
    if (view->cameraOpened) {
        cammerWidgets[numCamera] = view;
        return true;
    }
    qCWarning(lcMainWindow) << "camera" << info.sn << "did not open; the next one takes number" << numCamera;
    delete view;
    cammerWidgets[numCamera] = nullptr;
    return false;
}

void ZoReDavoro::createToolStrip()
{
    helpButton = new ColorButton(QString(), this, 3);
    helpButton->setGeometry(5, 300, 70, 70);
    helpButton->setIcon(QIcon(PlatformPaths::programPath(QStringLiteral("images/help.png"))));
    helpButton->setIconSize(QSize(70, 70));
    connect(helpButton, &QAbstractButton::clicked, this, &ZoReDavoro::SlotHelp);

    gridWidget = new GridWidget(this);
    gridWidget->move(5, 380);
    gridWidget->setVisible(gpWPara->isShowGrid != 0);
    connect(gridWidget, &GridWidget::sigGridChange, this, &ZoReDavoro::slotGridChange);

    const int mode = gpWPara->sysFun;
    const QString green = QStringLiteral("QLabel{outline:0px;border:none;font-size:25px;color:#00FF00;}");
    versionLabel = new QLabel(QStringLiteral("Ver:") + WizardPara::getVersion(), this);
    versionLabel->setGeometry(gShowW - 240, gShowH - 50, 240, 30);
    modeLabel = new QLabel(tr("模式: ") + lanStr(mode >= 0 && mode <= 2 ? 384 + mode : 472), this);
    modeLabel->setGeometry(gShowW - 240, gShowH - 85, 240, 30);
    for (QLabel* label : {versionLabel, modeLabel}) {
        label->setStyleSheet(green);
        label->setAlignment(Qt::AlignCenter);
    }
    exportLabel = new QLabel(this);
    exportLabel->setGeometry(gShowW - 240, gShowH - 120, 240, 30);
    exportLabel->setStyleSheet(QStringLiteral("QLabel{outline:0px;border:none;font-size:25px;color:#ff9900;}"));
    exportLabel->setAlignment(Qt::AlignCenter);
}

void ZoReDavoro::createFolders()
{
    for (int c = 1; c <= numCamera; ++c) {
        for (int d = 1; d <= kDetections; ++d) {
            const QString base =
                PlatformPaths::programPath(QStringLiteral("alarmimage/camera%1/detect%2/").arg(c).arg(d));
            resultDirs[c - 1][d - 1][0] = QDir(base + QStringLiteral("NG"));
            resultDirs[c - 1][d - 1][1] = QDir(base + QStringLiteral("OK"));
            makePath(resultDirs[c - 1][d - 1][0].path());
            makePath(resultDirs[c - 1][d - 1][1].path());
            makePath(PlatformPaths::programPath(QStringLiteral("cammer%1%2").arg(c).arg(d)));
            makePath(PlatformPaths::programPath(QStringLiteral("originalimage/cammer%1%2").arg(c).arg(d)));
        }
    }
    recordDir = QDir(PlatformPaths::programPath(QStringLiteral("RECORD")));
}

void ZoReDavoro::readFirstRunDate()
{
    QFile file(PlatformPaths::programPath(QStringLiteral("time.txt")));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&file);
        in >> firstRunDate;
        return;
    }
    firstRunDate = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Half a date after a power cut would pass for the first start's.
    QString error;
    if (!writeFileWhole(file.fileName(), firstRunDate.toUtf8(), &error))
        qCWarning(lcMainWindow).noquote() << "first start date not stored:" << error;
}

void ZoReDavoro::startImageSaver()
{
    // What waits for a slow disk is bounded by jobs and by the bytes of the
    // pictures they hold. The bytes are sized for the largest station, 8
    // colour cameras of 2448x2048 (19.1 MiB a frame; a template job holds
    // one, a result picture as much): a detection of every camera, 8 frames,
    // 8 templates or 8 result pictures, lands long before the next detection
    // comes on a sound disk, so nothing is refused there; on a stalled disk
    // the two writers and the picture saver hold 459 MiB at most beside the
    // views, where the jobs alone would let the cameras' size decide (16
    // frames, 18 templates and 60 result pictures of 2448x2048: 1.8 GiB).
    // What passes a bound is refused or, for result pictures, the oldest
    // waiting goes; either is told.
    constexpr qint64 kLargestFrameBytes = qint64(2448) * 2048 * 4;
    // Two cycles of every camera may wait.
    _frameWriter = std::make_unique<BackgroundWriter>(QStringLiteral("save-mode frames"), 2 * kCameras,
                                                      kCameras * kLargestFrameBytes, lcMainWindow());
    // A template per camera and the counts, for two cycles.
    _fileWriter = std::make_unique<BackgroundWriter>(QStringLiteral("template and count files"), 2 * (kCameras + 1),
                                                     kCameras * kLargestFrameBytes, lcMainWindow());
    _countRetryTimer = new QTimer(this);
    _countRetryTimer->setSingleShot(true);
    _countRetryTimer->setInterval(kCountRetryMs);
    connect(_countRetryTimer, &QTimer::timeout, this, &ZoReDavoro::retryCountWrite);
    saveImageThread = new QThread(this);
    saveImageWorker = new SaveImageWorker(gpWPara->numPicOK, gpWPara->numPicNG, kCameras * kLargestFrameBytes);
    saveImageWorker->moveToThread(saveImageThread);
    connect(saveImageThread, &QThread::started, saveImageWorker, &SaveImageWorker::init);
    connect(saveImageThread, &QThread::finished, saveImageWorker, &QObject::deleteLater);
    // stopImageSaver ends the thread once the clean-up is back; a thread that
    // ended itself could free its event dispatcher while the blocking call was
    // still waking it.
    // The thread is the window's child and goes with it.
    saveImageThread->start(QThread::InheritPriority);
}

void ZoReDavoro::stopImageSaver()
{
    // The saver's own thread may be busy with its queue: the clean-up runs
    // there, and this thread waits for it, then ends the thread, whose end
    // deletes the worker.
    if (saveImageWorker && saveImageThread && saveImageThread->isRunning()) {
        QMetaObject::invokeMethod(saveImageWorker, "cleanup", Qt::BlockingQueuedConnection);
        saveImageThread->quit();
        saveImageThread->wait();
    }
    saveImageWorker = nullptr;
}

bool ZoReDavoro::waitFileWriters(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (BackgroundWriter* writer : {_frameWriter.get(), _fileWriter.get()}) {
        if (writer && !writer->waitIdle(int(std::max<qint64>(0, timeoutMs - clock.elapsed()))))
            return false;
    }
    return true;
}

bool ZoReDavoro::settleTemplateWrites()
{
    // The automatic template update writes the cameras' template files on
    // the file writer's thread; one still queued when a group switch
    // replaces the files would land in the new group's folders.
    std::vector<std::shared_ptr<TemplateWrites>> writes;
    for (CammerWidget* view : cammerWidgets) {
        if (view)
            writes.push_back(view->channel().templateWrites);
    }
    for (const std::shared_ptr<TemplateWrites>& w : writes)
        w->close();
    // One writer thread writes one file at a time, so at most one write
    // runs: the bound of the restart's own wait for the writers, which the
    // switch pays anyway right after, and the cycle stops for it then.
    QElapsedTimer clock;
    clock.start();
    for (CammerWidget* view : cammerWidgets) {
        if (!view)
            continue;
        const int left = int(std::max<qint64>(0, kFileWritersMs - clock.elapsed()));
        if (!view->channel().templateWrites->waitIdle(left)) {
            qCWarning(lcMainWindow).nospace()
                << "camera " << view->channel().cameraIndex + 1 << ": a template file still being written after "
                << kFileWritersMs << " ms; the parameter group is not switched";
            for (const std::shared_ptr<TemplateWrites>& w : writes)
                w->open();
            return false;
        }
    }
    reopenTemplateWritesWhenReleased(std::move(writes));
    return true;
}

void ZoReDavoro::reopenTemplateWritesWhenReleased(std::vector<std::shared_ptr<TemplateWrites>> writes)
{
    SystemActions::whenRebootReleased(this, [this, writes = std::move(writes)]() mutable {
        // Another act took the claim meanwhile: its end decides.
        if (SystemActions::rebootPending()) {
            reopenTemplateWritesWhenReleased(std::move(writes));
            return;
        }
        for (const std::shared_ptr<TemplateWrites>& w : writes)
            w->open();
        qCInfo(lcMainWindow) << "the parameter group was not switched: template writes open again";
    });
}

void ZoReDavoro::connectPeers()
{
    Copy2MoveDisk* copier = Copy2MoveDisk::getInstance();
    connect(copier, &Copy2MoveDisk::diskStateChange, this, &ZoReDavoro::slotDiskStateChange);
    connect(DiskManager::getInstance(), &DiskManager::diskInfoChange, this, &ZoReDavoro::slotDiskInfoChange,
            Qt::QueuedConnection);
    // Start-up connects what needs the other subsystems: the settings
    // screen's export signals when it builds the screen
    // (slotExportStarted/-Finished), the account manager's login records and
    // its face photo (slotAccountLogIn/-Out, sigRecordOperate), the
    // statistics page's export progress.
}

void ZoReDavoro::fillPathMaps()
{
    allFilesText = tr("全部文件");
    allFilesPath = QStringLiteral("./*");
    pathMaps = {
        {tr("测试图"), QStringLiteral("./originalimage")},
        {tr("模板图"), QStringLiteral("./cammer") + QStringLiteral("_template")},
        {tr("OK警报图"), QStringLiteral("./alarmimage") + QStringLiteral("_OK")},
        {tr("NG警报图"), QStringLiteral("./alarmimage") + QStringLiteral("_NG")},
        {tr("操作记录"), QStringLiteral("./RECORD")},
        {tr("日志"), QStringLiteral("./cnt_net/workspace/log")},
    };
}

void ZoReDavoro::writeInfoRecord(const QString& text)
{
    if (RecordSinkApi* sink = RecordSinkApi::instance())
        sink->InsertRecord(text, QStringLiteral("info"));
}

void ZoReDavoro::writeStatusRegister(int index, quint16 value)
{
    if (modbusServer)
        modbusServer->writeData(index, value);
}

// ---- Export items ----

QList<QString> ZoReDavoro::getPathContext() const
{
    QList<QString> names;
    for (const stru_pathMap& item : pathMaps)
        names << item.name;
    return names;
}

QList<QString> ZoReDavoro::getExportPathByContext(const QStringList& chosen) const
{
    if (chosen.contains(allFilesText))
        return {allFilesPath};
    QList<QString> paths;
    for (const QString& name : chosen) {
        for (const stru_pathMap& item : pathMaps) {
            if (item.name == name) {
                paths << item.path;
                break;
            }
        }
    }
    return paths;
}

// ---- Screen ----

void ZoReDavoro::wakeScreenForMessage()
{
    if (!isScreenOff)
        return;
    LCDOnOff(1);
    if (gpWPara && gpWPara->pydNum > 0)
        lcdTimer->start(gpWPara->pydNum * 1000);
}

// ---- Restart and power-off ----

void ZoReDavoro::FLushAll()
{
    qCInfo(lcMainWindow) << "FLushAll";
    // Nothing of the cycle runs against released databases: a box shown
    // after this (a failed reboot) runs an event loop of its own.
    if (cycle)
        cycle->stop();
    DiskManager::getInstance()->stop();

    stopImageSaver();
    if (!waitFileWriters(kFileWritersMs)) {
        qCWarning(lcMainWindow).nospace()
            << "still to be written after " << kFileWritersMs
            << " ms: save-mode frames " << (_frameWriter ? _frameWriter->pending() : 0)
            << ", templates and counts " << (_fileWriter ? _fileWriter->pending() : 0)
            << "; the counts are written here";
    }
    // The last cycles' counts reach the disk here, whatever the writer
    // still holds or its full queue refused: after a write of it that is
    // under way, and with the totals as they are now.
    if (_countRetryTimer)
        _countRetryTimer->stop();
    _countWriteOwed = false;
    CountWrite();

    if (TemperatureDataApi* temperatures = TemperatureDataApi::instance())
        temperatures->releaseDB();
    ParameterManager::getInstance()->releaseDB();
    QThread::msleep(kFlushSettleMs);
}

// ---- Modbus status writers ----

void ZoReDavoro::writeCameraStateToModbus(int camera, int state)
{
    writeStatusRegister(kRegCameraState + camera, static_cast<quint16>(state));
}


// ---- Handlers ----

void ZoReDavoro::slotOutputChange(int outWord)
{
    if (!modbusServer)
        return;
    QVector<quint16> bits(8);
    for (int i = 0; i < 8; ++i)
        bits[i] = static_cast<quint16>((outWord >> i) & 1);
    modbusServer->writeData(kRegOutputs, bits);
}

void ZoReDavoro::slotIOChange()
{
    // The cycle takes its next pass itself.
    if (ioStatusWidget)
        ioStatusWidget->update();
}

void ZoReDavoro::slotGridChange(int step)
{
    gridSize = step == 0 ? 10 : qMax(4, gridSize + step);
    update();
}

void ZoReDavoro::slotExportProgress(int total, int done)
{
    if (total <= 0)
        return;
    exportLabel->setText(tr("生产统计导出中%1%").arg(done * 100 / total));
}

void ZoReDavoro::slotExportStarted()
{
    exportLabel->setText(tr("数据导出中"));
}

void ZoReDavoro::slotExportFinished()
{
    exportLabel->setText(QString());
}

void ZoReDavoro::slotDiskStateChange(bool present)
{
    if (present) {
        writeInfoRecord(tr("存图磁盘已经插入"));
        return;
    }
    if (gpWPara->isDiskLostAlarm) {
        gpWarnBox->setText(tr("警告：存图磁盘已拔出或是\n接触不良，请确认！"));
        gpWarnBox->show();
    }
    writeInfoRecord(tr("存图磁盘已拔出或是接触不良"));
}

void ZoReDavoro::slotDiskInfoChange(QVector<UPanInfo> infos)
{
    Copy2MoveDisk::getInstance()->diskInfoChange(infos);
}

namespace {

QString accountText(const QString& name)
{
    return name == QLatin1String("_admin") ? QStringLiteral("admin") : name;
}

}  // namespace

void ZoReDavoro::slotAccountLogIn(const QString& name, int accountType)
{
    if (gpWPara->isPswUsed && accountType != 0)
        writeInfoRecord(accountText(name) + tr("成功登录"));
}

void ZoReDavoro::slotAccountLogOut(const QString& name, int accountType)
{
    if (gpWPara->isPswUsed && accountType != 0)
        writeInfoRecord(accountText(name) + tr("成功登出"));
}

QStringList ZoReDavoro::statisticsDetectNames() const
{
    QStringList names{lanStr(584)};
    for (int d = 0; d < gDNum; ++d)
        names << lanStr(gpWPara->detectNameRow(d));
    return names;
}

void ZoReDavoro::mouseReleaseEvent(QMouseEvent* event)
{
    setFocus(Qt::OtherFocusReason);
    QWidget::mouseReleaseEvent(event);
}
