// From the simulated thermal camera to the chart: the camera view's
// recognition engine measures the configured temperatures in its temperature
// ROIs, the live series take them, the chart draws them, and the detection
// record the engine hands on gives the same points when loaded from
// "RECORD.db".
#include <QtCore/QDateTime>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <gtest/gtest.h>

#include <qcustomplot.h>

#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "recordtypes.h"
#include "stationclock.h"
#include "temperaturechardialog.h"
#include "temperaturedata.h"
#include "testsupport.h"
#include "viewtestsupport.h"

namespace {

// Keeps the detection records the engine writes, so they can be stored.
class KeepingSink : public qntest::FakeRecordSink
{
public:
    void InsertDetectRecord(const struc_cameraDetail& detail) override
    {
        FakeRecordSink::InsertDetectRecord(detail);
        details << detail;
    }
    QList<struc_cameraDetail> details;
};

class TemperatureEndToEnd : public camtest::ViewTest
{
protected:
    void TearDown() override
    {
        // TemperatureData::instance is a plain pointer: each test makes its own.
        delete TemperatureData::instance;
        camtest::ViewTest::TearDown();
    }
};

TEST_F(TemperatureEndToEnd, SimulatedReadingsReachTheSeriesTheChartAndTheRecords)
{
    KeepingSink sink;
    live.detectUsed[0] = 1;
    live.isFindShape = 0;
    live.isImageNormalize = 0;
    // A thermal camera reading 55 in ROI 0 and 61 in ROI 2 of detection 0.
    configure(QJsonArray{camtest::simCamera(
        "SIMVIEW0001",
        {{"color", false}, {"fps", 0}, {"temperatures", QJsonObject{{"0", QJsonObject{{"0", 55}, {"2", 61}}}}}})});
    CammerWidget* view = makeView(QStringLiteral("SIMVIEW0001"));
    ASSERT_TRUE(view->cameraOpened);
    CammerRecong& engine = *view->pRecong;
    CammerSingleton& store = *view->channel().pSingleton;
    const auto add = [&](int func, const QJsonArray& screen, int p0, int p1) {
        const int r = store.roiCount[0]++;
        store.roiType[0][r] = CammerSingleton::kRoiRect;
        store.funcIndex[0][r] = func;
        store.SetRoiInfo(0, r, screen);
        store.funcParam1[0][r] = p0;
        store.funcParam2[0][r] = p1;
        store.funcParam3[0][r] = 0;
        return r;
    };
    add(11, QJsonArray{100, 100, 300, 300}, 80, 20);
    add(5, QJsonArray{500, 100, 300, 300}, 128, 0);  // not a temperature
    add(11, QJsonArray{900, 100, 300, 300}, 80, 20);
    engine.VarTrain(0);

    TemperatureData* data = TemperatureData::getInstance();
    BaseCustomPlot chart;
    chart.resize(1600, 800);
    chart.initValues();

    const auto detect = [&] {
        view->ManualUpdateImage();
        EXPECT_TRUE(view->UpdateImage());
        engine.ShapeMatch(0);
        engine.Run(0);
    };
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    detect();
    detect();
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    // The live series: two points each, at the records' times.
    ASSERT_EQ(sink.details.size(), 2);
    const QStringList keys = {"C:1_D:1_R:1", "C:1_D:1_R:3"};
    EXPECT_EQ(data->dataMap.keys(), keys);
    const QList<double> readings = {55, 61};
    for (int k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE(keys.at(k).toStdString());
        const QList<QPointF> points = data->dataMap.value(keys.at(k));
        ASSERT_EQ(points.size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(points.at(i).x(), double(quint32(sink.details.at(i).time.toSecsSinceEpoch())));
            EXPECT_GE(points.at(i).x(), double(before));
            EXPECT_LE(points.at(i).x(), double(after));
            EXPECT_EQ(points.at(i).y(), readings.at(k));
        }

        // The chart: one graph per series holding the same points.
        ASSERT_TRUE(chart.seriesGraphs.contains(keys.at(k)));
        QCPGraph* graph = chart.customPlot->graph(chart.seriesGraphs.value(keys.at(k)));
        ASSERT_NE(graph, nullptr);
        ASSERT_EQ(graph->data()->size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ((graph->data()->constBegin() + i)->key, points.at(i).x());
            EXPECT_EQ((graph->data()->constBegin() + i)->value, readings.at(k));
        }
    }
    EXPECT_EQ(chart.customPlot->graphCount(), 2) << "the placeholder gave way to the series";

    // The same records, stored in the record writer's form, load as the
    // same series.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-records"));
        db.setDatabaseName(programDir.filePath(QStringLiteral("RECORD.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE DETECT_RECORD (date TEXT, recordtime TEXT, detect TEXT, camera TEXT, "
            "result TEXT, detail TEXT, remarks TEXT, uuid TEXT)")));
        for (const struc_cameraDetail& d : sink.details) {
            ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO DETECT_RECORD VALUES(?, ?, ?, ?, ?, ?, ?, '')")));
            q.addBindValue(d.time.toString(QStringLiteral("yyyy-MM-dd")));
            q.addBindValue(d.time.toString(QStringLiteral("hh:mm:ss:zzz")));
            q.addBindValue(QString::number(d.detect + 1));
            q.addBindValue(QString::number(d.camera + 1));
            q.addBindValue(d.result ? QStringLiteral("true") : QStringLiteral("false"));
            q.addBindValue(d.roisDetail2JsonString());
            q.addBindValue(d.remarks);
            ASSERT_TRUE(q.exec());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e-records"));
    StationClock::setOverride(sink.details.first().time);
    const TemperatureSeries liveSeries = data->dataMap;
    data->init();
    EXPECT_EQ(data->dataMap, liveSeries);
    data->releaseDB();
    StationClock::clearOverride();
}

}  // namespace
