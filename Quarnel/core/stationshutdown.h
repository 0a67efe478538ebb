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

    // Ends asked through SystemActions become requests too: a desk-mode
    // reboot or power-off and an exit, with their code; a reboot or power-off
    // that failed is shown to the operator once the steps have run, and the
    // program ends with the failure's code. Undone by the destructor.
    void takeSystemEnds();

    // main's event loop. A request that came before it (a signal handled in
    // a splash's processEvents, or a reboot asked during start-up) is carried
    // out here: the steps run and the loop is not entered. Returns main's
    // result.
    int exec();

    bool isRequested() const { return _requested; }
    bool stepsDone() const { return _stepsDone; }
    // Any thread: the program's end has been asked (its steps run or are
    // about to run); work that would outlive it stops and leaves nothing.
    static bool ending();

public slots:
    // Any thread. The steps run on this object's thread.
    void slotRequestExit(int exitCode);

private slots:
    void slotSignalArrived();
    void slotSystemActionFailed(int exitCode, const QString& action);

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
    bool _takesSystemEnds = false;
    int _exitCode = 0;
    QString _failedAction;  // shown once the steps have run
};
