// The help viewer: pages in file-name order, paging round the ends, the
// alarm page, the folder by language, and a folder with too few pictures.
#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "artifacts.h"
#include "colorbutton.h"
#include "globals.h"
#include "helpwidget.h"
#include "kittest.h"
#include "testsupport.h"
#include "textfit.h"

namespace {

using qntest::rgbAt;

// Page i is a plain picture of its own colour.
QRgb pageColour(int i)
{
    return QColor::fromHsv((i * 37) % 360, 200, 90 + (i * 53) % 160).rgb();
}

class HelpViewer : public qntest::KitScreenTest
{
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        _oldW = gShowW;
        _oldH = gShowH;
        _oldPage = gHelpC;
        gShowW = 1920;
        gShowH = 1080;
        gHelpC = 0;
        window = std::make_unique<QWidget>();
        window->resize(1920, 1080);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        gShowW = _oldW;
        gShowH = _oldH;
        gHelpC = _oldPage;
        KitScreenTest::TearDown();
    }

    // Writes a picture of colour `colour` as `folder`/`name`.
    void writePage(const QString& folder, const QString& name, QRgb colour)
    {
        QDir(programDir.path()).mkpath(folder);
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(programDir.filePath(folder + QLatin1Char('/') + name), "PNG"));
    }
    // Pages "01.png" to "<n>.png" with the colours of pages 0 to n - 1.
    void writePages(const QString& folder, int n)
    {
        for (int i = 0; i < n; ++i)
            writePage(folder, QStringLiteral("%1.png").arg(i + 1, 2, 10, QLatin1Char('0')), pageColour(i));
    }

    // As the main window builds it: a hidden child, shown by its help button.
    HelpWidget* makeViewer()
    {
        auto* viewer = new HelpWidget(window.get());
        viewer->hide();
        return viewer;
    }
    // The colour the viewer shows below the buttons.
    static QRgb shown(HelpWidget* viewer)
    {
        return rgbAt(viewer->grab().toImage(), 400, 600).rgb();
    }
    static void press(ColorButton* button)
    {
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }

    std::unique_ptr<QWidget> window;

private:
    int _oldW = 0;
    int _oldH = 0;
    int _oldPage = 0;
};

