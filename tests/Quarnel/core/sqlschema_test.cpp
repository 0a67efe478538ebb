/*
 * Exercises the SQLite schema helpers: the checks on identifiers and column types, the table and
 * column lookups, adding a missing column, switching the journal mode and running a WAL
 * checkpoint. Fixture tests open connections under fresh names on files in the program folder from
 * qntest::ProgramDirTest and build the RECORD table. They then call a helper and check both the
 * database and the log lines caught by qntest::LogCapture. Log text and category matter: several
 * tests tell a refused name from a failed statement only by which messages appear. TearDown closes
 * and unregisters every connection that open made.
 */
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <gtest/gtest.h>

#include "sqlschema.h"
#include "testsupport.h"

namespace {

using SqlMessages = qntest::LogCapture;

// One SQLite connection of its own per test, on a file in the program folder.
class SqlSchemaTest : public qntest::ProgramDirTest
{
protected:
    void TearDown() override
    {
        for (const QString& name : _connections) {
            // database(name, false) fetches the connection without opening it. The test's
            // QSqlDatabase handles are gone by now, so removeDatabase does not find the connection
            // still in use.
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
    }

    QSqlDatabase open(const QString& fileName, bool doOpen = true)
    {
        // A UUID name keeps each connection apart from every other one and from Qt's default
        // connection, so one test may open the same file twice.
        const QString name = QUuid::createUuid().toString();
        _connections << name;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // ":memory:" goes to SQLite unchanged; any other name is placed inside the program folder.
        db.setDatabaseName(fileName == QLatin1String(":memory:") ? fileName
                                                                 : programDir.filePath(fileName));
        if (doOpen) {
            // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
            // returning void; the connection is returned even when opening failed.
            EXPECT_TRUE(db.open()) << fileName.toStdString();
        }
        return db;
    }

    static void run(QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery query(db);
        // On failure this ASSERT only leaves the helper; the calling test goes on and fails at its
        // later checks.
        ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
    }

    // The table's columns in order, "id,text".
    static std::string columns(QSqlDatabase& db, const QString& table)
    {
        QStringList names;
        QSqlQuery query(db);
        // Column 1 of each table_info row is the column name. A missing table yields no rows, so
        // the result is "".
        query.exec(QStringLiteral("PRAGMA table_info(%1);").arg(table));
        while (query.next())
            names << query.value(1).toString();
        return names.join(QLatin1Char(',')).toStdString();
    }

    // The first value the statement answers with.
    static std::string pragma(QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery query(db);
        // A statement that fails and one that answers with no row both give "".
        if (!query.exec(sql) || !query.next())
            return std::string();
        return query.value(0).toString().toStdString();
    }

    // The table the record database starts from in an older layout.
    void makeRecordTable(QSqlDatabase& db)
    {
        run(db, QStringLiteral("CREATE TABLE RECORD (id INTEGER PRIMARY KEY, text TEXT);"));
        // This single row lets the column tests check what an existing row reads after a column is
        // added.
        run(db, QStringLiteral("INSERT INTO RECORD (text) VALUES ('started');"));
    }

private:
    QStringList _connections;
};

struct NameCase
{
    const char* name;
    QString text;
    bool safe;
};

// The cases pin the rule: an ASCII letter or underscore first, then only ASCII letters, digits and
// underscores. Blanks, quotes, brackets, separators, comment marks, line feeds and non-ASCII
// letters are refused.
TEST(SqlSchemaNames, IdentifiersAreLettersDigitsAndUnderscores)
{
    const NameCase cases[] = {
        {"upper case", "RECORD", true},
        {"with underscore", "IO_RECORD", true},
        {"leading underscore", "_tmp1", true},
        {"mixed case", "accountName", true},
        {"empty", "", false},
        {"leading digit", "1record", false},
        {"blank inside", "my table", false},
        {"trailing blank", "RECORD ", false},
        {"statement separator", "RECORD; DROP TABLE RECORD", false},
        {"comment", "RECORD--", false},
        {"double quote", "RECORD\"", false},
        {"brackets", "[RECORD]", false},
        {"non-ASCII letters", QStringLiteral("记录"), false},
        {"line feed", "RECORD\n", false},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(isSafeSqlIdentifier(c.text), c.safe) << c.name;
}

TEST(SqlSchemaNames, ColumnTypesAreAShortAllowList)
{
    // Letters, digits, blanks and a single parenthesised number pass. A leading digit, quote,
    // semicolon or comma is refused. The length limit sits at 64 characters: the "longest" row
    // passes and 65 fails.
    const NameCase cases[] = {
        {"text", "TEXT", true},
        {"integer", "INTEGER", true},
        {"sized", "VARCHAR(100)", true},
        {"default number", "INTEGER DEFAULT 0", true},
        {"empty", "", false},
        {"leading digit", "1TEXT", false},
        {"quoted default", "TEXT DEFAULT 'x'", false},
        {"statement separator", "TEXT; DROP TABLE RECORD", false},
        {"closing and comment", "TEXT); DROP TABLE RECORD; --", false},
        {"comma", "DECIMAL(10,2)", false},
        {"too long", QString(65, QLatin1Char('A')), false},
        {"longest", QString(64, QLatin1Char('A')), true},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(isSafeSqlColumnType(c.text), c.safe) << c.name;
}

TEST_F(SqlSchemaTest, TableExistsOnlyForTablesOfThatExactName)
{
    QSqlDatabase db = open(QStringLiteral("record.db"));
    makeRecordTable(db);
    // A view and an index sit in SQLite's schema list beside the table, so the cases show that
    // only a table answers true.
    run(db, QStringLiteral("CREATE VIEW RECORD_VIEW AS SELECT text FROM RECORD;"));
    run(db, QStringLiteral("CREATE INDEX RECORD_IDX ON RECORD (text);"));

    // "other case" must be false even though SQLite matches table names regardless of case, so the
    // name is compared exactly. The quoted row answers false like any other unknown name.
    const NameCase cases[] = {
        {"table", "RECORD", true},
        {"other case", "record", false},
        {"view", "RECORD_VIEW", false},
        {"index", "RECORD_IDX", false},
        {"missing", "IO_RECORD", false},
        {"bound, not run", "RECORD' OR '1'='1", false},
    };
    SqlMessages messages;
    for (const NameCase& c : cases)
        EXPECT_EQ(tableExists(db, c.text), c.safe) << c.name;
    // None of these lookups may write a message to the default category.
    EXPECT_TRUE(messages.fromCategory("default").isEmpty()) << messages.dump();
}

TEST_F(SqlSchemaTest, ColumnExistsComparesNamesExactly)
{
    QSqlDatabase db = open(QStringLiteral("record.db"));
    makeRecordTable(db);

    // Column names are compared exactly: "Text" is reported absent, although SQLite itself would
    // match it.
    struct Case
    {
        const char* name;
        const char* table;
        const char* column;
        bool exists;
    } const cases[] = {
        {"present", "RECORD", "text", true},
        {"first column", "RECORD", "id", true},
        {"other case", "RECORD", "Text", false},
        {"absent", "RECORD", "uuid", false},
        {"table missing", "IO_RECORD", "text", false},
    };
    SqlMessages messages;
    for (const Case& c : cases)
        EXPECT_EQ(columnExists(db, c.table, c.column), c.exists) << c.name;
    // A missing table is no failure: it simply lists no columns.
    EXPECT_FALSE(messages.has(QtWarningMsg, "Failed to get table info:")) << messages.dump();
}

TEST_F(SqlSchemaTest, AddsAMissingColumnOnceAtTheEnd)
{
    QSqlDatabase db = open(QStringLiteral("record.db"));
    makeRecordTable(db);
    SqlMessages messages;

    // True means the column was added; it lands after the existing ones.
    EXPECT_TRUE(addColumnIfNotExists(db, "RECORD", "uuid", "TEXT"));
    EXPECT_TRUE(messages.has(QtDebugMsg, "added to table")) << messages.dump();
    EXPECT_EQ(columns(db, "RECORD"), "id,text,uuid");
    // The row written before reads NULL in the new column.
    QSqlQuery query(db);
    ASSERT_TRUE(query.exec("SELECT uuid FROM RECORD;"));
    ASSERT_TRUE(query.next());
    EXPECT_TRUE(query.value(0).isNull());

    // Cleared so the search below sees only the second call's lines.
    messages.clear();
    // A column already present gives false and exactly one debug line naming both the column and
    // the table; the column list stays the same.
    EXPECT_FALSE(addColumnIfNotExists(db, "RECORD", "uuid", "TEXT"));
    const QStringList again = messages.find(QtDebugMsg, "already exists in table");
    ASSERT_EQ(again.size(), 1) << messages.dump();
    EXPECT_TRUE(again.first().contains("uuid") && again.first().contains("RECORD"));
    EXPECT_EQ(columns(db, "RECORD"), "id,text,uuid");
}

TEST_F(SqlSchemaTest, ColumnNamedLikeAnExistingOneInOtherCaseFailsInSqlite)
{
    QSqlDatabase db = open(QStringLiteral("record.db"));
    makeRecordTable(db);
    SqlMessages messages;

    // columnExists compares exactly, so "TEXT" looks absent. SQLite treats column names without
    // regard to case and refuses the ALTER as a duplicate. The helper passes that error on in one
    // warning and returns false.
    EXPECT_FALSE(columnExists(db, "RECORD", "TEXT"));
    EXPECT_FALSE(addColumnIfNotExists(db, "RECORD", "TEXT", "TEXT"));
    const QStringList failed = messages.find(QtWarningMsg, "Failed to add column:");
    ASSERT_EQ(failed.size(), 1) << messages.dump();
    EXPECT_TRUE(failed.first().contains("duplicate column")) << failed.first().toStdString();
    EXPECT_EQ(columns(db, "RECORD"), "id,text");
}

TEST_F(SqlSchemaTest, ClosedConnectionFailsEveryHelper)
{
    {
        // The handle ends with this scope and the file now holds RECORD; the connection stays
        // registered until TearDown.
        QSqlDatabase made = open(QStringLiteral("record.db"));
        makeRecordTable(made);
    }
    // A second connection to the same file, left closed, so every helper below meets a connection
    // that is not open.
    QSqlDatabase db = open(QStringLiteral("record.db"), false);
    ASSERT_FALSE(db.isOpen());
    SqlMessages messages;

    EXPECT_FALSE(tableExists(db, "RECORD"));
    // tableExists answers false on a closed connection without logging any "Failed" warning.
    EXPECT_FALSE(messages.has(QtWarningMsg, "Failed")) << messages.dump();

    EXPECT_FALSE(columnExists(db, "RECORD", "text"));
    EXPECT_TRUE(messages.has(QtWarningMsg, "Failed to get table info:")) << messages.dump();

    messages.clear();
    // Two warnings are expected: the column lookup fails first, then the add itself.
    EXPECT_FALSE(addColumnIfNotExists(db, "RECORD", "uuid", "TEXT"));
    EXPECT_TRUE(messages.has(QtWarningMsg, "Failed to get table info:")) << messages.dump();
    EXPECT_TRUE(messages.has(QtWarningMsg, "Failed to add column:")) << messages.dump();

    EXPECT_FALSE(setDataBaseWal(db));
    EXPECT_TRUE(messages.has(QtWarningMsg, "Failed to set WAL mode:")) << messages.dump();

    EXPECT_FALSE(performWalCheckpoint(db));
    // The checkpoint's warning names the closed connection rather than a failed statement.
    EXPECT_TRUE(messages.has(QtWarningMsg, "Database is not open.")) << messages.dump();

    // Opening afterwards shows that none of the helpers changed the table.
    ASSERT_TRUE(db.open());
    EXPECT_EQ(columns(db, "RECORD"), "id,text");
}

TEST_F(SqlSchemaTest, UnsafeNamesNeverReachSqlite)
{
    QSqlDatabase db = open(QStringLiteral("record.db"));
    makeRecordTable(db);

    // Each of these would be accepted by SQLite if it were substituted.
    struct Case
    {
        const char* name;
        QString table;
        QString column;
        QString type;
    } const cases[] = {
        {"table with trailing blank", "RECORD ", "uuid", "TEXT"},
        {"bracketed table", "[RECORD]", "uuid", "TEXT"},
        {"column with definition", "RECORD", "uuid TEXT, x", "TEXT"},
        {"column with trailing blank", "RECORD", "uuid ", "TEXT"},
        {"quoted default", "RECORD", "uuid", "TEXT DEFAULT 'x'"},
        {"second statement", "RECORD", "uuid", "TEXT; DROP TABLE RECORD"},
        {"closed and commented", "RECORD", "uuid", "TEXT); DROP TABLE RECORD; --"},
        {"leading digit", "RECORD", "1uuid", "TEXT"},
        {"empty column", "RECORD", "", "TEXT"},
        {"empty type", "RECORD", "uuid", ""},
    };
    // Each refused input must give exactly one message in the sqlschema category and no "Failed to
    // add column:" warning. That shows it is turned away before SQLite runs anything, and the
    // columns stay "id,text". A fresh capture per case keeps each count to one case.
    for (const Case& c : cases) {
        SqlMessages messages;
        EXPECT_FALSE(addColumnIfNotExists(db, c.table, c.column, c.type)) << c.name;
        EXPECT_EQ(messages.fromCategory("quarnel.core.sqlschema").size(), 1)
            << c.name << "\n" << messages.dump();
        EXPECT_FALSE(messages.has(QtWarningMsg, "Failed to add column:")) << c.name;
        EXPECT_EQ(columns(db, "RECORD"), "id,text") << c.name;
    }

    SqlMessages messages;
    // A table name carrying a second statement is refused with one message and no failed
    // table-info query; RECORD still exists afterwards.
    EXPECT_FALSE(columnExists(db, "RECORD; DROP TABLE RECORD", "text"));
    EXPECT_EQ(messages.fromCategory("quarnel.core.sqlschema").size(), 1) << messages.dump();
    EXPECT_FALSE(messages.has(QtWarningMsg, "Failed to get table info:"));
    EXPECT_TRUE(tableExists(db, "RECORD"));
}

TEST_F(SqlSchemaTest, JournalModeGoesFromWalToDelete)
{
    QSqlDatabase db = open(QStringLiteral("record.db"));
    // The database starts in WAL mode, so once the table is written a "-wal" file lies beside it.
    ASSERT_EQ(pragma(db, "PRAGMA journal_mode=WAL;"), "wal");
    makeRecordTable(db);
    ASSERT_TRUE(QFile::exists(programDir.filePath("record.db-wal")));
    SqlMessages messages;

    // setDataBaseWal is expected to log the mode it set, leave the journal in delete mode and
    // leave no "-wal" file behind.
    EXPECT_TRUE(setDataBaseWal(db));
    EXPECT_TRUE(messages.has(QtDebugMsg, "Journal mode set to:")) << messages.dump();
    EXPECT_EQ(pragma(db, "PRAGMA journal_mode;"), "delete");
    EXPECT_FALSE(QFile::exists(programDir.filePath("record.db-wal")));
}

TEST_F(SqlSchemaTest, JournalModeThatCannotChangeReportsFalse)
{
    // An in-memory database keeps its journal in memory whatever is asked.
    QSqlDatabase db = open(QStringLiteral(":memory:"));
    SqlMessages messages;
    // SQLite keeps "memory" as the mode of an in-memory database, so the helper logs that mode
    // once and reports false.
    EXPECT_FALSE(setDataBaseWal(db));
    const QStringList set = messages.find(QtDebugMsg, "Journal mode set to:");
    ASSERT_EQ(set.size(), 1) << messages.dump();
    EXPECT_TRUE(set.first().contains("memory")) << set.first().toStdString();
}

TEST_F(SqlSchemaTest, CheckpointCopiesTheWholeLogIntoTheFile)
{
    QSqlDatabase db = open(QStringLiteral("record.db"));
    ASSERT_EQ(pragma(db, "PRAGMA journal_mode=WAL;"), "wal");
    // With automatic checkpoints off, every frame the writes produce stays in the log until the
    // helper's checkpoint.
    run(db, "PRAGMA wal_autocheckpoint=0;");
    makeRecordTable(db);
    // One row from makeRecordTable plus these 20 gives the 21 counted below.
    for (int i = 0; i < 20; ++i)
        run(db, QStringLiteral("INSERT INTO RECORD (text) VALUES ('row %1');").arg(i));
    SqlMessages messages;

    EXPECT_TRUE(performWalCheckpoint(db));
    const QStringList lines = messages.find(QtDebugMsg, "WAL checkpointed frames:");
    ASSERT_EQ(lines.size(), 1) << messages.dump();
    const QRegularExpression numbers(
        "WAL checkpointed frames: (\\d+) Total log frames: (\\d+) Result code: (\\d+)");
    const QRegularExpressionMatch match = numbers.match(lines.first());
    ASSERT_TRUE(match.hasMatch()) << lines.first().toStdString();
    // Captures 1, 2 and 3 are the checkpointed frames, the total log frames and the result code.
    // The log must be non-empty and copied in full, with code 0.
    EXPECT_GT(match.captured(2).toInt(), 0);
    EXPECT_EQ(match.captured(1).toInt(), match.captured(2).toInt());
    EXPECT_EQ(match.captured(3).toInt(), 0);

    // The database file alone, without its log, now holds every row.
    ASSERT_TRUE(QFile::copy(programDir.filePath("record.db"), programDir.filePath("copy.db")));
    QSqlDatabase copy = open(QStringLiteral("copy.db"));
    EXPECT_EQ(pragma(copy, "SELECT COUNT(*) FROM RECORD;"), "21");
}

}  // namespace
