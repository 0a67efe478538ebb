#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>

class QSocketNotifier;

// The orderly end of the program. Whoever holds something that must reach the
// disk before the process ends (the image saver, the record writer and the
// databases, or the main window's FLushAll as a whole) adds a step. A request,
// SIGTERM from the service manager or SIGINT on a desk among them, runs the
// steps once, in the order they were added, on the GUI thread, and then leaves
// the event loop, so main returns with no worker thread left running into the
// static teardown. Real crashes stay with glog's failure handler.
class StationShutdown : public QObject
{
    Q_OBJECT

public:
    explicit StationShutdown(QObject* parent = nullptr);
    ~StationShutdown() override;

    void addStep(const QString& name, std::function<void()> step);

    // SIGTERM and SIGINT become a request with exit code 0. Only one object
    // of the process watches; false when another does or the set-up fails.
    bool watchTerminationSignals();

    // main's event loop. A request that came before it (a signal handled in
    // a splash's processEvents, say) is carried out here: the steps run and
    // the loop is not entered. Likewise after a desk-mode reboot or power-off
    // asked from a dialog during start-up. Returns main's result.
    int exec();

    bool isRequested() const { return _requested; }
    bool stepsDone() const { return _stepsDone; }

public slots:
    // Any thread. The steps run on this object's thread.
    void slotRequestExit(int exitCode);

private slots:
    void slotSignalArrived();

private:
    struct Step
    {
        QString name;
        std::function<void()> run;
    };

    void runSteps();

    QList<Step> _steps;
    QSocketNotifier* _notifier = nullptr;
    int _readFd = -1;
    bool _requested = false;
    bool _stepsDone = false;
    bool _inExec = false;
    int _exitCode = 0;
};
