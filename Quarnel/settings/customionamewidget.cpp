/*
 * Lays out eight columns. Each column holds an input label and combo above an output label and
 * combo, and Confirm sits under the last column. init() copies the assignment panel's index arrays
 * into the combos. accept() reads them back, storing an out-of-range choice as row 0, and writes
 * them both to the panel and to the backup parameter copy. It then hides the panel, renames the
 * assignment panel and shows the settings screen again. The panel paints the shared background
 * pixmap and centres itself on its parent at every show.
 */
#include "customionamewidget.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

#include "colorbutton.h"
#include "fittext.h"
#include "globals.h"
#include "kitstyle.h"
#include "iowidget.h"
#include "settingsscreenapi.h"
#include "textrows.h"
#include "wizardpara.h"

namespace {


// The label copies the parent's font and palette, so the panel's 30 px size and yellow text colour
// carry over. That only works because the constructor sets both before it makes any label.
QLabel* makeLabel(QWidget* parent, const char* text)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFixedSize(CustomIONameWidget::kCellWidth, CustomIONameWidget::kCellHeight);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(parent->font());
    label->setPalette(parent->palette());
    return label;
}

// `names` holds one row per signal, with one string per language. Only column gLan is used, so
// item k is names[k][gLan] and a combo index maps straight to a table row.
ComboBox* makeCombo(QWidget* parent, const char* const (*names)[kLanguages], int count)
{
    auto* combo = new ComboBox(parent);
    combo->setFixedSize(CustomIONameWidget::kCellWidth, CustomIONameWidget::kCellHeight);
    combo->setFont(parent->font());
    // The item index is the table row.
    for (int row = 0; row < count; ++row)
        combo->addItem(QString::fromUtf8(names[row][gLan]));
    fittext::fitComboFont(combo, CustomIONameWidget::kFontPixels);
    return combo;
}

// An index of -1 (no selection) or one at or past `rows` becomes 0, so every stored index lies in
// [0, rows).
int currentRow(const ComboBox* combo, int rows)
{
    const int index = combo->currentIndex();
    return index >= 0 && index < rows ? index : 0;
}

}  // namespace

CustomIONameWidget::CustomIONameWidget(QWidget* mainWindow, IOWidget* ioPage, SettingsScreenApi* paraWidget)
    : QWidget(mainWindow)
    , paraWidget(paraWidget)
    , ioPage(ioPage)
{
    // A panel on the main window, not a window of its own.
    setWindowFlags(Qt::CustomizeWindowHint);
    // The font is set before the children are made, since makeLabel and makeCombo take it from the
    // panel.
    QFont panelFont = font();
    panelFont.setPixelSize(kFontPixels);
    setFont(panelFont);
    kitstyle::setWindowTextColor(this, Qt::yellow);

    gridLayout = new QGridLayout(this);
    for (int i = 0; i < kColumns; ++i) {
        labelIn[i] = makeLabel(this, gCustomInputName[i][gLan]);
        comboInName[i] = makeCombo(this, gInName, kInNames);
        labelOut[i] = makeLabel(this, gCustomOutputName[i][gLan]);
        comboOutName[i] = makeCombo(this, gOutName, kOutNames);
        gridLayout->addWidget(labelIn[i], 0, i);
        gridLayout->addWidget(comboInName[i], 1, i);
        gridLayout->addWidget(labelOut[i], 2, i);
        gridLayout->addWidget(comboOutName[i], 3, i);
    }
    btnConfirm = new ColorButton(lanStr(textrow::kConfirm), this, 3);
    btnConfirm->setFixedSize(kCellWidth, 70);
    connect(btnConfirm, &QPushButton::clicked, this, &CustomIONameWidget::accept);
    // Confirm sits in grid row 4, under the eighth column.
    gridLayout->addWidget(btnConfirm, 4, kColumns - 1);
    gridLayout->setSpacing(10);
    // The fixed-size constraint sizes the panel to its grid, so the centring in showEvent uses the
    // real size.
    gridLayout->setSizeConstraint(QLayout::SetFixedSize);
    // The panel shows itself as soon as it is built.
    show();
}

void CustomIONameWidget::init()
{
    for (int i = 0; i < kColumns; ++i) {
        // Without an assignment panel, every combo selects row 0.
        comboInName[i]->setCurrentIndex(ioPage ? ioPage->inputNameIdx[i] : 0);
        comboOutName[i]->setCurrentIndex(ioPage ? ioPage->outputNameIdx[i] : 0);
    }
}

void CustomIONameWidget::accept()
{
    for (int i = 0; i < kColumns; ++i) {
        const int in = currentRow(comboInName[i], kInNames);
        const int out = currentRow(comboOutName[i], kOutNames);
        // Both stores get the same clamped indices. Either one is skipped while its pointer is
        // null.
        if (ioPage) {
            ioPage->inputNameIdx[i] = in;
            ioPage->outputNameIdx[i] = out;
        }
        if (gpWParaBak) {
            gpWParaBak->InputName[i] = in;
            gpWParaBak->OutputName[i] = out;
        }
    }
    // The panel hides before the assignment panel is renamed and the settings screen is shown.
    hide();
    if (ioPage)
        ioPage->ResetIOName();
    if (paraWidget)
        paraWidget->showScreen();
}

void CustomIONameWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // With no pixmap, or an empty one, nothing is drawn.
    if (gpPixmapBG && !gpPixmapBG->isNull())
        painter.drawPixmap(rect(), *gpPixmapBG);
}

void CustomIONameWidget::showEvent(QShowEvent* event)
{
    // Worked example: a 1920 by 1080 parent and a 1500 by 420 panel put the panel at (210, 330).
    // The move happens before the base show handling.
    if (QWidget* window = parentWidget())
        move((window->width() - width()) / 2, (window->height() - height()) / 2);
    QWidget::showEvent(event);
}
