#pragma once

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QIntValidator;
class QLabel;
class QLineEdit;

// An IPv4 address as four short fields separated by dots. The full-stop key
// jumps to the next field. Reports the whole address on every change.
class IPAddressEdite : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFields = 4;
    static constexpr int kFieldMaxLength = 3;
    static constexpr int kDotWidth = 20;

    explicit IPAddressEdite(QWidget* parent = nullptr);

    // The four texts joined by "."; "..." (empty fields) reads as "0.0.0.0".
    QString getAddress();
    // Four non-empty dot-separated parts fill the fields; anything else puts
    // "0" in every field.
    void setAddress(QString address);
    void setReadOnly(bool readOnly);

signals:
    void sigChangeStr(QString const& address);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* _fields[kFields];
    QIntValidator* _validator;
    QLabel* _dots[kFields - 1];
};

// The listing "ls -R" prints when run in `folder`, as indented JSON: one key
// per listed folder header ("." and "./sub"), its value the lines that follow
// the header. Built with Qt's directory API; empty when nothing was listed.
QString getStrDirInfo(QString const& folder);

// The names of the subfolders of `folder` (not links to folders), each
// followed by ";", in name order. Empty when there are none or `folder` cannot
// be read.
QString getProDirInfo(QString const& folder);
