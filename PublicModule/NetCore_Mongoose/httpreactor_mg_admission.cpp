#include "httpreactor_mg_admission.h"

#include "httplock_mg.h"
#include "httpreactor_mg.h"

namespace httpadmission {

bool queueTakesAnother(int queued, int limit)
{
    return queued <= limit;
}

Refusal refusalByMethodAndForm(bool changing, std::string_view method, httpcontent::BodyForm form)
{
    if (changing && method != "POST")
        return {405, "Use POST.", "Allow: POST\r\n"};
    if (changing ? form != httpcontent::BodyForm::Json : form == httpcontent::BodyForm::JsonNotUtf8)
        return {415, "Use Content-Type: application/json."};
    return {};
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

}  // namespace httpadmission

// ---- the admission of a whole request ------------------------------------------------

HttpReactor_MG::Admit HttpReactor_MG::preprocessRecvDatas(HttpConnection_MG* c, quint64 connectionId,
                                                          const QString& uri, UrlAdmission kind, bool known,
                                                          quint64* mark)
{
    *mark = 0;
    // Only the poll thread adds to the queue and to the waiting reads, so
    // what their mirrors show of room and order can only get better until
    // it acts on it: the lock is needed only to wait, to refuse or to mark.
    const bool room = httpadmission::queueTakesAnother(_queued.load(std::memory_order_acquire), limit_max_recvdatas);
    if (kind == UrlAdmission::Shared && room && !_readsWaiting.load(std::memory_order_relaxed))
        return Admit::Queue;
    if (kind == UrlAdmission::OneAtATime && room && known &&
        !(limit_onlyurl && _anyWorkingUrl.load(std::memory_order_acquire)))
        return Admit::Queue;

    HttpSpinLocker_MG lock(&mutex_queue);
    if (kind == UrlAdmission::Shared) {
        // Reads behind waiting reads wait too, so they are served in order.
        if (!httpadmission::queueTakesAnother(int(_Queue_RecvDatas.size()), limit_max_recvdatas) ||
            !_waitingConnections.isEmpty()) {
            _waitingConnections.append(connectionId);
            _readsWaiting.store(true, std::memory_order_relaxed);
            return Admit::Wait;
        }
        return Admit::Queue;
    }
    if (!httpadmission::queueTakesAnother(int(_Queue_RecvDatas.size()), limit_max_recvdatas)) {
        callback_immediately_503(c, kQueueFullText);
        return Admit::Refused;
    }
    if (kind == UrlAdmission::Changing) {
        if (list_workingurl.contains(uri)) {
            callback_immediately_503(c, kSameUrlBusyText);
            return Admit::Refused;
        }
        // Marked from here to its answer: a second one cannot slip in while
        // this one waits in the queue or for its thread.
        *mark = addWorkingMark(uri, true);
        return Admit::Queue;
    }
    if (limit_onlyurl && list_workingurl.contains(uri)) {
        callback_immediately_503(c, kSameUrlBusyText);
        return Admit::Refused;
    }
    if (!known) {
        callback_immediately_404(c);
        return Admit::Refused;
    }
    return Admit::Queue;
}
