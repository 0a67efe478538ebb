// Translators, binary resource files, pictures and help pages that a running
// program has mapped or is reading are replaced, not rewritten, by a
// rebuild: the program keeps reading what it loaded (a file rewritten in
// place under a mapping shows other bytes, or kills the program with
// SIGBUS), and the next load gets the new file. A build reads the source
// tree and writes none of it: the .ts files change only on their own target.
// And every test is built after the translators it reads.
#include <sys/stat.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QResource>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTranslator>

#include <gtest/gtest.h>

#include "scratchproject.h"
#include "testsupport.h"

namespace {

// OUTPUT_LOCATION sends the .qm into build/Translator, the path the tests read. Both custom
// targets are ALL, so a plain build makes the .qm and the copied logo. update_translations is the
// only target that writes the .ts.
const char kProject[] = R"(cmake_minimum_required(VERSION 3.16)
project(generated CXX)
list(APPEND CMAKE_MODULE_PATH "@SOURCE@/cmake")
find_package(Qt5 5.15 REQUIRED COMPONENTS Core LinguistTools)
include(QuarnelGenerated)
set_source_files_properties(${CMAKE_SOURCE_DIR}/trans_en_US.ts
  PROPERTIES OUTPUT_LOCATION ${CMAKE_BINARY_DIR}/Translator)
quarnel_create_translation(qm_files SOURCES ${CMAKE_SOURCE_DIR}/station.cpp TS ${CMAKE_SOURCE_DIR}/trans_en_US.ts
  OPTIONS -no-obsolete -locations none -silent UPDATE_TARGET update_translations)
add_custom_target(translators ALL DEPENDS ${qm_files})
quarnel_add_binary_resources(pictures pictures.qrc DESTINATION ${CMAKE_BINARY_DIR}/pictures.rcc)
quarnel_copy_files(copied DESTINATION ${CMAKE_BINARY_DIR}/images FILES ${CMAKE_SOURCE_DIR}/logo.png)
add_custom_target(images ALL DEPENDS ${copied})
)";

// Holds one translate call in the context "Station". Its source text is the one that tsFile's
// message and the tests' translate calls use.
const char kStation[] = "#include <QtCore/QCoreApplication>\n"
                        "QString start() { return QCoreApplication::translate(\"Station\", \"\xe5\x90\xaf\xe5\x8a\xa8\"); }\n";

const char kQrc[] = R"(<!DOCTYPE RCC>
<RCC version="1.0">
<qresource prefix="/generated">
  <file>note.txt</file>
</qresource>
</RCC>
)";

// Builds a .ts holding one message for kStation's text. Only the translation changes between
// builds, which is enough to force a new .qm.
QByteArray tsFile(const QByteArray& translation)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
           "<TS version=\"2.1\" language=\"en_US\">\n<context>\n<name>Station</name>\n"
           "<message>\n<source>\xe5\x90\xaf\xe5\x8a\xa8</source>\n<translation>"
           + translation + "</translation>\n</message>\n</context>\n</TS>\n";
}

class GeneratedFiles : public ScratchProject
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(layOut(kProject));
        ASSERT_TRUE(write(QStringLiteral("src/pictures.qrc"), kQrc));
        ASSERT_TRUE(write(QStringLiteral("src/station.cpp"), kStation));
    }

    // A file renamed into place has a new inode, while a file rewritten in place keeps its inode.
    // Returns 0 when stat fails.
    static ino_t inode(const QString& path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
    }
};

