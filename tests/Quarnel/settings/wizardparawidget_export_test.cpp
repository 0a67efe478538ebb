// The data export of the settings screen to a test stick (a mount point under
// the test's root, listed in its mount table and in DiskManager): every item
// with two cameras and two detections, checked with `diff -r`; a stick that
// cannot be written; a stick pulled before the copy; a second press.

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include "editbox.h"
#include "checkboxgroup.h"
#include "colorbutton.h"
#include "dialogdriver.h"
#include "dialog.h"
#include "diskmanager.h"
#include "fakes.h"
#include "filereplace.h"
#include "globals.h"
#include "parametermanager.h"
#include "passwordhash.h"
#include "settingsscreentest.h"
#include "stationclock.h"
#include "testsupport.h"
#include "textfit.h"
#include "wizardparawidget.h"
#include "../persistence/stickfixture.h"

namespace {

const QString kUuid = QStringLiteral("EXPORT-TEST");
const QString kDevice = QStringLiteral("/dev/sdb1");
const QString kStamp = QStringLiteral("2025-03-03_14.05.09");

bool diffR(const QString& a, const QString& b)
{
    QProcess diff;
    diff.start(QStringLiteral("diff"), {QStringLiteral("-r"), a, b});
    if (!diff.waitForFinished(20000))
        return false;
    if (diff.exitCode() != 0)
        ADD_FAILURE() << diff.readAllStandardOutput().toStdString();
    return diff.exitStatus() == QProcess::NormalExit && diff.exitCode() == 0;
}

bool put(const QString& path, const QByteArray& text) { return sticktest::writeText(path, text); }

class ExportTest : public qntest::SettingsScreenTest
{
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        numCamera = 2;
        gDNum = 2;
        StationClock::setOverride(QDateTime(QDate(2025, 3, 3), QTime(14, 5, 9)));
        qntest::actions().reset();

        // The program folder (the working directory).
        for (const char* cd : {"11", "12", "21", "22", "31", "13"})
            ASSERT_TRUE(put(QStringLiteral("originalimage/cammer%1/a.bmp").arg(cd), QByteArray("test ") + cd));
        ASSERT_TRUE(put(QStringLiteral("originalimage/cammer11/sub/b.bmp"), "deep"));
        ASSERT_TRUE(put(QStringLiteral("originalimage/readme.txt"), "top"));
        for (const char* cd : {"11", "12", "21", "31"})
            ASSERT_TRUE(put(QStringLiteral("cammer%1/template.bmp").arg(cd), QByteArray("tpl ") + cd));
        for (int c = 1; c <= 3; ++c) {
            for (int d = 1; d <= 2; ++d) {
                ASSERT_TRUE(put(QStringLiteral("alarmimage/camera%1/detect%2/OK/ok.jpg").arg(c).arg(d), "ok"));
                if (!(c == 2 && d == 2)) {
                    ASSERT_TRUE(put(QStringLiteral("alarmimage/camera%1/detect%2/NG/ng.jpg").arg(c).arg(d), "ng"));
                }
            }
        }
        ASSERT_TRUE(put(QStringLiteral("RECORD/r.txt"), "record"));
        ASSERT_TRUE(put(QStringLiteral("cnt_net/workspace/log/today.log"), "log"));
        ASSERT_TRUE(put(QStringLiteral("station.ini"), "[camera]\npassword=secret\n"));
        ASSERT_TRUE(put(QStringLiteral(".hidden"), "hidden"));
        ASSERT_TRUE(put(programDir.filePath(QStringLiteral("../outside/secret.txt")), "outside"));
        ASSERT_TRUE(QFile::link(programDir.filePath(QStringLiteral("../outside")), QStringLiteral("linked")));

        mount = PlatformPaths::mountPoint(0);
        ASSERT_TRUE(QDir().mkpath(mount));
        sticktest::setMounts({sticktest::mountLine(kDevice, 0)});
        DiskManager::getInstance()->updateUPanInfo(sticktest::stick(kUuid, kDevice, 0));
        openScreen();
    }

    void TearDown() override
    {
        DiskManager::getInstance()->removeUPanInfo(kUuid);
        StationClock::clearOverride();
        QDir(programDir.filePath(QStringLiteral("../outside"))).removeRecursively();
        SettingsScreenTest::TearDown();
    }

