/*
 * The network settings dialog of the station, with card rows on the left and the work switches,
 * device name, server address and ping tool on the right. The rows come from NetworkManager's
 * loaded cards. While the dialog is shown, two refresh timers copy the manager's traffic records
 * into the rows and the hub's link state into a label, and showing or hiding starts or stops them
 * together with the manager's polling. The apply button merges the switches into the config file
 * before restarting the hub. A row's sigUpdateAll writes every card file, reruns the card script
 * and reloads the rows.
 */
#include "networksettingdialog.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtGui/QHideEvent>
#include <QtGui/QShowEvent>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

#include "edit.h"
#include "editip.h"
#include "filereplace.h"
#include "globals.h"
#include "kitstyle.h"
#include "network_carditem.h"
#include "networkmanager.h"
#include "panels.h"
#include "platformpaths.h"
#include "prompthook.h"
#include "publictools.h"
#include "qvx_netmn.h"

Q_LOGGING_CATEGORY(lcNetDialog, "quarnel.remote.netdialog")

NetworkSettingDialog* gpNetDialog = nullptr;

namespace {

constexpr int kLetterKeyboard = 6;
// Ten drains a second of the ping's output; each drain takes every line that NetPing gathered
// since the last one.
constexpr int kPingPollMs = 100;
// Text rows of this dialog's own messages.
constexpr int kRowConfigNotSaved = 695;
constexpr int kRowCardsNotSaved = 696;
constexpr int kRowPingNoAddress = 697;

// Forwards the three hub calls to the QVX_NETMN it was given, or to the process-wide one when it
// was given none.
class StationHub : public NetSettingHub
{
public:
    explicit StationHub(QVX_NETMN* hub)
        : _hub(hub)
    {
    }
    void setWorkTask(bool netfunc, bool video, bool apifunc) override
    {
        hub()->setWorkTask(netfunc, video, apifunc);
    }
    void initStart() override { hub()->initStart(); }
    int isAllowSnd_2_VW() const override { return hub()->isAllowSnd_2_VW(); }

private:
    // The fallback is looked up on every call, not at construction, so a hub made with nullptr
    // always follows whatever getInstance returns at that moment.
    QVX_NETMN* hub() const { return _hub ? _hub : QVX_NETMN::getInstance(); }
    QVX_NETMN* _hub;
};

// Codes -1 to -4 each have their own text row; any other code, zero and positives included, gets
// row 607.
QString linkStateText(int code)
{
    switch (code) {
    case -1:
        return lanStr(605);
    case -2:
        return lanStr(603);
    case -3:
        return lanStr(604);
    case -4:
        return lanStr(606);
    default:
        return lanStr(607);
    }
}

// As plain text: neither ping's output nor the typed target is markup.
void appendPlain(QTextBrowser* browser, const QString& text)
{
    QTextCursor cursor(browser->document());
    cursor.movePosition(QTextCursor::End);
    // A new block is added only after existing text, so the first line never sits under an empty
    // one; two calls give exactly two lines.
    if (!browser->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

}  // namespace

// The default hub: with nullptr the dialog drives the process-wide QVX_NETMN.
std::unique_ptr<NetSettingHub> NetSettingHub::of(QVX_NETMN* hub)
{
    return std::make_unique<StationHub>(hub);
}

// The steps run in an order the later ones need: cards are loaded before the rows are built from
// them, and the config is read before the right column fills its fields from it. The ping wiring
// comes after buildRightColumn because serverEdit and pingTarget are made there.
NetworkSettingDialog::NetworkSettingDialog(QWidget* parent, std::unique_ptr<NetSettingHub> hub)
    : CComp_DialogFrame(lanStr(328), parent)
    , _hub(hub ? std::move(hub) : NetSettingHub::of(nullptr))
{
    // The folders the agent works in, beside this program.
    config.videoapp_dir = withSlash(PlatformPaths::programPath(QStringLiteral("cnt_net")));
    config.workspace = withSlash(PlatformPaths::programPath(QStringLiteral("cnt_net/workspace")));

    // Centred on the screen size held in gShowW and gShowH.
    setGeometry(gShowW / 2 - kWidth / 2, gShowH / 2 - kHeight / 2, kWidth, kHeight);
    _titleLabel->setAlignment(Qt::AlignCenter);

    // The frame's OK button is taken out of the title bar and placed in the bottom row, to the
    // right of cancel.
    auto* ok = findChild<QPushButton*>(QStringLiteral("okBtn"));
    _titleLayout->removeWidget(ok);
    ok->setParent(_content);
    ok->setFixedSize(150, 60);
    ok->setStyleSheet(kitstyle::networkButtonSheet());
    auto* cancel = new QPushButton(tr("取消"), _content);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    cancel->setFixedSize(150, 60);
    // "キャンセル" needs a little less than the title bar's 32 px.
    cancel->setStyleSheet(kitstyle::networkButtonSheet() + QStringLiteral("font-size:28px;"));
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);

    NetworkManager* cards = NetworkManager::getInstance();
    // Without force, the card script runs only when the wired card file is missing; otherwise the
    // rows show what the files hold now.
    cards->initnetcard(false);
    cards->NDSpeed_Touch(true, kPollMs);

    auto* scroll = new QScrollArea(_content);
    scroll->setObjectName(QStringLiteral("cardScroll"));
    scroll->setMinimumWidth(700);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(C_Type_COM::getSlider());
    // The list gets no parent here; setWidget below hands it to the scroll area.
    _cardList = new QWidget;
    buildCardList(_cardList);
    scroll->setWidget(_cardList);

    // Both timers start before the dialog is shown; their slots do nothing while it is hidden.
    chkTimer = new QTimer(this);
    chkTimer->setInterval(kRefreshMs);
    connect(chkTimer, &QTimer::timeout, this, &NetworkSettingDialog::slotTimeout_ChKState);
    chkTimer->start();

    // The result is ignored: a missing or unparsable file leaves config as it was, and the fields
    // show those values.
    ininconfig();
    QVBoxLayout* right = buildRightColumn();

    stateTimer = new QTimer(this);
    stateTimer->setInterval(kRefreshMs);
    connect(stateTimer, &QTimer::timeout, this, &NetworkSettingDialog::slotTimeout_MORVYState);
    stateTimer->start();

    pingPanel = new TextShowWidget(this);
    pingPanel->hide();
    pingProcess = new NetPing(this);
    pingTimer = new QTimer(this);
    pingTimer->setInterval(kPingPollMs);
    connect(pingTimer, &QTimer::timeout, this, &NetworkSettingDialog::copyPingOutput);
    connect(pingPanel, &TextShowWidget::sigHideWidget, this, &NetworkSettingDialog::stopPing);
    // Each address typed into serverEdit is copied into the ping target, which overwrites any
    // target typed there by hand.
    connect(serverEdit, &EditIP::textchange, pingTarget, &QLineEdit::setText);

    auto* top = new QHBoxLayout;
    top->setSpacing(100);
    top->setContentsMargins(8, 20, 8, 0);
    top->addWidget(scroll);
    top->addLayout(right);
    top->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(cancel);
    bottom->addWidget(ok);
    auto* content = new QVBoxLayout(_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->addLayout(top);
    content->addLayout(bottom);
    layout()->setContentsMargins(5, 5, 5, 5);

    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setDefaultWgt(this, QStringLiteral(
                            "QLabel{color:white;font-size:26px;}"
                            "QCheckBox::indicator{width:32px;height:32px;}"
                            "QCheckBox::indicator::unchecked{image:url(./images/CheckBox1.png);}"
                            "QCheckBox::indicator::checked{image:url(./images/CheckBox2.png);}"
                            "QLineEdit{font-size:20px;}"));
}

NetworkSettingDialog::~NetworkSettingDialog()
{
    chkTimer->stop();
    stateTimer->stop();
    if (gpNetDialog == this)
        gpNetDialog = nullptr;
    // Polling is turned off here too, because a dialog destroyed without being hidden first never
    // reaches hideEvent.
    NetworkManager::getInstance()->NDSpeed_Touch(false, kPollMs);
}

// Rows follow the QMap's name order and are keyed by card name, the same key that the speed and
// reload paths look up. The list height is the sum of each row's minimum height plus one gap: two
// rows of 100 px with a 10 px gap give a list 220 px tall.
void NetworkSettingDialog::buildCardList(QWidget* list)
{
    auto* layout = new QVBoxLayout(list);
    layout->setSpacing(kRowGap);
    int height = 0;
    const QMap<QString, stu_netinfo> cards = NetworkManager::getInstance()->readNetInfo();
    for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
        auto* row = new Network_CardItem(it.value());
        // Queued, so slotUpdateAll runs from the event loop after the row's emit has returned, not
        // inside it, even though it reloads that same row.
        connect(row, &Network_CardItem::sigUpdateAll, this, &NetworkSettingDialog::slotUpdateAll,
                Qt::QueuedConnection);
        layout->addWidget(row);
        rows.insert(it.key(), row);
        height += row->minimumHeight() + kRowGap;
    }
    layout->addStretch();
    list->setFixedSize(kListWidth, height);
}

QVBoxLayout* NetworkSettingDialog::buildRightColumn()
{
    // The fields sit directly in the content area, which their pads open in.
    QWidget* column = _content;
    auto* layout = new QVBoxLayout;
    layout->setSpacing(10);

    auto* stateLine = new QHBoxLayout;
    // A placeholder until the first state tick replaces it.
    stateLabel = new QLabel(QStringLiteral("Unknow"), column);
    stateLabel->setObjectName(QStringLiteral("lab_showstate"));
    stateLabel->setStyleSheet(QStringLiteral("QLabel{color:#80D8FF;font-size:20px;}"));
    stateLine->addWidget(stateLabel);
    _applyButton = new QPushButton(column);
    _applyButton->setObjectName(QStringLiteral("applyBtn"));
    _applyButton->setFixedSize(100, 50);
    _applyButton->setIcon(QIcon(PlatformPaths::programPath(QStringLiteral("images/Rotate.png"))));
    _applyButton->setIconSize(QSize(60, 40));
    connect(_applyButton, &QPushButton::clicked, this, &NetworkSettingDialog::slotUpdateMORVY);
    stateLine->addWidget(_applyButton);
    layout->addLayout(stateLine);

    apiBox = new QCheckBox(tr("是否开启API接口功能"), column);
    apiBox->setObjectName(QStringLiteral("apiBox"));
    apiBox->setChecked(config.device_workapifunc);
    layout->addWidget(apiBox);
    netBox = new QCheckBox(lanStr(598), column);
    netBox->setObjectName(QStringLiteral("netBox"));
    netBox->setChecked(config.device_worknetfunc);
    layout->addWidget(netBox);
    videoBox = new QCheckBox(lanStr(599), column);
    videoBox->setObjectName(QStringLiteral("videoBox"));
    videoBox->setChecked(config.device_workvideo);
    layout->addWidget(videoBox);

    auto* nameLine = new QHBoxLayout;
    nameLine->addWidget(new QLabel(lanStr(600), column));
    nameEdit = new Edit(kLetterKeyboard, column, 1);
    nameEdit->setObjectName(QStringLiteral("nameEdit"));
    nameEdit->setMaximumWidth(200);
    nameEdit->setText(config.devicename);
    nameLine->addWidget(nameEdit);
    nameLine->addStretch();
    layout->addLayout(nameLine);

    serverEdit = new EditIP(lanStr(602), 0, column);
    serverEdit->setObjectName(QStringLiteral("serverEdit"));
    fitEditIPCaption(serverEdit);
    serverEdit->setAddress(config.serveraddr);
    layout->addWidget(serverEdit);

    auto* pingLine = new QHBoxLayout;
    _pingButton = new QPushButton(QStringLiteral("Ping"), column);
    _pingButton->setObjectName(QStringLiteral("pingBtn"));
    _pingButton->setFixedSize(150, 50);
    connect(_pingButton, &QPushButton::clicked, this, &NetworkSettingDialog::startPing);
    pingLine->addWidget(_pingButton);
    pingTarget = new Edit(kLetterKeyboard, column, 1);
    pingTarget->setObjectName(QStringLiteral("pingTarget"));
    pingTarget->setFixedSize(400, 50);
    pingTarget->setText(config.serveraddr);
    pingLine->addWidget(pingTarget);
    pingLine->addStretch();
    layout->addLayout(pingLine);
    layout->addStretch();
    return layout;
}

// Only a key of the expected JSON type overwrites its field; for example "device_workvideo": "yes"
// leaves the flag unchanged. The result is false only when the file cannot be opened or parsed. A
// document that is not an object yields an empty object, so nothing changes but the result is
// true.
bool NetworkSettingDialog::ininconfig()
{
    QFile file(PlatformPaths::programPath(QLatin1String(kConfigFile)));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    const QJsonObject top = doc.object();
    const auto text = [&top](const char* key, QString* field) {
        const QJsonValue v = top.value(QLatin1String(key));
        if (v.isString())
            *field = v.toString();
    };
    const auto flag = [&top](const char* key, bool* field) {
        const QJsonValue v = top.value(QLatin1String(key));
        if (v.isBool())
            *field = v.toBool();
    };
    text("devicename", &config.devicename);
    text("serveraddr", &config.serveraddr);
    flag("device_workapifunc", &config.device_workapifunc);
    flag("device_worknetfunc", &config.device_worknetfunc);
    flag("device_workvideo", &config.device_workvideo);
    return true;
}

// The result is false without a log line when the folder cannot be made, and false with the
// writer's error logged when the write fails.
bool NetworkSettingDialog::writeJsonFile(const QString& path, const QByteArray& json)
{
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return false;
    // The hub and the programs beside the station read it at their start.
    QString error;
    if (writeFileWhole(path, json, &error))
        return true;
    qCWarning(lcNetDialog).noquote() << error;
    return false;
}

// The form is copied into config first. That config is then merged into the object already in the
// file, so unrelated keys survive. An unreadable or non-object file starts from an empty object,
// so only the keys below are written.
void NetworkSettingDialog::slotUpdateMORVY()
{
    config.device_workapifunc = apiBox->isChecked();
    config.device_worknetfunc = netBox->isChecked();
    config.device_workvideo = videoBox->isChecked();
    config.devicename = nameEdit->text();
    config.serveraddr = serverEdit->getAddress();

    // Keys written by others ("version", "camcount" ...) stay.
    QJsonObject top;
    {
        QFile file(PlatformPaths::programPath(QLatin1String(kConfigFile)));
        if (file.open(QIODevice::ReadOnly)) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
            if (error.error == QJsonParseError::NoError && doc.isObject())
                top = doc.object();
        }
    }
    top.insert(QStringLiteral("device_workapifunc"), config.device_workapifunc);
    top.insert(QStringLiteral("device_worknetfunc"), config.device_worknetfunc);
    top.insert(QStringLiteral("device_workvideo"), config.device_workvideo);
    top.insert(QStringLiteral("devicename"), config.devicename);
    top.insert(QStringLiteral("serveraddr"), config.serveraddr);
    // serverport comes from config as it stands; no field of this dialog edits it.
    top.insert(QStringLiteral("serverport"), config.serverport);
    // Both folders are added only when absent, so values set by another program are never replaced
    // by the defaults from the constructor.
    if (!top.contains(QStringLiteral("videoapp_dir")))
        top.insert(QStringLiteral("videoapp_dir"), config.videoapp_dir);
    if (!top.contains(QStringLiteral("workspace")))
        top.insert(QStringLiteral("workspace"), config.workspace);

