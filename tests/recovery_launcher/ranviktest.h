#pragma once

// Shared by the launcher's tests: databases seeded with the sqlite3 program,
// the launcher's translators from the build, the main program's start record
// and a script that answers the launcher's boxes.

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class QTranslator;

namespace ranviktest {

// Runs `sql` on the database file with the sqlite3 program; true on success.
bool sqlite(const QString& dbFile, const QString& sql);
QString quoted(const QString& text);

// "RECORD" as the main program creates it, with one row per (remarks, written).
bool seedRecordDb(const QString& dbFile, const QList<QPair<QString, QDateTime>>& rows);
// "sysparam" with the row "paramsjson" holding `paramsJson` (no row when null).
bool seedParamDb(const QString& dbFile, const QString& paramsJson);

// The main program's start record in language `lan` for `cameras` cameras.
QString startRecord(int lan, int cameras);
// Row 150 of the main program's text table in language `lan`.
QString row150(int lan);

// The build's "RanvikTranslator" folder, and a link to it in `programDir`.
QString translatorDir();
bool linkTranslators(const QString& programDir);
// Installs the launcher's translator of `lan` from the build; nullptr for 0.
QTranslator* useLanguage(int lan);
void dropLanguage(QTranslator* translator);

// One box or dialog the launcher ran.
struct ShownDialog
{
    QString kind;  // class name: "MessageBox", "WarnDialog", "QFileDialog"
    QString text;  // the box's text; empty for the file dialog
};

// Installs itself as the launcher's dialog runner for its lifetime. Each
// dialog takes the next answer; a dialog without one fails the test.
class DialogScript
{
public:
    using Answer = std::function<int(QDialog*)>;

    DialogScript();
    ~DialogScript();

    DialogScript& then(int result);
    DialogScript& then(Answer answer);

    QList<ShownDialog> shown() const { return _shown; }
    QStringList texts() const;
    bool allAnswered() const { return _answers.isEmpty(); }

private:
    QList<Answer> _answers;
    QList<ShownDialog> _shown;
};

}  // namespace ranviktest
