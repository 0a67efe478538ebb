// The network settings dialog, its card rows and the card dialog, on card
// files, "/proc/net/dev" and "wireless" folders under the test root. The card
// script, ifconfig, iwlist and ping are played by the recording runner; the
// hub is a recording one, or the real hub where the settings screen's road
// through it is checked.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextBrowser>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>

#include "artifacts.h"
#include "dialog.h"
#include "dialogdriver.h"
#include "edit.h"
#include "editip.h"
#include "freeport.h"
#include "guiprobe.h"
#include "globals.h"
#include "kitglobals.h"
#include "kittest.h"
#include "network_carditem.h"
#include "networkdialogopener.h"
#include "networkapi_server.h"
#include "networkmanager.h"
#include "networksettingdialog.h"
#include "numberinput.h"
#include "panels.h"
#include "platformmode.h"
#include "qvx_netmn.h"
#include "rawhttpclient.h"
#include "stationsettings.h"
#include "testsupport.h"

namespace {

using qntest::commands;
using qntest::prompts;
using qntest::RecordedCommand;

// Drives the network settings dialog, its per-card rows and the per-card edit dialog against a
// temporary program root. SetUp writes a wired card file holding eth0 and eth1, a Wi-Fi card file
// holding wlan0, a /proc/net/dev listing lo, eth0 and wlan0, and a wireless folder for wlan0, then
// hands recorded commands to play(). play() answers ifconfig, iwlist and ping with canned text and
// stands in for the card script by marking each stored card. Dialogs made by makeDialog() get a
// RecordingHub that shares one HubLog with the fixture, so a test can read back the hub calls in
// order and the config file as it stood when the new switches arrived. Tests mostly show the
// dialog, set widgets, press a button and then compare the files, hub calls, labels and commands.
const QString kWired = QString::fromLatin1(NetworkSettingDialog::kWiredFile);
const QString kWifi = QString::fromLatin1(NetworkSettingDialog::kWifiFile);
const QString kConfig = QString::fromLatin1(NetworkSettingDialog::kConfigFile);

// Wired record used both in the card file and to build rows directly; it is the only stored card
// with ispriority set, so eth0 becomes the priority card at start.
QJsonObject eth0Card()
{
    return QJsonObject{{"name", "eth0"},        {"address", "192.168.1.10"}, {"netmask", "255.255.255.0"},
                       {"gateway", "192.168.1.1"}, {"dns", "8.8.8.8"},         {"mac", "00:11:22:33:44:55"},
                       {"status", "up"},          {"describe", "LAN"},         {"isdhcp", false},
                       {"iswifi", false},         {"ispriority", true}};
}

// Same record under another name and without priority; eth1 has no line in /proc/net/dev, so it
// stays in the file but gets no row.
QJsonObject eth1Card()
{
    QJsonObject card = eth0Card();
    card.insert("name", "eth1");
    card.insert("ispriority", false);
    return card;
}

// Wi-Fi record with DHCP on, "use" set and a stored network name that the scan in kScan never
// reports, so the card dialog must add it to the list by itself.
QJsonObject wlan0Card()
{
    return QJsonObject{{"name", "wlan0"},     {"address", "10.0.0.5"}, {"netmask", "255.255.255.0"},
                       {"gateway", "10.0.0.1"}, {"dns", "10.0.0.1"},     {"mac", "66:77:88:99:aa:bb"},
                       {"status", "up"},       {"describe", "WLAN"},    {"isdhcp", true},
                       {"iswifi", true},       {"ispriority", false},   {"use", true},
                       {"hotname", "Home"},    {"passwd", "s3cret"}};
}

// Wraps the cards under the "netcard_info" key, the layout the dialog reads and play() rewrites.
QByteArray cardFile(const QJsonArray& cards)
{
    return QJsonDocument(QJsonObject{{"netcard_info", cards}}).toJson();
}

// Inverse of cardFile(); a missing file, text that is not JSON or an absent key all give an empty
// array, because QJsonDocument::fromJson() then yields a null document.
QJsonArray cardsIn(const QByteArray& file)
{
    return QJsonDocument::fromJson(file).object().value("netcard_info").toArray();
}

// Builds the two header lines, then one counter line per interface. arg(name, 6) pads the name on
// the left with spaces to six characters, so "eth0" becomes two spaces followed by "eth0:", as the
// kernel aligns it.
QByteArray netDev(const QStringList& names)
{
    QByteArray text = "Inter-|   Receive                            |  Transmit\n"
                      " face |bytes    packets errs drop fifo frame compressed multicast|bytes\n";
    for (const QString& name : names)
        text += QStringLiteral("%1: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0\n")
                    .arg(name, 6)
                    .toLatin1();
    return text;
}

// eth0 has an inet line and wlan0 has none, so only eth0 shows an address in the polled state.
const QByteArray kIfconfig =
    "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
    "        inet 192.168.1.10  netmask 255.255.255.0  broadcast 192.168.1.255\n"
    "\n"
    "wlan0: flags=4099<UP,BROADCAST,MULTICAST>  mtu 1500\n"
    "        ether 66:77:88:99:aa:bb  txqueuelen 1000  (Ethernet)\n";

// Two cells for one network, one hidden network, one more.
const QByteArray kScan = "wlan0     Scan completed :\n"
                         "          Cell 01 - Address: 00:00:00:00:00:01\n"
                         "                    ESSID:\"Plant-A\"\n"
                         "          Cell 02 - Address: 00:00:00:00:00:02\n"
                         "                    ESSID:\"\"\n"
                         "          Cell 03 - Address: 00:00:00:00:00:03\n"
                         "                    ESSID:\"Plant-A\"\n"
                         "          Cell 04 - Address: 00:00:00:00:00:04\n"
                         "                    ESSID:\"Guest\"\n";

// The network hub as the dialog sees it: calls recorded in order, with the
// configuration file as it was when the new switches arrived.
struct HubLog
{
    // Hub calls in the order they arrived, as "setWorkTask(...)" and "initStart".
    QStringList calls;
    // Snapshot of the config file taken inside setWorkTask(); it stays empty if the file could not
    // be opened then.
    QByteArray configAtSetWorkTask;
    // Value handed back as the link state; the link-state test walks it through several values.
    int linkState = 1;
};

class RecordingHub : public NetSettingHub
{
public:
    // Every dialog from makeDialog() gets its own hub but the same log, so calls from earlier
    // dialogs in a test stay in it unless the test clears it.
    explicit RecordingHub(std::shared_ptr<HubLog> log)
        : _log(std::move(log))
    {
    }
    // The record keeps the parameter order, net, video, api. Each bool is formatted through the
    // int overload of arg(), so net off, video on and api on read "setWorkTask(0,1,1)".
    void setWorkTask(bool netfunc, bool video, bool apifunc) override
    {
        _log->calls << QStringLiteral("setWorkTask(%1,%2,%3)").arg(netfunc).arg(video).arg(apifunc);
        // Reads the file at the moment of the call, which lets a test check that the hub restarts
        // on the saved contents rather than the old ones.
        QFile file(kConfig);
        _log->configAtSetWorkTask = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void initStart() override { _log->calls << QStringLiteral("initStart"); }
    int isAllowSnd_2_VW() const override { return _log->linkState; }

private:
    std::shared_ptr<HubLog> _log;
};

class NetDialogTest : public qntest::KitScreenTest
{
protected:
    // Each test starts from a fresh manager singleton, a 1920 by 1080 main window to centre on,
    // and card files written anew.
    void SetUp() override
    {
        KitScreenTest::SetUp();
        NetworkManager::resetInstance();
        window = std::make_unique<qntest::FakeMainWindow>();
        window->setGeometry(0, 0, 1920, 1080);
        // Only interfaces listed here get a row; eth1 is left out on purpose.
        ASSERT_TRUE(writeRoot("/proc/net/dev", netDev({"lo", "eth0", "wlan0"})));
        // A wireless folder under sysfs is what Linux gives a Wi-Fi interface; only wlan0 gets one
        // here.
        ASSERT_TRUE(QDir().mkpath(programDir.rootPath("/sys/class/net/wlan0/wireless")));
        // An existing wired card file is the reason the dialog does not run the card script when
        // it opens.
        ASSERT_TRUE(writeRoot(kWired, cardFile({eth0Card(), eth1Card()})));
        ASSERT_TRUE(writeRoot(kWifi, cardFile({wlan0Card()})));
        // Later tests may replace this handler with one that wraps play().
        commands().setHandler([this](const RecordedCommand& c) { return play(c); });
    }

