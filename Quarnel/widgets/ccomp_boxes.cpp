/*
 * Small styled dialogs and widgets: a wait picture that runs a job off the GUI thread, a scrolling
 * two-button message, a column of choice buttons, a progress dialog, a three-state status icon and
 * an editable combo box. The wait dialog is the one with state shared across threads. Its
 * constructor starts the job on Qt's global thread pool, the job's end queues finish() back to the
 * GUI thread, and exec() and the destructor read that state so they return or wait correctly. The
 * other classes take their look from the style sheet constants at the top and report results
 * through QDialog result codes or signals.
 */
#include "ccomp_boxes.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QEvent>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QMovie>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyledItemDelegate>

#include "platformpaths.h"

namespace {
Q_LOGGING_CATEGORY(lcCompBoxes, "quarnel.widgets.composite")

constexpr Qt::WindowFlags kBareWindow = Qt::FramelessWindowHint | Qt::CustomizeWindowHint;

// Resolved against the program directory through PlatformPaths, not the resource system; a file
// that is not there leaves the label without a picture.
const char kWaitPicture[] = "images/wait.png";

const char kSimpScrollSheet[] =
    "QScrollArea{background-color:white;border:0px;}"
    "QScrollBar:vertical{background:white;padding-top:40px;padding-bottom:0px;padding-left:0px;"
    "padding-right:0px;solid #d7d7d7;border-radius:7px;}"
    "QScrollBar::handle:vertical{background:#B7B7B7;border-radius:7px;min-height:80px}"
    "QScrollBar::handle:vertical:hover{background:#949494;}"
    "QScrollBar::add-line:vertical {height:0px;subcontrol-position:bottom;subcontrol-origin:margin;}"
    "QScrollBar::sub-line:vertical {height:0px;subcontrol-position:top;subcontrol-origin:margin;}"
    "QScrollBar::sub-line:vertical:pressed {background-color:#FFC107;}";

const char kSimpDialogSheet[] =
    "QDialog{outline:0px;border:none;background-color:rgb(110,110,110);}"
    "QLabel{color:black;background-color:white;min-height:200px}"
    "QPushButton{outline:0px;border:none;font-size:15px;height:50px;color:black;"
    "background-color:white;}"
    "QPushButton:hover{background-color:#FFC107;}"
    "QPushButton:!hover{background-color:white;}";

const char kMoreButtonSheet[] =
    "QPushButton{outline:0px;border:none;font-size:15px;height:25px;color:white;"
    "background-color:#3498DB;text-align:left;padding-left: 5px;}"
    "QPushButton:hover{background-color:#FFC107;color:#3498DB;}"
    "QPushButton:!hover{background-color:#3498DB;color:white;}";

const char kProgressSheet[] =
    "QProgressDialog{background-color:#606060;border:1px;border-style: solid;"
    "border-color: orange;text-align: left;}"
    "QProgressBar{font-size:15px;text-align: center;background-color: white;}"
    "QProgressBar::chunk:enabled {border-radius: 2px; background: #3498DB;}"
    "QLabel{font-size:20px;color:white;}"
    "QPushButton{outline:0px;border:none;font-size:15px;height:40px;width:80px;color:white;"
    "background-color:#E91E63;}"
    "QPushButton:hover{background-color:#FFC107;}"
    "QPushButton:!hover{background-color:#E91E63;}";

// "%1" is the drop-down button's edge, the combo's height less its borders.
const char kEditComboSheet[] =
    "QComboBox {color:black;font-size:20px;padding: 0 5px 0 5px;background: #ffffff;"
    "border:1px solid #DCE4EC;border-radius: 4px;margin:0;combobox-popup:0;}"
    "QComboBox::drop-down{padding: 0px 3px 0px 3px;width: %1px;height: %1px;border-style:none;}"
    "QComboBox::down-arrow{width: %1px;height: %1px;image:url(:/go-down.png);}"
    "QComboBox:hover{border:2px solid #3498DB;}"
    "QComboBox:!hover{border:2px solid #DCE4EC;}"
    "QComboBox::drop-down:hover{background-color: #DCE4EC;}"
    "QComboBox::down-arrow:on{image: url(:/go-up.png);}"
    "QComboBox QAbstractItemView {border: 2px solid #3498DB;selection-background-color: #3498DB;}"
    "QComboBox QAbstractItemView::item:hover {color: white;background-color: #3498DB;"
    "selection-background-color: #3498DB;}"
    "QComboBox QAbstractItemView::item:!hover {color: black;background-color: white;"
    "selection-background-color: #3498DB;}";
// The combo's hover border is 2 pixels at the top and 2 at the bottom, hence 4.
constexpr int kEditComboBorders = 4;
}  // namespace

