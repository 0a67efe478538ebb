/*
 * Checks how the ROI store of one camera reads and writes its document of ROIs in the
 * "cameraparam" table of a real SQLite file. It also checks the one-time import of an older
 * per-camera "cammerN" table of name/value rows. StoreDbTest opens that file as "dbIn" on a fresh
 * ParameterManager that is set as the process-wide instance. Each test then builds CammerSingleton
 * objects on a TestChannel, calls LoadDtafromDB, SetAllROIs or SaveDatatoDB, and checks the result
 * through the external sqlite3 program. That way the stored text is read independently of Qt.
 * LegacyRoiRow feeds single older rows straight to LoadDatafromRows, with no database at all.
 */
#include <memory>

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtSql/QSqlDatabase>

#include <gtest/gtest.h>

#include "cammersingleton.h"
#include "testchannel.h"
#include "logcapture.h"
#include "parametermanager.h"
#include "roitestsupport.h"
#include "screensize.h"
#include "sqlstatement.h"
#include "testsupport.h"

namespace {

using roitest::operator<<;

// A real "PARAM.db" in the test's program folder, opened as "dbIn" by a
// parameter manager that is the process-wide one for the test.
class StoreDbTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // The store under test finds the database through ParameterManager::instance, so the
        // instance is set before any store is built.
        manager = new ParameterManager();
        ParameterManager::instance = manager;
        // The connection must be named "dbIn" and opened here, before any test body runs; an open
        // failure stops the test at once.
        manager->dbIn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
        manager->dbIn.setDatabaseName(dbPath());
        ASSERT_TRUE(manager->dbIn.open());
    }
    // Only the manager is freed here; the "dbIn" connection stays registered under that name.
    void TearDown() override { delete manager; }

    QString dbPath() const { return programDir.filePath(QStringLiteral("PARAM.db")); }

    // Runs the sqlite3 program on the file and returns what it prints.
    QString sqlite(const QString& sql) const
    {
        QProcess process;
        process.start(QStringLiteral("sqlite3"), {dbPath(), sql});
        // Waits at most 10000 ms; a timeout or a nonzero exit fails the test, but the output read
        // so far is still returned.
        EXPECT_TRUE(process.waitForFinished(10000));
        // On failure, the message of sqlite3's error stream is attached to the report.
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    // The stored document of a camera, as sqlite3 reads it.
    QString storedDocument(int camera) const
    {
        // Reads the row named after the camera, for example "camera2" for camera 2; with no such
        // row the result is empty.
        QString text = sqlite(QStringLiteral("select value from cameraparam where name='camera%1'").arg(camera));
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);  // the line end sqlite3 adds
        return text;
    }
    bool run(const QString& sql, const QVariantList& values = {})
    {
        // Runs the statement alone in one transaction with bound values, so quotes in values need
        // no escaping; returns whether the transaction succeeded.
        return manager->executeTransaction({SqlStatement{sql, values}});
    }
    void makeLegacyTable(int camera, const QHash<QString, QString>& rows)
    {
        // The older table is named "cammer" plus the camera number and holds text pairs; an ASSERT
        // failure here ends only this helper, not the calling test.
        ASSERT_TRUE(run(QStringLiteral("create table cammer%1 (name TEXT, value TEXT)").arg(camera)));
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            ASSERT_TRUE(run(QStringLiteral("insert into cammer%1 values(?, ?)").arg(camera), {it.key(), it.value()}));
    }

    // Members are built in declaration order, so the screen size and language exist before the
    // channel is made.
    qntest::ScreenSize screen{1920, 1080};
    roitest::Language language{1};
    ParameterManager* manager = nullptr;
    qntest::TestChannel view{2, 1280, 1024, 1920, 1080};
};

