#pragma once

#include "httpmanager.h"

class QTimer;

// One push to an application peer: waits for the response, logs the
// exchange's timing and deletes itself, at the latest 3 s after it was made.
// The creator sets the properties "uuid", "create-time" and "type".
class Tcp_Push2APP : public HttpManager
{
    Q_OBJECT

public:
    static constexpr int kLifeMs = 3000;

    Tcp_Push2APP();
    ~Tcp_Push2APP() override;

    QTimer* lifeTimer = nullptr;
    bool pending = false;

public slots:
    void SlotRecvResponse(CTask_FormData task, bool stashed) override;
    void SlotRecvRequest(CTask_FormData task) override;
};
