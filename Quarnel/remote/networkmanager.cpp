/*
 * Keeps the list of network cards: it reads the wired and wifi card files that the card script
 * writes, keeps only cards still named in the net-dev file, converts cards between JSON and
 * stu_netinfo, and writes the files back. A timer runs ifconfig on a one-thread pool, then posts
 * the reading back so speeds is changed only on this object's thread. Wifi scans run interface
 * commands behind a wait dialog. NetPing streams ping lines into a pending list and signals, and
 * drops lines from any job that is stopped or replaced.
 */
#include "networkmanager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkInterface>
#include <QtWidgets/QWidget>

#include "ccomp_boxes.h"
#include "commandrunner.h"
#include "filereplace.h"
#include "networkhubapi.h"
#include "platformpaths.h"
#include "publictools.h"

Q_LOGGING_CATEGORY(lcNetCards, "quarnel.remote.netcards")

NetworkManager* NetworkManager::instance = nullptr;

namespace {

const char kNoCardText[] = "无法找到网卡信息 请联系开发人员!!";
const char kNicsChanged[] = "Warning: Number of nics Changed";
const char kCardList[] = "netcard_info";

// The "netcard_info" array of a card file, or nothing when the file does not
// parse or holds no such array.
bool cardArray(const QByteArray& text, QJsonArray* list)
{
    QJsonParseError error{};
    const QJsonDocument doc = parseJson(text, &error);
    // On any parse error the result is false and *list is left untouched.
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonValue value = doc.object().value(QLatin1String(kCardList));
    // A missing key or a value that is not an array also gives false.
    if (!value.isArray())
        return false;
    *list = value.toArray();
    return true;
}

void takeString(const QJsonObject& card, const char* key, QString* field)
{
    // *field changes only when the key holds a string, so a missing or wrongly typed value keeps
    // the stu_netinfo default.
    const QJsonValue value = card.value(QLatin1String(key));
    if (value.isString())
        *field = value.toString();
}

void takeBool(const QJsonObject& card, const char* key, bool* field)
{
    // Same rule as takeString: only a real JSON bool overwrites *field.
    const QJsonValue value = card.value(QLatin1String(key));
    if (value.isBool())
        *field = value.toBool();
}

bool writeCardFile(const QString& path, const QJsonArray& list, bool ownerOnly, QString* error)
{
    // A failed mkpath shows up as a failed write and its reason.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The card script applies it at every start: the old file or the whole
    // new one. The passwords are never readable by others, not even for a
    // moment.
    const QByteArray content =
        QJsonDocument(QJsonObject{{QLatin1String(kCardList), list}}).toJson(QJsonDocument::Indented);
    // The wifi file is written owner-only because writeCardFiles passes true for it, and stu2json
    // puts the passwords in wifi records.
    return ownerOnly ? writePrivateFileWhole(path, content, error) : writeFileWhole(path, content, error);
}

}  // namespace

NetworkManager::NetworkManager(QObject* parent)
    : QObject(parent)
{
    // One worker: two polls never run at the same time, and pollTick also skips while _pollBusy is
    // set.
    _pollPool.setMaxThreadCount(1);
    // With false, the card script runs only when the wired card file is missing.
    initnetcard(false);
    connect(&pollTimer, &QTimer::timeout, this, &NetworkManager::pollTick);
}

NetworkManager::~NetworkManager()
{
    // A poll on its way posts to this object.
    _pollPool.waitForDone();
}

NetworkManager* NetworkManager::getInstance()
{
    // Made on the first call with no parent; after resetInstance, the next call makes a new one.
    if (!instance)
        instance = new NetworkManager;
    return instance;
}

void NetworkManager::resetInstance()
{
    // While there is no instance, the one-argument stu2json uses an empty priority name, so any
    // card with a name is written as not priority.
    delete instance;
    instance = nullptr;
}

