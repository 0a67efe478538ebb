// Draws the help pages of the station from a text file: one picture of
// 1920x1080 per page, named 01.png, 02.png ... in page order, as the help
// viewer reads them. The pages are separated by blank lines; the first line
// of a page is its title, the others its text. Each page is written under a
// temporary name and renamed into place: a help viewer (or a test) may read
// the folder while a build redraws it.
//   help_pages_generator <pages.txt> <output folder>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cstdio>

#include "languagefonts.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The viewer covers this strip with its buttons.
constexpr int kButtonStripX = 1290;
constexpr int kTitleHeight = 70;

struct Page
{
    QString title;
    QStringList lines;
};

QVector<Page> readPages(const QString& path)
{
    QVector<Page> pages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return pages;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    Page page;
    const auto flush = [&] {
        if (!page.title.isEmpty())
            pages.append(page);
        page = Page();
    };
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.trimmed().isEmpty())
            flush();
        else if (page.title.isEmpty())
            page.title = line.trimmed();
        else
            page.lines.append(line);
    }
    flush();
    return pages;
}

QImage drawPage(const Page& page, int number, int count, const QString& family)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(34, 44, 58));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);

    painter.fillRect(0, 0, kWidth, kTitleHeight, QColor(20, 90, 150));
    QFont title(family);
    title.setPixelSize(40);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    painter.drawText(QRect(40, 0, kButtonStripX - 80, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("%1. %2").arg(number).arg(page.title));

    QFont body(family);
    body.setPixelSize(34);
    painter.setFont(body);
    painter.setPen(QColor(235, 235, 235));
    int y = kTitleHeight + 60;
    for (const QString& line : page.lines) {
        painter.drawText(QRect(80, y, kWidth - 160, 56), Qt::AlignVCenter | Qt::AlignLeft, line);
        y += 56;
    }

    QFont footer(family);
    footer.setPixelSize(28);
    painter.setFont(footer);
    painter.setPen(QColor(160, 170, 180));
    painter.drawText(QRect(0, kHeight - 60, kWidth - 40, 40), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("%1 / %2").arg(number).arg(count));
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    // Drawn without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: help_pages_generator <pages.txt> <output folder>\n");
        return 2;
    }
    // Chinese and English pages: both languages are drawn in this family,
    // set up as the station sets it up (quietly: this runs in every build).
    QLoggingCategory::setFilterRules(QStringLiteral("quarnel.fonts.info=false"));
    const QString family = languagefonts::familyOf(0);
    languagefonts::setUp(family);
    const QVector<Page> pages = readPages(args.at(1));
    if (pages.isEmpty()) {
        std::fprintf(stderr, "no pages in %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QDir out(args.at(2));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(args.at(2)));
        return 1;
    }
    QStringList written;
    for (int i = 0; i < pages.size(); ++i) {
        const QString page = QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0'));
        const QString name = out.filePath(page);
        const QString part = name + QStringLiteral(".part");
        if (!drawPage(pages.at(i), i + 1, pages.size(), family).save(part, "PNG") ||
            std::rename(QFile::encodeName(part).constData(), QFile::encodeName(name).constData()) != 0) {
            QFile::remove(part);
            std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
            return 1;
        }
        written << page;
    }
    // Pages of an earlier, longer text would stay behind as extra pages.
    for (const QString& old : out.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        if (!written.contains(old))
            out.remove(old);
    }
    return 0;
}
