#pragma once

#include <QtCore/QString>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QStyledItemDelegate;

// A frameless dialog with a grey title bar (title and a green confirm button)
// above an empty content area that a derived dialog fills, and the frame
// family's style sheets for buttons, line edits, combo boxes and dialogs.
class CComp_DialogFrame : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kTitleHeight = 60;
    static constexpr int kMinWidth = 1000;
    static constexpr int kMinHeight = 800;

    CComp_DialogFrame(QString const& title, QWidget* parent);

    void setTitleText(QString text);
    // Between the stretch and the confirm button of the title bar.
    void addTitleWgt(QWidget* widget);
    QWidget* contentWidget() const { return _content; }

    static void setStylePushButton(QPushButton* button, QString const& color, int fontSize,
                                   QString const& extra);
    static void setStyleLineEdit(QLineEdit* edit, QString const& extra);
    static void setStyleCombobox(QComboBox* combo, QStyledItemDelegate* delegate,
                                 QString const& extra);
    static void setDefaultWgt(QWidget* widget, QString const& extra);

public slots:
    virtual void acceptDialog();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    QLabel* _titleLabel;
    QWidget* _content;
    QHBoxLayout* _titleLayout;
    bool _pressed = false;
    int _lastScreenX = 0;
    int _lastScreenY = 0;
    int _pressX = 0;
    int _pressY = 0;
    // Off: the frame stays where its creator put it.
    bool _dragEnabled = false;
};

// Style-sheet builders in four colour schemes. The builders use nothing of the
// object; a temporary one without parent will do.
class C_Type_COM : public QWidget
{
    Q_OBJECT

public:
    enum C_Color {
        C_Dark = 0,   // "#34495E"
        C_Green = 1,  // "#1ABC9C"
        C_Blue = 2,   // "#3498DB"
        C_Red = 3,    // "#E74C3C"
    };

    explicit C_Type_COM(QWidget* parent = nullptr);

    void setBtnQss(QPushButton* button, QString normalBg, QString normalText, QString hoverBg,
                   QString hoverText, QString pressedBg, QString pressedText);
    void setBtnQss(QPushButton* button, C_Color color);
    void setTxtQss(QLineEdit* edit, QString borderColor, QString focusColor);
    void setTxtQss(QLineEdit* edit, C_Color color);
    void setBarQss(QProgressBar* bar, QString barColor, QString chunkColor);
    void setBarQss(QProgressBar* bar, C_Color color);
    void setSliderQss(QSlider* slider, QString grooveColor, QString fillColor,
                      QString handleColor);
    void setSliderQss(QSlider* slider, C_Color color);

    // The scroll-area sheet of the network settings dialog.
    static QString getSlider();

public slots:
    void initForm();
};
