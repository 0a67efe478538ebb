/*
 * Helpers shared by the launcher's tests. The database seeders build a SQL script, escape every
 * value with quoted and hand it to sqlite, which pipes it into the sqlite3 program. startRecord
 * fills the row-150 text of the main program's table with a camera count. The translator helpers
 * link or load the build's translator folder, and useLanguage's caller owns the result until
 * dropLanguage. DialogScript installs itself as the launcher's dialog runner: each dialog is
 * logged, then answered by the next queued answer in order.
 */
#include "ranviktest.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTranslator>

#include <gtest/gtest.h>

#include "commonfunction.h"
#include "commonwidget.h"
#include "launcher.h"
#include "maininit.h"
#include "testsupport.h"

namespace ranviktest {

// sqlite3 must be on PATH; the start may take 10 s and the run 20 s, and failing either returns
// false without reporting anything.
bool sqlite(const QString& dbFile, const QString& sql)
{
    QProcess process;
    process.start(QStringLiteral("sqlite3"), {dbFile});
    if (!process.waitForStarted(10000))
        return false;
    process.write(sql.toUtf8());
    // Closing stdin gives sqlite3 its end of input; without it the program would wait for more and
    // the 20 s wait would fail.
    process.closeWriteChannel();
    if (!process.waitForFinished(20000))
        return false;
    // Any stderr output fails the call even when the exit code is 0, and is also reported as a
    // non-fatal test failure.
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        ADD_FAILURE() << "sqlite3: " << errors.toStdString();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && errors.isEmpty();
}

// Makes an SQL string literal by doubling single quotes: it's becomes 'it''s'.
QString quoted(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

// CREATE TABLE IF NOT EXISTS lets repeated calls on one file append rows. For a time of 09:59:50,
// recordtime gets '09.59.50' and the date column gets the day in yyyy-MM-dd form; the other
// columns are fixed.
bool seedRecordDb(const QString& dbFile, const QList<QPair<QString, QDateTime>>& rows)
{
    QString sql = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT,"
        " accountName TEXT, date TEXT, uuid TEXT, remarkText TEXT);\n");
    for (const auto& row : rows) {
        sql += QStringLiteral("INSERT INTO RECORD VALUES(%1, '未登录', %2, 'info', '', %3, 'u', '');\n")
                   .arg(quoted(row.second.toString(QStringLiteral("hh.mm.ss"))), quoted(row.first),
                        quoted(row.second.toString(QStringLiteral("yyyy-MM-dd"))));
    }
    return sqlite(dbFile, sql);
}

// The plain CREATE TABLE makes a second call on the same file fail, so it suits fresh files only.
// A null JSON string leaves the table empty, while an empty but non-null one still inserts a row.
bool seedParamDb(const QString& dbFile, const QString& paramsJson)
{
    QString sql = QStringLiteral("CREATE TABLE sysparam (name TEXT, value TEXT);\n");
    if (!paramsJson.isNull())
        sql += QStringLiteral("INSERT INTO sysparam VALUES('paramsjson', %1);\n").arg(quoted(paramsJson));
    return sqlite(dbFile, sql);
}

// Scans the table for the entry numbered 150 and returns its text in language lan; a null QString
// means no such row.
QString row150(int lan)
{
    int count = 0;
    const LanStrRow* rows = lanStrRows(&count);
    for (int i = 0; i < count; ++i) {
        if (rows[i].row == 150)
            return QString::fromUtf8(rows[i].text[lan]);
    }
    return QString();
}

QString startRecord(int lan, int cameras)
{
    // arg puts the camera count in the text's lowest-numbered placeholder.
    return row150(lan).arg(cameras);
}

QString translatorDir()
{
    return qntest::buildDir() + QStringLiteral("/bin/RanvikTranslator");
}

bool linkTranslators(const QString& programDir)
{
    // QFile::link fails when the name already exists, so this works once per folder.
    return QFile::link(translatorDir(), QDir(programDir).filePath(QStringLiteral("RanvikTranslator")));
}

QTranslator* useLanguage(int lan)
{
    // An empty file name, such as for language 0, yields nullptr and installs nothing.
    const QString file = ranvik::translationFile(lan);
    if (file.isEmpty())
        return nullptr;
    auto* translator = new QTranslator;
    // Only the file name is kept from translationFile; the file is always loaded from the build's
    // translator folder.
    const QString path = translatorDir() + QLatin1Char('/') + QFileInfo(file).fileName();
    if (!translator->load(path)) {
        ADD_FAILURE() << "no translator " << path.toStdString();
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

void dropLanguage(QTranslator* translator)
{
    // Accepting null lets callers pass useLanguage's result on without checking it.
    if (!translator)
        return;
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

DialogScript::DialogScript()
{
    // The lambda captures this, so the script must outlive every dialog run while it is installed.
    // Each dialog is logged before it is answered; a dialog with no queued answer still gets
    // logged, fails the test and returns 0.
    ranvik::setDialogRunner([this](QDialog* dialog) {
        ShownDialog shown;
        shown.kind = QString::fromLatin1(dialog->metaObject()->className());
        // Only MessageBox carries text; every other kind is logged with empty text.
        if (auto* box = qobject_cast<MessageBox*>(dialog))
            shown.text = box->text();
        _shown << shown;
        if (_answers.isEmpty()) {
            ADD_FAILURE() << "unexpected " << shown.kind.toStdString() << " \"" << shown.text.toStdString()
                          << "\"";
            return 0;
        }
        // Answers are used first in, first out, and the answer's return value becomes the dialog's
        // result.
        return _answers.takeFirst()(dialog);
    });
}

DialogScript::~DialogScript()
{
    // Installing an empty function removes the lambda that holds this.
    ranvik::setDialogRunner({});
}

DialogScript& DialogScript::then(int result)
{
    _answers << [result](QDialog*) { return result; };
    return *this;
}

DialogScript& DialogScript::then(Answer answer)
{
    _answers << std::move(answer);
    return *this;
}

QStringList DialogScript::texts() const
{
    QStringList texts;
    // Each entry reads "kind:text", for example "QFileDialog:" for a dialog without text.
    for (const ShownDialog& d : _shown)
        texts << d.kind + QLatin1Char(':') + d.text;
    return texts;
}

}  // namespace ranviktest
