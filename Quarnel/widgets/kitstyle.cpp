/*
 * Builds the style sheet text and palette changes that screens share; the sheet functions only
 * return text, and the callers apply it.
 */
#include "kitstyle.h"

#include <QtGui/QColor>
#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

namespace kitstyle {

QString reCheckButtonSheet(int pixels)
{
    // Both stops of the normal gradient are the same red, so the button is flat red; only the
    // pressed state shades, from #ed9d11 to #ff9900.
    return QStringLiteral(
               "QPushButton{outline:0px;border:none;color:white;font-size:%1px;background: qlineargradient(x1:0, "
               "y1:0, x2:0, y2:1, stop:0 #ff0000, stop:1 #ff0000);border-radius: 8px;}QPushButton:pressed{"
               "color:#ffffff;background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ed9d11, stop:1 "
               "#ff9900);}")
        .arg(pixels);
}

QString networkButtonSheet()
{
    return QStringLiteral("outline:0px;border:none;font-size:32px;color:white;background-color:#8BC34A;");
}

void setWindowTextColor(QWidget* widget, const QColor& color)
{
    // Starts from the widget's own palette, so only WindowText changes and every other role is
    // kept.
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, color);
    widget->setPalette(palette);
}

}  // namespace kitstyle
