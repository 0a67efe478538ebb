#pragma once

#include "installedrole.h"

class QString;
class QWidget;

// What the remote side (the HTTP routes, the agent link and its screen
// video) reads of the main window and asks of it. The main window implements
// it and installs itself at construction; tests install a double from
// tests/support.
class RemoteWindowApi : public InstalledRole<RemoteWindowApi>
{
public:
    virtual ~RemoteWindowApi() = default;

    // `runState`: 1 detecting, 3 stopped. `alarmState`: 0 normal, 1 result
    // on show, 2 NG alarm, 3 editor or alarm-image view open.
    virtual int runState() const = 0;
    virtual int alarmState() const = 0;
    // The detection the cycle is at (`curDetect`, from 0).
    virtual int curDetect() const = 0;
    // `cycleTime`: tenths of a second between the last two cycle starts.
    virtual int lastCycleTime() const = 0;
    // The one clear of the counters, for the screen, the PLC and the API:
    // zeroes every counter, then the counter registers (50 on), writes the
    // record (`recordText`, `recordType`) and saves "count.ini", all before
    // it returns.
    virtual void clearCounts(const QString& recordText, const QString& recordType) = 0;
    // Readies the station for a restart or power-off; returns when done.
    // FLushAll: spelling kept on purpose, other code relies on it.
    virtual void FLushAll() = 0;
    // Before a parameter-group switch replaces the template files: closes
    // them to every template write (a queued one then writes nothing) and
    // waits, bounded, for a write under way to land. False, with a line
    // logged and the writes open again, when one still runs then: the switch
    // must not replace the files under it. Called while the switch holds the
    // reboot claim (RebootClaim); true keeps them closed until that claim is
    // given back without a restart (the group in use stays), then they open
    // again. GUI thread.
    virtual bool settleTemplateWrites() = 0;
    // The window the screen video grabs.
    virtual QWidget* widget() = 0;
};