    if (!writeJsonFile(PlatformPaths::programPath(QLatin1String(kConfigFile)),
                       QJsonDocument(top).toJson(QJsonDocument::Indented))) {
        // The hub rereads the file; restarted now it would run on switches
        // that are not saved.
        qCWarning(lcNetDialog) << "cannot write" << kConfigFile << "- the network features keep running as before";
        promptMessage(lanStr(kRowConfigNotSaved));
        return;
    }
    // The hub gets the new switches and restarts only after the file is saved, since it rereads
    // that file.
    _hub->setWorkTask(config.device_worknetfunc, config.device_workvideo, config.device_workapifunc);
    _hub->initStart();
}

void NetworkSettingDialog::slotTimeout_MORVYState()
{
    if (isHidden())
        return;
    stateLabel->setText(QStringLiteral("Unknow"));
    stateLabel->setText(linkStateText(_hub->isAllowSnd_2_VW()));
    // The label is painted at once instead of at the next paint event.
    stateLabel->repaint();
}

void NetworkSettingDialog::slotTimeout_ChKState()
{
    if (isHidden())
        return;
    // The map is copied, so the loop reads one consistent snapshot even if a poll's result arrives
    // meanwhile.
    const QMap<QString, stu_speedinfo> speeds = NetworkManager::getInstance()->speeds;
    for (auto it = speeds.cbegin(); it != speeds.cend(); ++it) {
        auto* row = qobject_cast<Network_CardItem*>(rows.value(it.key()));
        // A card in the traffic records without a row is skipped, and a row without a record keeps
        // its last state and rate.
        if (!row)
            continue;
        row->chgHardWare(it.value().running);
        row->updateSpeed(it.value().speedText);
    }
}

