#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

class ColorButton;
class SettingsWindowApi;
class QGridLayout;
class QLabel;
class SettingsScreenApi;

// "conf.txt" of the installation: one entry a line, name and value split by
// TAB, "_" shown as a blank; a line without a value is a heading.
namespace hardwareconf {

// The (name, value) pieces of the file's text as written, in file order;
// empty lines skipped, a line without a TAB has an empty value.
QList<QPair<QString, QString>> parse(const QByteArray& text);

// A name or value as the page shows it: every "_" a blank.
QString shown(QString text);

// Name of the entry whose value is the number of working cameras.
inline QString cameraCountName()
{
    return QStringLiteral("Count");
}

}  // namespace hardwareconf

// The page listing the station's hardware from "conf.txt" in the program
// folder, with the camera count taken from the running station. Built once,
// hidden, on the main window; Confirm brings the settings screen back.
class HardwareConfigurationWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 1500;
    static constexpr int kHeight = 800;
    static constexpr int kFontPixels = 30;

    // `window`: the main window it lives on; `paraWidget`: the settings
    // screen shown again on Confirm (may be null).
    HardwareConfigurationWidget(SettingsWindowApi* window, SettingsScreenApi* paraWidget);

    // "conf.txt" as (name, value) pairs; a file that cannot be read gives none.
    static void loadConfiguration(QList<QPair<QString, QString>>& list);
    // The same as a map; the underscore rule on the value only, a later
    // name replaces an earlier one.
    static void loadConfiguration(QMap<QString, QString>& map);

    ColorButton* btnConfirm = nullptr;
    QLabel* labelCameraCount = nullptr;  // null without a "Count" entry
    QGridLayout* gridLayout = nullptr;

public slots:
    void slotConfirm();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsWindowApi* _window;
    SettingsScreenApi* _paraWidget;
};
