#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

class CheckBox;
class ColorButton;
class ComboBox;
class IOWidget;
class QHBoxLayout;
class QLabel;
class SettingsScreenApi;

// One detection row of the custom I/O assignment panel: the trigger input of
// the detection, the output columns it drives and its cut mode.
class IOCheckComBO : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kColumns = 8;
    static constexpr int kFontPixels = 28;
    static constexpr int kItemHeight = 40;

    // `outputs`: output columns of the row (at most 8); an empty caption
    // makes no caption label.
    IOCheckComBO(IOWidget* owner, QString caption, int outputs);

    // Lists trigger inputs first..count-1 and shows output columns 0..count-1.
    void SetIONum(int count, int first);
    // The previous row's trigger input became `first`: lists first..N-1 and
    // lifts the row's own input when it was lower.
    void updateTriginCombo(int first);
    // Names the trigger items and the output boxes from the owner's choices.
    void resetName();
    // true: the box may be checked (yellow); false: unchecked and locked (grey).
    void setCheckdisable(int column, bool enable);
    void setCheckComboStatus(int column, bool checked);
    bool getCheckComboStatus(int column) const;
    // Whether the box of `column` may be checked now.
    bool isCheckEnabled(int column) const;

    QLabel* labelCaption = nullptr;
    ComboBox* comboTrigin = nullptr;
    ComboBox* comboCutMode = nullptr;
    CheckBox* cBoxOut[kColumns] = {};
    IOWidget* ownerPage;
    QHBoxLayout* rowLayout = nullptr;
    int detectIndex = 0;
    int trigInput = 0;   // absolute trigger input 0..7
    int firstInput = 0;  // trigger input of item 0 of comboTrigin

signals:
    void clickeCheckBox(int row, int column, int state);
    void changeTrigin(int row, int input);

public slots:
    void Slotclick0(int state);
    void Slotclick1(int state);
    void Slotclick2(int state);
    void Slotclick3(int state);
    void Slotclick4(int state);
    void Slotclick5(int state);
    void Slotclick6(int state);
    void Slotclick7(int state);
    void SlotChangeTrigin(int index);
    void SlotChangeCutMode(int mode);

private:
    void Slotclick(int column, int state);
    void fillTriginItems(int first, int last);
    void fitTriginFont();
    void fitBoxFont(int column);

    int _outputs;
};

// The panel of machine mode 3 where each detection gets its trigger input,
// the outputs it drives and their cut mode. It edits its own copy and writes
// the working copy only on Confirm. Rows are detections; output column j
// drives machine output OutputNo[j], the last shown column machine output 1.
class IOWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 1800;
    static constexpr int kHeight = 950;
    static constexpr int kRows = 8;
    static constexpr int kMinDetections = 2;
    static constexpr int kMaxDetections = 8;
    static constexpr int kCutModes = 6;
    static constexpr int kTitlePixels = 35;

    // `parent`: the settings screen (or the main window until it exists);
    // `paraWidget` may be null.
    IOWidget(QWidget* parent, SettingsScreenApi* paraWidget);

    // Renames every row's trigger items and output boxes.
    void ResetIOName();
    void ResetOutput();
    void initIOWidget();

    // The name of trigger input `input` (0..7) and of custom output `output`
    // (0 = machine output 1, then 2, 4 ... 9) in the current language.
    QString inputName(int input) const;
    QString outputName(int output) const;

    // Where and how the title is painted.
    QRect titleRect() const;
    QFont titleFont() const;
    QString titleText() const;

    ComboBox* comboDetectNum = nullptr;
    ColorButton* btnReset = nullptr;
    ColorButton* btnConfirm = nullptr;
    IOCheckComBO* ioRows[kRows] = {};
    CheckBox* cBoxNotOrder = nullptr;
    SettingsScreenApi* paraWidget;
    int pageDetectNum = kMinDetections;
    int outDetect[kRows] = {};    // per output column its detection, -1 none
    int cutMode[kRows] = {};      // per detection
    int inputNameIdx[kRows] = {};   // per trigger input its gInName row
    int outputNameIdx[kRows] = {};  // per custom output its gOutName row

public slots:
    void reset();
    void SlotChangeDetectNum(int index);
    void SlotClickCheckBox(int Detect, int NO, int state);
    void SlotChangeTrigin(int row, int index);
    void accept();

protected:
    void paintEvent(QPaintEvent* event) override;
};
