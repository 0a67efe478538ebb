// The one list of package endings the boot installs, as a stick's file name
// and a server's package name are read against it.
#include <gtest/gtest.h>

#include "updatepackage.h"

TEST(UpdatePackage, EndingsOfNamesAndFilesTable)
{
    struct Row
    {
        const char* name;
        const char* atTheEnd;  // a package on the update server
        const char* within;    // a file picked on a stick
    };
    const Row rows[] = {
        {"V17_a.tar.gz", ".tar.gz", ".tar.gz"},
        {"V17_a.tar.xz", ".tar.xz", ".tar.xz"},
        {"V17_a.rar", ".rar", ".rar"},
        {"V17_a.zip", ".zip", ".zip"},
        // Endings the boot does not unpack.
        {"V17_a.gz", "", ""},
        {"V17_a.tar", "", ""},
        {"V17_a.xz", "", ""},
        {"APP.TAR.GZ", "", ""},
        // A bare ending is no name; within a file name it still counts.
        {".zip", "", ".zip"},
        // The list's order decides within a name, its end decides at the end.
        {"pkg.rar.zip", ".zip", ".rar"},
        {"app.tar.gz.part", "", ".tar.gz"},
        {"", "", ""},
    };
    for (const Row& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        EXPECT_EQ(updatepackage::endingOf(name), QLatin1String(row.atTheEnd)) << row.name;
        EXPECT_EQ(updatepackage::endingWithin(name), QLatin1String(row.within)) << row.name;
    }
    EXPECT_EQ(updatepackage::targetName(QStringLiteral(".tar.xz")), QStringLiteral("newupdate.tar.xz"));
}
