// Buttons of the settings screen that open a dialog or another page instead
// of editing a value in place.
#include "wizardparawidget.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtWidgets/QDialog>

#include "accountguardapi.h"
#include "colorbutton.h"
#include "featuresdialogs.h"
#include "globals.h"
#include "internalparamwidget.h"
#include "iowidget.h"
#include "networkhubapi.h"
#include "prompthook.h"
#include "saveimagesettingdailog.h"
#include "settingsdialog.h"
#include "settingswindowapi.h"

namespace {

Q_LOGGING_CATEGORY(lcOpeners, "quarnel.settings")

constexpr int kNetworkPage = 2;

// The account login asks for the operator's own login only while the
// password switch of the live set is on.
bool userLoginWanted()
{
    return gpWPara && gpWPara->isPswUsed != 0;
}


// Hides the settings screen in favour of one of the main window's pages,
// which brings the screen back when it closes.
void switchToPage(WizardParaWidget* screen, QWidget* page, const char* what)
{
    if (!page) {
        qCWarning(lcOpeners) << "settings:" << what << "page does not exist";
        return;
    }
    screen->hideOwn();
    page->show();
    page->raise();
}

}  // namespace

// The factory dialogs are the manufacturer's: the settings password decides,
// never an operator account.
template <class JsonDialog>
void WizardParaWidget::editAsManufacturer()
{
    if (!loginForScreen(specialFeatures, false))
        return;
    if (!gpWParaBak)
        return;
    editWorkingCopyAsJson<JsonDialog>(*gpWParaBak, this);
}

void WizardParaWidget::SlotToNetwork()
{
    if (curPage == kNetworkPage)
        return;
    // The dialog lives without parent beside the screen; the screen's hold
    // rejects it with every other dialog opened since.
    if (!loginForScreen(networkParam, userLoginWanted()))
        return;
    NetworkHubApi* hub = NetworkHubApi::instance();
    if (!hub) {
        qCWarning(lcOpeners) << "settings: no network settings in this build (no network hub)";
        return;
    }
    hub->execNetDialog();
    // The modal dialog swallowed the release of the touch that opened it.
    if (_window)
        _window->manualStopTscTimeup();
}

void WizardParaWidget::SlotToVerion()
{
    btnVersion->setEnabled(false);
    NetworkHubApi* hub = NetworkHubApi::instance();
    QWidget* parent = _window ? _window->widget() : nullptr;
    // Without a hub there is nobody to ask for the listing: the same as an
    // unreachable server.
    const int result = hub ? hub->openVersionDialog(parent) : NetworkHubApi::kVersionListingFailed;
    if (result == NetworkHubApi::kVersionListingFailed) {
        promptMessage(QCoreApplication::translate("QWidget", "网络异常无法访问"));
        btnVersion->setEnabled(true);
        return;
    }
    // Any other ending leaves the dialog with the main window: it may still
    // be downloading, so the button stays off.
    if (result == QDialog::Accepted)
        btnVersion->setEnabled(true);
}

void WizardParaWidget::SlotSaveImageSetting()
{
    // The copier itself only follows on accept of the whole screen.
    if (gpWParaBak)
        SaveImageSettingDailog::editWorkingCopy(*gpWParaBak, this);
}

void WizardParaWidget::SlotInternalParam()
{
    editAsManufacturer<InternalParamWidget>();
}

void WizardParaWidget::SlotSpecialFeatures()
{
    editAsManufacturer<SpecialFeaturesDialog>();
}

void WizardParaWidget::SlotIOSpecialFeatures()
{
    editAsManufacturer<IOSpecialFeaturesDialog>();
}

void WizardParaWidget::SlotTuneCamera()
{
    switchToPage(this, _window ? _window->widgetChangeCamera() : nullptr, "camera-order");
}

void WizardParaWidget::SlotShowIOWidget()
{
    // The panel filled itself once when it was built and keeps its own state
    // between openings, so it is only brought up here.
    if (!ioWidget)
        return;
    ioWidget->show();
    ioWidget->raise();
}

void WizardParaWidget::SlotShowCustomIONameWidget()
{
    switchToPage(this, _window ? _window->customIONameWidget() : nullptr, "I/O names");
}
