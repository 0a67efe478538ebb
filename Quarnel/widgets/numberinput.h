#pragma once

#include <QtCore/QVector>
#include <QtWidgets/QWidget>

class ColorButton;
class QAbstractButton;
class QButtonGroup;

// Ten distinct digits in random order, for the password keypad.
QVector<int> genRandomNumber();

// The on-screen digit keypad. It never sends key events: its keys act on the
// main window's current field (curEdit). Password fields get the digits in a
// new random order each time the keypad opens.
class NumberInput : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 427;
    static constexpr int kHeight = 230;
    static constexpr int kKeyWidth = 100;
    static constexpr int kKeyHeight = 70;

    explicit NumberInput(QWidget* parent);
    ~NumberInput() override;

    QAbstractButton* digitKey(int id) const;
    ColorButton* confirmKey() const { return _confirm; }
    ColorButton* eraseKey() const { return _erase; }
    bool replaceNext() const { return _replace; }

public slots:
    void setContent(int id);
    void eraseContent();
    void eraseAll();
    void HideUpdate();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QButtonGroup* _group;
    ColorButton* _keys[10];
    ColorButton* _confirm;
    ColorButton* _erase;
    bool _replace = true;
};

// The on-screen letter keyboard: digits, lower case, upper case and a
// punctuation page. Letters are always appended to the current field.
class NumCharInput : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 785;
    static constexpr int kHeight = 295;
    static constexpr int kCharKeys = 37;
    static constexpr int kKeySize = 65;
    static constexpr int kPitch = 70;

    explicit NumCharInput(QWidget* parent);
    ~NumCharInput() override;

    QAbstractButton* charKey(int id) const;
    ColorButton* pageKey() const { return _page; }
    ColorButton* capsKey() const { return _caps; }
    ColorButton* eraseKey() const { return _erase; }
    ColorButton* confirmKey() const { return _confirm; }

public slots:
    void SlotChgChar_Punc();
    void setContent(int id);
    void eraseContent();
    void HideUpdate();
    void SlotCap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setLetterRows(const char* row1, const char* row2, const char* row3);

    QButtonGroup* _group;
    ColorButton* _keys[kCharKeys];
    ColorButton* _page;
    ColorButton* _caps;
    ColorButton* _erase;
    ColorButton* _confirm;
};
