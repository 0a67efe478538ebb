#include "settingsscreentest.h"

#include <QtCore/QJsonDocument>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "cameramanager.h"
#include "cameratestsupport.h"
#include "cammerwidget.h"
#include "globals.h"
#include "parametermanager.h"
#include "simcameraprotocol.h"
#include "viewleftovers.h"
#include "waitfor.h"
#include "wizardparawidget.h"

namespace qntest {

SettingsScreenTest::SettingsScreenTest() = default;
SettingsScreenTest::~SettingsScreenTest() = default;

void SettingsScreenTest::SetUp()
{
    KitScreenTest::SetUp();
    _oldLive = gpWPara;
    _oldBak = gpWParaBak;
    _oldNumCamera = numCamera;
    _oldDNum = gDNum;
    _oldTempNum = gTempNum;
    _oldSource = gSource;
    // The old values are saved first so that TearDown can give later tests the pointers they had
    // before.
    gpWPara = &live;
    gpWParaBak = &bak;
    window = std::make_unique<FakeMainWindow>();
    window->resize(1920, 1080);
    window->show();
}

void SettingsScreenTest::TearDown()
{
    // This runs while the window still exists, because resetting the window deletes the views it
    // owns. freeAll runs only after the window is gone.
    if (_leftovers)
        _leftovers->keepViewsOf(window.get());
    window.reset();  // the screen and the views with it
    // The screen is a child of the window, so it has already been deleted and is only forgotten
    // here.
    screen = nullptr;
    views.clear();
    if (_leftovers)
        _leftovers->freeAll();
    _leftovers.reset();
    // The singleton is cleared only when it holds the fixture's manager, and before the delete, so
    // nothing reaches a freed object through it.
    if (cameraManager && CameraManager::_instance == cameraManager)
        CameraManager::_instance = nullptr;
    delete cameraManager;
    cameraManager = nullptr;
    _simConfig.reset();
    // A manager the code under test made for itself, with no databases in use.
    if (ParameterManager::instance && ParameterManager::instance != parameters)
        delete ParameterManager::instance;
    if (parameters) {
        // Writes what is queued, closes both files, uninstalls itself.
        delete parameters;
        parameters = nullptr;
        // The named connections are removed only after the manager that used them is deleted.
        QSqlDatabase::removeDatabase(QStringLiteral("dbIn"));
        QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
    }
    // The globals are restored last, once nothing created by the test can still read them.
    gpWPara = _oldLive;
    gpWParaBak = _oldBak;
    numCamera = _oldNumCamera;
    gDNum = _oldDNum;
    gTempNum = _oldTempNum;
    gSource = _oldSource;
    KitScreenTest::TearDown();
}

WizardParaWidget* SettingsScreenTest::makeScreen()
{
    // Deleting nullptr does nothing, so the first call just builds a screen.
    delete screen;
    screen = new WizardParaWidget(window.get());
    window->setWizardParaWidget(screen);
    return screen;
}

void SettingsScreenTest::openScreen()
{
    if (!screen)
        makeScreen();
    // The live set is stored first, so PARAM.db matches what the screen starts from.
    if (parameters)
        live.SaveDatatoDB();
    bak = live;
    screen->show();
    // Lets the show and any queued events finish before the test goes on.
    QApplication::processEvents();
}

// ---------------------------------------------------------------------------
// Databases

void SettingsScreenTest::useDatabases()
{
    // The fixture can make only one manager per test.
    ASSERT_EQ(parameters, nullptr);
    {
        // The tables of a shipped "PARAM.db"; the manager fills the row.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("settingstest-param"));
        db.setDatabaseName(paramDb());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE IF NOT EXISTS sysparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
        ASSERT_TRUE(q.exec("CREATE TABLE IF NOT EXISTS cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
        db.close();
    }
    // The inner block destroyed the handle, so the connection can be removed without it still
    // being in use.
    QSqlDatabase::removeDatabase(QStringLiteral("settingstest-param"));
    if (ParameterManager::instance)
        delete ParameterManager::instance;  // made for itself by code run before
    parameters = new ParameterManager();
    ParameterManager::instance = parameters;
    // start comes after init, and the tables created above already exist before either runs.
    parameters->init();
    parameters->start();
    // The manager loads a set of its own; the tests run on theirs.
    gpWPara = &live;
    gpWParaBak = &bak;
}

QStringList SettingsScreenTest::sqlite(const QString& file, const QString& sql)
{
    return qntest::sqlite(file, sql);
}

QString SettingsScreenTest::paramDb() const
{
    return programDir.filePath(QStringLiteral("PARAM.db"));
}

QString SettingsScreenTest::recordDb() const
{
    return programDir.filePath(QStringLiteral("RECORD.db"));
}

QJsonObject SettingsScreenTest::storedParams() const
{
    // One output line: the stored text is Qt's indented JSON.
    const QStringList rows = qntest::sqlite(
        paramDb(), QStringLiteral("SELECT replace(replace(value, char(10), ' '), char(13), ' ') "
                                  "FROM sysparam WHERE name = 'paramsjson';"));
    // No stored row, or more than one, gives an empty object.
    if (rows.size() != 1)
        return QJsonObject();
    return QJsonDocument::fromJson(rows.first().toUtf8()).object();
}

QStringList SettingsScreenTest::recordRemarks(const QString& type, int atLeast) const
{
    const QString sql =
        QStringLiteral("SELECT remarks FROM RECORD WHERE recordtype = '%1' ORDER BY rowid;").arg(type);
    QStringList rows;
    // The query is polled for up to 5000 ms. With atLeast 0 the first read is enough. On timeout
    // the last rows read are returned.
    waitFor(
        [&] {
            rows = qntest::sqlite(recordDb(), sql);
            return rows.size() >= atLeast;
        },
        5000);
    return rows;
}

// ---------------------------------------------------------------------------
// Cameras

void SettingsScreenTest::useCameras(int count, int type, const QJsonObject& more)
{
    // Cameras can be set up only once per test, before any views exist.
    ASSERT_TRUE(views.empty());
    QJsonArray cameras;
    for (int c = 0; c < count; ++c)
        cameras.append(camtest::simCamera(QStringLiteral("SIMSET%1").arg(c, 4, 10, QLatin1Char('0')), more));
    _simConfig = std::make_unique<camtest::SimConfig>(programDir, QJsonObject{{"type", type}, {"cameras", cameras}});
    _leftovers = std::make_unique<camtest::ViewLeftovers>();
    cameraManager = new CameraManager;
    CameraManager::_instance = cameraManager;
    cameraManager->loadPlugins();
    // Without the plug-in loaded, no view could open its camera.
    ASSERT_FALSE(cameraManager->plugins.isEmpty()) << "the simulated plug-in was not built";

    gDNum = 2;
    gTempNum = 3;
    gSource = -1;
    for (int c = 0; c < count; ++c) {
        // The camera is enabled in the live set before its view is built.
        live.isCameraEnable[c] = 1;
        auto* v = new CammerWidget(window.get(), c,
                                   camtest::record(QStringLiteral("SIMSET%1").arg(c, 4, 10, QLatin1Char('0')),
                                                   QStringLiteral("RGBCamera"), SimCameraProtocol::kIid));
        _leftovers->keep(v);
        ASSERT_TRUE(v->cameraOpened) << "camera " << c;
        window->setCameraView(c, v);
        window->setCameraChannel(c, &v->channel());
        window->setRecognition(c, v->pRecong);
        views.push_back(v);
    }
    // numCamera is set only after every view has opened.
    numCamera = count;
}

CammerWidget* SettingsScreenTest::view(int camera) const
{
    // An out-of-range position, such as -1 or count, gives nullptr.
    return camera >= 0 && camera < int(views.size()) ? views[size_t(camera)] : nullptr;
}

QStringList SettingsScreenTest::ops(const CammerWidget* view)
{
    QStringList names;
    if (view && view->pCamera)
        names = camtest::calledOps(view->pCamera);
    return names;
}

QStringList SettingsScreenTest::callTexts(const CammerWidget* view)
{
    QStringList texts;
    if (!view || !view->pCamera)
        return texts;
    for (const QJsonValue& call : camtest::callLog(view->pCamera)) {
        const QJsonObject c = call.toObject();
        QStringList args;
        for (const QJsonValue& a : c.value(QLatin1String("args")).toArray()) {
            // Each argument becomes text: a bool becomes true or false, a number goes through
            // QString::number (so 2.0 becomes "2"), a string is kept as it is, and anything else
            // becomes compact JSON. For example, op "x" with args [true, 2.5] gives "x(true,2.5)".
            if (a.isBool())
                args << (a.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            else if (a.isDouble())
                args << QString::number(a.toDouble());
            else if (a.isString())
                args << a.toString();
            else
                args << QString::fromUtf8(QJsonDocument(a.toObject()).toJson(QJsonDocument::Compact));
        }
        texts << QStringLiteral("%1(%2)").arg(c.value(QLatin1String("op")).toString(), args.join(QLatin1Char(',')));
    }
    return texts;
}

void SettingsScreenTest::clearCalls(const CammerWidget* view)
{
    if (view && view->pCamera)
        view->pCamera->SetParams(QVariant(), static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetClearCallLog));
}

void SettingsScreenTest::clearAllCalls() const
{
    for (const CammerWidget* v : views)
        clearCalls(v);
}

}  // namespace qntest
