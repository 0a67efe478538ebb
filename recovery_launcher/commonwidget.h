#pragma once

#include <QtWidgets/QDialog>
#include <QtWidgets/QStyledItemDelegate>

#include <functional>

class QLabel;
class QPushButton;

// The launcher's yes/no box: the text in red above "否" (rejects) and "是"
// (accepts); run modally, a non-zero result means yes.
class MessageBox : public QDialog
{
    Q_OBJECT

public:
    explicit MessageBox(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

protected:
    QLabel* textLabel;
    QPushButton* yesButton;
    QPushButton* noButton;
};

// A MessageBox with one button, "确定", that accepts.
class WarnDialog : public MessageBox
{
    Q_OBJECT

public:
    explicit WarnDialog(QWidget* parent = nullptr);
};

// Taller rows for the file dialog's lists on the touch screen.
class CustomDelegate : public QStyledItemDelegate
{
public:
    explicit CustomDelegate(int rowHeight, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int _rowHeight;
};

namespace ranvik {

// Runs a modal dialog and returns its result. The launcher runs its boxes and
// its file dialog through one of these, so a test can answer them.
using DialogRunner = std::function<int(QDialog*)>;

// Runs `dialog` through the installed runner, or with exec() when none is.
int runDialog(QDialog* dialog);
// An empty runner puts exec() back.
void setDialogRunner(DialogRunner runner);

}  // namespace ranvik
