/*
 * Builds four check and radio widgets from Qt parts. CheckBoxGroup turns a JSON group object into
 * a master box and rows of child boxes, keeps the master ticked exactly when some child is, writes
 * the same shape back in save() and applies a per-master selection in init(). ExportDataSelectDlg
 * keeps a master box in step with its item boxes through updateMainCheckState(), and its exec()
 * can take its answer from a PromptHook in place of showing itself. RadioButtonGroup numbers its
 * radio buttons in text order, and MulCheckbox lists check boxes as item widgets of a list widget
 * that also serves as the combo's model.
 */
#include "checkboxgroup.h"

#include <QtCore/QJsonArray>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

#include <memory>

#include "colorbutton.h"
#include "dialog.h"
#include "prompthook.h"
#include "editbox.h"

namespace {

const char kKeyText[] = "textName";
const char kKeyObject[] = "objectName";
const char kKeyValue[] = "value";
const char kKeyChilds[] = "childs";

const char kExportSheet[] =
    "QDialog {   border-image: url(./images/background.png)}"
    "QCheckBox {   font-size: 24px;   color: yellow;   height: 50px;}"
    "QPushButton {   font-size: 24px;   color: white;   height: 50px;}";

}  // namespace

CheckBoxGroup::CheckBoxGroup(QJsonObject group, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);

    _master = new CheckBox(this, group.value(QLatin1String(kKeyText)).toString());
    _master->setObjectName(group.value(QLatin1String(kKeyObject)).toString());
    _master->setFixedWidth(kMasterWidth);
    outer->addWidget(_master, 0, Qt::AlignTop);

    auto* rows = new QVBoxLayout;
    QHBoxLayout* row = nullptr;
    const QJsonArray childs = group.value(QLatin1String(kKeyChilds)).toArray();
    for (const QJsonValue& element : childs) {
        const QJsonObject child = element.toObject();
        // A new row layout starts before the 1st, 5th, 9th child and so on: six children give a
        // row of four and a row of two. The first pass always creates a row, so row is non-null
        // when the box is added at the end of the loop.
        if (_children.size() % kChildrenPerRow == 0) {
            row = new QHBoxLayout;
            row->setSpacing(5);
            rows->addLayout(row);
        }
        auto* box = new CheckBox(this, child.value(QLatin1String(kKeyText)).toString());
        box->setObjectName(child.value(QLatin1String(kKeyObject)).toString());
        box->setFixedWidth(kChildWidth);
        // Only a JSON bool counts; 1 or "true" read as unticked.
        box->setChecked(child.value(QLatin1String(kKeyValue)).toBool(false));
        _children.append(box);
        connect(box, &QCheckBox::stateChanged, this, &CheckBoxGroup::updateMasterCheckBox);
        row->addWidget(box);
    }
    // row stays null when "childs" is missing or empty; then only the master is shown.
    if (row)
        row->addStretch();
    rows->addStretch();
    rows->setSpacing(20);
    outer->addLayout(rows);
    outer->addStretch();
    outer->setSpacing(20);
    outer->setContentsMargins(70, 5, 5, 5);
    // The widget's size is fixed to what the layout asks for, so the rows do not stretch with the
    // parent.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // Each child was ticked before its stateChanged was connected, so the master is derived here
    // once from the loaded children.
    updateMasterCheckBox();
    connect(_master, &QCheckBox::stateChanged, this, &CheckBoxGroup::toggleAllCheckBoxes);
}

// The value stored for the group is the master's own checked state, that is whether any child is
// ticked.
void CheckBoxGroup::save(QJsonObject& group)
{
    QJsonArray childs;
    for (CheckBox* box : qAsConst(_children)) {
        QJsonObject child;
        child.insert(QLatin1String(kKeyText), box->text());
        child.insert(QLatin1String(kKeyObject), box->objectName());
        child.insert(QLatin1String(kKeyValue), box->isChecked());
        childs.append(child);
    }
    group.insert(QLatin1String(kKeyChilds), childs);
    group.insert(QLatin1String(kKeyText), _master->text());
    group.insert(QLatin1String(kKeyObject), _master->objectName());
    group.insert(QLatin1String(kKeyValue), _master->isChecked());
}

