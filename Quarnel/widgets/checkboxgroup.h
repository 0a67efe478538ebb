#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

class CheckBox;
class ColorButton;
class QButtonGroup;
class QLabel;
class QListWidget;

// A master check box beside rows of up to four child boxes, read from and
// written back to JSON ({"textName", "objectName", "value", "childs": [...]}).
// The master is checked exactly when some child is; ticking it sets them all.
class CheckBoxGroup : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kChildrenPerRow = 4;
    static constexpr int kMasterWidth = 300;
    static constexpr int kChildWidth = 250;

    CheckBoxGroup(QJsonObject group, QWidget* parent);

    // Adds "childs", "textName", "objectName" and "value" to `group`.
    void save(QJsonObject& group);
    // {"<master object name>": {"<child object name>": bool, ...}}; children
    // not named keep their state.
    void init(QJsonObject selection);

    CheckBox* masterBox() const { return _master; }
    QList<CheckBox*> childBoxes() const { return _children; }

public slots:
    void toggleAllCheckBoxes(int state);
    void updateMasterCheckBox();

private:
    CheckBox* _master;
    QList<CheckBox*> _children;
};

// Picks the data to export: item boxes in rows of four under a master box that
// stands for all of them (checked, unchecked or partly checked).
class ExportDataSelectDlg : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kItemsPerRow = 4;

    ExportDataSelectDlg(QStringList items, QString caption, QWidget* parent);

    // All items: the caption alone; some: their texts in order; none: empty.
    QStringList getResult();
    void updateMainCheckState();
    // A test's prompt script answers a Selection request in place of a
    // touch: its chosen texts are ticked (the caption ticks all), result 1
    // then presses "导出", anything else "退出".
    int exec() override;

    CheckBox* masterBox() const { return _master; }
    QVector<CheckBox*> itemBoxes() const { return _items; }
    ColorButton* exportButton() const { return _export; }
    ColorButton* exitButton() const { return _exit; }

private:
    void tryExport();

    CheckBox* _master;
    QVector<CheckBox*> _items;
    ColorButton* _export;
    ColorButton* _exit;
};

// A captioned row of radio buttons; the n-th text's button has the id n.
class RadioButtonGroup : public QWidget
{
    Q_OBJECT

public:
    RadioButtonGroup(QString caption, QStringList texts, QWidget* parent);

    // Clicks the button as a tap would (the id must be one of the buttons').
    void setValue(int id);
    // The checked button's id, -1 while none is.
    int getValue() const;

    QButtonGroup* buttonGroup() const { return _group; }

signals:
    void idClicked(int id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* _label;
    QButtonGroup* _group;
};

// A combo box whose drop-down list holds check boxes.
class MulCheckbox : public QComboBox
{
    Q_OBJECT

public:
    static constexpr int kItemWidth = 200;

    explicit MulCheckbox(QWidget* parent);

    void addChkItem(QString const& text, bool checked);
    QListWidget* listWidget() const { return _list; }

private:
    QListWidget* _list;
};
