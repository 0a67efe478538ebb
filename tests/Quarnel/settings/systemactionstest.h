#pragma once

// Fixture of the settings screen's machine actions: one log in which the
// questions and messages, the main window's StopWTD and FLushAll and the
// system actions (sync, reboot, power-off, clock, calibration, exit) appear
// in the order they happened.

#include <QtCore/QStringList>

#include <string>

#include "parametermanager.h"
#include "prompthook.h"
#include "settingsscreentest.h"
#include "systemactions.h"
#include "testsupport.h"

namespace qntest {

class SystemActionsTest : public SettingsScreenTest
{
protected:
    // "ask:<text>", "msg:<text>", "file"; answered by prompts().
    class LoggingPrompts : public PromptHook
    {
    public:
        explicit LoggingPrompts(QStringList& log) : _log(log) {}
        PromptAnswer prompt(const PromptRequest& request) override
        {
            if (request.modal) {
                switch (request.kind) {
                case PromptKind::Question: _log << QStringLiteral("ask:") + request.text; break;
                case PromptKind::Message: _log << QStringLiteral("msg:") + request.text; break;
                case PromptKind::File: _log << QStringLiteral("file"); break;
                case PromptKind::Selection: _log << QStringLiteral("select"); break;
                }
            }
            return prompts().prompt(request);
        }

    private:
        QStringList& _log;
    };

    class LoggingActions : public FakeSystemActions
    {
    public:
        explicit LoggingActions(QStringList& log) : _log(log) {}
        void sync() override { note(QStringLiteral("sync")); }
        void reboot() override { note(QStringLiteral("reboot")); }
        void powerOff() override { note(QStringLiteral("powerOff")); }
        ClockSet changeClock(const QDateTime& time) override
        {
            const ClockSet ok = FakeSystemActions::changeClock(time);
            _log << FakeSystemActions::actions().constLast();
            return ok;
        }
        bool runTouchCalibration() override
        {
            note(QStringLiteral("touchCalibration"));
            return true;
        }
        void exitProcess(int code) override { note(QStringLiteral("exit %1").arg(code)); }

    private:
        void note(const QString& what) { _log << what; }
        QStringList& _log;
    };

    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        SystemActions::install(&systemActions);
        PromptHook::install(&loggingPrompts);
    }

    void TearDown() override
    {
        prompts().verifyAndReset();
        PromptHook::install(&prompts());
        SystemActions::install(&actions());
        SettingsScreenTest::TearDown();
    }

    // Databases, `cameras` camera views, the screen opened on page 0; the
    // log starts empty.
    void start(int cameras)
    {
        // One algorithm in use, so accept has nothing to warn about.
        live.isUse0 = 1;
        live.isUseTempMatch = 1;
        useDatabases();
        useCameras(cameras);
        makeScreen();
        openScreen();
        clearAllCalls();
        window->setCallObserver([this](const QString& call) {
            if (call == QLatin1String("StopWTD") || call == QLatin1String("FLushAll"))
                log << call;
        });
        log.clear();
    }

    // The "operate" records written since the last call, once a marker
    // written now has arrived; the markers left out.
    QStringList operateRecords()
    {
        const QString marker = QStringLiteral("-- marker --");
        parameters->InsertRecord(marker, QStringLiteral("operate"));
        const QStringList all = recordRemarks(QStringLiteral("operate"), _seenRecords + 1);
        QStringList fresh = all.mid(_seenRecords);
        _seenRecords = all.size();
        fresh.removeAll(marker);
        return fresh;
    }

    // The log as one line, readable in a failure report.
    static std::string joined(const QStringList& list)
    {
        return list.join(QStringLiteral(" | ")).toStdString();
    }

    QStringList log;
    LoggingActions systemActions{log};
    LoggingPrompts loggingPrompts{log};

private:
    int _seenRecords = 0;
};

}  // namespace qntest
