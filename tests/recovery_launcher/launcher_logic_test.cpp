// The launcher's pure rules and what it shares with the main program: the
// station settings it reads without the core library, the start-record
// texts, the language index, the package names and its translators.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>
#include <QtCore/QTranslator>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtWidgets/QApplication>

#include <cstdio>

#include <gtest/gtest.h>

#include "commonfunction.h"
#include "elsewhereworkingdir.h"
#include "languagefonts.h"
#include "launcher.h"
#include "platformpaths.h"
#include "ranviktest.h"
#include "stationsettings.h"
#include "testsupport.h"

namespace {

using qntest::ProgramDirTest;

// ---- Station settings shared with the main program ----

TEST(RanvikSettings, KeysAndDefaultsMatchTheStationSettingsTable)
{
    // The launcher keeps its own copies of these keys and defaults so it can read the station
    // settings without the core library; each copy is pinned here to the StationSettings table, so
    // changing a key, a default or the delay's range (minimum 0, maximum kCheckDelayMax) on one
    // side alone fails this test.
    const StationSettings::Entry* delay = StationSettings::find(QLatin1String(StationSettings::kLauncherCheckDelay));
    ASSERT_NE(delay, nullptr);
    EXPECT_STREQ(ranvik::kCheckDelayKey, StationSettings::kLauncherCheckDelay);
    EXPECT_EQ(delay->defaultValue.toInt(), ranvik::kCheckDelayDefault);
    EXPECT_EQ(delay->minimum, 0);
    EXPECT_EQ(delay->maximum, ranvik::kCheckDelayMax);

    // For the mode only the default is compared; the desk root key and the settings file name are
    // compared as texts, with no default checked.
    const StationSettings::Entry* mode = StationSettings::find(QLatin1String(StationSettings::kMode));
    ASSERT_NE(mode, nullptr);
    EXPECT_STREQ(ranvik::kModeKey, StationSettings::kMode);
    EXPECT_EQ(mode->defaultValue.toString(), QLatin1String(ranvik::kModeDefault));
    EXPECT_STREQ(ranvik::kDeskRootKey, StationSettings::kDeskRoot);
    EXPECT_STREQ(ranvik::kSettingsFile, StationSettings::kFileName);
}

// Empty subclass of ProgramDirTest: it only gives these tests their own suite name and the
// fixture's temporary program folder.
class RanvikSettingsFile : public ProgramDirTest
{
};

TEST_F(RanvikSettingsFile, ReadsWhatTheMainProgramWrites)
{
    // Written through the main program's StationSettings (ensureFile creates the file before the
    // two setValue calls), then read back by the launcher's own reader, so both sides must agree
    // on file name, keys and value format.
    StationSettings settings(programDir.filePath(QLatin1String(StationSettings::kFileName)));
    ASSERT_TRUE(settings.ensureFile());
    ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kLauncherCheckDelay), 1500));
    ASSERT_TRUE(settings.setValue(QLatin1String(StationSettings::kMode), QStringLiteral("station")));
    // 1500 lies inside the allowed range, and the mode text "station" is the one value that turns
    // stationMode on.
    const ranvik::LauncherSettings read = ranvik::readLauncherSettings(programDir.path());
    EXPECT_EQ(read.checkDelayMs, 1500);
    EXPECT_TRUE(read.stationMode);
}

