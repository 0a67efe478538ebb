#include "helpwidget.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include "colorbutton.h"
#include "globals.h"
#include "platformpaths.h"
#include "textrows.h"

Q_LOGGING_CATEGORY(lcHelp, "quarnel.settings.help")

namespace {

constexpr int kRowAlarmPage = 146;  // "警报操作"
constexpr int kRowLastPage = 339;   // "上一步"
constexpr int kRowNextPage = 340;   // "下一步"

constexpr int kButtonY = 5;
constexpr int kButtonW = 150;
constexpr int kButtonH = 60;
const QRect kButtonStrip(1290, 0, 630, 70);

}  // namespace

HelpWidget::HelpWidget(QWidget* parent)
    : QWidget(parent)
{
    setGeometry(0, 0, gShowW, gShowH);

    struct Button
    {
        ColorButton** button;
        int row;
        int x;
        void (HelpWidget::*slot)();
    };
    const Button buttons[] = {
        {&btnAlarmPage, kRowAlarmPage, 1300, &HelpWidget::SlotAlarm},
        {&btnLastPage, kRowLastPage, 1455, &HelpWidget::SlotLast},
        {&btnNextPage, kRowNextPage, 1610, &HelpWidget::SlotNext},
        {&btnReturn, textrow::kReturn, 1765, &HelpWidget::SlotReturn},
    };
    for (const Button& b : buttons) {
        auto* button = new ColorButton(lanStr(b.row), this, 3);
        button->setGeometry(b.x, kButtonY, kButtonW, kButtonH);
        connect(button, &ColorButton::clicked, this, b.slot);
        *b.button = button;
    }

    loadPages(helpFolder());
}

HelpWidget::~HelpWidget()
{
    for (QPixmap*& page : pages) {
        delete page;
        page = nullptr;
    }
}

QString HelpWidget::helpFolder()
{
    return PlatformPaths::programPath(gLan == 0 ? QStringLiteral("help/") : QStringLiteral("help-en/"));
}

void HelpWidget::loadPages(const QString& folder)
{
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.png")},
                                                           QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files) {
        if (pageCount == kMaxPages)
            break;
        // A picture that does not decode keeps its place, so the pages after
        // it (the alarm page among them) keep their numbers.
        auto* page = new QPixmap(file.filePath());
        if (page->isNull())
            qCWarning(lcHelp).noquote() << "help page" << file.filePath() << "cannot be read";
        pages[pageCount++] = page;
    }
    if (files.size() > kMaxPages)
        qCWarning(lcHelp).noquote() << folder << "holds" << files.size() << "pages; only the first" << kMaxPages
                                    << "are shown";
    if (pageCount == 0)
        qCWarning(lcHelp).noquote() << "no help pages in" << folder;
}

void HelpWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // With no page to show (no pictures, or fewer than the page asked for)
    // the screen stays empty around the buttons.
    painter.fillRect(rect(), Qt::black);
    if (gHelpC >= 0 && gHelpC < pageCount && pages[gHelpC] && !pages[gHelpC]->isNull())
        painter.drawPixmap(0, 0, *pages[gHelpC]);
    painter.fillRect(kButtonStrip, Qt::gray);
}

void HelpWidget::SlotNext()
{
    if (pageCount > 0)
        gHelpC = gHelpC < 0 ? 0 : (gHelpC + 1) % pageCount;
    update();
}

void HelpWidget::SlotLast()
{
    if (pageCount > 0) {
        --gHelpC;
        // Also from a page that was never loaded (the alarm page of a short
        // folder): back to the last page there is.
        if (gHelpC < 0 || gHelpC >= pageCount)
            gHelpC = pageCount - 1;
    }
    update();
}

void HelpWidget::SlotAlarm()
{
    gHelpC = kAlarmPage;
    update();
}

void HelpWidget::SlotReturn()
{
    hide();
}
