// The record search, counter reset and clock routes against the real server
// on loopback and the real record database ("RECORD.db", read back with the
// sqlite3 program).
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include "fakeaccountguard.h"
#include "fakes.h"
#include "fakewindow.h"
#include "globals.h"
#include "guiprobe.h"
#include "networkapi_server.h"
#include "parametermanager.h"
#include "rawhttpclient.h"
#include "waitfor.h"
#include "recorddbfixture.h"
#include "stationclock.h"
#include "systemactions.h"
#include "testsupport.h"

using qntest::RawHttpClient;
using qntest::RawHttpResponse;

namespace {

// Rows as the record log writes them: date apart, time with dots.
const QString kSeedRows = QStringLiteral(
    "INSERT INTO RECORD(date, recordtime, recordpassword, remarks, recordtype) VALUES "
    "('2024-05-01', '00.10.00', '操作员', 'early', 'operate'),"
    "('2024-05-01', '12.30.01', '管理员', 'noon', 'set'),"
    "('2024-05-01', '08.00.00', '', 'nobody, no manager', 'API'),"
    "('2024-05-01', '09.00.00', '未登录', 'nobody', 'run'),"
    "('2024-05-02', '09.00.00', '操作员', 'next day', 'operate'),"
    "('2024-05-01', 'bad', '操作员', 'broken time', 'operate');");
// Matches the six rows of kSeedRows; the hostile-value test counts the table against it afterwards
// to show that no request text added or removed a row.
constexpr int kSeedCount = 6;

// 500,000 records over the year 2023, about 1370 a day, in time order.
const QString kYear2023 = QStringLiteral(
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 499999) "
    "INSERT INTO RECORD(date, recordtime, recordpassword, remarks, recordtype) "
    "SELECT date('2023-01-01', '+' || (i / 1370) || ' days'), "
    "printf('%02d.%02d.%02d', (i % 1370) * 63 / 3600, (i % 1370) * 63 / 60 % 60, (i % 1370) * 63 % 60), "
    "'操作员', 'r' || i, 'run' FROM n;");

// Returns whether done() turned true within timeoutMs, as qntest::waitFor reports it; the 20 s
// default is raised by callers that wait on whole-log scans.
template <class Done>
bool spinUntil(Done done, int timeoutMs = 20000)
{
    return qntest::waitFor(done, timeoutMs);
}

