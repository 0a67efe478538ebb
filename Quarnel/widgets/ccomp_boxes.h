#pragma once

#include <functional>

#include <QtCore/QFuture>
#include <QtCore/QString>
#include <QtGui/QPixmap>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressDialog>

class QLineEdit;
class QMovie;
class QVBoxLayout;

// A 64 x 64 wait picture that runs a job on Qt's global thread pool and
// closes itself, on the GUI thread, once the job has returned. The caller
// runs exec(), which then returns 1.
class CComp_DiaWait : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kSize = 64;
    // Lets the picture show before a job that returns at once closes it.
    static constexpr int kStartDelayMs = 100;

    CComp_DiaWait(std::function<void()> job, QWidget* parent = nullptr);
    // Waits until the job's run has ended: the job never outlives the dialog.
    ~CComp_DiaWait() override;

    // Also returns 1 when the job ended before exec() was called.
    int exec() override;

public slots:
    void finish();

private:
    std::function<void()> _job;
    QFuture<void> _future;
    bool _finished = false;
};

// A message with a scrolling text, "取消" (0), "确定" (1) and a close icon (-1).
class CComp_SimpMsgBox : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMinTextWidth = 400;
    static constexpr int kMinTextHeight = 200;
    static constexpr int kMaxWidth = 800;
    static constexpr int kMaxHeight = 800;
    static constexpr int kCloseSize = 40;
    static constexpr int kCloseX = 360;
    static constexpr int kCloseResult = -1;

    CComp_SimpMsgBox(QString const& text, QWidget* parent = nullptr);
};

// A titled column of text buttons; choosing one reports its text and closes.
class CComp_MoreDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kWidth = 500;
    static constexpr int kTitleHeight = 60;
    static constexpr int kMessageHeight = 150;
    static constexpr int kButtonHeight = 40;
    static constexpr int kButtonSpacing = 2;

    CComp_MoreDialog(QString const& title, QWidget* parent = nullptr);

    void addBtn(QString const& text);

signals:
    void sigClick(QString const& text);

private:
    QLabel* _titleLabel;
    QLabel* _msgLabel;
    QVBoxLayout* _btnLayout;
};

// The styled 0 to 100 progress dialog; the value is set through the base.
class CComp_ProgressDialog : public QProgressDialog
{
    Q_OBJECT

public:
    explicit CComp_ProgressDialog(QWidget* parent = nullptr);
};

// A 35 x 35 status icon: busy animation, success or error picture.
class CComp_LabStatus : public QLabel
{
    Q_OBJECT

public:
    enum STATUS {
        STATUS_SUCCESS = 0,
        STATUS_BUSY = 1,
        STATUS_ERROR = 2,
    };
    static constexpr int kSize = 35;

    explicit CComp_LabStatus(QWidget* parent = nullptr);

    // A value other than the three keeps the picture but is stored.
    void setStatus(STATUS status);
    int status() const { return _status; }

private:
    int _status = STATUS_BUSY;
    QMovie* _movie;
    QPixmap _rightPixmap;
    QPixmap _errorPixmap;
};

// An editable combo box that reports presses and selects its whole text when
// it gets the focus, so a touch replaces the text instead of editing it.
class CComp_EditComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CComp_EditComboBox(QWidget* parent = nullptr);

signals:
    void click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
