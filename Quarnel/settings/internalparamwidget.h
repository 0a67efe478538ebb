#pragma once

#include <QtCore/QJsonObject>
#include <QtWidgets/QDialog>

class EditBox;
class QLabel;

// Defaults and slider maxima of the defect check's sensitivity and alarm
// area ("internalparam"), given to new defect ROIs. The two minimum boxes are
// kept hidden at 0.
class InternalParamWidget : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kSensitivityMax = 255;
    static constexpr int kAreaMax = 99999;
    static constexpr int kBoxWidth = 520;
    enum Box { SensitivityDefault, SensitivityMin, SensitivityMax, AreaDefault, AreaMin, AreaMax, kBoxes };

    explicit InternalParamWidget(QWidget* parent);

    // Values beyond a box's range are clamped; a missing member reads as 0;
    // both minima show 0 whatever is stored.
    void init(QJsonObject json);
    // Replaces "internalparam" by the six box values.
    void save(QJsonObject& json) const;

    EditBox* box(Box which) const { return _boxes[which]; }
    QLabel* sensitivityLabel() const { return _sensitivityLabel; }
    QLabel* areaLabel() const { return _areaLabel; }

public slots:
    // Stays open with a message while a default lies outside its range.
    void accept() override;

private:
    EditBox* _boxes[kBoxes] = {};
    QLabel* _sensitivityLabel;
    QLabel* _areaLabel;
};
