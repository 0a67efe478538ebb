#pragma once

#include <QtWidgets/QWidget>

class ColorButton;
class ComboBox;
class IOWidget;
class QGridLayout;
class QLabel;
class SettingsScreenApi;

// The panel where the operator names the eight trigger inputs and the eight
// custom outputs of machine mode 3, each from the fixed list of machine
// signals. Confirm stores the choices in the working copy and in the
// assignment panel, renames that panel and brings the settings screen back.
class CustomIONameWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kColumns = 8;
    static constexpr int kFontPixels = 30;
    static constexpr int kCellWidth = 180;
    static constexpr int kCellHeight = 60;

    // `mainWindow`: the parent it is centred on; `ioPage`: the assignment
    // panel whose name choices it edits; `paraWidget`: the settings screen
    // shown again after Confirm. The last two may be null.
    CustomIONameWidget(QWidget* mainWindow, IOWidget* ioPage, SettingsScreenApi* paraWidget);

    // Selects the assignment panel's current choices.
    void init();

    SettingsScreenApi* paraWidget;
    IOWidget* ioPage;
    ComboBox* comboInName[kColumns] = {};
    ComboBox* comboOutName[kColumns] = {};
    QLabel* labelIn[kColumns] = {};
    QLabel* labelOut[kColumns] = {};
    ColorButton* btnConfirm = nullptr;
    QGridLayout* gridLayout = nullptr;

public slots:
    void accept();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
};
