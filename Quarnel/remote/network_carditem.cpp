/*
 * Builds the rows of the network settings list and the dialog that edits one card. Each
 * Network_CardItem lays out labels from its stu_netinfo record and shows the running state as a
 * coloured left border. Its edit button opens a Network_CardItem_SetDia modally. The dialog gives
 * every field an object name, and getNetINfo later finds the fields by those names to read back
 * the edited record. An accepted dialog replaces the row's record, may set the manager's
 * priorityName, and emits sigUpdateAll after kUpdateDelayMs. reload_information refreshes the
 * row's labels, also by object name, so renaming a widget silently drops it from these lookups.
 */
#include "network_carditem.h"

#include <QtCore/QTimer>
#include <QtGui/QShowEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

#include "edit.h"
#include "editip.h"
#include "globals.h"
#include "kitglobals.h"
#include "kitstyle.h"
#include "kitwindowapi.h"
#include "networksettingdialog.h"
#include "numberinput.h"
#include "platformpaths.h"

namespace {

// kLetterKeyboard is the keyboard kind passed to Edit for the Wi-Fi name and password fields;
// kJapanese is compared with gLan to hide the description label.
constexpr int kLetterKeyboard = 6;
constexpr int kJapanese = 3;

// A function rather than a stored string, so tr() looks up the translation on every call, from
// both the constructor and reload_information.
QString priorityText()
{
    return Network_CardItem::tr("优先启用");
}

// The new label is parented to `parent`, which owns and deletes it.
QLabel* textLabel(const QString& text, const QString& sheet, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(sheet);
    return label;
}

// Shared sheets: white for the MAC, the addresses and the description, light blue for the speed
// and the priority mark.
const QString kSmallWhite = QStringLiteral("QLabel{color:white;font-size:15px;}");
const QString kSmallBlue = QStringLiteral("QLabel{color:#80D8FF;font-size:15px;}");

// The card dialog goes after use; the keypads of its fields go with it (the
// kit makes new ones on the next touch).
void releasePads(QWidget* dialog)
{
    // Closes the shared number pad whichever field opened it, and clears the global so that
    // nothing keeps pointing at the closed pad.
    if (gpNumPad) {
        gpNumPad->close();
        gpNumPad = nullptr;
    }
    // The pads must not type into a field that goes with the dialog.
    KitWindowApi* window = KitWindowApi::instance();
    // Only a current edit inside this dialog is released; a field elsewhere keeps its pad.
    if (window && window->curEdit() && dialog->isAncestorOf(window->curEdit()))
        window->touchFieldReleased();
}

}  // namespace

// ---- Network_CardItem ----

