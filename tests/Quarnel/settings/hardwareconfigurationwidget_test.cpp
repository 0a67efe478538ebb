// The hardware information page: what "conf.txt" lines show, the camera
// count, how the settings screen opens it and gets the screen back, and the
// page in every language.

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <memory>

#include "cammerwidget.h"
#include "colorbutton.h"
#include "dialogdriver.h"
#include "globals.h"
#include "hardwareconfigurationwidget.h"
#include "settingsscreentest.h"
#include "testsupport.h"
#include "textfit.h"
#include "wizardparawidget.h"

namespace {

// A station's file as the installer writes it.
const QByteArray kStationConf = QByteArrayLiteral(
    "Industrial_PC\n"
    "CPU\tIntel_Core_i5-8500\n"
    "Memory\t8_GB\n"
    "Disk\t256_GB_SSD\n"
    "Cameras\n"
    "Count\t4\n"
    "Model\tMV-CA013-20GC\n"
    "Lens\t8_mm\n"
    "I/O_Board\tVSK-IO8_Rev_2\n");

// One row as shown: the text of the name label, the text of the value label, and the colour the
// two labels share.
struct Row
{
    QString name;
    QString value;
    QColor colour;
};

class HardwareInfoTest : public qntest::SettingsScreenTest
{
protected:
    // As start-up builds it: on the main window, hidden; "conf.txt" written
    // first unless `conf` is null.
    std::unique_ptr<HardwareConfigurationWidget> makePage(const QByteArray& conf, SettingsScreenApi* paraWidget = nullptr)
    {
        // A null QByteArray skips the write, so conf.txt stays absent or stays whatever the test
        // made of it, such as a folder.
        if (!conf.isNull()) {
            EXPECT_TRUE(programDir.writeFile(QStringLiteral("conf.txt"), conf));
        }
        // The page reads conf.txt while it is being built, since rows() reads its labels right
        // away without showing it, so the file has to be written first.
        auto page = std::make_unique<HardwareConfigurationWidget>(window.get(), paraWidget);
        page->hide();
        return page;
    }

    // Returns null for an empty cell or for a cell whose widget is not a label, since qobject_cast
    // gives null for other types.
    static QLabel* labelAt(const HardwareConfigurationWidget& page, int row, int column)
    {
        QLayoutItem* item = page.gridLayout->itemAtPosition(row, column);
        return item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    }

    // The rows above the confirm button as the page shows them.
    static std::vector<Row> rows(const HardwareConfigurationWidget& page)
    {
        std::vector<Row> shown;
        // The condition r + 1 < rowCount leaves out the last row, which holds the confirm button;
        // for example, nine lines give a rowCount of 10, and rows 0 to 8 are read.
        for (int r = 0; r + 1 < page.gridLayout->rowCount(); ++r) {
            QLabel* name = labelAt(page, r, 0);
            QLabel* value = labelAt(page, r, 1);
            // A row that lacks a label is reported and skipped, so the result comes out shorter
            // and the caller's size check also fails.
            if (!name || !value) {
                ADD_FAILURE() << "row " << r << " lacks a label";
                continue;
            }
            // Both labels of a row must share one colour; only the name label's colour is kept.
            EXPECT_EQ(name->palette().color(QPalette::WindowText), value->palette().color(QPalette::WindowText));
            shown.push_back({name->text(), value->text(), name->palette().color(QPalette::WindowText)});
        }
        return shown;
    }
};

// ---- What the lines show ----

struct LineCase
{
    // Each case is one line of the file and the two label texts it gives; the colour is cyan when
    // the second tab-separated piece is empty or missing, and yellow otherwise.
    const char* what;
    QByteArray line;
    QString name;
    QString value;
    Qt::GlobalColor colour;
};

TEST_F(HardwareInfoTest, ShowsEachLineAsARow)
{
    const LineCase cases[] = {
        {"entry", "Main_Board\tRev_2", "Main Board", "Rev 2", Qt::yellow},
        {"heading", "Cameras", "Cameras", "", Qt::cyan},
        {"tab, nothing after", "Heading\t", "Heading", "", Qt::cyan},
        {"empty second piece", "Name\t\tvalue", "Name", "", Qt::cyan},
        {"third piece ignored", "a\tb\tc", "a", "b", Qt::yellow},
        {"windows line end", "PSU\t24_V\r", "PSU", "24 V", Qt::yellow},
        {"UTF-8", "主板\t型号_A", QStringLiteral("主板"), QStringLiteral("型号 A"), Qt::yellow},
        {"markup stays text", "<b>Bold</b>\t<img src=x>", "<b>Bold</b>", "<img src=x>", Qt::yellow},
        {"no name", "\tvalue", "", "value", Qt::yellow},
        {"blank is no empty line", " ", " ", "", Qt::cyan},
        {"count in other case", "count\t4", "count", "4", Qt::yellow},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty line on either side is skipped.
        auto page = makePage("\n" + c.line + "\n\n");
        const std::vector<Row> shown = rows(*page);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].name, c.name);
        EXPECT_EQ(shown[0].value, c.value);
        EXPECT_EQ(shown[0].colour, QColor(c.colour));
        // Plain text format makes markup such as <b> show as literal characters.
        EXPECT_EQ(labelAt(*page, 0, 0)->textFormat(), Qt::PlainText);
        EXPECT_EQ(labelAt(*page, 0, 1)->textFormat(), Qt::PlainText);
        // No line has the exact name "Count" (the lower-case "count" does not count), so no camera
        // count label is made.
        EXPECT_EQ(page->labelCameraCount, nullptr);
    }
}

