#pragma once

#include <functional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

class ColorButton;
class ComboBox;
class QPushButton;
class QShowEvent;
class QTimer;
class ZoReDavoro;

// The column of buttons at the right edge of the main screen: tiled view,
// start/stop, settings, resampling, ROI editor, statistics, temperature
// chart, manual snapshots and capture mode. It hides itself two minutes
// after it was shown and comes back when a camera view is touched; which
// optional buttons exist follows the live parameters. One per main window
// (`ZoReDavoro::indexButton`).
class IndexButton : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 165;
    static constexpr int kButtonHeight = 60;
    static constexpr int kLogoHeight = 66;
    static constexpr int kMultiTrigWidth = 65;
    static constexpr int kComboWidth = 100;
    static constexpr int kComboItemHeight = 50;
    static constexpr int kSpacing = 10;
    static constexpr int kBottomMargin = 160;
    static constexpr int kHideMs = 120000;
    // Smallest caption size a language may need before it reads badly.
    static constexpr int kMinCaptionPixels = 14;

    explicit IndexButton(ZoReDavoro* window);

    // 0: hide the panel and re-evaluate the optional buttons; 1: the panel
    // shows while `isShown`; anything else: only the buttons.
    void ShowHide(int mode);
    // Brings the panel back when it folded away (a press on a camera view).
    void checkShowHide();
    void Reset();
    void ResetComboChooseManualTrig();
    // Index chosen in `cmbTrigDetect`, -1 while it is empty.
    int CurChooseTrig() const;
    // Caption of `btnCaptureMode` from the live `sysUsage`; `text` is not used.
    void setBtnText_CaptureMode(QString text);
    // The main window's start/stop caption on `btnStartStop`.
    void showStartStopCaption(const QString& caption);

    // The statistics page and the temperature chart come with the statistics
    // subsystem; start-up hands over how to open them. Without one the
    // button's click does nothing more.
    void setStatisticsOpener(std::function<void()> open);
    void setTempChartOpener(std::function<void()> open);

    // ---- Members, in their order ----
    ColorButton* btnStartStop = nullptr;
    QTimer* hideTimer = nullptr;
    bool isShown = false;
    QPushButton* btnLogo = nullptr;
    ColorButton* btnReTrain = nullptr;
    ColorButton* btnAdjustArea = nullptr;
    ColorButton* btnSystemPara = nullptr;
    ColorButton* btnReturn = nullptr;
    ColorButton* btnStatistics = nullptr;
    ColorButton* btnTempChart = nullptr;
    ColorButton* btnManualTrig0 = nullptr;
    ColorButton* btnManualTrig1 = nullptr;
    ComboBox* cmbTrigDetect = nullptr;
    ColorButton* btnMultiTrig = nullptr;
    ColorButton* btnCaptureMode = nullptr;
    int logoHeight = kLogoHeight;

public slots:
    void SlotShowHideTimeout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ColorButton* makeButton(const QString& caption, int width = kWidth);
    // Puts `caption` on the button, broken or smaller where the language
    // needs it; never cut off.
    void setCaption(ColorButton* button, const QString& caption);
    // The combo box's font: the mode's size, smaller when an item needs it.
    void fitComboFont();

    std::function<void()> _openStatistics;
    std::function<void()> _openTempChart;
};
