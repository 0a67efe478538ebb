#pragma once

#include <string_view>

#include <QtCore/QtGlobal>

#include "httpcontenttype.h"

struct HttpLimits_MG;

// The rules of admission of HttpReactor_MG, one function per rule: what a
// request's head must be, the queue's room, who gives way at the cap of all
// connections, and how long a connection may stay in each phase. Plain
// figures in, a verdict out, as the budgets' rules (httpreactor_mg_budget.h).
// (HttpReactor_MG::preprocessRecvDatas, the admission of a whole request,
// is defined beside them.)
namespace httpadmission {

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

}  // namespace httpadmission
