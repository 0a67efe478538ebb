// Feeds arbitrary bytes as the body of the monitor agent's heartbeat reply:
// through the TCP stack's HTTP/1.1 reader, as the reactor hands it over, into
// the link's handle_HeartBeat. Nothing may crash; a flag is set only where
// the body's "result" object holds it as the JSON value true, and a reply
// that sets no flag as true leaves every flag false.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QtGlobal>

#include "publictools.h"
#include "qvx_netmn.h"
#include "sci_execobj.h"
#include "stationsettings.h"
#include "viewwatch2morvy.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool saysTrue(const QJsonObject& body, const char* key)
{
    const QJsonValue result = body.value(QStringLiteral("result"));
    return result.isObject() && result.toObject().value(QLatin1String(key)) == QJsonValue(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quieted = (qInstallMessageHandler(quiet), true);
    (void)quieted;
    // No hub: the link is off, so nothing is ever sent.
    static ViewWatch2MORVY* link = new ViewWatch2MORVY(nullptr, StationSettings(QStringLiteral("/nonexistent/station.ini")));

    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nUser-Agent: darevevo#hb#1\r\n"
                            "Content-Length: " + QByteArray::number(body.size());
    SCI_ExecObj_Recv reader(head, 1);
    reader.setDuplex_Info(QHostAddress(QStringLiteral("127.0.0.1")), 10431);
    if (!body.isEmpty())
        reader.addBody(body);
    reader.analysisIntegrality();
    const CTask_FormData reply = reader.getFormData();

    link->handle_HeartBeat(reply);
    const ViewWatch2MORVY::ReplyFlags flags = link->replyFlags();
    check(flags.cntserver == saysTrue(reply.json, "cntserver"));
    check(flags.registered == saysTrue(reply.json, "register"));
    check(flags.needokimg == saysTrue(reply.json, "needokimg"));
    check(flags.needvideo == saysTrue(reply.json, "needvideo"));
    // The same from the body alone, when it is a JSON object.
    const QJsonObject alone = parseJson(body).object();
    const ViewWatch2MORVY::ReplyFlags direct = ViewWatch2MORVY::parseHeartbeatReply(alone);
    if (reply.json == alone)
        check(direct.cntserver == flags.cntserver && direct.registered == flags.registered &&
              direct.needokimg == flags.needokimg && direct.needvideo == flags.needvideo);
    check(link->isAllowSnd_2_VW() == -1);
    return 0;
}
