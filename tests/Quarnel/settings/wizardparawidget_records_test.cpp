// The records page of the settings screen on a real "RECORD.db": the days
// newest first, the day's records newest first, the I/O records, the day
// filter quoted by the driver, the details dialog with the face photo, and
// screenshots in every language.

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlTableModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTableView>

#include <gtest/gtest.h>

#include "checkboxgroup.h"
#include "colorbutton.h"
#include "dialogdriver.h"
#include "globals.h"
#include "recordspage.h"
#include "settingsscreentest.h"
#include "textfit.h"
#include "wizardparawidget.h"

namespace {

// One run record to insert; every field but the date is always text, and a null date binds SQL
// NULL.
struct RunRow
{
    const char* date;  // nullptr: NULL
    const char* time;
    const char* remarks;
    const char* account;
    const char* uuid;
};

// In the order they were written: days first appear in time order.
const RunRow kRunRows[] = {
    {"2025-03-01", "08.00.00", "start", "op1", "1740816000000"},
    {"2025-03-01", "09.30.00", "login", "op2", "1740821400000"},
    {nullptr, "10.00.00", "no day", "op1", "1"},
    {"", "10.00.01", "empty day", "op1", "2"},
    {"2025-03-02", "07.15.00", "set A", "admin", "1740899700000"},
    {"2025-03-02", "16.45.10", "set B", "admin", "1740933910000"},
    {"2025-03-02", "11.00.00", "set C", "op1", "1740913200000"},
    // A day text a list item could carry that, pasted into SQL, matches every row.
    {"x' or '1'='1", "12.00.00", "odd day", "op1", "3"},
    {"2025-03-03", "06.00.00", "newest", "op2", "1740981600000"},
};

// Writes the fixed run and I/O records into recordDb() over its own connection, closes that
// connection and only then opens the screen, so the screen finds every row already stored.
class RecordsPageTest : public qntest::SettingsScreenTest
{
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        useDatabases();
        // A named connection leaves Qt's default connection alone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("recordstest"));
        db.setDatabaseName(recordDb());
        ASSERT_TRUE(db.open());
        {
            QSqlQuery q(db);
            for (const RunRow& r : kRunRows) {
                // Values are bound, not pasted in, so the quoted day text is stored exactly as
                // written; recordtype is always 'operate'.
                ASSERT_TRUE(q.prepare(QStringLiteral(
                    "INSERT INTO RECORD(recordtime, recordpassword, remarks, recordtype, accountName, date, uuid, "
                    "remarkText) VALUES(?, ?, ?, 'operate', ?, ?, ?, ?)")));
                q.addBindValue(QString::fromUtf8(r.time));
                // The password column gets "role-" and the account, as "role-op2", which the table
                // shows as its third shown column.
                q.addBindValue(QStringLiteral("role-") + QString::fromUtf8(r.account));
                q.addBindValue(QString::fromUtf8(r.remarks));
                q.addBindValue(QString::fromUtf8(r.account));
                // A null string variant binds NULL; the empty day binds empty text, and neither
                // gives a day in the list.
                q.addBindValue(r.date ? QVariant(QString::fromUtf8(r.date)) : QVariant(QVariant::String));
                q.addBindValue(QString::fromUtf8(r.uuid));
                q.addBindValue(QStringLiteral("note ") + QString::fromUtf8(r.remarks));
                ASSERT_TRUE(q.exec()) << r.remarks;
            }
            const struct
            {
                const char* date;
                const char* time;
                const char* remarks;
            } io[] = {{"2025-02-27", "23.59.59.900", "X1 on"},
                      {"2025-02-28", "00.00.00.001", "X1 off"},
                      {"2025-02-28", "00.00.00.120", "Y3 on"}};
            for (const auto& r : io) {
                ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO IO_RECORD(date, recordtime, remarks) VALUES(?, ?, ?)")));
                q.addBindValue(QString::fromUtf8(r.date));
                q.addBindValue(QString::fromUtf8(r.time));
                q.addBindValue(QString::fromUtf8(r.remarks));
                ASSERT_TRUE(q.exec());
            }
        }
        db.close();
        // The handle is dropped, and the query ended with the block above, before removeDatabase,
        // which Qt expects once nothing uses the connection any more.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("recordstest"));
        openScreen();
    }

    QStringList days() const
    {
        QStringList list;
        for (int i = 0; i < screen->listRecordDate->count(); ++i)
            list << screen->listRecordDate->item(i)->text();
        return list;
    }

