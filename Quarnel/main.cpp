// Entry of the station program. The steps run on the main thread in a fixed
// order (startup.h); the services made here live until the process ends.
#include <memory>

#include <QtCore/QDebug>
#include <QtCore/QTextCodec>
#include <QtWidgets/QApplication>

#include "startup.h"
#include "stationshutdown.h"

int main(int argc, char** argv)
{
    startup::registerMetaTypes();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    startup::chooseMode();
    const int portIo = startup::requestHardware();

    // Ends with main, after the orderly stop: its end waits for the global
    // thread pool, which the stop has emptied.
    const std::unique_ptr<QApplication> app(startup::createApplicationObject(argc, argv));

    // A stop by the service manager (SIGTERM) or Ctrl-C on a desk ends the
    // program in order; start-up adds the steps.
    StationShutdown shutdown;
    shutdown.watchTerminationSignals();

    startup::startLogging();
    qInfo() << "port-I/O rights, iopl(3):" << portIo;

    startup::bringUpStation(shutdown);

    const int code = shutdown.exec();
    qInfo() << "event loop left, exit code" << code;
    return code;
}
