// The saved camera order in "SN.db": reading, the factory table, saving and
// the order page's new order.
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include "cameramanager.h"
#include "cameratestsupport.h"
#include "factorydefaults.h"
#include "maininit.h"
#include "testsupport.h"

namespace {

using camtest::record;
using camtest::serials;

// Each test works on "SN.db" in the fixture's program folder. rows() runs one SQL statement on
// that file through camtest::sqlite and gives one string per result row, with the columns joined
// by '|' as the expected rows below show.
class SnDbTest : public qntest::ProgramDirTest
{
protected:
    QString snDb() const { return programDir.filePath("SN.db"); }
    QStringList rows(const QString& sql) const { return camtest::sqlite(snDb(), sql); }
    QStringList slotRows() const
    {
        // ifnull shows a NULL plug-in id or kind as '-', so an empty slot written by writeSnDb
        // reads "serialNB3|0|-|-". Ordering by name fixes the row order, so two snapshots compare
        // as plain lists.
        return rows("select name, value, ifnull(cameraiid,'-'), ifnull(remark,'-') from sysparam order by name");
    }

    // Gathers the entries the manager writes during a test. The save tests read the type and text
    // of each entry, and the rejection tests expect none at all.
    qntest::FakeRecordSink records;
};

// After loading the shipped file, the table holds all four columns and all eight slots read "0",
// which loads as no saved camera.
TEST_F(SnDbTest, ShippedFileGetsItsNewColumnsAndReadsEmpty)
{
    ASSERT_TRUE(FactoryDefaults::layOutProgramFolder(programDir.path()));
    CameraManager manager;
    manager.loadCameraSN();
    EXPECT_TRUE(manager.savedCameraList.isEmpty());
    const QStringList columns = rows("select name from pragma_table_info('sysparam')");
    EXPECT_EQ(columns, (QStringList{"name", "value", "cameraiid", "remark"}));
    EXPECT_EQ(rows("select count(*) from sysparam where value='0'"), QStringList{"8"});
}

TEST_F(SnDbTest, SlotsHoldSerialsOfEightTo256Characters)
{
    const QString longest(256, QLatin1Char('x'));
    const QString tooLong(257, QLatin1Char('y'));
    // 86 three-byte characters: within 256 characters, but 258 bytes.
    const QString wideLong(86, QChar(0x76F8));
    // Outcome per slot: slots 0 (seven characters), 2 (256 bytes), 3 (257 bytes), 4 ("0", the
    // empty mark) and 5 (258 bytes) are dropped. Slots 1, 6 and 7 load, so a serial is kept from 8
    // up to 255 bytes, counted in UTF-8 bytes rather than characters.
    camtest::writeSnDb(snDb(), {record("1234567"), record("12345678", "IRCamera"), record(longest),
                                record(tooLong), record("0"), record(wideLong), record("CAM 'quoted'"),
                                record(QString(255, QLatin1Char('z')))});
    // writeSnDb cuts serials at 255 bytes; put the long ones in by value.
    QStringList statements = {
        QStringLiteral("update sysparam set value='%1' where name='serialNB2'").arg(longest),
        QStringLiteral("update sysparam set value='%1' where name='serialNB3'").arg(tooLong),
        QStringLiteral("update sysparam set value='%1' where name='serialNB5'").arg(wideLong),
    };
    // The values are pasted into the SQL text rather than bound, which works only because these
    // three contain no quote.
    for (const QString& s : statements)
        camtest::sqlite(snDb(), s);

    CameraManager manager;
    manager.loadCameraSN();
    // 256 characters need 256 bytes plus the terminating zero: no slot for them.
    EXPECT_EQ(serials(manager.savedCameraList),
              (QStringList{"12345678/IRCamera", "CAM 'quoted'", QString(255, QLatin1Char('z'))}));
    // A slot written with record's default plug-in id reads back that id, so the cameraiid column
    // is loaded into iid.
    EXPECT_EQ(manager.savedCameraList.value(0).iid, QString("com.vensk.quarnel.camerainterface.Simulated"));
}

// With no "SN.db" at all, loading writes the factory table (eight empty slots, four columns) and
// only logs. The unreadable file below, by contrast, is shown to the user.
TEST_F(SnDbTest, MissingFileGetsTheFactoryTableAndSaysSo)
{
    camtest::LogCapture log;
    CameraManager manager;
    manager.loadCameraSN();
    EXPECT_TRUE(manager.savedCameraList.isEmpty());
    EXPECT_TRUE(log.contains("no camera order table"));
    EXPECT_EQ(rows("select count(*) from sysparam where value='0' and name like 'serialNB%'"), QStringList{"8"});
    EXPECT_EQ(rows("select name from pragma_table_info('sysparam')"),
              (QStringList{"name", "value", "cameraiid", "remark"}));
    EXPECT_TRUE(qntest::prompts().shownTexts().isEmpty());
}

// Slot rows that are missing are inserted holding "0" while loading, and the slots that are
// present keep their serials.
TEST_F(SnDbTest, MissingSlotRowsAreAddedEmpty)
{
    camtest::writeSnDb(snDb(), {record("CAM-0001")});
    camtest::sqlite(snDb(), "delete from sysparam where name in ('serialNB3', 'serialNB7')");
    CameraManager manager;
    manager.loadCameraSN();
    EXPECT_EQ(serials(manager.savedCameraList), QStringList{"CAM-0001"});
    EXPECT_EQ(rows("select value from sysparam where name in ('serialNB3', 'serialNB7')"),
              (QStringList{"0", "0"}));
}

// 4096 bytes of 'Q' cannot be opened as SQLite. Loading then shows exactly one message,
// lanStr(160), records a "sync" action and replaces the file with the factory copy laid out above,
// whose eight empty slots give an empty saved order.
TEST_F(SnDbTest, UnreadableFileIsReplacedByTheFactoryCopy)
{
    main_init();
    ASSERT_TRUE(FactoryDefaults::layOutProgramFolder(programDir.path()));
    QFile::remove(snDb());
    programDir.writeFile("SN.db", QByteArray(4096, 'Q'));  // not a database
    qntest::prompts().expectMessage();
    CameraManager manager;
    manager.loadCameraSN();
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(160)});
    EXPECT_TRUE(qntest::actions().actions().contains("sync"));
    EXPECT_EQ(rows("select count(*) from sysparam"), QStringList{"8"});
    EXPECT_TRUE(manager.savedCameraList.isEmpty());
    // The run goes on with the restored file.
    manager.savedCameraList = {record("CAM-RESTORED")};
    EXPECT_TRUE(manager.saveCameraSN());
    EXPECT_EQ(rows("select value from sysparam where name='serialNB0'"), QStringList{"CAM-RESTORED"});
}