// Result: true when at least one wired card in the file is a current interface. message can still
// hold kNicsChanged on success. Example: the current cards are eth0, eth1 and wlan0; the wired
// file lists eth0 and eth2 and the wifi file lists wlan0 and eth0. The result is cards = [eth0,
// wlan0], message kNicsChanged, and true.
bool NetworkManager::initnetcard(bool force)
{
    message.clear();
    const QString wiredPath = PlatformPaths::path(QLatin1String(kWiredCardFile));
    // force reruns the script even when the file exists; afterwards the file itself, not the
    // script's exit code, decides.
    if (force || !QFileInfo::exists(wiredPath)) {
        runBehindWait([this] { run_upnetcard(); });
        if (!QFileInfo::exists(wiredPath)) {
            message = QString::fromUtf8(kNoCardText);
            qCWarning(lcNetCards) << "no wired card file after the card script";
            return false;
        }
    }

    const QByteArray wired = readWhole(wiredPath);
    // Each name can be claimed once, by the first card that has it, so a repeated name counts as a
    // changed card.
    QStringList remaining = currentInterfaces();

    // cards is cleared only after the script step, so the false return above leaves the earlier
    // list in place.
    cards = QJsonArray();
    QJsonArray wiredList;
    // A wired file that does not parse leaves cards empty and ends in the false return below.
    if (cardArray(wired, &wiredList)) {
        for (const QJsonValue& element : qAsConst(wiredList)) {
            const QString name = element.toObject().value(QLatin1String("name")).toString();
            if (remaining.removeOne(name)) {
                cards.append(element);
            } else {
                message = QLatin1String(kNicsChanged);
                qCInfo(lcNetCards) << kNicsChanged << name.left(64);
            }
        }
    }

    // With no current wired card, the report file is removed along with the failure.
    if (cards.isEmpty()) {
        QFile::remove(PlatformPaths::path(QLatin1String(kReportFile)));
        message = tr("无法找到网卡信息 请联系开发人员!!");
        qCWarning(lcNetCards) << "no current card in the wired card file";
        return false;
    }

    QJsonArray wifiList;
    if (cardArray(readWhole(PlatformPaths::path(QLatin1String(kWifiCardFile))), &wifiList)) {
        for (const QJsonValue& element : qAsConst(wifiList)) {
            const QJsonObject card = element.toObject();
            // Wifi cards are added only when their name is still unclaimed. A name already taken
            // by a wired card, or one that is not current, is dropped without a message.
            if (remaining.removeOne(card.value(QLatin1String("name")).toString()))
                cards.append(card);
        }
    }
    return true;
}

int NetworkManager::run_upnetcard()
{
    const QString script = PlatformPaths::programPath(QLatin1String(kCardScript));
    const CommandResult result = CommandRunner::instance().run(
        QStringLiteral("python3"), {script}, kScriptLimitMs, PlatformPaths::programDir());
    // Its output may repeat the card files, passwords included: not logged.
    qCInfo(lcNetCards) << "card script: started" << result.started << "finished" << result.finished
                       << "exit code" << result.exitCode;
    // -1 stands for a script that did not finish within kScriptLimitMs, including one that never
    // started.
    return result.finished ? result.exitCode : -1;
}

QMap<QString, stu_netinfo> NetworkManager::readNetInfo() const
{
    QMap<QString, stu_netinfo> byName;
    // Keyed by name, so a later card with the same name replaces an earlier one.
    for (const QJsonValue& element : cards) {
        const stu_netinfo card = json2stu(element.toObject());
        byName.insert(card.name, card);
    }
    return byName;
}

