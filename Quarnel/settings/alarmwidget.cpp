/*
 * Builds the alarm bar as a fixed-size row: an auto-switch check box and four buttons, three of
 * which start hidden. Ticking the box copies its value into the global parameters and saves them.
 * All four buttons go through one slot that maps the sender to a BTN_TYPE and emits btnsToggled.
 * Every time the bar is shown it resizes itself and moves to the bottom right of the show area.
 */
#include "alarmwidget.h"

#include <QtWidgets/QHBoxLayout>

#include "colorbutton.h"
#include "editbox.h"
#include "fittext.h"
#include "globals.h"
#include "kitstyle.h"
#include "wizardpara.h"

namespace {

constexpr int kButtonWidth = 165;
constexpr int kButtonHeight = 60;
constexpr int kBottomGap = 35;  // keeps the status strip free
constexpr int kMinCaptionPixels = 14;
constexpr int kCaptionInset = 4;

// The button text starts empty. The caption is then fitted by fittext, starting from the style's
// base pixel size, with a 14 px floor and a 4 px inset.
ColorButton* makeButton(QWidget* parent, const QString& caption, int basePixels)
{
    auto* button = new ColorButton(QString(), parent, 2);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    fittext::fitButtonCaption(button, caption, basePixels, kMinCaptionPixels, kCaptionInset);
    return button;
}

}  // namespace

AlarmWidget::AlarmWidget(QWidget* parent)
    : QWidget(parent)
{
    autoSwitchBox = new CheckBox(this, tr("自动切换模板"));
    autoSwitchBox->setFixedHeight(kButtonHeight);

    const int basePixels = ColorButton::fontPixelSize(2);
    btnAlarmIgnore = makeButton(this, tr("忽略报警点"), basePixels);
    btnAlarmIgnore->hide();
    btnAlarmAddTemp = makeButton(this, tr("加入模板"), basePixels);
    btnAlarmAddTemp->hide();
    btnAlarmPass = makeButton(this, tr("通过"), basePixels);
    btnAlarmPass->hide();

    // When gLan is 3, the re-check caption and sheet use 21 px instead of 22.
    const int reCheckPixels = gLan == 3 ? 21 : 22;
    btnAlarmReCheck = new ColorButton(QString(), this, 2);
    btnAlarmReCheck->setFixedSize(kButtonWidth, kButtonHeight);
    btnAlarmReCheck->setStyleSheet(kitstyle::reCheckButtonSheet(reCheckPixels));
    fittext::fitButtonCaption(btnAlarmReCheck, tr("重新检测"), reCheckPixels, kMinCaptionPixels, kCaptionInset);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(autoSwitchBox);
    layout->addWidget(btnAlarmIgnore);
    layout->addWidget(btnAlarmAddTemp);
    layout->addWidget(btnAlarmPass);
    layout->addWidget(btnAlarmReCheck);

    connect(autoSwitchBox, &QCheckBox::clicked, this, [this] {
        // With no parameter set loaded, a click only toggles the box; nothing is stored.
        if (!gpWPara)
            return;
        gpWPara->isShowSwitch = autoSwitchBox->value();
        gpWPara->SaveDatatoDB();
    });
    // All four buttons share one slot, which tells them apart by sender().
    for (ColorButton* button : {btnAlarmIgnore, btnAlarmReCheck, btnAlarmPass, btnAlarmAddTemp})
        connect(button, &QPushButton::clicked, this, &AlarmWidget::btnsToggledSlot);
}

void AlarmWidget::setShowMode(bool on)
{
    autoSwitchBox->setChecked(on);
}

void AlarmWidget::btnsToggledSlot()
{
    // When the slot is called directly, sender() matches no button, so nothing is emitted.
    const QObject* button = sender();
    if (button == btnAlarmPass)
        emit btnsToggled(NoCheck);
    else if (button == btnAlarmReCheck)
        emit btnsToggled(ReCheck);
    else if (button == btnAlarmAddTemp)
        emit btnsToggled(AddTemp);
    else if (button == btnAlarmIgnore)
        emit btnsToggled(IgnoreAlarm);
}

void AlarmWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The fixed-size layout sets the size when it is first shown.
    adjustSize();
    // Worked example: with gShowW 1920, gShowH 1080 and a bar of 600 by 80, the bar moves to
    // (1320, 965), since 1080 - 80 - 35 = 965.
    move(gShowW - width(), gShowH - height() - kBottomGap);
}
