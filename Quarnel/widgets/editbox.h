#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include "edit.h"

class ColorButton;
class EditBox;
class EditTempBox;
class QHBoxLayout;

// The field of an EditBox: the keypad's digits build the box's integer value,
// not the text, which only shows it. An optional unit follows the number.
class EditParam : public Edit
{
    Q_OBJECT

public:
    static constexpr int kUnitPixels = 27;
    static constexpr int kUnitHeight = 50;

    EditParam(int type, QString unit, EditBox* box);

    void addValue(QString key, bool replace) override;
    void deleteValue(bool& replace) override;

    QLabel* unitLabel() const { return _unit; }

public slots:
    void ChangeLabelP(QString text);

private:
    EditBox* _box;
    QLabel* _unit = nullptr;
    int _unitPixels = kUnitPixels;
};

// A captioned integer editor: caption, -5, -1, field, +1, +5. With type 2 the
// value is shown divided by the divisor (divisor 10: one decimal place).
class EditBox : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFontPixels = 27;
    static constexpr int kHeight = 50;
    static constexpr int kKeyWidth = 125;
    static constexpr int kFieldWidth = 145;
    static constexpr int kSpacing = 10;
    static constexpr int kSampleCaptionWidth = 120;
    static constexpr int kSampleKeyWidth = 90;
    static constexpr int kSampleFieldWidth = 100;

    EditBox(int minimum, int maximum, QWidget* parent, QString const& caption, QString unit,
            int type, int divisor);

    // Stores the value; with the use-zero flag it is only shown, otherwise
    // CheckRange clamps, shows and signals it.
    Q_INVOKABLE void setValue(int value);
    // Stores and shows the value, without clamping or signal.
    Q_INVOKABLE void setInputValue(int value);
    // Only stored; the value meets them at the next CheckRange.
    void setRange(int minimum, int maximum);
    // 0 is then accepted below the minimum.
    void setUse0(bool use);
    void setTextPixelSize(int pixels);
    void setSampleMode();

    int minimum() const { return _min; }
    int maximum() const { return _max; }
    bool use0() const { return _use0; }
    int divisor() const { return _divisor; }
    EditParam* field() const { return _edit; }
    QLabel* captionLabel() const { return _caption; }
    ColorButton* addOneKey() const { return _addOne; }
    ColorButton* subOneKey() const { return _subOne; }
    ColorButton* addFiveKey() const { return _addFive; }
    ColorButton* subFiveKey() const { return _subFive; }

    Q_INVOKABLE int value() const { return _value; }
    // Shows the value in the field as the type says.
    void setValue();
    Q_INVOKABLE void setText(QString const& text);
    Q_INVOKABLE int getType() const { return _type; }
    Q_INVOKABLE void setSampleShow();
    Q_INVOKABLE void setLabelColor(QColor color);

signals:
    // After every CheckRange, also when the value stayed the same.
    void valueChanged(int value);

public slots:
    void AddOne();
    void SubOne();
    void AddFive();
    void SubFive();
    void CheckRange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void step(int delta);

    EditParam* _edit;
    ColorButton* _addOne;
    ColorButton* _subOne;
    ColorButton* _addFive;
    ColorButton* _subFive;
    QLabel* _caption;
    QHBoxLayout* _layout;
    int _min;
    int _max;
    int _value = 0;
    bool _use0 = false;
    int _divisor;
    int _type;
};

// The check box of the settings screens: yellow 28 px caption, 32 x 32
// indicator drawn from "./images/check.png".
class CheckBox : public QCheckBox
{
    Q_OBJECT

public:
    static constexpr int kFontPixels = 28;
    static constexpr int kIndicatorPixels = 32;

    CheckBox(QWidget* parent, QString const& caption);

    int value() const { return isChecked() ? 1 : 0; }
    void setValue(int value) { setChecked(value != 0); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A field of an EditTempBox: the keypad's digits build the box's minimum or
// maximum setting, whichever this field is.
class EditTempParam : public Edit
{
    Q_OBJECT

public:
    static constexpr int kUnitPixels = 27;

    EditTempParam(int type, QString unit, EditTempBox* box);

    void addValue(QString key, bool replace) override;
    QLabel* unitLabel() const { return _unit; }

signals:
    // Its own, ahead of Edit::focusOut; the box listens to this one.
    void focusOut();

public slots:
    void ChangeLabelP(QString text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    EditTempBox* _box;
    QLabel* _unit = nullptr;
    int _unitPixels = kUnitPixels;
};

// A minimum and maximum setting around a shown current value.
class EditTempBox : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFontPixels = 27;
    static constexpr int kLabelWidth = 135;
    static constexpr int kFieldWidth = 150;
    static constexpr int kHeight = 50;

    // The third and fourth numbers are accepted and not used.
    EditTempBox(int lower, int upper, int, int, QWidget* parent, QString const& caption,
                QString unit, int type, int divisor);

    void setValue(int value);
    int value() const { return _value; }
    // Whether the current value lies within the two settings.
    bool judgeValue() const;
    void setValueRange(int minimum, int maximum);
    void setValueRange();
    void setMinValue(int minimum);
    void setMaxValue(int maximum);
    int getMinValue() const { return _minSetting; }
    int getMaxValue() const { return _maxSetting; }
    bool checkFocus(QLineEdit* field) const { return field == _maxEdit; }

    QLabel* captionLabel() const { return _caption; }
    QLabel* valueLabel() const { return _valueLabel; }
    EditTempParam* minField() const { return _minEdit; }
    EditTempParam* maxField() const { return _maxEdit; }

public slots:
    void CheckRange();

private:
    void showSetting(Edit* field, int setting);

    QLabel* _caption;
    QHBoxLayout* _layout;
    int _lower;
    int _upper;
    int _value = 0;
    int _divisor;
    int _type;
    EditTempParam* _maxEdit;
    EditTempParam* _minEdit;
    int _minSetting = 0;
    int _maxSetting = 0;
    QLabel* _valueLabel;
};

// A zoom stepper: caption, zoom-out key, field of 1 to 300, zoom-in key.
class EditAutoFocusBox : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFontPixels = 27;
    static constexpr int kMinZoom = 1;
    static constexpr int kMaxZoom = 300;

    EditAutoFocusBox(QString caption, QWidget* parent);

    // Flag 1 relabels the minus key, flag 2 the plus key (both: 3).
    void setBtnText(int flags, QString minusText, QString plusText);
    Edit* field() const { return _edit; }

signals:
    // type -1 minus key, 1 plus key, 0 the field lost the focus.
    void ValueChange(int type, int value);

private:
    Edit* _edit;
};

// A picture, scaled to the label, that reports left-button presses.
class Label : public QLabel
{
    Q_OBJECT

public:
    Label(QWidget* parent, QPixmap pixmap);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
