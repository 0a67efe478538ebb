#include "startup.h"

#include <memory>

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonParseError>
#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QPair>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QTextCodec>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QVector>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

#include <opencv2/core.hpp>

#include "accountbutton.h"
#include "accountguardapi.h"
#include "accountmanager.h"
#include "alarmwidget.h"
#include "cameramanager.h"
#include "commandrunner.h"
#include "controlport.h"
#include "copy2movedisk.h"
#include "customionamewidget.h"
#include "diskmanager.h"
#include "filereplace.h"
#include "drawroiwidget.h"
#include "globals.h"
#include "hardwareconfigurationwidget.h"
#include "helpwidget.h"
#include "hwaccess.h"
#include "indexbutton.h"
#include "iothread.h"
#include "iostatuswidget.h"
#include "languagemanager.h"
#include "logmanager.h"
#include "maininit.h"
#include "mapplication.h"
#include "modbusserver.h"
#include "networkdialogopener.h"
#include "paragroupcopy.h"
#include "parametermanager.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "publictools.h"
#include "qvx_netmn.h"
#include "recordtypes.h"
#include "splashframe.h"
#include "stationsettings.h"
#include "stationshutdown.h"
#include "statisticswidget.h"
#include "temperaturechardialog.h"
#include "temperaturedata.h"
#include "commandrunner.h"
#include "versiondownloaddialog.h"
#include "widgetprompthook.h"
#include "widgetchangecamera.h"
#include "wizardpara.h"
#include "wizardparawidget.h"
#include "zoredavoro.h"

Q_LOGGING_CATEGORY(lcStartup, "quarnel.startup")

namespace {

constexpr const char* kConfigJson = "cnt_net/config.json";
constexpr const char* kNetCardScript = "cnt_net/venskmx7_upnetcard.py";
constexpr int kNetCardSeconds = 5;
constexpr int kCameraSeconds = 10;
constexpr int kRowLoadPlugins = 651;  // "加载其他插件"
constexpr int kRowDone = 652;         // "完成"
constexpr int kRowStartRecord = 150;  // "程序启动，相机数%1"

// ---- Services of later subsystems: one call site each ----

// The temperature records open their database, load today's series and
// take the regular-recording period; they install themselves for the
// recognition engine and the main window.
void startTemperatureRecords()
{
    TemperatureData* temperatures = TemperatureData::getInstance();
    temperatures->init();
    temperatures->setTime(gpWPara->regularTime);
}

void startAccounts()
{
    // The account manager loads its store, starts the face-camera search and
    // installs itself as the account guard; the camera manager may report the
    // face camera to it as soon as it starts.
    AccountManager* accounts = AccountManager::getInstance();
    accounts->init();
    accounts->enableCaptureImage(gpWPara->isOperateCaptureImage != 0);
}

void connectAccounts(ZoReDavoro* window)
{
    AccountManager* accounts = AccountManager::getInstance();
    // The face photo of an operation record.
    QObject::connect(window, &ZoReDavoro::sigRecordOperate, accounts, &AccountManager::slotCameraCapture);
    // Login and logout records.
    accounts->addAccountListener([window](const AccountNotice& notice) {
        if (notice.loggedIn)
            window->slotAccountLogIn(notice.name, notice.role);
        else
            window->slotAccountLogOut(notice.name, notice.role);
    });
    // The status strip's account button, shown while the account switch is on.
    if (window->ioStatusWidget) {
        auto* button = new AccountButton(window->ioStatusWidget);
        button->setText(gStrAccounNoneName);
        button->init(200, 75);
        window->ioStatusWidget->setAccountButton(button);
        window->ioStatusWidget->showhideAccount(gpWPara->isPswUsed != 0);
    }
}

// The hourly statistics model and its page, built once the window has
// counted its cameras; the main-screen buttons open the page and the
// temperature chart.
void connectStatistics(ZoReDavoro* window)
{
    ResStatisticsParam* model = ResStatisticsParam::getInstance();
    model->init(gpWPara->getCurGroupName(), gDNum);
    model->setTimer(gpWPara->isUseStatistics != 0);
    StatisticsWidget* page = StatisticsWidget::getInstance();
    page->createWidget(window->statisticsDetectNames());

    QObject::connect(window, &ZoReDavoro::sendRecord, model, &ResStatisticsParam::addRecord);
    QObject::connect(page, &StatisticsWidget::sigUpdateRecord, model, &ResStatisticsParam::slotUpdateRecord);
    QObject::connect(page, &StatisticsWidget::sigExportDataFinish, window, &ZoReDavoro::slotExportFinished);
    QObject::connect(model, &ResStatisticsParam::sigLoadFinish, page, &StatisticsWidget::slotUpdateRecord);
    QObject::connect(page, &StatisticsWidget::sigExportProgress, window, &ZoReDavoro::slotExportProgress);

    if (!window->indexButton)
        return;
    window->indexButton->setStatisticsOpener([] { StatisticsWidget::getInstance()->showFullScreen(); });
    window->indexButton->setTempChartOpener([] {
        BaseTemperatureCharDialog dialog;
        dialog.initWgt();
        dialog.updateChart();
        dialog.showFullScreen();
        dialog.exec();
    });
}

// The help viewer and the camera order dialog, hidden on the main window:
// its help button and the settings screen's camera page show them. The
// dialog offers the positions of the cameras counted by now.
void buildHelpAndCameraOrder(ZoReDavoro* window)
{
    auto* help = new HelpWidget(window);
    help->hide();
    window->helpWidget = help;
    auto* order = new WidgetChangeCamera(window);
    order->hide();
    window->widgetChangeCamera = order;
}

void startNetworkHub()
{
    // The network hub reads "cnt_net/config.json" (written just before), and
    // starts the monitor-agent link and the HTTP API here.
    QVX_NETMN* hub = QVX_NETMN::getInstance();
    // The settings screen opens the network and update dialogs through it.
    hub->setDialogs(std::make_unique<NetworkDialogOpener>(hub));
    hub->initStart();
}

// ---- The orderly stop ----

// A stop asked while start-up runs: SIGTERM from the service manager, Ctrl-C
// on a desk, a reboot (desk mode, or a failed one). Signals arrive through
// the event loop, so the pending ones are looked at first.
bool stopRequested(const StationShutdown& shutdown)
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return shutdown.isRequested();
}

