/*
 * Start-up progress screens. SplashFrame covers the screen and holds a frameless dialog with a
 * progress bar and a text label. Code outside the class reaches it through g_splashframe and
 * splashStep. Each step pumps the event loop so the screen repaints while the caller keeps the GUI
 * thread busy. A step of 100 deletes the dialog, and with it the bar and label; the QPointers then
 * read null and later steps return early. SplashFrameInit is a bare bar that sleeps 100 ms after
 * each step. The two probes compare the first line of an environment variable with a fixed text.
 */
#include "splashframe.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include <limits>

// Null until something assigns a splash; while null, splashStep does nothing.
SplashFrame* g_splashframe = nullptr;

void splashStep(int percent, const QString& text)
{
    if (g_splashframe)
        g_splashframe->flushstep(percent, text);
}

Q_LOGGING_CATEGORY(lcSplash, "quarnel.widgets.splash")

namespace {

const char kLabelName[] = "loadlabel";
constexpr unsigned long kInitStepSleepMs = 100;

const char kInitBarSheet[] =
    "QProgressBar{font-size:15px;text-align: center;background-color: white;}"
    "QProgressBar::chunk:enabled {border-radius: 2px; background: #3498DB;}"
    "QLabel{font-size:20px;color:white;height:40px;}"
    "QPushButton{outline:0px;border:none;font-size:15px;height:40px;width:80px;color:white;"
    "background-color:#E91E63;}"
    "QPushButton:hover{background-color:#FFC107;}"
    "QPushButton:!hover{background-color:#E91E63;}";

// The variable's first line, as "echo $NAME" would print it; read from this
// process's environment, which a shell would only inherit.
QString environmentLine(const char* name)
{
    // An unset or empty variable still yields one empty part, so first() always has an element.
    return qEnvironmentVariable(name).split(QLatin1Char('\n')).first();
}

}  // namespace

SplashFrame::SplashFrame()
    : QSplashScreen(QPixmap(), Qt::WindowFlags())
{
    setObjectName(QStringLiteral("splashframe"));

    _panel = new QDialog(nullptr);
    _panel->setObjectName(QStringLiteral("progressdialog"));
    _panel->setFixedSize(kWidth, kHeight);
    _panel->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint
                           | Qt::CustomizeWindowHint);
    // The splash itself spans 1920 x 1080 at the screen origin, and the dialog is centred in it.
    setGeometry(0, 0, kWidth, kHeight);

    auto* label = new QLabel(tr("程序加载中.."));
    label->setObjectName(QLatin1String(kLabelName));
    label->setFixedHeight(kLabelHeight);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setMinimumWidth(kLabelMinWidth);

    _bar = new QProgressBar;
    _bar->setObjectName(QStringLiteral("progressbar"));
    _bar->setFixedSize(kBarWidth, kBarHeight);
    _bar->setValue(0);

    auto* panelLayout = new QVBoxLayout(_panel);
    panelLayout->addStretch(1);
    panelLayout->setSpacing(10);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(_bar, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    panelLayout->addWidget(label, 1, Qt::AlignHCenter | Qt::AlignTop);
    panelLayout->addStretch(0);

    // Laying the panel into the splash makes it a child of the splash.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(_panel, 0, Qt::AlignHCenter | Qt::AlignVCenter);

    setStyleSheet(getStyle());
    // Setting window flags hides a shown widget, which is why show() follows.
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    show();
    // Paints the splash before the constructor returns, since the caller goes straight on with
    // blocking work.
    QCoreApplication::processEvents();
}

QString SplashFrame::getStyle()
{
    return QStringLiteral(
               "QProgressBar#progressbar{font-size:30px;text-align: center;"
               "background-color: gray;border-radius: 15px; color: white;}"
               "QProgressBar::chunk:enabled#progressbar{border-radius: 4px; "
               "background: #3498DB;margin: 6px;}")
           + QStringLiteral(
               "QDialog#progressdialog{border-image: url(./images/background.png);"
               "border-width: 1px;}")
           + QStringLiteral("QLabel{color: #FFFFFF;font-size: 26px;}");
}

void SplashFrame::flushstep(int percent, QString text)
{
    // The step of 100 was the last one: the panel is gone.
    if (!_panel)
        return;
    // The log shows how far a start got.
    qCInfo(lcSplash).noquote() << "splash" << percent << text;
    if (!text.isEmpty()) {
        // The label is found by its object name, because the constructor keeps no pointer to it.
        if (auto* label = findChild<QLabel*>(QLatin1String(kLabelName))) {
            label->setText(text);
            label->update();
        }
    }
    // Progress only rises: at 40, a step of 30 keeps 40 and a step of 150 gives 100.
    _progress = qMax(qBound(0, percent, 100), _progress);
    _bar->setValue(_progress);
    _bar->update();

    show();
    QCoreApplication::processEvents();

    // Tests the raw percent, so 120 also ends the panel. Deleting the panel also deletes the bar
    // and label it owns.
    if (percent >= 100) {
        _panel->close();
        delete _panel;
    }
}

SplashFrameInit* SplashFrameInit::__instance = nullptr;

SplashFrameInit::SplashFrameInit()
    : QSplashScreen(QPixmap())
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    _bar = new QProgressBar(this);
    _bar->setFixedSize(300, 30);
    _bar->setRange(0, 100);
    _bar->setValue(0);
    layout->addWidget(_bar);
    _bar->setStyleSheet(QLatin1String(kInitBarSheet));
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    show();
    QCoreApplication::processEvents();
}

void SplashFrameInit::showStep()
{
    show();
    QCoreApplication::processEvents();
    // Blocks the calling thread for 100 ms on every step.
    QThread::msleep(kInitStepSleepMs);
}

void SplashFrameInit::flush()
{
    showStep();
}

void SplashFrameInit::flushstep(int value)
{
    _progress = qMax(qBound(0, value, 100), _progress);
    _bar->setValue(_progress);
    showStep();
}

void SplashFrameInit::flushstep_plus(int difference)
{
    // The sum is taken in 64 bits, so a huge difference cannot overflow: 95 + 10 gives 100. There
    // is no floor at 0, so a negative difference lowers the progress.
    _progress = int(qBound<qint64>(std::numeric_limits<int>::min(),
                                   qint64(_progress) + difference, 100));
    _bar->setValue(_progress);
    showStep();
}

bool isOpen_Env()
{
    const QString line = environmentLine("QT_QPA_PLATFORM_PLUGIN_PATH");
    qCInfo(lcSplash) << line;
    // True only when the first line matches this path exactly.
    return line == QLatin1String("/opt/Qt5.15.7/plugins/platforms");
}

bool isDesktop_Platform()
{
    const QString line = environmentLine("XDG_SESSION_TYPE");
    qCInfo(lcSplash) << line;
    return line == QLatin1String("x11");
}
