#include "publictools_widget.h"

#include <algorithm>
#include <iterator>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtGui/QIntValidator>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

IPAddressEdite::IPAddressEdite(QWidget* parent)
    : QWidget(parent), _validator(new QIntValidator(0, 255, this))
{
    installEventFilter(this);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < kFields; ++i) {
        QLineEdit* field = new QLineEdit(this);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(_validator);
        field->setMaxLength(kFieldMaxLength);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this,
                [this] { emit sigChangeStr(getAddress()); });
        _fields[i] = field;
        layout->addWidget(field);
        if (i + 1 < kFields) {
            QLabel* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            dot->setFixedWidth(kDotWidth);
            dot->setStyleSheet(QStringLiteral("color:white;font-size:38px;"));
            _dots[i] = dot;
            layout->addWidget(dot);
        }
    }
}

QString IPAddressEdite::getAddress()
{
    // An empty field is a 0 of its own, never glued to its neighbour.
    QStringList parts;
    for (QLineEdit* field : _fields)
        parts << (field->text().isEmpty() ? QStringLiteral("0") : field->text());
    return parts.join(QLatin1Char('.'));
}

void IPAddressEdite::setAddress(QString address)
{
    const QStringList parts = address.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (int i = 0; i < kFields; ++i)
        _fields[i]->setText(parts.size() == kFields ? parts.at(i) : QStringLiteral("0"));
}

void IPAddressEdite::setReadOnly(bool readOnly)
{
    for (QLineEdit* field : _fields)
        field->setReadOnly(readOnly);
}

bool IPAddressEdite::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Period) {
        // A read-only field passes the key on to this widget: one Tab per press.
        const QWidget* focus = QApplication::focusWidget();
        const bool passedOn = watched == this
            && std::find(std::begin(_fields), std::end(_fields), focus) != std::end(_fields);
        if (!passedOn) {
            // A Tab moves the focus on to the next field; the full stop itself
            // goes on to the field, whose validator refuses it.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QString(), false, 1);
            QCoreApplication::sendEvent(this, &tab);
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// What ls lists of a folder in the C locale: every entry whose name does not
// begin with ".", in byte order of the names.
QStringList lsEntries(const QDir& dir)
{
    QStringList names =
        dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
    return names;
}

bool isRealFolder(const QFileInfo& info)
{
    return info.isDir() && !info.isSymLink();
}

// The text "ls -R" prints: each folder as "<header>:\n" and its entries one a
// line, folders depth first, separated by a blank line. Links to folders are
// listed but not entered, as ls does.
void appendRecursiveListing(const QString& path, const QString& header, bool first,
                            QString* out)
{
    if (!first)
        out->append(QLatin1Char('\n'));
    out->append(header + QStringLiteral(":\n"));
    const QDir dir(path);
    const QStringList names = lsEntries(dir);
    for (const QString& name : names)
        out->append(name + QLatin1Char('\n'));
    for (const QString& name : names) {
        const QFileInfo info(dir.filePath(name));
        if (isRealFolder(info))
            appendRecursiveListing(info.filePath(), header + QLatin1Char('/') + name, false, out);
    }
}

}  // namespace

QString getStrDirInfo(QString const& folder)
{
    const QString path = folder.isEmpty() ? QStringLiteral(".") : folder;
    if (!QFileInfo(path).isDir())
        return QString();
    QString listing;
    appendRecursiveListing(path, QStringLiteral("."), true, &listing);

    // One block per folder; a header or name holding ":" makes its block unreadable.
    QJsonObject blocks;
    const QStringList parts = listing.split(QStringLiteral("\n\n"), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        const QStringList pieces = part.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (pieces.size() == 2)
            blocks.insert(pieces.at(0), pieces.at(1));
    }
    if (blocks.isEmpty())
        return QString();
    return QString::fromUtf8(QJsonDocument(blocks).toJson(QJsonDocument::Indented));
}

QString getProDirInfo(QString const& folder)
{
    const QString path = folder.isEmpty() ? QStringLiteral(".") : folder;
    const QFileInfo info(path);
    // "ls -F link" names the link itself rather than entering it.
    if (!path.endsWith(QLatin1Char('/')) && info.isSymLink())
        return QString();
    if (!info.isDir())
        return QString();
    const QDir dir(path);
    QString result;
    for (const QString& name : lsEntries(dir)) {
        if (isRealFolder(QFileInfo(dir.filePath(name))))
            result += name + QLatin1Char(';');
    }
    return result;
}
