#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QSlider>
#include <QtWidgets/QWidget>

#include <functional>

#include "systemactions.h"

class Edit;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QTimeEdit;

// An IPv4 address as four touch fields of 0 to 255 with a caption. Reports the
// joined address on every change.
class EditIP : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 80;
    static constexpr int kFontPixels = 30;
    static constexpr int kCaptionWidth = 160;
    static constexpr int kFieldWidth = 80;
    static constexpr int kFieldHeight = 50;

    // Mode 0: the keypad opens in this editor's parent; mode 1: in the network
    // settings dialog. Other modes behave as mode 0.
    EditIP(QString const& caption, int mode, QWidget* parent);

    void setAddress(QString const& address);
    QString getAddress();
    void setGeometry(int x, int y, int w, int h);
    void setTitleColor(QColor const& color);
    Edit* field(int index) const { return _fields[index]; }
    QLabel* caption() const { return _caption; }

signals:
    void textchange(QString const& address);

public slots:
    void SlotPressDot_0();
    void SlotPressDot_1();
    void SlotPressDot_2();

private:
    void nextFieldAfterDot(int index);

    QLabel* _caption;
    QLabel* _dots[3];
    Edit* _fields[4];
    QHBoxLayout* _layout;
    QColor _titleColor = Qt::yellow;
    QString _address;
};

// An address editor's caption in the network dialogs: longer translations
// ("Default gateway:") take two lines in a smaller font instead of running
// into the first field.
void fitEditIPCaption(EditIP* editor);

// A date editor and a time editor with a caption, and the act that sets the
// system clock from them.
class EditDateTime : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 80;
    static constexpr int kFontPixels = 30;
    static constexpr int kArrowPixels = 60;

    EditDateTime(QString const& caption, QWidget* parent);

    // Loads the current date and time into the editors.
    void ShowDateTime();
    // Sets the system and hardware clock from the editors, off this thread
    // (SystemActions::changeClockOffThread): the screen stays live while
    // "date" and "hwclock" run. `done` gets what was achieved, on this
    // thread, unless the editor is gone by then; the caller tells the user.
    void setSysDateTime(std::function<void(SystemActions::ClockSet)> done);

    QDateEdit* dateEdit() const { return _dateEdit; }
    QTimeEdit* timeEdit() const { return _timeEdit; }
    QLabel* caption() const { return _caption; }

private:
    QDateEdit* _dateEdit;
    QTimeEdit* _timeEdit;
    QLabel* _caption;
    QDateTime _dateTime;
};

// A styled horizontal slider that jumps to where it is released.
class C_Slider : public QSlider
{
    Q_OBJECT

public:
    explicit C_Slider(QWidget* parent);

signals:
    void cChgValue(int value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
