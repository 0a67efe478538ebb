// Feeds arbitrary text to the network-card manager's readers of outside
// text: "/proc/net/dev", "ifconfig" and "iwlist" output, and card files.
// Nothing may crash; every name read is one a command may be given (a
// valid, non-option interface name); counters belong to listed interfaces;
// scanned names are unique and not empty; a card survives a round trip
// through its record, and a wired card is never written with Wi-Fi keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

#include "networkmanager.h"
#include "publictools.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Core.so\n";
}

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameRecord(const stu_netinfo& a, const stu_netinfo& b)
{
    return a.isdhcp == b.isdhcp && a.iswifi == b.iswifi && a.ispriority == b.ispriority && a.name == b.name &&
           a.address == b.address && a.netmask == b.netmask && a.gateway == b.gateway && a.mac == b.mac &&
           a.dns == b.dns && a.status == b.status && a.describe == b.describe && a.use == b.use &&
           a.hotname == b.hotname && a.passwd == b.passwd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));

    const QStringList names = NetworkManager::parseInterfaceNames(bytes);
    check(QSet<QString>(names.begin(), names.end()).size() == names.size());
    for (const QString& name : names)
        check(NetworkManager::isValidCardName(name) && name != QLatin1String("lo"));
    for (const auto& counter : NetworkManager::parseReceiveCounters(bytes))
        check(names.contains(counter.first));

    for (const auto& block : NetworkManager::parseIfconfig(bytes))
        check(NetworkManager::isValidCardName(block.first));

    const QStringList essids = NetworkManager::parseEssids(bytes);
    check(QSet<QString>(essids.begin(), essids.end()).size() == essids.size());
    for (const QString& essid : essids)
        check(!essid.isEmpty());

    if (size >= 16) {
        quint64 last = 0;
        quint64 current = 0;
        std::memcpy(&last, data, 8);
        std::memcpy(&current, data + 8, 8);
        const float rate = NetworkManager::receiveRate(last, current);
        check(rate >= 0.0f);
        check(current >= last || rate == 0.0f);
        check(NetworkManager::rateText(rate).endsWith(QLatin1String("b/s")));
    }

    const QJsonDocument doc = parseJson(bytes);
    const QJsonArray cards = doc.object().value(QStringLiteral("netcard_info")).toArray();
    for (const QJsonValue& value : cards) {
        const stu_netinfo record = NetworkManager::json2stu(value.toObject());
        const QJsonObject written = NetworkManager::stu2json(record, record.name);
        check(record.iswifi || !written.contains(QStringLiteral("passwd")));
        check(!written.contains(QStringLiteral("describe_netplan")));
        check(written.value(QStringLiteral("ispriority")).toBool() == record.ispriority);
        check(sameRecord(NetworkManager::json2stu(written), record));
        check(!NetworkManager::stu2json(record, QString()).value(QStringLiteral("ispriority")).toBool() ||
              record.name.isEmpty());
    }
    return 0;
}