Network_CardItem::Network_CardItem(const stu_netinfo& record, QWidget* parent)
    : QWidget(parent)
    , info(record)
{
    // Every row gets the same 680 × 120 size. WA_StyledBackground is needed so that applyFrame's
    // background and border actually paint on this plain QWidget subclass.
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_StyledBackground, true);

    // 30 px left and 10 px right margins leave 640 of the 680 px, so the inner widget's 620 px
    // minimum fits without clipping.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 0, 10, 0);
    outer->setSpacing(5);
    auto* inner = new QWidget(this);
    inner->setMinimumWidth(620);
    outer->addWidget(inner);
    auto* row = new QHBoxLayout(inner);
    row->setSpacing(10);
    row->setContentsMargins(30, 0, 0, 0);

    // The stretch comes before the three text lines and none follows them, so the lines sit at the
    // bottom of the column.
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    left->addStretch();

    auto* line1 = new QHBoxLayout;
    line1->setSpacing(20);
    // Only Wi-Fi cards get the icon, so on those rows the name starts further right.
    if (info.iswifi) {
        auto* wifi = new QLabel(inner);
        wifi->setObjectName(QStringLiteral("labwifi"));
        wifi->setFixedSize(40, 40);
        wifi->setPixmap(QPixmap(PlatformPaths::programPath(QStringLiteral("images/wifi.png"))));
        wifi->setScaledContents(true);
        line1->addWidget(wifi);
    }
    auto* name = textLabel(info.name, QStringLiteral("QLabel{color:#80D8FF;font-size:30px;font-weight:bold;}"),
                           inner);
    name->setObjectName(QStringLiteral("labname"));
    name->setMinimumWidth(300);
    line1->addWidget(name);
    auto* mac = textLabel(info.mac, kSmallWhite, inner);
    mac->setObjectName(QStringLiteral("labmac"));
    mac->setMaximumWidth(150);
    line1->addWidget(mac);
    // Starts empty and is kept as a member so that updateSpeed and speedText can reach it.
    speedLabel = textLabel(QString(), kSmallBlue, inner);
    speedLabel->setObjectName(QStringLiteral("labspeed"));
    speedLabel->setMinimumWidth(80);
    line1->addWidget(speedLabel);
    line1->addStretch();
    left->addLayout(line1);

    auto* line2 = new QHBoxLayout;
    line2->setSpacing(20);
    // The object names labip, labmask and labroute are the keys reload_information uses to find
    // these labels again.
    const std::pair<const char*, QString> addresses[] = {
        {"labip", info.address}, {"labmask", info.netmask}, {"labroute", info.gateway}};
    for (const auto& address : addresses) {
        auto* label = textLabel(address.second, kSmallWhite, inner);
        label->setObjectName(QLatin1String(address.first));
        line2->addWidget(label);
    }
    line2->addStretch();
    left->addLayout(line2);

    auto* line3 = new QHBoxLayout;
    auto* tip = textLabel(info.describe, kSmallWhite, inner);
    tip->setObjectName(QStringLiteral("labtip"));
    tip->setMaximumWidth(400);
    // Hidden only for the kJapanese language. reload_information still sets its text but never
    // changes its visibility.
    tip->setVisible(gLan != kJapanese);
    line3->addWidget(tip);
    line3->addStretch();
    // The label always exists, empty when the card is not marked priority, so reload_information
    // can fill it later without adding a widget.
    auto* priority = textLabel(info.ispriority ? priorityText() : QString(), kSmallBlue, inner);
    priority->setObjectName(QStringLiteral("labpriority"));
    // 15 px text needs 20 px of height for the Hangul and Cyrillic ink.
    priority->setFixedSize(80, 20);
    line3->addWidget(priority);
    left->addLayout(line3);

    row->addLayout(left);
    row->addStretch();

    // Shows the error image while the card is not in use; reload_information toggles its
    // visibility.
    auto* off = new QLabel(inner);
    off->setObjectName(QStringLiteral("labuse"));
    off->setFixedSize(60, 60);
    off->setPixmap(QPixmap(PlatformPaths::programPath(QStringLiteral("images/error.png"))));
    off->setScaledContents(true);
    off->setVisible(!info.use);
    row->addWidget(off);

    auto* edit = new QPushButton(inner);
    edit->setObjectName(QStringLiteral("btnedit"));
    edit->setFixedSize(60, 60);
    edit->setIcon(QIcon(PlatformPaths::programPath(QStringLiteral("images/modify.png"))));
    edit->setIconSize(QSize(40, 40));
    edit->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;}"
                                       "QPushButton:pressed{background-color:#f1c232;}"));
    // Queued: the card dialog's modal loop must not run inside the release.
    connect(edit, &QPushButton::released, this, &Network_CardItem::slotChgCardInfo, Qt::QueuedConnection);
    row->addWidget(edit);

    // `_running` is still false here, so a new row starts with a red border until
    // chgHardWare(true) is called.
    applyFrame();

    // Of several cards marked so, the last row built wins.
    if (info.ispriority)
        NetworkManager::getInstance()->priorityName = info.name;
}

