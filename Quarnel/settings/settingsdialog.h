#pragma once

#include <QtCore/QJsonObject>
#include <QtWidgets/QDialog>

#include "wizardpara.h"

class QLayout;
class QString;
class QWidget;

// The settings screen's exchange with its small dialogs: the working copy
// goes out as one JSON object and is read back only when the dialog is
// accepted. Reading "sysFun" back would put the edited machine mode in force,
// so the mode in force is kept. The account check is the caller's.
// Returns exec()'s result.
template <class JsonDialog>
int editWorkingCopyAsJson(WizardPara& para, QWidget* parent)
{
    QJsonObject object;
    para.GetParamstoJson(object);
    JsonDialog dialog(parent);
    dialog.init(object);
    const int result = dialog.exec();
    if (result == QDialog::Accepted) {
        dialog.save(object);
        const int inForce = para.sysFun;
        para.SetParamfromJson(object);
        para.sysFun = inForce;
    }
    return result;
}

namespace settingsdialog {

constexpr int kButtonStyle = 3;
constexpr int kButtonWidth = 150;
constexpr int kButtonHeight = 70;

// Frameless, on top, the settings screens' frame and background.
void applyFrame(QDialog* dialog);
// The outer column: content, then the confirm and cancel buttons side by
// side, wired on press to accept and reject; spacing 20, margins 50, 30, 50,
// 30.
void layOut(QDialog* dialog, QLayout* content, const QString& confirm, const QString& cancel);

}  // namespace settingsdialog