void CheckBoxGroup::init(QJsonObject selection)
{
    // Only an entry under the master's object name applies; children whose name is absent keep
    // their state, and a non-bool value unticks. Each change reaches updateMasterCheckBox through
    // the child's stateChanged.
    if (!selection.contains(_master->objectName()))
        return;
    const QJsonObject states = selection.value(_master->objectName()).toObject();
    for (CheckBox* box : qAsConst(_children)) {
        if (states.contains(box->objectName()))
            box->setChecked(states.value(box->objectName()).toBool(false));
    }
}

void CheckBoxGroup::toggleAllCheckBoxes(int state)
{
    // Each child that changes state runs updateMasterCheckBox, which leaves the master matching
    // the children; with no children the master keeps the state the user gave it.
    const QSignalBlocker blocker(_master);
    for (CheckBox* box : qAsConst(_children))
        box->setChecked(state == Qt::Checked);
}

void CheckBoxGroup::updateMasterCheckBox()
{
    // Without the blocker, ticking the first child of an all-unticked group would tick the master,
    // whose stateChanged would run toggleAllCheckBoxes and tick every child.
    const QSignalBlocker blocker(_master);
    bool any = false;
    for (CheckBox* box : qAsConst(_children))
        any = any || box->isChecked();
    _master->setChecked(any);
}