void Network_CardItem::applyFrame()
{
    // The type selector keeps the background and border on the row itself rather than on the child
    // labels and button.
    setStyleSheet(QStringLiteral("Network_CardItem{background-color:rgb(110,110,110);"
                                 "border-left:10px solid %1;}")
                      .arg(_running ? QStringLiteral("green") : QStringLiteral("red")));
}

void Network_CardItem::chgHardWare(bool running)
{
    // Skips the restyle when nothing changed; setStyleSheet re-polishes the row and its children
    // on every call.
    if (running == _running)
        return;
    _running = running;
    applyFrame();
}

void Network_CardItem::updateSpeed(const QString& text)
{
    speedLabel->setText(text);
}

void Network_CardItem::reload_information(stu_netinfo newinfo)
{
    // Only the addresses, description, use mark and priority mark are refreshed. The name, MAC and
    // Wi-Fi icon stay as they were built, and a label not found by name is skipped.
    info = newinfo;
    const std::pair<const char*, QString> texts[] = {{"labip", info.address},
                                                     {"labmask", info.netmask},
                                                     {"labroute", info.gateway},
                                                     {"labtip", info.describe}};
    for (const auto& text : texts) {
        if (auto* label = findChild<QLabel*>(QLatin1String(text.first)))
            label->setText(text.second);
    }
    if (auto* off = findChild<QLabel*>(QStringLiteral("labuse")))
        off->setVisible(!info.use);
    if (auto* priority = findChild<QLabel*>(QStringLiteral("labpriority")))
        priority->setText(info.ispriority ? priorityText() : QString());
    update();
}

void Network_CardItem::slotChgCardInfo()
{
    // The dialog's parent is the settings dialog when gpNetDialog is set, else this row's window.
    // It is centred in the parent's coordinates: for a 1024 px wide parent and the 800 px dialog,
    // x = 112.
    QWidget* parent = gpNetDialog ? static_cast<QWidget*>(gpNetDialog) : window();
    auto* dialog = new Network_CardItem_SetDia(info, parent);
    dialog->move((parent->width() - dialog->width()) / 2, (parent->height() - dialog->height()) / 2);
    // The frameless panel is a child of the settings dialog, so it blocks
    // nothing behind it: when that dialog ends, the panel ends with it, or its
    // loop would outlive the dialog and keep the next opening from running.
    if (auto* behind = qobject_cast<QDialog*>(parent))
        connect(behind, &QDialog::finished, dialog, &QDialog::reject);
    // Blocks until the dialog is accepted or rejected, including the reject that comes from the
    // parent's finished signal above.
    const int result = dialog->exec();
    // Must run before the delete below, since isAncestorOf needs the dialog alive.
    releasePads(dialog);
    if (result == QDialog::Accepted) {
        // Only `info` changes here; the row's labels keep their old text until reload_information
        // is called.
        info = dialog->getNetINfo();
        if (info.ispriority)
            NetworkManager::getInstance()->priorityName = info.name;
        // With `this` as the context object, a row destroyed within the delay never emits.
        QTimer::singleShot(kUpdateDelayMs, this, [this] { emit sigUpdateAll(); });
        // The modal dialog swallowed the release that ends a long press.
        if (KitWindowApi* window = KitWindowApi::instance())
            window->manualStopTscTimeup();
    }
    // Deleted only after getNetINfo, which reads the dialog's fields by name.
    delete dialog;
}

// ---- Network_CardItem_SetDia ----

