#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtWidgets/QDialog>

class ColorButton;
class ComboBox;
class EditDateTime;

// Base of the station's own modal dialogs: white 5 px frame, background
// picture, no window-manager frame. Centres itself on its parent when shown;
// when hidden it ends the edit in progress and takes the digit keypad back.
class Dialog : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

// The message box, 750 x 370, with one confirm button. exec() and show()
// answer through the prompt hook when the installed hook shows no boxes.
class WarnBox : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 750;
    static constexpr int kHeight = 370;
    static constexpr int kTextPixels = 40;

    explicit WarnBox(QWidget* parent);

    void setText(QString const& text);
    QString text() const { return _text; }
    ColorButton* confirmButton() const { return _confirm; }
    // Where and how the message is painted: the upper two thirds, centred.
    QRect textRect() const { return QRect(0, 5, width(), 2 * height() / 3); }
    int textFlags() const { return Qt::AlignCenter; }
    QFont textFont() const;

    int exec() override;
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ColorButton* _confirm;
    QString _text;
};

// The yes/no question box of a given size, centred on the screen. exec()
// returns 1 for yes; it answers through the prompt hook when the installed
// hook shows no boxes.
class ChooseBox : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kTextPixels = 40;

    ChooseBox(QWidget* parent, int width, int height);

    void setText(QString const& text);
    QString text() const { return _text; }
    ColorButton* yesButton() const { return _yes; }
    ColorButton* noButton() const { return _no; }
    // Where and how the question is painted; an empty rectangle when the box
    // paints none.
    virtual QRect textRect() const;
    virtual int textFlags() const;
    QFont textFont() const;

    int exec() override;
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintBackground();
    void paintFrame();

    ColorButton* _yes;
    ColorButton* _no;
    QString _text;
    int _width;
    int _height;
};

// The clock box: a question box holding a date-and-time editor.
class ModifyTimeWidget : public ChooseBox
{
    Q_OBJECT

public:
    explicit ModifyTimeWidget(QWidget* parent);

    EditDateTime* dateTimeEdit() const { return _dateTime; }
    QRect textRect() const override { return QRect(); }

    // Under a scripted hook the answer's text, "yyyy-MM-dd hh:mm:ss", is
    // typed into the editor before the box is confirmed.
    int exec() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditDateTime* _dateTime;
};

// A question box holding a choice of 4, 9 or 25.
class ChooseCaliNumWidget : public ChooseBox
{
    Q_OBJECT

public:
    explicit ChooseCaliNumWidget(QWidget* parent);

    ComboBox* choice() const { return _choice; }
    QRect textRect() const override;
    int textFlags() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ComboBox* _choice;
};

// The dialogs on the screen now (any parent, boxes included).
QList<QPointer<QDialog>> shownDialogs();
// Rejects every dialog on the screen that is not among `before`: what a
// screen opened once it took them, however deep and whoever its parent.
void rejectDialogsShownSince(const QList<QPointer<QDialog>>& before);
