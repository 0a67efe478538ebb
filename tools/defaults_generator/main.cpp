// defaults_generator <folder>: writes "<folder>/paraGroup/default/PARAM.db"
// and "SN.db" with the factory tables and values, and the statistics template
// "<folder>/ResStatisticsNULL.db".
// defaults_generator --statistics-template <folder>: the template alone.
// defaults_generator --desk-detection [--screen WxH] <folder>: one taught
// detection on the simulated camera in a laid-out desk program folder
// (deskdetection.h), for a station on a screen of that size (1920x1080).
// defaults_generator --screen-size: the size of the screen a station started
// here would get (Qt's primary screen), as "WxH".
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QStringList>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <cstdio>
#include <cstring>
#include <memory>

#include "deskdetection.h"
#include "factorydefaults.h"

namespace {

// Prints every form of the command to stderr and returns 2, the same code main gives for a
// malformed --screen value.
int usage()
{
    std::fprintf(stderr, "usage: defaults_generator <folder>\n"
                         "writes <folder>/paraGroup/default/PARAM.db and SN.db, and <folder>/%s\n"
                         "       defaults_generator --statistics-template <folder>\n"
                         "writes <folder>/%s alone\n"
                         "       defaults_generator --desk-detection [--screen WxH] <folder>\n"
                         "teaches one detection on the simulated camera in a laid-out desk folder,\n"
                         "for a station on a screen of that size (1920x1080)\n"
                         "       defaults_generator --screen-size\n"
                         "prints the size of the screen a station started here would get\n",
                 FactoryDefaults::kStatisticsTemplate, FactoryDefaults::kStatisticsTemplate);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // The screen query connects to the display as the station does; every
    // other use runs without one.
    const bool screenQuery = argc == 2 && std::strcmp(argv[1], "--screen-size") == 0;
    // Only one application object is made. QGuiApplication is needed for primaryScreen, while
    // QCoreApplication lets the writing commands run without a display.
    std::unique_ptr<QCoreApplication> app;
    if (screenQuery)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    if (screenQuery) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) {
            std::fprintf(stderr, "defaults_generator: no screen\n");
            return 1;
        }
        // The primary screen's size is formatted by screenName, the same naming the desk-detection
        // summary prints.
        std::printf("%s\n", qPrintable(DeskDetection::screenName(screen->geometry().size())));
        return 0;
    }
    // Qt's copy of the arguments is edited below, so the checks after it see the command with any
    // --screen option removed.
    QStringList args = QCoreApplication::arguments();
    QSize screen(DeskDetection::kScreenWidth, DeskDetection::kScreenHeight);
    const bool desk = args.size() >= 3 && args.at(1) == QLatin1String("--desk-detection");
    // --screen counts only right after --desk-detection, with one value and a folder, as in
    // "--desk-detection --screen 1280x720 /f" (five arguments). Anywhere else it stays in place
    // and the command ends in usage.
    if (desk && args.size() == 5 && args.at(2) == QLatin1String("--screen")) {
        screen = DeskDetection::parseScreen(args.at(3));
        // An invalid QSize means the text was rejected; this exits with 2, like the other usage
        // errors.
        if (!screen.isValid()) {
            std::fprintf(stderr, "defaults_generator: --screen wants WIDTHxHEIGHT (320x240 to 16384x16384), not %s\n",
                         qPrintable(args.at(3)));
            return 2;
        }
        // Removing the option and its value leaves program, --desk-detection and folder, so the
        // desk form passes the same three-argument check as without --screen.
        args.erase(args.begin() + 2, args.begin() + 4);
    }
    const bool templateOnly = args.size() == 3 && args.at(1) == QLatin1String("--statistics-template");
    // A full write takes exactly one argument that does not start with '-', so
    // "--statistics-template" without a folder goes to usage rather than being taken as a folder.
    const bool full = args.size() == 2 && !args.at(1).startsWith(QLatin1Char('-'));
    if (!templateOnly && !(desk && args.size() == 3 && !args.at(2).startsWith(QLatin1Char('-'))) && !full)
        return usage();
    const QString folder = args.last();
    QString error;
    if (desk) {
        QString kept;
        // kept is reported only when write filled it in.
        if (!DeskDetection::write(folder, screen, &error, &kept)) {
            std::fprintf(stderr, "defaults_generator: %s\n", qPrintable(error));
            return 1;
        }
        if (!kept.isEmpty())
            std::printf("camera 1's regions as they were are kept in %s\n", qPrintable(kept));
        std::printf("taught one detection in %s for a %s screen; the simulated camera reads %s\n",
                    qPrintable(folder), qPrintable(DeskDetection::screenName(screen)),
                    qPrintable(QDir(folder).filePath(QLatin1String(DeskDetection::kConfigFile))));
        return 0;
    }
    // The template-only form writes ResStatisticsNULL.db alone, while the full form writes both
    // databases and the template.
    const bool ok = templateOnly ? FactoryDefaults::writeStatisticsTemplate(folder, &error)
                                 : FactoryDefaults::writeDefaults(folder, &error);
    if (!ok) {
        std::fprintf(stderr, "defaults_generator: %s\n", qPrintable(error));
        return 1;
    }
    const QString statistics = QDir(folder).filePath(QLatin1String(FactoryDefaults::kStatisticsTemplate));
    if (templateOnly) {
        std::printf("wrote %s\n", qPrintable(statistics));
        return 0;
    }
    // The two databases are reported under the default group directory, and the template at the
    // folder's top level.
    const QDir dir(QDir(folder).filePath(QLatin1String(FactoryDefaults::kDefaultGroup)));
    std::printf("wrote %s, %s and %s\n",
                qPrintable(dir.filePath(QLatin1String(FactoryDefaults::kParamDb))),
                qPrintable(dir.filePath(QLatin1String(FactoryDefaults::kSerialDb))), qPrintable(statistics));
    return 0;
}