// Builds the raw bytes of a POST to path with the body as compact JSON, so each test controls
// exactly what the server parses.
QByteArray postJson(const QByteArray& path, const QJsonObject& body)
{
    return RawHttpClient::post(path, "application/json",
                               QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The "result" of an answer in the 200 envelope.
QJsonObject resultOf(const RawHttpResponse& r)
{
    // EXPECT rather than ASSERT, so a wrong status records a failure with the first 300 raw bytes
    // yet still returns whatever result can be read.
    EXPECT_EQ(r.status, 200) << r.raw.left(300).toStdString();
    // A body that is not a JSON object yields an empty object, whose missing "code" reads as -1
    // and fails the next check.
    const QJsonObject envelope = QJsonDocument::fromJson(r.body).object();
    EXPECT_EQ(envelope.value("code").toInt(-1), 0);
    EXPECT_EQ(envelope.value("msg").toString(), QStringLiteral("OK"));
    // Refusals such as an "errorstring" or a clock "result" text also arrive here under code 0 and
    // "OK", so tests compare this inner object to tell success from refusal.
    return envelope.value("result").toObject();
}

// Each record row is an array of four strings (stamp, operator, remarks, type, as the
// byte-for-byte answer shows), so index 2 is the remarks; a result without "record" gives an empty
// list.
QStringList remarksOf(const QJsonObject& result)
{
    QStringList remarks;
    for (const QJsonValue& row : result.value("record").toArray())
        remarks << row.toArray().at(2).toString();
    return remarks;
}

// Runs every test against a real NetWorkApi_Server on a free loopback port, backed by a real
// ParameterManager over PARAM.db and RECORD.db in the program directory.
class RecordsApiTest : public qntest::ProgramDirTest
{
protected:
    void SetUp() override
    {
        // gDeviceID is global; it is saved here and restored in TearDown, and "DEV-7" comes back
        // as the Device-ID header in the exact answers below.
        previousDeviceId = gDeviceID;
        gDeviceID = QStringLiteral("DEV-7");
        // The parameter tables must exist before manager->init() opens the database.
        rectest::sqliteExec(programDir.filePath(QStringLiteral("PARAM.db")), rectest::kParamTables);
        // Pins the station clock so anything the server stamps does not depend on when the test
        // runs.
        StationClock::setOverride(QDateTime(QDate(2024, 6, 1), QTime(10, 0, 0)));
        manager = std::make_unique<ParameterManager>();
        // The instance pointer is published before init() and start(), so code that reaches the
        // manager through it during start-up finds it.
        ParameterManager::instance = manager.get();
        manager->init();
        manager->start();
        // Routes the server's system actions, such as setting the clock, to the fake, which
        // records them and lets the clock test choose their outcome.
        SystemActions::install(&actions);
        port = qntest::freeTcpPort();
        // A port of 0 means no free port was found; ASSERT stops SetUp there, before the server is
        // built.
        ASSERT_NE(port, 0);
        server = std::make_unique<NetWorkApi_Server>(
            HttpBusiness_MG_Config{QHostAddress(QHostAddress::LocalHost), port, 50, true,
                                   HttpBusiness_MG::defaultCacheFolder()},
            &hub);
        // ASSERT: a server that failed to start would make every request below time out rather
        // than fail clearly.
        ASSERT_TRUE(server->init());
    }
    void TearDown() override
    {
        // The server goes first so that no request can still reach the manager or the fake actions
        // after they are gone.
        server.reset();
        SystemActions::install(nullptr);
        // The guard covers a SetUp that stopped before the manager was made.
        if (manager)
            manager->releaseDB();
        manager.reset();
        ParameterManager::instance = nullptr;
        // Undoes the override from SetUp, so the pinned time does not carry into later tests.
        StationClock::clearOverride();
        gDeviceID = previousDeviceId;
    }

    QString recordDb() const { return programDir.filePath(QStringLiteral("RECORD.db")); }
    // Rows the writer wrote, after it has written all that is queued.
    QJsonArray apiRecords()
    {
        // releaseDB() comes before the sqlite3 read. The LIKE 'API:%' filter keeps only rows
        // written by the routes, not seeded rows of type 'API' such as "nobody, no manager".
        manager->releaseDB();
        return rectest::sqliteRows(
            recordDb(), QStringLiteral("SELECT remarks, recordtype FROM RECORD WHERE recordtype = "
                                       "'API' AND remarks LIKE 'API:%' ORDER BY rowid;"));
    }

    QString previousDeviceId;
    quint16 port = 0;
    // Passed to the server constructor by address, so it must outlive the server; TearDown resets
    // the server first.
    qntest::FakeNetworkHub hub;
    qntest::FakeSystemActions actions;
    std::unique_ptr<ParameterManager> manager;
    // Owned here so TearDown can destroy it before the manager and the installed actions.
    std::unique_ptr<NetWorkApi_Server> server;
};

}  // namespace

TEST_F(RecordsApiTest, RecordSearchSelectsByRangeTypeAndOperator)
{
    rectest::sqliteExec(recordDb(), kSeedRows);
    // The guard names "未登录" as the not-logged-in account, which the empty-operator case below
    // relies on.
    qntest::FakeAccountGuard guard;
    guard.setNoneAccountName(QStringLiteral("未登录"));

    const QString dayStart = QStringLiteral("2024-05-01 00:00:00");
    const QString dayEnd = QStringLiteral("2024-05-01 23:59:59");
    struct Case
    {
        const char* name;
        QJsonObject body;
        QStringList remarks;
    };
    // Rows return in insertion (rowid) order, not time order: 00.10, 12.30, 08.00, 09.00. The
    // "bad" row sorts after "23:59:59" and so lies outside the whole day. An end of 12:30:00 drops
    // the 12.30.01 row, and equal ends keep it, so both bounds are inclusive. Start after end
    // gives no rows, not an error. The "operator by role" case ends on 2024-05-03, so it takes the
    // next-day row and "broken time" in rowid order. Operator "" matches the "未登录" row only, not
    // the row whose operator is empty.
    const Case cases[] = {
        {"whole day, database order",
         {{"datetime_start", dayStart}, {"datetime_end", dayEnd}},
         {"early", "noon", "nobody, no manager", "nobody"}},
        {"ends a second before a row",
         {{"datetime_start", dayStart}, {"datetime_end", "2024-05-01 12:30:00"}},
         {"early", "nobody, no manager", "nobody"}},
        {"both ends included",
         {{"datetime_start", "2024-05-01 12:30:01"}, {"datetime_end", "2024-05-01 12:30:01"}},
         {"noon"}},
        {"start after end", {{"datetime_start", dayEnd}, {"datetime_end", dayStart}}, {}},
        {"type and operator all add nothing",
         {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"recordtype", "all"}, {"operator", "all"}},
         {"early", "noon", "nobody, no manager", "nobody"}},
        {"type", {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"recordtype", "set"}}, {"noon"}},
        {"type is case-sensitive, ALL is a type",
         {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"recordtype", "ALL"}}, {}},
        {"operator by role",
         {{"datetime_start", dayStart}, {"datetime_end", "2024-05-03 00:00:00"}, {"operator", "操作员"}},
         {"early", "next day", "broken time"}},
        {"empty operator is the not-logged-in text",
         {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"operator", ""}}, {"nobody"}},
        {"type and operator together",
         {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"recordtype", "run"}, {"operator", ""}},
         {"nobody"}},
    };
    for (const Case& c : cases) {
        const QJsonObject result = resultOf(RawHttpClient::exchangeServed(port, postJson("/v18/http/get_records", c.body)));
        // The case name is printed with any mismatch, since the loop checks every case in one
        // test.
        EXPECT_EQ(remarksOf(result), c.remarks) << c.name;
    }

    // One answer byte for byte: the four strings of a row, access control on.
    const RawHttpResponse r = RawHttpClient::exchangeServed(
        port, postJson("/v18/http/get_records", {{"datetime_start", "2024-05-01 00:00:00"},
                                                  {"datetime_end", "2024-05-01 06:00:00"}}));
    // The stored '00.10.00' comes back joined to its date as "2024-05-01 00:10:00". Content-Length
    // counts UTF-8 bytes, so each of the three Chinese characters adds three.
    const QByteArray body =
        "{\"code\":0,\"msg\":\"OK\",\"result\":{\"record\":[[\"2024-05-01 00:10:00\",\"操作员\","
        "\"early\",\"operate\"]]}}";
    // This read carries both Access-Control headers; the change routes tested later answer without
    // them.
    EXPECT_EQ(r.raw, "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Methods: *\r\n"
                     "Access-Control-Allow-Origin: *\r\nContent-Type: application/json\r\n"
                     "Device-ID: DEV-7\r\nUser-Agent: qntest\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

TEST_F(RecordsApiTest, RecordWithAnUnreadableTimeGivesAnEmptyStamp)
{
    rectest::sqliteExec(recordDb(), kSeedRows);
    // "bad" sorts after every digit: the row falls in a range reaching past its day.
    const QJsonObject all = resultOf(RawHttpClient::exchangeServed(
        port, postJson("/v18/http/get_records", {{"datetime_start", "2024-05-01 00:00:00"},
                                                  {"datetime_end", "2024-05-01 23:59:59"},
                                                  {"recordtype", "operate"}})));
    // The whole-day range with type "operate" holds only "early", because the "bad" row falls
    // after 23:59:59.
    EXPECT_EQ(remarksOf(all), QStringList({"early"}));
    const QJsonObject beyond = resultOf(RawHttpClient::exchangeServed(
        port, postJson("/v18/http/get_records", {{"datetime_start", "2024-05-01 00:00:00"},
                                                  {"datetime_end", "2024-05-02 00:00:00"},
                                                  {"recordtype", "operate"}})));
    // ASSERT, since the next line indexes the second row. An end of 2024-05-02 00:00:00 reaches
    // past "2024-05-01 bad" but not "2024-05-02 09:00:00".
    ASSERT_EQ(remarksOf(beyond), QStringList({"early", "broken time"}));
    // The row with an unreadable time is still returned, with an empty stamp in place of the date
    // and time.
    EXPECT_EQ(beyond.value("record").toArray().at(1).toArray().at(0).toString(), QString(""));
}

TEST_F(RecordsApiTest, HostileValuesNeverChangeTheStatement)
{
    rectest::sqliteExec(recordDb(), kSeedRows);
    const QString dayStart = QStringLiteral("2024-05-01 00:00:00");
    const QString dayEnd = QStringLiteral("2024-05-02 23:59:59");
    // A 1 MB value, used both as a filter and as a time, to show that size alone does not change
    // the statement or crash the route.
    const QString huge(1024 * 1024, QLatin1Char('x'));
    const QJsonObject badTime{{"errorstring", "错误的时间格式"}};
    // For type and operator, a hostile value only fails to match: the answer is an empty record
    // list, not an error. "%" and "_" match nothing, so the values are not used as LIKE patterns.
    // A number or null type also yields no rows rather than every row.
    const QJsonObject noRows{{"record", QJsonArray()}};
    struct Case
    {
        const char* name;
        QJsonObject body;
        QJsonObject result;
    };
    // Time problems (a quote, slashes, a sign, numbers, null, missing keys, 1 MB) are refused with
    // the time-format errorstring before any search runs.
    const Case cases[] = {
        {"quote in type", {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"recordtype", "x' OR '1'='1"}}, noRows},
        {"quote in operator", {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"operator", "x' OR '1'='1"}}, noRows},
        {"drop in type", {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"recordtype", "'; DROP TABLE RECORD;--"}}, noRows},
        {"drop in operator", {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"operator", "'; DROP TABLE RECORD;--"}}, noRows},
        {"percent is no pattern", {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"recordtype", "%"}}, noRows},
        {"underscore is no pattern", {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"operator", "_"}}, noRows},
        {"1 MB type", {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"recordtype", huge}}, noRows},
        {"number type", {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"recordtype", 5}}, noRows},
        {"null type", {{"datetime_start", dayStart}, {"datetime_end", dayEnd}, {"recordtype", QJsonValue()}}, noRows},
        {"quote in a time", {{"datetime_start", "2024-05-01 00:00:00' OR '1'='1"}, {"datetime_end", dayEnd}}, badTime},
        {"slashed start", {{"datetime_start", "2024/05/01 00:00:00"}, {"datetime_end", dayEnd}}, badTime},
        // A sign in place of a leading zero reads as a time, but is no clock text.
        {"signed day", {{"datetime_start", "2024-05-+1 00:00:00"}, {"datetime_end", dayEnd}}, badTime},
        {"numbers as times", {{"datetime_start", 20240501}, {"datetime_end", 20240502}}, badTime},
        {"null times", {{"datetime_start", QJsonValue()}, {"datetime_end", QJsonValue()}}, badTime},
        {"no times", {}, badTime},
        {"1 MB time", {{"datetime_start", huge}, {"datetime_end", dayEnd}}, badTime},
    };
    for (const Case& c : cases) {
        const QJsonObject result = resultOf(RawHttpClient::exchangeServed(port, postJson("/v18/http/get_records", c.body)));
        EXPECT_EQ(result, c.result) << c.name;
    }

    // A body sent with a UTF-8 charset parameter is read as any JSON body;
    // one in another charset is refused before it is read.
    const QByteArray range = "{\"datetime_start\":\"2024-05-01 00:00:00\","
                             "\"datetime_end\":\"2024-05-01 23:59:59\"}";
    // The same range sent without a charset parameter gives the result that the charset form must
    // equal.
    const QJsonObject plain =
        resultOf(RawHttpClient::exchangeServed(port, RawHttpClient::post("/v18/http/get_records", "application/json", range)));
    EXPECT_FALSE(plain.value("record").toArray().isEmpty());
    const RawHttpResponse charset = RawHttpClient::exchangeServed(
        port, RawHttpClient::post("/v18/http/get_records", "application/json; charset=utf-8", range));
    EXPECT_EQ(resultOf(charset), plain);
    // Checked on the status alone, not through resultOf, which expects 200; the charset is refused
    // with 415.
    EXPECT_EQ(RawHttpClient::exchangeServed(
                  port, RawHttpClient::post("/v18/http/get_records", "application/json; charset=latin1", range))
                  .status,
              415);

    // Still six rows after every case, so none of the DROP or OR texts ran as SQL.
    EXPECT_EQ(rectest::sqliteCount(recordDb(), QStringLiteral("RECORD")), kSeedCount);
}

