/*
 * Builds the launcher's shared dialogs and helpers. MessageBox lays its label over a row of two
 * fixed-size buttons wired to reject and accept, and WarnDialog reuses that box with the no button
 * hidden. CustomDelegate fixes the row height of an item view. runDialog sends every modal run
 * through one process-wide runner slot that setDialogRunner replaces, falling back to exec() while
 * the slot is empty.
 */
#include "commonwidget.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

MessageBox::MessageBox(QWidget* parent)
    : QDialog(parent)
    , textLabel(new QLabel(this))
    , yesButton(new QPushButton(this))
    , noButton(new QPushButton(this))
{
    textLabel->setObjectName(QStringLiteral("messageText"));
    textLabel->setAlignment(Qt::AlignCenter);

    noButton->setObjectName(QStringLiteral("noButton"));
    noButton->setText(tr("否"));
    noButton->setFixedSize(180, 60);
    // The no button ends the box with QDialog::Rejected, so a run through exec() returns 0 for it.
    connect(noButton, &QPushButton::clicked, this, &QDialog::reject);

    yesButton->setObjectName(QStringLiteral("yesButton"));
    yesButton->setText(tr("是"));
    yesButton->setFixedSize(180, 60);
    connect(yesButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(noButton);
    buttons->addWidget(yesButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textLabel);
    layout->addLayout(buttons);
    layout->setContentsMargins(15, 15, 15, 25);

    setMinimumSize(500, 300);
    setStyleSheet(QStringLiteral(
        "QDialog{     border: 5px solid white;     background-image: url(./images/background.png);"
        "     background-repeat: no-repeat;     background-position: center;}"
        "QLabel{     color: red;     font-size: 35px;}"
        "QPushButton{     color: white;     font-size: 28px;}"));
    // Frameless and kept on top, the box stays above the full-screen main window it is opened
    // from.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

void MessageBox::setText(const QString& text)
{
    textLabel->setText(text);
}

QString MessageBox::text() const
{
    return textLabel->text();
}

WarnDialog::WarnDialog(QWidget* parent)
    : MessageBox(parent)
{
    yesButton->setText(tr("确定"));
    // Hidden rather than removed, so the base layout keeps it and the remaining button accepts.
    noButton->hide();
}

CustomDelegate::CustomDelegate(int rowHeight, QObject* parent)
    : QStyledItemDelegate(parent)
    , _rowHeight(rowHeight)
{
}

QSize CustomDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Keeps the width the style computes and replaces only the height.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), _rowHeight);
}

namespace ranvik {

namespace {
DialogRunner& installedRunner()
{
    // A function-local static created on first use; it is an empty std::function until
    // setDialogRunner stores one.
    static DialogRunner runner;
    return runner;
}
}  // namespace

int runDialog(QDialog* dialog)
{
    const DialogRunner& runner = installedRunner();
    // An empty std::function tests false, so clearing the runner puts exec() back.
    return runner ? runner(dialog) : dialog->exec();
}

void setDialogRunner(DialogRunner runner)
{
    installedRunner() = std::move(runner);
}

}  // namespace ranvik
