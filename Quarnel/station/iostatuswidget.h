#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QPaintEvent;
class ZoReDavoro;

// The strip along the bottom of the main screen: a lamp per machine input
// and output that matters in the machine mode, with the channel names, the
// disk icon while result images go to a USB stick, the last cycle time with
// the date and time, and the account button. It has no background: it draws
// over the camera views and repaints with the main window. One per main
// window (`ZoReDavoro::ioStatusWidget`).
class IOStatusWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 180;
    static constexpr int kLampW = 70;
    static constexpr int kLampH = 80;
    static constexpr int kLampStep = 75;
    static constexpr int kNameW = 70;
    static constexpr int kNameH = 18;
    static constexpr int kNamePixels = 16;
    // A name that needs two lines grows its box upwards over the lamp's foot.
    static constexpr int kTwoLineNameH = 34;
    static constexpr int kCyclePixels = 28;
    static constexpr int kMinCyclePixels = 16;

    // One lamp: its channel, whether it shows the "on" picture, its box.
    struct Lamp
    {
        bool isOutput = false;
        int channel = 0;
        bool on = false;
        QRect box;
    };
    // One text the strip paints, with the font it is painted in.
    struct Text
    {
        QString what;  // "input 1 name", "cycle time" ...
        QFont font;
        QColor color;
        QRect box;
        int flags = 0;
        QString text;
    };
    // What a repaint draws now: the current words, parameters and cycle time.
    struct Picture
    {
        QVector<Lamp> lamps;
        QVector<Text> texts;
        QRect disk;  // null while no stick takes copies
    };

    explicit IOStatusWidget(ZoReDavoro* window);

    // The account button of the accounts subsystem, handed over by start-up:
    // placed at (700, 100), 200 x 75, shown as showhideAccount last said.
    void setAccountButton(QWidget* button);
    void showhideAccount(bool show);

    Picture picture() const;

    // The account button; null until start-up hands it over.
    QPointer<QWidget> btnAccount;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZoReDavoro* _window;
    bool _accountShown = true;
    QPixmap _disk;
};
