/*
 * Two settings dialogs map check boxes and number fields to and from a JSON object. Each dialog
 * pairs a static key table with widgets created in the same order, so init reads key i into widget
 * i and save writes widget i back under key i. Keys outside the tables stay untouched in the
 * object. The I/O dialog also keeps one element of the "trigIn" array and grows that array when it
 * is too short. settingsdialog::layOut finishes each dialog with its content and two button
 * captions.
 */
#include "featuresdialogs.h"

#include <algorithm>

#include <QtCore/QJsonArray>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "editbox.h"
#include "globals.h"
#include "settingsdialog.h"

namespace {

constexpr int kRowTimes = 660;
constexpr int kColumnSpacing = 20;
constexpr int kListSpacing = 10;
constexpr int kFieldRoom = 30;  // unit gap, frame and padding of the field
const char kTitleSheet[] = "QLabel{font-size:35px;color:cyan;}";
const QLatin1String kTrigIn("trigIn");

QLabel* makeTitle(QDialog* dialog, const QString& text)
{
    auto* title = new QLabel(text, dialog);
    title->setStyleSheet(QLatin1String(kTitleSheet));
    title->setAlignment(Qt::AlignCenter);
    return title;
}

// A missing key or a non-numeric value gives 0.
int intOf(const QJsonObject& json, const char* key)
{
    return json.value(QLatin1String(key)).toInt(0);
}

}  // namespace

// The index order has to match the captions and the layout: 0 is the top box, 1..6 the left column
// and 7..12 the right column.
const char* const SpecialFeaturesDialog::kKeys[kSwitches] = {
    "isTrigContinue",
    "isContinueCopy", "isDrawPolygonOpen", "isNotShowNGCount", "isShowCaptureMode",
    "isShowIgnoreAlarm", "isUseCameraDisable",
    "isSeparateSampling", "isSaveMode", "isCameraDisconnect", "isNotShowNoCheck",
    "isNotShowAddtemplate", "isNotShowAutoChange",
};

SpecialFeaturesDialog::SpecialFeaturesDialog(QWidget* parent)
    : QDialog(parent)
{
    const QString captions[kSwitches] = {
        tr("外触发并报警停机时，切换为实时图像"),
        tr("连续复制区域"), tr("多边形起始点不连接"), tr("不显示NG数"),
        tr("显示采集模式切换按钮"), tr("显示忽略报警点"), tr("不启用相机"),
        tr("相机单独取样"), tr("全部保存为测试图片"), tr("相机掉线优化"),
        tr("不启用不检测此模"), tr("不启用加为模板"), tr("不启用实时↔模板"),
    };
    // _boxes[i] therefore carries captions[i] and is read and written under kKeys[i].
    for (const QString& caption : captions)
        _boxes.append(new CheckBox(this, caption));

    _title = makeTitle(this, tr("厂家参数"));

    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    // With i from 1 to 6, boxes 1..6 go left and boxes 7..12 go right; box 0 is placed above both
    // columns.
    for (int i = 1; i <= 6; ++i) {
        left->addWidget(_boxes.at(i));
        right->addWidget(_boxes.at(i + 6));
    }
    for (QVBoxLayout* column : {left, right}) {
        column->setSpacing(kColumnSpacing);
        column->addStretch();
    }
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);

    auto* content = new QVBoxLayout;
    content->addWidget(_title, 0, Qt::AlignHCenter);
    content->addWidget(_boxes.at(0), 0, Qt::AlignLeft);
    content->addLayout(columns);

    settingsdialog::layOut(this, content, tr("确定"), tr("取消"));
}

void SpecialFeaturesDialog::init(QJsonObject json)
{
    // Relies on the constructor having created all kSwitches boxes.
    for (int i = 0; i < kSwitches; ++i)
        _boxes.at(i)->setValue(intOf(json, kKeys[i]));
}

void SpecialFeaturesDialog::save(QJsonObject& json) const
{
    // insert replaces a key that is already there and leaves every other key alone.
    for (int i = 0; i < kSwitches; ++i)
        json.insert(QLatin1String(kKeys[i]), _boxes.at(i)->value());
}

const char* const IOSpecialFeaturesDialog::kCountKeys[kCounts] = {
    "startDetectCount", "stopDetectCount", "productAlarmCount", "ignoreInput2Times",
};