// Builds one ROI entry in the same keys the store writes; "func_type" comes from the function
// index, so the entry matches what a save produces.
QJsonObject roiObject(int detect, int roi, const QString& type, const QJsonArray& infos,
                      const QJsonArray& params, int function)
{
    return QJsonObject{{"detect_index", detect}, {"roi_index", roi}, {"roi_type", type},
                       {"func_index", function}, {"func_type", CammerSingleton::GetFuncNameFromIndex(function)},
                       {"roi_infos", infos}, {"func_params", params}};
}

// The empty document in the indented form the store writes, with a final line end.
const char kEmptyDocument[] = "{\n"
                              "    \"rois\": [\n"
                              "    ]\n"
                              "}\n";

TEST_F(StoreDbTest, MissingRowIsInsertedAndEndsWithAnEmptyDocument)
{
    // Camera 2 has no row yet, so the load must insert one.
    auto store = std::make_unique<CammerSingleton>(&view, 2);
    store->LoadDtafromDB();
    EXPECT_EQ(storedDocument(2), QString(kEmptyDocument));
    // The only row in the table is the one just inserted.
    EXPECT_EQ(sqlite("select count(*) from cameraparam"), QString("1\n"));
    for (int d = 0; d < CammerSingleton::kDetections; ++d)
        EXPECT_EQ(store->roiCount[d], 0);
    // No older table: nothing was made for it.
    EXPECT_EQ(sqlite("select name from sqlite_master where type='table'"), QString("cameraparam\n"));

    // The next start reads the document and writes nothing.
    ASSERT_TRUE(run("update cameraparam set value=? where name='camera2'",
                    {QString("{\"rois\": [{\"detect_index\": 1, \"roi_index\": 0, \"roi_type\": \"rect\", "
                             "\"func_index\": 3, \"roi_infos\": [10, 20, 30, 40], \"func_params\": [1, 2, 3, 4]}]}")}));
    // A second store on the same camera reads the row just rewritten by hand.
    auto next = std::make_unique<CammerSingleton>(&view, 2);
    next->LoadDtafromDB();
    EXPECT_EQ(next->roiCount[1], 1);
    EXPECT_EQ(next->funcIndex[1][0], 3);
    // The infos 10, 20, 30, 40 give a rectangle from (10, 20) to (40, 60), that is 10 + 30 and 20
    // + 40.
    EXPECT_EQ(next->rects[1][0].rect, QRect(QPoint(10, 20), QPoint(40, 60)));
    // The hand-written compact text is still there, so loading does not rewrite a readable
    // document.
    EXPECT_TRUE(storedDocument(2).startsWith("{\"rois\": [{"));
}

// The whole document of one ROI of each kind, as Qt writes indented JSON.
const char kDocument[] =
    "{\n"
    "    \"rois\": [\n"
    "        {\n"
    "            \"detect_index\": 0,\n"
    "            \"func_index\": 0,\n"
    "            \"func_params\": [\n"
    "                25,\n"
    "                100,\n"
    "                3,\n"
    "                7\n"
    "            ],\n"
    "            \"func_type\": \"Defect\",\n"
    "            \"roi_index\": 0,\n"
    "            \"roi_infos\": [\n"
    "                10,\n"
    "                20,\n"
    "                30,\n"
    "                40\n"
    "            ],\n"
    "            \"roi_type\": \"rect\"\n"
    "        },\n"
    "        {\n"
    "            \"detect_index\": 0,\n"
    "            \"func_index\": 1,\n"
    "            \"func_params\": [\n"
    "                30,\n"
    "                50,\n"
    "                12800,\n"
    "                0\n"
    "            ],\n"
    "            \"func_type\": \"Spot Det\",\n"
    "            \"roi_index\": 1,\n"
    "            \"roi_infos\": [\n"
    "                300,\n"
    "                200,\n"
    "                40,\n"
    "                50\n"
    "            ],\n"
    "            \"roi_type\": \"circle\"\n"
    "        },\n"
    "        {\n"
    "            \"detect_index\": 5,\n"
    "            \"func_index\": 2,\n"
    "            \"func_params\": [\n"
    "                0,\n"
    "                0,\n"
    "                30,\n"
    "                0\n"
    "            ],\n"
    "            \"func_type\": \"Ignore Area\",\n"
    "            \"roi_index\": 0,\n"
    "            \"roi_infos\": [\n"
    "                [\n"
    "                    100,\n"
    "                    100\n"
    "                ],\n"
    "                [\n"
    "                    200,\n"
    "                    120\n"
    "                ],\n"
    "                [\n"
    "                    150,\n"
    "                    300\n"
    "                ]\n"
    "            ],\n"
    "            \"roi_type\": \"polygon\"\n"
    "        },\n"
    "        {\n"
    "            \"detect_index\": 7,\n"
    "            \"func_index\": 11,\n"
    "            \"func_params\": [\n"
    "                131152,\n"
    "                -20,\n"
    "                90,\n"
    "                0\n"
    "            ],\n"
    "            \"func_type\": \"温度检测\",\n"
    "            \"roi_index\": 0,\n"
    "            \"roi_infos\": [\n"
    "            ],\n"
    "            \"roi_type\": \"hand\"\n"
    "        }\n"
    "    ]\n"
    "}\n";