TEST_F(GeneratedFiles, RebuildReplacesMappedTranslatorsAndResourcesInsteadOfRewritingThem)
{
    ASSERT_TRUE(write(QStringLiteral("src/trans_en_US.ts"), tsFile("Start")));
    ASSERT_TRUE(write(QStringLiteral("src/note.txt"), "first picture"));
    ASSERT_TRUE(write(QStringLiteral("src/logo.png"), "first logo"));
    QString output;
    ASSERT_TRUE(configure(&output)) << output.toStdString();
    ASSERT_TRUE(build(&output)) << output.toStdString();

    // A picture copied into the build folder, mapped as a reader holds it.
    QFile logo(built(QStringLiteral("images/logo.png")));
    ASSERT_TRUE(logo.open(QIODevice::ReadOnly));
    // The mapping pins the old file's pages. If the rebuild wrote through this inode, the bytes
    // checked after the rebuild would change.
    const uchar* oldLogo = logo.map(0, logo.size());
    ASSERT_NE(oldLogo, nullptr);
    const ino_t logoBefore = inode(logo.fileName());

    const QString qm = built(QStringLiteral("Translator/trans_en_US.qm"));
    const QString rcc = built(QStringLiteral("pictures.rcc"));
    QTranslator loaded;
    // The translator and the registered resource are loaded before the rebuild. They are checked
    // again afterwards to show that they still give the old contents.
    ASSERT_TRUE(loaded.load(qm));
    ASSERT_EQ(loaded.translate("Station", "\xe5\x90\xaf\xe5\x8a\xa8"), QStringLiteral("Start"));
    ASSERT_TRUE(QResource::registerResource(rcc, QStringLiteral("/old")));
    const ino_t qmBefore = inode(qm);
    const ino_t rccBefore = inode(rcc);

    // Longer texts: a file rewritten in place would grow under the mapping.
    ASSERT_TRUE(write(QStringLiteral("src/trans_en_US.ts"), tsFile("Start the station now, please")));
    ASSERT_TRUE(write(QStringLiteral("src/note.txt"), "second picture, a longer one than the first"));
    ASSERT_TRUE(write(QStringLiteral("src/logo.png"), "second logo, a longer one than the first"));
    // The edited .ts, note.txt and logo.png make the rebuild redo the .qm, the .rcc and the copy.
    ASSERT_TRUE(build(&output)) << output.toStdString();

    EXPECT_NE(inode(logo.fileName()), logoBefore);
    // 10 is the length of "first logo". The old inode still exists while it is mapped, so the
    // mapping still reads the first contents.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(oldLogo), 10), QByteArray("first logo"));
    // read() takes a path relative to the temporary folder, so it needs "build/" where built()
    // would add it.
    EXPECT_EQ(read(QStringLiteral("build/images/logo.png")), QByteArray("second logo, a longer one than the first"));

    EXPECT_NE(inode(qm), qmBefore);
    EXPECT_NE(inode(rcc), rccBefore);
    EXPECT_EQ(loaded.translate("Station", "\xe5\x90\xaf\xe5\x8a\xa8"), QStringLiteral("Start"));
    QFile oldNote(QStringLiteral(":/old/generated/note.txt"));
    ASSERT_TRUE(oldNote.open(QIODevice::ReadOnly));
    EXPECT_EQ(oldNote.readAll(), QByteArray("first picture"));
    oldNote.close();
    // Unregistering needs the same file and root that were used to register.
    QResource::unregisterResource(rcc, QStringLiteral("/old"));

    QTranslator fresh;
    ASSERT_TRUE(fresh.load(qm));
    EXPECT_EQ(fresh.translate("Station", "\xe5\x90\xaf\xe5\x8a\xa8"), QStringLiteral("Start the station now, please"));
    // A new root, /new, so the path read below cannot resolve through the earlier /old mount.
    ASSERT_TRUE(QResource::registerResource(rcc, QStringLiteral("/new")));
    QFile newNote(QStringLiteral(":/new/generated/note.txt"));
    ASSERT_TRUE(newNote.open(QIODevice::ReadOnly));
    EXPECT_EQ(newNote.readAll(), QByteArray("second picture, a longer one than the first"));
    newNote.close();
    QResource::unregisterResource(rcc, QStringLiteral("/new"));

    // Nothing half-written is left beside them.
    EXPECT_TRUE(QDir(built(QStringLiteral("Translator"))).entryList({QStringLiteral("*.part")}).isEmpty());
    // built(QString()) is the build folder itself, where pictures.rcc is written.
    EXPECT_TRUE(QDir(built(QString())).entryList({QStringLiteral("*.part")}).isEmpty());
    EXPECT_TRUE(QDir(built(QStringLiteral("images"))).entryList({QStringLiteral("*.part")}).isEmpty());
}