TEST_F(HardwareInfoTest, KeepsFileOrderAndPutsConfirmBelow)
{
    auto page = makePage(kStationConf);
    const std::vector<Row> shown = rows(*page);
    // The nine lines of kStationConf give nine rows in file order, with underscores shown as
    // spaces.
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown[0].name, QStringLiteral("Industrial PC"));
    EXPECT_EQ(shown[0].colour, QColor(Qt::cyan));
    EXPECT_EQ(shown[8].name, QStringLiteral("I/O Board"));
    EXPECT_EQ(shown[8].value, QStringLiteral("VSK-IO8 Rev 2"));
    QLayoutItem* confirm = page->gridLayout->itemAtPosition(9, 0);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->widget(), page->btnConfirm);
    // The same layout item sits at both columns of row 9, so the confirm button spans both
    // columns.
    EXPECT_EQ(page->gridLayout->itemAtPosition(9, 1), confirm);  // spans both columns
    EXPECT_EQ(confirm->alignment(), Qt::AlignBottom | Qt::AlignHCenter);
    EXPECT_EQ(page->btnConfirm->size(), QSize(150, 50));
    EXPECT_EQ(page->btnConfirm->text(), lanStr(121));
    EXPECT_EQ(page->gridLayout->spacing(), 10);
    EXPECT_EQ(page->gridLayout->contentsMargins(), QMargins(50, 50, 50, 50));
    // The page is centred on the 1920 by 1080 window: 1500 by 800 at (210, 140).
    EXPECT_EQ(page->geometry(), QRect(1920 / 2 - 750, 1080 / 2 - 400, 1500, 800));
    EXPECT_EQ(page->parentWidget(), window.get());
    EXPECT_TRUE(page->isHidden());
}

TEST_F(HardwareInfoTest, WithoutAReadableFileShowsOnlyConfirm)
{
    // Both a missing file and a folder named conf.txt leave only the confirm button at row 0.
    for (const bool asFolder : {false, true}) {
        SCOPED_TRACE(asFolder ? "conf.txt is a folder" : "no conf.txt");
        if (asFolder) {
            ASSERT_TRUE(QDir(programDir.path()).mkdir(QStringLiteral("conf.txt")));
        }
        auto page = makePage(QByteArray());
        EXPECT_EQ(page->gridLayout->count(), 1);
        EXPECT_EQ(page->gridLayout->itemAtPosition(0, 0)->widget(), page->btnConfirm);
        EXPECT_EQ(page->labelCameraCount, nullptr);
        // loadConfiguration empties its list first, so the stale entry is gone even when nothing
        // can be read.
        QList<QPair<QString, QString>> list{{"stale", "x"}};
        HardwareConfigurationWidget::loadConfiguration(list);
        EXPECT_TRUE(list.isEmpty());
    }
}

