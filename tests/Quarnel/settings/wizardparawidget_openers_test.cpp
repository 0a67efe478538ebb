// The settings screen's buttons that open a dialog or another page: their
// logins, how the working copy goes to the dialog and comes back, and what
// is shown or hidden.

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "colorbutton.h"
#include "dialog.h"
#include "dialogdriver.h"
#include "editbox.h"
#include "internalparamwidget.h"
#include "iowidget.h"
#include "logcapture.h"
#include "saveimagesettingdailog.h"
#include "settingsscreentest.h"
#include "featuresdialogs.h"
#include "testsupport.h"
#include "wizardparawidget.h"

namespace {

using qntest::prompts;

QJsonObject jsonOf(const WizardPara& para)
{
    QJsonObject object;
    para.GetParamstoJson(object);
    return object;
}

// Runs `touch` on the first dialog that shows (the settings dialogs are
// frameless children of the screen), once its modal loop runs; `touch` must
// end it.
void whenDialogShows(std::function<void(QDialog*)> touch)
{
    qntest::whenShown<QDialog>([touch](QDialog* dialog) {
        touch(dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the touch left the dialog open";
            dialog->reject();
        }
    });
}

// The first dialog on show, a window or a child of the screen.
QDialog* shownDialog()
{
    for (QWidget* w : QApplication::allWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Closes every dialog that shows while it lives and names it, so that a
// dialog that must not open fails the test instead of hanging it.
class DialogSentry
{
public:
    DialogSentry()
    {
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            if (QDialog* dialog = shownDialog()) {
                shown << QString::fromLatin1(dialog->metaObject()->className());
                dialog->reject();
            }
        });
        _timer.start(50);
    }
    QStringList shown;

private:
    QTimer _timer;
};

class OpenersTest : public qntest::SettingsScreenTest
{
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        // The machine mode was changed and applied earlier in this run: mode
        // 0 is in force, 3 is stored for the next start.
        live.sysFun = 0;
        live.sysFunNext = 3;
        live.isPswUsed = 1;
        live.saveImageDays = 12;
        live.isDiskLostAlarm = 0;
        live.isUseDiskSaveImage = 0;
        // Defect defaults the internal-parameter dialog shows as they are.
        live.defectSensitivity = 45;
        live.defectSensitivityMin = 0;
        live.defectSensitivityMax = 255;
        live.defectArea = 100;
        live.defectAreaMin = 0;
        live.defectAreaMax = 1000;
    }
    void TearDown() override
    {
        prompts().verifyAndReset();
        SettingsScreenTest::TearDown();
    }

    // Opens the screen as the main window does and shows `page` without
    // going through its login, so the only logins recorded are the opener's.
    void openOnPage(int page)
    {
        openScreen();
        screen->curPage = page;
        screen->DoChangePage();
        QApplication::processEvents();
    }

    // Taps `button`, which must be on show.
    static void tapShown(ColorButton* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        qntest::tap(button);
        QApplication::processEvents();
    }

    qntest::FakeNetworkHub hub;
};

// ---- The manufacturer's dialogs: login 0x108 without the account login ----

struct FactoryCase
{
    const char* name;
    int page;
    ColorButton* WizardParaWidget::*button;
    // Edits the open dialog (it is then accepted or rejected) and, for the
    // accepted path, what that edit does to the working copy's JSON form.
    std::function<void(QDialog*)> edit;
    std::function<void(QJsonObject&)> expect;
};

const FactoryCase kFactoryCases[] = {
    {"InternalParam", 1, &WizardParaWidget::btnInternalParam,
     [](QDialog* d) {
         static_cast<InternalParamWidget*>(d)->box(InternalParamWidget::SensitivityDefault)->setValue(77);
     },
     [](QJsonObject& json) {
         QJsonObject internal = json.value(QStringLiteral("internalparam")).toObject();
         internal.insert(QStringLiteral("defectSensitivity"), 77);
         json.insert(QStringLiteral("internalparam"), internal);
     }},
    {"IOSpecialFeatures", 3, &WizardParaWidget::btnIOSpecialFeatures,
     [](QDialog* d) {
         CheckBox* door = static_cast<IOSpecialFeaturesDialog*>(d)->safetyDoorBox();
         door->setValue(door->value() ? 0 : 1);
     },
     [](QJsonObject& json) {
         QJsonArray trigIn = json.value(QStringLiteral("trigIn")).toArray();
         trigIn[IOSpecialFeaturesDialog::kSafetyDoorInput] = trigIn.at(IOSpecialFeaturesDialog::kSafetyDoorInput).toInt() ? 0 : 1;
         json.insert(QStringLiteral("trigIn"), trigIn);
     }},
    {"SpecialFeatures", 4, &WizardParaWidget::btnSpecialFeatures,
     [](QDialog* d) { static_cast<SpecialFeaturesDialog*>(d)->box(0)->setValue(1); },
     [](QJsonObject& json) { json.insert(QLatin1String(SpecialFeaturesDialog::kKeys[0]), 1); }},
};

