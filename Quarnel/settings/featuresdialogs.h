#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QVector>
#include <QtWidgets/QDialog>

class CheckBox;
class EditBox;
class QLabel;

// Display and behaviour switches an operator rarely changes ("厂家参数" of
// the advanced page). Filled from and written into the working copy's JSON
// form; each box is one top-level 0/1 key.
class SpecialFeaturesDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kSwitches = 13;
    // Keys in the order of the layout: the top box, the left column (6), the
    // right column (6).
    static const char* const kKeys[kSwitches];

    explicit SpecialFeaturesDialog(QWidget* parent);

    // A missing key reads as 0.
    void init(QJsonObject json);
    // Writes the thirteen keys; everything else in the object stays.
    void save(QJsonObject& json) const;

    CheckBox* box(int index) const { return _boxes.at(index); }
    QLabel* titleLabel() const { return _title; }

private:
    QVector<CheckBox*> _boxes;
    QLabel* _title;
};

// Cycle counts and safety-door and alarm options of the machine I/O
// ("厂家参数" of the I/O page). The safety-door box is element 1 of the input
// polarities "trigIn".
class IOSpecialFeaturesDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 800;
    static constexpr int kCounts = 4;
    static constexpr int kCountMax = 100;
    static constexpr int kSwitches = 4;
    static constexpr int kSafetyDoorInput = 1;
    static const char* const kCountKeys[kCounts];
    // The box under the counts, then the left column.
    static const char* const kSwitchKeys[kSwitches];

    explicit IOSpecialFeaturesDialog(QWidget* parent);

    // A missing key reads as 0; counts beyond 0..100 are clamped.
    void init(QJsonObject json);
    // Writes its keys and only element 1 of "trigIn".
    void save(QJsonObject& json) const;

    EditBox* countBox(int index) const { return _counts.at(index); }
    CheckBox* switchBox(int index) const { return _switches.at(index); }
    CheckBox* safetyDoorBox() const { return _safetyDoor; }
    QLabel* titleLabel() const { return _title; }

private:
    QVector<EditBox*> _counts;
    QVector<CheckBox*> _switches;
    CheckBox* _safetyDoor;
    QLabel* _title;
};
