#pragma once

#include <QtCore/QJsonObject>

#include "dialog.h"

class CheckBox;
class Edit;
class WizardPara;

// SaveImageSettingDailog: spelling kept on purpose, other code relies on it.
// How result images are copied to USB sticks: the day folders kept on a
// stick, the copy switch and the lost-stick warning. Knows nothing of the
// parameter set: it is filled from and writes into a JSON object
// {"days", "useDiskSaveImage", "lostUpanAlarm"}.
class SaveImageSettingDailog : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 300;
    static constexpr int kMargin = 40;
    static constexpr int kFontPixels = 33;
    static constexpr int kNoDays = -1;  // "days" when the field holds no whole number

    explicit SaveImageSettingDailog(QWidget* parent);

    // Keys missing from the object leave their fields as they are.
    void init(QJsonObject object);
    // Writes all three keys; other keys stay.
    void save(QJsonObject& object) const;
    void setDays(int days);
    // The field as a whole number, 0 when it is none; `ok` tells which.
    int getDays(bool* ok) const;

    // The settings screen's side: the object built from the working copy, and
    // the accepted object stored back ("days" only when it is a number).
    static QJsonObject fromWorkingCopy(const WizardPara& para);
    static void applyToWorkingCopy(const QJsonObject& object, WizardPara& para);
    // The whole edit: fills a dialog from the working copy, runs it modally
    // and stores the values back when it is accepted. Returns exec()'s result.
    static int editWorkingCopy(WizardPara& para, QWidget* parent);

    Edit* daysField() const { return daysEdit; }
    CheckBox* lostAlarmField() const { return lostAlarmBox; }
    CheckBox* useDiskField() const { return useDiskBox; }

private:
    Edit* daysEdit;
    CheckBox* lostAlarmBox;
    CheckBox* useDiskBox;
};
