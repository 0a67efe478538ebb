#pragma once

#include <QtCore/QString>

class WizardPara;

// Remarks of the "set" record written when edited settings are applied: "修改了
// 系统参数" followed by one entry per watched parameter whose value differs
// between the live set (old) and the working copy (new), in a fixed order and
// in the current language. Parameters that are not watched add nothing, so
// the text may be the heading alone.
QString wizardParaChangeText(const WizardPara& live, const WizardPara& edited);