TEST_F(HelpViewer, TenPagesGoRoundTheEndsAndTheAlarmButtonShowsPageSix)
{
    writePages(QStringLiteral("help"), 10);
    HelpWidget* viewer = makeViewer();
    viewer->show();
    ASSERT_EQ(viewer->pageCount, 10);
    EXPECT_EQ(viewer->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(shown(viewer), pageColour(0));

    // Back from the first page is the last; forward from the last the first.
    press(viewer->btnLastPage);
    EXPECT_EQ(gHelpC, 9);
    EXPECT_EQ(shown(viewer), pageColour(9));
    press(viewer->btnNextPage);
    EXPECT_EQ(gHelpC, 0);
    press(viewer->btnNextPage);
    press(viewer->btnNextPage);
    EXPECT_EQ(shown(viewer), pageColour(2));

    for (int from : {0, 3, 6, 9}) {
        gHelpC = from;
        press(viewer->btnAlarmPage);
        EXPECT_EQ(gHelpC, 6) << "from page " << from;
    }
    const QImage image = viewer->grab().toImage();
    EXPECT_EQ(rgbAt(image, 400, 600).rgb(), pageColour(6));
    // The strip behind the buttons is plain gray, over the page.
    EXPECT_EQ(rgbAt(image, 1292, 66).rgb(), QColor(Qt::gray).rgb());
    EXPECT_EQ(rgbAt(image, 1285, 66).rgb(), pageColour(6));

    // Return hides the viewer; it opens again on the same page.
    press(viewer->btnReturn);
    EXPECT_FALSE(viewer->isVisible());
    viewer->show();
    EXPECT_EQ(gHelpC, 6);
    EXPECT_EQ(shown(viewer), pageColour(6));
}

TEST_F(HelpViewer, PagesAreInFileNameOrderAndAtMostFifty)
{
    struct Case
    {
        const char* name;
        QStringList files;  // written with the colours 0, 1, 2 ...
        QVector<int> order;  // the colours of the pages in turn
    };
    const Case cases[] = {
        {"numbers with a zero", {"10.png", "02.png", "01.png"}, {2, 1, 0}},
        {"numbers as text", {"2.png", "10.png", "1.png"}, {2, 1, 0}},
        {"not a picture name", {"b.png", "a.txt", "a.png"}, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(programDir.filePath("help")).removeRecursively();
        for (int i = 0; i < c.files.size(); ++i)
            writePage(QStringLiteral("help"), c.files.at(i), pageColour(i));
        gHelpC = 0;
        std::unique_ptr<HelpWidget> viewer(makeViewer());
        ASSERT_EQ(viewer->pageCount, c.order.size());
        for (int colour : c.order) {
            EXPECT_EQ(shown(viewer.get()), pageColour(colour));
            viewer->SlotNext();
        }
    }

    QDir(programDir.filePath("help")).removeRecursively();
    writePages(QStringLiteral("help"), 55);
    gHelpC = 0;
    std::unique_ptr<HelpWidget> viewer(makeViewer());
    EXPECT_EQ(viewer->pageCount, 50);
    viewer->SlotLast();
    EXPECT_EQ(gHelpC, 49);
    EXPECT_EQ(shown(viewer.get()), pageColour(49));
}

TEST_F(HelpViewer, ChineseReadsHelpEveryOtherLanguageHelpEn)
{
    writePages(QStringLiteral("help"), 3);
    writePages(QStringLiteral("help-en"), 8);
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        std::unique_ptr<HelpWidget> viewer(makeViewer());
        EXPECT_EQ(viewer->pageCount, lan == 0 ? 3 : 8);
    }
}

// Nothing to show: no pictures at all, or the alarm page of a folder of
// five. The viewer draws its buttons on an empty screen and pages safely.
TEST_F(HelpViewer, WithoutThePageAskedForOnlyTheButtonsAreDrawn)
{
    HelpWidget* empty = makeViewer();
    ASSERT_EQ(empty->pageCount, 0);
    empty->show();
    for (auto* button : {empty->btnNextPage, empty->btnLastPage, empty->btnAlarmPage, empty->btnNextPage}) {
        press(button);
        const QImage image = empty->grab().toImage();
        EXPECT_EQ(rgbAt(image, 400, 600).rgb(), QColor(Qt::black).rgb());
        EXPECT_EQ(rgbAt(image, 1292, 66).rgb(), QColor(Qt::gray).rgb());
    }
    EXPECT_EQ(gHelpC, 6) << "paging without pages leaves the alarm page asked for";
    EXPECT_TRUE(empty->btnReturn->isVisible());
    render(empty, QStringLiteral("helpwidget_nopages"));
    press(empty->btnReturn);
    EXPECT_FALSE(empty->isVisible());
    delete empty;

    writePages(QStringLiteral("help"), 5);
    gHelpC = 0;
    std::unique_ptr<HelpWidget> five(makeViewer());
    five->show();
    press(five->btnAlarmPage);
    EXPECT_EQ(gHelpC, 6);
    EXPECT_EQ(shown(five.get()), QColor(Qt::black).rgb());
    // From a page that is not there, back is the last page there is.
    press(five->btnLastPage);
    EXPECT_EQ(gHelpC, 4);
    EXPECT_EQ(shown(five.get()), pageColour(4));
    gHelpC = 6;
    press(five->btnNextPage);
    EXPECT_EQ(gHelpC, 2);
    EXPECT_EQ(shown(five.get()), pageColour(2));
}

// The pages the build generates, with the buttons in every language.
TEST_F(HelpViewer, GeneratedPagesInEveryLanguage)
{
    ASSERT_TRUE(programDir.linkBuildFolder(QStringLiteral("help"))) << "the resources target draws the help pages";
    ASSERT_TRUE(programDir.linkBuildFolder(QStringLiteral("help-en")));
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        setLanguage(lan);
        gHelpC = 0;
        std::unique_ptr<HelpWidget> viewer(makeViewer());
        EXPECT_GE(viewer->pageCount, 7) << "the alarm page is the seventh";
        viewer->show();
        viewer->SlotAlarm();
        EXPECT_NE(shown(viewer.get()), QColor(Qt::black).rgb());
        EXPECT_EQ(viewer->btnAlarmPage->text(), lanStr(146));
        EXPECT_EQ(viewer->btnLastPage->text(), lanStr(339));
        EXPECT_EQ(viewer->btnNextPage->text(), lanStr(340));
        EXPECT_EQ(viewer->btnReturn->text(), lanStr(58));
        render(viewer.get(), QStringLiteral("helpwidget"));
        EXPECT_EQ(textFitFailures(viewer.get()), "");
        EXPECT_TRUE(textsWithoutGlyphs(viewer.get()).isEmpty())
            << textsWithoutGlyphs(viewer.get()).join('\n').toStdString();
    }
}

}  // namespace
