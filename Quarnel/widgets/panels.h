#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "dialog.h"

class ColorButton;
class QLabel;
class QPushButton;
class QSlider;
class QTextBrowser;
class QTimer;

// A small modal "please wait" whose dots grow once a second. The dot count is
// shared by every wait dialog of the process.
class WaitDialog : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;
    static constexpr int kTickMs = 1000;

    explicit WaitDialog(QWidget* parent);

    QLabel* label() const { return _label; }
    // The shared count of dots last shown (2 before any dialog ticked).
    static int dotCount();

private:
    QLabel* _label;
    QString _text;
};

// A framed read-only text panel with a close button in its top right corner.
class TextShowWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 560;
    static constexpr int kHeight = 300;

    explicit TextShowWidget(QWidget* parent);

    QTextBrowser* textBrowser() const { return _text; }
    QPushButton* closeButton() const { return _close; }

signals:
    void sigHideWidget();

private:
    QTextBrowser* _text;
    QPushButton* _close;
};

// The camera view's tool strip: grid on/off, and while the grid is on, zoom
// out, actual size and zoom in. Folds up whenever it is hidden or reset.
class GridWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kButtonSize = 70;

    explicit GridWidget(QWidget* parent);

    void reset();
    bool isGridShown() const { return _gridShown; }

signals:
    // -1 zoom out, 0 actual size, 1 zoom in.
    void sigGridChange(int change);
    void sigReset();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    bool _gridShown = false;
};

// A slider for a decimal value (slider steps = value x scale) with a green
// value label and a button that hides or shows the slider. Falls back to its
// minimum after 30 s without a change.
class FloatSlider : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFallBackMs = 30000;
    static constexpr int kButtonWidth = 25;
    static constexpr int kButtonHeight = 35;

    explicit FloatSlider(QWidget* parent);

    void setValue(float value);
    float value() const { return _value; }
    // Slider steps per unit of value; the owner sets it (the zoom: 100).
    void setScale(float scale) { _scale = scale; }
    float scale() const { return _scale; }
    void setToMinValue();
    // Restarts the fall-back to the minimum.
    void startTimer();

    QSlider* slider() const { return _slider; }
    QLabel* valueLabel() const { return _label; }
    QPushButton* hideButton() const { return _button; }
    QTimer* fallBackTimer() const { return _timer; }

signals:
    void updateValue(float value);

public slots:
    void updateLabel(int position);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setButtonIcon(const QString& picture);

    QSlider* _slider;
    QLabel* _label;
    QPushButton* _button;
    QTimer* _timer;
    float _value = 1.0f;
    float _scale = 1.0f;
};
