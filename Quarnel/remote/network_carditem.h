#pragma once

#include <QtWidgets/QWidget>

#include "ccomp_dialogframe.h"
#include "networkmanager.h"

class QLabel;
class QShowEvent;
class QVBoxLayout;

// One network card in the network settings dialog: name, hardware address,
// receive rate, addresses and description, a priority mark, a switched-off
// mark and an edit button; the left border is green while the card carries
// traffic and red otherwise.
class Network_CardItem : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 680;
    static constexpr int kHeight = 120;
    static constexpr int kUpdateDelayMs = 100;

    explicit Network_CardItem(const stu_netinfo& record, QWidget* parent = nullptr);

    // The card as the row shows it and as the settings dialog writes it.
    const stu_netinfo& cardInfo() const { return info; }
    // Green left border for true, red for false.
    void chgHardWare(bool running);
    bool isRunningShown() const { return _running; }
    void updateSpeed(const QString& text);
    QLabel* speedText() const { return speedLabel; }

signals:
    // 100 ms after an accepted card dialog: the cards are to be written.
    void sigUpdateAll();

public slots:
    void reload_information(stu_netinfo newinfo);
    // Runs the card dialog.
    void slotChgCardInfo();

private:
    void applyFrame();

    stu_netinfo info;
    QLabel* speedLabel = nullptr;
    bool _running = false;
};

// The card settings dialog: addressing, priority, the four addresses and,
// for a Wi-Fi card, use, network name (from a fresh scan or typed) and
// password. It checks nothing: whatever the fields hold is taken.
class Network_CardItem_SetDia : public CComp_DialogFrame
{
    Q_OBJECT

public:
    static constexpr int kWidth = 800;
    static constexpr int kWiredHeight = 500;
    static constexpr int kWifiHeight = 800;
    static constexpr int kEditorWidth = 550;

    // For a Wi-Fi card this first scans for networks behind the wait dialog.
    Network_CardItem_SetDia(const stu_netinfo& record, QWidget* parent);

    // The edited copy, read back from the fields.
    stu_netinfo getNetINfo();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addWifiLines(QVBoxLayout* layout);
    void addAddressLines(QVBoxLayout* layout);

    stu_netinfo info;
};
