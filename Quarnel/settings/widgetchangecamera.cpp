/*
 * Shows one combo box per view position, each listing every camera number; each selection reaches
 * cameraOrder through the setter slot for its position. On confirm, SlotOK refuses any camera
 * chosen twice and turns the order into per-camera moves with newSlots. It then takes a reboot
 * claim, asks the camera manager to re-sort, and hands the restart to the settings screen's
 * shut-down slot. When the claim or the save fails, the operator is told and the settings screen
 * is brought back instead.
 */
#include "widgetchangecamera.h"

#include <QtCore/QLoggingCategory>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

#include "cameramanager.h"
#include "colorbutton.h"
#include "dialog.h"
#include "globals.h"
#include "kitglobals.h"
#include "prompthook.h"
#include "settingsscreenapi.h"
#include "systemactions.h"
#include "textrows.h"

Q_LOGGING_CATEGORY(lcCameraOrder, "quarnel.settings.cameraorder")

namespace {

constexpr int kRowDuplicate = 361;    // "%1号重复设置，请重新修改！"
constexpr int kRowCameraItem = 394;   // "%1  号"
constexpr int kRowPosition = 395;     // "屏幕%1号相机切换成："

// Uses the shared warning box modally when it exists, and otherwise falls back to promptMessage.
void tell(const QString& text)
{
    if (gpWarnBox) {
        gpWarnBox->setText(text);
        gpWarnBox->exec();
    } else {
        promptMessage(text);
    }
}

}  // namespace

WidgetChangeCamera::WidgetChangeCamera(QWidget* parent)
    : QWidget(parent)
{
    // The number of positions is clamped to 0..8, so a zero camera count leaves only the confirm
    // button and an empty cameraOrder.
    const int positions = qBound(0, numCamera, int(kMaxPositions));
    auto* column = new QVBoxLayout(this);
    for (int k = 0; k < positions; ++k) {
        auto* combo = new ComboBox(this);
        combo->setFixedSize(160, 50);
        combo->setItemHeight(50);
        for (int j = 0; j < positions; ++j)
            combo->addItem(lanStr(kRowCameraItem).arg(j + 1), j);
        auto* label = new QLabel(lanStr(kRowPosition).arg(k + 1), this);
        label->setFixedHeight(50);
        label->setStyleSheet(QStringLiteral("color : yellow;font-size: 32px"));
        label->adjustSize();
        auto* row = new QHBoxLayout;
        row->setSpacing(5);
        row->addWidget(label);
        row->addWidget(combo);
        column->addLayout(row);
        // Every row starts at the identity choice (position k shows camera k), and cameraOrder is
        // filled to match.
        combo->setCurrentIndex(k);
        cameraOrder.append(k);
        comboCameraNo[k] = combo;
    }
    // Connected only now, so the initial selection stores nothing.
    void (WidgetChangeCamera::*const setters[kMaxPositions])(int) = {
        &WidgetChangeCamera::SetCameraNO0, &WidgetChangeCamera::SetCameraNO1, &WidgetChangeCamera::SetCameraNO2,
        &WidgetChangeCamera::SetCameraNO3, &WidgetChangeCamera::SetCameraNO4, &WidgetChangeCamera::SetCameraNO5,
        &WidgetChangeCamera::SetCameraNO6, &WidgetChangeCamera::SetCameraNO7};
    // The setter array has eight entries and k stays below `positions`, which is at most eight.
    for (int k = 0; k < positions; ++k)
        connect(comboCameraNo[k], QOverload<int>::of(&QComboBox::currentIndexChanged), this, setters[k]);

    btnConfirm = new ColorButton(lanStr(textrow::kConfirm), this, 3);
    btnConfirm->setFixedSize(500, 50);
    connect(btnConfirm, &ColorButton::clicked, this, &WidgetChangeCamera::SlotOK);
    column->addStretch();
    column->addWidget(btnConfirm, 0, Qt::AlignHCenter);
    column->setSpacing(10);
    setMinimumHeight(560);
    adjustSize();
}

void WidgetChangeCamera::SetCameraNO(int position, int camera)
{
    // A position out of range is ignored; the camera value itself is not range-checked here.
    if (position >= 0 && position < cameraOrder.size())
        cameraOrder[position] = camera;
}

QVector<int> WidgetChangeCamera::newSlots(const QVector<int>& order)
{
    // Entries that no order value reaches stay -1, and out-of-range values are skipped. For
    // example, order {2,0,1} gives moves {1,2,0}: the camera now at position 0 goes to position 1.
    QVector<int> moves(order.size(), -1);
    for (int k = 0; k < order.size(); ++k)
        if (order.at(k) >= 0 && order.at(k) < order.size())
            moves[order.at(k)] = k;
    return moves;
}

void WidgetChangeCamera::SlotOK()
{
    const int n = cameraOrder.size();
    // A pairwise check, at most 28 comparisons for eight positions. It reports the first repeated
    // camera one-based: order {0,0,2} names camera 1.
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (cameraOrder.at(i) == cameraOrder.at(j)) {
                tell(lanStr(kRowDuplicate).arg(cameraOrder.at(i) + 1));
                return;
            }
        }
    }
    // The panel is hidden before saving, so the prompts and the settings screen that follow are
    // not covered by it.
    hide();

    // Position k is to show camera cameraOrder[k]; the manager moves each
    // camera of today's positions to its new one.
    const QVector<int> moves = newSlots(cameraOrder);
    // The order is the next start's: with another change on its way to
    // that start, nothing is saved. Held only while the order is saved; the
    // power-off question claims the restart itself.
    RebootClaim claim;
    // The claim tests false while another change's restart is already pending; the order is then
    // kept only in this panel.
    if (!claim) {
        qCWarning(lcCameraOrder) << "camera order" << cameraOrder << "not saved: the restart of another change is pending";
        tell(lanStr(textrow::kRebootPending));
        if (SettingsScreenApi* screen = SettingsScreenApi::instance())
            screen->showScreen();
        return;
    }
    if (!CameraManager::instance()->resortCameraSN(moves)) {
        qCWarning(lcCameraOrder) << "camera order" << cameraOrder << "not saved";
        tell(lanStr(textrow::kCameraOrderNotSaved));
        if (SettingsScreenApi* screen = SettingsScreenApi::instance())
            screen->showScreen();
        return;
    }
    qCInfo(lcCameraOrder) << "camera order" << cameraOrder << "saved; it applies from the next start";
    claim.release();
    if (SettingsScreenApi* screen = SettingsScreenApi::instance())
        screen->SlotShutDown();
}

void WidgetChangeCamera::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The panel is re-centred on the show area every time it is shown.
    move(gShowW / 2 - width() / 2, gShowH / 2 - height() / 2);
}

void WidgetChangeCamera::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The background is drawn only when the shared pixmap is loaded and not null.
    if (gpPixmapBG && !gpPixmapBG->isNull())
        painter.drawPixmap(rect(), *gpPixmapBG);
}
