/*
 * Builds a fixed-size modal dialog with a days field and two check boxes, and moves their values
 * between the widgets and a JSON object keyed "days", "useDiskSaveImage" and "lostUpanAlarm".
 * editWorkingCopy drives the round trip: fromWorkingCopy builds the object from a WizardPara, init
 * fills the widgets, exec runs the dialog, and only after acceptance does save write the widgets
 * back into the same object and applyToWorkingCopy copy it into the WizardPara. All four
 * conversions use the same key constants, so they stay in step.
 */
#include "saveimagesettingdailog.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "colorbutton.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"
#include "wizardpara.h"

namespace {
constexpr int kRowLostAlarm = 678;
constexpr int kDaysType = 5;
constexpr int kLabelWidth = 150;
constexpr int kFieldHeight = 50;
constexpr int kDaysWidth = 200;
constexpr int kBoxWidth = 500;
constexpr int kBoxHeight = 60;
constexpr int kButtonStyle = 3;
constexpr int kButtonWidth = 150;
constexpr int kButtonHeight = 70;

const QLatin1String kKeyDays("days");
const QLatin1String kKeyUseDisk("useDiskSaveImage");
const QLatin1String kKeyLostAlarm("lostUpanAlarm");
}  // namespace

SaveImageSettingDailog::SaveImageSettingDailog(QWidget* parent)
    : Dialog(parent)
{
    QFont boxFont = font();
    boxFont.setPixelSize(kFontPixels);

    auto* caption = new QLabel(tr("储存天数"), this);
    caption->setFixedSize(kLabelWidth, kFieldHeight);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setStyleSheet(QStringLiteral("QLabel{color:white;font-size:33px;}"));

    daysEdit = new Edit(kDaysType, this, 1);
    daysEdit->setFixedHeight(kFieldHeight);
    daysEdit->setFixedWidth(kDaysWidth);
    daysEdit->setAlignment(Qt::AlignCenter);
    daysEdit->setStyleSheet(QStringLiteral("Edit{color:black;font-size:33px;}"));

    auto* daysRow = new QHBoxLayout;
    daysRow->addWidget(caption);
    daysRow->addWidget(daysEdit);

    useDiskBox = new CheckBox(this, tr("启用磁盘存储图片记录"));
    useDiskBox->setFont(boxFont);
    useDiskBox->setFixedSize(kBoxWidth, kBoxHeight);
    auto* useDiskRow = new QHBoxLayout;
    useDiskRow->addWidget(useDiskBox, 0, Qt::AlignCenter);

    lostAlarmBox = new CheckBox(this, lanStr(kRowLostAlarm));
    lostAlarmBox->setFont(boxFont);
    lostAlarmBox->setFixedSize(kBoxWidth, kBoxHeight);
    auto* lostAlarmRow = new QHBoxLayout;
    lostAlarmRow->addWidget(lostAlarmBox, 0, Qt::AlignCenter);

    auto* ok = new ColorButton(tr("确定"), this, kButtonStyle);
    ok->setFixedSize(kButtonWidth, kButtonHeight);
    // The buttons act on press rather than on release, closing the dialog with accept or reject
    // and so setting exec()'s result.
    connect(ok, &QPushButton::pressed, this, &QDialog::accept);
    auto* cancel = new ColorButton(tr("取消"), this, kButtonStyle);
    cancel->setFixedSize(kButtonWidth, kButtonHeight);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(ok);
    buttonRow->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(daysRow);
    layout->addLayout(useDiskRow);
    layout->addLayout(lostAlarmRow);
    layout->addStretch();
    layout->addLayout(buttonRow);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

    setFixedSize(kWidth, kHeight);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
}

// The switches are stored as integers, so any non-zero value checks its box and 0 clears it.
void SaveImageSettingDailog::init(QJsonObject object)
{
    if (object.contains(kKeyDays))
        setDays(object.value(kKeyDays).toInt());
    if (object.contains(kKeyUseDisk))
        useDiskBox->setChecked(object.value(kKeyUseDisk).toInt() != 0);
    if (object.contains(kKeyLostAlarm))
        lostAlarmBox->setChecked(object.value(kKeyLostAlarm).toInt() != 0);
}

void SaveImageSettingDailog::save(QJsonObject& object) const
{
    bool ok = false;
    const int days = getDays(&ok);
    // A field that is empty or not a whole number writes kNoDays (-1), which applyToWorkingCopy
    // skips, so the stored day count stays. For example, "abc" gives ok false and "days" -1.
    object.insert(kKeyDays, ok ? days : kNoDays);
    object.insert(kKeyUseDisk, useDiskBox->isChecked() ? 1 : 0);
    object.insert(kKeyLostAlarm, lostAlarmBox->isChecked() ? 1 : 0);
}

void SaveImageSettingDailog::setDays(int days)
{
    daysEdit->setText(QString::number(days));
}

int SaveImageSettingDailog::getDays(bool* ok) const
{
    bool whole = false;
    // The conversion fails on empty or non-numeric text; `whole` then stays false and 0 is
    // returned.
    const int days = daysEdit->text().toInt(&whole);
    // `ok` may be null when the caller only wants the number.
    if (ok)
        *ok = whole;
    return whole ? days : 0;
}

QJsonObject SaveImageSettingDailog::fromWorkingCopy(const WizardPara& para)
{
    QJsonObject object;
    object.insert(kKeyDays, para.saveImageDays);
    object.insert(kKeyLostAlarm, para.isDiskLostAlarm);
    object.insert(kKeyUseDisk, para.isUseDiskSaveImage);
    return object;
}

void SaveImageSettingDailog::applyToWorkingCopy(const QJsonObject& object, WizardPara& para)
{
    // A missing "days" key and the kNoDays marker both leave saveImageDays as it is. A typed "-1"
    // converts cleanly but equals kNoDays, so it is skipped too.
    if (object.contains(kKeyDays) && object.value(kKeyDays).toInt() != kNoDays)
        para.saveImageDays = object.value(kKeyDays).toInt();
    // Unlike "days", a missing key reads as 0 and turns its switch off.
    para.isDiskLostAlarm = object.value(kKeyLostAlarm).toInt();
    para.isUseDiskSaveImage = object.value(kKeyUseDisk).toInt();
}

int SaveImageSettingDailog::editWorkingCopy(WizardPara& para, QWidget* parent)
{
    QJsonObject object = fromWorkingCopy(para);
    // The dialog lives on the stack and exec() blocks until it is accepted or rejected.
    SaveImageSettingDailog dialog(parent);
    dialog.init(object);
    const int result = dialog.exec();
    // A rejected dialog leaves `para` untouched, because the object is only written back on
    // acceptance.
    if (result == QDialog::Accepted) {
        dialog.save(object);
        applyToWorkingCopy(object, para);
    }
    return result;
}