Network_CardItem_SetDia::Network_CardItem_SetDia(const stu_netinfo& record, QWidget* parent)
    : CComp_DialogFrame(tr("网卡设置"), parent)
    , info(record)
{
    // showEvent sets the label's width, so the centring spans the whole dialog.
    _titleLabel->setAlignment(Qt::AlignCenter);
    // Wired cards use the 500 px height; a Wi-Fi card grows to 800 px for its three extra lines.
    setFixedSize(kWidth, kWiredHeight);

    auto* layout = new QVBoxLayout(_content);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->setSpacing(10);

    if (info.iswifi) {
        addWifiLines(layout);
        setFixedSize(kWidth, kWifiHeight);
    }
    addAddressLines(layout);

    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("取消"), _content);
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    cancel->setFixedSize(150, 60);
    // "キャンセル" needs a little less than the title bar's 32 px.
    cancel->setStyleSheet(kitstyle::networkButtonSheet() + QStringLiteral("font-size:28px;"));
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    buttons->addWidget(cancel);
    // findChild looks up okBtn by name among the frame's children and moves it from the title bar
    // into the button row after Cancel; if it is not found, only Cancel shows.
    if (auto* ok = findChild<QPushButton*>(QStringLiteral("okBtn"))) {
        _titleLayout->removeWidget(ok);
        ok->setParent(_content);
        ok->setFixedSize(150, 60);
        ok->setStyleSheet(kitstyle::networkButtonSheet());
        buttons->addWidget(ok);
    }
    layout->addLayout(buttons);

    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setObjectName(QStringLiteral("Network_CardItem_SetDia"));
    setDefaultWgt(this, QStringLiteral("QDialog#Network_CardItem_SetDia{border:1px solid #BDBDBD;}"));
}

void Network_CardItem_SetDia::addWifiLines(QVBoxLayout* layout)
{
    // Puts the card into managed mode and scans before the dialog shows.
    QStringList names = NetworkManager::getInstance()->getHotPoints(info.name);
    // One delegate, owned by the dialog, serves both combo boxes built here.
    auto* delegate = new QStyledItemDelegate(this);

    auto* useLine = new QHBoxLayout;
    useLine->addWidget(new QLabel(lanStr(613), _content));
    auto* use = new QComboBox(_content);
    use->setObjectName(QStringLiteral("QComboBox_pComUse"));
    use->setMinimumWidth(300);
    use->addItems({lanStr(250), lanStr(251)});
    // Index 0 means in use and 1 means not; getNetINfo reads the box back with the same mapping.
    use->setCurrentIndex(info.use ? 0 : 1);
    setStyleCombobox(use, delegate, QString());
    useLine->addWidget(use);
    useLine->addStretch();
    layout->addLayout(useLine);

    auto* nameLine = new QHBoxLayout;
    nameLine->addWidget(new QLabel(tr("wifi名称:"), _content));
    auto* hotName = new Edit(kLetterKeyboard, _content, 1);
    hotName->setObjectName(QStringLiteral("Edit_editHotName"));
    hotName->setMaximumWidth(300);
    if (!info.hotname.isEmpty())
        hotName->setText(info.hotname);
    nameLine->addWidget(hotName);
    auto* scanned = new QComboBox(_content);
    scanned->setObjectName(QStringLiteral("QComboBox_pLabHotName"));
    scanned->setMinimumWidth(300);
    // A stored name the scan did not find is appended, so that setCurrentText can select it on
    // this non-editable box.
    if (!info.hotname.isEmpty() && !names.contains(info.hotname))
        names.append(info.hotname);
    scanned->addItems(names);
    if (!info.hotname.isEmpty())
        scanned->setCurrentText(info.hotname);
    setStyleCombobox(scanned, delegate, QString());
    // Only now: filling the list must not overwrite the stored name.
    connect(scanned, &QComboBox::currentTextChanged, hotName, &QLineEdit::setText);
    nameLine->addWidget(scanned);
    nameLine->addStretch();
    layout->addLayout(nameLine);

    auto* passLine = new QHBoxLayout;
    passLine->addWidget(new QLabel(lanStr(669), _content));
    auto* passwd = new Edit(kLetterKeyboard, _content, 1);
    passwd->setObjectName(QStringLiteral("Edit_editPasswd"));
    passwd->setMaximumWidth(300);
    // Not readable over the operator's shoulder.
    passwd->setEchoMode(QLineEdit::Password);
    if (!info.passwd.isEmpty())
        passwd->setText(info.passwd);
    passLine->addWidget(passwd);
    passLine->addStretch();
    layout->addLayout(passLine);
}