class FactoryOpenerTest : public OpenersTest, public ::testing::WithParamInterface<FactoryCase>
{
};

TEST_P(FactoryOpenerTest, RefusedLoginOpensNothing)
{
    const FactoryCase& c = GetParam();
    openOnPage(c.page);
    const WizardPara before = bak;
    DialogSentry sentry;
    tapShown(screen->*c.button);
    EXPECT_EQ(accounts.loginActions(), QList<int>{specialFeatures});
    // Not the operator's account, even with the password switch on.
    EXPECT_EQ(accounts.userLoginFlags(), QList<bool>{false});
    EXPECT_TRUE(sentry.shown.isEmpty()) << sentry.shown.join(',').toStdString();
    EXPECT_TRUE(bak == before);
}

TEST_P(FactoryOpenerTest, CancelLeavesWorkingCopyUnchanged)
{
    const FactoryCase& c = GetParam();
    openOnPage(c.page);
    accounts.setLoginResult(true);
    const WizardPara before = bak;
    bool shown = false;
    whenDialogShows([&](QDialog* d) {
        shown = true;
        EXPECT_EQ(d->parentWidget(), screen);
        c.edit(d);
        d->reject();
    });
    tapShown(screen->*c.button);
    EXPECT_TRUE(shown);
    EXPECT_EQ(accounts.loginActions(), QList<int>{specialFeatures});
    EXPECT_EQ(accounts.userLoginFlags(), QList<bool>{false});
    EXPECT_TRUE(bak == before);
}

TEST_P(FactoryOpenerTest, AcceptTakesEditsAndKeepsModeInForce)
{
    const FactoryCase& c = GetParam();
    openOnPage(c.page);
    accounts.setLoginResult(true);
    QJsonObject expected = jsonOf(bak);
    c.expect(expected);
    bool shown = false;
    whenDialogShows([&](QDialog* d) {
        shown = true;
        c.edit(d);
        d->accept();
    });
    tapShown(screen->*c.button);
    ASSERT_TRUE(shown);
    EXPECT_EQ(jsonOf(bak), expected);
    // "sysFun" of the JSON form is the mode stored for the next start; the
    // mode in force must not follow it.
    EXPECT_EQ(bak.sysFun, 0);
    EXPECT_EQ(bak.sysFunNext, 3);
    EXPECT_EQ(live.sysFun, 0);
}

INSTANTIATE_TEST_SUITE_P(Openers, FactoryOpenerTest, ::testing::ValuesIn(kFactoryCases),
                         [](const ::testing::TestParamInfo<FactoryCase>& info) { return std::string(info.param.name); });

// ---- Image copy settings: no login ----

TEST_F(OpenersTest, SaveImageSettingWithoutDaysKeepsDaysAndTakesSwitches)
{
    openOnPage(4);
    bool shown = false;
    qntest::whenShown<SaveImageSettingDailog>([&](SaveImageSettingDailog* d) {
        shown = true;
        EXPECT_EQ(d->parentWidget(), screen);
        EXPECT_EQ(d->daysField()->text(), QStringLiteral("12"));
        // No whole number: the dialog reports "days" -1.
        d->daysField()->setText(QString());
        d->lostAlarmField()->setValue(1);
        d->useDiskField()->setValue(1);
        d->accept();
    });
    tapShown(screen->btnSaveImageSetting);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(accounts.loginActions().isEmpty());
    EXPECT_EQ(bak.saveImageDays, 12);
    EXPECT_EQ(bak.isDiskLostAlarm, 1);
    EXPECT_EQ(bak.isUseDiskSaveImage, 1);
    // Only the working copy: the copier follows on accept of the screen.
    EXPECT_EQ(live.isUseDiskSaveImage, 0);
}

TEST_F(OpenersTest, SaveImageSettingTakesDaysAndCancelChangesNothing)
{
    openOnPage(4);
    qntest::whenShown<SaveImageSettingDailog>([](SaveImageSettingDailog* d) {
        d->setDays(30);
        d->accept();
    });
    tapShown(screen->btnSaveImageSetting);
    EXPECT_EQ(bak.saveImageDays, 30);

    const WizardPara before = bak;
    qntest::whenShown<SaveImageSettingDailog>([](SaveImageSettingDailog* d) {
        d->setDays(5);
        d->useDiskField()->setValue(1);
        d->reject();
    });
    tapShown(screen->btnSaveImageSetting);
    EXPECT_TRUE(bak == before);
}

