#pragma once

#include <QtCore/QString>

#include "accountguardapi.h"
#include "cycleevents.h"
#include "prompthook.h"

// The detection cycle as boxes and the alarm actions reach it: posts, and
// whether the station's orderly end has stopped it.
class CycleInbox
{
public:
    virtual ~CycleInbox() = default;
    // Posts to the detection cycle (`DetectionCycle::post`).
    virtual void postCycle(CycleEvent event, int index = -1, int extra = 0) = 0;
    // The orderly end stopped the cycle: nothing of it runs any more.
    virtual bool cycleEnded() const = 0;
};

// A login or question box of the station, open while this lives; it tells
// the cycle of its kind. GUI thread only.
//
// Operator: a box the operator opened (stop, adjust area, resample, the
// editor's own questions). The mould goes on cycling meanwhile: passes,
// edges, delays, verdicts, outputs and NG alarms run as the box's loop lets
// them, so afterwards the caller checks again what it assumed before.
//
// AlarmAction: an action on the standing NG alarm (the alarm bar, the
// editor's alarm buttons, the save question they reach), held from its first
// box to its end. The other alarm actions (re-check, automatic clear,
// release, skip, judge) wait until it is gone; its own posts run at once.
//
// A box that an event of the cycle opens keeps every other event of the
// cycle out whatever its kind; the cycle sees that by itself.
class CycleBoxHold
{
public:
    enum class Kind : int {
        Operator = 0,
        AlarmAction = 1,
    };

    CycleBoxHold(CycleInbox& cycle, Kind kind)
        : _cycle(cycle)
        , _kind(kind)
    {
        _cycle.postCycle(CycleEvent::BoxOpened, int(_kind));
    }
    ~CycleBoxHold() { _cycle.postCycle(CycleEvent::BoxClosed, int(_kind)); }
    CycleBoxHold(const CycleBoxHold&) = delete;
    CycleBoxHold& operator=(const CycleBoxHold&) = delete;

    Kind kind() const { return _kind; }
    // The station ended while the box was open (or before): its answer no
    // longer counts and the caller does nothing more.
    bool ended() const { return _cycle.cycleEnded(); }

    // `AccountGuardApi::checkLogin` with the user-login flag; refused once
    // the station has ended.
    bool login(OperateAction action) const { return AccountGuardApi::checkLogin(action, true) && !ended(); }
    // `promptQuestion`; no (0) once the station has ended.
    int question(const QString& text) const
    {
        const int answer = promptQuestion(text);
        return ended() ? 0 : answer;
    }

private:
    CycleInbox& _cycle;
    const Kind _kind;
};