// Records are gathered from every row in name order, so one row's change rewrites both card files
// with every card.
void NetworkSettingDialog::slotUpdateAll()
{
    NetworkManager* manager = NetworkManager::getInstance();
    QList<stu_netinfo> records;
    for (QWidget* widget : qAsConst(rows)) {
        if (auto* row = qobject_cast<Network_CardItem*>(widget))
            records.append(row->cardInfo());
    }
    QString error;
    if (!manager->writeCardFiles(records, &error)) {
        // The script would only apply the old settings again.
        qCWarning(lcNetDialog) << "card files not written:" << error;
        promptMessage(lanStr(kRowCardsNotSaved));
        return;
    }
    // Forced, so the card script runs behind the wait dialog even though the wired file exists.
    manager->initnetcard(true);
    const QMap<QString, stu_netinfo> reloaded = manager->readNetInfo();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        auto* row = qobject_cast<Network_CardItem*>(it.value());
        // Only rows whose card is still loaded are refreshed. A card that has gone keeps its old
        // row, and a new card gets no row until the dialog is built again.
        if (row && reloaded.contains(it.key()))
            row->reload_information(reloaded.value(it.key()));
    }
    update();
}

void NetworkSettingDialog::startPing()
{
    // The panel opens 70 px below the ping button's bottom edge, cleared of the last run's text.
    pingPanel->move(_pingButton->mapTo(this, QPoint(0, _pingButton->height() + 70)));
    pingPanel->show();
    pingPanel->raise();
    pingPanel->textBrowser()->clear();
    const QString target = pingTarget->text().trimmed();
    qCInfo(lcNetDialog) << "start ping";
    // NetPing refuses anything QHostAddress does not accept; the target then goes into the message
    // through arg() and appendPlain, never as markup.
    if (!pingProcess->start(target)) {
        pingTimer->stop();
        appendPlain(pingPanel->textBrowser(), lanStr(kRowPingNoAddress).arg(target));
        return;
    }
    pingTimer->start();
    qCInfo(lcNetDialog) << "ping finish";
    update();
}