// ---- Network settings: login 0x801 with the account login when the
// password switch is on ----

struct NetworkCase
{
    const char* name;
    int isPswUsed;
    bool granted;
    int dialogResult;
};

class NetworkOpenerTest : public OpenersTest, public ::testing::WithParamInterface<NetworkCase>
{
};

TEST_P(NetworkOpenerTest, LoginDecidesAndLongPressStops)
{
    const NetworkCase& c = GetParam();
    live.isPswUsed = c.isPswUsed;
    openOnPage(0);
    accounts.setLoginResult(c.granted);
    hub.setNetDialogResult(c.dialogResult);
    tapShown(screen->btnToNetwork);
    EXPECT_EQ(accounts.loginActions(), QList<int>{networkParam});
    EXPECT_EQ(accounts.userLoginFlags(), QList<bool>{c.isPswUsed != 0});
    const bool opened = hub.hubCalls().contains(QStringLiteral("execNetDialog"));
    EXPECT_EQ(opened, c.granted);
    EXPECT_EQ(window->calls().contains(QStringLiteral("manualStopTscTimeup")), c.granted);
    // The dialog is not a page: the page shown stays.
    EXPECT_EQ(screen->curPage, 0);
    EXPECT_TRUE(screen->isVisible());
}

const NetworkCase kNetworkCases[] = {
    {"RefusedWithAccounts", 1, false, 0},
    {"AcceptedWithAccounts", 1, true, QDialog::Accepted},
    {"CancelledWithPassword", 0, true, QDialog::Rejected},
};

INSTANTIATE_TEST_SUITE_P(Openers, NetworkOpenerTest, ::testing::ValuesIn(kNetworkCases),
                         [](const ::testing::TestParamInfo<NetworkCase>& info) { return std::string(info.param.name); });

TEST_F(OpenersTest, NetworkOnPageTwoDoesNothing)
{
    openOnPage(0);
    accounts.setLoginResult(true);
    screen->curPage = 2;
    screen->SlotToNetwork();
    EXPECT_TRUE(accounts.loginActions().isEmpty());
    EXPECT_TRUE(hub.hubCalls().isEmpty());
    EXPECT_FALSE(window->calls().contains(QStringLiteral("manualStopTscTimeup")));
}

TEST_F(OpenersTest, NetworkWithoutHubLogsAfterLogin)
{
    openOnPage(0);
    accounts.setLoginResult(true);
    NetworkHubApi::install(nullptr);
    qntest::LogCapture log;
    tapShown(screen->btnToNetwork);
    NetworkHubApi::install(&hub);
    EXPECT_EQ(accounts.loginActions(), QList<int>{networkParam});
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("no network settings"))) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(screen->isVisible());
}

// ---- Online update ----

TEST_F(OpenersTest, VersionListingFailedWarnsAndEnablesAgain)
{
    openOnPage(4);
    screen->btnVersion->show();  // hidden unless the page offers it
    for (bool withHub : {true, false}) {
        SCOPED_TRACE(withHub ? "listing failed" : "no network hub");
        NetworkHubApi::install(withHub ? &hub : nullptr);
        hub.setVersionDialogResult(NetworkHubApi::kVersionListingFailed);
        prompts().expectMessage();
        screen->SlotToVerion();
        ASSERT_EQ(prompts().shownTexts().size(), 1);
        EXPECT_EQ(prompts().shownTexts().constFirst(),
                  QCoreApplication::translate("QWidget", "网络异常无法访问"));
        EXPECT_TRUE(screen->btnVersion->isEnabled());
        prompts().verifyAndReset();
    }
    NetworkHubApi::install(&hub);
    EXPECT_EQ(hub.hubCalls(), QStringList{QStringLiteral("openVersionDialog")});
    EXPECT_EQ(hub.versionDialogParent(), window.get());
}

TEST_F(OpenersTest, VersionButtonBackOnlyAfterAccept)
{
    openOnPage(4);
    hub.setVersionDialogResult(QDialog::Accepted);
    screen->SlotToVerion();
    EXPECT_TRUE(screen->btnVersion->isEnabled());
    // Closed otherwise: the dialog may still be downloading.
    hub.setVersionDialogResult(QDialog::Rejected);
    screen->SlotToVerion();
    EXPECT_FALSE(screen->btnVersion->isEnabled());
    EXPECT_TRUE(prompts().shownTexts().isEmpty());
}

