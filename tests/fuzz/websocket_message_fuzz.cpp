// Reads arbitrary text as a WebSocket message of the endpoint. A message the
// reader accepts must come back the same after writing and reading again,
// twice, and the written form is one compact line; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include "webskt_core.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;

    // Texts reach the endpoint as UTF-16 decoded from UTF-8 by the socket.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const CTask_FormData_WebSkt_Json message = WebSkt_Core::analyseBuffer_Setup1_Json(text);
    check(message.socket == nullptr);
    if (!message.isValid) {
        check(message.data.isEmpty());
        return 0;
    }

    const QString written = WebSkt_Core::serialize_Setup2_Json(message);
    check(written.startsWith(QLatin1String("{\"data\":")));
    check(!written.contains(QLatin1Char('\n')));
    const CTask_FormData_WebSkt_Json again = WebSkt_Core::analyseBuffer_Setup1_Json(written);
    check(again.isValid);
    check(again.url == message.url);
    check(again.user_agent == message.user_agent);
    // Compared as maps: Qt 5.15 may order keys that hold a zero and other
    // than Latin-1 differently once they were written with escapes, and the
    // order of an object's keys means nothing to a peer.
    check(again.data.toVariantMap() == message.data.toVariantMap());
    const CTask_FormData_WebSkt_Json third =
        WebSkt_Core::analyseBuffer_Setup1_Json(WebSkt_Core::serialize_Setup2_Json(again));
    check(third.isValid && third.data.toVariantMap() == message.data.toVariantMap());
    return 0;
}
