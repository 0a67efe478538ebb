// defaults_generator <folder>: writes "<folder>/paraGroup/default/PARAM.db"
// and "SN.db" with the factory tables and values, and the statistics template
// "<folder>/ResStatisticsNULL.db".
// defaults_generator --statistics-template <folder>: the template alone.
// defaults_generator --desk-detection <folder>: one taught detection on the
// simulated camera in a laid-out desk program folder (deskdetection.h).
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QStringList>

#include <cstdio>

#include "deskdetection.h"
#include "factorydefaults.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool templateOnly = args.size() == 3 && args.at(1) == QLatin1String("--statistics-template");
    const bool desk = args.size() == 3 && args.at(1) == QLatin1String("--desk-detection");
    const bool full = args.size() == 2 && !args.at(1).startsWith(QLatin1Char('-'));
    if (!templateOnly && !desk && !full) {
        std::fprintf(stderr, "usage: defaults_generator <folder>\n"
                             "writes <folder>/paraGroup/default/PARAM.db and SN.db, and <folder>/%s\n"
                             "       defaults_generator --statistics-template <folder>\n"
                             "writes <folder>/%s alone\n"
                             "       defaults_generator --desk-detection <folder>\n"
                             "teaches one detection on the simulated camera in a laid-out desk folder\n",
                     FactoryDefaults::kStatisticsTemplate, FactoryDefaults::kStatisticsTemplate);
        return 2;
    }
    const QString folder = args.last();
    QString error;
    if (desk) {
        if (!DeskDetection::write(folder, &error)) {
            std::fprintf(stderr, "defaults_generator: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("taught one detection in %s; the simulated camera reads %s\n", qPrintable(folder),
                    qPrintable(QDir(folder).filePath(QLatin1String(DeskDetection::kConfigFile))));
        return 0;
    }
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
    const QDir dir(QDir(folder).filePath(QLatin1String(FactoryDefaults::kDefaultGroup)));
    std::printf("wrote %s, %s and %s\n",
                qPrintable(dir.filePath(QLatin1String(FactoryDefaults::kParamDb))),
                qPrintable(dir.filePath(QLatin1String(FactoryDefaults::kSerialDb))), qPrintable(statistics));
    return 0;
}
