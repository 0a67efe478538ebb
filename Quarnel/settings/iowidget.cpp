/*
 * Builds the custom I/O assignment panel: one IOCheckComBO row per detection, each with a
 * trigger-input combo, output check boxes and a cut-mode combo. IOWidget holds the state that the
 * rows read and write through ownerPage: pageDetectNum, outDetect, cutMode and the name tables.
 * Rows report box clicks and trigger changes by signal to IOWidget. It locks boxes so that output
 * columns rise with the detections, and it passes a trigger change on to the following rows.
 */
#include "iowidget.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

#include <algorithm>

#include "colorbutton.h"
#include "editbox.h"
#include "fittext.h"
#include "globals.h"
#include "kitstyle.h"
#include "prompthook.h"
#include "settingsscreenapi.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {

// UI text rows.
constexpr int kRowCutAll = 474;
constexpr int kRowCutSelf = 475;
constexpr int kRowReset = 497;
constexpr int kRowTitle = 499;
constexpr int kRowTwoDetections = 501;  // to 507 for eight
constexpr int kRowLastUnassigned = 512;
constexpr int kRowNotCut = 523;
constexpr int kRowSelfDuration = 672;
constexpr int kRowAllDuration = 673;
constexpr int kRowNGCutSelf = 674;
constexpr int kRowNotInOrder = 675;

// Cut modes in their stored order.
constexpr int kCutModeRows[IOWidget::kCutModes] = {kRowCutAll,       kRowCutSelf,      kRowNotCut,
                                                   kRowSelfDuration, kRowAllDuration,  kRowNGCutSelf};

constexpr int kComboTriginWidth = 150;
constexpr int kBoxWidth = 155;
constexpr int kRowHeight = 40;
constexpr int kDetectNumPixels = 32;

// Inclusive on both ends: inRange(8, 2, 8) is true.
bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