stu_netinfo NetworkManager::json2stu(const QJsonObject& card)
{
    stu_netinfo info;
    takeString(card, "mac", &info.mac);
    takeString(card, "name", &info.name);
    takeString(card, "address", &info.address);
    takeString(card, "netmask", &info.netmask);
    takeString(card, "gateway", &info.gateway);
    takeString(card, "dns", &info.dns);
    takeBool(card, "isdhcp", &info.isdhcp);
    takeString(card, "describe", &info.describe);
    takeString(card, "status", &info.status);
    takeBool(card, "iswifi", &info.iswifi);
    takeBool(card, "ispriority", &info.ispriority);
    // The netplan text goes into describe in brackets, e.g. describe "LAN" and describe_netplan
    // "eth0" give "LAN(eth0)". stu2json writes that combined text back as describe.
    const QJsonValue netplan = card.value(QLatin1String("describe_netplan"));
    if (netplan.isString())
        info.describe += QLatin1Char('(') + netplan.toString() + QLatin1Char(')');
    // Wifi-only fields are read only for wifi cards; other cards keep the defaults.
    if (info.iswifi) {
        takeBool(card, "use", &info.use);
        takeString(card, "hotname", &info.hotname);
        takeString(card, "passwd", &info.passwd);
    }
    return info;
}

QJsonObject NetworkManager::stu2json(const stu_netinfo& card)
{
    return stu2json(card, instance ? instance->priorityName : QString());
}

QJsonObject NetworkManager::stu2json(const stu_netinfo& card, const QString& priorityCard)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), card.name);
    object.insert(QStringLiteral("dns"), card.dns);
    object.insert(QStringLiteral("gateway"), card.gateway);
    object.insert(QStringLiteral("netmask"), card.netmask);
    object.insert(QStringLiteral("address"), card.address);
    object.insert(QStringLiteral("mac"), card.mac);
    object.insert(QStringLiteral("isdhcp"), card.isdhcp);
    object.insert(QStringLiteral("describe"), card.describe);
    object.insert(QStringLiteral("status"), card.status);
    object.insert(QStringLiteral("iswifi"), card.iswifi);
    // True only for a card marked priority whose name is the given priority name; any other name
    // is written false.
    object.insert(QStringLiteral("ispriority"), card.ispriority && card.name == priorityCard);
    if (card.iswifi) {
        object.insert(QStringLiteral("use"), card.use);
        object.insert(QStringLiteral("hotname"), card.hotname);
        object.insert(QStringLiteral("passwd"), card.passwd);
    }
    return object;
}

bool NetworkManager::writeCardFiles(const QList<stu_netinfo>& records, QString* error) const
{
    QJsonArray wired;
    QJsonArray wifi;
    // Records are split by iswifi. Wired cards go to the wired file and wifi cards to the
    // owner-only wifi file.
    for (const stu_netinfo& card : records)
        (card.iswifi ? wifi : wired).append(stu2json(card, priorityName));
    QString reason;
    const bool wiredOk = writeCardFile(PlatformPaths::path(QLatin1String(kWiredCardFile)), wired,
                                       false, &reason);
    QString wifiReason;
    // Both files are attempted even when the first write fails.
    const bool wifiOk = writeCardFile(PlatformPaths::path(QLatin1String(kWifiCardFile)), wifi,
                                      true, &wifiReason);
    // Reasons are joined with "; ". When only the wired write fails, its reason is the one
    // reported.
    if (!wifiOk)
        reason = reason.isEmpty() ? wifiReason : reason + QLatin1String("; ") + wifiReason;
    if (!wiredOk || !wifiOk) {
        qCWarning(lcNetCards) << "card files not written:" << reason;
        if (error)
            *error = reason;
        // *error is set only on failure. A false result can still leave one of the two files
        // written.
        return false;
    }
    return true;
}

bool NetworkManager::dialogHidden()
{
    const NetworkHubApi* hub = NetworkHubApi::instance();
    const QWidget* dialog = hub ? hub->gpNetDialog() : nullptr;
    // False when there is no hub or no dialog yet, so polling goes on before the dialog is first
    // made.
    return dialog && dialog->isHidden();
}

