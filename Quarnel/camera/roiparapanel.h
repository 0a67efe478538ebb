#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

class CameraChannel;
class CammerWidget;
class ColorButton;
class ComboBox;
class QLabel;
class Slider;

// Where a slider's value lives in an ROI parameter. lo16 and hi16 are the
// 16-bit halves, byte0 and byte1 the low two bytes; the signed forms read a
// half as a signed 16-bit number. Writing a half or a byte keeps the rest of
// the parameter; a negative value goes into a half as its two's complement.
enum class ParamField {
    Whole,
    Lo16,
    Hi16,
    SLo16,
    SHi16,
    Byte0,
    Byte1,
};

namespace roiparam {
int read(int param, ParamField field);
// `param` with `value` written into `field`.
int write(int param, ParamField field, int value);
}  // namespace roiparam

// The floating parameter panel of the camera view: detection function and
// up to four parameters of the selected ROI of the working store, single-pixel
// steps of its corners, vertices, radii or centre, its NG output group,
// parameter sync, the copy to the paired detection, and the fine-move buttons
// of ROI editing. Its controls are children of the view, built hidden; the
// view refreshes the panel through CammerWidget::ShowHideROIPara. GUI thread.
class RoiParaPanel : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSliders = 4;
    static constexpr int kFunctions = 12;
    static constexpr int kFuncSpot = 1;
    static constexpr int kFuncTemperature = 11;

    // What slider A (0), B (1), C (2) or D (3) shows for a function on a page.
    struct SliderSpec
    {
        int param = 0;  // P0 to P3
        ParamField field = ParamField::Whole;
        int minimum = 0;
        int maximum = 0;
        QString caption;
    };
    // The first-page entry unless the second page has one of its own. A slider
    // a function does not use shows its whole parameter, without caption.
    static SliderSpec sliderSpec(int func, int slider, bool secondPage);
    // Whether slider k is shown for a function on the first page.
    static bool sliderShown(int func, int slider);
    // Functions that have a second page, and the sliders it changes.
    static bool hasSecondPage(int func);
    static bool onSecondPage(int func, int slider);
    // Initial P0 to P3 of a function (see CammerWidget::GetFuncInitParam).
    static bool initParams(int func, int& p0, int& p1, int& p2, int& p3);

    // Builds the controls on the view, hidden and connected; the ROIs and
    // masks it edits are those of the view's channel.
    explicit RoiParaPanel(CammerWidget* view);

    // Refresh for the current selection (CammerWidget::ShowHideROIPara).
    void refresh();
    // Caption of btnSyncROI for a detection.
    void updateSyncROIText(int detect);
    // Function of a new ROI of the edited detection.
    int newROIFunc() const;

    Slider* sliderSensitivity = nullptr;  // A
    Slider* sliderArea = nullptr;         // B
    Slider* sliderMinWH = nullptr;        // C
    Slider* sliderReserve = nullptr;      // D
    QLabel* labelFunc = nullptr;
    ColorButton* btnChangeFunc = nullptr;
    ColorButton* btnChangeParaShow = nullptr;
    ComboBox* comboOutN = nullptr;
    ColorButton* btnNextROI = nullptr;
    ColorButton* btnChangeObject = nullptr;
    ColorButton* btnAdd10 = nullptr;
    ColorButton* btnAdd1 = nullptr;
    ColorButton* btnSub1 = nullptr;
    ColorButton* btnSub10 = nullptr;
    ColorButton* btnSyncROI = nullptr;
    ColorButton* btnSyncParam = nullptr;
    ColorButton* btnMove = nullptr;
    ColorButton* btnMoveT = nullptr;
    ColorButton* btnMoveB = nullptr;
    ColorButton* btnMoveL = nullptr;
    ColorButton* btnMoveR = nullptr;
    ColorButton* btnMoveAll = nullptr;

    // false: first page (minimum limits, lower halves); true: second page.
    bool paraPage = false;

public slots:
    void SlotSensitivity(int value);
    void SlotArea(int value);
    void SlotMinWH(int value);
    void SlotReserve(int value);
    void SlotOutN(int index);
    void SlotChangeFunc();
    void SlotChangeParaShow();
    void SlotChangeObject();
    void SlotAdd10();
    void SlotAdd1();
    void SlotSub1();
    void SlotSub10();
    // Step 0 to 3 of the selected corner, vertex, radius or centre.
    void SlotSize(int step);
    void SlotSyncParam();
    void SlotSyncROI();

private:
    // The edited detection, and whether `CammerWidget::curRoi` is one of its ROIs.
    int editDetect() const;
    bool hasSelection(int& detect, int& roi) const;
    Slider* slider(int k) const;
    int* paramSlot(int detect, int roi, int param) const;
    // Writes a slider's value into its field of the page in force.
    void writeSlider(int k, int value);
    void resetSlider(int k, int func, bool secondPage, int detect, int roi);
    void setParamControlsVisible(bool on);
    // Places sliders and button row for the selected ROI; `shown` tells
    // which sliders the refresh shows.
    void placePanel(int detect, int roi, const bool shown[kSliders]);
    int panelTop(int detect, int roi, int height) const;
    void preview(int detect, int roi);

    CammerWidget* _view;
    CameraChannel& _channel;
};