TEST_F(RanvikSettingsFile, BadOrMissingValuesGiveTheDefaults)
{
    struct Row
    {
        const char* name;
        QString delay;  // null: key absent
        QString mode;
        QString deskRoot;
        int expectedDelay;
        bool expectedStation;
        QString expectedRoot;  // relative to the program folder when not absolute
    };
    // An absolute folder inside the program folder, which the reader accepts as desk root, unlike
    // the host root "/" in the row before it.
    const QString own = QDir(programDir.path()).filePath(QStringLiteral("elsewhere"));
    // Defaults are a 300000 ms delay, desk mode and "deskroot" under the program folder. Zero is
    // kept because the minimum is 0, while "soon", "-5" and "86400001" (one past 86400000 ms, a
    // day) fall back to 300000 rather than being clamped; "desk" and an unknown mode both give
    // stationMode false.
    const Row rows[] = {
        {"nothing set", QString(), QString(), QString(), 300000, false, QStringLiteral("deskroot")},
        {"short delay, desk", QStringLiteral("500"), QStringLiteral("desk"), QString(), 500, false,
         QStringLiteral("deskroot")},
        {"zero delay", QStringLiteral("0"), QString(), QString(), 0, false, QStringLiteral("deskroot")},
        {"not a number", QStringLiteral("soon"), QString(), QString(), 300000, false, QStringLiteral("deskroot")},
        {"negative", QStringLiteral("-5"), QString(), QString(), 300000, false, QStringLiteral("deskroot")},
        {"past a day", QStringLiteral("86400001"), QString(), QString(), 300000, false, QStringLiteral("deskroot")},
        {"unknown mode is auto", QString(), QStringLiteral("bogus"), QString(), 300000, false,
         QStringLiteral("deskroot")},
        {"host root refused", QString(), QStringLiteral("desk"), QStringLiteral("/"), 300000, false,
         QStringLiteral("deskroot")},
        {"own desk root", QString(), QStringLiteral("desk"), own, 300000, false, own},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file is deleted each row so keys written for an earlier row cannot carry over into
        // this one.
        const QString file = programDir.filePath(QLatin1String(ranvik::kSettingsFile));
        QFile::remove(file);
        {
            // Scoped so the QSettings object is destroyed, and so syncs its values to disk, before
            // the launcher's reader opens the file.
            QSettings ini(file, QSettings::IniFormat);
            // Only non-null texts are written, so a null QString leaves the key out of the file
            // altogether rather than writing an empty value.
            if (!row.delay.isNull())
                ini.setValue(QLatin1String(ranvik::kCheckDelayKey), row.delay);
            if (!row.mode.isNull())
                ini.setValue(QLatin1String(ranvik::kModeKey), row.mode);
            if (!row.deskRoot.isNull())
                ini.setValue(QLatin1String(ranvik::kDeskRootKey), row.deskRoot);
        }
        const ranvik::LauncherSettings read = ranvik::readLauncherSettings(programDir.path());
        EXPECT_EQ(read.checkDelayMs, row.expectedDelay);
        EXPECT_EQ(read.stationMode, row.expectedStation);
        // A relative expected root is resolved against the program folder; comparing std::string
        // copies makes gtest print both paths on failure.
        const QString root = QDir::isAbsolutePath(row.expectedRoot) ? row.expectedRoot
                                                                     : programDir.filePath(row.expectedRoot);
        EXPECT_EQ(read.deskRoot.toStdString(), root.toStdString());
    }
}

// ---- The start record and its search ----

TEST(RanvikStartRecord, PrefixesAreRow150OfTheMainProgramUpToTheCount)
{
    // For each language the main program's table row 150 carries a "%1" for the camera count; the
    // launcher's prefix must be exactly the text before it, e.g. a row "ABC%1" must give the
    // prefix "ABC".
    for (int lan = 0; lan < ranvik::kLanguageCount; ++lan) {
        SCOPED_TRACE(lan);
        const QString row = ranviktest::row150(lan);
        ASSERT_TRUE(row.contains(QLatin1String("%1")));
        EXPECT_EQ(QString::fromUtf8(ranvik::kStartRecordPrefixes[lan]).toStdString(),
                  row.left(row.indexOf(QLatin1String("%1"))).toStdString());
    }
}

TEST(RanvikStartRecord, EveryTranslatorMapsTheSearchTextIntoItsStartRecord)
{
    // Starts at 1 because language 0 has no translator file. Each translator must turn the search
    // source into a different text that occurs in that language's start record (logged here with a
    // count of 2) and that startRecordTexts also lists; dropLanguage removes it so the next
    // language is not answered by this one.
    for (int lan = 1; lan < ranvik::kLanguageCount; ++lan) {
        SCOPED_TRACE(lan);
        QTranslator* translator = ranviktest::useLanguage(lan);
        ASSERT_NE(translator, nullptr);
        // The context "QObject" has to match the one listed for this text in
        // TranslatorsCoverEveryText.
        const QString search = QCoreApplication::translate("QObject", ranvik::kSearchSource);
        EXPECT_NE(search, QString::fromUtf8(ranvik::kSearchSource));
        EXPECT_TRUE(ranviktest::startRecord(lan, 2).contains(search)) << search.toStdString();
        EXPECT_TRUE(ranvik::startRecordTexts().contains(search));
        ranviktest::dropLanguage(translator);
    }
}