// The same four ROIs as kDocument in the same order; QJsonObject keeps keys sorted, which is why
// kDocument lists them alphabetically.
QJsonArray documentRois()
{
    return {
        roiObject(0, 0, "rect", {10, 20, 30, 40}, {25, 100, 3, 7}, 0),
        roiObject(0, 1, "circle", {300, 200, 40, 50}, {30, 50, 12800, 0}, 1),
        roiObject(5, 0, "polygon", {QJsonArray{100, 100}, QJsonArray{200, 120}, QJsonArray{150, 300}}, {0, 0, 30, 0}, 2),
        roiObject(7, 0, "hand", {}, {131152, -20, 90, 0}, 11),
    };
}

TEST_F(StoreDbTest, SavesTheIndentedDocumentAndLoadsItBack)
{
    auto store = std::make_unique<CammerSingleton>(&view, 2);
    store->LoadDtafromDB();
    // The ROIs are set on a store that has already created its row, so the save below updates an
    // existing row.
    store->SetAllROIs(documentRois());
    ASSERT_TRUE(store->SaveDatatoDB());
    EXPECT_EQ(storedDocument(2), QString::fromUtf8(kDocument));

    // A separate channel, so only the masks made by the loading store are counted.
    qntest::TestChannel otherView(2, 1280, 1024, 1920, 1080);
    auto loaded = std::make_unique<CammerSingleton>(&otherView, 2);
    loaded->LoadDtafromDB();
    EXPECT_TRUE(*loaded == *store);
    // Three masks, one each for the rectangle, circle and polygon; the hand ROI has none.
    EXPECT_EQ(otherView.liveMaskCount(), 3);
    EXPECT_EQ(otherView.roiMask[5][0].size(), view.roiMask[5][0].size());
    // Loading left the saved text exactly as written.
    EXPECT_EQ(storedDocument(2), QString::fromUtf8(kDocument));
}

TEST_F(StoreDbTest, QuotesAndStatementTextInNamesReachTheColumnUnchanged)
{
    // This entry, in language 1 (the one the fixture selects), turns out to be the "func_type"
    // name of function 0, as the check on the document shows.
    QString& name = gaLanStr[25 * kLanguages + 1];
    const QString old = name;
    name = QStringLiteral("De'fect %1 \"x\"'); DROP TABLE cameraparam;--");

    // Camera 5 is used, so the row "camera5" is both created and saved by this test.
    auto store = std::make_unique<CammerSingleton>(&view, 5);
    store->LoadDtafromDB();
    store->SetAllROIs({roiObject(0, 0, "rect", {10, 20, 30, 40}, {1, 2, 3, 4}, 0)});
    const bool stored = store->SaveDatatoDB();
    const QString document = storedDocument(5);
    auto loaded = std::make_unique<CammerSingleton>(&view, 5);
    loaded->LoadDtafromDB();
    // The name is put back before any check, so no failing expectation can leave it changed for
    // later tests.
    name = old;

    EXPECT_TRUE(stored);
    // Quotes appear escaped as JSON requires, and the statement text stays part of the string
    // value.
    EXPECT_TRUE(document.contains(QStringLiteral("\"func_type\": \"De'fect %1 \\\"x\\\"'); DROP TABLE cameraparam;--\"")));
    // The table still exists with its single row, so none of the name reached the statement text.
    EXPECT_EQ(sqlite("select count(*) from cameraparam"), QString("1\n"));
    EXPECT_TRUE(*loaded == *store);
}

