// The software update from a USB stick: which files count as a package, the
// verified copy into the program folder, and that nothing outside a mounted
// stick, or with an unknown kind, stops the watchdog or reboots.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtWidgets/QAbstractButton>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "../persistence/stickfixture.h"
#include "colorbutton.h"
#include "diskmanager.h"
#include "globals.h"
#include "platformpaths.h"
#include "flushstandin.h"
#include "systemactionstest.h"
#include "wizardparawidget.h"

namespace {

using qntest::prompts;

// The stick's identifier, registered with the disk monitor by insertStick and removed again in
// TearDown; kDevice is the device that the same stick has in the faked mount table.
const QString kUuid = QStringLiteral("UPDATE-STICK-1");
const QString kDevice = QStringLiteral("/dev/sdq1");

// Builds the log entry a question prompt leaves, "ask:" plus the text of that language row, so
// expected sequences compare with the recorded log by text.
QString ask(int row)
{
    return QStringLiteral("ask:") + lanStr(row);
}

// Same as ask, but for an information message, which the log records with the "msg:" prefix.
QString msg(int row)
{
    return QStringLiteral("msg:") + lanStr(row);
}

// Gives deterministic, non-uniform content so a copy that drops, repeats or shifts bytes fails the
// cmp comparison.
QByteArray packageBytes(int size)
{
    QByteArray bytes(size, '\0');
    // Each byte is i*7919 mod 253, so values stay in 0..252: i=1 gives 76, i=2 gives 152; the
    // quint64 keeps the product from overflowing int, since 2097169*7919 is about 1.66e10.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((quint64(i) * 7919) % 253);
    return bytes;
}

// Adds a stick folder and its registration on top of the system-action fixture; tests call start,
// insertStick, queue prompt answers, then trigger the update and compare the joined log.
class UpdateTest : public qntest::SystemActionsTest
{
protected:
    void SetUp() override
    {
        SystemActionsTest::SetUp();
        // The folder that mountLine(kDevice, 0) mounts, so files written here count as on the
        // mounted stick once insertStick has run.
        stick = PlatformPaths::mountPoint(0);
        ASSERT_TRUE(QDir().mkpath(stick));
    }

    void TearDown() override
    {
        // DiskManager is a singleton, so the stick must be unregistered here or it would still be
        // listed in the next test; this runs before the base teardown.
        DiskManager::getInstance()->removeUPanInfo(kUuid);
        SystemActionsTest::TearDown();
    }

    // The stick listed by the monitor and in the mount table.
    void insertStick()
    {
        // Both are needed: the last test shows a stick that is only listed by the monitor, with an
        // empty mount table, is treated as absent.
        DiskManager::getInstance()->updateUPanInfo(sticktest::stick(kUuid, kDevice, 0));
        sticktest::setMounts({sticktest::mountLine(kDevice, 0)});
    }

    QString onStick(const QString& name, const QByteArray& content)
    {
        const QString path = stick + QLatin1Char('/') + name;
        // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_TRUE(sticktest::writeText(path, content));
        return path;
    }

    // Through the version warning, the chooser (answered with `path`) and
    // the last question (yes).
    void chooseAndConfirm(const QString& path)
    {
        // Answers are queued in order of use: the version warning, then the chooser, then the last
        // question; swapping them would hand an answer to the wrong prompt.
        prompts().expectMessage();
        prompts().expectFile(path);
        prompts().expectQuestion(true);
    }

