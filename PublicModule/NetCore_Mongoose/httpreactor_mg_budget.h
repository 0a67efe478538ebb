#pragma once

#include <string_view>

#include <QtCore/QtGlobal>

#include "httpcontenttype.h"

struct HttpLimits_MG;

// The rules of admission and of the memory budgets of HttpReactor_MG, one
// function per rule. Plain figures in, a verdict out: the poll loop gathers
// the figures and acts on the verdict; nothing here touches a connection.
// (HttpReactor_MG::preprocessRecvDatas, the admission of a whole request,
// is defined beside them.)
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

// A complete request finds room in the queue while it holds at most `limit`
// records: so at most limit + 1 wait.
bool queueTakesAnother(int queued, int limit);

// What a request's method and body form must be by its route's kind: a
// change is a POST with a JSON body (a web page cannot send one to another
// host without a preflight, never granted here); JSON in a charset other
// than UTF-8 is taken by no route. Status 0: it passes.
struct Refusal
{
    int status = 0;
    const char* text = nullptr;
    const char* headerLines = "";
};
Refusal refusalByMethodAndForm(bool changing, std::string_view method, httpcontent::BodyForm form);

// An announced body at or beyond `maxBody` is refused at its head (413).
bool announcedBodyTooLarge(bool hasLength, quint64 length, qint64 maxBody);

// At the cap of all connections, when every place holds a request waiting
// for its answer: the address holding most places gives one of its reads to
// a newcomer of another address only when it holds at least two places more,
// so the swap never leaves the newcomer's address holding more.
bool placeGoesToNewcomer(int busiestPlaces, int newcomerPlaces);

// How long a connection may stay in one phase before it is closed.
enum class Phase {
    Idle,       // no byte of a request yet
    Head,       // a head begun
    Body,       // a body being received (memory or cache file)
    Writing,    // an answer the peer does not take in
    Unbounded,  // a handler has the request, or the connection ends by itself
};
enum class Overdue { No, Idle, Head, Body, Write };
Overdue overdueIn(Phase phase, qint64 waitedMs, const HttpLimits_MG& limits);

}  // namespace httpbudget
