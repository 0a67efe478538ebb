// Feeds arbitrary text to the network hub's reading of "cnt_net/config.json".
// Nothing may crash; a switch is on only where the file says true; the
// workspace is never empty and always ends with "/", and is the default
// unless the file names one; a key's value reads back as the document has it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "publictools.h"
#include "qvx_netmn.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QVX_NETMN::NetConfig config = QVX_NETMN::parseConfig(bytes);

    const QJsonDocument doc = parseJson(bytes);
    const QJsonObject top = doc.isObject() ? doc.object() : QJsonObject();
    auto saysTrue = [&top](const char* key) { return top.value(QLatin1String(key)) == QJsonValue(true); };
    if (config.worknetfunc != saysTrue("device_worknetfunc") || config.workvideo != saysTrue("device_workvideo") ||
        config.workapifunc != saysTrue("device_workapifunc"))
        std::abort();
    if (config.workspace.isEmpty() || !config.workspace.endsWith(QLatin1Char('/')))
        std::abort();
    const QJsonValue space = top.value(QStringLiteral("workspace"));
    if (!(space.isString() && !space.toString().isEmpty()) &&
        config.workspace != QLatin1String(QVX_NETMN::kDefaultWorkspace))
        std::abort();
    if (config.devicename != top.value(QStringLiteral("devicename")).toString())
        std::abort();

    for (const char* key : {"serveraddr", "serverport", "devicename", "workspace"}) {
        const QVariant value = QVX_NETMN::configValue(bytes, QLatin1String(key));
        if (value.isValid() != top.contains(QLatin1String(key)))
            std::abort();
        if (value.type() == QVariant::String && value.toString() != top.value(QLatin1String(key)).toString())
            std::abort();
    }
    return 0;
}