void NetworkManager::NDSpeed_Touch(bool on, int interval)
{
    // Touches are ignored while the dialog exists but is hidden, so a stopped timer stays stopped.
    if (dialogHidden())
        return;
    // The tick count restarts, so the first tick after a touch reads the counters.
    tick = 0;
    if (on) {
        pollTimer.setInterval(interval);
        pollTimer.start();
    } else {
        pollTimer.stop();
    }
}

void NetworkManager::pollTick()
{
    // A tick that comes while a poll is still running is dropped, not queued.
    if (dialogHidden() || _pollBusy)
        return;
    _pollBusy = true;
    // Counters are read on ticks 0, k, 2k, and so on, where k is kMeasureEveryTicks; the other
    // ticks only run ifconfig.
    const bool measure = tick++ % kMeasureEveryTicks == 0;
    QtConcurrent::run(&_pollPool, [this, measure] {
        qCInfo(lcNetCards) << "start ifconfig";
        PollReading reading;
        const CommandResult result =
            CommandRunner::instance().run(QStringLiteral("ifconfig"), {}, kIfconfigLimitMs);
        reading.upCards = parseIfconfig(result.output);
        if (measure)
            reading.netDev = readWhole(PlatformPaths::path(QLatin1String(kNetDevFile)), &reading.measured);
        qCInfo(lcNetCards) << "ifconfig finish";
        // The reading goes back through the event queue, so applyPoll, _pollBusy and speeds are
        // used only on this object's thread. The destructor waits for this worker.
        QMetaObject::invokeMethod(this, [this, reading] { applyPoll(reading); }, Qt::QueuedConnection);
    });
}

void NetworkManager::applyPoll(const PollReading& reading)
{
    _pollBusy = false;
    for (const auto& block : reading.upCards) {
        stu_speedinfo entry = speeds.value(block.first);
        // ifconfig can only clear running. It becomes true again only from a nonzero rate.
        if (!block.second)
            entry.running = false;
        speeds.insert(block.first, entry);
    }
    if (reading.measured) {
        for (const auto& counter : parseReceiveCounters(reading.netDev)) {
            auto it = speeds.find(counter.first);
            // Counters for cards that ifconfig never listed as up are ignored.
            if (it == speeds.end())
                continue;
            const float rate = receiveRate(it->lastBytes, counter.second);
            it->curBytes = counter.second;
            it->lastBytes = counter.second;
            // With curBytes and lastBytes both set to the new counter, the next rate covers only
            // the time since this reading.
            it->running = rate != 0.0f;
            it->speedText = rateText(rate);
        }
    }
    emit sigPolled();
}

void NetworkManager::runBehindWait(std::function<void()> job)
{
    // The caller is blocked until the wait dialog's exec returns; hotPoints and the card files are
    // read after that.
    CComp_DiaWait wait(std::move(job), nullptr);
    wait.exec();
}

QStringList NetworkManager::getHotPoints(const QString& card)
{
    // A card that is not current gives an empty list, and no command runs for it.
    hotPoints.clear();
    const bool current = isCurrentInterface(card);
    if (!current && !card.isEmpty())
        qCWarning(lcNetCards) << "not a current interface, no scan:" << card.left(64);
    // scanCard is kept even for a rejected card; run_wireless checks it again before scanning.
    scanCard = card;
    if (current) {
        // Behind the wait dialog, not on the screen's thread: each of these
        // may take its whole time limit.
        runBehindWait([this, card] {
            // Managed mode takes the card down and up again; three runs, so a
            // failing step does not hide the others.
            CommandRunner& runner = CommandRunner::instance();
            runner.run(QStringLiteral("ifconfig"), {card, QStringLiteral("down")}, kInterfaceCommandLimitMs);
            runner.run(QStringLiteral("iwconfig"), {card, QStringLiteral("mode"), QStringLiteral("managed")},
                       kInterfaceCommandLimitMs);
            runner.run(QStringLiteral("ifconfig"), {card, QStringLiteral("up")}, kInterfaceCommandLimitMs);
            // The scan runs after the card is back up, inside the same wait.
            run_wireless();
        });
    }
    return hotPoints;
}