    // The shown cells of the table, one text per row, columns joined by "|".
    QStringList shownRows() const
    {
        // Hidden columns are left out, so each row holds only what the table shows, in column
        // order.
        QStringList rows;
        QAbstractItemModel* model = screen->tableRecord->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c) {
                if (!screen->tableRecord->isColumnHidden(c))
                    cells << model->index(r, c).data().toString();
            }
            rows << cells.join('|');
        }
        return rows;
    }

    QStringList shownHeaders() const
    {
        QStringList captions;
        QAbstractItemModel* model = screen->tableRecord->model();
        for (int c = 0; c < model->columnCount(); ++c) {
            if (!screen->tableRecord->isColumnHidden(c))
                captions << model->headerData(c, Qt::Horizontal).toString();
        }
        return captions;
    }

    void clickDay(const QString& day)
    {
        // Exactly one item must carry the day; itemClicked is emitted by hand because
        // setCurrentItem alone does not emit it, and the page reacts to the click.
        const auto items = screen->listRecordDate->findItems(day, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << day.toStdString();
        screen->listRecordDate->setCurrentItem(items.first());
        emit screen->listRecordDate->itemClicked(items.first());
    }

    // Opens the details of the table's current row; returns the photo shown.
    QPixmap openDetails(const QString& screenshot = QString())
    {
        // A handler for the next Dialog shown is set before the click; it copies the photo,
        // optionally renders the dialog and checks its texts, then presses the dialog's exit
        // button. seen stays false if no dialog appears.
        QPixmap shown;
        bool seen = false;
        qntest::whenShown<Dialog>([&](Dialog* dialog) {
            auto* info = dynamic_cast<RecordInfoDialog*>(dialog);
            ASSERT_NE(info, nullptr);
            seen = true;
            // Qt::ReturnByValue gives a pixmap copy, null when the label has none.
            shown = info->photoLabel()->pixmap(Qt::ReturnByValue);
            if (!screenshot.isEmpty()) {
                render(info, screenshot);
                EXPECT_EQ(textFitFailures(info), "");
            }
            qntest::press(info, QCoreApplication::translate("RecordInfoDialog", "退出"));
        });
        screen->btnRecordInfo->click();
        EXPECT_TRUE(seen);
        return shown;
    }

    // Header captions are compared in WizardParaWidget's translation context.
    static QString tr(const char* text) { return WizardParaWidget::tr(text); }
};

TEST_F(RecordsPageTest, OpensOnTheRunRecordsNewestDayNewestFirst)
{
    // The page is reached from the advanced page, with the record type set to the I/O records
    // first, to show that opening the records page resets it to the run records.
    screen->SlotToAdvance();
    screen->radioRecordType->setValue(1);  // left on the I/O records last time
    screen->SlotToRecord();
    EXPECT_EQ(screen->curPage, 5);
    EXPECT_EQ(screen->radioRecordType->getValue(), 0);
    EXPECT_TRUE(screen->tableRecord->isVisible());
    EXPECT_TRUE(screen->listRecordDate->isVisible());
    EXPECT_TRUE(screen->btnRecordInfo->isVisible());

    // NULL and empty dates give no day; the quoted one is a day like any other.
    EXPECT_EQ(days(), QStringList({"2025-03-03", "x' or '1'='1", "2025-03-02", "2025-03-01"}));
    // Days are listed in the reverse order of their first row in kRunRows: 2025-03-01, 2025-03-02,
    // the quoted day, 2025-03-03 becomes 2025-03-03 first; plain text order would put the quoted
    // day first.
    EXPECT_EQ(screen->listRecordDate->currentRow(), 0);
    // Only 2025-03-03's one record shows; the shown columns are time, account, password, remarks
    // and remark text.
    EXPECT_EQ(shownRows(), QStringList({"06.00.00|op2|role-op2|newest|note newest"}));
    EXPECT_EQ(shownHeaders(), QStringList({lanStr(288), tr("用户名"), lanStr(289), lanStr(290), tr("备注")}));

    clickDay(QStringLiteral("2025-03-02"));
    // Written A, B, C but shown by time, newest first: 16.45.10, 11.00.00, 07.15.00.
    EXPECT_EQ(shownRows(), QStringList({"16.45.10|admin|role-admin|set B|note set B",
                                        "11.00.00|op1|role-op1|set C|note set C",
                                        "07.15.00|admin|role-admin|set A|note set A"}));
    // Pasted into SQL this day would match every row.
    clickDay(QStringLiteral("x' or '1'='1"));
    // Only the single row whose day is exactly that text.
    EXPECT_EQ(shownRows(), QStringList({"12.00.00|op1|role-op1|odd day|note odd day"}));

    // Opening it again from page 5 changes nothing.
    screen->SlotToRecord();
    EXPECT_EQ(shownRows(), QStringList({"12.00.00|op1|role-op1|odd day|note odd day"}));
}

