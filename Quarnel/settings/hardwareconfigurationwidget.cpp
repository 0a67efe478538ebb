/*
 * Shows conf.txt from the program folder as a two-column grid of labels on a centred page of fixed
 * size. The file's text is split into name/value pairs by hardwareconf::parse and passed through
 * shown before the labels are made. The value label of the "Count" entry is refilled with the live
 * camera count each time the page is shown. Confirm hides the page and asks the settings screen to
 * show itself again, and painting draws gpPixmapBG behind everything.
 */
#include "hardwareconfigurationwidget.h"

#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

#include "camerachannel.h"
#include "colorbutton.h"
#include "globals.h"
#include "platformpaths.h"
#include "settingsscreenapi.h"
#include "settingswindowapi.h"
#include "textrows.h"

namespace {

constexpr int kSpacing = 10;
constexpr int kMargin = 50;

// An absent or unreadable file gives empty text, so parse returns no entries and the page holds
// only the Confirm button.
QByteArray readConfFile()
{
    QFile file(PlatformPaths::programPath(QStringLiteral("conf.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The file's text as written, never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    // A long entry breaks at blanks rather than running out of its column.
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // All three colour groups are set so the text keeps its colour while inactive or disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

}  // namespace

namespace hardwareconf {

QList<QPair<QString, QString>> parse(const QByteArray& text)
{
    QList<QPair<QString, QString>> entries;
    QTextStream stream(text);
    // Decodes as UTF-8 whatever the system locale is.
    stream.setCodec("UTF-8");
    QString line;
    while (stream.readLineInto(&line)) {
        if (line.isEmpty())
            continue;
        // Only the first two pieces are used, so text after a second TAB is dropped; split always
        // yields at least one piece, so at(0) exists.
        const QStringList pieces = line.split(QLatin1Char('\t'));
        entries.append({pieces.at(0), pieces.size() > 1 ? pieces.at(1) : QString()});
    }
    return entries;
}

QString shown(QString text)
{
    return text.replace(QLatin1Char('_'), QLatin1Char(' '));
}

}  // namespace hardwareconf

HardwareConfigurationWidget::HardwareConfigurationWidget(SettingsWindowApi* window, SettingsScreenApi* paraWidget)
    : QWidget(window ? window->widget() : nullptr)
    , _window(window)
    , _paraWidget(paraWidget)
{
    // Centred on the gShowW by gShowH screen; with gShowW 1920 the left edge is 960 - 750 = 210.
    setGeometry(gShowW / 2 - kWidth / 2, gShowH / 2 - kHeight / 2, kWidth, kHeight);
    setWindowFlags(Qt::CustomizeWindowHint);

    QList<QPair<QString, QString>> entries;
    loadConfiguration(entries);

    QFont labelFont = font();
    labelFont.setPixelSize(kFontPixels);
    gridLayout = new QGridLayout(this);
    int row = 0;
    for (const auto& entry : entries) {
        // Yellow entries, cyan headings.
        const QColor colour = entry.second.isEmpty() ? QColor(Qt::cyan) : QColor(Qt::yellow);
        gridLayout->addWidget(makeLabel(entry.first, labelFont, colour, this), row, 0);
        // The comparison is made after shown, so a name written as "Count" matches; the file's own
        // value for that entry is never displayed.
        if (entry.first == hardwareconf::cameraCountName()) {
            labelCameraCount = makeLabel(QString(), labelFont, colour, this);
            gridLayout->addWidget(labelCameraCount, row, 1);
        } else {
            gridLayout->addWidget(makeLabel(entry.second, labelFont, colour, this), row, 1);
        }
        ++row;
    }
    btnConfirm = new ColorButton(lanStr(textrow::kConfirm), this, 3);
    btnConfirm->setFixedSize(150, 50);
    connect(btnConfirm, &QPushButton::clicked, this, &HardwareConfigurationWidget::slotConfirm);
    // Spans both columns in the row after the last entry.
    gridLayout->addWidget(btnConfirm, row, 0, 1, 2, Qt::AlignBottom | Qt::AlignHCenter);
    gridLayout->setSpacing(kSpacing);
    gridLayout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
}

void HardwareConfigurationWidget::loadConfiguration(QList<QPair<QString, QString>>& list)
{
    list.clear();
    for (const auto& entry : hardwareconf::parse(readConfFile()))
        list.append({hardwareconf::shown(entry.first), hardwareconf::shown(entry.second)});
}

// Unlike the list form, the map keys keep their underscores; only the values are converted.
void HardwareConfigurationWidget::loadConfiguration(QMap<QString, QString>& map)
{
    map.clear();
    for (const auto& entry : hardwareconf::parse(readConfFile()))
        map.insert(entry.first, hardwareconf::shown(entry.second));
}

void HardwareConfigurationWidget::slotConfirm()
{
    hide();
    if (_paraWidget)
        _paraWidget->showScreen();
}

void HardwareConfigurationWidget::showEvent(QShowEvent* event)
{
    if (labelCameraCount) {
        // Without any view there is no camera to ask; the station's count
        // (then none) stands.
        const CameraChannel* first = _window ? _window->cameraChannel(0) : nullptr;
        // A simulated first camera shows 0. A null window or a missing channel 0 shows numCamera.
        const bool simulated = first && first->simulatedCamera;
        labelCameraCount->setText(QString::number(simulated ? 0 : numCamera));
    }
    QWidget::showEvent(event);
}

void HardwareConfigurationWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // With no background pixmap, or an empty one, nothing is painted.
    if (gpPixmapBG && !gpPixmapBG->isNull())
        painter.drawPixmap(rect(), *gpPixmapBG);
}
