#pragma once

#include <QtCore/QAtomicInt>
#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <atomic>
#include <functional>

// One network card: the record between the card files and the network dialogs.
struct stu_netinfo
{
    bool isdhcp = false;
    bool iswifi = false;
    bool ispriority = false;
    QString name;  // interface name, the card's identity everywhere
    QString address;
    QString netmask;
    QString gateway;
    QString mac;
    QString dns;
    QString status;
    QString describe;
    bool use = true;  // Wi-Fi cards only
    QString hotname;  // Wi-Fi cards only
    QString passwd;   // Wi-Fi cards only; never logged
};

// Traffic state of one card.
struct stu_speedinfo
{
    bool running = false;  // up and running, and the last receive rate was not zero
    quint64 lastBytes = 0;
    quint64 curBytes = 0;
    QString speedText = QStringLiteral("0 kb/s");
    QString note;
};

// The keeper of the station's network cards: the card files under
// "/etc/netplan/" that the card script writes and applies, the card list
// limited to current interfaces, the receive rates while the network settings
// dialog is shown, and the Wi-Fi scan. Every command goes through
// CommandRunner with an argument list; a card name reaches a command only
// when it is a current interface with a valid kernel name.
class NetworkManager : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kWiredCardFile = "/etc/netplan/netplan_prejson.txt";
    static constexpr const char* kWifiCardFile = "/etc/netplan/wifi_prejson.txt";
    static constexpr const char* kReportFile = "/etc/network/pyreport.txt";
    static constexpr const char* kNetDevFile = "/proc/net/dev";
    static constexpr const char* kCardScript = "cnt_net/venskmx7_upnetcard.py";
    static constexpr int kPollIntervalMs = 500;
    static constexpr int kIfconfigLimitMs = 200;
    static constexpr int kMeasureEveryTicks = 5;
    // Five 500 ms ticks, whatever time has really passed.
    static constexpr float kMeasureSeconds = 2.5f;
    static constexpr int kScanLimitMs = 30000;
    static constexpr int kInterfaceCommandLimitMs = 10000;
    static constexpr int kScriptLimitMs = 300000;

    explicit NetworkManager(QObject* parent = nullptr);
    ~NetworkManager() override;

    // The process-wide manager, made on first use (loads the cards).
    static NetworkManager* getInstance();
    // Tests only: forgets (and deletes) the process-wide manager.
    static void resetInstance();

    // Reloads `cards` from the card files; runs the card script behind the
    // wait dialog when the wired file is missing or `force` is set. True when
    // at least one card was loaded.
    bool initnetcard(bool force);
    // Runs the card script by its program-folder path and returns its exit
    // code (-1 when it could not run to its end).
    int run_upnetcard();
    // Every loaded card by name.
    QMap<QString, stu_netinfo> readNetInfo() const;

    static stu_netinfo json2stu(const QJsonObject& card);
    // Writes "ispriority" true only for the card named `priorityName` of the
    // process-wide manager (none when it does not exist yet).
    static QJsonObject stu2json(const stu_netinfo& card);
    // The same with the priority card named explicitly.
    static QJsonObject stu2json(const stu_netinfo& card, const QString& priorityCard);

    // Writes both card files from these records (Wi-Fi cards into the Wi-Fi
    // file, the others into the wired one), indented, atomically; the Wi-Fi
    // file keeps its passwords, so it is readable by its owner only. False
    // with `error` set when a file could not be written.
    bool writeCardFiles(const QList<stu_netinfo>& records, QString* error = nullptr) const;

    // Starts (on) or stops polling. Ignored while the settings dialog exists
    // and is hidden. Each tick's "ifconfig" and counter reading run on a
    // worker; a tick that finds the last one still out does nothing.
    void NDSpeed_Touch(bool on, int interval);

    // Puts a wireless card into managed mode and scans for networks behind
    // the wait dialog; the names found, without duplicates. A name that is
    // not a current interface runs nothing and finds nothing.
    QStringList getHotPoints(const QString& card);
    // The scan job: "iwlist <scanCard> scan", ESSID lines picked in code.
    void run_wireless();

    // Three-octet prefix -> "name;name;" of the interfaces sharing it.
    QMap<QString, QString> NetInfoChk() const;

    // Whether a process of this program name runs (read from the process
    // table; no command is run).
    static bool getProcessAlive(const QString& name);
    // A current interface with a "wireless" folder under /sys/class/net.
    static bool isWifi(const QString& name);
    static bool chkIPformat(const QString& text);

    // ---- Helpers, pure where they can be ----
    // A name the kernel accepts for an interface (1 to 15 printable ASCII
    // characters, not "." or "..", no "/", ":" or white space) that cannot
    // be taken for an option (no leading "-").
    static bool isValidCardName(const QString& name);
    // A valid name listed in "/proc/net/dev" now.
    static bool isCurrentInterface(const QString& name);
    // Interface names listed in "/proc/net/dev" now, without "lo", in file order.
    static QStringList currentInterfaces();
    // The same from a file text.
    static QStringList parseInterfaceNames(const QByteArray& netDev);
    // Name -> received-byte counter from a "/proc/net/dev" text, "lo" left out.
    static QList<QPair<QString, quint64>> parseReceiveCounters(const QByteArray& netDev);
    // Names of "ifconfig" blocks that are UP,BROADCAST, with whether the
    // block says RUNNING.
    static QList<QPair<QString, bool>> parseIfconfig(const QByteArray& output);
    // Network names of "iwlist ... scan" output, in order, without empty
    // names and duplicates.
    static QStringList parseEssids(const QByteArray& output);
    // Rate in bytes per second between two counter readings over `seconds`;
    // 0 when the counter went backwards (a card was reset).
    static float receiveRate(quint64 last, quint64 current, float seconds = kMeasureSeconds);
    // "1.95kb/s", "200.00b/s", "2.00mb/s".
    static QString rateText(float bytesPerSecond);
    // Prefix grouping over (interface name, first address text) pairs.
    static QMap<QString, QString> groupBySubnet(const QList<QPair<QString, QString>>& firstAddresses);

    // The card objects loaded by initnetcard: wired cards first, then Wi-Fi.
    QJsonArray cards;
    // The last failure or warning of initnetcard.
    QString message;
    QTimer pollTimer;
    QMap<QString, stu_speedinfo> speeds;
    int tick = 0;
    QString scanCard;
    QStringList hotPoints;
    QString priorityName;