    QString exported(const QString& rel = QString()) const
    {
        return mount + QLatin1Char('/') + kStamp + (rel.isEmpty() ? QString() : QLatin1Char('/') + rel);
    }

    // Runs the export with this choice answered yes; returns the messages shown.
    QStringList exportChoice(const QStringList& chosen)
    {
        qntest::prompts().verifyAndReset();
        qntest::prompts().expectChoice(chosen);
        qntest::prompts().expectQuestion(true);   // "确定要导出数据？"
        qntest::prompts().expectMessage();        // the outcome
        screen->SlotExportData();
        const QStringList texts = qntest::prompts().shownTexts();
        qntest::prompts().verifyAndReset();
        return texts;
    }

    static QString tr(const char* text) { return WizardParaWidget::tr(text); }
    QString done() const { return lanStr(147); }

    QString mount;
};

TEST_F(ExportTest, EachItemLandsInTheTimeStampedFolder)
{
    const struct
    {
        const char* item;
        QList<QPair<QString, QString>> same;  // program folder path, exported path
        QStringList absent;                   // under the export folder
    } cases[] = {
        {"测试图",
         {{"originalimage/readme.txt", "originalimage/readme.txt"}, {"originalimage/cammer11", "originalimage/cammer11"}},
         {}},
        {"模板图",
         {{"cammer11", "cammer11"}, {"cammer12", "cammer12"}, {"cammer21", "cammer21"}},
         {"cammer22", "cammer31"}},
        {"OK警报图",
         {{"alarmimage/camera1/detect1/OK", "alarmimage/camera1/detect1/OK"},
          {"alarmimage/camera1/detect2/OK", "alarmimage/camera1/detect2/OK"},
          {"alarmimage/camera2/detect1/OK", "alarmimage/camera2/detect1/OK"},
          {"alarmimage/camera2/detect2/OK", "alarmimage/camera2/detect2/OK"}},
         {"alarmimage/camera1/detect1/NG", "alarmimage/camera3"}},
        {"NG警报图",
         {{"alarmimage/camera1/detect1/NG", "alarmimage/camera1/detect1/NG"},
          {"alarmimage/camera2/detect1/NG", "alarmimage/camera2/detect1/NG"}},
         {"alarmimage/camera2/detect2/NG", "alarmimage/camera1/detect1/OK"}},
        {"操作记录", {{"RECORD", "RECORD"}}, {"cnt_net"}},
        {"日志", {{"cnt_net/workspace/log", "log"}}, {"cnt_net"}},
        {"全部文件",
         {{"cammer31", "cammer31"}, {"alarmimage", "alarmimage"}, {"RECORD", "RECORD"}, {"cnt_net", "cnt_net"},
          {"originalimage/cammer11", "originalimage/cammer11"}},
         {"station.ini", "linked", ".hidden"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        QDir(exported()).removeRecursively();
        // The test images are emptied by their export: put them back.
        for (const char* cd : {"11", "12", "21", "22"})
            ASSERT_TRUE(put(QStringLiteral("originalimage/cammer%1/a.bmp").arg(cd), QByteArray("test ") + cd));
        ASSERT_TRUE(put(QStringLiteral("originalimage/cammer11/sub/b.bmp"), "deep"));
        const QString item = QString::fromUtf8(c.item);
        const QStringList shown = exportChoice({item});
        EXPECT_TRUE(shown.contains(done()));
        for (const auto& pair : c.same) {
            if (pair.first.startsWith(QLatin1String("originalimage/cammer")) && item != QLatin1String("全部文件"))
                continue;  // emptied after the copy: checked below
            EXPECT_TRUE(diffR(pair.first, exported(pair.second))) << pair.second.toStdString();
        }
        for (const QString& gone : c.absent)
            EXPECT_FALSE(QFileInfo::exists(exported(gone))) << gone.toStdString();
        if (item == QLatin1String("NG警报图") || item == QLatin1String("OK警报图")) {
            // Every camera/detection folder exists on the stick, with or without images.
            for (int cam = 1; cam <= 2; ++cam)
                for (int d = 1; d <= 2; ++d)
                    EXPECT_TRUE(QFileInfo(exported(QStringLiteral("alarmimage/camera%1/detect%2").arg(cam).arg(d))).isDir());
        }
        if (item == QLatin1String("测试图")) {
            EXPECT_EQ(QFile(exported("originalimage/cammer11/sub/b.bmp")).size(), 4);
            EXPECT_EQ(QFile(exported("originalimage/cammer22/a.bmp")).size(), 10);
            // Emptied: the folders of cameras 1-2 × detections 1-2; others kept.
            for (const char* cd : {"11", "12", "21", "22"})
                EXPECT_FALSE(QFileInfo::exists(QStringLiteral("originalimage/cammer%1/a.bmp").arg(cd))) << cd;
            EXPECT_TRUE(QFileInfo::exists(QStringLiteral("originalimage/cammer31/a.bmp")));
            EXPECT_TRUE(QFileInfo::exists(QStringLiteral("originalimage/cammer13/a.bmp")));
        }
        if (item == QLatin1String("全部文件")) {
            // The stick under the test root is not copied into itself.
            EXPECT_FALSE(QFileInfo::exists(exported(QStringLiteral("root/") + QDir(PlatformPaths::root()).relativeFilePath(mount) + "/" + kStamp)));
            EXPECT_FALSE(QFileInfo::exists(exported("linked/secret.txt")));
        }
    }
}

// A file under a whole-file write's temporary name is half a file: a write
// under way, or one a cut left since the last start. It never reaches the
// stick (a package-sized one would fill it), whatever the item; a file that
// only looks alike goes as any other.
TEST_F(ExportTest, HalfWrittenTemporariesStayOffTheStick)
{
    const QStringList temporaries = {
        ".newupdate.tar.gz.Ab12Cd.wholepart",
        "alarmimage/camera1/detect1/NG/.2025-03-03_14.05.08.000.jpg.x1Y2z3.wholepart",
        "cammer11/.template3.bmp.Qw3rty.wholepart",
        "cnt_net/.config.json.abcdef.wholepart",
        "RECORD/.r.txt.000000.wholepart",
    };
    for (const QString& name : temporaries)
        ASSERT_TRUE(put(name, QByteArray(1 << 20, 'h')));
    const QStringList alike = {"alarmimage/camera1/detect1/NG/keep.wholepart",
                               "alarmimage/camera1/detect1/NG/.ng.jpg.x1Y2z3"};
    for (const QString& name : alike)
        ASSERT_TRUE(put(name, "kept"));

    const struct
    {
        const char* item;
        QStringList copied;  // under the export folder
    } cases[] = {
        {"全部文件", alike + QStringList{"cammer11/template.bmp", "RECORD/r.txt"}},
        {"NG警报图", alike},
        {"模板图", {"cammer11/template.bmp"}},
        {"操作记录", {"RECORD/r.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        QDir(exported()).removeRecursively();
        EXPECT_TRUE(exportChoice({QString::fromUtf8(c.item)}).contains(done()));
        QStringList onStick;
        QDirIterator it(exported(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (isWholeWriteTemporary(it.fileName()))
                onStick << it.filePath();
        }
        EXPECT_TRUE(onStick.isEmpty()) << onStick.join(QLatin1Char(' ')).toStdString();
        for (const QString& name : c.copied)
            EXPECT_TRUE(QFileInfo::exists(exported(name))) << name.toStdString();
    }
    // The originals stay where they are: not the export's to remove.
    for (const QString& name : temporaries)
        EXPECT_TRUE(QFileInfo::exists(name)) << name.toStdString();
}

// Every file under `folder` whose bytes hold a password hash.
QStringList filesWithHashes(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("pbkdf2-sha256$"))
            found << QDir(folder).relativeFilePath(file.fileName());
    }
    return found;
}

// 全部文件 takes the whole program folder. The account store holds the
// password hashes and the faces, every parameter file the settings
// password's hash: only an administrator or the manufacturer (who manage the
// accounts) takes them along. Anybody else who reaches the export ("_admin"
// by its PIN, an operator given 高级参数) gets every parameter set, groups
// and templates included, with no hash in any byte on the stick.
TEST_F(ExportTest, AllFilesTakesTheAccountSecretsOnlyForWhoManagesTheAccounts)
{
    useDatabases();
    ASSERT_TRUE(live.setPassword(QStringLiteral("9173")));
    live.cannyT = 77;
    ASSERT_TRUE(live.SaveDatatoDB());
    parameters->releaseDB();
    // A group saved with the set, and a group file of an older station that
    // still keeps the password in a row of its own.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("paraGroup/g1/cammer11")));
    ASSERT_TRUE(QFile::copy(paramDb(), QStringLiteral("paraGroup/g1/PARAM.db")));
    ASSERT_TRUE(put(QStringLiteral("paraGroup/g1/cammer11/template.bmp"), "group template"));
    qntest::sqlite(programDir.filePath(QStringLiteral("paraGroup/g1/PARAM.db")),
                   QStringLiteral("INSERT INTO sysparam VALUES ('password', '%1');")
                       .arg(PasswordHash::make(QStringLiteral("9173"))));
    qntest::sqlite(programDir.filePath(QStringLiteral("AccountManager.db")),
                   QStringLiteral("CREATE TABLE account_infos (name TEXT PRIMARY KEY, accounttype TEXT, password TEXT, "
                                  "lastlogintime TEXT, specialValue TEXT);"
                                  "INSERT INTO account_infos VALUES ('bert', '1', '%1', '', '{}');")
                       .arg(PasswordHash::make(QStringLiteral("1"))));
    ASSERT_TRUE(put(QStringLiteral("account/bert.bmp"), "a face"));
    ASSERT_TRUE(put(QStringLiteral("record_image/U_08.00.00.bmp"), "a face at work"));
    ASSERT_EQ(filesWithHashes(programDir.path()).size(), 3) << filesWithHashes(programDir.path()).join(' ').toStdString();

    const struct
    {
        const char* row;
        int role;
        bool all;
    } rows[] = {{"junior administrator", 4, false}, {"operator", 1, false},
                {"administrator", 2, true},         {"manufacturer", 8, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        QDir(exported()).removeRecursively();
        accounts.setRole(r.role);
        const QStringList shown = exportChoice({QStringLiteral("全部文件")});
        EXPECT_TRUE(shown.contains(r.all ? lanStr(756) : done())) << shown.join('\n').toStdString();
        EXPECT_TRUE(diffR(QStringLiteral("paraGroup/g1/cammer11"), exported(QStringLiteral("paraGroup/g1/cammer11"))));
        for (const char* db : {"PARAM.db", "paraGroup/g1/PARAM.db"}) {
            const QString copy = exported(QLatin1String(db));
            ASSERT_TRUE(QFileInfo::exists(copy)) << db;
            // The set moves whole; only its password stays home.
            EXPECT_EQ(sqlite(copy, QStringLiteral("SELECT json_extract(value, '$.cannyT') FROM sysparam "
                                                  "WHERE name='paramsjson';")),
                      QStringList{QStringLiteral("77")})
                << db;
        }
        if (r.all) {
            EXPECT_EQ(filesWithHashes(exported()).size(), 3) << filesWithHashes(exported()).join(' ').toStdString();
            EXPECT_TRUE(diffR(QStringLiteral("account"), exported(QStringLiteral("account"))));
            EXPECT_TRUE(diffR(QStringLiteral("record_image"), exported(QStringLiteral("record_image"))));
            EXPECT_TRUE(QFileInfo::exists(exported(QStringLiteral("AccountManager.db"))));
        } else {
            EXPECT_EQ(filesWithHashes(exported()), QStringList());
            for (const char* secret : {"AccountManager.db", "account", "record_image"})
                EXPECT_FALSE(QFileInfo::exists(exported(QLatin1String(secret)))) << secret;
        }
    }
}

TEST_F(ExportTest, AFailedCopyIsReportedAndKeepsTheTestImages)
{
    // The stick refuses the export folder (as a full or write-protected one does).
    ASSERT_TRUE(put(exported(), "in the way"));
    const QStringList shown = exportChoice({QStringLiteral("测试图")});
    EXPECT_FALSE(shown.contains(done()));
    EXPECT_TRUE(shown.contains(tr("导出失败，部分文件未能复制")));
    for (const char* cd : {"11", "12", "21", "22"})
        EXPECT_TRUE(QFileInfo::exists(QStringLiteral("originalimage/cammer%1/a.bmp").arg(cd))) << cd;
}

TEST_F(ExportTest, APulledStickLeavesTheMountPointAlone)
{
    // Still listed by the monitor, gone from the mount table: its mount point
    // is a folder of the root file system now, and no stick is offered.
    sticktest::setMounts({});
    const auto before = sticktest::tree(mount);
    qntest::prompts().verifyAndReset();
    qntest::prompts().expectQuestion(false);
    screen->SlotExportData();
    EXPECT_EQ(qntest::prompts().shownTexts(), QStringList{lanStr(320)});
    qntest::prompts().verifyAndReset();
    EXPECT_EQ(sticktest::tree(mount), before);
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("originalimage/cammer11/a.bmp")));
}

TEST_F(ExportTest, SecondPressWhileRunningStartsNothing)
{
    QStringList during;
    QObject::connect(screen, &WizardParaWidget::sigExportDataStart, screen, [&] {
        qntest::prompts().expectMessage();  // "正在导出"
        screen->SlotExportData();
        during = qntest::prompts().shownTexts();
    });
    QSignalSpy finished(screen, &WizardParaWidget::sigExportDataFinish);
    const QStringList shown = exportChoice({QStringLiteral("日志")});
    EXPECT_TRUE(during.contains(tr("正在导出")));
    EXPECT_TRUE(shown.contains(done()));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(QDir(mount).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList({kStamp}));

    // Afterwards the button works again; cancelled choices copy nothing.
    QObject::disconnect(screen, &WizardParaWidget::sigExportDataStart, screen, nullptr);
    QDir(exported()).removeRecursively();
    qntest::prompts().expectChoice({}, 0);
    screen->SlotExportData();
    qntest::prompts().expectChoice({QStringLiteral("日志")});
    qntest::prompts().expectQuestion(false);
    screen->SlotExportData();
    qntest::prompts().verifyAndReset();
    EXPECT_FALSE(QFileInfo::exists(exported()));

    // No stick and no retry: nothing asked further.
    DiskManager::getInstance()->removeUPanInfo(kUuid);
    qntest::prompts().expectQuestion(false);
    screen->SlotExportData();
    EXPECT_TRUE(qntest::prompts().shownTexts().contains(lanStr(320)));
    qntest::prompts().verifyAndReset();
    EXPECT_FALSE(QFileInfo::exists(exported()));
}

TEST_F(ExportTest, ExportsFromTheProgramFolderWhateverTheWorkingFolder)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    ASSERT_TRUE(put(elsewhere.filePath("originalimage/cammer11/a.bmp"), "not ours"));
    const auto before = sticktest::tree(elsewhere.path());
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const QStringList shown = exportChoice({QStringLiteral("测试图")});
    const auto after = sticktest::tree(elsewhere.path());
    ASSERT_TRUE(QDir::setCurrent(programDir.path()));

    EXPECT_TRUE(shown.contains(done()));
    EXPECT_EQ(after, before);
    QFile copy(exported("originalimage/cammer11/a.bmp"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("test 11"));
    EXPECT_FALSE(QFileInfo::exists(programDir.filePath("originalimage/cammer11/a.bmp")));
}

TEST_F(ExportTest, SelectionDialogFitsItsTextsInEveryLanguage)
{
    qntest::prompts().verifyAndReset();
    PromptHook::install(nullptr);  // the real dialog, shown and touched
    for (int lan = 0; lan < kLanguages; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        setLanguage(lan);
        ExportDataSelectDlg dialog(window->getPathContext(), window->allFilesText(), screen);
        qntest::whenShown(&dialog, [&] {
            dialog.itemBoxes().first()->setChecked(true);
            render(&dialog, QStringLiteral("settings_export_select"));
            EXPECT_EQ(textFitFailures(&dialog), "");
            EXPECT_EQ(dialog.getResult(), QStringList({window->getPathContext().first()}));
            dialog.exitButton()->click();
        });
        EXPECT_EQ(dialog.exec(), int(QDialog::Rejected));

        // The end of an export that took the account store and the faces.
        WarnBox box(nullptr);
        box.setText(lanStr(756));
        box.show();
        render(&box, QStringLiteral("settings_export_done_with_accounts"));
        EXPECT_EQ(textFitFailures(&box), "");
        box.hide();
    }
    PromptHook::install(&qntest::prompts());
}

}  // namespace