// While start-up waits in a message or question box (a damaged parameter
// file, say), nobody may be there to answer it: a stop answers the box as
// cancelled, and start-up ends at its next step.
void answerBoxesOnStop(QTimer& guard, const StationShutdown& shutdown)
{
    guard.setInterval(100);
    QObject::connect(&guard, &QTimer::timeout, &guard, [&shutdown] {
        if (!shutdown.isRequested())
            return;
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        qCInfo(lcStartup) << "stop during start-up: the open" << box->metaObject()->className()
                          << "is answered as cancelled";
        if (auto* dialog = qobject_cast<QDialog*>(box))
            dialog->reject();
        else
            box->close();
    });
    guard.start();
}

void addShutdownSteps(StationShutdown& shutdown, ZoReDavoro* window, ModbusServer* modbus)
{
    // Nothing new arrives from the board or from Modbus clients while the
    // window flushes; the copier goes last, after the saver handed it its
    // last images.
    shutdown.addStep(QStringLiteral("I/O board thread"), [] {
        if (gpControlIO && gpControlIO->ioThread)
            gpControlIO->ioThread->stop();
    });
    shutdown.addStep(QStringLiteral("Modbus server"), [modbus] { modbus->deinitialize(); });
    // No API request may hop to the GUI thread while the window flushes.
    shutdown.addStep(QStringLiteral("HTTP API"), [] {
        if (auto* hub = dynamic_cast<QVX_NETMN*>(NetworkHubApi::instance()))
            hub->stopServing();
    });
    window->addShutdownStep(shutdown);
    shutdown.addStep(QStringLiteral("USB image copies"), [] { Copy2MoveDisk::getInstance()->stop(); });
}

}  // namespace