TEST(RanvikStartRecord, SearchTextsHoldEveryLanguageWithoutTranslator)
{
    // Called with no translator installed: each language's prefix must be in the list as it
    // stands, and the list's length must equal the language count.
    const QStringList texts = ranvik::startRecordTexts();
    for (int lan = 0; lan < ranvik::kLanguageCount; ++lan)
        EXPECT_TRUE(texts.contains(QString::fromUtf8(ranvik::kStartRecordPrefixes[lan]))) << lan;
    EXPECT_EQ(texts.size(), ranvik::kLanguageCount);  // the Chinese source is one of them
}

TEST(RanvikStartRecord, LikePatternEscapesItsWildcards)
{
    // containsPattern wraps the text in "%" for a LIKE search and puts a backslash before "%", "_"
    // and backslash itself; "100%" becomes "%100\%%" and the C++ "c:\\x" (one backslash) becomes
    // "%c:\\x%". The quote in "it's" is left as is, and an empty text gives "%%".
    const struct
    {
        QString text;
        QString pattern;
    } rows[] = {
        {QStringLiteral("程序启动，相机数"), QStringLiteral("%程序启动，相机数%")},
        {QStringLiteral("100%"), QStringLiteral("%100\\%%")},
        {QStringLiteral("a_b"), QStringLiteral("%a\\_b%")},
        {QStringLiteral("c:\\x"), QStringLiteral("%c:\\\\x%")},
        {QStringLiteral("it's"), QStringLiteral("%it's%")},
        {QString(), QStringLiteral("%%")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ranvik::containsPattern(row.text).toStdString(), row.pattern.toStdString());
}

// ---- Language ----

TEST(RanvikLanguage, IndexFromTheParameterText)
{
    // Only an integer lanIndex from 0 to 6 inside a JSON object is taken, and other keys beside it
    // are ignored; empty or blank text, 7, -1, 2.5, 1e308, the string "3", a missing key, an
    // array, a cut-off object and non-JSON all give 0.
    const struct
    {
        const char* json;
        int lan;
    } rows[] = {
        {"", 0},
        {"   ", 0},
        {"{\"lanIndex\":1}", 1},
        {"{\"regularTime\":30,\"lanIndex\":6}", 6},
        {"{\"lanIndex\":0}", 0},
        {"{\"lanIndex\":7}", 0},
        {"{\"lanIndex\":-1}", 0},
        {"{\"lanIndex\":2.5}", 0},
        {"{\"lanIndex\":1e308}", 0},
        {"{\"lanIndex\":\"3\"}", 0},
        {"{\"other\":3}", 0},
        {"[3]", 0},
        {"{\"lanIndex\":4", 0},
        {"not json", 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ranvik::languageIndexFromParams(QByteArray(row.json)), row.lan) << row.json;
}

TEST(RanvikLanguage, TranslatorFilesAndLoggedNames)
{
    // Indexes 1 to 6 map to a file under "./RanvikTranslator"; 0 and any index out of range, like
    // 7 or -1, get no file and the Chinese source's name, so they fall back to language 0.
    const struct
    {
        int lan;
        const char* file;
        const char* name;
    } rows[] = {
        {0, "", "简体中文"},
        {1, "./RanvikTranslator/trans_en_US.qm", "英文"},
        {2, "./RanvikTranslator/trans_zh_TW.qm", "繁体中文"},
        {3, "./RanvikTranslator/trans_ja_JP.qm", "日文"},
        {4, "./RanvikTranslator/trans_vi_VN.qm", "越南文"},
        {5, "./RanvikTranslator/trans_ru_RU.qm", "俄文"},
        {6, "./RanvikTranslator/trans_ko_KR.qm", "韩文"},
        {7, "", "简体中文"},
        {-1, "", "简体中文"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ranvik::translationFile(row.lan).toStdString(), std::string(row.file)) << row.lan;
        EXPECT_EQ(ranvik::languageName(row.lan).toStdString(), std::string(row.name)) << row.lan;
    }
}

// Every text the launcher passes through translation has a translation in
// each of its six translators.
TEST(RanvikLanguage, TranslatorsCoverEveryText)
{
    // Collects every text the launcher's .cpp files pass to tr(), then checks each appears in the
    // expected list and that each of the six translators gives a non-empty translation for every
    // listed context and text.
    const QString sources = qntest::sourceDir() + QStringLiteral("/recovery_launcher");
    QStringList found;
    // Matches only tr("...") with one literal argument and no quote inside it; a tr call with more
    // arguments is not collected.
    const QRegularExpression trCall(QStringLiteral("\\btr\\(\"([^\"]+)\"\\)"));
    for (const QString& name : QDir(sources).entryList({QStringLiteral("*.cpp")})) {
        QFile file(QDir(sources).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        auto it = trCall.globalMatch(text);
        while (it.hasNext())
            found << it.next().captured(1);
    }
    // Context of each text, as the classes give it.
    const QList<QPair<const char*, QString>> expected = {
        {"QObject", QString::fromUtf8(ranvik::kSearchSource)},
        {"MainWindow", QStringLiteral("系统打开失败，请选择要执行的操作")},
        {"MainWindow", QStringLiteral("更新程序")},
        {"MainWindow", QStringLiteral("关机")},
        {"MainWindow", QStringLiteral("重置参数")},
        {"MainWindow", QStringLiteral("恢复出厂设置")},
        {"MainWindow", QStringLiteral("确定关机吗？")},
        {"MainWindow", QStringLiteral("确认要还原系统参数吗？")},
        {"MainWindow", QStringLiteral("确定要恢复出厂设置吗？")},
        {"MainWindow", QStringLiteral("未找到U盘")},
        {"MainWindow", QStringLiteral("选择投影数据文件目录")},
        {"MainWindow", QStringLiteral("文件复制失败，系统未重启")},
        {"MainWindow", QStringLiteral("请选择U盘上的更新包")},
        {"MessageBox", QStringLiteral("否")},
        {"MessageBox", QStringLiteral("是")},
        {"WarnDialog", QStringLiteral("确定")},
    };
    QStringList listed;
    for (const auto& e : expected)
        listed << e.second;
    // Checked in one direction only: a listed text that no tr() call uses, such as the QObject one
    // passed to QCoreApplication::translate, is not reported.
    for (const QString& text : found)
        EXPECT_TRUE(listed.contains(text)) << "not in the list of translated texts: " << text.toStdString();

    for (int lan = 1; lan < ranvik::kLanguageCount; ++lan) {
        QTranslator translator;
        // The file is taken from translatorDir by the file name of translationFile, since the
        // relative "./RanvikTranslator" path would depend on the test's working folder.
        const QString file = ranviktest::translatorDir() + QLatin1Char('/') +
                             QFileInfo(ranvik::translationFile(lan)).fileName();
        ASSERT_TRUE(translator.load(file)) << file.toStdString();
        for (const auto& e : expected) {
            // QTranslator::translate returns an empty string where the file has no entry for that
            // context and text.
            EXPECT_FALSE(translator.translate(e.first, e.second.toUtf8().constData()).isEmpty())
                << lan << " " << e.first << " " << e.second.toStdString();
        }
    }
}

// Arguments: the program folder; the working folder is another one. Sets each
// language up as the launcher does and prints its font and translator.
QN_TEST_CHILD(ranvik_language_setup)
{
    // Runs as a child process with its own QApplication; the program folder comes from the first
    // argument, so fonts and translators must be found there and not in the working folder.
    QApplication app(qntest::childArgc(), qntest::childArgv());
    PlatformPaths::setProgramDir(args.value(0));
    // 0 is the source language without translator, 2 shares the Han Sans family with it, and 6 has
    // its own Korean family.
    for (int lan : {0, 2, 6}) {
        ranvik::applyFont(lan);
        QTranslator* translator = ranvik::installTranslator(lan);
        // TRANSLATED is 1 only when a translator was installed and it changed this text; language
        // 0 installs none and so prints 0.
        const QString shutdown = QCoreApplication::translate("MainWindow", "关机");
        // FAMILY is the family the launcher asked for, RESOLVED the one QFontInfo reports was
        // actually matched.
        std::printf("%d FAMILY=%s\n", lan, qPrintable(QGuiApplication::font().family()));
        std::printf("%d RESOLVED=%s\n", lan, qPrintable(QFontInfo(QGuiApplication::font()).family()));
        std::printf("%d TRANSLATED=%d\n", lan, translator && shutdown != QStringLiteral("关机") ? 1 : 0);
        // Removed and deleted before the next language so its translation cannot come from this
        // translator.
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    return 0;
}

// The launcher took its font file and translators from the working folder and
// one family for every language (the Korean one whenever the fonts folder
// held it); now both come from the program folder, one family per language,
// set up as the main program sets its fonts up.
TEST(RanvikLanguage, FontAndTranslatorsComeFromTheProgramFolderOneFamilyPerLanguage)
{
    // A temporary program folder with the translators linked and a Korean CJK font from the
    // machine, renamed to the KoPub family, under fonts/kopubheiti.otf; notoRenamed returns an
    // empty array when that font is not installed.
    qntest::TempProgramDir program;
    ASSERT_TRUE(program.isValid());
    ASSERT_TRUE(ranviktest::linkTranslators(program.path()));
    const QByteArray koPub = qntest::notoRenamed(QStringLiteral("Noto Sans CJK KR"),
                                                 QLatin1String(languagefonts::kKoPubFamily));
    ASSERT_FALSE(koPub.isEmpty()) << "fonts-noto-cjk is not installed";
    ASSERT_TRUE(program.writeFile(QStringLiteral("fonts/kopubheiti.otf"), koPub));
    // The child runs with its working folder here, so anything the launcher still looked up or
    // wrote relative to the working folder would miss or show up in leftovers.
    qntest::ElsewhereWorkingDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());

    const qntest::ChildResult r =
        qntest::runChild(QStringLiteral("ranvik_language_setup"), {program.path()}, elsewhere.path());
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    const QString out = QString::fromUtf8(r.output);
    const QString hanSans = QLatin1String(languagefonts::kHanSansFamily);
    // Without Han Sans on the machine the family requested stays Han Sans but resolves to
    // kHanSansSubstitute; the Korean family always resolves to itself because the test supplies
    // its file.
    const bool hanSansInstalled = QFontDatabase().families().contains(hanSans);
    const struct
    {
        int lan;
        QString family;
        QString resolved;
        int translated;
    } rows[] = {
        {0, hanSans, hanSansInstalled ? hanSans : QLatin1String(languagefonts::kHanSansSubstitute), 0},
        {2, hanSans, hanSansInstalled ? hanSans : QLatin1String(languagefonts::kHanSansSubstitute), 1},
        {6, QLatin1String(languagefonts::kKoPubFamily), QLatin1String(languagefonts::kKoPubFamily), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lan);
        // The trailing "\n" keeps a family that merely starts with the expected name from
        // matching.
        EXPECT_TRUE(out.contains(QStringLiteral("%1 FAMILY=%2\n").arg(row.lan).arg(row.family))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("%1 RESOLVED=%2\n").arg(row.lan).arg(row.resolved)))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("%1 TRANSLATED=%2\n").arg(row.lan).arg(row.translated)))
            << out.toStdString();
    }
    EXPECT_TRUE(elsewhere.leftovers().isEmpty()) << elsewhere.leftovers().join(' ').toStdString();
}

