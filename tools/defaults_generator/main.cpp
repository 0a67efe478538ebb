// defaults_generator <folder>: writes "<folder>/paraGroup/default/PARAM.db"
// and "SN.db" with the factory tables and values.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QStringList>

#include <cstdio>

#include "factorydefaults.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2 || args.at(1).startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: defaults_generator <folder>\n"
                             "writes <folder>/paraGroup/default/PARAM.db and SN.db\n");
        return 2;
    }
    const QString folder = args.at(1);
    QString error;
    if (!FactoryDefaults::writeDefaults(folder, &error)) {
        std::fprintf(stderr, "defaults_generator: %s\n", qPrintable(error));
        return 1;
    }
    const QDir dir(QDir(folder).filePath(QLatin1String(FactoryDefaults::kDefaultGroup)));
    std::printf("wrote %s and %s\n",
                qPrintable(dir.filePath(QLatin1String(FactoryDefaults::kParamDb))),
                qPrintable(dir.filePath(QLatin1String(FactoryDefaults::kSerialDb))));
    return 0;
}
