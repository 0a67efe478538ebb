// The project routes: the list of groups a client may switch to, and the
// switch itself, staged and checked before anything in the program folder is
// replaced, then reboot.
#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QMutexLocker>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include "factorydefaults.h"
#include "fakerecordsink.h"
#include "fakewindow.h"
#include "globals.h"
#include "networkapi_projectname.h"
#include "networkapi_server.h"
#include "paragroupcopy.h"
#include "rawhttpclient.h"
#include "systemactions.h"
#include "testsupport.h"
#include "textrows.h"
#include "windowroles.h"
#include "wizardpara.h"

using qntest::RawHttpClient;
using qntest::RawHttpResponse;

namespace {


// Builds the exact raw HTTP/1.1 reply the server is expected to send for a text answer.
// Content-Length is the byte size of the body, so multibyte characters in the text count by their
// bytes. Replies are compared byte for byte, so header order and spelling must match the server's
// exactly.
QByteArray plain(int status, const char* reason, const char* text)
{
    const QByteArray body(text);
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// The body goes out as given, so malformed or oddly typed JSON can be sent to the change route.
QByteArray changeRequest(const QByteArray& body)
{
    return RawHttpClient::post("/v18/http/change_project", "application/json", body);
}

// Exit code and standard output of a checking tool run in `folder`.
QPair<int, QByteArray> run(const QString& folder, const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Waits at most 20 s. A tool that does not finish in time, or that never starts, yields -1
    // with empty output, so the caller's assertion fails instead of hanging.
    if (!process.waitForFinished(20000))
        return {-1, QByteArray()};
    return {process.exitCode(), process.readAllStandardOutput()};
}

// Each row names a case, a candidate project name and the verdict expected from
// projectname::check.
TEST(ProjectName, CheckTable)
{
    struct Case
    {
        const char* row;
        QString name;
        projectname::Check expected;
    };
    using C = projectname::Check;
    // The length limit sits between 64 and 65 characters, and a name that is too long is reported
    // as BadFormat, not as a separate verdict. Only ASCII letters, digits, '-' and '_' pass, so a
    // dotted folder such as "mould.rev" can never be chosen.
    const Case cases[] = {
        {"letters, digits, - and _", QStringLiteral("Line_A-2"), C::Ok},
        {"the factory group", QStringLiteral("default"), C::Ok},
        {"64 characters", QString(64, QLatin1Char('a')), C::Ok},
        {"empty", QString(), C::Empty},
        {"65 characters", QString(65, QLatin1Char('a')), C::BadFormat},
        {"300 characters", QString(300, QLatin1Char('a')), C::BadFormat},
        {"climbs out", QStringLiteral("../x"), C::BadFormat},
        {"dot", QStringLiteral("mould.rev"), C::BadFormat},
        {"blank", QStringLiteral("Line A"), C::BadFormat},
        {"slash", QStringLiteral("a/b"), C::BadFormat},
        {"shell", QStringLiteral("$(reboot)"), C::BadFormat},
        {"wildcard", QStringLiteral("*"), C::BadFormat},
        {"NUL inside", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), C::BadFormat},
        {"non-ASCII letter", QStringLiteral("产品"), C::BadFormat},
        {"full-width letter", QStringLiteral("Ａ"), C::BadFormat},
    };
    // The row label is streamed into the failure message, so a failing row identifies itself.
    for (const Case& c : cases)
        EXPECT_EQ(projectname::check(c.name), c.expected) << c.row;
}

// fromBody yields a name only when the key is exactly "change_project" (case matters) and its
// value is a JSON string. Numbers, null, arrays and objects all give an empty QString, which check
// then reports as Empty.
TEST(ProjectName, BodyTable)
{
    struct Case
    {
        const char* body;
        QString expected;
    };
    const Case cases[] = {
        {R"({"change_project":"Line_A"})", QStringLiteral("Line_A")},
        {R"({})", QString()},
        {R"({"change_project":5})", QString()},
        {R"({"change_project":null})", QString()},
        {R"({"change_project":["Line_A"]})", QString()},
        {R"({"change_project":{"a":"b"}})", QString()},
        {R"({"Change_Project":"Line_A"})", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(projectname::fromBody(QJsonDocument::fromJson(c.body).object()), c.expected) << c.body;
}

// offered keeps the input order and drops every name check refuses. It also drops the lowercase
// "default", though check accepts it, while "Default" stays, so that exclusion is case-sensitive.
TEST(ProjectName, OfferedAreExactlyTheAcceptedNamesInListedOrder)
{
    const QStringList folders{"alpha", "default", "Default", "line-b", "Line_A", "mould.rev", "a b",
                              QString(65, QLatin1Char('x')), "Zeta"};
    const QStringList offered = projectname::offered(folders);
    EXPECT_EQ(offered, (QStringList{"alpha", "Default", "line-b", "Line_A", "Zeta"}));
    // Every offered name must also pass check on its own.
    for (const QString& name : offered)
        EXPECT_EQ(projectname::check(name), projectname::Check::Ok) << name.toStdString();
}

class ProjectRoutes : public qntest::ProgramDirTest
{
protected:
    // Each global is saved before it is overwritten, so TearDown can put it back for the tests
    // that follow.
    void SetUp() override
    {
        previousDeviceId = gDeviceID;
        gDeviceID = QStringLiteral("DEV-7");
        previousPara = gpWPara;
        gpWPara = &live;
        previousCameras = numCamera;
        previousDetections = gDNum;
        numCamera = 2;
        gDNum = 1;
        // Clears recorded system actions so a sync or reboot left by an earlier test does not leak
        // into this one.
        qntest::actions().reset();
        WindowRoles::install(&window);
        // The text row is indexed as row * kLanguages + language. With gLan set to 0, the server
        // picks this entry. Replacing it with "参数组还原为%1" makes record text predictable: switching
        // to Line_A gives "参数组还原为Line_A".
        previousText = gaLanStr[textrow::kGroupRestored * kLanguages + 0];
        previousLan = gLan;
        gaLanStr[textrow::kGroupRestored * kLanguages + 0] = QStringLiteral("参数组还原为%1");
        gLan = 0;
        // A free port of 0 means none was found, and ASSERT stops the setup.
        port = qntest::freeTcpPort();
        ASSERT_NE(port, 0);

        // The program folder's own settings and two camera template folders sit at the root.
        // Switchable groups live under paraGroup, next to a dotted folder whose name check
        // refuses.
        write("PARAM.db", "settings in use");
        write("cammer11/template0.bmp", "in use 11");
        write("cammer21/template0.bmp", "in use 21");
        writeGroup("default", "factory settings");
        writeGroup("Line_A", "line a settings");
        writeGroup("line-b", "line b settings");
        write("paraGroup/mould.rev/PARAM.db", "dotted");
        // SaveAddFile persists the index. After a switch, sysadd.txt is expected to hold the new
        // index followed by a newline.
        live.groupIndex = 2;  // "line-b"
        live.SaveAddFile();
    }
    void TearDown() override
    {
        WindowRoles::release(&window);
        gaLanStr[textrow::kGroupRestored * kLanguages + 0] = previousText;
        gLan = previousLan;
        gpWPara = previousPara;
        gDeviceID = previousDeviceId;
        numCamera = previousCameras;
        gDNum = previousDetections;
        qntest::actions().reset();
    }

    // Parent folders are created first. An ASSERT inside a helper returns only from the helper,
    // not from the calling test.
    void write(const QString& relative, const QByteArray& content)
    {
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QFileInfo(relative).path()));
        ASSERT_TRUE(programDir.writeFile(relative, content)) << relative.toStdString();
    }
    // Each group's cammer21 holds only a nested sub/shape.txt, while the root's cammer21 holds
    // template0.bmp. After a switch the root folder must match the group exactly, so the old file
    // has to be gone and the copy must recurse.
    void writeGroup(const QString& name, const QByteArray& settings)
    {
        write(QStringLiteral("paraGroup/%1/PARAM.db").arg(name), settings);
        write(QStringLiteral("paraGroup/%1/cammer11/template0.bmp").arg(name), "group " + name.toUtf8());
        write(QStringLiteral("paraGroup/%1/cammer21/sub/shape.txt").arg(name), name.toUtf8());
    }
    // Every file of the program folder with its content, links as their targets.
    QMap<QString, QByteArray> tree() const
    {
        // Snapshot of the whole program folder, compared before and after a request to prove
        // nothing changed.
        QMap<QString, QByteArray> files;
        // Hidden entries are included so leftovers with dotted names also change the snapshot.
        // Symlinked folders are not followed, because FollowSymlinks is not set.
        QDirIterator it(programDir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            const QString relative = QDir(programDir.path()).relativeFilePath(info.filePath());
            // A link is recorded by its target rather than its contents. Folders get a trailing
            // '/' entry so that empty ones count too.
            if (info.isSymLink())
                files.insert(relative, "-> " + info.symLinkTarget().toUtf8());
            else if (info.isFile())
                files.insert(relative, programDir.readFile(relative));
            else
                files.insert(relative + '/', QByteArray());
        }
        return files;
    }
    HttpBusiness_MG_Config config() const
    {
        // The server binds to the loopback address on the port chosen in SetUp.
        return HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                      HttpBusiness_MG::defaultCacheFolder()};
    }

