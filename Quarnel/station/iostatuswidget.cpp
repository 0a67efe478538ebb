/*
 * Builds a Picture of the strip on every repaint from the wizard parameters, the control port's
 * I/O states, the channel names, the copier and the main window's cycle state, and paintEvent then
 * draws it: lamp pixmaps first, then the disk icon, then the texts on top. picture() keeps no
 * state between calls, so anything that reads it gets the same layout the screen gets. The account
 * button is only placed and shown or hidden here. setAccountButton and showhideAccount may come in
 * either order, because both go through _accountShown.
 */
#include "iostatuswidget.h"

#include <QtCore/QDateTime>
#include <QtGui/QPainter>
#include <QtGui/QPaintEvent>

#include "controlport.h"
#include "copy2movedisk.h"
#include "fittext.h"
#include "globals.h"
#include "platformpaths.h"
#include "wizardpara.h"
#include "detectioncycle.h"
#include "zoredavoro.h"

namespace {

// Inputs 0-8 can have a lamp; machine input 10 triggers nothing shown here.
constexpr int kLampInputs = 10;
constexpr int kFirstX = 7;
constexpr int kSecondInputX = 82;
constexpr int kOutputGap = 90;
constexpr int kWideScreen = 1024;
constexpr int kNGPulseLamps = 4;
constexpr int kLastInputSide = 3;
constexpr int kLastInputMulti = 8;
constexpr int kLastOutputMulti = 8;

const QRect kAccountBox(700, 100, 200, 75);
const QRect kDiskBox(1080, 120, 50, 50);
const QRect kCycleBox(QPoint(1150, 70), QPoint(1649, 189));

const QColor kNameColor(0, 255, 255);

}  // namespace

IOStatusWidget::IOStatusWidget(ZoReDavoro* window)
    : QWidget(window)
    , _window(window)
    , _disk(PlatformPaths::programPath(QStringLiteral("images/disk.png")))
{
    // The strip is the full show width and kHeight tall, pinned to the bottom: with gShowH 1080 it
    // spans y 900 to 1079.
    setGeometry(0, gShowH - kHeight, gShowW, kHeight);
}

void IOStatusWidget::setAccountButton(QWidget* button)
{
    btnAccount = button;
    if (!button)
        return;
    button->setParent(this);
    button->setGeometry(kAccountBox);
    // The last showhideAccount answer applies even when the button arrives after it; a null button
    // only clears btnAccount.
    button->setVisible(_accountShown);
}

void IOStatusWidget::showhideAccount(bool show)
{
    _accountShown = show;
    if (btnAccount)
        btnAccount->setVisible(show);
}

