#pragma once

#include <QtCore/QString>
#include <QtWidgets/QLineEdit>

// The touch entry field. Tapping it opens one of the two shared on-screen pads
// beside it; the pads type through the main window's current field (curEdit),
// which the field keeps up to date on focus changes. An optional integer range
// pulls every numeric text into it.
class Edit : public QLineEdit
{
    Q_OBJECT

public:
    // Type flags, added together.
    static constexpr int kLetterPad = 2;       // letter keyboard instead of the digit keypad
    static constexpr int kPadInGrandparent = 8;
    static constexpr int kPadInGreatGrandparent = 16;
    static constexpr int kPadInNetDialog = 32;
    static constexpr int kNoBound = -1;
    static constexpr int kPadGap = 5;           // between the field and its pad
    static constexpr int kBottomReserve = 49;   // screen rows kept free below a pad
    static constexpr int kFlipOffset = 45;

    Edit(int type, QWidget* parent, int style);

    // The text as a decimal integer: 0 when it is none; numbers beyond int
    // read as the nearest int.
    int value() const;
    double valueToDouble() const;
    void setValue(int value);
    void setValue(double value);
    // Stored as given; SlotRange orders them when it runs.
    void setRange(int minimum, int maximum);
    void init();
    int type() const { return _type; }
    int minimum() const { return _min; }
    int maximum() const { return _max; }

    // One key from a pad; `replace` makes it the whole text.
    virtual void addValue(QString key, bool replace);
    // The erase key of the digit keypad; sets `replace` once the text is empty.
    virtual void deleteValue(bool& replace);

    // Reads an optionally signed decimal integer the way QString::toInt does,
    // but saturates instead of failing when the number is beyond 64 bits.
    static bool readInteger(const QString& text, qint64* value);

signals:
    void focusOut();
    void focusIn();
    void sig_Dot();

public slots:
    void SlotRange(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void openPad();

    int _type;
    int _min = kNoBound;
    int _max = kNoBound;
};