void NetworkManager::run_wireless()
{
    qCInfo(lcNetCards) << "start run wireless";
    if (isCurrentInterface(scanCard)) {
        const CommandResult result = CommandRunner::instance().run(
            QStringLiteral("iwlist"), {scanCard, QStringLiteral("scan")}, kScanLimitMs);
        // Names are added only once, across scans as well as within one.
        for (const QString& name : parseEssids(result.output))
            if (!hotPoints.contains(name))
                hotPoints.append(name);
    }
    qCInfo(lcNetCards) << "finish run wireless";
}

QMap<QString, QString> NetworkManager::NetInfoChk() const
{
    // Only the first address of each interface counts. When it is IPv6, groupBySubnet skips the
    // interface.
    QList<QPair<QString, QString>> firstAddresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (iface.name() == QLatin1String("lo"))
            continue;
        const auto entries = iface.addressEntries();
        if (entries.isEmpty())
            continue;
        firstAddresses.append({iface.name(), entries.first().ip().toString()});
    }
    return groupBySubnet(firstAddresses);
}

QMap<QString, QString> NetworkManager::groupBySubnet(const QList<QPair<QString, QString>>& firstAddresses)
{
    QMap<QString, QString> groups;
    for (const auto& entry : firstAddresses) {
        if (entry.first == QLatin1String("lo"))
            continue;
        const QStringList parts = entry.second.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (parts.size() != 4)
            continue;
        groups[parts.mid(0, 3).join(QLatin1Char('.'))] += entry.first + QLatin1Char(';');
    }
    return groups;
}

bool NetworkManager::getProcessAlive(const QString& name)
{
    qCInfo(lcNetCards) << "getProcessAlive";
    // A name with '/' cannot be a program name to compare with, so it is rejected before the scan.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return false;
    // The process table itself: no "ps | grep" that finds its own grep, and
    // no name reaching a shell or a pattern.
    const QDir proc(PlatformPaths::path(QStringLiteral("/proc")));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        // Only numeric folders are processes.
        if (!isPid)
            continue;
        const QByteArray comm = readWhole(proc.filePath(entry + QLatin1String("/comm"))).trimmed();
        // comm is matched first; the kernel cuts it to 15 characters, so longer names match only
        // through the command line below.
        if (!comm.isEmpty() && QString::fromUtf8(comm) == name)
            return true;
        const QByteArray cmdline = readWhole(proc.filePath(entry + QLatin1String("/cmdline")));
        // argv[0] ends at the first NUL; the whole text is used when there is none. Only its file
        // name is compared.
        const QByteArray program = cmdline.left(cmdline.indexOf('\0') < 0 ? cmdline.size() : cmdline.indexOf('\0'));
        if (!program.isEmpty() && QFileInfo(QString::fromUtf8(program)).fileName() == name)
            return true;
    }
    qCInfo(lcNetCards) << "end getProcessAlive";
    return false;
}

bool NetworkManager::isWifi(const QString& name)
{
    // The name must pass isValidCardName and be current, so it cannot add path parts to the sysfs
    // path.
    if (!isCurrentInterface(name))
        return false;
    return QFileInfo(PlatformPaths::path(QStringLiteral("/sys/class/net/%1/wireless").arg(name))).isDir();
}

bool NetworkManager::chkIPformat(const QString& text)
{
    if (text.isEmpty())
        return false;
    // Both IPv4 and IPv6 text pass; an empty text is rejected before parsing.
    return !QHostAddress(text).isNull();
}

