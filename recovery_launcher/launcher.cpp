/*
 * Starts the launcher: runLauncher sets up the mode, parameter database, language, font and
 * translator, then arms a single-shot timer whose timeout runs checkStartRecord once inside the
 * event loop. checkStartRecord opens the record database under the connection name "dbRecord",
 * reusing that connection on later calls. It either exits the process when the main program
 * started recently, or stops the main program, starts USB watching and shows the window.
 */
#include "launcher.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtSql/QSqlDatabase>
#include <QtWidgets/QApplication>

#include "commonfunction.h"
#include "diskmanager.h"
#include "mainwindow.h"
#include "platformpaths.h"
#include "stationclock.h"
#include "systemactions.h"

namespace ranvik {

QTranslator* installTranslator(int lan)
{
    const QString name = translationFile(lan);
    // An empty name stays empty and is rejected below without building a program path.
    const QString file = name.isEmpty() ? name : QDir::cleanPath(PlatformPaths::programPath(name));
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return nullptr;
    // Lives as long as the application object.
    auto* translator = new QTranslator(QCoreApplication::instance());
    translator->load(file);
    QCoreApplication::installTranslator(translator);
    return translator;
}

void checkStartRecord(MainWindow* window, const QDateTime& now)
{
    const QString recordDb = PlatformPaths::programPath(QLatin1String(kRecordDb));
    QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("dbRecord"))
                          ? QSqlDatabase::database(QStringLiteral("dbRecord"), false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbRecord"));
    // Closed before the name is set, because a reused connection may still be open on an earlier
    // file and a new name takes effect only at the next open.
    db.close();
    db.setDatabaseName(recordDb);
    db.open();
    if (!QFileInfo::exists(recordDb))
        qCInfo(lcRanvik) << "find file fail";
    qCInfo(lcRanvik).noquote() << "当前时间" << now.toString(QLatin1String(kDateTimeFormat));

    const int smallest = smallestStartRecordAge(db, now, startRecordTexts());
    // A record exactly kGoodStartMaxAge seconds old still counts as a good start.
    if (smallest <= kGoodStartMaxAge) {
        qCInfo(lcRanvik) << "the main program started" << smallest << "s ago";
        SystemActions::instance().exitProcess(0);
        // Returning here keeps the rest of the check from running if exitProcess comes back.
        return;
    }
    qCInfo(lcRanvik) << "no start record of the main program: the launcher takes over";
    const QString program = QLatin1String(kProcessName);
    if (isAppRunning(program))
        closeApp(program);
    DiskManager::getInstance()->start();
    window->showFullScreen();
}

int runLauncher(QApplication& app)
{
    const LauncherSettings settings = chooseMode();
    ensureParamDb();
    const int lan = readLanguageIndex();
    applyFont(lan);
    qCInfo(lcRanvik).noquote() << "当前使用的语言是" + languageName(lan);
    installTranslator(lan);

    MainWindow window;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(settings.checkDelayMs);
    QObject::connect(&timer, &QTimer::timeout, &window,
                     [&window] { checkStartRecord(&window, StationClock::currentDateTime()); });
    timer.start();
    return app.exec();
}

}  // namespace ranvik
