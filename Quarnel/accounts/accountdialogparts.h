#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>

class ColorButton;
class QHBoxLayout;
class QWidget;

// Pieces every account dialog is built from, so that their buttons and rows
// look alike on every screen.
namespace accountdialogs {

// The kit's button style number of the account dialogs.
constexpr int kButtonStyle = 3;

ColorButton* dialogButton(const QString& text, QSize size, QWidget* parent);

// A caption and its field, centred in their row.
QHBoxLayout* centredRow(QWidget* caption, QWidget* field);

}  // namespace accountdialogs
