/*
 * Decides whether a connection may hold more bytes of the receive or reply budget, each budget
 * built from the matching HttpLimits_MG fields. fitsBudget checks in order: the whole, the
 * per-address cap, a newcomer's room beside the reserved small takes, the address's even share,
 * then the room left beside newcomers' reserve.
 */
#include "httpreactor_mg_budget.h"

#include <algorithm>

#include "httpreactor_mg.h"

namespace httpbudget {

Budget receiveBudget(const HttpLimits_MG& limits)
{
    return {limits.receiveBudget, limits.receiveKeptForNewcomers, limits.receiveMostPerAddress, limits.smallTake,
            limits.smallTakeHolders};
}

Budget replyBudget(const HttpLimits_MG& limits)
{
    return {limits.replyBudget, limits.replyKeptForNewcomers, limits.replyMostPerAddress, limits.smallTake,
            limits.smallTakeHolders};
}

qint64 roomOfHolders(const Budget& budget)
{
    // Negative figures count as 0: whole 100 with 20 kept for newcomers leaves 80 to holders.
    return std::max<qint64>(0, budget.whole - std::max<qint64>(0, budget.keptForNewcomers));
}

qint64 roomOfSmallTakes(const Budget& budget)
{
    // The product is clamped to the newcomers' reserve: smallTake 4 with 2 holders gives 4 * 3 =
    // 12, within a reserve of 20.
    const qint64 smallTakes = std::max<qint64>(0, budget.smallTake) * (std::max(0, budget.smallTakeHolders) + 1);
    return std::clamp<qint64>(smallTakes, 0, std::max<qint64>(0, budget.keptForNewcomers));
}

qint64 shareOfAddress(const Budget& budget, int holders)
{
    // Zero holders count as one: 80 over 3 holders gives 26, capped by mostPerAddress.
    return std::min(budget.mostPerAddress, roomOfHolders(budget) / std::max(1, holders));
}

Fit fitsBudget(const Budget& budget, const Holding& holding, qint64 more)
{
    if (holding.all + more > budget.whole)
        return Fit::OverBudget;
    if (holding.own + more > budget.mostPerAddress)
        return Fit::OverAddressShare;
    if (holding.own <= 0) {
        // Newcomers taking more than a small take one after another would
        // otherwise fill the whole, and then no newcomer finds room.
        if (more > budget.smallTake && holding.all + more > budget.whole - roomOfSmallTakes(budget))
            return Fit::OverBudget;
        return Fit::Fits;
    }
    if (holding.own + more > shareOfAddress(budget, holding.holders))
        return Fit::OverAddressShare;
    return holding.all + more <= roomOfHolders(budget) ? Fit::Fits : Fit::OverBudget;
}

Fit requestBodyFits(const HttpLimits_MG& limits, const Holding& holding, qint64 more)
{
    return fitsBudget(receiveBudget(limits), holding, more);
}

bool replyFits(const HttpLimits_MG& limits, const Holding& holding, qint64 bytes)
{
    return fitsBudget(replyBudget(limits), holding, bytes) == Fit::Fits;
}

bool readAheadFits(const HttpLimits_MG& limits, qint64 buffered, qint64 readSize, const Holding& holding)
{
    // A read-ahead must pass both the pipelined-bytes cap and the receive budget.
    return buffered + readSize <= limits.pipelinedBytes &&
           requestBodyFits(limits, holding, readSize) == Fit::Fits;
}

}  // namespace httpbudget
