/*
 * Edits the "internalparam" object of a JSON settings set through six numeric boxes: a default, a
 * minimum and a maximum for the defect sensitivity (0..255) and for the alarm area (0..99999).
 * init fills the boxes and save writes them back, both by walking kMembers. accept checks each
 * default against its minimum and maximum before closing.
 */
#include "internalparamwidget.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include "dialog.h"
#include "editbox.h"
#include "miscfunc.h"
#include "settingsdialog.h"

namespace {

constexpr int kLabelPixels = 35;
constexpr int kSectionGap = 10;
const char kLabelSheet[] = "QLabel{  color:cyan;}";
const QLatin1String kInternalParam("internalparam");

// Pairs a box with its JSON key; init and save both walk kMembers, so a box left out of it is
// neither loaded nor stored.
struct Member
{
    InternalParamWidget::Box box;
    const char* key;
};
const Member kMembers[] = {
    {InternalParamWidget::SensitivityDefault, "defectSensitivity"},
    {InternalParamWidget::SensitivityMin, "defectSensitivityMin"},
    {InternalParamWidget::SensitivityMax, "defectSensitivityMax"},
    {InternalParamWidget::AreaDefault, "defectArea"},
    {InternalParamWidget::AreaMin, "defectAreaMin"},
    {InternalParamWidget::AreaMax, "defectAreaMax"},
};

}  // namespace

InternalParamWidget::InternalParamWidget(QWidget* parent)
    : QDialog(parent)
{
    QFont labelFont = font();
    labelFont.setPixelSize(kLabelPixels);
    // Builds one section heading; its height is the text height of the 35-pixel font plus 10
    // pixels.
    const auto sectionLabel = [this, &labelFont](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setFont(labelFont);
        label->setStyleSheet(QLatin1String(kLabelSheet));
        label->setFixedHeight(textHeight(labelFont) + 10);
        return label;
    };
    // Creates a box ranging 0..maximum and records it in _boxes under `which`, the slot that init,
    // save, accept and box() read.
    const auto makeBox = [this](Box which, int maximum, const QString& caption) {
        auto* box = new EditBox(0, maximum, this, caption, QString(), 0, 1);
        box->setSampleMode();
        // Room for the caption in every language; the sample layout alone
        // leaves it 120 pixels.
        box->setFixedWidth(kBoxWidth);
        _boxes[which] = box;
        return box;
    };

    auto* list = new QVBoxLayout;
    _sensitivityLabel = sectionLabel(tr("缺陷检测：灵敏度"));
    list->addWidget(_sensitivityLabel);
    list->addWidget(makeBox(SensitivityDefault, kSensitivityMax, tr("默认值")));
    list->addWidget(makeBox(SensitivityMin, kSensitivityMax, tr("最小值")));
    list->addWidget(makeBox(SensitivityMax, kSensitivityMax, tr("最大值")));
    list->addSpacing(kSectionGap);
    _areaLabel = sectionLabel(tr("缺陷检测：报警面积"));
    list->addWidget(_areaLabel);
    list->addWidget(makeBox(AreaDefault, kAreaMax, tr("默认值")));
    list->addWidget(makeBox(AreaMin, kAreaMax, tr("最小值")));
    list->addWidget(makeBox(AreaMax, kAreaMax, tr("最大值")));
    // The hidden minima are still saved and still checked by accept; init keeps them at 0.
    _boxes[SensitivityMin]->hide();
    _boxes[AreaMin]->hide();

    auto* content = new QHBoxLayout;
    content->addLayout(list);
    settingsdialog::layOut(this, content, tr("确定"), tr("取消"));
}

void InternalParamWidget::init(QJsonObject json)
{
    const QJsonObject internal = json.value(kInternalParam).toObject();
    for (Box b : {SensitivityDefault, SensitivityMin, SensitivityMax})
        _boxes[b]->setRange(0, kSensitivityMax);
    for (Box b : {AreaDefault, AreaMin, AreaMax})
        _boxes[b]->setRange(0, kAreaMax);
    for (const Member& m : kMembers) {
        const bool minimum = m.box == SensitivityMin || m.box == AreaMin;
        _boxes[m.box]->setValue(minimum ? 0 : internal.value(QLatin1String(m.key)).toInt(0));
    }
}

void InternalParamWidget::save(QJsonObject& json) const
{
    QJsonObject internal;
    for (const Member& m : kMembers)
        internal.insert(QLatin1String(m.key), _boxes[m.box]->value());
    json.insert(kInternalParam, internal);
}

void InternalParamWidget::accept()
{
    const int sensitivity = _boxes[SensitivityDefault]->value();
    const int area = _boxes[AreaDefault]->value();
    QString fault;
    // Example: a sensitivity default of 200 with a maximum of 150 fails here. The area is only
    // checked once the sensitivity passes, so only one message is shown at a time.
    if (sensitivity < _boxes[SensitivityMin]->value() || _boxes[SensitivityMax]->value() < sensitivity)
        fault = tr("灵敏度设置出错，请重新设置");
    else if (area < _boxes[AreaMin]->value() || _boxes[AreaMax]->value() < area)
        fault = tr("报警面积设置出错，请重新设置");
    if (fault.isEmpty()) {
        QDialog::accept();
        return;
    }
    // The message box has no parent and runs modally; the dialog itself is neither accepted nor
    // rejected.
    WarnBox box(nullptr);
    box.setText(fault);
    box.exec();
}
