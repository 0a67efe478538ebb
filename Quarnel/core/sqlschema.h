#pragma once

#include <QtCore/QString>

class QSqlDatabase;

// Schema helpers for the station's SQLite files: tables are made with fixed
// "CREATE TABLE IF NOT EXISTS" statements and then widened column by column,
// so files made by older layouts keep working. Each call runs one query on the
// given (open) connection, on the caller's thread, and reports through its
// result and the log.

// Whether an entry of type 'table' has this name (case-sensitive).
bool tableExists(QSqlDatabase& db, QString const& tableName);
// Whether the table lists this column (case-sensitive).
bool columnExists(QSqlDatabase& db, QString const& tableName, QString const& columnName);
// True only when this call added the column.
bool addColumnIfNotExists(QSqlDatabase& db, QString const& tableName, QString const& columnName,
                          QString const& columnType);
// Puts the connection's database into the rollback-journal mode "DELETE"; true
// when SQLite reports that mode afterwards.
bool setDataBaseWal(QSqlDatabase& db);
// Copies the write-ahead log into the database file ("FULL").
bool performWalCheckpoint(QSqlDatabase& db);

// Table and column names and column types cannot be bound, so they are
// substituted into the statement text. Only names of this shape are: ASCII
// letters, digits and underscores, not starting with a digit.
bool isSafeSqlIdentifier(QString const& name);
// A column type of letters, digits, blanks and parentheses, starting with a
// letter ("TEXT", "VARCHAR(100)", "INTEGER DEFAULT 0").
bool isSafeSqlColumnType(QString const& type);

// Files that hold password hashes (the accounts, the parameter sets) are the
// owner's only. With `createMissing` a missing file is made empty with mode
// 0600 before SQLite opens it, so it never exists wider (SQLite gives its
// journal the database file's mode); an existing file that others may read or
// write is narrowed to 0600 and the change logged with both modes. False when
// the file could not be made or narrowed, or is missing without
// `createMissing`.
bool makeOwnerOnlyFile(QString const& path, bool createMissing);
// The same for a folder (face pictures): a missing one is made with mode
// 0700, an existing wider one narrowed and logged.
bool makeOwnerOnlyFolder(QString const& path);
// Narrows `folder` and everything in it (links left alone) to the owner's
// only, without a line per entry; how many entries were wider.
int makeOwnerOnlyTree(QString const& folder);
