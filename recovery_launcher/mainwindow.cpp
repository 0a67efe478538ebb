/*
 * Builds the recovery window and carries out its four actions. Each button's slot first asks
 * through a MessageBox or checks its input. It then hands over to copyAndReboot for the parameter
 * restore or to armAndReboot for the factory reset and the update. Those two sync and reboot only
 * when every copy succeeded; otherwise they show a WarnDialog and return. All boxes and the file
 * dialog run through ranvik::runDialog, so an installed runner answers them in place of exec().
 */
#include "mainwindow.h"

#include <algorithm>

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "commonfunction.h"
#include "commonwidget.h"
#include "diskmanager.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "systemactions.h"
#include "updatepackage.h"

namespace {

// Name of the password file looked for in the program folder beside the login unit.
constexpr const char* kPasswd = "passwd";
constexpr int kFileDialogFontPx = 30;
constexpr int kFileDialogRowHeight = 50;

// Gives the four action buttons their object name, text, 400x200 size and 35-point font; the
// parent widget owns the button.
QPushButton* actionButton(const char* name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setFixedSize(400, 200);
    button->setMinimumSize(0, 200);
    QFont font = button->font();
    font.setPointSize(35);
    button->setFont(font);
    return button;
}

// Path of `name` inside the kDefaultGroupDir folder under the program folder; for kParamDb this is
// the default file that the parameter restore copies over the live one.
QString defaultGroupFile(const char* name)
{
    return PlatformPaths::programPath(QLatin1String(ranvik::kDefaultGroupDir) + QLatin1Char('/') +
                                      QLatin1String(name));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(1920, 1080);
    setMinimumSize(1920, 1080);
    setStyleSheet(QStringLiteral(
        "QMainWindow{     border: 5px solid white;     background-image: url(./images/background.png);"
        "     background-repeat: no-repeat;     background-position: center;}"
        "QLabel#label{     outline:0px;     border:none;     font-size:80px;     color:red;"
        "     border-radius: 8px;}"
        "QPushButton{     outline:0px;     border:none;     font-size:55px;     color:white;"
        "     background-color:#322f2f;     border-radius: 8px;}"
        "QPushButton:checked{     color:#ffffff;     background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #ed9d11, stop:1 #ff9900);}"
        "QPushButton:pressed{     color:#ffffff;     background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #ed9d11, stop:1 #ff9900);}"
        "QPushButton:disabled {     background-color: gray;      color: white; }"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralwidget"));
    central->setMinimumSize(1920, 1080);
    central->setAutoFillBackground(false);

    auto* label = new QLabel(central);
    label->setObjectName(QStringLiteral("label"));
    label->setText(tr("系统打开失败，请选择要执行的操作"));
    QFont labelFont = label->font();
    labelFont.setPointSize(55);
    label->setFont(labelFont);
    label->setMinimumSize(0, 200);
    label->setMaximumSize(16777215, 200);
    label->setStyleSheet(QStringLiteral("QLabel {    color: red;}"));
    label->setAlignment(Qt::AlignCenter);

    auto* top = new QHBoxLayout;
    top->setObjectName(QStringLiteral("horizontalLayout_2"));
    top->setSizeConstraint(QLayout::SetFixedSize);
    top->setContentsMargins(10, 10, 10, 10);
    QPushButton* updateApp = actionButton("updateApp", tr("更新程序"), central);
    QPushButton* shutdown = actionButton("shutdown", tr("关机"), central);
    top->addWidget(updateApp);
    top->addWidget(shutdown);

    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("horizontalLayout"));
    bottom->setContentsMargins(10, 10, 10, 10);
    QPushButton* resetParam = actionButton("resetParam", tr("重置参数"), central);
    QPushButton* factory = actionButton("factorysetting", tr("恢复出厂设置"), central);
    bottom->addWidget(resetParam);
    bottom->addWidget(factory);

    auto* layout = new QVBoxLayout(central);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(label);
    layout->addLayout(top);
    layout->addLayout(bottom);
    setCentralWidget(central);

    // String-based connections resolve the slots by name at run time, so renaming a slot means
    // changing these strings too.
    connect(updateApp, SIGNAL(clicked()), this, SLOT(slotUpdateApp()));
    connect(shutdown, SIGNAL(clicked()), this, SLOT(slotShutdown()));
    connect(resetParam, SIGNAL(clicked()), this, SLOT(slotRestoreParameters()));
    connect(factory, SIGNAL(clicked()), this, SLOT(slotRestoreFactorySetting()));
}

bool MainWindow::ask(const QString& text)
{
    MessageBox box(this);
    box.setText(text);
    // Any non-zero result counts as yes; with exec() that is QDialog::Accepted from the yes
    // button.
    return ranvik::runDialog(&box) != 0;
}

void MainWindow::warn(const QString& text)
{
    WarnDialog box(this);
    box.setText(text);
    // The result is ignored because the box only informs.
    ranvik::runDialog(&box);
}

void MainWindow::copyAndReboot(const QString& source, const QString& target)
{
    // On a failed check the window stays up and no reboot happens.
    if (!ranvik::copyVerified(source, target)) {
        warn(tr("文件复制失败，系统未重启"));
        return;
    }
    // Flushed to disk before the reboot so that the copied file survives it.
    SystemActions::instance().sync();
    SystemActions::instance().reboot();
}

void MainWindow::armAndReboot(const QString& source, const QString& ending, bool withLoginFiles)
{
    // The one package the next start finds: none when this one failed, and
    // never an older one of another kind beside it.
    QString error;
    // The login files are tried only after the package armed, by short-circuit; a failure of
    // either step disarms everything, so nothing half-prepared waits for the next start.
    if (!updatepackage::arm(source, ending, &error) || (withLoginFiles && !installLoginFiles())) {
        qCWarning(lcRanvik).noquote() << "no update armed from" << source << error;
        updatepackage::disarmAll();
        warn(tr("文件复制失败，系统未重启"));
        return;
    }
    SystemActions::instance().sync();
    SystemActions::instance().reboot();
}

void MainWindow::slotShutdown()
{
    // Only a yes from the box powers off.
    if (ask(tr("确定关机吗？")))
        SystemActions::instance().powerOff();
}

void MainWindow::slotRestoreParameters()
{
    if (ask(tr("确认要还原系统参数吗？")))
        copyAndReboot(defaultGroupFile(ranvik::kParamDb), PlatformPaths::programPath(QLatin1String(ranvik::kParamDb)));
}

void MainWindow::slotRestoreFactorySetting()
{
    if (ask(tr("确定要恢复出厂设置吗？")))
        armAndReboot(defaultGroupFile(ranvik::kFactoryPackage), QStringLiteral(".tar.gz"), false);
}

void MainWindow::slotExit()
{
}

bool MainWindow::installLoginFiles()
{
    const QString unit = PlatformPaths::programPath(QLatin1String(updatepackage::kLoginUnit));
    const QString passwd = PlatformPaths::programPath(QLatin1String(kPasswd));
    // Missing either file is not a failure: the update brought none, and returning true lets the
    // armed package stand.
    if (!QFileInfo(unit).isFile() || !QFileInfo(passwd).isFile())
        return true;
    // Outside station mode the files stay where they are and the step counts as done.
    if (!PlatformMode::isStationMode()) {
        qCInfo(lcRanvik) << "desk mode: the login unit and passwd are not copied into /etc";
        return true;
    }
    // Both or neither: the unit logs in with what "/etc/passwd" holds.
    QString error;
    if (updatepackage::installLoginFiles(unit, passwd, &error))
        return true;
    qCWarning(lcRanvik).noquote() << "login files not installed:" << error;
    return false;
}

void MainWindow::slotUpdateApp()
{
    // The sticks are listed once; the same list fills the sidebar and later decides whether the
    // chosen path is accepted.
    const QVector<StickChoice> sticks = listedSticks(*DiskManager::getInstance());
    QStringList mountPaths;
    for (const StickChoice& stick : sticks)
        mountPaths << stick.mountPath;
    // With no listed stick the file dialog is never opened.
    if (mountPaths.isEmpty()) {
        warn(tr("未找到U盘"));
        return;
    }
    qCInfo(lcRanvik) << "USB sticks at" << mountPaths;

    QFileDialog dialog(this, tr("选择投影数据文件目录"));
    // The steps below work on the widget dialog's inner views.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Starts from the main window's own flags, adding frameless and on-top so the dialog stays
    // above the full-screen window.
    dialog.setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    dialog.setStyleSheet(QStringLiteral("QFileDialog {   font-size: %1px;   color: #333;}"
                                        "QFileDialog QListView  {   font-size: %1px;   min-width: 200px;}"
                                        "QFileDialog QLineEdit  {   font-size: %1px;   min-width: 200px;}"
                                        "QFileDialog QLabel {   font-size: %1px;}"
                                        "QFileDialog QPushButton {   font-size: %1px;   padding: 6px 12px;}"
                                        "QFileDialog QComboBox {   font-size: %1px;}")
                             .arg(kFileDialogFontPx));
    // These inner views exist only in the widget dialog, hence after DontUseNativeDialog; a view
    // that is not found is skipped, and each delegate is parented to its view.
    for (const char* name : {"listView", "sidebar"}) {
        if (auto* view = dialog.findChild<QListView*>(QLatin1String(name)))
            view->setItemDelegate(new CustomDelegate(kFileDialogRowHeight, view));
    }
    QList<QUrl> sidebar;
    for (const QString& path : mountPaths)
        sidebar << QUrl::fromLocalFile(path);
    dialog.setSidebarUrls(sidebar);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::List);
    // Sized 50 pixels narrower and 100 shorter than the main window, for example 1870x980 when the
    // window is 1920x1080.
    dialog.resize(width() - 50, height() - 100);
    dialog.setNameFilter(QStringLiteral("更新包(*.[r,t]ar* *.zip)"));
    // Opens on the first listed stick.
    dialog.setDirectory(mountPaths.first());

    if (ranvik::runDialog(&dialog) != QDialog::Accepted)
        return;
    // value(0) yields an empty string when nothing is selected, and the length test below refuses
    // that.
    const QString path = dialog.selectedFiles().value(0);
    // Paths of two characters or fewer, such as "" or "/", are refused without a message.
    if (path.size() <= 2)
        return;
    // SkipEmptyParts drops the empty piece after a trailing slash, so "/media/a/" ends in "a"; a
    // path of slashes alone gives an empty list.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    // An empty ending is taken as no package, and the slot returns silently.
    const QString ending = updatepackage::endingWithin(parts.last());
    if (ending.isEmpty())
        return;

    // Only a package that lies on a stick offered, still mounted with the
    // same device, is taken, never a file the operator typed a path to
    // elsewhere.
    const bool onStick = std::any_of(sticks.cbegin(), sticks.cend(), [&](const StickChoice& stick) {
        // any_of stops at the first stick that passes both checks.
        return isStillThere(stick) && PlatformPaths::isRegularFileInside(stick.mountPath, path);
    });
    if (!onStick) {
        warn(tr("请选择U盘上的更新包"));
        return;
    }
    // The login files come along only with an operator's update, never with the factory reset.
    armAndReboot(path, ending, true);
}