TEST_F(StoreDbTest, UnreadableDocumentLeavesTheStoreEmptyAndTheRowAsItIs)
{
    // The table and rows are made by hand before any store loads, so the load finds existing rows
    // and inserts none.
    ASSERT_TRUE(run("CREATE TABLE cameraparam (name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
    // Camera 2's value is cut off in the middle of an object, and camera 3's value is an object
    // without "rois".
    ASSERT_TRUE(run("insert into cameraparam values(?, ?)", {QString("camera2"), QString("{\"rois\": [ {")}));
    ASSERT_TRUE(run("insert into cameraparam values(?, ?)", {QString("camera3"), QString("{\"other\": 1}")}));
    auto broken = std::make_unique<CammerSingleton>(&view, 2);
    broken->LoadDtafromDB();
    auto without = std::make_unique<CammerSingleton>(&view, 3);
    without->LoadDtafromDB();
    for (int d = 0; d < CammerSingleton::kDetections; ++d) {
        EXPECT_EQ(broken->roiCount[d], 0);
        EXPECT_EQ(without->roiCount[d], 0);
    }
    // Neither row was rewritten after the failed read.
    EXPECT_EQ(storedDocument(2), QString("{\"rois\": [ {"));
    EXPECT_EQ(storedDocument(3), QString("{\"other\": 1}"));
}

// The update of a missing row changes nothing; the save used to report
// success all the same.
TEST_F(StoreDbTest, SaveWithoutItsRowReportsTheFailure)
{
    auto store = std::make_unique<CammerSingleton>(&view, 2);
    store->LoadDtafromDB();
    store->SetAllROIs({roiObject(0, 0, "rect", {10, 20, 30, 40}, {1, 2, 3, 4}, 0)});
    // The row goes away after the load, so the later update finds nothing to change.
    ASSERT_TRUE(run("delete from cameraparam where name='camera2'"));

    qntest::LogCapture log;
    EXPECT_FALSE(store->SaveDatatoDB());
    // Exactly one warning names the camera.
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("camera 2 ROI store not saved")), 1) << log.dump();
    // The failed save does not put the row back.
    EXPECT_EQ(sqlite("select count(*) from cameraparam"), QString("0\n"));

    // With its row back the same store saves.
    ASSERT_TRUE(run("insert into cameraparam values('camera2', '')"));
    EXPECT_TRUE(store->SaveDatatoDB());
    EXPECT_TRUE(storedDocument(2).contains("\"func_params\""));
}

TEST_F(StoreDbTest, UnavailableDatabaseLeavesTheStoreUnchanged)
{
    auto store = std::make_unique<CammerSingleton>(&view, 2);
    // The ROI is set before the connection closes, so the load below has something to keep.
    store->SetAllROIs({roiObject(0, 0, "rect", {10, 20, 30, 40}, {1, 2, 3, 4}, 0)});
    manager->dbIn.close();
    store->LoadDtafromDB();
    // A load on a closed database leaves the ROI set beforehand in place.
    EXPECT_EQ(store->roiCount[0], 1);
    EXPECT_FALSE(store->SaveDatatoDB());
}

// ---- Older per-camera tables ----

