#pragma once

#include <QtCore/QtGlobal>

struct HttpLimits_MG;

// The rules of the memory budgets of HttpReactor_MG (request bodies and the
// bytes read ahead; replies not yet taken in), one function per rule. Plain
// figures in, a verdict out: the poll loop gathers the figures and acts on
// the verdict; nothing here touches a connection. The rules of admission
// are in httpreactor_mg_admission.h.
namespace httpbudget {

// What is held of one budget (request bodies, or replies not yet taken in)
// when an address asks for more.
struct Holding
{
    qint64 all = 0;   // of all connections together
    qint64 own = 0;   // of the asking address's other connections
    int holders = 0;  // addresses holding some, the asking one included when it does
};

enum class Fit {
    Fits,
    OverAddressShare,  // beyond what the asking address may hold
    OverBudget,        // beyond what is left for it of the whole
};

// One budget: its whole, what only addresses holding none may take of it,
// what one address may hold at most, and the small takes that may use its
// last bytes (HttpLimits_MG::smallTake).
struct Budget
{
    qint64 whole = 0;
    qint64 keptForNewcomers = 0;
    qint64 mostPerAddress = 0;
    qint64 smallTake = 0;
    int smallTakeHolders = 0;
};
// Request bodies held in memory and the bytes read ahead of their turn.
Budget receiveBudget(const HttpLimits_MG& limits);
// Replies waiting to be taken in.
Budget replyBudget(const HttpLimits_MG& limits);

// The part of a budget an address holding some may fill with the others
// holding some: the rest is kept back for addresses that hold none.
qint64 roomOfHolders(const Budget& budget);

// The last bytes of a budget that only small takes may fill: room for the
// small takes of smallTakeHolders + 1 addresses, within what is kept for
// newcomers.
qint64 roomOfSmallTakes(const Budget& budget);

// One address's share while `holders` addresses hold some: the holders'
// room split evenly, never beyond the most of one address.
qint64 shareOfAddress(const Budget& budget, int holders);

// Whether `more` bytes may be added to a budget for an address: never beyond
// what one address may hold; an address holding none may take from the whole
// budget, so it always gets its turn whoever holds the rest, a take larger
// than a small one leaving the room of small takes; one holding some stays
// within its share and, with the other holders, within the holders' room.
Fit fitsBudget(const Budget& budget, const Holding& holding, qint64 more);

// A request body (announced, or growing to `more` in all) held in memory:
// the receive budget.
Fit requestBodyFits(const HttpLimits_MG& limits, const Holding& holding, qint64 more);

// A reply waiting to be taken in by its client: the reply budget. Only a
// read's reply may be refused (any other tells what was done).
bool replyFits(const HttpLimits_MG& limits, const Holding& holding, qint64 bytes);

// A connection waiting for its answer reads the requests sent behind it
// while they stay within `pipelinedBytes` on the connection, and a read of
// `readSize` more fits the receive budget by the rule of a body, its
// address holding what `holding` says.
bool readAheadFits(const HttpLimits_MG& limits, qint64 buffered, qint64 readSize, const Holding& holding);

}  // namespace httpbudget