CComp_DiaWait::CComp_DiaWait(std::function<void()> job, QWidget* parent)
    : QDialog(parent), _job(std::move(job))
{
    setFixedSize(kSize, kSize);
    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(PlatformPaths::programPath(QString::fromLatin1(kWaitPicture))));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picture);

    setWindowFlags(kBareWindow);
    // With the bare frame and a translucent background, only the picture's own pixels show.
    setAttribute(Qt::WA_TranslucentBackground);

    // The job must not touch widgets; closing the dialog is queued back to
    // the dialog's (GUI) thread once the job has returned.
    _future = QtConcurrent::run([this] {
        // Runs on the pool thread before the job starts.
        QThread::msleep(kStartDelayMs);
        // Any exception is caught so the queued finish() below is still reached, and exec()
        // returns even when the job throws.
        try {
            if (_job)
                _job();
        } catch (const std::exception& e) {
            qCWarning(lcCompBoxes) << "Wait-box job failed:" << e.what();
        } catch (...) {
            qCWarning(lcCompBoxes) << "Wait-box job failed";
        }
        // Queued because this line runs on the pool thread: finish() and its accept() then run on
        // the dialog's thread.
        QMetaObject::invokeMethod(this, &CComp_DiaWait::finish, Qt::QueuedConnection);
    });
}

CComp_DiaWait::~CComp_DiaWait()
{
    // A queued finish() still pending goes with the object.
    _future.waitForFinished();
}

int CComp_DiaWait::exec()
{
    // finish() can run before exec() when the caller processed events first;
    // showing the dialog then would wait for a close that never comes.
    if (_finished) {
        setResult(QDialog::Accepted);
        return QDialog::Accepted;
    }
    return QDialog::exec();
}

// The flag is set before accept(), so an exec() that has not started yet returns at once instead
// of showing the dialog.
void CComp_DiaWait::finish()
{
    _finished = true;
    accept();
}

CComp_SimpMsgBox::CComp_SimpMsgBox(QString const& text, QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(kBareWindow);

    // The buttons end the dialog through reject() and accept(), so exec() returns 0 for the first
    // button and 1 for the second.
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    auto* confirm = new QPushButton(QStringLiteral("确定"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject, Qt::DirectConnection);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept, Qt::DirectConnection);

    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* message = new QLabel(text);
    // The width stays between 400 and 800 pixels, so longer text wraps. Height beyond the scroll
    // area's 800 pixel limit scrolls.
    message->setMinimumSize(kMinTextWidth, kMinTextHeight);
    message->setMaximumWidth(kMaxWidth);
    message->setMargin(5);
    message->setAlignment(Qt::AlignCenter);
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The language font at 15 points: a family of its own would leave the
    // glyphs to whatever the machine has.
    QFont font = message->font();
    font.setPointSize(15);
    message->setFont(font);
    message->setWordWrap(true);
    message->adjustSize();

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(message);
    // Resizable, so the label follows the viewport's width and only its height can overflow into
    // the vertical bar.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumSize(kMinTextWidth, kMinTextHeight);
    scroll->setMaximumSize(kMaxWidth, kMaxHeight);
    scroll->setStyleSheet(QString::fromUtf8(kSimpScrollSheet));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    // SetMinAndMaxSize makes the dialog take the layout's limits: 400 to 800 pixels wide for the
    // scroll area, plus the button row below it.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    // Over the dialog, outside the layout.
    auto* close = new QPushButton(QIcon(QStringLiteral(":/fork.png")), QString(), this);
    close->setObjectName(QStringLiteral("closeBtn"));
    close->setFixedSize(kCloseSize, kCloseSize);
    // At x 360, its 40 pixel width ends at 400, the right edge of a dialog at its minimum width.
    // On a wider dialog it stops short of the edge.
    close->move(kCloseX, 0);
    close->raise();
    // done(-1) gives exec() a third result, apart from reject()'s 0 and accept()'s 1.
    connect(close, &QPushButton::clicked, this, [this] { done(kCloseResult); });

    // The dialog's sheet also styles the labels and buttons inside it; the scroll area's own sheet
    // styles its bar.
    setStyleSheet(QString::fromUtf8(kSimpDialogSheet));
}

CComp_MoreDialog::CComp_MoreDialog(QString const& title, QWidget* parent)
    : QDialog(parent)
{
    setFixedWidth(kWidth);
    setWindowFlags(kBareWindow);
    setStyleSheet(QStringLiteral("background-color:gray;"));

    // The title bar has no layout: the label sits at its top left, 60 pixels high.
    auto* titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setFixedHeight(kTitleHeight);
    titleBar->setStyleSheet(QStringLiteral(
        "color:white;background-color:rgb(80,80,80);font-size:32px;padding: 5px, 0px, 0px, 0px;"));
    _titleLabel = new QLabel(title, titleBar);
    _titleLabel->setFixedHeight(kTitleHeight);

    _msgLabel = new QLabel(this);
    _msgLabel->setStyleSheet(QStringLiteral("color:white;font-size:25px;"));
    _msgLabel->setFixedHeight(kMessageHeight);
    _msgLabel->setAlignment(Qt::AlignCenter);

    // Buttons from addBtn() stack here in call order, under the message label.
    _btnLayout = new QVBoxLayout;
    _btnLayout->setSpacing(kButtonSpacing);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(_msgLabel);
    layout->addLayout(_btnLayout);
}