// Serials holding quotes, SQL text, %1 and ? must come back unchanged through resetCameraSN,
// saveCameraSN and loadCameraSN. The later queries on sysparam also show that the table still
// exists.
TEST_F(SnDbTest, SavedOrderRoundTripsHostileSerials)
{
    ASSERT_TRUE(FactoryDefaults::layOutProgramFolder(programDir.path()));
    const QString quote = "CAM'; DROP TABLE sysparam;--";
    const QString doubleQuote = "CAM \"two\" %1 ?";
    {
        CameraManager manager;
        manager.loadCameraSN();
        // record takes the kind (remark) second and the plug-in id third, so slot 0 gets kind
        // "IRCamera" and id "x.y'z".
        manager.cameraList = {record(quote, "IRCamera", "x.y'z"), record(doubleQuote)};
        // resetCameraSN takes the cameras in cameraList as the saved order. The simulated-camera
        // test shows that it leaves the order alone in that case.
        manager.resetCameraSN();
        ASSERT_TRUE(manager.saveCameraSN());
    }
    EXPECT_EQ(rows("select value, cameraiid, remark from sysparam where name='serialNB0'"),
              QStringList{quote + "|x.y'z|IRCamera"});
    QStringList texts;
    for (const auto& r : records.records())
        texts << r.type + ":" + r.text;
    // One info record per written slot, numbered from 1 and carrying the serial as given. Emptied
    // slots add none: eight slots give only two records here.
    EXPECT_EQ(texts, (QStringList{"info:Save SN 1: " + quote, "info:Save SN 2: " + doubleQuote}));

    CameraManager reader;
    reader.loadCameraSN();
    // serials appends "/" and the kind unless the kind is "RGBCamera", hence "/IRCamera" on the
    // first entry only.
    EXPECT_EQ(serials(reader.savedCameraList), (QStringList{quote + "/IRCamera", doubleQuote}));
    EXPECT_EQ(reader.savedCameraList.value(0).iid, QString("x.y'z"));
}

