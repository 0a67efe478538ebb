#pragma once

#include <QtCore/QDateTime>

class MainWindow;
class QApplication;
class QTranslator;

namespace ranvik {

// The launcher from its application object on: mode, parameters, language,
// font, translator, the hidden window and the timer of the start-record
// check; then the event loop, whose result it returns.
int runLauncher(QApplication& app);

// Installs the translator of language `lan` from the program folder when its
// file exists and
// returns it (owned by the application object); nullptr when there is none.
QTranslator* installTranslator(int lan);

// The check the timer runs once: a start record of the main program at most
// kGoodStartMaxAge seconds old before `now` ends the launcher (status 0);
// otherwise the program folder's main program is stopped, USB sticks are
// watched and the window is shown full screen.
void checkStartRecord(MainWindow* window, const QDateTime& now);

}  // namespace ranvik
