#pragma once

#include "dialog.h"

// The station's alarm messages: message boxes whose confirmation acts on the
// station through the main window.

// Too many OK moulds in a row. Confirming switches outputs 0 and 2 off again
// and clears the main window's OK count and alarm flag.
class ProductAlarmWarnBox : public WarnBox
{
    Q_OBJECT

public:
    explicit ProductAlarmWarnBox(QWidget* parent);

public slots:
    void accept() override;
};

// A camera no longer answers. Confirming writes an "operate" record, readies
// the station and powers the machine off.
class LostCameraWarnBox : public WarnBox
{
    Q_OBJECT

public:
    // Pause between readying the station and powering off.
    static constexpr int kPowerOffDelayMs = 1000;

    explicit LostCameraWarnBox(QWidget* parent);

public slots:
    void accept() override;

protected:
    void hideEvent(QHideEvent* event) override;
};

// The machine keeps triggering while detection is stopped. Confirming starts
// detection when it is stopped and clears the main window's trigger count.
class StopTrigDetectWarnBox : public WarnBox
{
    Q_OBJECT

public:
    explicit StopTrigDetectWarnBox(QWidget* parent);

public slots:
    void accept() override;

protected:
    void hideEvent(QHideEvent* event) override;
};
