#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include "filereplace.h"

namespace {

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(FileReplace, TheTemporaryTakesTheTargetsPlaceOrNothingChanges)
{
    struct Case
    {
        const char* name;
        const char* temporary;  // content, or null: no temporary file
        const char* target;     // content, or null: no target; "/" a folder
        bool replaced;
    };
    const Case cases[] = {
        {"an existing target is replaced", "new", "old", true},
        {"a missing target is made", "new", nullptr, true},
        {"an empty temporary replaces too", "", "old", true},
        {"no temporary leaves the target", nullptr, "old", false},
        {"a folder is not replaced by a file", "new", "/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString temporary = dir.filePath(QStringLiteral(".target.part"));
        const QString target = dir.filePath(QStringLiteral("target"));
        if (c.temporary) {
            ASSERT_TRUE(writeFile(temporary, c.temporary));
        }
        if (c.target && QByteArray(c.target) == "/") {
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("target")));
        } else if (c.target) {
            ASSERT_TRUE(writeFile(target, c.target));
        }

        EXPECT_EQ(replaceFileInOneStep(temporary, target), c.replaced);
        if (c.replaced) {
            EXPECT_EQ(readFile(target), QByteArray(c.temporary));
            EXPECT_FALSE(QFile::exists(temporary));
        } else if (c.temporary) {
            EXPECT_EQ(readFile(temporary), QByteArray(c.temporary)) << "the temporary stays";
            EXPECT_TRUE(QFileInfo(target).isDir());
        } else {
            EXPECT_EQ(readFile(target), QByteArray(c.target));
        }
    }
}

}  // namespace