    QString previousDeviceId;
    QString previousText;
    int previousLan = 0;
    WizardPara* previousPara = nullptr;
    int previousCameras = 0;
    int previousDetections = 0;
    // Installed as gpWPara, so the server reads and updates this object's groupIndex.
    WizardPara live;
    qntest::FakeMainWindow window;
    qntest::FakeRecordSink records;
    qntest::FakeNetworkHub hub;
    quint16 port = 0;
};

}  // namespace

// No groupIndex is changed here, so cur_project comes from the index 2 set in SetUp.
TEST_F(ProjectRoutes, ListOffersTheAcceptedGroupsIgnoringCaseWithTheCurrentOne)
{
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    // No event loop here: the route answers on the worker thread.
    const RawHttpResponse r =
        RawHttpClient::exchange(port, RawHttpClient::get("/v18/http/get_project_list"));
    // Folded case, "line-b" comes before "line_a": "-" sorts before "_".
    const QByteArray body =
        R"({"code":0,"msg":"OK","result":{"cur_project":"line-b","project_list":["line-b","Line_A"]}})";
    // Device-ID echoes the gDeviceID set in SetUp.
    EXPECT_EQ(r.raw, "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Methods: *\r\n"
                     "Access-Control-Allow-Origin: *\r\nContent-Type: application/json\r\n"
                     "Device-ID: DEV-7\r\nUser-Agent: qntest\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

TEST_F(ProjectRoutes, RefusalsTableChangesNothing)
{
    // The folder exists on disk, but its blank makes the name fail the format check before any
    // existence lookup.
    write("paraGroup/Line A/PARAM.db", "blank in the name");
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    // Taken after init, so anything init writes is not counted as a change.
    const QMap<QString, QByteArray> before = tree();
    struct Case
    {
        QByteArray body;
        const char* text;
    };
    // Non-string values fall into the empty case. "Line_a" and "LINE_A" are refused as absent, so
    // the existence lookup is case-sensitive even though the list folds case.
    const Case cases[] = {
        {R"({})", "工程名为空！"},
        {R"({"change_project":""})", "工程名为空！"},
        {R"({"change_project":5})", "工程名为空！"},
        {R"({"change_project":null})", "工程名为空！"},
        {R"({"change_project":"../x"})", "工程名格式错误！"},
        {R"({"change_project":"../../paraGroup/Line_A"})", "工程名格式错误！"},
        {R"({"change_project":"mould.rev"})", "工程名格式错误！"},
        {R"({"change_project":"Line A"})", "工程名格式错误！"},
        {R"x({"change_project":"$(reboot)"})x", "工程名格式错误！"},
        {R"({"change_project":"Line_A\u0000"})", "工程名格式错误！"},
        {"{\"change_project\":\"" + QByteArray(300, 'a') + "\"}", "工程名格式错误！"},
        {R"({"change_project":"Line_a"})", "需要切换的工程不存在！"},
        {R"({"change_project":"LINE_A"})", "需要切换的工程不存在！"},
        {R"({"change_project":"nothing"})", "需要切换的工程不存在！"},
    };
    for (const Case& c : cases) {
        const RawHttpResponse r = RawHttpClient::exchangeServed(port, changeRequest(c.body));
        EXPECT_EQ(r.raw, plain(403, "Forbidden", c.text)) << c.body.constData();
    }
    // A refusal leaves no trace: no file changes, no sync or reboot, no flush, no record, and the
    // index is still 2.
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
    EXPECT_FALSE(window.calls().contains("FLushAll"));
    EXPECT_TRUE(records.records().isEmpty());
    EXPECT_EQ(live.groupIndex, 2);
}

TEST_F(ProjectRoutes, SwitchCopiesTheGroupStoresItsIndexAndReboots)
{
    struct Case
    {
        const char* name;
        int index;  // character-code order: Line_A, default, line-b, mould.rev
    };
    // The indexes follow the order given in the comment above: Line_A is 0 and default is 1.
    for (const Case& c : {Case{"Line_A", 0}, Case{"default", 1}}) {
        SCOPED_TRACE(c.name);
        // The previous case replaced these files and the index, so they are rewritten to the same
        // starting state each time.
        write("PARAM.db", "settings in use");
        write("cammer11/template0.bmp", "in use 11");
        write("cammer21/template0.bmp", "in use 21");
        live.groupIndex = 2;
        live.SaveAddFile();
        qntest::actions().reset();
        // As after the reboot of the case before.
        SystemActions::releaseReboot();
        // Records and flushes accumulate across cases in the same fixture, so only the increase is
        // checked.
        const int recordsBefore = records.records().size();
        const int flushesBefore = window.calls().count("FLushAll");
        const QString name = QString::fromLatin1(c.name);

        NetWorkApi_Server server(config(), &hub);
        ASSERT_TRUE(server.init());
        const RawHttpResponse r =
            RawHttpClient::exchangeServed(port, changeRequest(R"({"change_project":")" + QByteArray(c.name) + "\"}"));
        EXPECT_EQ(r.raw, plain(200, "OK", "切换成功，正在重启中！"));

        QString error;
        EXPECT_EQ(programDir.readFile("PARAM.db"), programDir.readFile("paraGroup/" + name + "/PARAM.db"));
        // The comparison covers the whole nested cammer21 tree. Any file left over from the live
        // folder makes it fail.
        EXPECT_TRUE(paragroup::sameTree(programDir.filePath("paraGroup/" + name + "/cammer21"),
                                        programDir.filePath("cammer21"), &error))
            << error.toStdString();
        EXPECT_EQ(programDir.readFile("cammer11/template0.bmp"), "group " + name.toUtf8());
        // The staging folder must be removed once the switch succeeds.
        EXPECT_FALSE(QFileInfo::exists(programDir.filePath(paragroup::kStagingFolder)));
        EXPECT_EQ(live.groupIndex, c.index);
        EXPECT_EQ(programDir.readFile("sysadd.txt"), QByteArray::number(c.index) + '\n');
        EXPECT_EQ(live.getCurGroupName(), name);
        // Order matters here: sync is expected before reboot.
        EXPECT_EQ(qntest::actions().actions(), (QStringList{"sync", "reboot"}));
        EXPECT_EQ(window.calls().count("FLushAll"), flushesBefore + 1);
        ASSERT_EQ(records.records().size(), recordsBefore + 1);
        // The record text comes from the row set in SetUp, with %1 replaced by the group name.
        EXPECT_EQ(records.records().last().text, QStringLiteral("参数组还原为") + name);
        EXPECT_EQ(records.records().last().type, QStringLiteral("operate"));
    }
}

TEST_F(ProjectRoutes, TwoSwitchesAtOnceSwapAndRebootOnce)
{
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    // This thread serves no events yet: the first switch waits for it while
    // the second arrives.
    auto first = std::async(std::launch::async, [this] {
        return RawHttpClient::exchange(port, changeRequest(R"({"change_project":"Line_A"})"));
    });
    // A route's URL stays in list_workingurl while its task is in progress, and the list is read
    // under the reactor's own mutex.
    auto marked = [&] {
        QMutexLocker lock(&server.reactor->mutex_queue);
        return server.reactor->list_workingurl.contains(QStringLiteral("/v18/http/change_project"));
    };
    // Polls for up to about 5 s in 1 ms steps until the first switch is in progress.
    for (int i = 0; i < 5000 && !marked(); ++i)
        QThread::msleep(1);
    auto second = std::async(std::launch::async, [this] {
        return RawHttpClient::exchange(port, changeRequest(R"({"change_project":"default"})"));
    });
    // The second request must be answered while this thread still runs no events, so the busy
    // refusal does not wait on the first switch.
    EXPECT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "refused at once";
    const auto done = [](std::future<RawHttpResponse>& f) {
        return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    };
    // Events are pumped for up to 20 s so the first switch can finish.
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 20000;
    while (!(done(first) && done(second)) && QDateTime::currentMSecsSinceEpoch() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    ASSERT_TRUE(done(first) && done(second));
    // Runs any events still queued after both answers arrived, before the outcome is checked.
    QCoreApplication::processEvents();
    const QByteArray busy = plain(503, "Service Unavailable", "The previous same url task has not been completed.");
    EXPECT_EQ(first.get().raw, plain(200, "OK", "切换成功，正在重启中！"));
    EXPECT_EQ(second.get().raw, busy);

    // Once the first is answered the station is on its way to the reboot: a
    // later switch is refused the same way.
    EXPECT_EQ(RawHttpClient::exchangeServed(port, changeRequest(R"({"change_project":"default"})")).raw, busy);

    // Only the first switch took effect: Line_A's settings, index 0, one sync and reboot, one
    // flush and one record.
    EXPECT_EQ(programDir.readFile("PARAM.db"), programDir.readFile("paraGroup/Line_A/PARAM.db"));
    EXPECT_EQ(live.groupIndex, 0);
    EXPECT_EQ(qntest::actions().actions(), (QStringList{"sync", "reboot"}));
    EXPECT_EQ(window.calls().count("FLushAll"), 1);
    EXPECT_EQ(records.records().size(), 1);
}

TEST_F(ProjectRoutes, FailedCopyAnswers500AndChangesNothing)
{
    struct Case
    {
        const char* row;
        std::function<void()> spoil;
    };
    // The first case makes the copy fail for a missing file. The second adds a symlink inside the
    // group that points outside it.
    const Case cases[] = {
        {"group without PARAM.db",
         [this] { ASSERT_TRUE(QFile::remove(programDir.filePath("paraGroup/Line_A/PARAM.db"))); }},
        {"template folder links out of the group",
         [this] {
             write("outside/secret.txt", "outside");
             ASSERT_TRUE(QFile::link(programDir.filePath("outside"),
                                     programDir.filePath("paraGroup/Line_A/cammer21/sub/out")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Rewriting the group restores the PARAM.db that the first case removes.
        writeGroup("Line_A", "line a settings");
        c.spoil();
        qntest::actions().reset();

        NetWorkApi_Server server(config(), &hub);
        ASSERT_TRUE(server.init());
        // The snapshot is taken after spoiling, so the link itself is part of the unchanged state.
        const QMap<QString, QByteArray> before = tree();
        const RawHttpResponse r = RawHttpClient::exchangeServed(port, changeRequest(R"({"change_project":"Line_A"})"));
        EXPECT_EQ(r.raw, plain(500, "Internal Server Error", "切换工程失败！"));
        EXPECT_EQ(tree(), before);
        EXPECT_TRUE(qntest::actions().actions().isEmpty());
        EXPECT_FALSE(window.calls().contains("FLushAll"));
        EXPECT_TRUE(records.records().isEmpty());
        EXPECT_EQ(live.groupIndex, 2);
        // The link is removed by hand, because writeGroup does not touch it. The "outside" folder
        // stays.
        QFile::remove(programDir.filePath("paraGroup/Line_A/cammer21/sub/out"));
    }
}

// The switch has the window settle the template writes of the group in use
// before it replaces anything. When the window cannot (a template file
// still being written past its bound) the switch fails as a failed copy
// does, and the restart stays free for another change.
TEST_F(ProjectRoutes, TheSwitchSettlesTheTemplateWritesBeforeItReplacesAnything)
{
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    QByteArrayList settingsAtSettle;
    // Captures the live PARAM.db at every settle call. Old content at that moment shows the settle
    // ran before any replacement.
    window.setCallObserver([&](const QString& call) {
        if (call == QLatin1String("settleTemplateWrites"))
            settingsAtSettle << programDir.readFile("PARAM.db");
    });

    window.setTemplateWritesSettle(false);
    const QMap<QString, QByteArray> before = tree();
    EXPECT_EQ(RawHttpClient::exchangeServed(port, changeRequest(R"({"change_project":"Line_A"})")).raw,
              plain(500, "Internal Server Error", "切换工程失败！"));
    // Settle was attempted exactly once, and the live settings were still intact.
    EXPECT_EQ(settingsAtSettle, QByteArrayList{"settings in use"});
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
    EXPECT_FALSE(window.calls().contains("FLushAll"));
    EXPECT_TRUE(records.records().isEmpty());
    EXPECT_EQ(live.groupIndex, 2);
    // After the failure no reboot is pending, so a later change can still proceed.
    EXPECT_FALSE(SystemActions::rebootPending());

    window.setTemplateWritesSettle(true);
    EXPECT_EQ(RawHttpClient::exchangeServed(port, changeRequest(R"({"change_project":"Line_A"})")).raw,
              plain(200, "OK", "切换成功，正在重启中！"));
    // The second settle also saw the old settings, so on success the settle still precedes the
    // copy.
    EXPECT_EQ(settingsAtSettle, (QByteArrayList{"settings in use", "settings in use"}));
    EXPECT_EQ(programDir.readFile("PARAM.db"), QByteArray("line a settings"));
    // Filtering keeps only these two call names. The flush comes after both settles, and only
    // once.
    EXPECT_EQ(window.calls().filter(QRegularExpression(QStringLiteral("^(settleTemplateWrites|FLushAll)$"))),
              (QStringList{"settleTemplateWrites", "settleTemplateWrites", "FLushAll"}));
    EXPECT_EQ(qntest::actions().actions(), (QStringList{"sync", "reboot"}));
    // The observer captures locals by reference, and the window outlives this body, so it is
    // cleared here.
    window.setCallObserver(nullptr);
}

TEST_F(ProjectRoutes, BothRoutesAreRefusedWhileTheApiIsOff)
{
    hub.setApiEnabled(false);
    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const QMap<QString, QByteArray> before = tree();
    // With the API off, both routes give the same 403 text, and the change route alters nothing.
    for (const QByteArray& request :
         {RawHttpClient::get("/v18/http/get_project_list"), changeRequest(R"({"change_project":"Line_A"})")}) {
        const RawHttpResponse r = RawHttpClient::exchangeServed(port, request);
        EXPECT_EQ(r.raw, plain(403, "Forbidden", "未启用API服务"));
    }
    EXPECT_EQ(tree(), before);
    EXPECT_TRUE(qntest::actions().actions().isEmpty());
}

TEST_F(ProjectRoutes, FactoryDatabasesOfTheGroupReplaceThoseInUse)
{
    // The generator's factory group, a group made from it with a marked row,
    // and the program folder's own databases from the same generator.
    const QString program = programDir.path();
    // Both placeholder databases are removed before layOutProgramFolder fills the folder with
    // generated ones.
    ASSERT_TRUE(QFile::remove(programDir.filePath("PARAM.db")));
    ASSERT_TRUE(QFile::remove(programDir.filePath("paraGroup/default/PARAM.db")));
    QString error;
    ASSERT_TRUE(FactoryDefaults::layOutProgramFolder(program, &error)) << error.toStdString();
    ASSERT_TRUE(QDir(program).mkpath("paraGroup/Line_C/cammer11/sub"));
    // Line_C starts as a copy of the factory PARAM.db and gets its own nested template files.
    ASSERT_TRUE(QFile::copy(programDir.filePath("paraGroup/default/PARAM.db"),
                            programDir.filePath("paraGroup/Line_C/PARAM.db")));
    write("paraGroup/Line_C/cammer11/sub/shape.txt", "line c shape");
    write("paraGroup/Line_C/cammer11/template0.bmp", QByteArray(4096, 'c'));
    const QString sqlite = QStringLiteral("sqlite3");
    // The marker row goes into Line_C only, so a count of 0 at the root shows the starting state.
    ASSERT_EQ(run(program, sqlite,
                  {"paraGroup/Line_C/PARAM.db", "INSERT INTO sysparam(name, value) VALUES('marker', 'line c');"})
                  .first,
              0);
    const QStringList count{"PARAM.db", "SELECT count(*) FROM sysparam WHERE name = 'marker';"};
    ASSERT_EQ(run(program, sqlite, count), qMakePair(0, QByteArray("0\n")));
    // The SQL dump is kept to compare database content rather than file bytes.
    const QByteArray groupDump = run(program, sqlite, {"paraGroup/Line_C/PARAM.db", ".dump"}).second;

    NetWorkApi_Server server(config(), &hub);
    ASSERT_TRUE(server.init());
    const RawHttpResponse r = RawHttpClient::exchangeServed(port, changeRequest(R"({"change_project":"Line_C"})"));
    EXPECT_EQ(r.raw, plain(200, "OK", "切换成功，正在重启中！"));

    EXPECT_EQ(run(program, sqlite, count), qMakePair(0, QByteArray("1\n")));
    EXPECT_EQ(run(program, sqlite, {"PARAM.db", ".dump"}).second, groupDump);
    // An exit code of 0 from diff -r means the two trees are identical.
    EXPECT_EQ(run(program, "diff", {"-r", "paraGroup/Line_C/cammer11", "cammer11"}).first, 0);
    // The group folder itself stays as it was.
    EXPECT_EQ(run(program, sqlite, {"paraGroup/Line_C/PARAM.db", ".dump"}).second, groupDump);
    // "SN.db" is the station's own and is not part of a group.
    EXPECT_EQ(run(program, "cmp", {"SN.db", "paraGroup/default/SN.db"}).first, 0);
    EXPECT_EQ(qntest::actions().actions(), (QStringList{"sync", "reboot"}));
}