namespace startup {

// The settings screen, hidden on the main window until the operator opens
// it. The names panel renames the screen's assignment panel and brings the
// screen back when it closes. A data export shows its progress in the
// window's lower-right corner, as the export box tells the operator.
void buildSettingsScreen(ZoReDavoro* window)
{
    auto* screen = new WizardParaWidget(window->settingsApi());
    screen->hide();
    window->wizardParaWidget = screen;
    QObject::connect(screen, &WizardParaWidget::sigExportDataStart, window, &ZoReDavoro::slotExportStarted);
    QObject::connect(screen, &WizardParaWidget::sigExportDataFinish, window, &ZoReDavoro::slotExportFinished);
    auto* names = new CustomIONameWidget(window, screen->ioWidget, screen);
    names->init();
    names->hide();
    window->customIONameWidget = names;
}

// The hardware information page, hidden on the main window; the settings
// screen's advanced page opens it and gets the screen back on Confirm.
void buildHardwarePage(ZoReDavoro* window)
{
    auto* screen = qobject_cast<WizardParaWidget*>(window->wizardParaWidget);
    auto* page = new HardwareConfigurationWidget(window->settingsApi(), screen);
    page->hide();
    window->hardwareConfigurationWidget = page;
}

// The ROI and template editor, hidden on the main window: the area
// adjustment, the NG alarm and the template resampling reach it as the ROI
// editor it installs.
void buildEditorPage(ZoReDavoro* window)
{
    auto* editor = new DrawROIWidget(window->editorApi());
    editor->hide();
    window->drawROIWidget = editor;
}

// The alarm bar, the last page built: its buttons are the editor's alarm
// actions.
void buildAlarmBar(ZoReDavoro* window)
{
    auto* editor = qobject_cast<DrawROIWidget*>(window->drawROIWidget);
    auto* bar = new AlarmWidget(window);
    bar->hide();
    window->alarmWidget = bar;
    bar->setShowMode(gpWPara->isShowSwitch != 0);
    if (!editor)
        return;
    QObject::connect(bar, &AlarmWidget::btnsToggled, editor, [editor](AlarmWidget::BTN_TYPE type) {
        switch (type) {
        case AlarmWidget::NoCheck:
            editor->SlotNoCheckCur();
            break;
        case AlarmWidget::ReCheck:
            editor->SlotReCheck();
            break;
        case AlarmWidget::AddTemp:
            editor->SlotAddTemp();
            break;
        case AlarmWidget::IgnoreAlarm:
            editor->SlotIgnoreAlarmPoint();
            break;
        }
    });
}

void registerMetaTypes()
{
    qRegisterMetaType<UPanInfo>("UPanInfo");
    qRegisterMetaType<QVector<UPanInfo>>("QVector<UPanInfo>");
    qRegisterMetaType<QPair<QString, QString>>("QPair<QString, QString>");
    qRegisterMetaType<cameraInfo>("cameraInfo");
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<QVector<float>>("QVector<float>");
    qRegisterMetaType<QVector<double>>("QVector<double>");
    qRegisterMetaType<QVector<QRect>>("QVector<QRect>");
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<stru_recordInfo>("stru_recordInfo");
    qRegisterMetaType<QMap<QString, QList<QPointF>>>("QMap< QString,QList<QPointF>>");
    qRegisterMetaType<CountGroup>("CountGroup");
    qRegisterMetaType<struc_SearchCondition>("struc_SearchCondition");
}

void chooseMode()
{
    const QString programDir = QDir::currentPath();
    PlatformPaths::setProgramDir(programDir);
    const StationSettings settings;
    settings.ensureFile();
    const bool station = settings.isStationMode(programDir);
    PlatformMode::setStationMode(station);
    if (station) {
        PlatformPaths::setRoot(QStringLiteral("/"));
        return;
    }
    const QString root = settings.deskRoot(programDir);
    // Desk mode reads device and system files from a stand-in root, so the
    // station never touches this machine's disks, clock or network.
    PlatformPaths::prepareDeskRoot(root);
    PlatformPaths::setRoot(root);
}

int requestHardware()
{
    const int portIo = HwAccess::instance().requestPortIo(3);
    gfLED = HwAccess::instance().openLed();
    return portIo;
}

QApplication* createApplicationObject(int& argc, char** argv)
{
    // Sees every touch first: activity, waking the screen, calibration.
    return new MApplication(argc, argv);
}

void startLogging()
{
    LogManager_Config config;
    config.logDir = PlatformPaths::programPath(QStringLiteral("cnt_net/workspace/log/"));
    config.stdoutDir = PlatformPaths::programPath(QStringLiteral("cnt_net/workspace/log_stdout/"));
    config.logtostderr = false;
    if (LogManager::__instance)
        LogManager::__instance->deleteLater();
    LogManager::__instance = new LogManager(config);
    qInfo().noquote() << "*********************** application" << kVersion << "***********************";
    qCInfo(lcStartup) << (PlatformMode::isStationMode() ? "station mode" : "desk mode, root") << PlatformPaths::root();
    // A misspelt key leaves its setting at the default without a word
    // otherwise: a token under "[HTTP]" leaves the API open.
    StationSettings().warnUnknownKeys();
}

int removeLeftTemporaries()
{
    const QString program = PlatformPaths::programDir();
    // The folders whole-file writes go to, with everything below them.
    QStringList trees = {QStringLiteral("alarmimage"), QStringLiteral("originalimage"), QStringLiteral("cnt_net"),
                         QStringLiteral("ResStatistics"), QStringLiteral("account"), QStringLiteral("record_image"),
                         QLatin1String(paragroup::kGroupFolder), QLatin1String(paragroup::kStagingFolder),
                         QLatin1String(paragroup::kBackupStagingFolder)};
    trees += QDir(program).entryList({QStringLiteral("cammer*")}, QDir::Dirs | QDir::NoSymLinks);
    int removed = removeWholeWriteTemporaries(program, false);
    for (const QString& tree : trees)
        removed += removeWholeWriteTemporaries(program + QLatin1Char('/') + tree, true);
    if (removed > 0)
        qCWarning(lcStartup) << removed << "half-written file(s) of an interrupted write removed";
    return removed;
}

bool waitForNetworkAndCameras(const SplashStep& step, const std::function<void()>& sleepOneSecond)
{
    if (isOpen_Env()) {
        qCInfo(lcStartup) << "own Qt platform plug-ins: no network-card script, no camera wait";
        return false;
    }
    // The script configures the network cards in the background; nothing is
    // read back from it, it just gets its time.
    if (!CommandRunner::instance().runDetached(QStringLiteral("python3"),
                                               {PlatformPaths::programPath(QLatin1String(kNetCardScript))},
                                               PlatformPaths::programDir()))
        qCWarning(lcStartup) << "the network-card script did not start";
    for (int i = 1; i <= kNetCardSeconds; ++i) {
        sleepOneSecond();
        step(5 + i, QObject::tr("配置网卡中..."));
    }
    int percent = 15;
    step(percent, QObject::tr("等待相机开启..."));
    static constexpr int kIncrements[] = {3, 3, 2};
    for (int i = 0; i < kCameraSeconds; ++i) {
        sleepOneSecond();
        percent += kIncrements[i % 3];
        step(percent, QObject::tr("等待相机开启..."));
    }
    return true;
}

void bringUpStation(StationShutdown& shutdown)
{
    auto* splash = new SplashFrame;
    g_splashframe = splash;
    splashStep(0, QStringLiteral("启动..."));  // the text table is still empty

    main_init();
    LanguageManager::getInstance()->initFont();

    // Messages and questions of every service from here on show in boxes.
    static WidgetPromptHook promptHook;
    promptHook.setHandler(PromptKind::File, &WidgetPromptHook::chooseFile);
    PromptHook::install(&promptHook);
    QTimer boxGuard;
    answerBoxesOnStop(boxGuard, shutdown);
    // The station is not up: no start record, main carries the stop out.
    const auto stoppedEarly = [&] {
        if (!stopRequested(shutdown))
            return false;
        qCInfo(lcStartup) << "start-up stopped before the station was up";
        splash->close();
        splash->deleteLater();
        g_splashframe = nullptr;
        return true;
    };

    // What a cut left half-written goes before anything writes or copies.
    removeLeftTemporaries();
    // A group restore or backup that a power cut interrupted is settled
    // before "PARAM.db" opens: the old set or the whole new group.
    const QString programDir = PlatformPaths::programDir();
    if (!paragroup::recoverInterrupted(programDir))
        qCCritical(lcStartup).noquote() << "an interrupted parameter group swap in" << programDir
                                        << "could not be settled";
    ParameterManager* parameters = ParameterManager::getInstance();
    parameters->init();
    gpWPara = parameters->pWPara;
    gpWParaBak = parameters->pWParaBak;
    if (stoppedEarly())
        return;

    startTemperatureRecords();
    LanguageManager::getInstance()->switchLanguage(gLan);
    // Read once the language font is set: the camera view draws its large
    // texts in it, and the default family before it is whatever fontconfig
    // ranks first.
    gFontfamily = QGuiApplication::font().family();
    // The splash was made before: it takes the language font as every widget
    // would if the font changed while the event loop runs.
    for (QWidget* widget : QApplication::allWidgets()) {
        QEvent change(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(widget, &change);
    }

    waitForNetworkAndCameras(&splashStep, [] { QThread::sleep(1); });
    if (stoppedEarly())
        return;
    splashStep(50, QObject::tr("相机等待完毕..."));

    startAccounts();
    CameraManager::instance()->init();

    pMutexIO = new QMutex;
    pMutexSaveFail = new QMutex;

    splashStep(60, QObject::tr("加载应用程序..."));
    // The server takes its address and port from the station settings; the
    // window starts it while it builds its machine I/O, so the call below
    // only starts it when the window did not (a running server stays as it is).
    auto* modbus = new ModbusServer;
    auto* window = new ZoReDavoro(modbus);
    gpWin = window;
    if (!modbus->initialize())
        qCWarning(lcStartup) << "Modbus server does not listen on" << modbus->address() << modbus->port();
    else
        qCInfo(lcStartup) << "Modbus server listening on" << modbus->address() << modbus->port();
    QObject::connect(modbus, &ModbusServer::sigWriteChange, window, &ZoReDavoro::SlotModbusDataChange);
    connectAccounts(window);
    connectStatistics(window);
    buildEditorPage(window);
    buildSettingsScreen(window);
    buildHardwarePage(window);
    buildHelpAndCameraOrder(window);
    buildAlarmBar(window);
    addShutdownSteps(shutdown, window, modbus);
    if (stoppedEarly())
        return;

    splashStep(90, lanStr(kRowLoadPlugins));
    gDeviceID = getlocal_deviceid();
    qCInfo(lcStartup) << "device identity" << gDeviceID;
    writeVersionToJson();
    VersionDownloadDialog::removeStaleParts();
    startNetworkHub();

    Copy2MoveDisk* copier = Copy2MoveDisk::getInstance();
    copier->setDays(gpWPara->saveImageDays);
    if (gpWPara->isUseDiskSaveImage)
        copier->start();
    DiskManager::getInstance()->start();

    gpControlIO->InitIOThread();

    window->showFullScreen();
    splashStep(100, lanStr(kRowDone));
    splash->finish(window);
    splash->deleteLater();
    g_splashframe = nullptr;

    // Only now: the recovery launcher takes a missing start record for a
    // failed start.
    const QString startRecord = lanStr(kRowStartRecord).arg(numCamera);
    parameters->InsertRecord(startRecord, QStringLiteral("info"));
    qCInfo(lcStartup).noquote() << "start record:" << startRecord;
    parameters->start();

    if (!CommandRunner::instance().runDetached(QStringLiteral("notify-send"), {QStringLiteral("监视器已开启")}))
        qCInfo(lcStartup) << "no desktop notification";
    qCInfo(lcStartup) << "start-up done with" << numCamera << "camera(s); waiting in the event loop";
}

int run(int& argc, char** argv, const std::function<void()>& whenUp)
{
    registerMetaTypes();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    chooseMode();
    const int portIo = requestHardware();

    // Ends with run, after the orderly stop: its end waits for the global
    // thread pool, which the stop has emptied.
    const std::unique_ptr<QApplication> app(createApplicationObject(argc, argv));

    // A stop by the service manager (SIGTERM) or Ctrl-C on a desk ends the
    // program in order, as do every exit, desk-mode reboot or power-off and
    // a failed reboot or power-off; start-up adds the steps.
    StationShutdown shutdown;
    shutdown.watchTerminationSignals();
    shutdown.takeSystemEnds();

    startLogging();
    qInfo() << "port-I/O rights, iopl(3):" << portIo;

    bringUpStation(shutdown);
    if (whenUp && !shutdown.isRequested())
        whenUp();

    const int code = shutdown.exec();
    qInfo() << "event loop left, exit code" << code;
    return code;
}

}  // namespace startup

void writeVersionToJson()
{
    const QString path = PlatformPaths::programPath(QLatin1String(kConfigJson));
    QJsonObject object;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        file.close();
        if (!text.trimmed().isEmpty()) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(text, &error);
            // Its other keys belong to the network programs: a file we cannot
            // read as an object is theirs to repair, not ours to replace.
            if (error.error != QJsonParseError::NoError || !document.isObject()) {
                const QString why = error.error != QJsonParseError::NoError
                                        ? error.errorString() + QStringLiteral(" at offset %1").arg(error.offset)
                                        : QStringLiteral("not an object");
                qCWarning(lcStartup).noquote() << path << "holds no JSON object (" + why
                                                          + "); left as it is, version and camera count not written";
                return;
            }
            object = document.object();
        }
    }
    object.insert(QStringLiteral("version"), QLatin1String(startup::kVersion));
    object.insert(QStringLiteral("camcount"), numCamera);

    // The network programs read it at their start: the old file or the
    // whole new one.
    QString error;
    if (!writeFileWhole(path, QJsonDocument(object).toJson(QJsonDocument::Indented), &error))
        qCWarning(lcStartup).noquote() << "cannot write" << path << ":" << error;
}