// Saving one camera over three: slot 0 gets it, slots 1 and 2 get "0", and 7 of the 8 slots then
// read "0".
TEST_F(SnDbTest, ShorterOrderEmptiesTheLaterSlotsOnly)
{
    camtest::writeSnDb(snDb(), {record("CAM-0001"), record("CAM-0002", "IRCamera"), record("CAM-0003")});
    CameraManager manager;
    manager.loadCameraSN();
    manager.savedCameraList = {record("CAM-0009")};
    ASSERT_TRUE(manager.saveCameraSN());
    const QStringList expected = {
        "serialNB0|CAM-0009|com.vensk.quarnel.camerainterface.Simulated|RGBCamera",
        // The plug-in id and kind of an emptied slot keep their old text.
        "serialNB1|0|com.vensk.quarnel.camerainterface.Simulated|IRCamera",
        "serialNB2|0|com.vensk.quarnel.camerainterface.Simulated|RGBCamera",
    };
    EXPECT_EQ(slotRows().mid(0, 3), expected);
    EXPECT_EQ(rows("select count(*) from sysparam where value='0'"), QStringList{"7"});
}

// resortCameraSN(order) puts cameraList[order[i]] into slot i. With {1, 0}, slot 0 gets CAM-SECOND
// and slot 1 gets CAM-FIRST, and the file is written at once.
TEST_F(SnDbTest, NewOrderFromTheOrderPage)
{
    camtest::writeSnDb(snDb(), {});
    CameraManager manager;
    manager.loadCameraSN();
    manager.cameraList = {record("CAM-FIRST"), record("CAM-SECOND")};
    ASSERT_TRUE(manager.resortCameraSN({1, 0}));
    EXPECT_EQ(rows("select value from sysparam where name in ('serialNB0','serialNB1') order by name"),
              (QStringList{"CAM-SECOND", "CAM-FIRST"}));
    QStringList texts;
    for (const auto& r : records.records())
        texts << r.text;
    EXPECT_EQ(texts, (QStringList{"Save SN 1: CAM-SECOND", "Save SN 2: CAM-FIRST"}));
}

// Any order that is not a permutation of 0..n-1 over the n listed cameras is rejected before
// anything changes. The saved list stays as loaded, the slot rows stay as they were and no record
// is written.
TEST_F(SnDbTest, OnlyAPermutationIsAcceptedAsNewOrder)
{
    camtest::writeSnDb(snDb(), {record("CAM-0001"), record("CAM-0002")});
    struct Case
    {
        const char* name;
        QVector<int> order;
    };
    const Case cases[] = {
        {"repeated slot", {0, 0}},
        {"too short", {1}},
        {"too long", {0, 1, 2}},
        {"slot past the cameras", {0, 2}},
        {"negative slot", {-1, 0}},
        {"empty", {}},
    };
    // One snapshot is taken before all the cases, and each case gets a fresh manager. A case that
    // slipped through would show in the final comparison.
    const QStringList before = slotRows();
    for (const Case& c : cases) {
        CameraManager manager;
        manager.loadCameraSN();
        manager.cameraList = {record("CAM-NEW1"), record("CAM-NEW2")};
        EXPECT_FALSE(manager.resortCameraSN(c.order)) << c.name;
        EXPECT_EQ(serials(manager.savedCameraList), (QStringList{"CAM-0001", "CAM-0002"})) << c.name;
    }
    EXPECT_EQ(slotRows(), before);
    EXPECT_TRUE(records.records().isEmpty());
}

// sortCamera finding no camera turns isSimulateCamera on. From then on resetCameraSN, saveCameraSN
// and resortCameraSN leave both the saved list and the file untouched, and both write calls return
// false.
TEST_F(SnDbTest, SimulatedCamerasNeverReplaceTheSavedOrder)
{
    camtest::writeSnDb(snDb(), {record("CAM-REAL1"), record("CAM-REAL2")});
    const QStringList before = slotRows();
    CameraManager manager;
    manager.loadCameraSN();
    manager.sortCamera();  // nothing found: simulated cameras stand in
    ASSERT_TRUE(manager.isSimulateCamera);
    manager.cameraList = {record("SIMCAM0001")};
    manager.resetCameraSN();
    EXPECT_EQ(serials(manager.savedCameraList), (QStringList{"CAM-REAL1", "CAM-REAL2"}));
    EXPECT_FALSE(manager.saveCameraSN());
    EXPECT_FALSE(manager.resortCameraSN({0}));
    EXPECT_EQ(slotRows(), before);
    EXPECT_TRUE(records.records().isEmpty());
}

}  // namespace
