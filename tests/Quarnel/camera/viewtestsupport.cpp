#include "viewtestsupport.h"

#include <QtSql/QSqlDatabase>

#include "cameramanager.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "globals.h"
#include "maininit.h"
#include "parametermanager.h"
#include "simcameraprotocol.h"
#include "stationlanguage.h"

namespace camtest {

// The static lambda runs main_init only on the first SetUp in the process; later tests reuse the
// text table it loaded.
void ViewTest::SetUp()
{
    // The lost-camera record text comes from the UI text table.
    static const bool textTable = [] {
        main_init();
        return true;
    }();
    (void)textTable;
    // Every global changed below is saved first so that TearDown can restore it for the next test.
    _oldLan = gLan;
    // The station's fonts and language as start-up sets them up.
    qntest::useStationLanguage(1, qntest::buildDir() + QStringLiteral("/Translator"));

    _oldLive = gpWPara;
    _oldBak = gpWParaBak;
    // Code that reaches gpWPara and gpWParaBak now gets the fixture's own live and bak members,
    // valid until TearDown restores the old pointers.
    gpWPara = &live;
    gpWParaBak = &bak;
    _oldDNum = gDNum;
    _oldTempNum = gTempNum;
    _oldSource = gSource;
    gDNum = 2;
    gTempNum = 3;
    gSource = -1;

    parameters = new ParameterManager();
    // Code that reaches ParameterManager::instance gets this object for the whole test.
    ParameterManager::instance = parameters;
    // TearDown releases the "dbIn" name with removeDatabase, so the next test's addDatabase
    // registers a fresh connection instead of replacing one still registered.
    parameters->dbIn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
    parameters->dbIn.setDatabaseName(programDir.filePath(QStringLiteral("PARAM.db")));
    // A failed open stops SetUp here, leaving window, config and manager null for TearDown to pass
    // over.
    ASSERT_TRUE(parameters->dbIn.open());
    records = std::make_unique<qntest::FakeRecordSink>();

    window = new qntest::FakeMainWindow;
    // By default the test has one simulated camera, SIMVIEW0001, with type 0; a test may call
    // configure again before making views.
    configure(QJsonArray{simCamera(QStringLiteral("SIMVIEW0001"))});

    manager = new CameraManager;
    CameraManager::_instance = manager;
    manager->loadPlugins();
    ASSERT_FALSE(manager->plugins.isEmpty()) << "the simulated plug-in was not built";
}

void ViewTest::TearDown()
{
    // The views must be collected before the window goes, because deleting the window deletes them
    // as its children; what they held is freed only after that.
    _leftovers.keepViewsOf(window);
    delete window;  // the views; what they kept goes below
    _leftovers.freeAll();
    // The manager goes after the views that used its cameras, and before the parameter manager.
    delete manager;
    records.reset();
    delete parameters;
    {
        // The manager closed "dbIn"; drop the connection name for the next test.
        QSqlDatabase::removeDatabase(QStringLiteral("dbIn"));
    }
    config.reset();
    gpWPara = _oldLive;
    gpWParaBak = _oldBak;
    gDNum = _oldDNum;
    gTempNum = _oldTempNum;
    gSource = _oldSource;
    gLan = _oldLan;
}

void ViewTest::configure(const QJsonArray& cameras, int type)
{
    // The old configuration is dropped before the new one is built, so the two never exist at the
    // same time.
    config.reset();
    config = std::make_unique<SimConfig>(programDir, QJsonObject{{"type", type}, {"cameras", cameras}});
}

CammerWidget* ViewTest::makeView(const QString& sn, int position)
{
    auto* view = new CammerWidget(window, position, record(sn, QStringLiteral("RGBCamera"), SimCameraProtocol::kIid));
    // Kept at once so what the view holds is freed even if the test loses the pointer; keepViewsOf
    // in TearDown skips this set if it is unchanged.
    _leftovers.keep(view);
    return view;
}

QJsonArray ViewTest::calls(const CammerWidget* view)
{
    // A null view, or a view without a camera, gives an empty array instead of reaching callLog.
    return view && view->pCamera ? callLog(view->pCamera) : QJsonArray();
}

QStringList ViewTest::ops(const CammerWidget* view)
{
    // Each entry yields its "op" string, or an empty one if the field is missing, so the list has
    // exactly one name per recorded call.
    QStringList names;
    for (const QJsonValue& call : calls(view))
        names << call.toObject().value(QLatin1String("op")).toString();
    return names;
}

QJsonArray ViewTest::lastArgs(const CammerWidget* view, const QString& op)
{
    const QJsonArray all = calls(view);
    // Walks from the end so the latest match wins: with calls A(1), B, A(2) and op A the result is
    // [2]. No match gives an empty array.
    for (int i = all.size() - 1; i >= 0; --i) {
        const QJsonObject call = all.at(i).toObject();
        if (call.value(QLatin1String("op")).toString() == op)
            return call.value(QLatin1String("args")).toArray();
    }
    return QJsonArray();
}

void ViewTest::clearCalls(const CammerWidget* view)
{
    // The clear is sent as the simulated protocol's kSetClearCallLog code through SetParams with
    // an empty value; a view without a camera is left alone.
    if (view && view->pCamera)
        view->pCamera->SetParams(QVariant(), static_cast<INTERFACE_SET_PARAMS>(SimCameraProtocol::kSetClearCallLog));
}

}  // namespace camtest
