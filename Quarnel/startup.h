#pragma once

#include <QtCore/QString>

#include <functional>

class QApplication;
class StationShutdown;
class ZoReDavoro;

// Start-up of the station program. `run` (main) calls these on the main
// thread, in this order: registerMetaTypes, the locale codec, chooseMode,
// requestHardware, createApplicationObject, startLogging, bringUpStation; then
// the event loop. The services made here live until the process ends.
namespace startup {

constexpr const char* kVersion = "18.0.2.9";

// The types that travel through queued signals, by the names the connections use.
void registerMetaTypes();

// Station or desk mode from "./station.ini", and the root the seams read
// device and system files from.
void chooseMode();

// Port-I/O rights and the lamp device. Returns iopl's result, which is
// logged once the log exists.
int requestHardware();

// The application object: the station's `MApplication`, which sees every
// touch first (activity, waking the screen, touch calibration).
QApplication* createApplicationObject(int& argc, char** argv);

// The log manager and the banner.
void startLogging();

using SplashStep = std::function<void(int percent, const QString& text)>;

// Starts the network-card script and gives the network cards 5 s and the
// cameras 10 s to come up, the splash moving once a second. Skipped (false)
// when the platform plug-in path is the station's own Qt, which says the
// system came up with its cards already configured.
bool waitForNetworkAndCameras(const SplashStep& step, const std::function<void()>& sleepOneSecond);

// Removes the temporaries of whole-file writes that a power cut or crash
// left in the program folder and the folders below it that the station
// writes whole (pictures, templates, groups, statistics, faces, the network
// files); nothing else is touched. Runs before anything writes there.
// Returns how many went.
int removeLeftTemporaries();

// The settings screen and its names panel on the main window, hidden, wired
// to the window's export label.
void buildSettingsScreen(ZoReDavoro* window);

// Everything from the splash to the start record: parameters, cameras, the
// main window and its peers, USB sticks, the I/O board thread, the full-screen
// window, the record writer. The orderly stop gets its steps here. A stop
// asked meanwhile answers an open message box as cancelled and ends start-up
// at its next step, without a start record; main then carries it out.
void bringUpStation(StationShutdown& shutdown);

// The whole program, main's body: the steps above, the event loop, and every
// end through the orderly stop; returns main's result. `whenUp`, when given,
// runs once start-up is done, just before the event loop.
int run(int& argc, char** argv, const std::function<void()>& whenUp = {});

// Pages that bringUpStation builds hidden on the main window: the ROI editor
// first, then the settings screen with its I/O names panel and the hardware
// page, the alarm bar wired to the editor last.
void buildEditorPage(ZoReDavoro* window);
void buildHardwarePage(ZoReDavoro* window);
void buildAlarmBar(ZoReDavoro* window);

}  // namespace startup

// Merges "version" and "camcount" (numCamera) into "./cnt_net/config.json",
// keeping every other key. A missing or empty file gets the two keys; a file
// that holds no JSON object is left as it is and logged, since its other keys
// belong to the network programs beside the station.
void writeVersionToJson();
