#pragma once

#include <QtCore/QString>

class QColor;
class QWidget;

// Looks that screens of different subsystems give their plain Qt widgets,
// kept in one place so that the screens stay alike.
namespace kitstyle {

// The red re-check button of the ROI editor and of the alarm page; "%1" is
// the font size in pixels.
QString reCheckButtonSheet(int pixels);

// The green confirm and cancel buttons of the network dialogs.
QString networkButtonSheet();

// The widget's text colour in every palette group, so that it does not
// change when the window loses focus or the widget is disabled.
void setWindowTextColor(QWidget* widget, const QColor& color);

}  // namespace kitstyle
