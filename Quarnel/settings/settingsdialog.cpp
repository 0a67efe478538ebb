/*
 * Gives the settings screens' small dialogs one shared look: frameless, always on top, with a
 * bordered background image. layOut builds the outer column of content plus a confirm and cancel
 * row and then calls applyFrame itself, so a dialog that uses layOut needs no separate frame call.
 */
#include "settingsdialog.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include "colorbutton.h"

namespace settingsdialog {

namespace {
const char kFrameSheet[] =
    "QDialog{border: 5px solid white;background-image: url(./images/background.png);"
    "background-color:rgb(110,110,110);background-repeat: no-repeat;background-position: center;}";
constexpr int kSpacing = 20;
}  // namespace

void applyFrame(QDialog* dialog)
{
    dialog->setStyleSheet(QLatin1String(kFrameSheet));
    // setWindowFlags replaces every earlier flag of the dialog.
    dialog->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

void layOut(QDialog* dialog, QLayout* content, const QString& confirm, const QString& cancel)
{
    auto* ok = new ColorButton(confirm, dialog, kButtonStyle);
    ok->setFixedSize(kButtonWidth, kButtonHeight);
    QObject::connect(ok, &QPushButton::pressed, dialog, &QDialog::accept);
    auto* no = new ColorButton(cancel, dialog, kButtonStyle);
    no->setFixedSize(kButtonWidth, kButtonHeight);
    QObject::connect(no, &QPushButton::pressed, dialog, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(no);

    // The outer layout is installed on the dialog and takes `content` as a child layout, so the
    // dialog must not already have a layout.
    auto* outer = new QVBoxLayout(dialog);
    outer->addLayout(content);
    outer->addLayout(buttons);
    outer->setSpacing(kSpacing);
    outer->setContentsMargins(50, 30, 50, 30);
    applyFrame(dialog);
}

}  // namespace settingsdialog
