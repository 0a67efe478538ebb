/*
 * Draws an hourly bar chart with one OK and one NG bar per hour, the hour numbers under the axis,
 * and a two-entry legend. Each modify call replaces one or both lists, then recompute resets the
 * bar count and the scale, and update() asks for a repaint. paintEvent draws only from these
 * cached values, at a fixed 1550 by 500 pixels.
 */
#include "statisticswidget.h"

#include <QtGui/QFont>
#include <QtGui/QPainter>

#include <algorithm>

#include "globals.h"
#include "miscfunc.h"

namespace {

// The constructor fixes the widget to this size, so width() and height() in paintEvent always
// return these values.
constexpr int kWidth = 1550;
constexpr int kHeight = 500;
constexpr int kRowQualified = 589;
constexpr int kRowAnomaly = 590;

// An alpha of 200 keeps the bars slightly see-through.
const QColor kOkColor(0, 255, 0, 200);
const QColor kNgColor(255, 0, 0, 200);

}  // namespace

Histogram::Histogram(QWidget* parent, QList<int> axisX, QList<int> axisY1, QList<int> axisY2)
    : QWidget(parent), _x(std::move(axisX)), _y1(std::move(axisY1)), _y2(std::move(axisY2))
{
    // Computed before the first paint, so _count and _max match the lists passed in.
    recompute();
    setFixedSize(kWidth, kHeight);
}

void Histogram::modifyDataAxisX(QList<int> axisX)
{
    _x = std::move(axisX);
    recompute();
    update();
}

void Histogram::modifyDataAxisY1(QList<int> axisY1)
{
    _y1 = std::move(axisY1);
    recompute();
    update();
}

void Histogram::modifyDataAxisY2(QList<int> axisY2)
{
    _y2 = std::move(axisY2);
    recompute();
    update();
}

// Both series are replaced together, with a single recompute and repaint.
void Histogram::modifyDataAxisY(QList<int> axisY1, QList<int> axisY2)
{
    _y1 = std::move(axisY1);
    _y2 = std::move(axisY2);
    recompute();
    update();
}

// Over every entry of both series, also those past `count`, so the bars of
// the two shift charts of one page share the scale their data asks for.
int Histogram::clcMaxY() const
{
    // Starting from 0 means empty or all-negative data gives a maximum of 0, which paintEvent
    // draws as flat bars.
    int max = 0;
    for (int v : _y1)
        max = std::max(max, v);
    for (int v : _y2)
        max = std::max(max, v);
    return max;
}

void Histogram::recompute()
{
    // The shortest list sets the bar count, so _x[i], _y1[i] and _y2[i] stay in range. Sizes 24,
    // 12 and 12 give 12 bars.
    _count = std::min({_x.size(), _y1.size(), _y2.size()});
    _max = clcMaxY();
}

void Histogram::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    QFont font;
    font.setPixelSize(15);
    painter.setFont(font);

    const int w = width();
    const int h = height();
    painter.drawLine(0, h - 20, w, h - 20);
    painter.drawLine(20, 40, 20, h);

    // The largest value fills h-60 = 440 pixels; with a value of 220 and a maximum of 440 the bar
    // is 220 pixels high.
    const float scale = _max != 0 ? float(h - 60) / float(_max) : 0.0f;
    // The integer division happens before the conversion: with 12 bars, (1550-40)/13 = 116, so
    // half and barWidth are 58.
    const float step = float((w - 40) / (_count + 1));
    const float half = step * 0.5f;
    const int barWidth = int(half);

    for (int i = 0; i < _count; ++i) {
        // Tick i is at (i+1)*step + 20, so the first tick sits at x = 136 and the OK bar fills
        // 78..136.
        const float x = float(i + 1) * step + 20;
        painter.drawLine(QPointF(x, h - 30), QPointF(x, h - 20));
        painter.drawText(QRectF(x - half, h - 20, step, 20), Qt::AlignCenter,
                         QString::number(_x[i]));

        const float h1 = float(_y1[i]) * scale;
        const float t1 = float(h) - h1 - 20;
        painter.fillRect(QRect(int(x - half), int(t1), barWidth, int(h1)), kOkColor);
        // The label sits at the bar's top. For bars lower than 20 pixels it is held at h-40, so it
        // stays above the axis.
        painter.drawText(QRectF(x - half, std::min(float(h - 40), t1), half, 20),
                         Qt::AlignCenter, QString::number(_y1[i]));

        const float h2 = float(_y2[i]) * scale;
        const float t2 = float(h) - h2 - 20;
        painter.fillRect(QRect(int(x), int(t2), barWidth, int(h2)), kNgColor);
        painter.drawText(QRectF(x, std::min(float(h - 40), t2), half, 20), Qt::AlignCenter,
                         QString::number(_y2[i]));
    }

    QFont legendFont;
    legendFont.setPixelSize(20);
    painter.setFont(legendFont);

    // The legend is laid out from the right edge leftwards: OK text, its swatch, NG text, then its
    // swatch, each 5 pixels apart.
    const QString okText = lanStr(kRowQualified);
    const int w1 = textWidth(okText, legendFont);
    const int okLeft = w - w1 - 40;
    painter.drawText(QRect(okLeft, 5, w1, 30), Qt::AlignCenter, okText);
    const int okSwatch = int(float(okLeft) - (5 + half));
    painter.fillRect(QRect(okSwatch, 5, barWidth, 30), kOkColor);

    const QString ngText = lanStr(kRowAnomaly);
    const int w2 = textWidth(ngText, legendFont);
    const int ngLeft = okSwatch - w2 - 5;
    painter.drawText(QRect(ngLeft, 5, w2, 30), Qt::AlignCenter, ngText);
    const int ngSwatch = int(float(ngLeft) - (5 + half));
    painter.fillRect(QRect(ngSwatch, 5, barWidth, 30), kNgColor);
}