TEST_F(GeneratedFiles, ABuildReadsTheTranslationFilesAndTheirOwnTargetRenamesThemIntoPlace)
{
    ASSERT_TRUE(write(QStringLiteral("src/trans_en_US.ts"), tsFile("Start")));
    ASSERT_TRUE(write(QStringLiteral("src/note.txt"), "picture"));
    ASSERT_TRUE(write(QStringLiteral("src/logo.png"), "logo"));
    QString output;
    ASSERT_TRUE(configure(&output)) << output.toStdString();
    ASSERT_TRUE(build(&output)) << output.toStdString();

    // A text the sources translate that the file lacks: a build leaves the
    // file as it is, bytes and time.
    const QString ts = dir.filePath(QStringLiteral("src/trans_en_US.ts"));
    const QByteArray before = read(QStringLiteral("src/trans_en_US.ts"));
    const QDateTime modified = QFileInfo(ts).lastModified();
    // Adds a second translate call whose source text the .ts does not hold, so the .ts is now out
    // of date.
    ASSERT_TRUE(write(QStringLiteral("src/station.cpp"),
                      QByteArray(kStation) + "QString stop() { return QCoreApplication::translate(\"Station\", "
                                             "\"\xe5\x81\x9c\xe6\xad\xa2\"); }\n"));
    ASSERT_TRUE(build(&output)) << output.toStdString();
    EXPECT_EQ(read(QStringLiteral("src/trans_en_US.ts")), before);
    EXPECT_EQ(QFileInfo(ts).lastModified(), modified);
    // The sorted listing shows that the build left no temporary or backup file in src/.
    const QStringList sources = QDir(dir.filePath(QStringLiteral("src"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(sources, (QStringList{"CMakeLists.txt", "logo.png", "note.txt", "pictures.qrc", "station.cpp",
                                    "trans_en_US.ts"}));

    // Its own target brings it up to date, a new file renamed into place,
    // the translation of the text it had kept.
    const ino_t inodeBefore = inode(ts);
    // update_translations is the UPDATE_TARGET named in kProject.
    ASSERT_TRUE(build(&output, QStringLiteral("update_translations"))) << output.toStdString();
    const QByteArray after = read(QStringLiteral("src/trans_en_US.ts"));
    EXPECT_TRUE(after.contains("\xe5\x81\x9c\xe6\xad\xa2")) << after.constData();
    // The message that was already translated keeps its translation after the update.
    EXPECT_TRUE(after.contains("<translation>Start</translation>")) << after.constData();
    // A new inode shows that the .ts was written elsewhere and renamed over the old one.
    EXPECT_NE(inode(ts), inodeBefore);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("src"))).entryList(QDir::Files, QDir::Name), sources);

    // Up to date already: the file keeps its time (nothing to compile again).
    const QDateTime updated = QFileInfo(ts).lastModified();
    ASSERT_TRUE(build(&output, QStringLiteral("update_translations"))) << output.toStdString();
    // The second run finds nothing new, so the .ts keeps its modification time.
    EXPECT_EQ(QFileInfo(ts).lastModified(), updated);
}

TEST(HelpPages, RedrawnPagesAreRenamedIntoPlaceAndPagesBeyondTheTextGo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pages = dir.filePath(QStringLiteral("pages.txt"));
    const QString out = dir.filePath(QStringLiteral("help"));
    // Rewrites the page text, then runs the generator with the text file and the output folder. It
    // returns true only for a normal exit with code 0 within 60 s. The output is filled even when
    // the run fails.
    const auto draw = [&](const QByteArray& text, QString* output) {
        QFile file(pages);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            return false;
        file.close();
        QProcess generator;
        generator.setProcessChannelMode(QProcess::MergedChannels);
        generator.start(QStringLiteral(QUARNEL_HELP_PAGES_GENERATOR), {pages, out});
        const bool done = generator.waitForFinished(60000);
        *output = QString::fromLocal8Bit(generator.readAll());
        return done && generator.exitStatus() == QProcess::NormalExit && generator.exitCode() == 0;
    };
    QString output;
    // Three blocks separated by blank lines give three pages, 01.png to 03.png.
    ASSERT_TRUE(draw("First\nline one\n\nSecond\nline two\n\nThird\nline three\n", &output))
        << output.toStdString();
    ASSERT_EQ(QDir(out).entryList(QDir::Files, QDir::Name),
              (QStringList{"01.png", "02.png", "03.png"}));

    // The viewer has page 1 open (mapped) while the help is redrawn shorter.
    QFile first(QDir(out).filePath(QStringLiteral("01.png")));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    // The old bytes are copied before mapping so the mapping can be compared with them later.
    const QByteArray oldBytes = first.readAll();
    const uchar* mapped = first.map(0, first.size());
    ASSERT_NE(mapped, nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.fileName()).constData(), &info), 0);
    const ino_t before = info.st_ino;

    // Only two blocks now, and the first one differs. So page 1 must be replaced and page 3
    // removed.
    ASSERT_TRUE(draw("Another first page\nwith more\nlines than before\n\nSecond\nline two\n", &output))
        << output.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), (QStringList{"01.png", "02.png"}))
        << "page 3 is gone, nothing half-written is left";
    ASSERT_EQ(::stat(QFile::encodeName(first.fileName()).constData(), &info), 0);
    EXPECT_NE(info.st_ino, before);
    // The mapping still reads the old inode's bytes even though the path now names a new file.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(mapped), oldBytes.size()), oldBytes);
    QFile fresh(first.fileName());
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    EXPECT_NE(fresh.readAll(), oldBytes);
}