TEST_F(StoreDbTest, OlderTableIsImportedOnceAndConvertedToTheDocument)
{
    // Only detection 1 has rows; the other detection rows are missing from the older table.
    makeLegacyTable(2, {{"detect1", "2 0 0 0 0 0 0 0 0"},
                        {"ROI1-0", "3 25 100 0 1 0 0 60 70 160 170"},
                        {"ROI1-1", QString("0 30 50 1 4 2 0 300 200 %1").arg(40 * 65536 + 50)}});
    auto store = std::make_unique<CammerSingleton>(&view, 2);
    store->LoadDtafromDB();

    ASSERT_EQ(store->roiCount[1], 2);
    EXPECT_EQ(store->roiType[1][0], CammerSingleton::kRoiRect);
    EXPECT_EQ(store->rects[1][0].rect, QRect(QPoint(60, 70), QPoint(160, 170)));
    EXPECT_EQ(store->funcIndex[1][0], 0);
    // The fourth parameter reads as 0 after the import.
    EXPECT_EQ(store->GetFuncParams(1, 0), QJsonArray({25, 100, 3, 0}));
    EXPECT_EQ(store->roiType[1][1], CammerSingleton::kRoiCircle);
    EXPECT_EQ(store->circles[1][1].cx, 300);
    EXPECT_EQ(store->circles[1][1].cy, 200);
    EXPECT_EQ(store->circles[1][1].radius, 50);
    EXPECT_EQ(store->circles[1][1].innerRadius, 40);
    EXPECT_EQ(store->funcIndex[1][1], 1);
    EXPECT_EQ(store->GetFuncParams(1, 1), QJsonArray({30, 50, 0, 0}));
    // The older rows give detection 1 an output of 2, which the document does not keep.
    EXPECT_EQ(store->roiOutput[1], 2);
    EXPECT_FALSE(view.roiMask[1][0].empty());
    EXPECT_FALSE(view.roiMask[1][1].empty());

    // The document holds the import; the missing detection rows were added as
    // "no ROIs" and the older table stays.
    const QJsonObject document = QJsonDocument::fromJson(storedDocument(2).toUtf8()).object();
    const QJsonArray rois = document["rois"].toArray();
    ASSERT_EQ(rois.size(), 2);
    // The corners (60, 70) and (160, 170) are stored as a position and a size: 60, 70, 100, 100.
    EXPECT_EQ(rois[0].toObject()["roi_infos"].toArray(), QJsonArray({60, 70, 100, 100}));
    EXPECT_EQ(rois[1].toObject()["roi_infos"].toArray(), QJsonArray({300, 200, 40, 50}));
    EXPECT_EQ(sqlite("select value from cammer2 where name='detect0'"), QString("0\n"));
    // Eight "detect" rows remain in the older table: the one given plus those added.
    EXPECT_EQ(sqlite("select count(*) from cammer2 where name like 'detect%'"), QString("8\n"));

    // Once there is a document the older table is not read again.
    ASSERT_TRUE(run("update cammer2 set value='0' where name='detect1'"));
    auto next = std::make_unique<CammerSingleton>(&view, 2);
    next->LoadDtafromDB();
    EXPECT_EQ(next->roiCount[1], 2);
    EXPECT_EQ(next->roiOutput[1], 0);  // outputs are not part of the document
}

// Counts of 150 and -1 are rejected, each with one error message, while the count of 1 for
// detection 2 still imports its row.
TEST_F(StoreDbTest, ImpossibleDetectionCountIsReportedAndImportsNothing)
{
    makeLegacyTable(0, {{"detect0", "150 0 0 0 0 0 0 0 0"},
                        {"detect1", "-1"},
                        {"detect2", "1"},
                        {"ROI0-0", "3 25 100 0 1 0 0 60 70 160 170"},
                        {"ROI2-0", "3 25 100 0 1 0 0 60 70 160 170"}});
    // Two prompts are announced before the load, one for each rejected count.
    qntest::prompts().expectMessage();
    qntest::prompts().expectMessage();
    auto store = std::make_unique<CammerSingleton>(&view, 0);
    store->LoadDtafromDB();
    const QString error = QStringLiteral("Camera parameter file error!");
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList({error, error}));
    EXPECT_EQ(store->roiCount[0], 0);
    EXPECT_EQ(store->roiCount[1], 0);
    EXPECT_EQ(store->roiCount[2], 1);
}