void CComp_MoreDialog::addBtn(QString const& text)
{
    auto* button = new QPushButton(text, this);
    button->setFixedSize(kWidth, kButtonHeight);
    // Each added button asks for the focus, the newest one asking last.
    button->setFocus();
    button->setStyleSheet(QString::fromUtf8(kMoreButtonSheet));
    _btnLayout->addWidget(button);
    // The text is read at click time, and sigClick is emitted before accept() closes the dialog,
    // so connected slots run while it is still open.
    connect(button, &QPushButton::clicked, this, [this, button] {
        emit sigClick(button->text());
        accept();
    }, Qt::DirectConnection);
}

CComp_ProgressDialog::CComp_ProgressDialog(QWidget* parent)
    : QProgressDialog(tr("please wait..."), tr("cancel"), 0, 100, parent, kBareWindow)
{
    // With a minimum duration of 0, the dialog appears at once instead of after the base class's
    // default delay.
    setMinimumDuration(0);
    setAutoFillBackground(true);
    setStyleSheet(QString::fromUtf8(kProgressSheet));
}

CComp_LabStatus::CComp_LabStatus(QWidget* parent)
    : QLabel(parent)
{
    setFixedSize(kSize, kSize);
    // The movie and both pictures are loaded once here; setStatus() only swaps them in.
    _movie = new QMovie(QStringLiteral(":/wait.gif"), QByteArray(), this);
    _rightPixmap = QPixmap(QStringLiteral(":/right.png"));
    _errorPixmap = QPixmap(QStringLiteral(":/error.png"));
    // Starts busy, so a new icon animates and is shown straight away.
    setStatus(STATUS_BUSY);
}

void CComp_LabStatus::setStatus(STATUS status)
{
    switch (status) {
    case STATUS_BUSY:
        // setMovie() and setPixmap() each replace what the label showed before. The movie is
        // stopped when a picture takes over, so it does not keep running unseen.
        setMovie(_movie);
        _movie->start();
        break;
    case STATUS_ERROR:
        _movie->stop();
        setPixmap(_errorPixmap);
        break;
    case STATUS_SUCCESS:
        _movie->stop();
        setPixmap(_rightPixmap);
        break;
    default:
        break;
    }
    _status = status;
    // show() runs on each call, so a hidden icon reappears whatever the status.
    show();
}

CComp_EditComboBox::CComp_EditComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // The combo filters its own events and, further down, those of its line edit; eventFilter
    // tells them apart by the watched object.
    installEventFilter(this);
    setEditable(true);
    // This line edit replaces the one setEditable() created, and the filter below goes on the
    // replacement.
    setLineEdit(new QLineEdit(this));
    // A styled delegate, so item rules in a style sheet apply to the popup list.
    setItemDelegate(new QStyledItemDelegate(this));
    lineEdit()->installEventFilter(this);
}

bool CComp_EditComboBox::eventFilter(QObject* watched, QEvent* event)
{
    QLineEdit* edit = lineEdit();
    // Events of any other object pass straight to the base class.
    if (watched != this && watched != edit)
        return QComboBox::eventFilter(watched, event);

    switch (event->type()) {
    // FocusIn on either the combo or its line edit selects the whole text.
    case QEvent::FocusIn:
        if (edit) {
            edit->selectAll();
            edit->setFocus();
            // The focus handling that follows moves the cursor and drops the
            // selection; select again once it has run.
            QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
        }
        break;
    case QEvent::KeyPress:
        // A Return aimed at the combo itself is consumed here and never reaches it; key events on
        // the line edit pass through.
        if (watched == this && static_cast<QKeyEvent*>(event)->text() == QLatin1String("\r"))
            return true;
        break;
    case QEvent::MouseButtonPress:
        // Only presses on the combo itself emit click(); presses on the line edit do not.
        if (watched == this)
            emit click();
        break;
    default:
        break;
    }
    return QComboBox::eventFilter(watched, event);
}

void CComp_EditComboBox::resizeEvent(QResizeEvent* event)
{
    // The sheet is rebuilt on each resize so the drop-down square tracks the height: a combo 40
    // pixels high gets a 36 pixel drop-down and arrow.
    setStyleSheet(QString::fromUtf8(kEditComboSheet).arg(event->size().height() - kEditComboBorders));
    QComboBox::resizeEvent(event);
}