    void TearDown() override
    {
        // Deleting a dialog clears gpNetDialog, as the real-hub test checks, so this only removes
        // a dialog still pointed to at the end; deleting a null pointer does nothing.
        delete gpNetDialog;
        NetworkManager::resetInstance();
        window.reset();
        KitScreenTest::TearDown();
    }

    // Maps an absolute system path into the test root and creates its parent folders first; the
    // result is true only if the whole content was written.
    bool writeRoot(const QString& absolute, const QByteArray& content)
    {
        const QString path = programDir.rootPath(absolute);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    // Returns an empty array when the file is missing, so a comparison against earlier contents
    // still reports a difference.
    QByteArray readRoot(const QString& absolute) const
    {
        QFile file(programDir.rootPath(absolute));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The card script marks every card it applied, as the real one reports
    // the netplan name it found.
    CommandResult play(const RecordedCommand& c)
    {
        // Commands not matched below return this result with empty output.
        CommandResult result{true, true, 0, {}};
        // The card script is recognised by the interpreter name plus a first argument ending in
        // the script file name; other arguments are not checked.
        if (c.program == QLatin1String("python3") && c.arguments.value(0).endsWith("venskmx7_upnetcard.py")) {
            ++scriptRuns;
            // The snapshots come before the marking, so they show exactly what the dialog wrote
            // for the script to apply.
            wiredAtScript = readRoot(kWired);
            wifiAtScript = readRoot(kWifi);
            // Adds describe_netplan "np" to every card in both files, so a reload after the script
            // shows up in the row label as "WLAN(np)".
            for (const QString& file : {kWired, kWifi}) {
                QJsonArray marked;
                for (const QJsonValue& card : cardsIn(readRoot(file))) {
                    QJsonObject object = card.toObject();
                    object.insert("describe_netplan", "np");
                    marked.append(object);
                }
                writeRoot(file, cardFile(marked));
            }
        } else if (c.program == QLatin1String("ifconfig")) {
            // Only commands whose program is ifconfig, iwlist or ping get canned output; iwconfig
            // and others get none.
            result.output = kIfconfig;
        } else if (c.program == QLatin1String("iwlist")) {
            result.output = kScan;
        } else if (c.program == QLatin1String("ping")) {
            result.output = "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
                            "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.05 ms\n";
        }
        return result;
    }

    // The parent is null, so the dialog is a top-level window and the caller owns it.
    std::unique_ptr<NetworkSettingDialog> makeDialog()
    {
        auto dialog = std::make_unique<NetworkSettingDialog>(nullptr, std::make_unique<RecordingHub>(hubLog));
        return dialog;
    }

    // Looks up the row by interface name; the result is null when there is no row or the widget is
    // not a Network_CardItem.
    static Network_CardItem* row(NetworkSettingDialog* dialog, const QString& name)
    {
        return qobject_cast<Network_CardItem*>(dialog->cardRows().value(name));
    }

    // A missing label yields a placeholder naming it, so a failed expectation shows which label is
    // absent instead of dereferencing null.
    static QString labelText(QWidget* root, const char* name)
    {
        auto* label = root->findChild<QLabel*>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
    }

    // ASSERT_NE in a void helper only returns from the helper, so the test goes on after a missing
    // button with just the failure recorded.
    static void pressOk(QWidget* dialog)
    {
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okBtn"));
        ASSERT_NE(ok, nullptr);
        qntest::tap(ok);
    }
    static void pressCancel(QWidget* dialog)
    {
        auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancelBtn"));
        ASSERT_NE(cancel, nullptr);
        qntest::tap(cancel);
    }

    // Saves the picture and returns what does not fit or has no glyph.
    static std::string screenFaults(QWidget* widget, const QString& name)
    {
        widget->ensurePolished();
        if (widget->layout())
            widget->layout()->activate();
        QCoreApplication::processEvents();
        const QImage image = widget->grab().toImage();
        const QString path = qntest::artifactPath(QStringLiteral("remote/%1_lang%2.png").arg(name).arg(gLan));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        std::string faults = textFitFailures(widget);
        const QStringList glyphs = textsWithoutGlyphs(widget);
        if (!glyphs.isEmpty())
            faults += "\n" + glyphs.join(QLatin1Char('\n')).toStdString();
        return faults;
    }

    std::unique_ptr<qntest::FakeMainWindow> window;
    // Shared with every RecordingHub this fixture creates.
    std::shared_ptr<HubLog> hubLog = std::make_shared<HubLog>();
    // Counts runs of the card script; each run also refreshes the two snapshots below.
    int scriptRuns = 0;
    QByteArray wiredAtScript;
    QByteArray wifiAtScript;
};

// Rows come from /proc/net/dev crossed with the card files.
TEST_F(NetDialogTest, ListsARowPerCurrentCardInTheDialogsGeometry)
{
    auto dialog = makeDialog();
    // eth1 is in the card file but not an interface now.
    EXPECT_EQ(dialog->cardRows().keys(), (QStringList{"eth0", "wlan0"}));
    // Centred on the 1920 by 1080 window: x = 960 - 700 = 260, y = 540 - 480 = 60, size 1400 by
    // 960.
    EXPECT_EQ(dialog->geometry(), QRect(1920 / 2 - 700, 1080 / 2 - 480, 1400, 960));
    // The list holds 130 pixels per row, so two rows make 260.
    EXPECT_EQ(dialog->cardList()->size(), QSize(800, 2 * 130));
    EXPECT_FALSE(commands().ran("python3")) << "the wired card file exists: no script";

    Network_CardItem* eth0 = row(dialog.get(), "eth0");
    Network_CardItem* wlan0 = row(dialog.get(), "wlan0");
    ASSERT_TRUE(eth0 && wlan0);
    EXPECT_EQ(eth0->size(), QSize(680, 120));
    EXPECT_EQ(labelText(eth0, "labname"), "eth0");
    EXPECT_EQ(labelText(eth0, "labip"), "192.168.1.10");
    EXPECT_EQ(labelText(eth0, "labmask"), "255.255.255.0");
    EXPECT_EQ(labelText(eth0, "labroute"), "192.168.1.1");
    EXPECT_EQ(labelText(eth0, "labtip"), "LAN");
    // Compared through tr() so the check holds in whichever language is loaded.
    EXPECT_EQ(labelText(eth0, "labpriority"), Network_CardItem::tr("优先启用"));
    EXPECT_EQ(labelText(wlan0, "labpriority"), "");
    EXPECT_EQ(eth0->findChild<QLabel*>("labwifi"), nullptr);
    EXPECT_NE(wlan0->findChild<QLabel*>("labwifi"), nullptr);
    // Building the eth0 row from a record with ispriority set makes eth0 the manager's priority
    // card.
    EXPECT_EQ(NetworkManager::getInstance()->priorityName, "eth0");
    // A row starts red with an empty rate.
    EXPECT_FALSE(eth0->isRunningShown());
    EXPECT_TRUE(eth0->styleSheet().contains("border-left:10px solid red"));
    EXPECT_EQ(eth0->speedText()->text(), "");
    // No link-state tick has run yet, so the label still holds its initial text.
    EXPECT_EQ(dialog->linkStateLabel()->text(), "Unknow");
}

TEST_F(NetDialogTest, RowMarksFollowTheRecord)
{
    // Each case builds a row straight from a record, without the dialog.
    struct Case
    {
        const char* name;
        bool use;
        bool priority;
    };
    const Case cases[] = {{"used, no priority", true, false},
                          {"switched off", false, false},
                          {"priority", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the name before each case shows that only a record with priority changes it.
        NetworkManager::getInstance()->priorityName = "other";
        stu_netinfo record = NetworkManager::json2stu(wlan0Card());
        record.use = c.use;
        record.ispriority = c.priority;
        Network_CardItem item(record);
        item.show();
        // The "labuse" mark is visible exactly when the card is switched off.
        EXPECT_EQ(item.findChild<QLabel*>("labuse")->isVisible(), !c.use);
        EXPECT_EQ(labelText(&item, "labpriority"), c.priority ? Network_CardItem::tr("优先启用") : QString());
        EXPECT_EQ(NetworkManager::getInstance()->priorityName, c.priority ? "wlan0" : "other");

        // Reloading flips the marks, not the priority card.
        stu_netinfo flipped = record;
        flipped.use = !c.use;
        flipped.ispriority = !c.priority;
        flipped.address = "10.9.9.9";
        flipped.name = "renamed";
        item.reload_information(flipped);
        EXPECT_EQ(item.findChild<QLabel*>("labuse")->isVisible(), c.use);
        EXPECT_EQ(labelText(&item, "labpriority"), c.priority ? QString() : Network_CardItem::tr("优先启用"));
        EXPECT_EQ(labelText(&item, "labip"), "10.9.9.9");
        EXPECT_EQ(labelText(&item, "labname"), "wlan0") << "the name is not reloaded";
        // Reloading with priority turned on leaves the priority name as it was, so only
        // construction sets it.
        EXPECT_EQ(NetworkManager::getInstance()->priorityName, c.priority ? "wlan0" : "other");
    }
}

TEST_F(NetDialogTest, SwitchesStartFromTheConfigFile)
{
    struct Case
    {
        const char* name;
        // An empty array here means the file is removed and not written again.
        QByteArray file;  // empty: no file
        bool api, net, video;
        QString devicename, serveraddr;
    };
    const Case cases[] = {
        {"no file", {}, false, false, false, "", ""},
        {"not JSON", "{\"devicename\": ", false, false, false, "", ""},
        {"all keys",
         R"({"device_workapifunc": true, "device_worknetfunc": true, "device_workvideo": true,
             "devicename": "Line-7", "serveraddr": "192.168.3.20"})",
         true, true, true, "Line-7", "192.168.3.20"},
        // Other types leave the defaults.
        {"wrong types",
         R"({"device_workapifunc": "true", "device_worknetfunc": 1, "device_workvideo": null,
             "devicename": 7, "serveraddr": ["1.2.3.4"]})",
         false, false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case so an earlier case's file cannot leak into the next one.
        QFile::remove(kConfig);
        if (!c.file.isEmpty()) {
            ASSERT_TRUE(programDir.writeFile(kConfig, c.file));
        }
        auto dialog = makeDialog();
        EXPECT_EQ(dialog->apiSwitch()->isChecked(), c.api);
        EXPECT_EQ(dialog->netSwitch()->isChecked(), c.net);
        EXPECT_EQ(dialog->videoSwitch()->isChecked(), c.video);
        EXPECT_EQ(dialog->deviceNameEdit()->text(), c.devicename);
        EXPECT_EQ(dialog->currentConfig().serveraddr, c.serveraddr);
        // The ping target starts as the stored server address.
        EXPECT_EQ(dialog->pingTargetEdit()->text(), c.serveraddr);
        // The port reads the same in every case, whatever the file holds or lacks.
        EXPECT_EQ(dialog->currentConfig().serverport, "10432");
    }
}

TEST_F(NetDialogTest, ApplyWritesTheConfigKeepingOtherKeysThenRestartsTheHub)
{
    // Defaults written by the dialog point into the program folder's cnt_net folder, the one
    // holding config.json.
    const QString dir = QDir(programDir.path()).filePath("cnt_net/");
    struct Case
    {
        const char* name;
        QByteArray file;  // empty: no file
        QJsonObject kept;
    };
    // With no file or broken JSON the dialog adds default videoapp_dir and workspace keys.
    // Otherwise it keeps unknown keys and the stored workspace, adds videoapp_dir and replaces the
    // numeric port with the string form.
    const Case cases[] = {
        {"no file", {}, {{"videoapp_dir", dir}, {"workspace", dir + "workspace/"}}},
        {"not JSON", "{oops", {{"videoapp_dir", dir}, {"workspace", dir + "workspace/"}}},
        {"other keys and a numeric port",
         R"({"version": "18.0.2.9", "camcount": 4, "serverport": 9000, "workspace": "/data/ws/",
             "devicename": "old"})",
         {{"version", "18.0.2.9"}, {"camcount", 4}, {"workspace", "/data/ws/"}, {"videoapp_dir", dir}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the folder holding the config file, so the case starts with no file unless it
        // writes one.
        QDir("cnt_net").removeRecursively();
        if (!c.file.isEmpty()) {
            ASSERT_TRUE(programDir.writeFile(kConfig, c.file));
        }
        // Cleared so the expectation sees only this dialog's calls.
        hubLog->calls.clear();
        auto dialog = makeDialog();
        dialog->apiSwitch()->setChecked(true);
        dialog->netSwitch()->setChecked(false);
        dialog->videoSwitch()->setChecked(true);
        dialog->deviceNameEdit()->setText("Line-7");
        dialog->serverAddressEdit()->setAddress("192.168.3.20");
        dialog->applyButton()->click();

        QJsonObject expected = c.kept;
        expected.insert("device_workapifunc", true);
        expected.insert("device_worknetfunc", false);
        expected.insert("device_workvideo", true);
        expected.insert("devicename", "Line-7");
        expected.insert("serveraddr", "192.168.3.20");
        expected.insert("serverport", "10432");
        const QByteArray written = programDir.readFile(kConfig);
        EXPECT_EQ(QJsonDocument::fromJson(written).object(), expected) << written.toStdString();
        // api on, net off and video on arrive as (net, video, api) = (0,1,1); initStart follows
        // setWorkTask.
        EXPECT_EQ(hubLog->calls, (QStringList{"setWorkTask(0,1,1)", "initStart"}));
        EXPECT_EQ(hubLog->configAtSetWorkTask, written) << "the hub restarts on the saved file";
        // Written in one step: no temporary file left beside it.
        EXPECT_EQ(QDir("cnt_net").entryList(QDir::Files), QStringList{"config.json"});
    }
}

// Checks that the letter pad and the number pad open inside the settings dialog and that what they
// type is saved.
TEST_F(NetDialogTest, FieldsAreTypedOnPadsInsideTheDialog)
{
    auto dialog = makeDialog();
    gpNetDialog = dialog.get();
    ASSERT_TRUE(showActive(dialog.get()));
    // A pad counts as inside only if it is a descendant of the dialog and its whole rectangle,
    // mapped into dialog coordinates, lies within the dialog's rectangle.
    const auto insideDialog = [&](QWidget* pad) {
        return pad && dialog->isAncestorOf(pad)
               && dialog->rect().contains(QRect(pad->mapTo(dialog.get(), QPoint(0, 0)), pad->size()));
    };
    qntest::typeLetters(dialog->deviceNameEdit(), "line");
    EXPECT_TRUE(insideDialog(gpNumCharPad));
    qntest::typeDigits(dialog->serverAddressEdit()->field(0), "172");
    EXPECT_TRUE(insideDialog(gpNumPad));
    dialog->applyButton()->click();
    const QJsonObject saved = QJsonDocument::fromJson(programDir.readFile(kConfig)).object();
    // Compared in upper case so the letter case the pad produced does not matter.
    EXPECT_EQ(saved.value("devicename").toString().toUpper(), "LINE");
    const QString server = saved.value("serveraddr").toString();
    // Only the first octet was typed, so only the prefix is checked.
    EXPECT_TRUE(server.startsWith("172.")) << server.toStdString();
    EXPECT_EQ(dialog->pingTargetEdit()->text(), server) << "the ping target follows";
}

TEST_F(NetDialogTest, AFailedConfigWriteIsShownAndTheHubKeepsRunning)
{
    // "cnt_net" is a file, so nothing can be written under it (root included).
    ASSERT_TRUE(programDir.writeFile("cnt_net", "not a folder"));
    auto dialog = makeDialog();
    dialog->netSwitch()->setChecked(true);
    // Primes the prompt recorder for one message box, so the box does not block the click.
    prompts().expectMessage();
    dialog->applyButton()->click();
    EXPECT_EQ(prompts().shownTexts(), QStringList{lanStr(695)});
    // After a failed write neither setWorkTask nor initStart is called, so the hub keeps its
    // current settings.
    EXPECT_TRUE(hubLog->calls.isEmpty()) << hubLog->calls.join(", ").toStdString();
}

TEST_F(NetDialogTest, LinkStateLineFollowsTheHubWhileShown)
{
    auto dialog = makeDialog();
    ASSERT_TRUE(showActive(dialog.get()));
    // Pairs of hub value and text row: -1 gives 605, -2 gives 603, -3 gives 604, -4 gives 606, and
    // both 1 and 0 give 607.
    const std::pair<int, int> cases[] = {{-1, 605}, {-2, 603}, {-3, 604}, {-4, 606}, {1, 607}, {0, 607}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        hubLog->linkState = c.first;
        dialog->slotTimeout_MORVYState();
        EXPECT_EQ(dialog->linkStateLabel()->text(), lanStr(c.second));
    }
    // The 1 s timer does it by itself.
    hubLog->linkState = -1;
    // Shows the dialog's own timer picks up the change without a direct slot call; the wait allows
    // up to three ticks.
    EXPECT_TRUE(qntest::waitFor([&] { return dialog->linkStateLabel()->text() == lanStr(605); }, 3000));

    dialog->hide();
    hubLog->linkState = -4;
    dialog->slotTimeout_MORVYState();
    // The slot checks visibility, so a tick after hide() leaves the last text in place.
    EXPECT_EQ(dialog->linkStateLabel()->text(), lanStr(605)) << "nothing changes while hidden";
}

TEST_F(NetDialogTest, CardStateRefreshCopiesRatesOfPolledCardsOnly)
{
    auto dialog = makeDialog();
    ASSERT_TRUE(showActive(dialog.get()));
    NetworkManager* manager = NetworkManager::getInstance();
    // Cleared so only the entries inserted here are copied.
    manager->speeds.clear();
    stu_speedinfo eth0;
    eth0.running = true;
    eth0.speedText = "1.95kb/s";
    manager->speeds.insert("eth0", eth0);
    // A rate for an interface without a row is skipped, and no row is created for it.
    manager->speeds.insert("eth9", eth0);  // no row
    dialog->slotTimeout_ChKState();

    Network_CardItem* wired = row(dialog.get(), "eth0");
    Network_CardItem* wifi = row(dialog.get(), "wlan0");
    EXPECT_TRUE(wired->isRunningShown());
    EXPECT_TRUE(wired->styleSheet().contains("border-left:10px solid green"));
    EXPECT_EQ(wired->speedText()->text(), "1.95kb/s");
    // wlan0 has no entry, so its row keeps the initial red, stopped state and an empty rate.
    EXPECT_FALSE(wifi->isRunningShown());
    EXPECT_EQ(wifi->speedText()->text(), "");

    // Entries are changed in place; the next refresh copies the new values, including turning the
    // border back to red.
    manager->speeds["eth0"].running = false;
    manager->speeds["eth0"].speedText = "0.00b/s";
    dialog->slotTimeout_ChKState();
    EXPECT_TRUE(wired->styleSheet().contains("border-left:10px solid red"));
    EXPECT_EQ(wired->speedText()->text(), "0.00b/s");
}

TEST_F(NetDialogTest, PollingAndPingStopWhileTheDialogIsHidden)
{
    // The fake hub gives the dialog a place to poll from, so ifconfig runs on the dialog's ticks.
    qntest::FakeNetworkHub hub;
    auto dialog = makeDialog();
    hub.setNetDialog(dialog.get());
    // Counts every recorded ifconfig call, with or without arguments; the bool comparison adds 0
    // or 1.
    const auto ifconfigRuns = [] {
        int n = 0;
        for (const RecordedCommand& c : commands().calls())
            n += c.program == QLatin1String("ifconfig");
        return n;
    };
    ASSERT_TRUE(showActive(dialog.get()));
    // Two polls show the timer repeats rather than firing once on show.
    ASSERT_TRUE(qntest::waitFor([&] { return ifconfigRuns() >= 2; }, 3000));
    // The rows follow the polled state within about a second.
    ASSERT_TRUE(qntest::waitFor([&] { return row(dialog.get(), "eth0")->speedText()->text().endsWith("b/s"); },
                                3000));

    dialog->pingTargetEdit()->setText("127.0.0.1");
    dialog->pingButton()->click();
    EXPECT_TRUE(dialog->pingOutputPanel()->isVisible());
    ASSERT_TRUE(qntest::waitFor(
        [&] { return dialog->pingOutputPanel()->textBrowser()->toPlainText().contains("icmp_seq=1"); }, 3000));

    dialog->hide();
    // Hiding closes the ping panel and stops the running ping.
    EXPECT_FALSE(dialog->pingOutputPanel()->isVisible());
    EXPECT_FALSE(dialog->ping()->isRunning());
    // The short wait lets a tick that was already under way finish before counting starts.
    QTest::qWait(100);
    const int hiddenAt = ifconfigRuns();
    // Longer than one 1 s tick, so a poll running while hidden would raise the count.
    QTest::qWait(1300);
    EXPECT_EQ(ifconfigRuns(), hiddenAt) << "poll ticks do nothing while hidden";

    ASSERT_TRUE(showActive(dialog.get()));
    // Showing again starts polling again.
    EXPECT_TRUE(qntest::waitFor([&] { return ifconfigRuns() > hiddenAt; }, 3000));
}

TEST_F(NetDialogTest, TheScreenStaysLiveWithAHungHwclockAndASlowIfconfig)
{
    // The clock route through the real API server and the real clock steps
    // in station mode; "date" answers, "hwclock" hangs to its limit and
    // "ifconfig" takes as long as the process runner does for one that
    // hangs (its limit and a second after the kill). No command reaches the host.
    qntest::StationModeActions stationMode(&qntest::actions());
    // hungHwclock wraps this handler; ifconfig sleeps one second past its own timeout inside it
    // before answering like play().
    commands().setHandler(qntest::hungHwclock([this](const RecordedCommand& c) {
        if (c.program == QLatin1String("ifconfig"))
            QThread::msleep(c.timeoutMs + 1000);
        return play(c);
    }));
    qntest::FakeNetworkHub hub;
    auto dialog = makeDialog();
    hub.setNetDialog(dialog.get());
    const quint16 port = qntest::freeTcpPort();
    // A real HTTP server on a free loopback port, backed by the fake hub that also feeds the
    // dialog.
    NetWorkApi_Server server(HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                                    HttpBusiness_MG::defaultCacheFolder()},
                             &hub);
    ASSERT_TRUE(server.init());
    ASSERT_TRUE(showActive(dialog.get()));

