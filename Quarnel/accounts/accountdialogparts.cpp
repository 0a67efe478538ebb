/*
 * Builds the account dialogs' shared widgets: a ColorButton in the account dialog style at a fixed
 * size, and a row that centres a caption beside its field between two stretches.
 */
#include "accountdialogparts.h"

#include <QtWidgets/QHBoxLayout>

#include "colorbutton.h"

namespace accountdialogs {

ColorButton* dialogButton(const QString& text, QSize size, QWidget* parent)
{
    auto* button = new ColorButton(text, parent, kButtonStyle);
    button->setFixedSize(size);
    return button;
}

QHBoxLayout* centredRow(QWidget* caption, QWidget* field)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(caption);
    row->addWidget(field);
    row->addStretch();
    return row;
}

}  // namespace accountdialogs