TEST_F(OpenersTest, UnreachableServerMessageFitsEveryLanguage)
{
    QStringList faults;
    for (int lan = 0; lan < 7; ++lan) {
        setLanguage(lan);
        const QString text = QCoreApplication::translate("QWidget", "网络异常无法访问");
        if (lan == 1) {
            EXPECT_NE(text, QStringLiteral("网络异常无法访问")) << "no English translation";
        }
        WarnBox box(nullptr);
        box.setText(text);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        render(&box, QStringLiteral("openers_version_unreachable"));
        const std::string fit = textFitFailures(&box);
        if (!fit.empty())
            faults << QStringLiteral("lang %1: %2").arg(lan).arg(QString::fromStdString(fit));
        const QString missing = missingGlyphs(box.textFont(), text);
        if (!missing.isEmpty())
            faults << QStringLiteral("lang %1: missing glyphs %2").arg(lan).arg(missing);
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// ---- Pages of the main window and the I/O assignment panel ----

struct PageCase
{
    const char* name;
    int page;
    ColorButton* WizardParaWidget::*button;
    void (qntest::FakeMainWindow::*install)(QWidget*);
};

class PageOpenerTest : public OpenersTest, public ::testing::WithParamInterface<PageCase>
{
protected:
    void SetUp() override
    {
        OpenersTest::SetUp();
        // The I/O buttons are offered in machine mode 3.
        live.sysFun = 3;
        live.sysFunNext = 3;
    }
};

TEST_P(PageOpenerTest, HidesScreenForMainWindowPage)
{
    const PageCase& c = GetParam();
    QWidget page(window.get());
    page.hide();
    // std::invoke, not `->*`: GCC 12's sanitizer build checks the object of a
    // fixture member's `->*` call against a value it sets only for virtual functions.
    std::invoke(c.install, *window, &page);
    openOnPage(c.page);
    tapShown(screen->*c.button);
    EXPECT_FALSE(screen->isVisible());
    EXPECT_TRUE(page.isVisible());
    EXPECT_TRUE(accounts.loginActions().isEmpty());
}

TEST_P(PageOpenerTest, MissingPageKeepsScreen)
{
    const PageCase& c = GetParam();
    openOnPage(c.page);
    qntest::LogCapture log;
    tapShown(screen->*c.button);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->curPage, c.page);
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("page does not exist")));
}

// The page closes and brings the screen back (showScreen), for the account
// the screen was opened for. An NG alarm raised meanwhile has hidden the
// station's pages: the screen then stays hidden under it, and its edits go
// as with any hide by the alarm.
TEST_P(PageOpenerTest, PageClosedDuringAnNGAlarmLeavesTheScreenHidden)
{
    const PageCase& c = GetParam();
    QWidget page(window.get());
    page.hide();
    std::invoke(c.install, *window, &page);
    for (const int alarm : {0, 2}) {
        SCOPED_TRACE(alarm);
        window->setAlarmState(0);
        openOnPage(c.page);
        screen->holdForCurrentAccount();  // opened with the settings right
        bak.cannyT = live.cannyT + 5;
        tapShown(screen->*c.button);
        ASSERT_FALSE(screen->isVisible());
        ASSERT_TRUE(page.isVisible());

        window->setAlarmState(alarm);
        page.hide();
        screen->showScreen();
        QApplication::processEvents();
        EXPECT_EQ(screen->isVisible(), alarm != 2);
        EXPECT_EQ(bak.cannyT, alarm != 2 ? live.cannyT + 5 : live.cannyT);
        screen->hideOwn();
    }
}

const PageCase kPageCases[] = {
    {"TuneCamera", 1, &WizardParaWidget::btnTuneCamera, &qntest::FakeMainWindow::setWidgetChangeCamera},
    {"IOName", 3, &WizardParaWidget::btnIOName, &qntest::FakeMainWindow::setCustomIONameWidget},
};

INSTANTIATE_TEST_SUITE_P(Openers, PageOpenerTest, ::testing::ValuesIn(kPageCases),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST_F(OpenersTest, CustomIOShowsPanelOverPageThree)
{
    live.sysFun = 3;
    live.sysFunNext = 3;
    makeScreen();
    openOnPage(3);
    ASSERT_NE(screen->ioWidget, nullptr);
    EXPECT_FALSE(screen->ioWidget->isVisible());
    tapShown(screen->btnCustomIO);
    EXPECT_TRUE(screen->ioWidget->isVisible());
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->curPage, 3);
    // On top: the panel is what a touch at its centre reaches.
    const QPoint centre = screen->ioWidget->geometry().center();
    QWidget* hit = screen->childAt(centre);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == screen->ioWidget || screen->ioWidget->isAncestorOf(hit));
}

}  // namespace