QFont pixelFont(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

QString cell(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// One detection row

IOCheckComBO::IOCheckComBO(IOWidget* owner, QString caption, int outputs)
    : QWidget(owner)
    , ownerPage(owner)
    , _outputs(std::clamp(outputs, 0, kColumns))
{
    rowLayout = new QHBoxLayout(this);
    rowLayout->setSpacing(10);
    rowLayout->setSizeConstraint(QLayout::SetFixedSize);
    setFont(pixelFont(font(), kFontPixels));
    kitstyle::setWindowTextColor(this, Qt::yellow);

    if (!caption.isEmpty()) {
        labelCaption = new QLabel(caption, this);
        labelCaption->setFixedSize(150, kRowHeight);
        labelCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        labelCaption->setFont(font());
        labelCaption->setPalette(palette());
        rowLayout->addWidget(labelCaption);
    }

    comboTrigin = new ComboBox(this);
    comboTrigin->setFixedSize(kComboTriginWidth, kRowHeight);
    comboTrigin->setFont(font());
    comboTrigin->setItemHeight(kItemHeight);
    rowLayout->addWidget(comboTrigin);

    // Only the first _outputs boxes exist; the rest of cBoxOut stays null, which is why every
    // column accessor checks against _outputs.
    for (int j = 0; j < _outputs; ++j) {
        cBoxOut[j] = new CheckBox(this, QString());
        cBoxOut[j]->setFixedSize(kBoxWidth, kRowHeight);
        rowLayout->addWidget(cBoxOut[j]);
    }

    comboCutMode = new ComboBox(this);
    comboCutMode->setFixedSize(kBoxWidth, kRowHeight);
    comboCutMode->setFont(font());
    comboCutMode->setItemHeight(kItemHeight);
    // Item index equals the stored cut mode, since kCutModeRows is in stored order.
    for (int row : kCutModeRows)
        comboCutMode->addItem(lanStr(row));
    fittext::fitComboFont(comboCutMode, kFontPixels);
    rowLayout->addWidget(comboCutMode);

    connect(comboTrigin, qOverload<int>(&QComboBox::currentIndexChanged), this, &IOCheckComBO::SlotChangeTrigin);
    // One slot per column, because stateChanged carries no column; each slot forwards its index to
    // Slotclick.
    void (IOCheckComBO::*const clicks[kColumns])(int) = {
        &IOCheckComBO::Slotclick0, &IOCheckComBO::Slotclick1, &IOCheckComBO::Slotclick2,
        &IOCheckComBO::Slotclick3, &IOCheckComBO::Slotclick4, &IOCheckComBO::Slotclick5,
        &IOCheckComBO::Slotclick6, &IOCheckComBO::Slotclick7};
    for (int j = 0; j < _outputs; ++j)
        connect(cBoxOut[j], &QCheckBox::stateChanged, this, clicks[j]);
    connect(comboCutMode, qOverload<int>(&QComboBox::currentIndexChanged), this, &IOCheckComBO::SlotChangeCutMode);
    connect(this, &IOCheckComBO::clickeCheckBox, owner, &IOWidget::SlotClickCheckBox);
    connect(this, &IOCheckComBO::changeTrigin, owner, &IOWidget::SlotChangeTrigin);

    trigInput = 0;
    firstInput = 0;
}

void IOCheckComBO::fillTriginItems(int first, int last)
{
    // Item k of the combo is input first + k; callers keep firstInput equal to first, so
    // SlotChangeTrigin can map an item back to an input.
    comboTrigin->clear();
    for (int input = first; input <= last; ++input)
        comboTrigin->addItem(ownerPage->inputName(input));
}

void IOCheckComBO::SetIONum(int count, int first)
{
    // Example: count 4, first 2 and trigInput 1 list inputs 2 and 3 and lift trigInput to 2 (item
    // 0). With first 5, left from a larger count, only input 3 is listed.
    count = std::clamp(count, 1, kColumns);
    {
        // Without the blocker, refilling and reselecting would run SlotChangeTrigin, which
        // overwrites trigInput and emits changeTrigin in mid-update. SetIONum emits nothing
        // itself; its caller walks the rows in order instead.
        const QSignalBlocker blocker(comboTrigin);
        firstInput = first;
        if (first >= count) {
            firstInput = trigInput = count - 1;
            fillTriginItems(count - 1, count - 1);
            comboTrigin->setCurrentIndex(0);
        } else {
            fillTriginItems(first, count - 1);
            if (trigInput >= count)
                trigInput = count - 1;
            // A stored input below the previous row's would break the rising
            // order (and select no item): it rises to the previous one.
            if (trigInput < first)
                trigInput = first;
            comboTrigin->setCurrentIndex(trigInput - firstInput);
        }
    }
    // Columns beyond the count are hidden, not deleted, and keep their check state until
    // ResetOutput clears it.
    for (int j = 0; j < _outputs; ++j)
        cBoxOut[j]->setVisible(j < count);
    fitTriginFont();
}

void IOCheckComBO::updateTriginCombo(int first)
{
    // The count is the owner's shown detection count, so a hidden row is still refilled for it.
    const int count = std::clamp(ownerPage->pageDetectNum, 1, kColumns);
    first = std::clamp(first, 0, count - 1);
    const int d = trigInput - first;
    {
        const QSignalBlocker blocker(comboTrigin);
        fillTriginItems(first, count - 1);
        firstInput = first;
        // Example: first rises to 3 while trigInput is 1, so trigInput becomes 3 at item 0.
        if (d < 0) {
            trigInput = first;
            comboTrigin->setCurrentIndex(0);
        } else {
            // A hidden row may still hold an input of a larger count.
            trigInput = std::min(trigInput, count - 1);
            comboTrigin->setCurrentIndex(trigInput - first);
        }
    }
    fitTriginFont();
    // Emitted even when trigInput did not change. Through IOWidget::SlotChangeTrigin the update
    // therefore ripples on through every following row down to the last one.
    emit changeTrigin(detectIndex, trigInput);
}

void IOCheckComBO::resetName()
{
    const int count = std::clamp(ownerPage->pageDetectNum, 1, kColumns);
    // Item i is input firstInput + i, matching how fillTriginItems listed them.
    for (int i = 0; i < count && i < comboTrigin->count(); ++i)
        comboTrigin->setItemText(i, ownerPage->inputName(firstInput + i));
    fitTriginFont();
    // Each column shows the machine output it drives: custom output i + 1,
    // and custom output 0 (machine output 1) for the last column.
    for (int i = 0; i < count && i < _outputs; ++i) {
        // Example: with four detections, columns 0, 1 and 2 show outputs 1, 2 and 3, and column 3
        // shows output 0.
        cBoxOut[i]->setText(ownerPage->outputName(i < count - 1 ? i + 1 : 0));
        fitBoxFont(i);
    }
}

void IOCheckComBO::fitTriginFont()
{
    fittext::fitComboFont(comboTrigin, kFontPixels);
}

void IOCheckComBO::fitBoxFont(int column)
{
    CheckBox* box = cBoxOut[column];
    // Polishing first makes the style's font apply before the text room is measured.
    box->ensurePolished();
    const int pixels = fittext::fitPixelSize(box->font(), {box->text()}, fittext::checkBoxTextRoom(box),
                                              kFontPixels);
    box->setFont(pixelFont(box->font(), pixels));
}

void IOCheckComBO::setCheckdisable(int column, bool enable)
{
    if (column < 0 || column >= _outputs)
        return;
    CheckBox* box = cBoxOut[column];
    if (enable) {
        box->setCheckable(true);
    } else {
        // Unchecked while still checkable, so the change is reported.
        box->setChecked(false);
        box->setCheckable(false);
    }
    kitstyle::setWindowTextColor(box, enable ? QColor(Qt::yellow) : QColor(Qt::gray));
    update();
}

void IOCheckComBO::setCheckComboStatus(int column, bool checked)
{
    if (column >= 0 && column < _outputs)
        cBoxOut[column]->setChecked(checked);
}

bool IOCheckComBO::getCheckComboStatus(int column) const
{
    return column >= 0 && column < _outputs && cBoxOut[column]->isChecked();
}

bool IOCheckComBO::isCheckEnabled(int column) const
{
    return column >= 0 && column < _outputs && cBoxOut[column]->isCheckable();
}

void IOCheckComBO::Slotclick(int column, int state)
{
    if (column < 0 || column >= _outputs)
        return;
    // outDetect holds one detection per column. This row claims the column on check, and on
    // uncheck releases it only if it still owns it, so a late uncheck does not erase another row's
    // claim.
    int& driver = ownerPage->outDetect[column];
    if (state == Qt::Checked)
        driver = detectIndex;
    else if (driver == detectIndex)
        driver = -1;
    // Reported for both states; the owner uses it to lock or free the boxes that would break the
    // rising order.
    emit clickeCheckBox(detectIndex, column, state);
}

void IOCheckComBO::Slotclick0(int state) { Slotclick(0, state); }
void IOCheckComBO::Slotclick1(int state) { Slotclick(1, state); }
void IOCheckComBO::Slotclick2(int state) { Slotclick(2, state); }
void IOCheckComBO::Slotclick3(int state) { Slotclick(3, state); }
void IOCheckComBO::Slotclick4(int state) { Slotclick(4, state); }
void IOCheckComBO::Slotclick5(int state) { Slotclick(5, state); }
void IOCheckComBO::Slotclick6(int state) { Slotclick(6, state); }
void IOCheckComBO::Slotclick7(int state) { Slotclick(7, state); }

void IOCheckComBO::SlotChangeTrigin(int index)
{
    // A combo with no current item reports -1; trigInput is then left as it is.
    if (index < 0)
        return;
    trigInput = firstInput + index;
    emit changeTrigin(detectIndex, trigInput);
}

void IOCheckComBO::SlotChangeCutMode(int mode)
{
    // Indexes outside the six modes, such as -1 for an empty combo, leave cutMode unchanged.
    if (inRange(mode, 0, IOWidget::kCutModes - 1))
        ownerPage->cutMode[detectIndex] = mode;
}

// ---------------------------------------------------------------------------
// The panel

IOWidget::IOWidget(QWidget* parent, SettingsScreenApi* paraWidget)
    : QWidget(parent)
    , paraWidget(paraWidget)
{
    const int width = parent ? parent->width() : gShowW;
    const int height = parent ? parent->height() : gShowH;
    setGeometry(width / 2 - kWidth / 2, height / 2 - kHeight / 2, kWidth, kHeight);

    comboDetectNum = new ComboBox(this);
    comboDetectNum->setGeometry(40, 70, 150, 40);
    comboDetectNum->setFont(pixelFont(font(), kDetectNumPixels));
    comboDetectNum->setItemHeight(40);
    for (int n = kMinDetections; n <= kMaxDetections; ++n)
        comboDetectNum->addItem(lanStr(kRowTwoDetections + n - kMinDetections));
    fittext::fitComboFont(comboDetectNum, kDetectNumPixels);
    // This is set before the signal is connected at the end of the constructor, so no
    // detection-count change runs until initIOWidget.
    comboDetectNum->setCurrentIndex(comboDetectNum->count() - 1);

    cBoxNotOrder = new CheckBox(this, lanStr(kRowNotInOrder));
    cBoxNotOrder->setGeometry(280, 70, 450, 40);
    cBoxNotOrder->ensurePolished();
    cBoxNotOrder->setFont(pixelFont(cBoxNotOrder->font(),
                                    fittext::fitPixelSize(cBoxNotOrder->font(), {cBoxNotOrder->text()},
                                                           fittext::checkBoxTextRoom(cBoxNotOrder),
                                                           CheckBox::kFontPixels)));

    // Every row gets all eight columns; SetIONum later shows only as many as there are detections.
    for (int i = 0; i < kRows; ++i) {
        ioRows[i] = new IOCheckComBO(this, QString(), IOCheckComBO::kColumns);
        ioRows[i]->move(30, 140 + 70 * i);
        ioRows[i]->detectIndex = i;
    }

    btnReset = new ColorButton(lanStr(kRowReset), this, 3);
    btnReset->setGeometry(1320, 855, 200, 75);
    connect(btnReset, &QPushButton::clicked, this, &IOWidget::reset);
    btnConfirm = new ColorButton(lanStr(textrow::kConfirm), this, 3);
    btnConfirm->setGeometry(1550, 855, 200, 75);
    connect(btnConfirm, &QPushButton::clicked, this, &IOWidget::accept);

    connect(comboDetectNum, qOverload<int>(&QComboBox::currentIndexChanged), this, &IOWidget::SlotChangeDetectNum);
    initIOWidget();
}

void IOWidget::initIOWidget()
{
    // The panel only ever stores values inside its tables; anything else in
    // the parameter set is shown as the nearest sound value: a count outside
    // 2..8 as 2, other numbers as 0, an assignment outside the shown grid as
    // none.
    const WizardPara* p = gpWPara;
    // Without a parameter set the panel starts with two detections, every name at row 0, no
    // assignments and the not-in-order box checked.
    const int stored = p ? p->detectNum : kMinDetections;
    pageDetectNum = inRange(stored, kMinDetections, kMaxDetections) ? stored : kMinDetections;
    const int n = pageDetectNum;
    for (int i = 0; i < kRows; ++i) {
        const int in = p ? p->InputName[i] : 0;
        const int out = p ? p->OutputName[i] : 0;
        inputNameIdx[i] = inRange(in, 0, kInNames - 1) ? in : 0;
        outputNameIdx[i] = inRange(out, 0, kOutNames - 1) ? out : 0;
    }
    // Columns must rise with the detections: reading left to right, an
    // assignment to a detection below one already seen is dropped.
    int lastDetect = 0;
    for (int j = 0; j < kRows; ++j) {
        int detect = p ? p->CurOutDetectNo[j] : -1;
        // Example with n = 3 and stored columns {0, 2, 1, ...}: columns 0 and 1 keep detections 0
        // and 2, and column 2 drops detection 1 because 1 < 2. Columns 3 onward are dropped.
        if (j >= n || !inRange(detect, 0, n - 1) || detect < lastDetect)
            detect = -1;
        else
            lastDetect = detect;
        outDetect[j] = detect;
    }
    for (int i = 0; i < kRows; ++i) {
        const int mode = p ? p->CutOutputMode[i] : 0;
        cutMode[i] = inRange(mode, 0, kCutModes - 1) ? mode : 0;
        const int trigger = p ? p->CurDetectTrigin[i] : 0;
        // trigInput is set before SlotChangeDetectNum, whose SetIONum clamps it into each row's
        // list.
        ioRows[i]->trigInput = inRange(trigger, 0, kRows - 1) ? trigger : 0;
        // Selecting the mode also runs SlotChangeCutMode, which writes the same value back.
        ioRows[i]->comboCutMode->setCurrentIndex(cutMode[i]);
    }
    comboDetectNum->setCurrentIndex(n - kMinDetections);
    cBoxNotOrder->setChecked(p ? p->isOrderdetect == 0 : true);
    // Called directly because setCurrentIndex emits nothing when the index is already n - 2, as it
    // is for eight detections, the combo's first selection.
    SlotChangeDetectNum(n - kMinDetections);
    hide();
}

QString IOWidget::inputName(int input) const
{
    if (!inRange(input, 0, kRows - 1))
        return QString();
    // inputNameIdx chooses the gInName row and gLan its language column. An input outside 0..7 or
    // a name row out of range gives an empty string.
    const int row = inputNameIdx[input];
    return inRange(row, 0, kInNames - 1) ? cell(gInName[row][gLan]) : QString();
}

QString IOWidget::outputName(int output) const
{
    if (!inRange(output, 0, kRows - 1))
        return QString();
    const int row = outputNameIdx[output];
    return inRange(row, 0, kOutNames - 1) ? cell(gOutName[row][gLan]) : QString();
}

void IOWidget::SlotChangeDetectNum(int index)
{
    // index is the combo item, that is, the detection count minus 2.
    if (!inRange(index, 0, kMaxDetections - kMinDetections))
        return;
    pageDetectNum = index + kMinDetections;
    const int n = pageDetectNum;
    for (int i = 0; i < kRows; ++i) {
        if (i < n) {
            ioRows[i]->show();
            // Rows are visited in order, so each row's list starts at the previous row's trigger
            // input, already clamped.
            ioRows[i]->SetIONum(n, i == 0 ? 0 : ioRows[i - 1]->trigInput);
        } else {
            ioRows[i]->hide();
        }
    }
    // Outputs are reset after the rows so the locks are rebuilt for the new grid; the names are
    // then refitted for it.
    ResetOutput();
    ResetIOName();
}

void IOWidget::ResetOutput()
{
    const int n = pageDetectNum;
    for (int i = 0; i < kRows; ++i) {
        for (int j = 0; j < IOCheckComBO::kColumns; ++j) {
            // Inside the grid the boxes are cleared quietly and keep their
            // assignments; outside it clearing them erases theirs.
            const bool inside = i < n && j < n;
            const QSignalBlocker blocker(inside ? ioRows[i]->cBoxOut[j] : nullptr);
            ioRows[i]->setCheckdisable(j, true);
            ioRows[i]->setCheckComboStatus(j, false);
        }
    }
    // Re-checking is not blocked: each check runs Slotclick and SlotClickCheckBox, which rebuild
    // the locks for the stored assignments.
    for (int j = 0; j < IOCheckComBO::kColumns; ++j) {
        const int detect = outDetect[j];
        if (inRange(detect, 0, kRows - 1))
            ioRows[detect]->setCheckComboStatus(j, true);
    }
}

void IOWidget::ResetIOName()
{
    for (IOCheckComBO* row : ioRows)
        row->resetName();
    // One size for all output boxes, the smallest any shown name needs, so
    // the columns read evenly.
    int pixels = IOCheckComBO::kFontPixels;
    for (int i = 0; i < pageDetectNum; ++i) {
        for (int j = 0; j < pageDetectNum; ++j)
            pixels = std::min(pixels, ioRows[i]->cBoxOut[j]->font().pixelSize());
    }
    // The common size goes to every box of every row, hidden ones included.
    for (IOCheckComBO* row : ioRows) {
        for (CheckBox* box : row->cBoxOut)
            box->setFont(pixelFont(box->font(), pixels));
    }
}

void IOWidget::reset()
{
    // Unchecking is not blocked, so each checked box reports through Slotclick and its column is
    // released in outDetect. Trigger inputs and cut modes are kept, and nothing reaches the
    // parameter set until accept.
    for (IOCheckComBO* row : ioRows) {
        for (int j = 0; j < IOCheckComBO::kColumns; ++j) {
            row->setCheckdisable(j, true);
            row->setCheckComboStatus(j, false);
        }
    }
}

void IOWidget::SlotClickCheckBox(int Detect, int NO, int state)
{
    const int n = pageDetectNum;
    if (n < 1)
        return;
    const bool checked = state == Qt::Checked;
    // The columns must rise with the detections: rows above may keep only
    // columns left of NO, rows below only columns right of it.
    for (int i = 0; i < n; ++i) {
        if (i == Detect)
            continue;
        // Example with n = 4, Detect 1 and NO 2: row 0 has columns 2..3 locked, and rows 2 and 3
        // have columns 0..2 locked. Column 2 is thus locked in every other row, so a column has at
        // most one detection.
        const int from = i < Detect ? NO : 0;
        const int to = i < Detect ? n - 1 : NO;
        for (int j = from; j <= to; ++j)
            ioRows[i]->setCheckdisable(j, !checked);
    }
    if (checked)
        return;
    // What was freed may still be forbidden by another checked box.
    for (int r = 0; r < n; ++r) {
        for (int k = 0; k < n; ++k) {
            if (!ioRows[r]->getCheckComboStatus(k))
                continue;
            // For each checked box at row r and column k, the same ranges as in the check pass
            // above are locked again.
            for (int i = 0; i < n; ++i) {
                if (i < r) {
                    for (int j = k; j < n; ++j)
                        ioRows[i]->setCheckdisable(j, false);
                } else if (i > r) {
                    for (int j = 0; j <= k; ++j)
                        ioRows[i]->setCheckdisable(j, false);
                }
            }
        }
    }
}

void IOWidget::SlotChangeTrigin(int row, int index)
{
    if (inRange(row, 0, kRows - 2))
        ioRows[row + 1]->updateTriginCombo(index);
}

void IOWidget::accept()
{
    const int n = pageDetectNum;
    // Confirm is refused with a message while the last shown column has no detection.
    if (outDetect[n - 1] == -1) {
        promptMessage(lanStr(kRowLastUnassigned));
        return;
    }
    if (gpWParaBak) {
        // Only the detection count, triggers, output assignments, cut modes and ordering flag are
        // written; the name tables are not.
        WizardPara& copy = *gpWParaBak;
        copy.detectNum = n;
        for (int i = 0; i < kRows; ++i) {
            copy.CurDetectTrigin[i] = ioRows[i]->trigInput;
            copy.CurOutDetectNo[i] = outDetect[i];
            copy.CutOutputMode[i] = cutMode[i];
        }
        // Inverted: a checked not-in-order box stores 0, matching how initIOWidget reads it.
        copy.isOrderdetect = cBoxNotOrder->isChecked() ? 0 : 1;
    }
    hide();
    if (!paraWidget)
        return;
    // The recheck caption is rewritten with the ordinal of n only when both the live copy and the
    // working copy have sysFun 3.
    if (gpWPara && gpWParaBak && gpWPara->sysFun == 3 && gpWParaBak->sysFun == 3)
        paraWidget->ResetReCheck1Text(lanStr(textrow::kDetectionReCheck).arg(lanStr(textrow::kOrdinalBase + n)));
    paraWidget->DoChangePage();
}

QRect IOWidget::titleRect() const
{
    return QRect((width() - 300) / 2, 20, 300, 50);
}

QFont IOWidget::titleFont() const
{
    // The font is fitted from kTitlePixels to the title box on every call, so a language change
    // shows at the next paint.
    return pixelFont(font(), fittext::fitPixelSize(font(), {titleText()}, titleRect(), kTitlePixels));
}

QString IOWidget::titleText() const
{
    return lanStr(kRowTitle);
}

void IOWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (gpPixmapBG && !gpPixmapBG->isNull())
        painter.drawPixmap(rect(), *gpPixmapBG);
    painter.setPen(QColor(0, 255, 255));
    painter.setFont(titleFont());
    painter.drawText(titleRect(), Qt::AlignLeft | Qt::AlignVCenter, titleText());
}