void NetworkSettingDialog::copyPingOutput()
{
    const QString text = pingProcess->takeOutput();
    if (!text.isEmpty())
        appendPlain(pingPanel->textBrowser(), text);
    // The timer stops only on a tick where the ping has ended and nothing new came. A tick that
    // drains the last lines of a finished ping keeps it for one more empty tick, so no output is
    // lost.
    if (!pingProcess->isRunning() && text.isEmpty())
        pingTimer->stop();
}

// Reached when the panel reports it was hidden: the ping is ended, its further output dropped, and
// the panel emptied.
void NetworkSettingDialog::stopPing()
{
    pingProcess->stop();
    pingTimer->stop();
    pingPanel->textBrowser()->clear();
}

void NetworkSettingDialog::showEvent(QShowEvent* event)
{
    _titleLabel->setFixedWidth(width());
    // The timers and the polling that hideEvent stopped are started again.
    chkTimer->start(kRefreshMs);
    stateTimer->start(kRefreshMs);
    NetworkManager::getInstance()->NDSpeed_Touch(true, kPollMs);
    CComp_DialogFrame::showEvent(event);
}

void NetworkSettingDialog::hideEvent(QHideEvent* event)
{
    chkTimer->stop();
    stateTimer->stop();
    // Hiding also ends any ping and hides its panel, so no output is drained for a dialog nobody
    // sees.
    pingProcess->stop();
    pingTimer->stop();
    pingPanel->hide();
    NetworkManager::getInstance()->NDSpeed_Touch(false, kPollMs);
    CComp_DialogFrame::hideEvent(event);
}
