#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtWidgets/QAbstractSlider>

class ColorButton;
class Edit;

// The parameter slider of the camera view, drawn from the UI pictures: caption,
// value box, "- 1", track with handle, "+ 1". Dragging the handle, the repeating
// keys and typing a number into the value box all change the value.
class Slider : public QAbstractSlider
{
    Q_OBJECT

public:
    static constexpr int kCaptionWidth = 120;
    static constexpr int kBoxX = 135;
    static constexpr int kBoxWidth = 100;
    static constexpr int kBoxTapWidth = 80;  // the left part of the box opens the keypad
    static constexpr int kMinusX = 240;
    static constexpr int kTrackX = 315;
    static constexpr int kReserved = 395;  // everything in the row but the track
    static constexpr int kHandleWidth = 10;
    static constexpr int kGrip = 20;  // pixels beside the handle that still take it
    static constexpr int kFontPixels = 30;
    static constexpr int kKeyWidth = 70;
    static constexpr int kKeyHeight = 41;

    Slider(int minimum, int maximum, int pageStep, int value, QWidget* parent,
           QString const& caption);

    // New parameter: range, page step, value and caption; ends any drag.
    void Reset(int minimum, int maximum, int pageStep, int value, QString const& caption);

    int trackLength() const { return _trackLength; }
    int fillStart() const { return _fillStart; }
    int usableWidth() const { return _usableWidth; }
    QRect handleRect() const { return QRect(_handleX, _handleY, _handleW, _handleH); }
    // Where the caption and the value are painted, and in which font.
    QRect captionRect() const { return QRect(0, 0, kCaptionWidth, height()); }
    QRect valueRect() const { return QRect(kBoxX, 3, kBoxWidth, height() - 6); }
    QFont textFont() const;
    ColorButton* plusButton() const { return _plus; }
    ColorButton* minusButton() const { return _minus; }
    Edit* valueEdit() const { return _edit; }

public slots:
    void Add();
    void Sub();
    // The typed number; a text that is no number gives 0.
    void SetText(QString const& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void endDrag();

    ColorButton* _plus;
    ColorButton* _minus;
    Edit* _edit;
    int _trackLength = 0;
    int _fillStart = 0;
    int _usableWidth = 0;
    int _handleX = 0;
    int _handleY = 0;
    int _handleW = 0;
    int _handleH = 0;
    int _pressX = -1;
    int _pressY = -1;
};