TEST_F(RecordsPageTest, SwitchingTablesRebuildsTheDaysAndColumns)
{
    screen->SlotToRecord();
    screen->radioRecordType->setValue(1);  // a tap: idClicked(1)
    // The I/O days follow the same newest-first order, and only the time and remarks columns stay
    // shown.
    EXPECT_EQ(days(), QStringList({"2025-02-28", "2025-02-27"}));
    EXPECT_EQ(shownHeaders(), QStringList({lanStr(288), lanStr(290)}));
    EXPECT_EQ(shownRows(), QStringList({"00.00.00.120|Y3 on", "00.00.00.001|X1 off"}));
    EXPECT_EQ(screen->tableRecord->columnWidth(2), 1385);

    // Records written while the page is open show once a day is chosen again.
    {
        // A second named connection writes a record behind the screen's back.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("recordstest2"));
        db.setDatabaseName(recordDb());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("INSERT INTO IO_RECORD(date, recordtime, remarks) VALUES('2025-02-28', '08.00.00.000', 'X2 on')"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("recordstest2"));
    // The table keeps the two rows it read until a day is chosen again.
    EXPECT_EQ(shownRows().size(), 2);
    clickDay(QStringLiteral("2025-02-28"));
    EXPECT_EQ(shownRows(), QStringList({"08.00.00.000|X2 on", "00.00.00.120|Y3 on", "00.00.00.001|X1 off"}));

    // "运行记录" again: run records, newest day, final widths.
    screen->radioRecordType->setValue(0);
    EXPECT_EQ(days().value(0), QStringLiteral("2025-03-03"));
    EXPECT_EQ(shownRows(), QStringList({"06.00.00|op2|role-op2|newest|note newest"}));
    EXPECT_EQ(screen->tableRecord->columnWidth(3), 980);
    EXPECT_EQ(screen->tableRecord->columnWidth(7), 210);
}

TEST_F(RecordsPageTest, DetailsShowTheFacePhotoScaledToFit)
{
    // Photos are found under record_image by the record's uuid and time: this file belongs to "set
    // B", uuid 1740933910000 at 16.45.10.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("record_image")));
    // A 1280 × 720 picture with a red left half and blue right half: shown at 640 × 360, half size
    // each way, x 10 on row 180 must be red and x 630 blue.
    QImage photo(1280, 720, QImage::Format_RGB32);
    photo.fill(Qt::blue);
    for (int x = 0; x < 640; ++x)
        for (int y = 0; y < 720; ++y)
            photo.setPixel(x, y, qRgb(255, 0, 0));  // left half red
    ASSERT_TRUE(photo.save(QStringLiteral("record_image/1740933910000_16.45.10.bmp")));

    screen->SlotToRecord();
    // No row chosen: an empty picture area.
    EXPECT_TRUE(openDetails().isNull());

    clickDay(QStringLiteral("2025-03-02"));
    screen->tableRecord->selectRow(0);  // "set B", the one with the photo
    const QPixmap shown = openDetails(QStringLiteral("records_details"));
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(640, 360));
    const QImage image = shown.toImage();
    EXPECT_EQ(QColor(image.pixel(10, 180)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(630, 180)), QColor(Qt::blue));

    // A record without a photo, and an I/O record, show none.
    screen->tableRecord->selectRow(1);
    EXPECT_TRUE(openDetails().isNull());
    screen->radioRecordType->setValue(1);
    screen->tableRecord->selectRow(0);
    EXPECT_TRUE(openDetails().isNull());
}

TEST_F(RecordsPageTest, PageFitsItsTextsInEveryLanguage)
{
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        setLanguage(lan);
        // The screen is rebuilt after each language change so every text is made in that language.
        makeScreen();
        openScreen();
        screen->SlotToRecord();
        for (int kind : {0, 1}) {
            screen->radioRecordType->setValue(kind);
            render(screen, QStringLiteral("settings_records_%1").arg(kind == 0 ? "run" : "io"));
            for (QWidget* w : {static_cast<QWidget*>(screen->radioRecordType), static_cast<QWidget*>(screen->btnRecordInfo),
                               static_cast<QWidget*>(screen->tableRecord->horizontalHeader())}) {
                EXPECT_EQ(textFitFailures(w), "");
                EXPECT_TRUE(textsWithoutGlyphs(w).isEmpty()) << textsWithoutGlyphs(w).join('\n').toStdString();
            }
        }
        // The loop leaves the I/O table showing, so row 0 here is an I/O record.
        screen->tableRecord->selectRow(0);
        openDetails(QStringLiteral("settings_records_details"));
    }
}

}  // namespace
