// Translators and binary resource files that a running program has mapped
// are replaced, not rewritten, by a rebuild: the program keeps reading what
// it loaded (a file rewritten in place under a mapping shows other bytes, or
// kills the program with SIGBUS), and the next load gets the new file.
#include <sys/stat.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QResource>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>

#include <gtest/gtest.h>

#include "testsupport.h"

namespace {

const char kProject[] = R"(cmake_minimum_required(VERSION 3.16)
project(generated CXX)
list(APPEND CMAKE_MODULE_PATH "@SOURCE@/cmake")
find_package(Qt5 5.15 REQUIRED COMPONENTS Core LinguistTools)
include(QuarnelGenerated)
set_source_files_properties(${CMAKE_SOURCE_DIR}/trans_en_US.ts
  PROPERTIES OUTPUT_LOCATION ${CMAKE_BINARY_DIR}/Translator)
quarnel_add_translation(qm_files ${CMAKE_SOURCE_DIR}/trans_en_US.ts)
add_custom_target(translators ALL DEPENDS ${qm_files})
quarnel_add_binary_resources(pictures pictures.qrc DESTINATION ${CMAKE_BINARY_DIR}/pictures.rcc)
)";

const char kQrc[] = R"(<!DOCTYPE RCC>
<RCC version="1.0">
<qresource prefix="/generated">
  <file>note.txt</file>
</qresource>
</RCC>
)";

QByteArray tsFile(const QByteArray& translation)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
           "<TS version=\"2.1\" language=\"en_US\">\n<context>\n<name>Station</name>\n"
           "<message>\n<source>\xe5\x90\xaf\xe5\x8a\xa8</source>\n<translation>"
           + translation + "</translation>\n</message>\n</context>\n</TS>\n";
}

class GeneratedFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("src")));
        QByteArray project(kProject);
        project.replace("@SOURCE@", qntest::sourceDir().toUtf8());
        ASSERT_TRUE(write(QStringLiteral("src/CMakeLists.txt"), project));
        ASSERT_TRUE(write(QStringLiteral("src/pictures.qrc"), kQrc));
    }

    bool write(const QString& relative, const QByteArray& content)
    {
        QFile file(dir.filePath(relative));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }
    QString built(const QString& relative) const { return dir.filePath(QStringLiteral("build/") + relative); }

    // Runs a step; its output goes to the failure message.
    static bool run(const QStringList& arguments, QString* output)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(QUARNEL_CMAKE_COMMAND), arguments);
        const bool done = process.waitForFinished(120000);
        *output = QString::fromLocal8Bit(process.readAll());
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    bool configure(QString* output)
    {
        return run({QStringLiteral("-S"), dir.filePath(QStringLiteral("src")), QStringLiteral("-B"),
                    dir.filePath(QStringLiteral("build")), QStringLiteral("-G"),
                    QStringLiteral(QUARNEL_CMAKE_GENERATOR),
                    QStringLiteral("-DCMAKE_MAKE_PROGRAM=") + QStringLiteral(QUARNEL_MAKE_PROGRAM)},
                   output);
    }
    bool build(QString* output)
    {
        return run({QStringLiteral("--build"), dir.filePath(QStringLiteral("build"))}, output);
    }

    static ino_t inode(const QString& path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
    }

    QTemporaryDir dir;
};

TEST_F(GeneratedFiles, RebuildReplacesMappedTranslatorsAndResourcesInsteadOfRewritingThem)
{
    ASSERT_TRUE(write(QStringLiteral("src/trans_en_US.ts"), tsFile("Start")));
    ASSERT_TRUE(write(QStringLiteral("src/note.txt"), "first picture"));
    QString output;
    ASSERT_TRUE(configure(&output)) << output.toStdString();
    ASSERT_TRUE(build(&output)) << output.toStdString();

    const QString qm = built(QStringLiteral("Translator/trans_en_US.qm"));
    const QString rcc = built(QStringLiteral("pictures.rcc"));
    QTranslator loaded;
    ASSERT_TRUE(loaded.load(qm));
    ASSERT_EQ(loaded.translate("Station", "\xe5\x90\xaf\xe5\x8a\xa8"), QStringLiteral("Start"));
    ASSERT_TRUE(QResource::registerResource(rcc, QStringLiteral("/old")));
    const ino_t qmBefore = inode(qm);
    const ino_t rccBefore = inode(rcc);

    // Longer texts: a file rewritten in place would grow under the mapping.
    ASSERT_TRUE(write(QStringLiteral("src/trans_en_US.ts"), tsFile("Start the station now, please")));
    ASSERT_TRUE(write(QStringLiteral("src/note.txt"), "second picture, a longer one than the first"));
    ASSERT_TRUE(build(&output)) << output.toStdString();

    EXPECT_NE(inode(qm), qmBefore);
    EXPECT_NE(inode(rcc), rccBefore);
    EXPECT_EQ(loaded.translate("Station", "\xe5\x90\xaf\xe5\x8a\xa8"), QStringLiteral("Start"));
    QFile oldNote(QStringLiteral(":/old/generated/note.txt"));
    ASSERT_TRUE(oldNote.open(QIODevice::ReadOnly));
    EXPECT_EQ(oldNote.readAll(), QByteArray("first picture"));
    oldNote.close();
    QResource::unregisterResource(rcc, QStringLiteral("/old"));

    QTranslator fresh;
    ASSERT_TRUE(fresh.load(qm));
    EXPECT_EQ(fresh.translate("Station", "\xe5\x90\xaf\xe5\x8a\xa8"), QStringLiteral("Start the station now, please"));
    ASSERT_TRUE(QResource::registerResource(rcc, QStringLiteral("/new")));
    QFile newNote(QStringLiteral(":/new/generated/note.txt"));
    ASSERT_TRUE(newNote.open(QIODevice::ReadOnly));
    EXPECT_EQ(newNote.readAll(), QByteArray("second picture, a longer one than the first"));
    newNote.close();
    QResource::unregisterResource(rcc, QStringLiteral("/new"));

    // Nothing half-written is left beside them.
    EXPECT_TRUE(QDir(built(QStringLiteral("Translator"))).entryList({QStringLiteral("*.part")}).isEmpty());
    EXPECT_TRUE(QDir(built(QString())).entryList({QStringLiteral("*.part")}).isEmpty());
}

}  // namespace