// One older "ROI0-0" row and the slot values the import must produce from it.
struct LegacyRow {
    const char* name;
    const char* value;  // the row "ROI0-0"; null: no such row
    int roiType;
    QJsonArray infos;   // document form after the import
    QJsonArray params;
    int function;
    int output;
    bool hand;
};

// No database is involved; rows come from a lookup function.
class LegacyRoiRow : public ::testing::TestWithParam<LegacyRow>
{
protected:
    qntest::ScreenSize screen{1920, 1080};
    qntest::TestChannel view{0, 1280, 1024, 1920, 1080};
};

TEST_P(LegacyRoiRow, IsReadIntoTheSlot)
{
    const LegacyRow& row = GetParam();
    // Detection 0 has one ROI, so exactly one "ROI0-0" row is asked for.
    QHash<QString, QString> rows{{"detect0", "1 0 0 0 0 0 0 0 0"}};
    if (row.value)
        rows.insert("ROI0-0", QString::fromLatin1(row.value));
    auto store = std::make_unique<CammerSingleton>(&view, 0);
    // Set to 1 beforehand, so cases expecting 0 show that reading a row replaces the output.
    store->roiOutput[0] = 1;
    // The lookup returns false for a name it lacks and leaves the value untouched; otherwise it
    // fills the value and returns true.
    store->LoadDatafromRows([&rows](const QString& name, QString& value) {
        if (!rows.contains(name))
            return false;
        value = rows.value(name);
        return true;
    });
    ASSERT_EQ(store->roiCount[0], 1);
    EXPECT_EQ(store->roiType[0][0], row.roiType);
    EXPECT_EQ(store->GetRoiInfo(0, 0), row.infos);
    EXPECT_EQ(store->GetFuncParams(0, 0), row.params);
    EXPECT_EQ(store->funcIndex[0][0], row.function);
    EXPECT_EQ(store->roiOutput[0], row.output);
    EXPECT_EQ(store->polygons[0][0].getHand(), row.hand);
    // Masks are only expected for rectangles, polygons and circles; other kinds keep no geometry.
    if (row.roiType == CammerSingleton::kRoiRect || row.roiType == CammerSingleton::kRoiPolygon
        || row.roiType == CammerSingleton::kRoiCircle) {
        // The mask fits the shape's image rectangle.
        const cv::Mat& mask = view.roiMask[0][0];
        EXPECT_GT(mask.rows, 0);
        EXPECT_GT(mask.cols, 0);
    }
}

