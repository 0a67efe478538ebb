// Feeds arbitrary bytes as the body of a subscription request through the
// subscriber list and its lookup, asked from another host and from the
// station itself. Nothing may crash, and only well-formed subscriptions may
// reach the list: an IPv4 unicast address (loopback only from the station),
// a port of 1-65535 and a push topic, within the caps, leaving another
// address's subscription in place. Everything is gone once the hour is over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>

#include "networkapi_server.h"
#include "publictools.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr qint64 kNow = 1700000000000;
const QString kEarlier = QStringLiteral("10.1.2.3;8080;detected_info");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    // The body as the station reads it. Qt's own parser sees it only when no
    // key repeats after an object or an array (it would leak that value);
    // then both must agree to the error, and to its place and the document
    // unless a U+FEFF may open a string (the reader drops it first).
    QJsonParseError error{};
    const QJsonDocument document = parseJson(input, &error);
    const int repeat = jsonLeakingRepeatOffset(input);
    const bool mayHaveMarks = input.contains("\xEF\xBB\xBF") || input.toLower().contains("\\ufeff");
    if (repeat < 0) {
        QJsonParseError qtError{};
        const QJsonDocument qt = QJsonDocument::fromJson(input, &qtError);
        check(error.error == qtError.error);
        if (!mayHaveMarks)
            check(document == qt && error.offset == qtError.offset);
    } else {
        check(document.isNull() && error.error == QJsonParseError::IllegalValue && error.offset == repeat &&
              input.at(repeat) == '"');
    }
    const QJsonObject body = document.object();

    for (const QString& requester : {QStringLiteral("10.9.9.9"), QStringLiteral("127.0.0.1")}) {
        // What the route keeps of the body: well-formed keys within the
        // caps, and the subscription another address made stays.
        const QStringList fresh = NetWorkApi_Server::newestSubscriptions(body, requester);
        check(fresh.size() <= NetWorkApi_Server::kMaxSubscriptionsPerAddress);
        QVariantMap map{{kEarlier, QVariant(kNow - 1000)}};
        QVariantMap owners{{kEarlier, QStringLiteral("10.1.2.3")}};
        const QStringList refused = NetWorkApi_Server::keepNewestSubscriptions(&map, &owners, fresh, requester, kNow);
        check(refused.isEmpty());
        check(map.contains(kEarlier));
        check(map.size() <= NetWorkApi_Server::kMaxSubscriptions);
        QHash<QString, int> perOwner;
        for (const QVariant& owner : owners)
            check(++perOwner[owner.toString()] <= NetWorkApi_Server::kMaxSubscriptionsPerAddress);
        check(owners.keys() == map.keys());

        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key() == kEarlier)
                continue;
            check(fresh.contains(it.key()));
            check(it.value().toLongLong() == kNow);
            const QStringList parts = it.key().split(QLatin1Char(';'));
            check(parts.size() >= 3);
            check(NetWorkApi_Server::pushableAddress(parts.at(0), requester));
            QHostAddress address;
            check(address.setAddress(parts.at(0)) && address.protocol() == QAbstractSocket::IPv4Protocol &&
                  address.toString() == parts.at(0));
            check(!address.isLoopback() || requester.startsWith(QStringLiteral("127.")));
            bool isNumber = false;
            const int port = parts.at(1).toInt(&isNumber);
            check(isNumber && port >= 1 && port <= 65535 && parts.at(1) == QString::number(port));
            const QString topic = it.key().section(QLatin1Char(';'), 2);
            check(topic.contains(QStringLiteral("detected_info")) ||
                  topic.contains(QStringLiteral("detected_picture")));
        }

        for (const QString& topic : {QStringLiteral("detected_info"), QStringLiteral("detected_picture")}) {
            QVariantMap copy = map;
            for (const Skt_Session& s : NetWorkApi_Server::liveSubscribers(&copy, topic, kNow)) {
                check(!s.ip.isEmpty());
                check(s.port >= 1 && s.port <= 65535);
                check(copy.contains(s.ip + QLatin1Char(';') + QString::number(s.port) + QLatin1Char(';') + topic));
            }
            check(copy == map);
        }
        QVariantMap later = map;
        NetWorkApi_Server::liveSubscribers(&later, QString(), kNow + NetWorkApi_Server::kSubscriptionLifeMs + 1);
        check(later.isEmpty());
    }
    return 0;
}
