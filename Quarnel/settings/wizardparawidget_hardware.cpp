#include "wizardparawidget.h"

#include <QtCore/QLoggingCategory>

#include "settingswindowapi.h"

Q_LOGGING_CATEGORY(lcHardwareInfo, "quarnel.settings.hardware")

namespace {

constexpr int kAdvancedPage = 4;

}  // namespace

void WizardParaWidget::SlotHardwareInfo()
{
    // The button lives on the advanced page, which only its login opens.
    if (curPage != kAdvancedPage)
        return;
    QWidget* page = _window ? _window->hardwareConfigurationWidget() : nullptr;
    if (!page) {
        qCWarning(lcHardwareInfo) << "settings: hardware information page does not exist";
        return;
    }
    hideOwn();
    page->show();
    page->raise();
}