// Corners given in reverse order (160, 170 then 60, 70) come out as 60, 70, 100, 100. Points 1, 1
// and 5000, 5000 on a 1920 by 1080 screen clamp to 3, 3, 1914, 1074. A polygon with 9000 points or
// with none falls back to the default rectangle 50, 50, 50, 50 with default parameters. Missing
// vertices read as 3, 3. An inner radius of 80 above an outer radius of 40 leaves both radii at
// 40.
INSTANTIATE_TEST_SUITE_P(
    Rows, LegacyRoiRow,
    ::testing::Values(
        LegacyRow{"rectangle", "3 25 100 0 1 0 0 60 70 160 170", 1, {60, 70, 100, 100}, {25, 100, 3, 0}, 0, 0, false},
        LegacyRow{"swapped_corners_put_in_order", "3 25 100 0 1 3 0 160 170 60 70", 1, {60, 70, 100, 100},
                  {25, 100, 3, 0}, 0, 3, false},
        LegacyRow{"coordinates_clamped", "3 25 100 0 1 0 0 1 1 5000 5000", 1, {3, 3, 1914, 1074}, {25, 100, 3, 0}, 0,
                  0, false},
        LegacyRow{"freehand_polygon", "1 2 3 5 258 1 3 100 100 200 100 150 200", 2,
                  {QJsonArray{100, 100}, QJsonArray{200, 100}, QJsonArray{150, 200}}, {2, 3, 1, 0}, 5, 1, true},
        LegacyRow{"drawn_polygon", "1 2 3 5 2 1 3 100 100 200 100 150 200", 2,
                  {QJsonArray{100, 100}, QJsonArray{200, 100}, QJsonArray{150, 200}}, {2, 3, 1, 0}, 5, 1, false},
        LegacyRow{"polygon_with_9000_points", "1 2 3 5 2 1 9000 100 100 200 100 150 200", 1, {50, 50, 50, 50},
                  {25, 100, 3, 0}, 0, 0, false},
        LegacyRow{"polygon_without_points", "1 2 3 5 2 1 0", 1, {50, 50, 50, 50}, {25, 100, 3, 0}, 0, 0, false},
        LegacyRow{"polygon_missing_vertices", "1 2 3 5 2 1 3 100 100", 2,
                  {QJsonArray{100, 100}, QJsonArray{3, 3}, QJsonArray{3, 3}}, {2, 3, 1, 0}, 5, 1, false},
        LegacyRow{"ring_radius_word", "0 30 50 1 4 2 0 300 200 2621490", 4, {300, 200, 40, 50}, {30, 50, 0, 0}, 1, 2,
                  false},
        LegacyRow{"ring_inner_above_outer", "0 30 50 1 4 2 0 300 200 5242920", 4, {300, 200, 40, 40}, {30, 50, 0, 0},
                  1, 2, false},
        LegacyRow{"output_7_reads_0", "3 25 100 0 1 7 0 60 70 160 170", 1, {60, 70, 100, 100}, {25, 100, 3, 0}, 0, 0,
                  false},
        LegacyRow{"negative_output_reads_0", "3 25 100 0 1 -1 0 60 70 160 170", 1, {60, 70, 100, 100},
                  {25, 100, 3, 0}, 0, 0, false},
        LegacyRow{"missing_row_is_the_default_roi", nullptr, 1, {50, 50, 50, 50}, {25, 100, 3, 0}, 0, 0, false},
        LegacyRow{"unreadable_values_read_0", "x 25 y 0 1 0 0 60 70 160 170", 1, {60, 70, 100, 100}, {25, 0, 0, 0}, 0,
                  0, false},
        LegacyRow{"short_row", "3 25", 0, {}, {25, 0, 3, 0}, 0, 0, false},
        LegacyRow{"unknown_kind_keeps_no_geometry", "3 25 100 0 9 0 0 60 70 160 170", 9, {}, {25, 100, 3, 0}, 0, 0,
                  false}));

// Both detections name output slot 0; detection 3 says 1 and detection 0 says 2, and the later one
// is kept.
TEST(LegacyImport, OutputOfALaterDetectionReplacesTheEarlierOne)
{
    const qntest::ScreenSize screen(1920, 1080);
    qntest::TestChannel view(0, 1280, 1024, 1920, 1080);
    const QHash<QString, QString> rows{{"detect0", "1"},
                                       {"detect3", "1"},
                                       {"ROI0-0", "3 25 100 0 1 2 0 60 70 160 170"},
                                       {"ROI3-0", "3 25 100 0 1 1 0 60 70 160 170"}};
    auto store = std::make_unique<CammerSingleton>(&view, 0);
    store->LoadDatafromRows([&rows](const QString& name, QString& value) {
        // For an absent name the value is set to an empty string and false is returned.
        value = rows.value(name);
        return rows.contains(name);
    });
    EXPECT_EQ(store->roiCount[0], 1);
    EXPECT_EQ(store->roiCount[3], 1);
    EXPECT_EQ(store->roiOutput[0], 1);
}

}  // namespace
