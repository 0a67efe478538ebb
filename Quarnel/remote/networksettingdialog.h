#pragma once

#include <memory>

#include <QtCore/QMap>
#include <QtCore/QString>

#include "ccomp_dialogframe.h"

class Edit;
class NetPing;
class EditIP;
class QCheckBox;
class QHideEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QTimer;
class QVBoxLayout;
class QVX_NETMN;
class TextShowWidget;

// What the network settings dialog asks of the network hub: the new
// switches, a restart that rereads "cnt_net/config.json", and the state of
// the link to the monitor agent.
class NetSettingHub
{
public:
    virtual ~NetSettingHub() = default;
    virtual void setWorkTask(bool netfunc, bool video, bool apifunc) = 0;
    virtual void initStart() = 0;
    virtual int isAllowSnd_2_VW() const = 0;

    // Forwards to `hub`, or to QVX_NETMN::getInstance() when it is null.
    static std::unique_ptr<NetSettingHub> of(QVX_NETMN* hub);
};

// The network page of the settings screen: the station's network cards on
// the left (one Network_CardItem each), the network-feature keys of
// "cnt_net/config.json", the link state and a ping tool on the right.
class NetworkSettingDialog : public CComp_DialogFrame
{
    Q_OBJECT

public:
    // The keys of "cnt_net/config.json" this dialog edits.
    struct stuconfig
    {
        QString devicename;
        QString serveraddr;
        QString serverport = QStringLiteral("10432");
        bool device_workapifunc = false;
        bool device_worknetfunc = false;
        bool device_workvideo = false;
        QString videoapp_dir;  // the program folder's "cnt_net/"
        QString workspace;     // the program folder's "cnt_net/workspace/"
    };

    static constexpr int kWidth = 1400;
    static constexpr int kHeight = 960;
    static constexpr int kRefreshMs = 1000;
    static constexpr int kPollMs = 500;
    static constexpr int kListWidth = 800;
    static constexpr int kRowGap = 10;
    static constexpr const char* kConfigFile = "cnt_net/config.json";
    static constexpr const char* kWiredFile = "/etc/netplan/netplan_prejson.txt";
    static constexpr const char* kWifiFile = "/etc/netplan/wifi_prejson.txt";

    // `hub` null: the station's hub.
    explicit NetworkSettingDialog(QWidget* parent = nullptr, std::unique_ptr<NetSettingHub> hub = {});
    ~NetworkSettingDialog() override;

    // Reads the keys of "cnt_net/config.json" into `config`; false when the
    // file cannot be read or is not JSON.
    bool ininconfig();
    const stuconfig& currentConfig() const { return config; }
    // Card rows by card name.
    const QMap<QString, QWidget*>& cardRows() const { return rows; }
    QCheckBox* apiSwitch() const { return apiBox; }
    QCheckBox* netSwitch() const { return netBox; }
    QCheckBox* videoSwitch() const { return videoBox; }
    Edit* deviceNameEdit() const { return nameEdit; }
    EditIP* serverAddressEdit() const { return serverEdit; }
    QLabel* linkStateLabel() const { return stateLabel; }
    Edit* pingTargetEdit() const { return pingTarget; }
    QPushButton* pingButton() const { return _pingButton; }
    QPushButton* applyButton() const { return _applyButton; }
    TextShowWidget* pingOutputPanel() const { return pingPanel; }
    QWidget* cardList() const { return _cardList; }
    NetPing* ping() const { return pingProcess; }

public slots:
    void slotTimeout_ChKState();
    void slotTimeout_MORVYState();
    void slotUpdateAll();
    void slotUpdateMORVY();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildCardList(QWidget* list);
    QVBoxLayout* buildRightColumn();
    void startPing();
    void copyPingOutput();
    void stopPing();
    // Replaces the file in one step; false when it could not be written.
    static bool writeJsonFile(const QString& path, const QByteArray& json);

    QMap<QString, QWidget*> rows;
    QTimer* chkTimer = nullptr;
    QTimer* stateTimer = nullptr;
    QTimer* pingTimer = nullptr;
    QCheckBox* netBox = nullptr;
    QCheckBox* apiBox = nullptr;
    QCheckBox* videoBox = nullptr;
    Edit* nameEdit = nullptr;
    EditIP* serverEdit = nullptr;
    QLabel* stateLabel = nullptr;
    TextShowWidget* pingPanel = nullptr;
    NetPing* pingProcess = nullptr;
    Edit* pingTarget = nullptr;
    stuconfig config;

    std::unique_ptr<NetSettingHub> _hub;
    QPushButton* _pingButton = nullptr;
    QPushButton* _applyButton = nullptr;
    QWidget* _cardList = nullptr;
};

// The one network settings dialog of the process, made by the hub on the
// first visit of the network page; null until then.
extern NetworkSettingDialog* gpNetDialog;