void Network_CardItem_SetDia::addAddressLines(QVBoxLayout* layout)
{
    auto* delegate = new QStyledItemDelegate(this);
    auto* modeLine = new QHBoxLayout;
    auto* modeLabel = new QLabel(lanStr(610), _content);
    modeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    modeLine->addWidget(modeLabel);
    auto* mode = new QComboBox(_content);
    mode->setObjectName(QStringLiteral("QComboBox_pComTool"));
    mode->setMinimumWidth(300);
    mode->addItems({lanStr(608), lanStr(609)});
    // Index 1 stands for DHCP both here and in getNetINfo.
    mode->setCurrentIndex(info.isdhcp ? 1 : 0);
    setStyleCombobox(mode, delegate, QString());
    modeLine->addWidget(mode);
    auto* metric = new QCheckBox(tr("优先"), _content);
    metric->setObjectName(QStringLiteral("RouteMetric"));
    metric->setChecked(info.ispriority);
    modeLine->addWidget(metric);
    modeLine->addStretch();
    layout->addLayout(modeLine);

    // Each entry holds an object name, a caption and a starting address; getNetINfo looks the
    // editors up by the same names.
    const std::tuple<const char*, QString, QString> editors[] = {
        {"IPAddressEdite_IP", QStringLiteral("IP :"), info.address},
        {"IPAddressEdite_Mask", lanStr(330), info.netmask},
        {"IPAddressEdite_Route", lanStr(611), info.gateway},
        {"IPAddressEdite_DNS", lanStr(612), info.dns}};
    for (const auto& editor : editors) {
        auto* ip = new EditIP(std::get<1>(editor), 0, _content);
        ip->setObjectName(QLatin1String(std::get<0>(editor)));
        ip->setFixedWidth(kEditorWidth);
        fitEditIPCaption(ip);
        ip->setAddress(std::get<2>(editor));
        layout->addWidget(ip);
    }
}

// Overwrites `info` with every field it finds by name. A wired card has no use, name or password
// fields, so it keeps the values of the record it started from.
stu_netinfo Network_CardItem_SetDia::getNetINfo()
{
    if (auto* mode = findChild<QComboBox*>(QStringLiteral("QComboBox_pComTool")))
        info.isdhcp = mode->currentIndex() == 1;
    const std::pair<const char*, QString*> editors[] = {{"IPAddressEdite_IP", &info.address},
                                                        {"IPAddressEdite_Mask", &info.netmask},
                                                        {"IPAddressEdite_Route", &info.gateway},
                                                        {"IPAddressEdite_DNS", &info.dns}};
    for (const auto& editor : editors) {
        if (auto* ip = findChild<EditIP*>(QLatin1String(editor.first)))
            *editor.second = ip->getAddress();
    }
    if (auto* use = findChild<QComboBox*>(QStringLiteral("QComboBox_pComUse")))
        info.use = use->currentIndex() == 0;
    if (auto* hotName = findChild<Edit*>(QStringLiteral("Edit_editHotName")))
        info.hotname = hotName->text();
    if (auto* passwd = findChild<Edit*>(QStringLiteral("Edit_editPasswd")))
        info.passwd = passwd->text();
    if (auto* metric = findChild<QCheckBox*>(QStringLiteral("RouteMetric")))
        info.ispriority = metric->isChecked();
    return info;
}

void Network_CardItem_SetDia::showEvent(QShowEvent* event)
{
    // Runs on every show, so the title spans the dialog's full width whichever height was chosen.
    _titleLabel->setFixedWidth(width());
    CComp_DialogFrame::showEvent(event);
}
