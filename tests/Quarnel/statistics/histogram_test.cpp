// The hourly bar chart, checked by its pixels on a white background.

#include <QtCore/QCoreApplication>
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include "globals.h"
#include "kittest.h"
#include "miscfunc.h"
#include "statisticswidget.h"

namespace {

using qntest::rgbAt;

// OK green and NG red at alpha 200 over white.
const QColor kGreenOnWhite(55, 255, 55);
const QColor kRedOnWhite(255, 55, 55);
const QColor kWhite(255, 255, 255);

QList<int> range(int from, int to)
{
    QList<int> list;
    for (int v = from; v <= to; ++v)
        list.append(v);
    return list;
}

QList<int> filled(int n, int value)
{
    QList<int> list;
    for (int i = 0; i < n; ++i)
        list.append(value);
    return list;
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

class HistogramTest : public qntest::KitScreenTest
{
protected:
    // The page's chart: 1550 x 420.
    static QImage paint(Histogram& chart)
    {
        chart.setFixedHeight(420);
        QImage image(chart.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Topmost row of `colour` in column x, -1 when none.
    static int topOf(const QImage& image, int x, const QColor& colour)
    {
        for (int y = 0; y < image.height(); ++y)
            if (near(rgbAt(image, x, y), colour))
                return y;
        return -1;
    }

    // Columns [first, last] of `colour` in row y, scanning from `from`.
    static QPair<int, int> spanOf(const QImage& image, int y, int from, const QColor& colour)
    {
        int x = from;
        while (x < image.width() && !near(rgbAt(image, x, y), colour))
            ++x;
        const int first = x;
        while (x < image.width() && near(rgbAt(image, x, y), colour))
            ++x;
        return {first, x - 1};
    }
};

TEST_F(HistogramTest, CountAndMaximumFollowEverySetter)
{
    struct Case
    {
        const char* name;
        QList<int> x, ok, ng;
        int count, maximum;
    };
    const Case cases[] = {
        {"equal lengths", range(8, 19), QList<int>{1, 5, 3}, QList<int>{2, 0, 4}, 3, 5},
        {"shortest list wins", range(8, 19), range(1, 12), QList<int>{7, 7}, 2, 12},
        {"maximum beyond count", {8, 9}, {1, 2}, {3, 4, 400}, 2, 400},
        {"empty x", {}, {5}, {6}, 0, 6},
        {"all zero", range(0, 3), {0, 0, 0, 0}, {0, 0, 0, 0}, 4, 0},
        {"negative never below 0", {1, 2}, {-5, -1}, {-3, -2}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Histogram built(nullptr, c.x, c.ok, c.ng);
        EXPECT_EQ(built.count(), c.count);
        EXPECT_EQ(built.maximum(), c.maximum);
        EXPECT_EQ(built.size(), QSize(1550, 500));

        // The same data reached through the setters, from a chart that held other data.
        Histogram set(nullptr, range(0, 23), range(100, 123), range(200, 223));
        set.modifyDataAxisY(c.ok, c.ng);
        set.modifyDataAxisX(c.x);
        EXPECT_EQ(set.count(), c.count);
        EXPECT_EQ(set.maximum(), c.maximum);

        Histogram single(nullptr, range(0, 23), range(100, 123), range(200, 223));
        single.modifyDataAxisX(c.x);
        single.modifyDataAxisY1(c.ok);
        single.modifyDataAxisY2(c.ng);
        EXPECT_EQ(single.count(), c.count);
        EXPECT_EQ(single.maximum(), c.maximum);
        EXPECT_EQ(single.okValues(), c.ok);
        EXPECT_EQ(single.ngValues(), c.ng);
    }
}

TEST_F(HistogramTest, WorkedExampleBarsSitWhereTheStepPutsThem)
{
    // 12 hours on 1550 x 420: step 1510 / 13 = 116, half 58.
    QList<int> ok = {90, 45, 3, 0, 0, 0, 0, 0, 0, 0, 0, 10};
    QList<int> ng = {30, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20};
    Histogram chart(nullptr, range(8, 19), ok, ng);
    const QImage image = paint(chart);
    const int h = 420;

    // A row above the ticks crosses every bar taller than 15 pixels.
    const int y = h - 35;
    EXPECT_EQ(spanOf(image, y, 21, kGreenOnWhite), qMakePair(78, 135));
    EXPECT_EQ(spanOf(image, y, 136, kRedOnWhite), qMakePair(136, 193));
    // Second hour: tick at 252.
    EXPECT_EQ(spanOf(image, y, 194, kGreenOnWhite), qMakePair(194, 251));
    EXPECT_EQ(spanOf(image, y, 252, kRedOnWhite), qMakePair(252, 309));
    // Last hour: tick at 12 x 116 + 20 = 1412.
    EXPECT_EQ(spanOf(image, y, 1300, kGreenOnWhite), qMakePair(1354, 1411));
    EXPECT_EQ(spanOf(image, y, 1412, kRedOnWhite), qMakePair(1412, 1469));

    // Scale 360 / 90 = 4: 90 reaches the top of the y axis at 40, 45 half of it,
    // 30 is 120 high, 3 is 12 high (top at H - 32).
    EXPECT_EQ(topOf(image, 80, kGreenOnWhite), 40);
    EXPECT_EQ(topOf(image, 200, kGreenOnWhite), h - 20 - 180);
    EXPECT_EQ(topOf(image, 140, kRedOnWhite), h - 20 - 120);
    EXPECT_EQ(topOf(image, 255, kRedOnWhite), 40);
    EXPECT_EQ(topOf(image, 312, kGreenOnWhite), h - 32);
    // A zero value draws no bar; the bars stop at the x axis.
    EXPECT_EQ(topOf(image, 370, kGreenOnWhite), -1);
    EXPECT_FALSE(near(rgbAt(image, 100, h - 20), kGreenOnWhite));

    // Axes: x at H - 20 across the width, y at x = 20 from 40 down.
    EXPECT_EQ(rgbAt(image, 5, h - 20), QColor(Qt::black));
    EXPECT_EQ(rgbAt(image, 1545, h - 20), QColor(Qt::black));
    EXPECT_EQ(rgbAt(image, 20, 40), QColor(Qt::black));
    EXPECT_EQ(rgbAt(image, 20, 39), kWhite);
    // The fourth hour has no bars: its tick at 4 x 116 + 20 shows, from H - 30.
    EXPECT_EQ(rgbAt(image, 484, h - 30), QColor(Qt::black));
    EXPECT_EQ(rgbAt(image, 484, h - 31), kWhite);
}

TEST_F(HistogramTest, LegendSwatchesSitLeftOfTheirTexts)
{
    for (int lan : {0, 1, 5}) {
        SCOPED_TRACE(lan);
        setLanguage(lan);
        Histogram chart(nullptr, range(8, 19), filled(12, 1), filled(12, 1));
        const QImage image = paint(chart);

        QFont legend;
        legend.setPixelSize(20);
        const int w1 = textWidth(lanStr(589), legend);
        const int okSwatch = int(1550 - w1 - 40 - (5 + 58.0));
        EXPECT_EQ(spanOf(image, 20, okSwatch - 2, kGreenOnWhite), qMakePair(okSwatch, okSwatch + 57));
        const int w2 = textWidth(lanStr(590), legend);
        const int redSwatch = int(okSwatch - w2 - 5 - (5 + 58.0));
        EXPECT_EQ(spanOf(image, 20, redSwatch - 2, kRedOnWhite), qMakePair(redSwatch, redSwatch + 57));
        // Swatches are 30 high from 5.
        EXPECT_EQ(topOf(image, okSwatch + 10, kGreenOnWhite), 5);
        EXPECT_FALSE(near(rgbAt(image, okSwatch + 10, 35), kGreenOnWhite));
    }
}

TEST_F(HistogramTest, EmptyOrZeroDataDrawsNoBars)
{
    struct Case
    {
        const char* name;
        QList<int> x, ok, ng;
    };
    const Case cases[] = {
        {"no hours", {}, {4, 5}, {1, 2}},
        {"all zero", range(8, 19), filled(12, 0), filled(12, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Histogram chart(nullptr, c.x, c.ok, c.ng);
        const QImage image = paint(chart);
        // Below the legend band nothing green or red.
        int coloured = 0;
        for (int y = 40; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = rgbAt(image, x, y);
                if (near(p, kGreenOnWhite) || near(p, kRedOnWhite))
                    ++coloured;
            }
        EXPECT_EQ(coloured, 0);
        // The axes are still there.
        EXPECT_EQ(rgbAt(image, 700, 400), QColor(Qt::black));
        EXPECT_EQ(rgbAt(image, 20, 200), QColor(Qt::black));
    }
}

TEST_F(HistogramTest, LowBarKeepsItsValueAboveTheAxisAndSetterRepaints)
{
    Histogram chart(nullptr, range(8, 19), filled(12, 0), filled(12, 0));
    const QImage before = paint(chart);
    // Only labels "0" in the band H - 40 .. H - 20; nothing above it.
    int inkAbove = 0;
    for (int y = 41; y < 380; ++y)
        for (int x = 78; x < 194; ++x)
            inkAbove += rgbAt(before, x, y) != kWhite;
    EXPECT_EQ(inkAbove, 0);
    int inkBand = 0;
    for (int y = 380; y < 400; ++y)
        for (int x = 78; x < 136; ++x)
            inkBand += rgbAt(before, x, y) != kWhite;
    EXPECT_GT(inkBand, 0);

    QList<int> ok = filled(12, 0);
    ok[0] = 100;
    chart.modifyDataAxisY(ok, filled(12, 0));
    const QImage after = paint(chart);
    EXPECT_EQ(topOf(after, 80, kGreenOnWhite), 40);
    // The value sits in the top 20 pixels of the tall bar: dark ink there.
    int ink = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 78; x < 136; ++x)
            ink += rgbAt(after, x, y).lightness() < 120;
    EXPECT_GT(ink, 0);
}

}  // namespace
