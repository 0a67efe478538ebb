// Ranvik, the recovery launcher: notices a failed start of the main program
// and offers update, shutdown, parameter restore and factory reset.
#include <QtWidgets/QApplication>

#include "launcher.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return ranvik::runLauncher(app);
}