    // The probe measures the longest stall of the GUI event loop until stop().
    qntest::GuiProbe probe;
    // Two clock requests one after the other, each held by the hung hwclock.
    auto clock = std::async(std::launch::async, [port] {
        QList<qntest::RawHttpResponse> answers;
        for (const char* time : {"2026-05-01 08:00:00", "2026-05-01 08:00:10"})
            answers << qntest::RawHttpClient::exchange(
                port,
                qntest::RawHttpClient::post("/v18/http/set_localclock", "application/json",
                                            QByteArray(R"({"datetime":")") + time + "\"}"),
                30000);
        return answers;
    });
    // Waits in the event loop instead of calling get() at once, which would block the GUI thread
    // being measured.
    ASSERT_TRUE(qntest::waitFor(
        [&] { return clock.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 30000));
    probe.stop();

    // Each answer must carry the server's clock-not-saved text under "result", since hwclock never
    // completes.
    const QJsonObject notSaved{{"result", QString::fromUtf8(NetWorkApi_Server::kClockNotSavedText)}};
    for (const qntest::RawHttpResponse& r : clock.get()) {
        ASSERT_EQ(r.status, 200) << r.raw.left(200).toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(r.body).object().value("result").toObject(), notSaved);
    }
    int ifconfigRuns = 0;
    QStringList clockSteps;
    for (const RecordedCommand& c : commands().calls()) {
        ifconfigRuns += c.program == QLatin1String("ifconfig");
        if (c.program == QLatin1String("date") || c.program == QLatin1String("hwclock"))
            clockSteps << c.line();
    }
    // At least two polls during the held requests show the dialog kept working.
    EXPECT_GE(ifconfigRuns, 2) << "the dialog polled meanwhile";
    // Each request runs date before hwclock, and the second request starts only after the first
    // ended.
    EXPECT_EQ(clockSteps, (QStringList{"date -s 2026-05-01 08:00:00", "hwclock --systohc",
                                       "date -s 2026-05-01 08:00:10", "hwclock --systohc"}));
    // No stall longer than the scaled 100 ms limit while ifconfig and hwclock hung.
    EXPECT_LT(probe.longestGap(), qntest::scaled(100));
    // Hidden so polling stops before the server and the fake hub go away.
    dialog->hide();
}

TEST_F(NetDialogTest, PingRunsOnlyForAnAddressAndItsPanelEndsIt)
{
    auto dialog = makeDialog();
    ASSERT_TRUE(showActive(dialog.get()));
    // Not an address: it carries a shell separator, a command and markup.
    const QString hostile = QStringLiteral("127.0.0.1; reboot <b>x</b>");
    dialog->pingTargetEdit()->setText(hostile);
    dialog->pingButton()->click();
    EXPECT_TRUE(dialog->pingOutputPanel()->isVisible());
    // The refusal text holds the target verbatim and plainText equals it, so the markup was shown
    // as text rather than rendered.
    EXPECT_EQ(dialog->pingOutputPanel()->textBrowser()->toPlainText(), lanStr(697).arg(hostile));
    EXPECT_FALSE(commands().ran("ping"));

    dialog->pingTargetEdit()->setText("127.0.0.1");
    dialog->pingButton()->click();
    ASSERT_TRUE(qntest::waitFor(
        [&] { return dialog->pingOutputPanel()->textBrowser()->toPlainText().contains("icmp_seq=1"); }, 3000));
    EXPECT_FALSE(dialog->pingOutputPanel()->textBrowser()->toPlainText().contains(lanStr(697).arg(hostile)))
        << "a new ping clears the panel";
    ASSERT_TRUE(commands().ran("ping"));
    for (const RecordedCommand& c : commands().calls()) {
        if (c.program == QLatin1String("ping")) {
            // ping gets four echo requests and the target as separate arguments, with no shell in
            // between.
            EXPECT_EQ(c.arguments, (QStringList{"-c", "4", "127.0.0.1"}));
        }
    }

    // The panel's hide signal stops the ping and empties the panel.
    emit dialog->pingOutputPanel()->sigHideWidget();
    EXPECT_FALSE(dialog->ping()->isRunning());
    EXPECT_EQ(dialog->pingOutputPanel()->textBrowser()->toPlainText(), "");
}

TEST_F(NetDialogTest, CardChangeWritesAllCardsWithOnePriorityRunsTheScriptOnceAndReloads)
{
    auto dialog = makeDialog();
    gpNetDialog = dialog.get();
    ASSERT_TRUE(showActive(dialog.get()));
    // eth0 holds priority before the edit, so the test can see it move to wlan0.
    ASSERT_EQ(NetworkManager::getInstance()->priorityName, "eth0");
    bool touched = false;
    // Runs when the card dialog appears: it asks for priority, sets a new address, picks index 1
    // of the use list (stored as use off), selects the scanned "Guest" network, types a new
    // password and presses OK.
    qntest::whenShown<Network_CardItem_SetDia>([&](Network_CardItem_SetDia* card) {
        card->findChild<QCheckBox*>("RouteMetric")->setChecked(true);
        card->findChild<EditIP*>("IPAddressEdite_IP")->setAddress("10.0.0.77");
        card->findChild<QComboBox*>("QComboBox_pComUse")->setCurrentIndex(1);
        card->findChild<QComboBox*>("QComboBox_pLabHotName")->setCurrentText("Guest");
        auto* passwd = card->findChild<Edit*>("Edit_editPasswd");
        passwd->clear();
        qntest::typeLetters(passwd, "abc");
        touched = true;
        pressOk(card);
    });
    Network_CardItem* wifi = row(dialog.get(), "wlan0");
    qntest::tap(wifi->findChild<QPushButton*>("btnedit"));
    // The script runs only after OK in the card dialog, so this wait also covers the callback.
    ASSERT_TRUE(qntest::waitFor([&] { return scriptRuns > 0; }, 5000));
    ASSERT_TRUE(touched);
    // The extra wait would catch a second script run.
    QTest::qWait(300);
    EXPECT_EQ(scriptRuns, 1);

    // Before the script: every card with a row, one with priority.
    const QJsonArray wired = cardsIn(wiredAtScript);
    const QJsonArray wifis = cardsIn(wifiAtScript);
    // eth1 has no row, so it is dropped from the wired file that goes to the script.
    ASSERT_EQ(wired.size(), 1);
    ASSERT_EQ(wifis.size(), 1);
    EXPECT_EQ(wired[0].toObject().value("name"), "eth0");
    // Priority moved to wlan0, so eth0 is stored without it, leaving exactly one card with
    // priority.
    EXPECT_EQ(wired[0].toObject().value("ispriority"), false);
    // Wired cards carry no password key.
    EXPECT_FALSE(wired[0].toObject().contains("passwd"));
    const QJsonObject w = wifis[0].toObject();
    EXPECT_EQ(w.value("ispriority"), true);
    EXPECT_EQ(w.value("address"), "10.0.0.77");
    EXPECT_EQ(w.value("use"), false);
    EXPECT_EQ(w.value("hotname"), "Guest");
    EXPECT_EQ(w.value("passwd"), "abc");
    // 0x0077 covers the group and other permission flags of QFileDevice, so the Wi-Fi file is
    // readable and writable by the owner only.
    EXPECT_EQ(QFileInfo(programDir.rootPath(kWifi)).permissions() & 0x0077, QFileDevice::Permissions())
        << "the Wi-Fi card file holds a password";

    // Reloaded from what the script left.
    EXPECT_EQ(labelText(wifi, "labtip"), "WLAN(np)");
    EXPECT_EQ(labelText(wifi, "labip"), "10.0.0.77");
    // "use" was stored off, so the switched-off mark is now visible.
    EXPECT_TRUE(wifi->findChild<QLabel*>("labuse")->isVisible());
    EXPECT_EQ(labelText(wifi, "labpriority"), Network_CardItem::tr("优先启用"));
    EXPECT_EQ(labelText(row(dialog.get(), "eth0"), "labpriority"), "");
    EXPECT_EQ(NetworkManager::getInstance()->priorityName, "wlan0");
    // The main window is asked exactly once during the change.
    EXPECT_EQ(window->calls().count("manualStopTscTimeup"), 1);
    // The keyboard typed inside the card dialog, which is gone now; typing
    // elsewhere still works.
    EXPECT_TRUE(dialog->findChildren<Network_CardItem_SetDia*>().isEmpty());
    // No edit stays current on the window once the card dialog is gone.
    EXPECT_EQ(window->curEdit(), nullptr);
    // No window manager: the wait dialog of the script kept the activation.
    qntest::activate(dialog.get());
    qntest::typeLetters(dialog->deviceNameEdit(), "ok");
    EXPECT_EQ(dialog->deviceNameEdit()->text(), "ok");
}

// Cancel after changing the mode, address and priority must leave files, row and script untouched.
TEST_F(NetDialogTest, CancelInTheCardDialogChangesNothing)
{
    auto dialog = makeDialog();
    gpNetDialog = dialog.get();
    ASSERT_TRUE(showActive(dialog.get()));
    const QByteArray wiredBefore = readRoot(kWired);
    const QByteArray wifiBefore = readRoot(kWifi);
    Network_CardItem* wired = row(dialog.get(), "eth0");
    const stu_netinfo before = wired->cardInfo();
    qntest::whenShown<Network_CardItem_SetDia>([&](Network_CardItem_SetDia* card) {
        // Index 1 of this list reads back as DHCP, as the wired card dialog test shows.
        card->findChild<QComboBox*>("QComboBox_pComTool")->setCurrentIndex(1);
        card->findChild<EditIP*>("IPAddressEdite_IP")->setAddress("1.2.3.4");
        card->findChild<QCheckBox*>("RouteMetric")->setChecked(false);
        pressCancel(card);
    });
    qntest::tap(wired->findChild<QPushButton*>("btnedit"));
    // Gives a wrongly started script time to show up in scriptRuns.
    QTest::qWait(500);
    EXPECT_EQ(scriptRuns, 0);
    EXPECT_EQ(readRoot(kWired), wiredBefore);
    EXPECT_EQ(readRoot(kWifi), wifiBefore);
    EXPECT_EQ(wired->cardInfo().address, before.address);
    EXPECT_FALSE(wired->cardInfo().isdhcp);
    EXPECT_TRUE(wired->cardInfo().ispriority);
    // Cancel does not call manualStopTscTimeup, which the OK path calls once.
    EXPECT_EQ(window->calls().count("manualStopTscTimeup"), 0);
}

TEST_F(NetDialogTest, TheCardDialogEndsWithTheDialogBehindItWhichThenOpensAgain)
{
    auto dialog = makeDialog();
    gpNetDialog = dialog.get();
    Network_CardItem* wired = row(dialog.get(), "eth0");
    bool cardShown = false;
    bool leftOpen = false;
    qntest::whenShown<Network_CardItem_SetDia>([&](Network_CardItem_SetDia* card) {
        cardShown = true;
        // Cancel of the settings dialog, reachable beside the panel.
        pressCancel(dialog->contentWidget());
        // Only a safety net for the test: a panel still running here is the fault.
        QPointer<Network_CardItem_SetDia> still(card);
        // The 3 s timer rejects a card dialog still shown, so a failing test cannot hang; leftOpen
        // records that it had to.
        QTimer::singleShot(3000, [&leftOpen, still] {
            if (still && still->isVisible()) {
                leftOpen = true;
                still->reject();
            }
        });
    });
    // Queued at zero delay so the tap happens inside exec()'s event loop.
    QTimer::singleShot(0, dialog.get(), [&] { qntest::tap(wired->findChild<QPushButton*>("btnedit")); });
    EXPECT_EQ(dialog->exec(), int(QDialog::Rejected));
    EXPECT_TRUE(cardShown);
    // Waits past the safety timer, so leftOpen is settled before it is checked.
    QTest::qWait(3200);
    EXPECT_FALSE(leftOpen);
    EXPECT_EQ(scriptRuns, 0);

    // The next opening shows the dialog (a loop left running would make it -1).
    bool shownAgain = false;
    // Checked after 200 ms, inside the second exec(), before rejecting it.
    QTimer::singleShot(200, dialog.get(), [&] {
        shownAgain = dialog->isVisible();
        dialog->reject();
    });
    EXPECT_EQ(dialog->exec(), int(QDialog::Rejected));
    EXPECT_TRUE(shownAgain);
}

TEST_F(NetDialogTest, WiredCardDialogReadsBackItsFields)
{
    auto dialog = makeDialog();
    const stu_netinfo record = NetworkManager::json2stu(eth0Card());
    Network_CardItem_SetDia card(record, dialog.get());
    // A wired card dialog is 800 by 500 and has neither the use list nor a password field.
    EXPECT_EQ(card.size(), QSize(800, 500));
    EXPECT_EQ(card.findChild<QComboBox*>("QComboBox_pComUse"), nullptr);
    EXPECT_EQ(card.findChild<Edit*>("Edit_editPasswd"), nullptr);
    // The Wi-Fi scan only runs for Wi-Fi cards.
    EXPECT_FALSE(commands().ran("iwlist"));
    EXPECT_EQ(card.findChild<EditIP*>("IPAddressEdite_Route")->getAddress(), "192.168.1.1");
    EXPECT_EQ(card.findChild<EditIP*>("IPAddressEdite_DNS")->getAddress(), "8.8.8.8");
    // The priority box starts from ispriority; the mode list starts at index 0 because isdhcp is
    // false.
    EXPECT_TRUE(card.findChild<QCheckBox*>("RouteMetric")->isChecked());
    EXPECT_EQ(card.findChild<QComboBox*>("QComboBox_pComTool")->currentIndex(), 0);

    card.findChild<QComboBox*>("QComboBox_pComTool")->setCurrentIndex(1);
    // The cleared octet reads as 0, which here equals the stored value, so the mask reads back
    // unchanged.
    card.findChild<EditIP*>("IPAddressEdite_Mask")->field(3)->clear();
    card.findChild<QCheckBox*>("RouteMetric")->setChecked(false);
    // getNetINfo() reads the edited fields and copies name, MAC, description and the Wi-Fi flag
    // from the record.
    const stu_netinfo read = card.getNetINfo();
    EXPECT_TRUE(read.isdhcp);
    EXPECT_EQ(read.netmask, "255.255.255.0") << "an empty octet reads as 0";
    EXPECT_FALSE(read.ispriority);
    EXPECT_EQ(read.name, "eth0");
    EXPECT_EQ(read.mac, "00:11:22:33:44:55");
    EXPECT_EQ(read.describe, "LAN");
    EXPECT_FALSE(read.iswifi);
}

TEST_F(NetDialogTest, WifiDialogListsUniqueScannedNamesPlusTheStoredOne)
{
    auto dialog = makeDialog();
    const stu_netinfo record = NetworkManager::json2stu(wlan0Card());
    Network_CardItem_SetDia card(record, dialog.get());
    // A Wi-Fi card dialog is 800 by 800, taller than the wired one by 300.
    EXPECT_EQ(card.size(), QSize(800, 800));
    // Managed mode first, then the scan, each an argument list.
    QStringList lines;
    for (const RecordedCommand& c : commands().calls()) {
        // Poll ticks may run "ifconfig" alone meanwhile.
        if (c.program != QLatin1String("python3") && !c.arguments.isEmpty())
            lines << c.line();
    }
    EXPECT_EQ(lines, (QStringList{"ifconfig wlan0 down", "iwconfig wlan0 mode managed", "ifconfig wlan0 up",
                                  "iwlist wlan0 scan"}));

    auto* scanned = card.findChild<QComboBox*>("QComboBox_pLabHotName");
    auto* name = card.findChild<Edit*>("Edit_editHotName");
    auto* passwd = card.findChild<Edit*>("Edit_editPasswd");
    QStringList items;
    for (int i = 0; i < scanned->count(); ++i)
        items << scanned->itemText(i);
    // Cells 1 and 3 share one network name and appear once, the empty hidden name is skipped, and
    // the stored name that was not scanned comes last.
    EXPECT_EQ(items, (QStringList{"Plant-A", "Guest", "Home"}));
    // The stored name starts selected and fills the name field.
    EXPECT_EQ(scanned->currentText(), "Home");
    EXPECT_EQ(name->text(), "Home");
    EXPECT_EQ(passwd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(passwd->text(), "s3cret");
    EXPECT_EQ(card.findChild<QComboBox*>("QComboBox_pComUse")->currentIndex(), 0);

    // Choosing from the list copies the name into the field, but typing in the field does not
    // change the list.
    scanned->setCurrentText("Guest");
    EXPECT_EQ(name->text(), "Guest");
    name->setText("Typed");
    EXPECT_EQ(scanned->currentText(), "Guest") << "typing leaves the list alone";
    // The value saved comes from the field, not from the list.
    EXPECT_EQ(card.getNetINfo().hotname, "Typed");

    // A stored name that was scanned is not listed twice.
    stu_netinfo seen = record;
    seen.hotname = "Guest";
    Network_CardItem_SetDia again(seen, dialog.get());
    // "Guest" was scanned already, so the stored name adds no item and the list holds 2.
    EXPECT_EQ(again.findChild<QComboBox*>("QComboBox_pLabHotName")->count(), 2);
}

TEST_F(NetDialogTest, SettingsScreenRoadThroughTheRealHub)
{
    // Settings for the real hub's HTTP side: the loopback address and a free port.
    StationSettings settings;
    ASSERT_TRUE(settings.setValue(QString::fromLatin1(StationSettings::kHttpAddress), QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(settings.setValue(QString::fromLatin1(StationSettings::kHttpPort), int(qntest::freeTcpPort())));
    QVX_NETMN hub(settings);
    hub.setDialogs(std::make_unique<NetworkDialogOpener>(&hub));
    // Installed so the dialog talks to this real hub instead of a recording one.
    NetworkHubApi::install(&hub);
    ASSERT_TRUE(programDir.writeFile(kConfig, R"({"version": "18.0.2.9", "devicename": "old"})"));

    // OK after turning on the API switch and setting a device name.
    qntest::whenShown<NetworkSettingDialog>([](NetworkSettingDialog* d) {
        d->apiSwitch()->setChecked(true);
        d->deviceNameEdit()->setText("Line-7");
        pressOk(d);
    });
    // OK makes execNetDialog() return 1; the hub keeps the dialog it created in gpNetDialog.
    EXPECT_EQ(hub.execNetDialog(), 1);
    ASSERT_NE(gpNetDialog, nullptr);
    EXPECT_EQ(hub.gpNetDialog(), gpNetDialog);
    QJsonObject saved = QJsonDocument::fromJson(programDir.readFile(kConfig)).object();
    // Keys the dialog does not own survive the save.
    EXPECT_EQ(saved.value("version"), "18.0.2.9");
    EXPECT_EQ(saved.value("device_workapifunc"), true);
    // The hub takes over the new switch and name after the save.
    EXPECT_TRUE(hub.device_workapifunc());
    EXPECT_EQ(hub.devicename(), "Line-7");

    // The second visit shows the same dialog; Cancel saves nothing.
    NetworkSettingDialog* first = gpNetDialog;
    const QByteArray before = programDir.readFile(kConfig);
    // Cancel after a change: execNetDialog() returns 0, the same dialog is reused and neither the
    // file nor the hub state changes.
    qntest::whenShown<NetworkSettingDialog>([](NetworkSettingDialog* d) {
        d->apiSwitch()->setChecked(false);
        pressCancel(d);
    });
    EXPECT_EQ(hub.execNetDialog(), 0);
    EXPECT_EQ(gpNetDialog, first);
    EXPECT_EQ(programDir.readFile(kConfig), before);
    EXPECT_TRUE(hub.device_workapifunc());

    // Deleting the dialog sets gpNetDialog back to null.
    delete gpNetDialog;
    EXPECT_EQ(gpNetDialog, nullptr);
    hub.stopServing();
}

TEST_F(NetDialogTest, ScreensFitInEveryLanguage)
{
    // Language indexes 0 through 6, each with a fresh dialog.
    for (int lan = 0; lan < 7; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        // Cleared so the eth0 record sets the priority again in each round.
        NetworkManager::getInstance()->priorityName.clear();
        auto dialog = makeDialog();
        gpNetDialog = dialog.get();
        ASSERT_TRUE(showActive(dialog.get()));
        // Puts text row 606 in the link-state line, and a rate and the running state in the eth0
        // row, so the grab has the fields filled.
        hubLog->linkState = -4;
        dialog->slotTimeout_MORVYState();
        row(dialog.get(), "eth0")->updateSpeed("1.95kb/s");
        row(dialog.get(), "eth0")->chgHardWare(true);
        for (Network_CardItem* item : {row(dialog.get(), "eth0"), row(dialog.get(), "wlan0")})
            EXPECT_EQ(item->findChild<QLabel*>("labtip")->isVisible(), lan != 3);
        EXPECT_EQ(screenFaults(dialog.get(), "netdialog"), "");
        EXPECT_EQ(screenFaults(dialog->cardList(), "netcards"), "");

        for (const QJsonObject& json : {eth0Card(), wlan0Card()}) {
            const stu_netinfo record = NetworkManager::json2stu(json);
            Network_CardItem_SetDia card(record, dialog.get());
            // Centred in the dialog: the wired card sits at ((1400 - 800) / 2, (960 - 500) / 2) =
            // (300, 230).
            card.move((dialog->width() - card.width()) / 2, (dialog->height() - card.height()) / 2);
            card.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
            const QString name = record.iswifi ? "netcard_wifi" : "netcard_wired";
            EXPECT_EQ(screenFaults(&card, name), "");
            if (record.iswifi) {
                auto* scanned = card.findChild<QComboBox*>("QComboBox_pLabHotName");
                scanned->showPopup();
                // The popup list lives in its own window, which is grabbed separately.
                QWidget* popup = scanned->view()->window();
                ASSERT_TRUE(qntest::waitFor([&] { return popup->isVisible(); }, 2000));
                EXPECT_EQ(screenFaults(popup, "netcard_wifilist"), "");
                scanned->hidePopup();
            }
        }
        // Destroyed before the message box and panel checks, since those widgets have no parent.
        dialog.reset();

        // The failure messages in the message box, and the ping refusal in the panel.
        for (int textRow : {695, 696}) {
            WarnBox box(nullptr);
            box.setText(lanStr(textRow));
            box.resize(WarnBox::kWidth, WarnBox::kHeight);
            EXPECT_EQ(textFitFailures(&box), "") << textRow;
            EXPECT_EQ(missingGlyphs(box.textFont(), lanStr(textRow)), "") << textRow;
        }
        TextShowWidget panel(nullptr);
        // An address with an octet over 255 fills the refusal text.
        const QString refusal = lanStr(697).arg("300.1.2.3");
        panel.textBrowser()->setPlainText(refusal);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        // A horizontal scroll range of 0 means the long line wrapped within the panel width.
        EXPECT_EQ(panel.textBrowser()->horizontalScrollBar()->maximum(), 0) << "the refusal wraps";
        EXPECT_EQ(missingGlyphs(panel.textBrowser()->font(), refusal), "");
        EXPECT_EQ(screenFaults(&panel, "netping_refusal"), "");
    }
}

}  // namespace