bool NetworkManager::isValidCardName(const QString& name)
{
    // At most 15 characters, as the kernel's interface names are. A leading '-' is refused so the
    // name cannot be read as an option of the interface commands it is passed to.
    if (name.isEmpty() || name.size() > 15 || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : name) {
        // Only printable ASCII without '/' or ':' is allowed.
        if (c == QLatin1Char('/') || c == QLatin1Char(':') || c.isSpace() || c.unicode() < 0x21 ||
            c.unicode() > 0x7e)
            return false;
    }
    return true;
}

bool NetworkManager::isCurrentInterface(const QString& name)
{
    return isValidCardName(name) && currentInterfaces().contains(name);
}

QStringList NetworkManager::currentInterfaces()
{
    return parseInterfaceNames(readWhole(PlatformPaths::path(QLatin1String(kNetDevFile))));
}

namespace {

// "  eth0: 1234 ..." and, as older kernels print a large counter,
// "  eth0:123456789 ...": name, then the received-byte counter.
const QRegularExpression& netDevLine()
{
    // The header lines of the net-dev file have no "name:" followed by digits, so they never
    // match.
    static const QRegularExpression re(QStringLiteral("^\\s*([^\\s:]+):\\s*(\\d+)(?:\\s|$)"));
    return re;
}

}  // namespace

QStringList NetworkManager::parseInterfaceNames(const QByteArray& netDev)
{
    QStringList names;
    const QStringList lines = QString::fromUtf8(netDev).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = netDevLine().match(line);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        // The loopback card, invalid names and repeats are dropped, and the file's order is kept.
        if (name != QLatin1String("lo") && isValidCardName(name) && !names.contains(name))
            names.append(name);
    }
    return names;
}

QList<QPair<QString, quint64>> NetworkManager::parseReceiveCounters(const QByteArray& netDev)
{
    QList<QPair<QString, quint64>> counters;
    const QStringList lines = QString::fromUtf8(netDev).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = netDevLine().match(line);
        if (!m.hasMatch() || m.captured(1) == QLatin1String("lo") || !isValidCardName(m.captured(1)))
            continue;
        bool ok = false;
        // A counter too large for 64 bits fails the conversion and is dropped.
        const quint64 bytes = m.captured(2).toULongLong(&ok);
        if (ok)
            counters.append({m.captured(1), bytes});
    }
    return counters;
}

QList<QPair<QString, bool>> NetworkManager::parseIfconfig(const QByteArray& output)
{
    static const QRegularExpression block(
        QStringLiteral("^(\\S+):\\s+flags=\\S+<UP,BROADCAST,\\S+>\\s+.*"));
    QList<QPair<QString, bool>> up;
    const QStringList blocks = QString::fromUtf8(untilZero(output)).split(QStringLiteral("\n\n"));
    for (const QString& text : blocks) {
        const QRegularExpressionMatch m = block.match(text);
        if (!m.hasMatch() || !isValidCardName(m.captured(1)))
            continue;
        // An up card is paired with whether RUNNING appears anywhere in its block: ("eth0", true),
        // or ("eth1", false) for a card with no link.
        up.append({m.captured(1), text.contains(QLatin1String("RUNNING"))});
    }
    return up;
}