TEST_F(HardwareInfoTest, MapFormKeepsNamesAsWrittenAndTheLastValue)
{
    // In the map form, names keep their underscores while values show spaces, a repeated name
    // keeps its last value, Rev 2, and a heading maps to an empty value.
    ASSERT_TRUE(programDir.writeFile(QStringLiteral("conf.txt"), "Main_Board\tRev_1\nMain_Board\tRev_2\nCameras\n"));
    QMap<QString, QString> map{{"stale", "x"}};
    HardwareConfigurationWidget::loadConfiguration(map);
    const QMap<QString, QString> expected{{"Main_Board", "Rev 2"}, {"Cameras", ""}};
    EXPECT_EQ(map, expected);
}

// ---- The camera count ----

TEST_F(HardwareInfoTest, CountShowsTheStationsCamerasAtEveryShowing)
{
    useCameras(2, 1);
    ASSERT_FALSE(view(0)->channel().simulatedCamera);
    // Two "Count" lines: the last one carries the number.
    auto page = makePage("Count\t4\nCameras\nCount\t9\n");
    ASSERT_NE(page->labelCameraCount, nullptr);
    EXPECT_EQ(page->labelCameraCount, labelAt(*page, 2, 1));
    EXPECT_EQ(labelAt(*page, 0, 1)->text(), QString());  // not the file's 4
    EXPECT_EQ(page->labelCameraCount->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    // The label is filled each time the page is shown, from the station's cameras rather than from
    // the file; changing numCamera to 1 between showings gives 1.
    page->show();
    EXPECT_EQ(page->labelCameraCount->text(), QStringLiteral("2"));
    page->hide();
    numCamera = 1;
    page->show();
    EXPECT_EQ(page->labelCameraCount->text(), QStringLiteral("1"));
}

TEST_F(HardwareInfoTest, CountIsZeroWhenTheFirstCameraIsSimulated)
{
    // When view 0's camera is simulated, the count shows 0 despite the file's 4 and the two
    // cameras.
    useCameras(2, 0);
    ASSERT_TRUE(view(0)->channel().simulatedCamera);
    auto page = makePage("Count\t4\n");
    page->show();
    EXPECT_EQ(page->labelCameraCount->text(), QStringLiteral("0"));
}

TEST_F(HardwareInfoTest, CountWithoutAnyViewIsTheStationsCount)
{
    // With no camera views set up, the count shown is numCamera, 3.
    numCamera = 3;
    auto page = makePage("Count\t4\n");
    page->show();
    EXPECT_EQ(page->labelCameraCount->text(), QStringLiteral("3"));
}

// ---- Opening from the settings screen and back ----

TEST_F(HardwareInfoTest, AdvancedPageButtonOpensThePageAndConfirmReturns)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    makeScreen();
    // The page gets the screen as its SettingsScreenApi, so that its confirm button can bring the
    // screen back.
    auto page = makePage(kStationConf, screen);
    window->setHardwareConfigurationWidget(page.get());
    openScreen();
    screen->curPage = 4;
    // DoChangePage applies curPage 4, which lays out the page that carries btnHardwareInfo.
    screen->DoChangePage();
    QApplication::processEvents();
    ASSERT_TRUE(screen->btnHardwareInfo->isVisible());
    EXPECT_EQ(screen->btnHardwareInfo->geometry().topLeft(), QPoint(750, 255));

    // The tap swaps the screen for the page, and confirm later swaps them back.
    qntest::tap(screen->btnHardwareInfo);
    QApplication::processEvents();
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(screen->isVisible());

    qntest::tap(page->btnConfirm);
    QApplication::processEvents();
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(screen->isVisible());
}