const char* const IOSpecialFeaturesDialog::kSwitchKeys[kSwitches] = {
    "isSafeAlarmDetect1", "isNGAlarmPulse1", "isSafeDoorDealAlarm", "isInput4NocheckCur",
};

IOSpecialFeaturesDialog::IOSpecialFeaturesDialog(QWidget* parent)
    : QDialog(parent)
{
    _title = makeTitle(this, tr("厂家参数"));

    const QString countCaptions[kCounts] = {
        tr("开始检测后忽略的周期数"),
        tr("停止检测后达到触发次数后提示"),
        tr("模腔检测OK达到次数后报警提示"),
        tr("屏蔽顶针信号的周期数"),
    };
    auto* list = new QVBoxLayout;
    list->setSpacing(kListSpacing);
    list->addWidget(_title, 0, Qt::AlignHCenter);
    for (const QString& caption : countCaptions) {
        // The field's range is 0..kCountMax, and the unit text comes from row kRowTimes.
        auto* box = new EditBox(0, kCountMax, this, caption, lanStr(kRowTimes), 0, 1);
        box->setSampleMode();
        // A long unit ("раз") would leave no room for "100".
        const QFontMetrics metrics(box->field()->font());
        // The field needs the width of "100", plus the width of the unit, plus kFieldRoom. If it
        // is already wider it keeps its width.
        const int needed = metrics.horizontalAdvance(QString::number(kCountMax))
                           + metrics.horizontalAdvance(lanStr(kRowTimes)) + kFieldRoom;
        box->field()->setFixedWidth(std::max(box->field()->width(), needed));
        _counts.append(box);
        list->addWidget(box);
    }

    const QString switchCaptions[kSwitches] = {
        tr("成品NG时，开关安全门后直接跳过，并复检模腔"),
        tr("模腔NG时输出，并定时解除"),
        tr("先开安全门才能解除警报"),
        tr("不检测此模信号解除"),
    };
    for (const QString& caption : switchCaptions)
        _switches.append(new CheckBox(this, caption));
    _safetyDoor = new CheckBox(this, tr("安全门开/关"));

    // Switch 0 sits under the counts, switches 1..3 form the left column and the safety-door box
    // stands alone on the right.
    list->addWidget(_switches.at(0));
    auto* left = new QVBoxLayout;
    left->setSpacing(kListSpacing);
    for (int i = 1; i < kSwitches; ++i)
        left->addWidget(_switches.at(i));
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->setSpacing(kListSpacing);
    right->addWidget(_safetyDoor);
    right->addStretch();
    auto* row = new QHBoxLayout;
    row->setSpacing(kListSpacing);
    row->addLayout(left);
    row->addStretch();
    row->addLayout(right);
    list->addLayout(row);
    list->addStretch();

    settingsdialog::layOut(this, list, tr("确定"), tr("取消"));
    setFixedWidth(kWidth);
}

void IOSpecialFeaturesDialog::init(QJsonObject json)
{
    for (int i = 0; i < kCounts; ++i)
        _counts.at(i)->setValue(intOf(json, kCountKeys[i]));
    for (int i = 0; i < kSwitches; ++i)
        _switches.at(i)->setValue(intOf(json, kSwitchKeys[i]));
    // A missing "trigIn" gives an empty array, and at() past the end gives an undefined value, so
    // the box then reads 0.
    _safetyDoor->setValue(json.value(kTrigIn).toArray().at(kSafetyDoorInput).toInt(0));
}

void IOSpecialFeaturesDialog::save(QJsonObject& json) const
{
    for (int i = 0; i < kCounts; ++i)
        json.insert(QLatin1String(kCountKeys[i]), _counts.at(i)->value());
    for (int i = 0; i < kSwitches; ++i)
        json.insert(QLatin1String(kSwitchKeys[i]), _switches.at(i)->value());
    // Example: [1] becomes [1, 0] before element 1 is replaced; a missing array becomes [0, 0].
    // Other elements keep their values.
    QJsonArray polarities = json.value(kTrigIn).toArray();
    // A short or missing array grows to reach the safety door's element.
    while (polarities.size() <= kSafetyDoorInput)
        polarities.append(0);
    polarities.replace(kSafetyDoorInput, _safetyDoor->value());
    // The array was taken as a copy, so it has to be written back for the change to reach json.
    json.insert(kTrigIn, polarities);
}
