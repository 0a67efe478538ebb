#pragma once

#include <QtWidgets/QWidget>

class CheckBox;
class ColorButton;

// The alarm bar shown at the bottom right while the editor shows the live
// image of an NG alarm: the ways of resolving it, and the switch that lets
// the views change to the template on their own.
class AlarmWidget : public QWidget
{
    Q_OBJECT

public:
    enum BTN_TYPE {
        NoCheck = 1,      // do not check this mould
        ReCheck = 2,      // check again on the images of now
        AddTemp = 3,      // the current image becomes a template
        IgnoreAlarm = 4,  // the NG pixels become ignore points
    };
    Q_ENUM(BTN_TYPE)

    explicit AlarmWidget(QWidget* parent);

    // The switch shows "isShowSwitch" (set once by the main window).
    void setShowMode(bool on);

    CheckBox* autoSwitchBox = nullptr;
    ColorButton* btnAlarmIgnore = nullptr;
    ColorButton* btnAlarmReCheck = nullptr;
    ColorButton* btnAlarmPass = nullptr;
    ColorButton* btnAlarmAddTemp = nullptr;

signals:
    void btnsToggled(AlarmWidget::BTN_TYPE type);

public slots:
    void btnsToggledSlot();

protected:
    void showEvent(QShowEvent* event) override;
};