IOStatusWidget::Picture IOStatusWidget::picture() const
{
    Picture picture;
    const WizardPara& p = *gpWPara;
    const bool multi = p.sysFun == 3;
    const int H = height();
    const int detectCount = p.detectSlots;
    const auto state = [](bool isOutput, int channel) {
        return gpControlIO && gpControlIO->IOState(isOutput ? 1 : 0, channel) != 0;
    };

    // Which inputs have a lamp.
    bool shown[kLampInputs] = {};
    // Side mode (any sysFun other than 3) shows inputs 0 to 3. Multi mode shows the safety-door
    // input, every detection's trigger input within 0-9 and the stored trigger choice.
    if (!multi) {
        for (int k = 0; k <= kLastInputSide; ++k)
            shown[k] = true;
    } else {
        shown[ControlPort::kSafetyDoorInput] = true;
        for (int d = 0; d < WizardPara::kDetections; ++d) {
            const int input = p.detectTrigInput[d];
            if (input >= 0 && input < kLampInputs)
                shown[input] = true;
        }
        // A stored choice outside the trigger table names no input.
        const int choice = p.CurDetectTrigin[0];
        // The TriginNo entry for a choice is one above the lamp index it lights, hence the -1.
        if (choice >= 0 && choice < 8)
            shown[TriginNo[choice] - 1] = true;
    }

    const int lampY = multi ? H - 170 : H - 82;
    const auto addLamp = [&](bool isOutput, int channel, int x, int y) {
        picture.lamps.append({isOutput, channel, state(isOutput, channel), QRect(x, y, kLampW, kLampH)});
    };

    // x tracks the last placed input lamp, so the next one lands kLampStep to its right; input 1
    // has the fixed place 82. In side mode the four lamps sit at 7, 82, 157 and 232, and when
    // input 1 is hidden the next lamp still lands at 82.
    int x = kFirstX;
    if (shown[0])
        addLamp(false, 0, kFirstX, lampY);
    if (shown[1]) {
        addLamp(false, 1, kSecondInputX, lampY);
        x = kSecondInputX;
    }
    const int lastInput = multi ? kLastInputMulti : kLastInputSide;
    for (int k = 2; k <= lastInput; ++k) {
        // Inputs 4 and up exist only while that many detections are configured: with detectSlots
        // 5, input 5 is drawn if shown and the loop stops at 6.
        if (k >= 4 && detectCount < k)
            break;
        if (shown[k]) {
            x += kLampStep;
            addLamp(false, k, x, lampY);
        }
    }
    const int inputLamps = picture.lamps.size();

    // On a screen wider than 1024 px, multi mode puts the outputs on a row of their own, from x 7
    // at H-85. Otherwise they continue 90 px after the last input, e.g. from 322 in side mode.
    const bool secondRow = multi && gShowW > kWideScreen;
    const int x0 = secondRow ? kFirstX : x + kOutputGap;
    const int outY = secondRow ? H - 85 : lampY;
    int outputs = 4;
    // Each detection from 4 to 8 adds an output: detectSlots 5 gives outputs 0 to 5, six lamps.
    if (multi) {
        for (int k = 4; k <= kLastOutputMulti && detectCount >= k; ++k)
            outputs = k + 1;
    }
    for (int k = 0; k < outputs; ++k)
        addLamp(true, k, x0 + kLampStep * k, outY);
    // The NG pulse lamps follow the outputs on the same row, as output channels outputs to
    // outputs+3.
    const int pulses = p.isNG0Pulse ? kNGPulseLamps : 0;
    for (int i = 0; i < pulses; ++i)
        addLamp(true, outputs + i, x0 + kLampStep * (outputs + i), outY);

    // Names: one line in its 70 x 18 box, smaller where a language needs
    // it but never below the readable size; then two lines, then shortened.
    QFont nameFont = font();
    nameFont.setPixelSize(kNamePixels);
    const int nameFlags = Qt::AlignCenter;
    const auto addName = [&](const QString& what, const QString& text, int nx, int ny) {
        const QRect box(nx, ny, kNameW, kNameH);
        fittext::Fitted fitted = fittext::fit(nameFont, box, nameFlags, text, fittext::kMinReadablePixels, false);
        if (fitted.fits) {
            picture.texts.append({what, fitted.font, kNameColor, box, nameFlags, text});
            return;
        }
        // The two-line box keeps the one-line box's bottom edge and reaches 16 px up over the
        // lamp.
        const QRect tall(nx, ny + kNameH - kTwoLineNameH, kNameW, kTwoLineNameH);
        fitted = fittext::fit(nameFont, tall, nameFlags, text, fittext::kMinReadablePixels, true);
        if (fitted.fits) {
            picture.texts.append({what, fitted.font, kNameColor, tall, nameFlags, fitted.text});
            return;
        }
        // As a last resort, the text is set at the smallest readable size in the one-line box and
        // shortened to fit.
        QFont small = nameFont;
        small.setPixelSize(fittext::kMinReadablePixels);
        picture.texts.append(
            {what, small, kNameColor, box, nameFlags, fittext::shortened(small, box, nameFlags, text)});
    };
    const int inNameY = multi ? H - 110 : H - 23;
    const int outNameY = multi ? H - 26 : H - 23;
    for (int i = 0; i < inputLamps; ++i) {
        const Lamp& lamp = picture.lamps.at(i);
        addName(QStringLiteral("input %1 name").arg(lamp.channel + 1), gaName[lamp.channel], lamp.box.x(), inNameY);
    }
    const int nameX0 = multi ? kFirstX : x0;
    for (int k = 0; k < outputs; ++k) {
        // Output names come from gaName starting at index 9 in multi mode and at index 4 in side
        // mode.
        const QString& name = multi ? gaName[9 + k] : gaName[4 + k];
        addName(QStringLiteral("output %1 name").arg(k + 1), name, nameX0 + kLampStep * k, outNameY);
    }
    for (int i = 0; i < pulses; ++i)
        addName(QStringLiteral("NG pulse %1 name").arg(i + 1), QStringLiteral(" N %1 ").arg(i + 1),
                nameX0 + kLampStep * (outputs + i), outNameY);

    // The copier is made here when nothing made it before.
    if (!Copy2MoveDisk::getInstance()->getPrepath().isEmpty())
        picture.disk = kDiskBox;

    QFont cycleFont = font();
    cycleFont.setPixelSize(kCyclePixels);
    const int cycleFlags = Qt::AlignCenter;
    // cycleTime counts tenths of a second: 50 prints as " 5.0", right-aligned in four characters.
    const QString cycle =
        tr("周期 %1 秒\n").arg(_window->cycle->state().cycleTime / 10.0, 4, 'f', 1, QLatin1Char(' '))
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    // The box reaches below the strip: only what lies on the strip shows.
    const fittext::Fitted fitted =
        fittext::fit(cycleFont, kCycleBox, cycleFlags, cycle, kMinCyclePixels, false, kCycleBox.intersected(rect()));
    picture.texts.append({QStringLiteral("cycle time"), fitted.font, QColor(Qt::green), kCycleBox, cycleFlags, cycle});
    return picture;
}

void IOStatusWidget::paintEvent(QPaintEvent*)
{
    const Picture drawn = picture();
    QPainter painter(this);
    for (const Lamp& lamp : drawn.lamps) {
        const QPixmap* lampPixmap = gpPixmapOUT[lamp.on ? 1 : 0];
        if (lampPixmap && !lampPixmap->isNull())
            painter.drawPixmap(lamp.box, *lampPixmap);
    }
    if (!drawn.disk.isNull() && !_disk.isNull())
        painter.drawPixmap(drawn.disk, _disk);
    for (const Text& text : drawn.texts) {
        painter.setFont(text.font);
        painter.setPen(text.color);
        painter.drawText(text.box, text.flags, text.text);
    }
}
