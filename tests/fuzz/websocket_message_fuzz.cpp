// Reads arbitrary text as a WebSocket message of the endpoint. A message the
// reader accepts must come back the same after writing and reading again,
// and the written form is one compact line; nothing may crash or hang.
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
    check(again.data == message.data);
    check(WebSkt_Core::serialize_Setup2_Json(again) == written);
    return 0;
}