TEST_F(RecordsApiTest, FailingStatementIsReportedAndLogged)
{
    // Dropping the table makes the search statement itself fail, while the request stays valid.
    rectest::sqliteExec(recordDb(), QStringLiteral("DROP TABLE RECORD;"));
    qntest::LogCapture log;
    const QJsonObject result = resultOf(RawHttpClient::exchangeServed(
        port, postJson("/v18/http/get_records", {{"datetime_start", "2024-05-01 00:00:00"},
                                                  {"datetime_end", "2024-05-01 23:59:59"}})));
    // Even this failure comes as code 0 with an errorstring, and the log gets exactly one warning
    // containing "查询失败：".
    EXPECT_EQ(result, QJsonObject({{"errorstring", "查询指令执行失败："}}));
    EXPECT_EQ(log.count(QtWarningMsg, QStringLiteral("查询失败：")), 1);
}

TEST_F(RecordsApiTest, RecordSearchIsBoundedAndLeavesThisThreadFree)
{
    // 1370 rows a day, 63 s apart: row i is day i / 1370 at (i % 1370) * 63 s, and the last of a
    // day is 1369 * 63 = 86247 s, 23.57.27.
    rectest::sqliteExec(recordDb(), kYear2023);
    ASSERT_EQ(rectest::sqliteCount(recordDb(), QStringLiteral("RECORD")), 500000);

    const QJsonObject tooLong{{"errorstring", "参数错误"}};
    struct Case
    {
        const char* name;
        const char* start;
        const char* end;
        int rows;        // -1: refused
        bool truncated;
    };
    // 2023-01-01 to 2024-01-02 is exactly 366 days and is accepted; one second more, or 1970 to
    // 2100, is refused with "参数错误". 2023-03-01 is day 59, so all 1370 of its rows fit within
    // 00:00:00 to 23:59:59. End before start gives 0 rows and no "truncated" key.
    const Case cases[] = {
        {"1970 to 2100", "1970-01-01 00:00:00", "2100-01-01 00:00:00", -1, false},
        {"a second beyond 366 days", "2023-01-01 00:00:00", "2024-01-02 00:00:01", -1, false},
        {"366 days, beyond the row cap", "2023-01-01 00:00:00", "2024-01-02 00:00:00",
         NetWorkApi_Server::kMaxRecordRows, true},
        {"one day", "2023-03-01 00:00:00", "2023-03-01 23:59:59", 1370, false},
        {"end before start", "2023-03-02 00:00:00", "2023-03-01 00:00:00", 0, false},
    };
    for (const Case& c : cases) {
        // The search runs while this thread, the screens' thread, keeps running.
        auto answer = std::async(std::launch::async, [&] {
            return RawHttpClient::exchange(
                port, postJson("/v18/http/get_records", {{"datetime_start", c.start}, {"datetime_end", c.end}}),
                qntest::scaled(60000));
        });
        qntest::GuiProbe probe;
        ASSERT_TRUE(spinUntil(
            [&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 60000))
            << c.name;
        probe.stop();
        EXPECT_LT(probe.longestGap(), qntest::scaled(500)) << c.name;
        // get() only after the future is ready, so this thread never blocks inside it.
        const QJsonObject result = resultOf(answer.get());
        if (c.rows < 0) {
            EXPECT_EQ(result, tooLong) << c.name;
            continue;
        }
        const QJsonArray rows = result.value("record").toArray();
        EXPECT_EQ(rows.size(), c.rows) << c.name;
        // Checks both that the key is present and that it reads true when truncated, and that it
        // is absent rather than false when the result is complete.
        EXPECT_EQ(result.contains("truncated"), c.truncated) << c.name;
        EXPECT_EQ(result.value("truncated").toBool(), c.truncated) << c.name;
        if (c.truncated) {
            // The first rows of the range, in the log's order.
            EXPECT_EQ(rows.first().toArray().at(0).toString(), QStringLiteral("2023-01-01 00:00:00"));
            // The last row is r(kMaxRecordRows - 1), so the cap keeps the first rows from i = 0 in
            // rowid order rather than a sample.
            EXPECT_EQ(rows.last().toArray().at(2).toString(),
                      QStringLiteral("r%1").arg(NetWorkApi_Server::kMaxRecordRows - 1));
        }
    }
}

TEST_F(RecordsApiTest, SixteenSearchesAtOnceAreAllAnswered)
{
    // A search for the last day of 2023 walks the whole log, so the
    // searches overlap.
    rectest::sqliteExec(recordDb(), kYear2023);
    constexpr int kSearches = 16;
    std::vector<std::future<RawHttpResponse>> answers;
    for (int i = 0; i < kSearches; ++i) {
        // this is captured for port; each call sends its own connection and request.
        answers.push_back(std::async(std::launch::async, [this] {
            return RawHttpClient::exchange(port,
                                           postJson("/v18/http/get_records", {{"datetime_start", "2023-12-31 00:00:00"},
                                                                              {"datetime_end", "2023-12-31 23:59:59"}}),
                                           qntest::scaled(60000));
        }));
    }
    ASSERT_TRUE(spinUntil(
        [&] {
            // The all_of predicate takes the futures by non-const reference because wait_for is
            // called on them; the loop waits until all 16 are answered.
            return std::all_of(answers.begin(), answers.end(), [](std::future<RawHttpResponse>& a) {
                return a.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
            });
        },
        60000));
    const QString lastDay = QStringLiteral("r%1").arg(499999);
    for (int i = 0; i < kSearches; ++i) {
        const RawHttpResponse r = answers[i].get();
        // ASSERT on the status first, so a refused or timed-out answer is reported with its raw
        // head and is not parsed.
        ASSERT_EQ(r.status, 200) << i << ": " << r.raw.left(200).toStdString();
        const QJsonArray rows = resultOf(r).value("record").toArray();
        // 2023-12-31 is day 364; rows start at i = 364 * 1370 = 498680, so the day holds 1320 rows
        // and ends with r499999.
        EXPECT_EQ(rows.size(), 500000 - 364 * 1370) << i;
        EXPECT_EQ(rows.last().toArray().at(2).toString(), lastDay) << i;
    }
}

// 64 searches of a year without records from one host each walk the whole
// log; a search from another host asked after them waited for all 64, 32
// rounds of scans on the two read threads. The threads take the hosts in
// turn: it waits for at most the scans under way.
TEST_F(RecordsApiTest, AnotherHostsSearchIsNotQueuedBehindOneHostsHeap)
{
    rectest::sqliteExec(recordDb(), kYear2023);
    // 2022 has no rows but spans only 365 days, so it passes the range check and each search scans
    // the log only to return nothing.
    const QJsonObject emptyYear{{"datetime_start", "2022-01-01 00:00:00"},
                                {"datetime_end", "2022-12-31 23:59:59"}};
    auto search = [this, &emptyYear](const QByteArray& source) {
        // emptyYear and source are copied into the task, because the future can outlive this call
        // and the reference it was passed.
        return std::async(std::launch::async, [this, emptyYear, source] {
            return RawHttpClient::exchange(port, postJson("/v18/http/get_records", emptyYear),
                                           qntest::scaled(300000), source);
        });
    };
    auto ready = [](std::future<RawHttpResponse>& answer) {
        return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    };
    auto emptyAnswer = [](RawHttpResponse r) {
        return r.status == 200 && resultOf(r) == QJsonObject{{"record", QJsonArray()}};
    };

    // A scan as this machine runs it now: two at once, one per read thread.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::future<RawHttpResponse>> pair;
    pair.push_back(search("127.0.0.3"));
    pair.push_back(search("127.0.0.4"));
    ASSERT_TRUE(spinUntil([&] { return ready(pair[0]) && ready(pair[1]); }, 120000));
    const qint64 scanMs = clock.elapsed();
    for (auto& answer : pair)
        ASSERT_TRUE(emptyAnswer(answer.get()));

    constexpr int kHeap = 64;
    std::vector<std::future<RawHttpResponse>> heap;
    for (int i = 0; i < kHeap; ++i)
        heap.push_back(search("127.0.0.2"));
    // All of them wait for the threads, but the two under way.
    ASSERT_TRUE(spinUntil([&] { return server->readsWaiting() >= kHeap - NetWorkApi_Server::kReadThreads; }, 30000))
        << server->readsWaiting();

    clock.restart();
    std::future<RawHttpResponse> other = search("127.0.0.1");
    ASSERT_TRUE(spinUntil([&] { return ready(other); }, 300000));
    const qint64 otherMs = clock.elapsed();
    EXPECT_TRUE(emptyAnswer(other.get()));
    // About two scans: the one under way, then its own; never the heap's 32 rounds.
    EXPECT_LT(otherMs, 3 * scanMs + 500) << "one scan took " << scanMs << " ms";
    // More than half the heap still waiting shows the other host was answered ahead of it, not
    // after the heap drained.
    EXPECT_GT(server->readsWaiting(), kHeap / 2) << "the heap was still there";

    // The heap is then drained fully, with a long timeout, so no search is still running when
    // TearDown destroys the server.
    ASSERT_TRUE(spinUntil([&] { return std::all_of(heap.begin(), heap.end(), ready); }, 600000));
    for (int i = 0; i < kHeap; ++i)
        EXPECT_TRUE(emptyAnswer(heap[std::size_t(i)].get())) << i;
}

// With the station, the route runs the window's one clear (which also
// saves "count.ini"); a server without one zeroes the counters itself.
TEST_F(RecordsApiTest, ClearingZeroesEveryCounterSavesAndRecords)
{
    // numCamera is global and is restored at the end; since only EXPECTs follow, the restore is
    // always reached.
    const int previousCameras = numCamera;
    numCamera = 2;
    auto counts = [this] {
        const QJsonObject infos =
            resultOf(RawHttpClient::exchangeServed(port, RawHttpClient::get("/v18/http/get_product_infos")));
        return QJsonObject{{"detect_all", infos.value("detect_all")},
                           {"detect_ng", infos.value("detect_ng")},
                           {"detect_all_detail", infos.value("detect_all_detail")},
                           {"detect_ng_detail", infos.value("detect_ng_detail")}};
    };
    // The same clear is checked with and without a window; each pass must zero the counters and
    // write one record.
    for (const bool withWindow : {true, false}) {
        SCOPED_TRACE(withWindow ? "the station's window" : "no window");
        // The optional window is destroyed at the end of each pass, so the second pass runs with
        // none.
        std::optional<qntest::FakeMainWindow> window;
        if (withWindow)
            window.emplace();
        // All kMaxCameras slots are filled, not just the two in use, so the zero checks below
        // prove the clear reaches every slot.
        for (int i = 0; i < kMaxCameras; ++i) {
            gAllNum[i] = 10 + i;
            gFailNum[i] = 3 + i;
            gAllCycleNum[i] = 20 + i;
            gFailCycleNum[i] = 4 + i;
        }
        gSyncNGNum = 5;
        gSyncNGCycleNum = 6;
        // The detail arrays list only the first numCamera cameras: gAllNum {10, 11} and gFailNum
        // {3, 4}.
        EXPECT_EQ(counts(), QJsonObject({{"detect_all", 27},
                                         {"detect_ng", 6},
                                         {"detect_all_detail", QJsonArray{10, 11}},
                                         {"detect_ng_detail", QJsonArray{3, 4}}}));

        const RawHttpResponse r = RawHttpClient::exchangeServed(port, postJson("/v18/http/set_clear_curcount", {}));
        // A change: no access-control headers.
        const QByteArray body = "{\"code\":0,\"msg\":\"OK\",\"result\":{}}";
        EXPECT_EQ(r.raw, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nDevice-ID: DEV-7\r\n"
                         "User-Agent: qntest\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
        for (int i = 0; i < kMaxCameras; ++i) {
            EXPECT_EQ(int(gAllNum[i]), 0) << i;
            EXPECT_EQ(int(gFailNum[i]), 0) << i;
            EXPECT_EQ(int(gAllCycleNum[i]), 0) << i;
            EXPECT_EQ(int(gFailCycleNum[i]), 0) << i;
        }
        EXPECT_EQ(int(gSyncNGNum), 0);
        EXPECT_EQ(int(gSyncNGCycleNum), 0);
        // The station's own summary reads the cleared counters.
        EXPECT_EQ(counts(), QJsonObject({{"detect_all", 0},
                                         {"detect_ng", 0},
                                         {"detect_all_detail", QJsonArray{0, 0}},
                                         {"detect_ng_detail", QJsonArray{0, 0}}}));
        if (window) {
            // Exactly one clearCounts call: with a window, the route hands the clear to it.
            EXPECT_EQ(window->calls().filter(QStringLiteral("clearCounts")).size(), 1);
        }
    }
    numCamera = previousCameras;
    const QJsonObject record{{"remarks", "API: 清除计数"}, {"recordtype", "API"}};
    // One identical record per pass, two in all, written whether or not a window was present.
    EXPECT_EQ(apiRecords(), QJsonArray({record, record}));
}

TEST_F(RecordsApiTest, ClockIsSetOnlyFromAnExactTimeText)
{
    struct Case
    {
        const char* name;
        QJsonObject body;
        const char* result;
    };
    // Every refused form (missing key, no leading zeros, an impossible date, trailing text, the T
    // form, spaces, number or null) gets the same time-format text under code 0.
    const Case refused[] = {
        {"no key", {}, "时间格式错误"},
        {"no leading zeros", {{"datetime", "2024-1-5 08:00:00"}}, "时间格式错误"},
        {"no such day", {{"datetime", "2024-02-30 08:00:00"}}, "时间格式错误"},
        {"command after it", {{"datetime", "2024-05-01 08:00:00; reboot"}}, "时间格式错误"},
        {"command substitution", {{"datetime", "$(reboot)"}}, "时间格式错误"},
        {"ISO T form", {{"datetime", "2024-05-01T08:00:00"}}, "时间格式错误"},
        {"leading space", {{"datetime", " 2024-05-01 08:00:00"}}, "时间格式错误"},
        {"trailing space", {{"datetime", "2024-05-01 08:00:00 "}}, "时间格式错误"},
        {"number", {{"datetime", 1714550400}}, "时间格式错误"},
        {"null", {{"datetime", QJsonValue()}}, "时间格式错误"},
    };
    for (const Case& c : refused) {
        const QJsonObject result =
            resultOf(RawHttpClient::exchangeServed(port, postJson("/v18/http/set_localclock", c.body)));
        EXPECT_EQ(result, QJsonObject({{"result", c.result}})) << c.name;
    }
    // No refused text reached the system actions, so no setClock was attempted.
    EXPECT_TRUE(actions.actions().isEmpty()) << actions.actions().join(", ").toStdString();

    // The system refuses the time: no success claimed, nothing recorded.
    actions.setClockResult(false);
    const QJsonObject failed = resultOf(RawHttpClient::exchangeServed(
        port, postJson("/v18/http/set_localclock", {{"datetime", "2024-07-08 09:10:11"}})));
    EXPECT_EQ(failed, QJsonObject({{"result", "时间设置失败"}}));

    actions.setClockResult(true);
    const RawHttpResponse r = RawHttpClient::exchangeServed(
        port, postJson("/v18/http/set_localclock", {{"datetime", "2024-12-31 23:59:59"}}));
    EXPECT_EQ(resultOf(r), QJsonObject({{"result", "success"}}));
    // A change: a web page of another origin gets no access-control grant.
    EXPECT_TRUE(r.header("Access-Control-Allow-Origin").isNull());
    // The failed time did reach setClock, but the record check below shows only the successful one
    // was logged.
    EXPECT_EQ(actions.actions(), QStringList({"setClock 2024-07-08 09:10:11",
                                              "setClock 2024-12-31 23:59:59"}));
    // The remark carries the new time after a comma; the failed 2024-07-08 attempt left no record.
    EXPECT_EQ(apiRecords(), QJsonArray({QJsonObject{{"remarks", "API: 修改系统时间,2024-12-31 23:59:59"},
                                                    {"recordtype", "API"}}}));
}