QStringList NetworkManager::parseEssids(const QByteArray& output)
{
    // The capture is greedy, so it runs to the last quote on the line: ESSID:"lab" gives lab.
    static const QRegularExpression essid(QStringLiteral("\\s+ESSID:\"(.*)\""));
    QStringList names;
    const QStringList lines = QString::fromUtf8(untilZero(output)).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = essid.match(line);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        // Empty (hidden) names and repeats are skipped.
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

float NetworkManager::receiveRate(quint64 last, quint64 current, float seconds)
{
    // A counter that went backwards belongs to a card that was reset: no
    // rate rather than an unsigned wrap-around of exabytes per second.
    if (current < last || seconds <= 0.0f)
        return 0.0f;
    // Bytes per second, e.g. 2048 bytes over 2 seconds gives 1024.
    return float(current - last) / seconds;
}

QString NetworkManager::rateText(float q)
{
    // Units step at 1024: 500 gives "500.00b/s", 1536 gives "1.50kb/s" and 2097152 gives
    // "2.00mb/s".
    if (q / 1048576.0f >= 1.0f)
        return QString::number(q / 1048576.0f, 'f', 2) + QLatin1String("mb/s");
    if (q / 1024.0f < 1.0f)
        return QString::number(q, 'f', 2) + QLatin1String("b/s");
    return QString::number(q / 1024.0f, 'f', 2) + QLatin1String("kb/s");
}

// ---- NetPing ----

struct NetPing::Job
{
    // Shared by the worker and NetPing; stop sets it, and both the stop test and the posted lines
    // read it.
    std::atomic<bool> stopped{false};
};

NetPing::NetPing(QObject* parent)
    : QObject(parent)
{
    // Up to four workers, so stopped pings still on their way out do not hold up a new one until
    // that limit is reached.
    _pool.setMaxThreadCount(4);
}

NetPing::~NetPing()
{
    // A stopped ping's worker may still be on its way out; it posts to this
    // object, so it must be gone first.
    stop();
    _pool.waitForDone();
}

bool NetPing::start(const QString& target)
{
    // Any running ping is stopped first, so at most one job is current.
    stop();
    const QString text = target.trimmed();
    if (!NetworkManager::chkIPformat(text)) {
        qCInfo(lcNetCards) << "ping: not an address:" << text.left(64);
        return false;
    }
    // The command gets QHostAddress's own text for the address, not the raw input.
    const QString address = QHostAddress(text).toString();
    {
        QMutexLocker lock(&_mutex);
        // The pending list is cleared, so takeOutput returns only this ping's lines.
        _pending.clear();
    }
    auto job = QSharedPointer<Job>::create();
    // _job is set before the worker starts, so its first lines pass the check against self->_job.
    _job = job;
    qCInfo(lcNetCards) << "start ping" << address;
    NetPing* self = this;
    QtConcurrent::run(&_pool, [job, self, address] {
        // Lines are posted to this object (which waits for its workers before
        // it goes); a stopped job's lines are dropped on arrival.
        auto deliver = [job, self](const QByteArray& line) {
            const QString text = QString::fromLocal8Bit(untilZero(line));
            QMetaObject::invokeMethod(self, [job, self, text] {
                // A line from a stopped job, or from one that a newer start has replaced, is
                // dropped.
                if (job->stopped.load() || self->_job != job)
                    return;
                {
                    QMutexLocker lock(&self->_mutex);
                    self->_pending.append(text);
                }
                emit self->sigLine(text);
            }, Qt::QueuedConnection);
        };
        // The stop test reads the job's flag, so stop ends the run as well as muting it; kLimitMs
        // bounds it otherwise.
        CommandRunner::instance().runStreamingUntil(
            QStringLiteral("ping"), {QStringLiteral("-c"), QString::number(kCount), address}, deliver,
            [job] { return job->stopped.load(); }, kLimitMs);
        QMetaObject::invokeMethod(self, [job, self] {
            if (job->stopped.load() || self->_job != job)
                return;
            // Clearing _job here makes isRunning false. A stopped job never emits sigFinished.
            self->_job.reset();
            qCInfo(lcNetCards) << "ping finish";
            emit self->sigFinished();
        }, Qt::QueuedConnection);
    });
    return true;
}

void NetPing::stop()
{
    if (!_job)
        return;
    // The worker keeps its own reference, so the flag outlives this reset.
    _job->stopped.store(true);
    _job.reset();
}

bool NetPing::isRunning() const
{
    // True from a successful start until the finish arrives or stop is called.
    return !_job.isNull();
}

QString NetPing::takeOutput()
{
    // Lines are joined with '\n' and removed under _mutex, the lock every append takes, so no line
    // is returned twice.
    QMutexLocker lock(&_mutex);
    const QString text = _pending.join(QLatin1Char('\n'));
    _pending.clear();
    return text;
}
