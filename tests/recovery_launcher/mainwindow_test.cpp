// The launcher's window and actions: each action's order (copy, sync,
// reboot; power-off alone) and failure, the update from a USB stick, the
// start-up's parameter file, and the window and boxes in seven languages.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTranslator>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QListView>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include "commonfunction.h"
#include "commonwidget.h"
#include "diskmanager.h"
#include "filereplace.h"
#include "flushstandin.h"
#include "languagefonts.h"
#include "launcher.h"
#include "mainwindow.h"
#include "paragroupcopy.h"
#include "platformmode.h"
#include "platformpaths.h"
#include "ranviktest.h"
#include "testsupport.h"
#include "textfit.h"
#include "waitfor.h"

namespace {

using ranviktest::DialogScript;

// Records the machine-wide acts and whether the watched file was in place
// with the expected content when "sync" ran.
class SnapshotActions : public SystemActions
{
public:
    // Reads the watched file at the moment of sync; "sync after copy" is logged only when it opens
    // and holds exactly the expected bytes, proving the copy landed before the sync. An empty
    // watched path fails to open and logs plain "sync".
    void sync() override
    {
        QFile file(watched);
        const bool copied = file.open(QIODevice::ReadOnly) && file.readAll() == expected;
        log << (copied ? QStringLiteral("sync after copy") : QStringLiteral("sync"));
    }
    // Each machine-wide act is only logged, so no test ever reboots or powers off the machine, and
    // the log keeps their order.
    void reboot() override { log << QStringLiteral("reboot"); }
    void powerOff() override { log << QStringLiteral("powerOff"); }
    void exitProcess(int code) override { log << QStringLiteral("exit %1").arg(code); }

    // File checked at sync, its expected content, and the acts in the order they ran.
    QString watched;
    QByteArray expected;
    QStringList log;
};

class LauncherWindow : public qntest::ProgramDirTest
{
protected:
    // Puts the test's DiskManager in place as the singleton and the snapshot actions as the system
    // actions; paraGroup/default must exist for the copy steps and the file dialog.
    void SetUp() override
    {
        DiskManager::_instance = &disks;
        SystemActions::install(&acts);
        QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/default"));
    }

    // Restored before the fixture's members are destroyed, so no later code reaches the dead
    // DiskManager or action recorder.
    void TearDown() override
    {
        DiskManager::_instance = nullptr;
        SystemActions::install(&qntest::actions());
    }

    // A stick the monitor lists and the mount table shows where it says.
    QString stick(const QString& mountPoint, const QString& uuid)
    {
        // Lists a stick with the monitor and appends its line to the mount table under the
        // platform root. Device names follow the count already listed: the first stick gets
        // /dev/sdb1, the second /dev/sdc1.
        QDir().mkpath(mountPoint);
        UPanInfo info;
        info.uuid = uuid;
        info.device = QStringLiteral("/dev/sd%1").arg(QChar('b' + disks.getDiskList().size())) + QLatin1Char('1');
        info.mountPath = mountPoint;
        disks.updateUPanInfo(info);
        QFile table(PlatformPaths::path(QStringLiteral("/proc/mounts")));
        QDir().mkpath(QFileInfo(table.fileName()).absolutePath());
        // When the table cannot be opened the stick is still listed but has no mount line.
        if (table.open(QIODevice::Append))
            table.write(info.device.toUtf8() + ' ' + mountPoint.toUtf8() + " vfat rw 0 0\n");
        return mountPoint;
    }

