#include "httpreactor_mg_budget.h"

#include <algorithm>

#include "httpreactor_mg.h"

namespace httpbudget {

qint64 roomOfHolders(qint64 budget, qint64 keptForNewcomers)
{
    return std::max<qint64>(0, budget - std::max<qint64>(0, keptForNewcomers));
}

qint64 shareOfAddress(qint64 budget, qint64 keptForNewcomers, qint64 mostPerAddress, int holders)
{
    return std::min(mostPerAddress, roomOfHolders(budget, keptForNewcomers) / std::max(1, holders));
}

Fit fitsBudget(qint64 budget, qint64 keptForNewcomers, qint64 mostPerAddress, const Holding& holding,
               qint64 more)
{
    if (holding.all + more > budget)
        return Fit::OverBudget;
    if (holding.own + more > mostPerAddress)
        return Fit::OverAddressShare;
    if (holding.own <= 0)
        return Fit::Fits;
    if (holding.own + more > shareOfAddress(budget, keptForNewcomers, mostPerAddress, holding.holders))
        return Fit::OverAddressShare;
    return holding.all + more <= roomOfHolders(budget, keptForNewcomers) ? Fit::Fits : Fit::OverBudget;
}

Fit requestBodyFits(const HttpLimits_MG& limits, const Holding& holding, qint64 more)
{
    return fitsBudget(limits.receiveBudget, limits.receiveKeptForNewcomers, limits.receiveSharePerAddress,
                      holding, more);
}

bool replyFits(const HttpLimits_MG& limits, const Holding& holding, qint64 bytes)
{
    return fitsBudget(limits.replyBudget, limits.replyKeptForNewcomers, limits.replyMostPerAddress, holding,
                      bytes) == Fit::Fits;
}

bool readAheadFits(const HttpLimits_MG& limits, qint64 buffered, qint64 readSize, qint64 allHeld,
                   qint64 addressHeld)
{
    return buffered + readSize <= limits.pipelinedBytes && allHeld + readSize <= limits.receiveBudget &&
           addressHeld + readSize <= limits.receiveSharePerAddress;
}

bool queueTakesAnother(int queued, int limit)
{
    return queued <= limit;
}

bool announcedBodyTooLarge(bool hasLength, quint64 length, qint64 maxBody)
{
    return hasLength && length >= quint64(maxBody);
}

bool placeGoesToNewcomer(int busiestPlaces, int newcomerPlaces)
{
    return busiestPlaces >= newcomerPlaces + 2;
}

Overdue overdueIn(Phase phase, qint64 waitedMs, const HttpLimits_MG& limits)
{
    switch (phase) {
    case Phase::Idle:
        return waitedMs > limits.idleMs ? Overdue::Idle : Overdue::No;
    case Phase::Head:
        return waitedMs > limits.headMs ? Overdue::Head : Overdue::No;
    case Phase::Body:
        return waitedMs > limits.bodyMs ? Overdue::Body : Overdue::No;
    case Phase::Writing:
        return waitedMs > limits.writeMs ? Overdue::Write : Overdue::No;
    case Phase::Unbounded:
        break;
    }
    return Overdue::No;
}

}  // namespace httpbudget
