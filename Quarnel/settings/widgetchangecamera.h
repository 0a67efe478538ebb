#pragma once

#include <QtCore/QVector>
#include <QtWidgets/QWidget>

class ColorButton;
class ComboBox;

// The camera order dialog: for every view position the operator chooses the
// camera number shown there. Confirm refuses a number given twice, saves the
// new order with the camera manager and asks the settings screen's power-off
// question; the order applies from the next start.
class WidgetChangeCamera : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxPositions = 8;

    // The positions are the `numCamera` of this moment (at most eight).
    explicit WidgetChangeCamera(QWidget* parent);

    // Entry k: the camera (from 0) chosen for view position k + 1.
    QVector<int> cameraOrder;
    ComboBox* comboCameraNo[kMaxPositions] = {};
    ColorButton* btnConfirm = nullptr;

    // What the camera manager takes: entry k = the new position of the
    // camera now at position k (the inverse of `order`).
    static QVector<int> newSlots(const QVector<int>& order);

public slots:
    void SetCameraNO(int position, int camera);
    void SetCameraNO0(int camera) { SetCameraNO(0, camera); }
    void SetCameraNO1(int camera) { SetCameraNO(1, camera); }
    void SetCameraNO2(int camera) { SetCameraNO(2, camera); }
    void SetCameraNO3(int camera) { SetCameraNO(3, camera); }
    void SetCameraNO4(int camera) { SetCameraNO(4, camera); }
    void SetCameraNO5(int camera) { SetCameraNO(5, camera); }
    void SetCameraNO6(int camera) { SetCameraNO(6, camera); }
    void SetCameraNO7(int camera) { SetCameraNO(7, camera); }
    void SlotOK();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