    static bool write(const QString& path, const QByteArray& content)
    {
        // True only when the whole content was written; parent folders are created first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    QByteArray read(const QString& relative) const { return programDir.readFile(relative); }

    DiskManager disks;
    SnapshotActions acts;
};

// ---- Shutdown, parameter restore, factory reset ----

TEST_F(LauncherWindow, ConfirmedActionsCopyThenSyncThenReboot)
{
    // Boxes are recorded as "Class:text"; answer goes to the first box, source is the file under
    // paraGroup/default, and target is the file it should overwrite or arm.
    struct Row
    {
        const char* name;
        void (MainWindow::*slot)();
        const char* question;
        int answer;
        const char* source;  // under paraGroup/default; null: none present
        const char* target;
        QStringList expected;
        QStringList boxes;
    };
    const QString restoreAsk = QStringLiteral("MessageBox:确认要还原系统参数吗？");
    const QString factoryAsk = QStringLiteral("MessageBox:确定要恢复出厂设置吗？");
    const QString failed = QStringLiteral("WarnDialog:文件复制失败，系统未重启");
    // The copy must be complete at the sync, and the reboot must follow it.
    const QStringList rebooted = {QStringLiteral("sync after copy"), QStringLiteral("reboot")};
    // Power-off follows only a yes and never syncs; a restore copies the default PARAM.db over the
    // live one, a factory reset arms 20clearsh.tar.gz as newupdate.tar.gz, and a missing source
    // gives the copy-failed box with no act at all.
    const Row rows[] = {
        {"shutdown yes", &MainWindow::slotShutdown, "", 1, nullptr, nullptr, {QStringLiteral("powerOff")},
         {QStringLiteral("MessageBox:确定关机吗？")}},
        {"shutdown no", &MainWindow::slotShutdown, "", 0, nullptr, nullptr, {},
         {QStringLiteral("MessageBox:确定关机吗？")}},
        {"restore yes", &MainWindow::slotRestoreParameters, "", 1, "PARAM.db", "PARAM.db", rebooted, {restoreAsk}},
        {"restore no", &MainWindow::slotRestoreParameters, "", 0, "PARAM.db", nullptr, {}, {restoreAsk}},
        {"restore, no default", &MainWindow::slotRestoreParameters, "", 1, nullptr, nullptr, {},
         {restoreAsk, failed}},
        {"factory yes", &MainWindow::slotRestoreFactorySetting, "", 1, "20clearsh.tar.gz", "newupdate.tar.gz",
         rebooted, {factoryAsk}},
        {"factory no", &MainWindow::slotRestoreFactorySetting, "", 0, "20clearsh.tar.gz", nullptr, {},
         {factoryAsk}},
        {"factory, no package", &MainWindow::slotRestoreFactorySetting, "", 1, nullptr, nullptr, {},
         {factoryAsk, failed}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the same state: no defaults, no armed package and the live "live
        // parameters" PARAM.db.
        QDir(programDir.filePath(QStringLiteral("paraGroup/default"))).removeRecursively();
        QFile::remove(programDir.filePath(QStringLiteral("newupdate.tar.gz")));
        ASSERT_TRUE(write(programDir.filePath(QStringLiteral("PARAM.db")), "live parameters"));
        // Content differs per row, so a copy left from an earlier row cannot pass.
        const QByteArray content = QByteArray("default ") + row.name;
        if (row.source) {
            ASSERT_TRUE(write(programDir.filePath(QStringLiteral("paraGroup/default/") + row.source), content));
        }
        acts.log.clear();
        acts.watched = row.target ? programDir.filePath(QLatin1String(row.target)) : QString();
        acts.expected = content;

        DialogScript script;
        // The first answer goes to the question, the second dismisses a copy-failed box where one
        // comes.
        script.then(row.answer).then(1);
        MainWindow window;
        (window.*row.slot)();

        EXPECT_EQ(acts.log, row.expected);
        EXPECT_EQ(script.texts(), row.boxes);
        // Without a target, the live parameters must stay untouched, whether the question was
        // refused or the copy failed.
        if (row.target) {
            EXPECT_EQ(read(QLatin1String(row.target)), content);
        } else {
            EXPECT_EQ(read(QStringLiteral("PARAM.db")), QByteArray("live parameters"));
        }
        // Only the factory rows that succeed may leave newupdate.tar.gz; every other row must
        // leave none.
        if (!row.target || QLatin1String(row.target) != QLatin1String("newupdate.tar.gz")) {
            EXPECT_FALSE(QFile::exists(programDir.filePath(QStringLiteral("newupdate.tar.gz"))));
        }
        // No temporary copy is left behind.
        EXPECT_TRUE(QDir(programDir.path()).entryList({QStringLiteral(".*.??????")}, QDir::Files | QDir::Hidden).isEmpty());
    }

    // A factory reset that fails leaves no package armed earlier for the
    // next start to install instead.
    ASSERT_TRUE(write(programDir.filePath(QStringLiteral("newupdate.zip")), "PK an older update"));
    // With the factory package gone, the older newupdate.zip written just above is the only
    // package in place.
    QDir(programDir.filePath(QStringLiteral("paraGroup/default"))).removeRecursively();
    acts.log.clear();
    DialogScript script;
    // Yes to the reset, then the copy-failed box is dismissed.
    script.then(1).then(1);
    MainWindow window;
    window.slotRestoreFactorySetting();
    EXPECT_EQ(script.texts(), (QStringList{factoryAsk, failed}));
    EXPECT_TRUE(acts.log.isEmpty());
    EXPECT_TRUE(QDir(programDir.path()).entryList({QStringLiteral("newupdate*")}).isEmpty());
}

// ---- Update from a USB stick ----

TEST_F(LauncherWindow, NoStickShowsTheMessageAndChangesNothing)
{
    // The fixture's DiskManager lists no stick, so only the warning shows; its single answer
    // dismisses it.
    DialogScript script;
    script.then(1);
    MainWindow window;
    window.slotUpdateApp();
    EXPECT_EQ(script.texts(), QStringList{QStringLiteral("WarnDialog:未找到U盘")});
    EXPECT_TRUE(acts.log.isEmpty());
}

TEST_F(LauncherWindow, PackageOnTheStickBecomesTheNextUpdate)
{
    // Two sticks, at /mnt and /mnt0; only the first holds the package.
    const QString first = stick(programDir.rootPath(QStringLiteral("/mnt")), QStringLiteral("1111-AAAA"));
    const QString second = stick(programDir.rootPath(QStringLiteral("/mnt0")), QStringLiteral("2222-BBBB"));
    // The length is given explicitly so the 16 bytes, ending in two binary bytes, are kept whole.
    const QByteArray package("package bytes \x1f\x8b", 16);
    // A name with a space and parentheses checks the chosen path is used as one piece.
    ASSERT_TRUE(write(first + QStringLiteral("/v18 new (1).tar.gz"), package));
    acts.watched = programDir.filePath(QStringLiteral("newupdate.tar.gz"));
    acts.expected = package;

    QString directory;
    QList<QUrl> sidebar;
    QStringList delegated;
    QFileDialog::FileMode mode = QFileDialog::Directory;
    QStringList filters;
    DialogScript script;
    // Records how the file dialog was set up before choosing the package and accepting.
    script.then([&](QDialog* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        EXPECT_NE(files, nullptr);
        if (!files)
            return 0;
        directory = files->directory().absolutePath();
        sidebar = files->sidebarUrls();
        mode = files->fileMode();
        filters = files->nameFilters();
        // Both the file list and the sidebar must draw through CustomDelegate.
        for (const char* name : {"listView", "sidebar"}) {
            auto* view = files->findChild<QListView*>(QLatin1String(name));
            if (view && dynamic_cast<CustomDelegate*>(view->itemDelegate()))
                delegated << QLatin1String(name);
        }
        files->selectFile(first + QStringLiteral("/v18 new (1).tar.gz"));
        return int(QDialog::Accepted);
    });
    MainWindow window;
    window.slotUpdateApp();

    // The dialog opens in the first stick, the sidebar lists both sticks in the order they were
    // added, and AnyFile mode lets a name be typed. Only the file dialog shows, with no
    // confirmation box, and the copy lands before the sync.
    EXPECT_EQ(directory, first);
    EXPECT_EQ(sidebar, (QList<QUrl>{QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
    EXPECT_EQ(delegated, (QStringList{QStringLiteral("listView"), QStringLiteral("sidebar")}));
    EXPECT_EQ(mode, QFileDialog::AnyFile);
    EXPECT_EQ(filters, QStringList{QStringLiteral("更新包(*.[r,t]ar* *.zip)")});
    EXPECT_EQ(read(QStringLiteral("newupdate.tar.gz")), package);
    EXPECT_EQ(acts.log, (QStringList{QStringLiteral("sync after copy"), QStringLiteral("reboot")}));
    EXPECT_EQ(script.shown().size(), 1);
}

// The factory reset and the update from a stick leave their package the
// only one: an older one of another kind would be installed by the next
// start as well, or instead.
TEST_F(LauncherWindow, ArmingLeavesOnlyItsOwnPackage)
{
    // Every older kind of armed package is written before each action, and afterwards
    // newupdate.tar.gz must be the only "newupdate" entry, hidden temporaries included.
    const QString mount = stick(programDir.rootPath(QStringLiteral("/mnt")), QStringLiteral("1111-AAAA"));
    const QByteArray update("update package \x1f\x8b", 17);
    ASSERT_TRUE(write(mount + QStringLiteral("/v18.tar.gz"), update));
    const QByteArray factory("factory package \x1f\x8b", 18);
    ASSERT_TRUE(write(programDir.filePath(QStringLiteral("paraGroup/default/20clearsh.tar.gz")), factory));
    struct Row
    {
        const char* name;
        void (MainWindow::*slot)();
        QByteArray armed;
    };
    const Row rows[] = {
        {"factory reset", &MainWindow::slotRestoreFactorySetting, factory},
        {"update from a stick", &MainWindow::slotUpdateApp, update},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* older : {"newupdate.zip", "newupdate.rar", "newupdate.tar.xz", "newupdate.tar.gz"})
            ASSERT_TRUE(write(programDir.filePath(QLatin1String(older)), QByteArray("older ") + older));
        acts.log.clear();
        acts.watched = programDir.filePath(QStringLiteral("newupdate.tar.gz"));
        acts.expected = row.armed;
        DialogScript script;
        // A factory reset shows a question box rather than a file dialog; Accepted, 1, answers it
        // yes.
        script.then([&](QDialog* dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(dialog))
                files->selectFile(mount + QStringLiteral("/v18.tar.gz"));
            return int(QDialog::Accepted);
        });
        MainWindow window;
        (window.*row.slot)();
        EXPECT_EQ(acts.log, (QStringList{QStringLiteral("sync after copy"), QStringLiteral("reboot")}));
        EXPECT_EQ(QDir(programDir.path()).entryList({QStringLiteral("*newupdate*")}, QDir::AllEntries | QDir::Hidden),
                  QStringList{"newupdate.tar.gz"});
        EXPECT_EQ(read(QStringLiteral("newupdate.tar.gz")), row.armed);
    }
}

// Each chosen file that is no package on the stick must arm nothing and cause no act.
TEST_F(LauncherWindow, ChosenFilesThatAreNoPackageOnTheStickChangeNothing)
{
    const QString mnt = stick(programDir.rootPath(QStringLiteral("/mnt")), QStringLiteral("1111-AAAA"));
    ASSERT_TRUE(write(mnt + QStringLiteral("/old.tar"), "tar"));
    ASSERT_TRUE(write(programDir.filePath(QStringLiteral("local.tar.gz")), "not on a stick"));
    // A link that sits on the stick but points at a file outside it.
    ASSERT_TRUE(QFile::link(programDir.filePath(QStringLiteral("local.tar.gz")), mnt + QStringLiteral("/link.tar.gz")));
    struct Row
    {
        const char* name;
        QString chosen;  // empty: cancelled
        QStringList boxes;
    };
    const QString wrongPlace = QStringLiteral("WarnDialog:请选择U盘上的更新包");
    // Cancelling and a plain ".tar" end quietly; a typed name that does not exist, a file
    // elsewhere, a link leaving the stick and a path climbing out with ".." each give the
    // wrong-place box.
    const Row rows[] = {
        {"cancelled", QString(), {}},
        {"plain .tar", mnt + QStringLiteral("/old.tar"), {}},
        {"typed name that does not exist", mnt + QStringLiteral("/missing.tar.gz"), {wrongPlace}},
        {"file outside the stick", programDir.filePath(QStringLiteral("local.tar.gz")), {wrongPlace}},
        {"link out of the stick", mnt + QStringLiteral("/link.tar.gz"), {wrongPlace}},
        {"climbing out", mnt + QStringLiteral("/../../local.tar.gz"), {wrongPlace}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        acts.log.clear();
        DialogScript script;
        script.then([&](QDialog* dialog) {
            if (row.chosen.isEmpty())
                return int(QDialog::Rejected);
            // In AnyFile mode a name that does not exist can still be chosen.
            static_cast<QFileDialog*>(dialog)->selectFile(row.chosen);
            return int(QDialog::Accepted);
        });
        // The warning is answered only for rows that expect one.
        if (!row.boxes.isEmpty())
            script.then(1);
        MainWindow window;
        window.slotUpdateApp();
        QStringList boxes = script.texts();
        boxes.removeFirst();  // the file dialog
        EXPECT_EQ(boxes, row.boxes);
        EXPECT_TRUE(acts.log.isEmpty());
        EXPECT_TRUE(QDir(programDir.path()).entryList({QStringLiteral("newupdate*")}).isEmpty());
    }
}

// In station mode an update that brings the login unit and "passwd" puts
// them into "/etc" (under the platform root) before the reboot.
TEST_F(LauncherWindow, LoginFilesGoIntoEtcOnlyOnTheStation)
{
    // The program folder holds a login unit and a passwd; in station mode the update must install
    // both under the platform root's /etc before rebooting.
    const QString mnt = stick(programDir.rootPath(QStringLiteral("/mnt")), QStringLiteral("1111-AAAA"));
    ASSERT_TRUE(write(mnt + QStringLiteral("/p.zip"), "PK\x03\x04 zip"));
    ASSERT_TRUE(write(programDir.filePath(QStringLiteral("user@example.com")), "[Service]\n"));
    ASSERT_TRUE(write(programDir.filePath(QStringLiteral("passwd")), "root:x:0:0::/root:/bin/sh\n"));
    const QString unitDir = programDir.rootPath(QStringLiteral("/etc/systemd/system/getty.target.wants"));
    const QString unit = unitDir + QStringLiteral("/user@example.com");
    const QString passwd = programDir.rootPath(QStringLiteral("/etc/passwd"));

    struct Row
    {
        const char* name;
        bool station;
        bool unitDirExists;
        bool installed;
        QStringList log;
        bool passwdThere = false;  // an older passwd, 0644, is replaced
    };
    // In desk mode nothing is installed and the reboot comes with a plain "sync", since no file is
    // watched. Without the unit folder the station gets the copy-failed box and no act.
    const Row rows[] = {
        {"desk mode", false, true, false, {QStringLiteral("sync"), QStringLiteral("reboot")}},
        {"station mode", true, true, true, {QStringLiteral("sync"), QStringLiteral("reboot")}},
        {"station, no unit folder", true, false, false, {}},
        {"station, passwd replaced", true, true, true, {QStringLiteral("sync"), QStringLiteral("reboot")}, true},
    };
    // ReadUser and WriteUser sit beside the owner flags; together with ReadGroup and ReadOther
    // these make the 0644 an older passwd keeps.
    const QFileDevice::Permissions worldReadable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The update's passwd is private; the one it replaces keeps its 0644.
    ASSERT_TRUE(QFile::setPermissions(programDir.filePath(QStringLiteral("passwd")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                          QFileDevice::WriteUser));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The unit folder and passwd are cleared each row, so every row starts from its own setup.
        QDir(programDir.rootPath(QStringLiteral("/etc/systemd"))).removeRecursively();
        QFile::remove(passwd);
        if (row.unitDirExists)
            QDir().mkpath(unitDir);
        if (row.passwdThere) {
            ASSERT_TRUE(write(passwd, "old:x:0:0::/root:/bin/sh\n"));
            ASSERT_TRUE(QFile::setPermissions(passwd, worldReadable));
        }
        // Station mode is global state; it is set back to desk mode after the loop.
        PlatformMode::setStationMode(row.station);
        acts.log.clear();
        DialogScript script;
        script.then([&](QDialog* dialog) {
            static_cast<QFileDialog*>(dialog)->selectFile(mnt + QStringLiteral("/p.zip"));
            return int(QDialog::Accepted);
        });
        // Only the failing row shows a box after the file dialog.
        if (row.log.isEmpty())
            script.then(1);
        MainWindow window;
        window.slotUpdateApp();
        EXPECT_EQ(acts.log, row.log);
        EXPECT_EQ(QFile::exists(unit), row.installed);
        EXPECT_EQ(QFile::exists(passwd), row.installed);
        if (row.installed) {
            const QFileDevice::Permissions expected =
                row.passwdThere ? worldReadable
                                : QFileInfo(programDir.filePath(QStringLiteral("passwd"))).permissions();
            // Masking with 0x0fff drops the Owner flags (0x1000 and above) and compares only the
            // User, Group and Other bits; a new passwd takes its source's permissions, a replaced
            // one keeps its 0644.
            EXPECT_EQ(QFileInfo(passwd).permissions() & 0x0fff, expected & 0x0fff);
            QFile f(passwd);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("root:x:0:0::/root:/bin/sh\n"));
        } else if (!row.log.isEmpty()) {
            EXPECT_TRUE(script.allAnswered());
        } else {
            EXPECT_EQ(script.texts().value(1), QStringLiteral("WarnDialog:文件复制失败，系统未重启"));
        }
        if (row.log.isEmpty()) {
            // No reboot: nothing is left armed for the next start either.
            EXPECT_TRUE(QDir(programDir.path()).entryList({QStringLiteral("newupdate*")}).isEmpty());
        } else {
            // Where a reboot follows, the zip stays armed for the next start.
            EXPECT_EQ(read(QStringLiteral("newupdate.zip")), QByteArray("PK\x03\x04 zip"));
        }
    }
    PlatformMode::setStationMode(false);
}

// The getty unit logs in with what "/etc/passwd" holds: where "/etc/passwd"
// cannot be written, the unit systemd had (a link) is back, nothing is armed
// and the station does not reboot.
TEST_F(LauncherWindow, LoginUnitIsNewOnlyWithTheNewPasswd)
{
    // An existing unit is a link to the shared getty unit, and /etc/passwd is a folder that is not
    // empty, so writing passwd fails after the unit could already have been replaced.
    const QString mnt = stick(programDir.rootPath(QStringLiteral("/mnt")), QStringLiteral("2222-BBBB"));
    ASSERT_TRUE(write(mnt + QStringLiteral("/p.zip"), "PK\x03\x04 zip"));
    ASSERT_TRUE(write(programDir.filePath(QStringLiteral("user@example.com")), "[Service]\nExecStart=new\n"));
    ASSERT_TRUE(write(programDir.filePath(QStringLiteral("passwd")), "root:x:0:0::/root:/bin/sh\n"));
    const QString unitDir = programDir.rootPath(QStringLiteral("/etc/systemd/system/getty.target.wants"));
    const QString unit = unitDir + QStringLiteral("/user@example.com");
    ASSERT_TRUE(QDir().mkpath(unitDir));
    ASSERT_TRUE(QFile::link(QStringLiteral("/lib/systemd/system/getty@.service"), unit));
    // A folder that holds something cannot be replaced by a file.
    ASSERT_TRUE(QDir().mkpath(programDir.rootPath(QStringLiteral("/etc/passwd/keep"))));
    // Reset right after the slot, so the checks below run with desk mode back in place.
    PlatformMode::setStationMode(true);

    DialogScript script;
    script.then([&](QDialog* dialog) {
        static_cast<QFileDialog*>(dialog)->selectFile(mnt + QStringLiteral("/p.zip"));
        return int(QDialog::Accepted);
    });
    script.then(1);
    MainWindow window;
    window.slotUpdateApp();
    PlatformMode::setStationMode(false);

    EXPECT_EQ(acts.log, QStringList());
    EXPECT_EQ(script.texts().value(1), QStringLiteral("WarnDialog:文件复制失败，系统未重启"));
    EXPECT_TRUE(QFileInfo(unit).isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(unit), QStringLiteral("/lib/systemd/system/getty@.service"));
    // Hidden and System are included so a hidden leftover or a dangling link beside the unit would
    // show up too.
    EXPECT_EQ(QDir(unitDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("user@example.com")});
    EXPECT_TRUE(QDir(programDir.path()).entryList({QStringLiteral("newupdate*")}).isEmpty());
}

// ---- The parameter file at start-up ----

TEST_F(LauncherWindow, MissingParameterFileIsRestoredBeforeTheReboot)
{
    // The default database holds language 3 and no live PARAM.db exists.
    ASSERT_TRUE(ranviktest::seedParamDb(programDir.filePath(QStringLiteral("paraGroup/default/PARAM.db")),
                                        QStringLiteral("{\"lanIndex\":3}")));
    QFile defaults(programDir.filePath(QStringLiteral("paraGroup/default/PARAM.db")));
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    acts.watched = programDir.filePath(QStringLiteral("PARAM.db"));
    acts.expected = defaults.readAll();

    // Returns true after copying the default in, syncing only once the copy is complete, and
    // rebooting; the language is then read from the copy.
    EXPECT_TRUE(ranvik::ensureParamDb());
    EXPECT_EQ(acts.log, (QStringList{QStringLiteral("sync after copy"), QStringLiteral("reboot")}));
    EXPECT_EQ(ranvik::readLanguageIndex(), 3);

    acts.log.clear();
    EXPECT_TRUE(ranvik::ensureParamDb());  // present now: nothing to do
    EXPECT_TRUE(acts.log.isEmpty());
}

// A group restore that a power cut stopped with "PARAM.db" aside leaves none;
// the launcher copies the factory one while the station's start puts the
// setter's back, and renaming its copy over that lost the setter's settings
// for good (the work folder is gone by then). The setter's file stays, and
// nothing reboots for a file that is there.
TEST_F(LauncherWindow, ParameterFileTheStationPutsBackMeanwhileIsKept)
{
    // Default says 3, group Mould7 says 1, the live file 5; the swap stops at step 1, so
    // restoreGroup fails with the live file set aside and none in place.
    ASSERT_TRUE(ranviktest::seedParamDb(programDir.filePath(QStringLiteral("paraGroup/default/PARAM.db")),
                                        QStringLiteral("{\"lanIndex\":3}")));
    ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("paraGroup/Mould7")));
    ASSERT_TRUE(ranviktest::seedParamDb(programDir.filePath(QStringLiteral("paraGroup/Mould7/PARAM.db")),
                                        QStringLiteral("{\"lanIndex\":1}")));
    ASSERT_TRUE(ranviktest::seedParamDb(programDir.filePath(QStringLiteral("PARAM.db")),
                                        QStringLiteral("{\"lanIndex\":5}")));
    const QByteArray setters = read(QStringLiteral("PARAM.db"));
    // The predicate returns true to stop the swap at step 1; it is cleared afterwards so later
    // restores run through.
    paragroup::setSwapStopForTest([](int step) { return step == 1; });
    const bool swapped = paragroup::restoreGroup(programDir.path(), QStringLiteral("Mould7"), 0, 0);
    paragroup::setSwapStopForTest(nullptr);
    ASSERT_FALSE(swapped);
    ASSERT_FALSE(QFileInfo::exists(programDir.filePath(QStringLiteral("PARAM.db"))));

    // The station's start settles the cut while the launcher's copy is flushed.
    bool settled = false;
    {
        // Stands in for the flush of each written file; on the first flush of the launcher's
        // hidden ".PARAM.db." copy it runs the station's recovery, which puts the setter's file
        // back at exactly that moment.
        qntest::FlushStandIn flush([&](int, const QString& path) {
            if (!settled && QFileInfo(path).fileName().startsWith(QLatin1String(".PARAM.db."))) {
                settled = true;
                EXPECT_TRUE(paragroup::recoverInterrupted(programDir.path()));
            }
            // Every flush reports success, so the launcher goes on as usual.
            return true;
        });
        // Still true: the live file the recovery put back is kept, and no reboot is done for it.
        EXPECT_TRUE(ranvik::ensureParamDb());
    }
    EXPECT_TRUE(settled);
    EXPECT_EQ(read(QStringLiteral("PARAM.db")), setters);
    EXPECT_EQ(ranvik::readLanguageIndex(), 5);
    EXPECT_TRUE(acts.log.isEmpty()) << acts.log.join(QLatin1Char(',')).toStdString();
    // The recovery removed its staging folder, and the launcher left no temporary copy.
    EXPECT_FALSE(QFileInfo::exists(programDir.filePath(QLatin1String(paragroup::kStagingFolder))));
    for (const QString& name : QDir(programDir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(isWholeWriteTemporary(name)) << name.toStdString();
}

TEST_F(LauncherWindow, NoDefaultParametersMeansNoRebootLoop)
{
    // With neither a live nor a default PARAM.db there is nothing to copy, so it returns false
    // without rebooting, and the language falls back to 0.
    EXPECT_FALSE(ranvik::ensureParamDb());
    EXPECT_TRUE(acts.log.isEmpty());
    EXPECT_EQ(ranvik::readLanguageIndex(), 0);
    // Reading did not leave an empty file that would hide the loss next time.
    EXPECT_FALSE(QFile::exists(programDir.filePath(QStringLiteral("PARAM.db"))));
}

TEST_F(LauncherWindow, LanguageRowIsReadOrAddedEmpty)
{
    const QString db = programDir.filePath(QStringLiteral("PARAM.db"));
    // Seeded with an empty parameter text; reading it gives language 0.
    ASSERT_TRUE(ranviktest::seedParamDb(db, QString()));
    EXPECT_EQ(ranvik::readLanguageIndex(), 0);
    {
        // A separate connection, scoped so the query and the handle are gone before removeDatabase
        // runs.
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        check.setDatabaseName(db);
        ASSERT_TRUE(check.open());
        QSqlQuery query(check);
        ASSERT_TRUE(query.exec(QStringLiteral("select value from sysparam where name='paramsjson'")));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString(), QString());
        EXPECT_FALSE(query.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    // The launcher's own "dbIn" connection must have been removed after reading.
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("dbIn")));

    QFile::remove(db);
    // The key order does not matter: lanIndex is found beside another key.
    ASSERT_TRUE(ranviktest::seedParamDb(db, QStringLiteral("{\"lanIndex\":6,\"regularTime\":30}")));
    EXPECT_EQ(ranvik::readLanguageIndex(), 6);
}

// ---- The window and its boxes in seven languages ----

class LauncherScreens : public LauncherWindow
{
protected:
    // Shows the dialog, keeps its picture and checks its texts.
    DialogScript::Answer look(int lan, const QString& name, int answer, bool textFit = true)
    {
        // Shows the dialog, waits for it, lays it out, then takes a screenshot named after the
        // dialog and the language and checks fit and glyphs before hiding it and answering.
        return [=](QDialog* dialog) {
            dialog->show();
            EXPECT_TRUE(qntest::waitFor([&] { return dialog->isVisible(); }));
            // The box grows to its labels once their font from the style
            // sheet is in, on a posted layout request, and the window system
            // reports the new size later still; on a busy machine the texts
            // were measured in the box's old size. What counts is the box the
            // operator is left with.
            if (dialog->layout())
                dialog->layout()->activate();
            QStringList faults;
            if (textFit) {
                // Retries until checkTextFit finds nothing or waitFor gives up; the last faults
                // are reported after the screenshot.
                qntest::waitFor([&] {
                    faults = qntest::checkTextFit(dialog, lan);
                    return faults.isEmpty();
                });
            }
            // Pending events are handled so the picture shows the current painting.
            QCoreApplication::processEvents();
            const QString path =
                qntest::artifactPath(QStringLiteral("recovery_launcher/%1_lang%2.png").arg(name).arg(lan));
            EXPECT_TRUE(dialog->grab().toImage().save(path)) << path.toStdString();
            if (textFit) {
                EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                checkGlyphs(dialog, lan);
            }
            dialog->hide();
            return answer;
        };
    }

    // Every glyph from a font the machine has, and from the language's
    // family or its named stand-ins: never fontconfig's pick.
    static void checkGlyphs(QWidget* root, int lan)
    {
        // Glyphs must come from the language's drawing families, not from a fallback font.
        const QStringList stray = qntest::strayGlyphs(root, languagefonts::drawingFamilies(lan));
        EXPECT_TRUE(stray.isEmpty()) << lan << " " << stray.join(QLatin1Char('\n')).toStdString();
        // Only visible labels and buttons are checked, each with its own font, for glyphs that
        // font lacks.
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->isVisible()) {
                EXPECT_TRUE(qntest::missingGlyphs(label->font(), label->text()).isEmpty())
                    << lan << " " << label->text().toStdString();
            }
        }
        for (QPushButton* button : root->findChildren<QPushButton*>()) {
            if (button->isVisible()) {
                EXPECT_TRUE(qntest::missingGlyphs(button->font(), button->text()).isEmpty())
                    << lan << " " << button->text().toStdString();
            }
        }
    }
};

TEST_F(LauncherScreens, WindowAndBoxesFitInEveryLanguage)
{
    // A stick must be listed so slotUpdateApp opens the file dialog instead of the no-stick box.
    stick(programDir.rootPath(QStringLiteral("/mnt")), QStringLiteral("1111-AAAA"));
    // A package outside the stick, chosen later to bring up the wrong-place box.
    ASSERT_TRUE(write(programDir.filePath(QStringLiteral("elsewhere.tar.gz")), "x"));
    for (int lan = 0; lan < ranvik::kLanguageCount; ++lan) {
        SCOPED_TRACE(qntest::languageName(lan).toStdString());
        QTranslator* translator = ranviktest::useLanguage(lan);
        ranvik::applyFont(lan);
        {
            MainWindow window;
            window.showFullScreen();
            // Waits until the full-screen window has its 1920-pixel width before taking the
            // picture and measuring.
            ASSERT_TRUE(qntest::waitFor([&] { return window.isVisible() && window.width() == 1920; }));
            QCoreApplication::processEvents();
            const QString path =
                qntest::artifactPath(QStringLiteral("recovery_launcher/mainwindow_lang%1.png").arg(lan));
            EXPECT_TRUE(window.grab().toImage().save(path));
            const QStringList faults = qntest::checkTextFit(&window, lan);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            checkGlyphs(&window, lan);
            // Every button on the main window must be 200 pixels high in every language.
            for (QPushButton* button : window.findChildren<QPushButton*>())
                EXPECT_EQ(button->height(), 200) << button->objectName().toStdString();

            DialogScript script;
            // In order: shutdown refused, restore accepted with no defaults so the copy-failed box
            // follows, factory reset refused, and the file dialog cancelled; the file dialog skips
            // the fit and glyph checks.
            script.then(look(lan, QStringLiteral("shutdown_box"), 0))
                .then(look(lan, QStringLiteral("restore_box"), 1))
                .then(look(lan, QStringLiteral("copy_failed_box"), 1))
                .then(look(lan, QStringLiteral("factory_box"), 0))
                .then(look(lan, QStringLiteral("file_dialog"), int(QDialog::Rejected), false));
            window.slotShutdown();
            window.slotRestoreParameters();  // no default parameters: the copy fails
            window.slotRestoreFactorySetting();
            window.slotUpdateApp();
            EXPECT_TRUE(script.allAnswered());

            // The package outside the stick is chosen, so the wrong-place box follows.
            DialogScript wrongFile;
            wrongFile
                .then([&](QDialog* dialog) {
                    static_cast<QFileDialog*>(dialog)->selectFile(programDir.filePath(QStringLiteral("elsewhere.tar.gz")));
                    return int(QDialog::Accepted);
                })
                .then(look(lan, QStringLiteral("not_on_stick_box"), 1));
            window.slotUpdateApp();
            EXPECT_TRUE(wrongFile.allAnswered());
        }
        {
            // An empty DiskManager lists no stick, so the no-stick box shows; the fixture's own is
            // put back before this one goes out of scope.
            DiskManager none;
            DiskManager::_instance = &none;
            DialogScript script;
            script.then(look(lan, QStringLiteral("no_stick_box"), 1));
            MainWindow window;
            window.slotUpdateApp();
            EXPECT_TRUE(script.allAnswered());
            DiskManager::_instance = &disks;
        }
        // None of the boxes led to a sync, reboot or power-off in this language.
        EXPECT_TRUE(acts.log.isEmpty());
        ranviktest::dropLanguage(translator);
    }
}

}  // namespace