signals:
    // A poll's result has reached `speeds`.
    void sigPolled();

private:
    // What one poll read, off the GUI thread.
    struct PollReading
    {
        QList<QPair<QString, bool>> upCards;  // parseIfconfig
        bool measured = false;                // the counters were read
        QByteArray netDev;
    };

    void pollTick();
    void applyPoll(const PollReading& reading);
    void runBehindWait(std::function<void()> job);
    // Whether the settings dialog exists and is hidden.
    static bool dialogHidden();

    // The poll's worker: "ifconfig" may take its limit, and more when the
    // program hangs, which the screen must never wait for.
    QThreadPool _pollPool;
    bool _pollBusy = false;

    static NetworkManager* instance;
};

// The ping tool of the network settings dialog: "ping -c 4 <address>" on a
// worker thread, its output handed over line by line as it comes. A second
// start ends the first ping; stop() ends it too. Only an address that
// QHostAddress accepts is pinged.
class NetPing : public QObject
{
    Q_OBJECT

public:
    static constexpr int kCount = 4;
    static constexpr int kLimitMs = 20000;

    explicit NetPing(QObject* parent = nullptr);
    // Ends a running ping and waits for its worker.
    ~NetPing() override;

    // False (and nothing started) when `target` is not an address.
    bool start(const QString& target);
    // Ends the running ping; its further output is dropped.
    void stop();
    bool isRunning() const;

    // Output that came since the last call, lines joined by "\n".
    QString takeOutput();

signals:
    // One line of the current ping's output, on this object's thread.
    void sigLine(const QString& line);
    // The current ping ended (by itself, not by stop()).
    void sigFinished();

private:
    struct Job;
    QSharedPointer<Job> _job;  // the current ping
    // Workers of this tool only: a stopped ping still on its way out never
    // holds up a thread the wait dialogs need.
    QThreadPool _pool;
    QMutex _mutex;
    QStringList _pending;
};