    // The "newupdate" packages and half copies in the program folder.
    static QStringList packagesLeft()
    {
        // Hidden and System are included so dot files and broken links under a package name are
        // counted too.
        return QDir(PlatformPaths::programDir())
            .entryList({QStringLiteral("*newupdate*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    static bool sameFiles(const QString& a, const QString& b)
    {
        // cmp -s exits 0 only for identical files; a failure to start cmp gives a negative result,
        // which also reads as not the same.
        return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
    }

    QString stick;
};

TEST_F(UpdateTest, PackageIsCopiedByteIdenticalThenTheStationReboots)
{
    start(1);
    insertStick();
    // 17 bytes past 2 MiB, so the copy must also handle a final partial block.
    const QString package = onStick(QStringLiteral("app.tar.gz"), packageBytes(2 * 1024 * 1024 + 17));
    // An older package already sits at the target; the cmp below proves it was replaced, not kept.
    ASSERT_TRUE(programDir.writeFile("newupdate.tar.gz", "the previous package"));

    chooseAndConfirm(package);
    screen->SlotUpdateApp();
    // Prompts first, then the watchdog stop, flush, sync and reboot, in exactly this order.
    EXPECT_EQ(joined(log), joined(QStringList{msg(668), "file", ask(323), "StopWTD", "FLushAll", "sync", "reboot"}));
    const QString target = PlatformPaths::programPath(QStringLiteral("newupdate.tar.gz"));
    EXPECT_TRUE(sameFiles(package, target));
    // The half-copy name beside the target must be gone once the copy is complete.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".part")));

    // The chooser offered the stick, and only it.
    const QList<PromptRequest> shown = prompts().shown();
    // Every file chooser shown must have been offered the stick's mount folder and nothing else.
    for (const PromptRequest& r : shown) {
        if (r.kind == PromptKind::File) {
            EXPECT_EQ(r.choices, QStringList{stick});
        }
    }
}

TEST_F(UpdateTest, PackageKindsAreCaseSensitiveAndTheFirstRowWins)
{
    struct Case
    {
        const char* name;
        const char* target;  // empty: no package
    };
    // The kind comes from an ordered list, not from the last suffix: "a.tar.gz.zip" becomes a
    // tar.gz package, and uppercase suffixes match no kind.
    const Case cases[] = {
        {"pkg.zip", "newupdate.zip"},
        {"x.tar.xz", "newupdate.tar.xz"},
        {"both.zip.rar", "newupdate.rar"},       // ".rar" comes before ".zip"
        {"a.tar.gz.zip", "newupdate.tar.gz"},
        {"APP.TAR.GZ", ""},
        {"notes.txt", ""},
    };
    start(1);
    insertStick();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        SystemActions::releaseReboot();  // the faked reboot is over
        // Appending the name makes each row's content distinct, so a target left from an earlier
        // row cannot pass the comparison.
        const QByteArray content = packageBytes(1000) + c.name;
        const QString path = onStick(QLatin1String(c.name), content);
        chooseAndConfirm(path);
        // A refused name needs one more queued answer, for the refusal message.
        if (!*c.target)
            prompts().expectMessage();
        screen->SlotUpdateApp();
        // Checks that every queued answer was used and clears the queue, so one row's leftovers
        // cannot answer the next row's prompts.
        prompts().verifyAndReset();
        if (*c.target) {
            // mid(3) skips the three prompt entries that every row shares: the message, the
            // chooser and the last question.
            EXPECT_EQ(joined(log.mid(3)), joined(QStringList{"StopWTD", "FLushAll", "sync", "reboot"}));
            EXPECT_TRUE(sameFiles(path, PlatformPaths::programPath(QLatin1String(c.target))));
        } else {
            // Refused before the watchdog stops: the station runs on.
            EXPECT_EQ(joined(log.mid(3)), joined(QStringList{msg(690)}));
        }
    }
    // No half copy may remain under any of the kinds tried.
    for (const char* name : {"newupdate.tar.gz.part", "newupdate.zip.part", "newupdate.rar.part"})
        EXPECT_FALSE(QFileInfo::exists(PlatformPaths::programPath(QLatin1String(name))));
}

TEST_F(UpdateTest, NamesWithShellCharactersAreCopiedAsTheyAre)
{
    start(1);
    insertStick();
    // A shell would run "touch" or split the name; the copy must not.
    const QString names[] = {
        QStringLiteral("my app v2.tar.gz"),
        QStringLiteral("it's \"new\".zip"),
        QStringLiteral("a.zip;touch HACKED;.zip"),
        QStringLiteral("$(touch HACKED).tar.gz"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        log.clear();
        SystemActions::releaseReboot();  // the faked reboot is over
        const QString path = onStick(name, packageBytes(4096) + name.toUtf8());
        chooseAndConfirm(path);
        screen->SlotUpdateApp();
        prompts().verifyAndReset();
        EXPECT_EQ(joined(log.mid(3)), joined(QStringList{"StopWTD", "FLushAll", "sync", "reboot"}));
        // The expected kind follows the last suffix here: "a.zip;touch HACKED;.zip" ends in ".zip"
        // and so becomes newupdate.zip.
        const QString target = name.endsWith(QLatin1String(".zip")) ? QStringLiteral("newupdate.zip")
                                                                      : QStringLiteral("newupdate.tar.gz");
        EXPECT_TRUE(sameFiles(path, PlatformPaths::programPath(target)));
    }
    // Neither the program folder nor the stick may gain a file named HACKED.
    EXPECT_FALSE(QFileInfo::exists(PlatformPaths::programPath(QStringLiteral("HACKED"))));
    EXPECT_FALSE(QFileInfo::exists(stick + QStringLiteral("/HACKED")));
}

TEST_F(UpdateTest, FilesNotOnAMountedStickAreRefusedBeforeTheWatchdogStops)
{
    start(1);
    insertStick();
    // A valid package that lies inside the program folder, not on the stick.
    ASSERT_TRUE(programDir.writeFile("elsewhere/app.tar.gz", packageBytes(500)));
    const QString outside = programDir.filePath(QStringLiteral("elsewhere/app.tar.gz"));
    const QString link = stick + QStringLiteral("/link.tar.gz");
    // A link on the stick whose target lies outside it; its name alone looks like a package on the
    // stick.
    ASSERT_TRUE(QFile::link(outside, link));
    // The path text starts with the stick folder, but the ".." parts climb out of it.
    const QString climbing = stick + QStringLiteral("/../../elsewhere/app.tar.gz");
    // A folder with a package suffix: the right name, but not a plain file.
    ASSERT_TRUE(QDir().mkpath(stick + QStringLiteral("/folder.tar.gz")));

    const QString paths[] = {outside, link, climbing, stick + QStringLiteral("/folder.tar.gz")};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        log.clear();
        chooseAndConfirm(path);
        prompts().expectMessage();
        screen->SlotUpdateApp();
        prompts().verifyAndReset();
        // Each is refused right after the last question, with no watchdog stop, flush or reboot.
        EXPECT_EQ(joined(log), joined(QStringList{msg(668), "file", ask(323), msg(690)}));
    }

    // Listed by the monitor but gone from the mount table: no stick.
    sticktest::setMounts({});
    log.clear();
    // With no stick, the only prompt is the insert-and-retry question; answering no ends the
    // update without a chooser.
    prompts().expectQuestion(false);
    screen->SlotUpdateApp();
    EXPECT_EQ(joined(log), joined(QStringList{ask(320)}));
    EXPECT_FALSE(QFileInfo::exists(PlatformPaths::programPath(QStringLiteral("newupdate.tar.gz"))));
}

TEST_F(UpdateTest, NoStickAsksAgainUntilOneIsInserted)
{
    start(1);
    // Written before any stick is registered, so the update cannot see it until insertStick runs.
    const QString package = onStick(QStringLiteral("app.tar.gz"), packageBytes(700));
    prompts().expectQuestion(true);  // insert and retry
    prompts().expectQuestion(true);
    int asked = 0;
    // The second question finds the stick put in meanwhile.
    struct Inserting : public PromptHook
    {
        PromptHook* next = nullptr;
        std::function<void()> onAsk;
        PromptAnswer prompt(const PromptRequest& r) override
        {
            if (r.kind == PromptKind::Question && onAsk)
                onAsk();
            return next->prompt(r);
        }
    } inserting;
    inserting.next = &loggingPrompts;
    inserting.onAsk = [&] {
        // Trace: the first question does nothing here and is answered yes, so the retry finds no
        // stick and asks again; the second question inserts it, so its retry reaches the message
        // and chooser.
        if (++asked == 2)
            insertStick();
    };
    // The hook forwards to loggingPrompts, so the recorded log stays complete.
    PromptHook::install(&inserting);
    prompts().expectMessage();
    // An empty answer cancels the chooser, so no last question is queued and nothing is copied.
    prompts().expectFile(QString());  // cancelled in the chooser
    screen->SlotUpdateApp();
    // inserting lives on this stack frame, so the logging hook must be put back before it goes out
    // of scope.
    PromptHook::install(&loggingPrompts);
    EXPECT_EQ(joined(log), joined(QStringList{ask(320), ask(320), msg(668), "file"}));
    EXPECT_FALSE(QFileInfo::exists(PlatformPaths::programPath(QStringLiteral("newupdate.tar.gz"))));
    Q_UNUSED(package);
}

TEST_F(UpdateTest, LoginFilesGoOnlyUnderTheTestRootAndOnlyAsPlainFiles)
{
    start(1);
    insertStick();
    QFile hostPasswd(QStringLiteral("/etc/passwd"));
    // The host file's bytes, or empty when unreadable, to prove at the end that the update wrote
    // only under PlatformPaths.
    const QByteArray hostBefore = hostPasswd.open(QIODevice::ReadOnly) ? hostPasswd.readAll() : QByteArray();
    hostPasswd.close();
    // PlatformPaths::path maps a system path to the place the update uses for it; the copies are
    // checked there, not on the host.
    const QString wants = PlatformPaths::path(QStringLiteral("/etc/systemd/system/getty.target.wants"));
    ASSERT_TRUE(QDir().mkpath(wants));
    ASSERT_TRUE(programDir.writeFile("user@example.com", "[Service]\nExecStart=-/sbin/agetty\n"));
    ASSERT_TRUE(programDir.writeFile("passwd", "root::0:0:root:/root:/bin/sh\n"));

    const QString package = onStick(QStringLiteral("app.tar.gz"), packageBytes(900));
    chooseAndConfirm(package);
    screen->SlotUpdateApp();
    prompts().verifyAndReset();
    EXPECT_EQ(joined(log.mid(3)), joined(QStringList{"StopWTD", "FLushAll", "sync", "reboot"}));
    // The shipped passwd and login unit in the program folder are installed into the mapped /etc
    // paths.
    EXPECT_TRUE(sameFiles(programDir.filePath("passwd"), PlatformPaths::path("/etc/passwd")));
    EXPECT_TRUE(sameFiles(programDir.filePath("user@example.com"), wants + "/user@example.com"));

    // A link in place of "passwd": refused, shown, no reboot.
    ASSERT_TRUE(QFile::remove(programDir.filePath("passwd")));
    ASSERT_TRUE(programDir.writeFile("root/other", "evil::0:0::/:/bin/sh\n"));
    // passwd is now a link to another file instead of a plain file.
    ASSERT_TRUE(QFile::link(programDir.filePath("root/other"), programDir.filePath("passwd")));
    log.clear();
    SystemActions::releaseReboot();  // the faked reboot is over
    chooseAndConfirm(package);
    prompts().expectMessage();
    screen->SlotUpdateApp();
    prompts().verifyAndReset();
    // This refusal comes only after the watchdog stop, so it takes the failure path: a message and
    // no reboot.
    EXPECT_EQ(joined(log.mid(3)), joined(QStringList{"StopWTD", msg(691)}));
    EXPECT_EQ(packagesLeft(), QStringList()) << "nothing for the next start to install";
    QFile stored(PlatformPaths::path("/etc/passwd"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The file installed by the first run is kept, not replaced through the link.
    EXPECT_EQ(stored.readAll(), QByteArray("root::0:0:root:/root:/bin/sh\n"));

    QFile hostAfter(QStringLiteral("/etc/passwd"));
    const QByteArray after = hostAfter.open(QIODevice::ReadOnly) ? hostAfter.readAll() : QByteArray();
    // The host's real /etc/passwd is unchanged.
    EXPECT_EQ(after, hostBefore);
}

// Any failure after the watchdog stopped: the message, no reboot, and no
// package of any kind left for the next start, whole or half copied.
TEST_F(UpdateTest, FailedUpdateLeavesNothingArmed)
{
    struct Case
    {
        const char* name;
        std::function<void(const qntest::TempProgramDir&)> arrange;
        // The behaviour handed to FlushStandIn while the update runs.
        qntest::FlushStandIn::Action flush;
    };
    start(1);
    insertStick();
    const QString package = onStick(QStringLiteral("app.tar.gz"), packageBytes(70000));
    const QString wants = PlatformPaths::path(QStringLiteral("/etc/systemd/system/getty.target.wants"));
    ASSERT_TRUE(QDir().mkpath(wants));
    const QString passwd = PlatformPaths::path(QStringLiteral("/etc/passwd"));
    const QString program = PlatformPaths::programDir();

    const Case cases[] = {
        {"login file a link",
         [&](const qntest::TempProgramDir& dir) {
             ASSERT_TRUE(dir.writeFile("user@example.com", "[Service]\n"));
             ASSERT_TRUE(dir.writeFile("root/other", "evil::0:0::/:/bin/sh\n"));
             ASSERT_TRUE(QFile::link(dir.filePath("root/other"), dir.filePath("passwd")));
         },
         nullptr},
        {"login file not writable in place",
         [&](const qntest::TempProgramDir& dir) {
             ASSERT_TRUE(dir.writeFile("user@example.com", "[Service]\n"));
             ASSERT_TRUE(dir.writeFile("passwd", "root::0:0:root:/root:/bin/sh\n"));
             // A folder that holds something cannot be replaced by a file.
             ASSERT_TRUE(QDir().mkpath(passwd + QStringLiteral("/keep")));
         },
         nullptr},
        {"program folder not writable",
         [&](const qntest::TempProgramDir& dir) {
             ASSERT_TRUE(dir.writeFile("blocker", "a file, no folder"));
             // The program folder now lies under a plain file, so it cannot be created or written.
             PlatformPaths::setProgramDir(dir.filePath("blocker/bin"));
         },
         nullptr},
        {"read back differs", [](const qntest::TempProgramDir&) {},
         [](int fd, const QString& path) { return !path.contains(QLatin1String("newupdate")) || qntest::spoilByte(fd, 1000); }},
        {"the package does not reach the disk", [](const qntest::TempProgramDir&) {},
         [](int, const QString& path) { return !path.contains(QLatin1String("newupdate")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A package of an earlier try waits under another kind's name.
        ASSERT_TRUE(programDir.writeFile("newupdate.zip", "an older package"));
        ASSERT_TRUE(programDir.writeFile("newupdate.tar.gz.part", "an older half copy"));
        c.arrange(programDir);
        log.clear();
        chooseAndConfirm(package);
        prompts().expectMessage();
        {
            qntest::FlushStandIn flush(c.flush);
            screen->SlotUpdateApp();
        }
        prompts().verifyAndReset();
        EXPECT_EQ(joined(log.mid(3)), joined(QStringList{"StopWTD", msg(691)}));
        EXPECT_EQ(packagesLeft(), QStringList()) << "in the program folder the update used";
        // Undoes the changed program folder from the "program folder not writable" row.
        PlatformPaths::setProgramDir(program);
        // Tidy for the next row.
        for (const char* name : {"user@example.com", "passwd", "root/other", "blocker", "newupdate.zip",
                                 "newupdate.tar.gz.part"})
            QFile::remove(programDir.filePath(name));
        // Removes the passwd folder made by the second row, along with anything left at that path.
        QDir(passwd).removeRecursively();
    }
}

// "/etc/passwd" decides who can log in after the reboot: it is the old file
// or the whole new one, and keeps the mode it had, whatever the shipped
// file's mode. The getty unit logs in with it: it is new only with it.
TEST_F(UpdateTest, PasswdIsTheOldFileOrTheWholeNewOneWithItsOldMode)
{
    start(1);
    insertStick();
    const QString package = onStick(QStringLiteral("app.tar.gz"), packageBytes(3000));
    const QString wants = PlatformPaths::path(QStringLiteral("/etc/systemd/system/getty.target.wants"));
    ASSERT_TRUE(QDir().mkpath(wants));
    const QString passwd = PlatformPaths::path(QStringLiteral("/etc/passwd"));
    const QByteArray old = "root:x:0:0:root:/root:/bin/sh\n";
    ASSERT_TRUE(sticktest::writeText(passwd, old));
    // The installed file starts at mode 0644; the shipped one gets 0666, so the kept mode cannot
    // come from it.
    ASSERT_EQ(::chmod(QFile::encodeName(passwd).constData(), 0644), 0);
    const QByteArray shipped = "root::0:0:root:/root:/bin/sh\nop::1000:1000::/home/op:/bin/sh\n";
    const QString unit = wants + QStringLiteral("/user@example.com");
    const QByteArray oldUnit = "[Service]\nExecStart=-/sbin/agetty\n";
    ASSERT_TRUE(sticktest::writeText(unit, oldUnit));
    const QByteArray shippedUnit = "[Service]\nExecStart=-/sbin/agetty --autologin op\n";
    ASSERT_TRUE(programDir.writeFile("user@example.com", shippedUnit));
    ASSERT_TRUE(programDir.writeFile("passwd", shipped));
    ASSERT_EQ(::chmod(QFile::encodeName(programDir.filePath("passwd")).constData(), 0666), 0);
    // A missing file reads as "<missing>", so it cannot be confused with an empty file.
    const auto content = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    const auto mode = [](const QString& path) {
        struct stat info;
        // Masks off the file type, leaving the permission and set-id/sticky bits; -1 if stat
        // fails.
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };

    // Only the copy of "passwd" reads back other bytes.
    log.clear();
    chooseAndConfirm(package);
    prompts().expectMessage();
    {
        qntest::FlushStandIn flush([](int fd, const QString& path) {
            // Every path whose file name contains "passwd" gets its byte at offset 3 spoiled,
            // including any temporary beside the target.
            return !QFileInfo(path).fileName().contains(QLatin1String("passwd")) || qntest::spoilByte(fd, 3);
        });
        screen->SlotUpdateApp();
    }
    prompts().verifyAndReset();
    EXPECT_EQ(joined(log.mid(3)), joined(QStringList{"StopWTD", msg(691)}));
    EXPECT_EQ(content(passwd), old);
    EXPECT_EQ(mode(passwd), 0644);
    EXPECT_EQ(content(unit), oldUnit) << "the unit is new only with the new passwd";
    // Only passwd may remain in /etc; a temporary copy left there would show up here.
    EXPECT_EQ(QDir(PlatformPaths::path(QStringLiteral("/etc"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{"passwd"})
        << "no temporary left beside it";
    // The unit folder likewise holds only the old unit.
    EXPECT_EQ(QDir(wants).entryList(QDir::Files | QDir::Hidden), QStringList{"user@example.com"});
    EXPECT_EQ(packagesLeft(), QStringList());

    // Without the fault it is the whole new file, with the old file's mode.
    log.clear();
    chooseAndConfirm(package);
    screen->SlotUpdateApp();
    prompts().verifyAndReset();
    EXPECT_EQ(joined(log.mid(3)), joined(QStringList{"StopWTD", "FLushAll", "sync", "reboot"}));
    EXPECT_EQ(content(passwd), shipped);
    EXPECT_EQ(mode(passwd), 0644);
    EXPECT_EQ(content(unit), shippedUnit);
}

// Whoever arms the next start's package, the stick update or the factory
// reset, it is the only one left: older packages of every kind go, so the
// next start cannot install one of them beside it or instead. One that
// cannot go stops the action: none armed, no reboot.
TEST_F(UpdateTest, ArmingLeavesOnlyItsOwnPackage)
{
    start(1);
    insertStick();
    const QByteArray update = packageBytes(40000);
    const QString onTheStick = onStick(QStringLiteral("app.tar.gz"), update);
    const QByteArray factory = packageBytes(30000) + "factory";
    // The package the factory reset arms, kept in the program folder's paraGroup/default folder.
    ASSERT_TRUE(programDir.writeFile("paraGroup/default/20clearsh.tar.gz", factory));
    struct Case
    {
        const char* name;
        QAbstractButton* button;
        // The log entries each action records before the flush, sync and reboot that both share.
        QStringList asked;  // up to the act
        QByteArray armed;
    };
    const Case cases[] = {
        {"update from a stick", screen->btnUpdateApp, {msg(668), "file", ask(323), "StopWTD"}, update},
        {"factory reset", screen->btnRestoreFactorySet, {ask(551) + QStringLiteral("?")}, factory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One older entry for each kind, plus a half copy, all of which must go.
        for (const char* older : {"newupdate.zip", "newupdate.rar", "newupdate.tar.xz", "newupdate.tar.gz",
                                  "newupdate.zip.part"})
            ASSERT_TRUE(programDir.writeFile(older, QByteArray("an older package ") + older));
        log.clear();
        if (c.button == screen->btnUpdateApp)
            chooseAndConfirm(onTheStick);
        else
            prompts().expectQuestion(true);
        c.button->click();
        prompts().verifyAndReset();
        EXPECT_EQ(joined(log), joined(c.asked + QStringList{"FLushAll", "sync", "reboot"}));
        // Only the freshly armed package remains, holding this action's bytes.
        EXPECT_EQ(packagesLeft(), QStringList{"newupdate.tar.gz"});
        EXPECT_EQ(programDir.readFile(QStringLiteral("newupdate.tar.gz")), c.armed);
        // The stand-in reboot returns: the station of the next act has not
        // claimed one yet.
        SystemActions::releaseReboot();

        // An older package that cannot go: nothing armed, nothing restarts.
        ASSERT_TRUE(programDir.writeFile("newupdate.rar/keep", "a folder in the way"));
        ASSERT_TRUE(programDir.writeFile("newupdate.zip", "an older package"));
        log.clear();
        if (c.button == screen->btnUpdateApp)
            chooseAndConfirm(onTheStick);
        else
            prompts().expectQuestion(true);
        prompts().expectMessage();
        c.button->click();
        prompts().verifyAndReset();
        EXPECT_EQ(joined(log), joined(c.asked + QStringList{msg(691)}));
        // The non-empty folder stays, and the package this action would arm is not there.
        EXPECT_EQ(packagesLeft(), QStringList{"newupdate.rar"}) << "only the folder that could not go";
        // Cleared so the next case starts with only the older files it writes itself.
        ASSERT_TRUE(QDir(programDir.filePath("newupdate.rar")).removeRecursively());
    }
}

}  // namespace