TEST_F(HardwareInfoTest, OpensOnlyFromTheAdvancedPageAndSurvivesAMissingPage)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    makeScreen();
    auto page = makePage(kStationConf, screen);
    window->setHardwareConfigurationWidget(page.get());
    openScreen();
    // On pages 0, 1 and 3, SlotHardwareInfo leaves the page hidden and the screen shown.
    for (const int other : {0, 1, 3}) {
        SCOPED_TRACE(other);
        screen->curPage = other;
        screen->SlotHardwareInfo();
        EXPECT_TRUE(page->isHidden());
        EXPECT_TRUE(screen->isVisible());
    }
    // With no page registered, the slot on page 4 keeps the screen up instead of hiding it.
    window->setHardwareConfigurationWidget(nullptr);
    screen->curPage = 4;
    screen->SlotHardwareInfo();
    EXPECT_TRUE(screen->isVisible());
}

// ---- Every language ----

TEST_F(HardwareInfoTest, FitsItsTextsInEveryLanguage)
{
    useCameras(2, 1);
    // The page is rebuilt after each setLanguage, so its texts come out in that language.
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        setLanguage(lan);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto page = makePage(kStationConf);
        page->show();
        QApplication::processEvents();
        EXPECT_EQ(page->btnConfirm->text(), lanStr(121));
        EXPECT_EQ(page->labelCameraCount->text(), QStringLiteral("2"));
        render(page.get(), QStringLiteral("hardwareconfigurationwidget"));
        const std::string failures = textFitFailures(page.get());
        EXPECT_TRUE(failures.empty()) << failures;
        EXPECT_TRUE(textsWithoutGlyphs(page.get()).isEmpty());

        // The advanced page's button that opens it.
        makeScreen();
        openScreen();
        screen->curPage = 4;
        screen->DoChangePage();
        QApplication::processEvents();
        ASSERT_TRUE(screen->btnHardwareInfo->isVisible());
        // Language 0 shows the source text, so only the other languages must differ from it.
        if (lan != 0) {
            EXPECT_NE(screen->btnHardwareInfo->text(), QStringLiteral("硬件信息"));
        }
        const std::string buttonFailures = textFitFailures(screen->btnHardwareInfo);
        EXPECT_TRUE(buttonFailures.empty()) << buttonFailures;
        EXPECT_TRUE(textsWithoutGlyphs(screen->btnHardwareInfo).isEmpty());
        // The screen is hidden so that the next language starts from the same state.
        screen->hide();
    }
}

// ---- Reader regression cases (also replayed by the fuzz target) ----

TEST(HardwareConfReader, OddBytesGiveWellFormedEntries)
{
    // The number of entries each byte sequence must give.
    struct Case
    {
        const char* what;
        QByteArray text;
        int entries;
    };
    const Case cases[] = {
        {"nothing", QByteArray(), 0},
        {"only line ends", "\n\r\n\n", 0},
        {"only tabs", "\t\t\t", 1},
        {"NUL inside", QByteArray("a\0b\tc\0", 6), 1},
        {"broken UTF-8", "\x80\xc3\tval\xc3\nab\xe4\xb8", 2},
        // A cut character at the end is no character: nothing is left of it.
        {"only a cut character", "\x80\xc3\tval\xc3\n\xe4\xb8", 1},
        {"no final line end", "x\ty", 1},
        {"lone carriage returns", "a\rb\tc\rd", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the bytes, parse must return the expected number of entries, and no entry may
        // keep a tab or a line end.
        const auto entries = hardwareconf::parse(c.text);
        EXPECT_EQ(entries.size(), c.entries);
        for (const auto& e : entries) {
            EXPECT_FALSE(e.first.contains(QLatin1Char('\t')) || e.second.contains(QLatin1Char('\t')));
            EXPECT_FALSE(e.first.contains(QLatin1Char('\n')) || e.second.contains(QLatin1Char('\n')));
        }
    }
    // shown turns every underscore into a space, keeping leading, doubled and trailing ones.
    EXPECT_EQ(hardwareconf::shown(QStringLiteral("_a__b_")), QStringLiteral(" a  b "));
}

}  // namespace