// ---- Update packages ----

TEST(RanvikPackages, StickFileNamesBecomeTheNextPackage)
{
    // updateTargetName maps ".tar.gz", ".tar.xz", ".rar" and ".zip" to "newupdate" with that
    // suffix; a tar form wins over ".zip" or ".rar" wherever it sits in the name. Matching is
    // case-sensitive, and ".tar", ".tgz" and an empty name give an empty target, meaning no
    // package.
    const struct
    {
        const char* file;
        const char* target;
    } rows[] = {
        {"v18.0.3.tar.gz", "newupdate.tar.gz"},
        {"v18.0.3.tar.xz", "newupdate.tar.xz"},
        {"v18.rar", "newupdate.rar"},
        {"v18.zip", "newupdate.zip"},
        {"both.tar.xz.zip", "newupdate.tar.xz"},  // ".tar.xz" is tested before ".zip"
        {"both.zip.tar.xz", "newupdate.tar.xz"},
        {"both.rar.tar.gz", "newupdate.tar.gz"},  // ".tar.gz" before ".rar"
        {"both.tar.gz.rar", "newupdate.tar.gz"},
        {"plain.tar", ""},
        {"upper.TAR.GZ", ""},
        {"v18.tgz", ""},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ranvik::updateTargetName(QString::fromUtf8(row.file)).toStdString(), std::string(row.target))
            << row.file;
}

}  // namespace