ExportDataSelectDlg::ExportDataSelectDlg(QStringList items, QString caption, QWidget* parent)
    : QDialog(parent)
{
    // Goes tri-state the first time some but not all items are ticked.
    _master = new CheckBox(this, caption);

    auto* itemsLayout = new QVBoxLayout;
    itemsLayout->setContentsMargins(30, 10, 0, 0);
    QHBoxLayout* row = nullptr;
    for (const QString& text : qAsConst(items)) {
        if (_items.size() % kItemsPerRow == 0) {
            row = new QHBoxLayout;
            itemsLayout->addLayout(row);
        }
        auto* box = new CheckBox(this, text);
        // toggled fires on item ticks, whether they come from a touch or from setChecked in
        // exec().
        connect(box, &QCheckBox::toggled, this, &ExportDataSelectDlg::updateMainCheckState);
        _items.append(box);
        row->addWidget(box);
    }

    // Item signals are blocked so the master is recomputed once after the loop rather than after
    // every item. Whatever state the click left on the master, updateMainCheckState then sets it
    // from the items, here all ticked or all unticked.
    connect(_master, &QCheckBox::clicked, this, [this](bool checked) {
        for (CheckBox* box : qAsConst(_items)) {
            const QSignalBlocker blocker(box);
            box->setChecked(checked);
        }
        updateMainCheckState();
    });

    _export = new ColorButton(tr("导出"), this, 3);
    _exit = new ColorButton(tr("退出"), this, 3);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->addWidget(_export);
    buttons->addWidget(_exit);
    connect(_exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(_export, &QPushButton::clicked, this, &ExportDataSelectDlg::tryExport);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_master);
    layout->addLayout(itemsLayout);
    layout->addSpacing(20);
    layout->addLayout(buttons);

    setStyleSheet(QLatin1String(kExportSheet));
    // Frameless and kept above other windows.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

int ExportDataSelectDlg::exec()
{
    PromptHook* hook = PromptHook::current();
    // Without a hook, or with one that shows boxes, the dialog runs modally as usual.
    if (!hook || hook->showsBoxes())
        return QDialog::exec();
    PromptRequest request;
    request.kind = PromptKind::Selection;
    request.text = _master->text();
    for (CheckBox* box : qAsConst(_items))
        request.choices << box->text();
    const PromptAnswer answer = hook->prompt(request);
    // Rejected is the default; only an accepted export click can change it to Accepted.
    setResult(QDialog::Rejected);
    // Naming the caption ticks the master and replays its click, so the lambda ticks every item;
    // otherwise exactly the named items are ticked and the rest unticked, each passing through
    // toggled and updateMainCheckState.
    if (answer.chosen.contains(_master->text())) {
        _master->setCheckState(Qt::Checked);
        emit _master->clicked(true);
    } else {
        for (CheckBox* box : qAsConst(_items))
            box->setChecked(answer.chosen.contains(box->text()));
    }
    if (answer.result == QDialog::Accepted)
        _export->click();
    // reject() runs on every path that did not accept, so the dialog closes with Rejected even
    // when no export was asked for.
    if (result() != QDialog::Accepted)
        reject();
    return result();
}

void ExportDataSelectDlg::tryExport()
{
    // Partly or fully checked both pass; accept() ends exec with Accepted.
    if (_master->checkState() != Qt::Unchecked) {
        accept();
        return;
    }
    // The warning runs modally and is deleted when this function returns; the selection dialog
    // stays open for another choice.
    const auto warning = std::make_unique<WarnBox>(this);
    warning->setText(tr("未选择要导出的文件，请重新选择"));
    warning->exec();
}

QStringList ExportDataSelectDlg::getResult()
{
    // Example: items A, B, C with A and C ticked leave the master partly checked and give {A, C};
    // all three ticked give just the caption.
    switch (_master->checkState()) {
    case Qt::Checked:
        return {_master->text()};
    case Qt::PartiallyChecked: {
        QStringList chosen;
        for (CheckBox* box : qAsConst(_items)) {
            if (box->isChecked())
                chosen << box->text();
        }
        return chosen;
    }
    default:
        return {};
    }
}

void ExportDataSelectDlg::updateMainCheckState()
{
    // An item in the PartiallyChecked state would count in neither tally and so force the partial
    // state.
    int checked = 0;
    int unchecked = 0;
    for (CheckBox* box : qAsConst(_items)) {
        if (box->checkState() == Qt::Checked)
            ++checked;
        else if (box->checkState() == Qt::Unchecked)
            ++unchecked;
    }
    // Keeps the master's state signals quiet while it is set from the items.
    const QSignalBlocker blocker(_master);
    // All checked is asked first: no items count as all of them.
    if (checked == _items.size())
        _master->setCheckState(Qt::Checked);
    else if (unchecked == _items.size())
        _master->setCheckState(Qt::Unchecked);
    else
        _master->setCheckState(Qt::PartiallyChecked);
}

RadioButtonGroup::RadioButtonGroup(QString caption, QStringList texts, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    _label = new QLabel(caption, this);
    _label->setObjectName(QStringLiteral("label"));
    layout->addWidget(_label);
    _group = new QButtonGroup(this);
    // The group's idClicked is passed on unchanged as this widget's own signal.
    connect(_group, &QButtonGroup::idClicked, this, &RadioButtonGroup::idClicked);
    for (const QString& text : qAsConst(texts)) {
        auto* button = new QRadioButton(text, this);
        // The id is the number of buttons already added, so ids run 0, 1, 2 in text order.
        _group->addButton(button, _group->buttons().size());
        layout->addWidget(button);
    }
    layout->addStretch();
}

void RadioButtonGroup::setValue(int id)
{
    // An id with no button is ignored.
    if (QAbstractButton* button = _group->button(id))
        button->click();
}

int RadioButtonGroup::getValue() const
{
    return _group->checkedId();
}

void RadioButtonGroup::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = height();
    // Every button and the caption take the widget's full height; the caption is found by the
    // object name given to _label.
    for (QAbstractButton* button : _group->buttons())
        button->setFixedHeight(h);
    if (auto* label = findChild<QLabel*>(QStringLiteral("label")))
        label->setFixedHeight(h);
}

MulCheckbox::MulCheckbox(QWidget* parent)
    : QComboBox(parent)
{
    setItemDelegate(new QStyledItemDelegate(this));
    _list = new QListWidget(this);
    // The list widget's model serves as the combo's model and the list as its popup view, so each
    // item added to the list is an entry of the combo.
    setModel(_list->model());
    setView(_list);
}

void MulCheckbox::addChkItem(QString const& text, bool checked)
{
    auto* box = new QCheckBox(text, this);
    box->setFixedWidth(kItemWidth);
    box->setChecked(checked);
    // The entry carries no text of its own; what shows is the check box set as its item widget.
    auto* item = new QListWidgetItem(_list);
    _list->setItemWidget(item, box);
}