// Built alone in a fresh build folder, every test gets the translators,
// pictures and help pages it reads: in the build graph of the tree,
// configured afresh, each test's inputs reach the seven translation files
// (through the translators built from them).
TEST(BuildGraph, EveryTestIsBuiltAfterTheTranslators)
{
    // Configures the whole tree with tests on and benchmarks off, in a fresh folder, so that
    // nothing built earlier can hide a missing dependency.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess step;
    step.setProcessChannelMode(QProcess::MergedChannels);
    step.start(QStringLiteral(QUARNEL_CMAKE_COMMAND),
               {QStringLiteral("-S"), qntest::sourceDir(), QStringLiteral("-B"), dir.path(), QStringLiteral("-G"),
                QStringLiteral(QUARNEL_CMAKE_GENERATOR),
                QStringLiteral("-DCMAKE_MAKE_PROGRAM=") + QStringLiteral(QUARNEL_MAKE_PROGRAM),
                QStringLiteral("-DQUARNEL_BUILD_TESTS=ON"), QStringLiteral("-DQUARNEL_BUILD_BENCH=OFF")});
    ASSERT_TRUE(step.waitForFinished(300000)) << "configure";
    ASSERT_EQ(step.exitCode(), 0) << step.readAll().toStdString();

    // The test executables, from ctest's own list.
    step.start(QStringLiteral(QUARNEL_CTEST_COMMAND),
               {QStringLiteral("--test-dir"), dir.path(), QStringLiteral("--show-only=json-v1")});
    ASSERT_TRUE(step.waitForFinished(60000));
    const QJsonArray tests = QJsonDocument::fromJson(step.readAllStandardOutput()).object().value("tests").toArray();
    QSet<QString> targets;
    const QString testFolder = dir.path() + QStringLiteral("/tests/");
    for (const QJsonValue& test : tests) {
        for (const QJsonValue& argument : test.toObject().value("command").toArray()) {
            const QString path = argument.toString();
            // Keeps only files directly in build/tests/, named by their file name. For example,
            // build/tests/test_camera_view becomes test_camera_view, and a path in a subfolder of
            // tests/ is skipped.
            if (path.startsWith(testFolder) && !path.mid(testFolder.size()).contains(QLatin1Char('/')))
                targets.insert(path.mid(testFolder.size()));
        }
    }
    // Guards against a parse that finds few or no tests, which would make the loop below pass
    // without checking anything.
    ASSERT_GT(targets.size(), 20);
    ASSERT_TRUE(targets.contains(QStringLiteral("test_camera_view")));

    for (const QString& target : targets) {
        // Ninja's inputs tool lists every file the target depends on, directly or through other
        // targets. The .ts files show up only through the translators built from them.
        step.start(QStringLiteral(QUARNEL_MAKE_PROGRAM),
                   {QStringLiteral("-C"), dir.path(), QStringLiteral("-t"), QStringLiteral("inputs"), target});
        ASSERT_TRUE(step.waitForFinished(60000));
        const QString inputs = QString::fromLocal8Bit(step.readAll());
        // Each of the seven translation files must appear among every test's inputs.
        for (const char* lang : {"zh_CN", "en_US", "zh_TW", "ja_JP", "vi_VN", "ru_RU", "ko_KR"}) {
            EXPECT_TRUE(inputs.contains(QStringLiteral("resources/translations/trans_%1.ts").arg(QLatin1String(lang))))
                << target.toStdString() << " is built without the translator " << lang;
        }
    }
}

}  // namespace
