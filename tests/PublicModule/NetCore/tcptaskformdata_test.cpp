// The TCP stack's message record, its value box and the task timing record:
// package kinds, first lines, copying under the record's mutex.
#include <gtest/gtest.h>

#include <QtCore/QAtomicInt>
#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>

#include <opencv2/core.hpp>

#include "stationclock.h"
#include "tcptaskformdata.h"

namespace {

// Builds a timing record through the uuid constructor, so every other field keeps what that
// constructor sets, and then fills only the url. The copy, box and thread tests use it to get
// records that can be told apart by uuid and url together.
TcpTsk_Info infoFor(const QString& uuid, const QString& url)
{
    TcpTsk_Info info(uuid);
    info.url = url;
    return info;
}

}  // namespace

// ---- package kind -------------------------------------------------------------

TEST(TcpFormData, PackageKindPrefersImagesThenBlocksThenJson)
{
    // Each row switches on some of the four inputs and names the package kind expected. The table
    // encodes a precedence: any image gives 2, otherwise any block gives 3, otherwise json gives
    // 1, otherwise 0. For example, "blocks and json" expects 3 because blocks win over json.
    struct Row
    {
        const char* name;
        bool image;
        bool block;
        bool json;
        bool extras;  // headers and query only
        int kind;
    };
    // The "empty block key" row inserts its block under an empty QString key. Its 3 shows that the
    // kind depends on the map holding an entry, not on what the key is.
    const Row rows[] = {
        {"everything", true, true, true, true, 2},
        {"image only", true, false, false, false, 2},
        {"blocks and json", false, true, true, false, 3},
        {"empty block key", false, true, false, false, 3},
        {"json only", false, false, true, false, 1},
        {"headers and query only", false, false, false, true, 0},
        {"nothing", false, false, false, false, 0},
    };
    for (const Row& row : rows) {
        CTask_FormData task;
        if (row.image)
            task.images.insert(QStringLiteral("cam0"), cv::Mat(2, 2, CV_8UC1, cv::Scalar(1)));
        if (row.block)
            task.blocks.insert(QString(), QByteArray("x"));
        if (row.json)
            task.json.insert(QStringLiteral("a"), 1);
        // Headers and query are set together so that the row proves neither of them alone lifts
        // the kind above 0.
        if (row.extras) {
            task.headers.insert(QStringLiteral("X-A"), QStringLiteral("1"));
            task.query.insert(QStringLiteral("q"), QStringLiteral("1"));
        }
        EXPECT_EQ(task.getTaskPkgType(), row.kind) << row.name;
    }
}

// A freshly built record must read as an outgoing POST with no target session (-1), a 200/0/"OK"
// outcome, an empty url and no timing records. The first-line tests below start from these values,
// for instance checking that msg is still "OK" afterwards.
TEST(TcpFormData, DefaultsMatchAnUnsentRequestRecord)
{
    const CTask_FormData task;
    EXPECT_EQ(task.method, QStringLiteral("POST"));
    EXPECT_EQ(task.target_session, -1);
    EXPECT_EQ(task.status, 200);
    EXPECT_EQ(task.code, 0);
    EXPECT_EQ(task.msg, QStringLiteral("OK"));
    EXPECT_TRUE(task.url.isEmpty());
    EXPECT_TRUE(task.tskInfos().isEmpty());
}

// ---- first line ---------------------------------------------------------------

TEST(TcpFormData, RequestLineCleansQueryValuesAndDropsEmptyOnes)
{
    // Each row gives a method, url and query map and the exact first line expected back.
    struct Row
    {
        const char* name;
        QString method;
        QString url;
        QMap<QString, QString> query;
        QString line;
    };
    // Worked example for the first row: the values "1#2", "x&y" and "=" lose their '&', '#' and
    // '=' characters. That leaves c=12, a=xy and b empty. b is dropped, and the rest come out in
    // QMap key order, giving "?a=xy&c=12". When nothing survives, no '?' is written at all.
    const Row rows[] = {
        {"cleaned and sorted", QStringLiteral("POST"), QStringLiteral("/p"),
         {{"c", "1#2"}, {"a", "x&y"}, {"b", "="}},
         QStringLiteral("POST /p?a=xy&c=12 HTTP/1.1")},
        {"all values empty after cleaning", QStringLiteral("POST"), QStringLiteral("/p"),
         {{"a", "&#="}, {"b", ""}},
         QStringLiteral("POST /p HTTP/1.1")},
        {"no query", QStringLiteral("POST"), QStringLiteral("/inline/bymain/heartbeat"), {},
         QStringLiteral("POST /inline/bymain/heartbeat HTTP/1.1")},
        {"keys are not cleaned, nothing is encoded", QStringLiteral("GET"), QStringLiteral("/q"),
         {{"k&#", "a b"}},
         QStringLiteral("GET /q?k&#=a b HTTP/1.1")},
    };
    for (const Row& row : rows) {
        CTask_FormData task;
        task.method = row.method;
        task.url = row.url;
        task.query = row.query;
        // Every row here sets a url, while the status-line test leaves it empty. That difference
        // is what the two tables rely on to get a request line instead of a status line, so the
        // 404 set here must not leak into the line or into msg and code.
        task.status = 404;  // a request line ignores the status
        EXPECT_EQ(task.getResponseFirstLine(), row.line) << row.name;
        EXPECT_EQ(task.msg, QStringLiteral("OK")) << row.name;
        EXPECT_EQ(task.code, 0) << row.name;
    }
}

// Only 404 and 503 overwrite msg with a fixed text and code with -1. Every other status keeps the
// caller's msg and code, and its line still says "OK". For example, 500 gives "HTTP/1.1 500 OK"
// with msg "custom" and code 7.
TEST(TcpFormData, StatusLineRewritesMessageOnlyFor404And503)
{
    struct Row
    {
        int status;
        QString line;
        QString msg;
        int code;
    };
    const Row rows[] = {
        {404, QStringLiteral("HTTP/1.1 404 Not Found"), QStringLiteral("no found url"), -1},
        {503, QStringLiteral("HTTP/1.1 503 Service Unavailable"), QStringLiteral("服务器忙碌中"), -1},
        {500, QStringLiteral("HTTP/1.1 500 OK"), QStringLiteral("custom"), 7},
        {200, QStringLiteral("HTTP/1.1 200 OK"), QStringLiteral("custom"), 7},
        {201, QStringLiteral("HTTP/1.1 201 OK"), QStringLiteral("custom"), 7},
    };
    for (const Row& row : rows) {
        CTask_FormData task;
        task.status = row.status;
        // Non-default msg and code are set first, so that a rewrite, or its absence, shows in the
        // two checks after the call.
        task.msg = QStringLiteral("custom");
        task.code = 7;
        EXPECT_EQ(task.getResponseFirstLine(), row.line) << row.status;
        EXPECT_EQ(task.msg, row.msg) << row.status;
        EXPECT_EQ(task.code, row.code) << row.status;
    }
}

// ---- copying ------------------------------------------------------------------

TEST(TcpFormData, CopyTakesEveryFieldAndAFreshMutex)
{
    // Every field gets a value different from its default, so any field the copy or move skips
    // shows up as a mismatch in check.
    CTask_FormData source;
    source.peer_ip = QStringLiteral("10.0.0.5");
    source.peer_port = 4711;
    source.method = QStringLiteral("GET");
    source.url = QStringLiteral("/x");
    source.uuid = QStringLiteral("u1");
    source.target_session = 3;
    source.content_type = QStringLiteral("text/plain");
    source.status = 503;
    source.code = 2;
    source.msg = QStringLiteral("m");
    source.device_id = QStringLiteral("D1");
    source.user_id = QStringLiteral("U1");
    source.query.insert(QStringLiteral("q"), QStringLiteral("1"));
    source.headers.insert(QStringLiteral("X-A"), QStringLiteral("a"));
    source.body = QByteArray("body");
    source.json.insert(QStringLiteral("k"), QStringLiteral("v"));
    source.variants.insert(QStringLiteral("v"), 5);
    // A 1x1 image holding 9 lets check read the pixel back with at<uchar>(0,0) and confirm that
    // the image data arrived, not just the key.
    source.images.insert(QStringLiteral("cam0"), cv::Mat(1, 1, CV_8UC1, cv::Scalar(9)));
    source.blocks.insert(QStringLiteral("/f"), QByteArray("b"));
    // The source fills tsk_infos directly, while check reads through tskInfos(). This covers both
    // access paths to the timing list.
    source.tsk_infos.append(infoFor(QStringLiteral("u1"), QStringLiteral("/x")));

    // Shared by the copy and the move case, so that both are held to the same full field list.
    auto check = [](const CTask_FormData& copy, const char* how) {
        EXPECT_EQ(copy.peer_ip, QStringLiteral("10.0.0.5")) << how;
        EXPECT_EQ(copy.peer_port, 4711) << how;
        EXPECT_EQ(copy.method, QStringLiteral("GET")) << how;
        EXPECT_EQ(copy.url, QStringLiteral("/x")) << how;
        EXPECT_EQ(copy.uuid, QStringLiteral("u1")) << how;
        EXPECT_EQ(copy.target_session, 3) << how;
        EXPECT_EQ(copy.content_type, QStringLiteral("text/plain")) << how;
        EXPECT_EQ(copy.status, 503) << how;
        EXPECT_EQ(copy.code, 2) << how;
        EXPECT_EQ(copy.msg, QStringLiteral("m")) << how;
        EXPECT_EQ(copy.device_id, QStringLiteral("D1")) << how;
        EXPECT_EQ(copy.user_id, QStringLiteral("U1")) << how;
        EXPECT_EQ(copy.query.value(QStringLiteral("q")), QStringLiteral("1")) << how;
        EXPECT_EQ(copy.headers.value(QStringLiteral("X-A")), QStringLiteral("a")) << how;
        EXPECT_EQ(copy.body, QByteArray("body")) << how;
        EXPECT_EQ(copy.json.value(QStringLiteral("k")).toString(), QStringLiteral("v")) << how;
        EXPECT_EQ(copy.variants.value(QStringLiteral("v")).toInt(), 5) << how;
        ASSERT_TRUE(copy.images.contains(QStringLiteral("cam0"))) << how;
        EXPECT_EQ(copy.images.value(QStringLiteral("cam0")).at<uchar>(0, 0), 9) << how;
        EXPECT_EQ(copy.blocks.value(QStringLiteral("/f")), QByteArray("b")) << how;
        const QList<TcpTsk_Info> infos = copy.tskInfos();
        ASSERT_EQ(infos.size(), 1) << how;
        EXPECT_EQ(infos.first().url, QStringLiteral("/x")) << how;
        // A fresh mutex of its own, never a locked one.
        EXPECT_TRUE(copy.tsk_mutex.tryLock()) << how;
        // Releases the lock that tryLock just took, so the record is not destroyed with its mutex
        // still held.
        copy.tsk_mutex.unlock();
    };

    const CTask_FormData copied(source);
    check(copied, "copy");

    // The move starts from a temporary copy, so source stays intact for the next construction.
    CTask_FormData moved(std::move(CTask_FormData(source)));
    check(moved, "move");

    // A move leaves the source's timing list where it was.
    CTask_FormData another(source);
    const CTask_FormData target(std::move(another));
    // Both sizes are 1: after the move the timing list is in the target and is also still present
    // in another.
    EXPECT_EQ(another.tskInfos().size(), 1);
    EXPECT_EQ(target.tskInfos().size(), 1);
}

// The second call, with a cleared box, leaves an empty list rather than the earlier u7 record.
// This shows that setTskInfos replaces the list instead of appending to it.
TEST(TcpFormData, SetTskInfosTakesTheBoxRecordOrNothing)
{
    CTask_FormData task;
    CVariant<TcpTsk_Info> box;
    box.setValue(infoFor(QStringLiteral("u7"), QStringLiteral("/y")));
    task.setTskInfos(box);
    ASSERT_EQ(task.tskInfos().size(), 1);
    EXPECT_EQ(task.tskInfos().first().uuid, QStringLiteral("u7"));
    EXPECT_EQ(task.tskInfos().first().url, QStringLiteral("/y"));

    box.clear();
    task.setTskInfos(box);
    EXPECT_TRUE(task.tskInfos().isEmpty());
}

// A copy made while another thread replaces the timing list sees one whole
// list, never a mixture (and nothing races: run under the sanitizers).
TEST(TcpFormData, CopyDuringReplacementSeesOneWholeList)
{
    CTask_FormData task;
    CVariant<TcpTsk_Info> boxA;
    CVariant<TcpTsk_Info> boxB;
    boxA.setValue(infoFor(QStringLiteral("A"), QStringLiteral("/a")));
    boxB.setValue(infoFor(QStringLiteral("B"), QStringLiteral("/b")));
    // The list is seeded with A before the writer starts, so every copy below should hold exactly
    // one record from its very first iteration.
    task.setTskInfos(boxA);

    // The writer polls this flag with acquire loads, and the main thread stores it with a release,
    // so the writer sees the stop without a data race on the flag itself.
    QAtomicInt stop(0);
    QThread* writer = QThread::create([&]() {
        for (int i = 0; stop.loadAcquire() == 0; ++i)
            task.setTskInfos(i % 2 ? boxA : boxB);
    });
    writer->start();

    int mixtures = 0;
    int seenA = 0;
    int seenB = 0;
    for (int i = 0; i < 20000; ++i) {
        const CTask_FormData copy(task);
        const QList<TcpTsk_Info> infos = copy.tskInfos();
        // A list that is not exactly one record long means the copy caught a replacement half
        // done, so it counts as a mixture.
        if (infos.size() != 1) {
            ++mixtures;
            continue;
        }
        const TcpTsk_Info& info = infos.first();
        // The uuid and the url must come from the same box. An A uuid with a /b url would also be
        // counted as a mixture.
        if (info.uuid == QStringLiteral("A") && info.url == QStringLiteral("/a"))
            ++seenA;
        else if (info.uuid == QStringLiteral("B") && info.url == QStringLiteral("/b"))
            ++seenB;
        else
            ++mixtures;
    }
    // The stop flag must be set before wait, or wait would block forever. The thread must also
    // have finished before the delete, since deleting a running QThread aborts.
    stop.storeRelease(1);
    writer->wait();
    delete writer;

    EXPECT_EQ(mixtures, 0);
    EXPECT_EQ(seenA + seenB, 20000);
}

TEST(TcpFormData, TravelsAsAMetaTypeWithItsTimingList)
{
    // Registration by name is what QMetaType::type looks up next. The record can only travel in
    // QVariant and queued signals once this has happened.
    qRegisterMetaType<CTask_FormData>("CTask_FormData");
    EXPECT_NE(QMetaType::type("CTask_FormData"), int(QMetaType::UnknownType));

    CTask_FormData task;
    task.url = QStringLiteral("/m");
    task.tsk_infos.append(infoFor(QStringLiteral("m1"), QStringLiteral("/m")));
    // A round trip through QVariant must keep both the plain url and the mutex-guarded timing
    // list.
    const QVariant carried = QVariant::fromValue(task);
    const CTask_FormData back = carried.value<CTask_FormData>();
    EXPECT_EQ(back.url, QStringLiteral("/m"));
    ASSERT_EQ(back.tskInfos().size(), 1);
    EXPECT_EQ(back.tskInfos().first().uuid, QStringLiteral("m1"));
}

// ---- value box ----------------------------------------------------------------

TEST(TcpValueBox, EmptyOrClearedBoxYieldsDefaultValue)
{
    // An unset box returns a default-constructed value. For TcpTsk_Info that means an empty uuid
    // and a create timing of -1, so the default constructor does not stamp the clock.
    CVariant<int> number;
    CVariant<bool> flag;
    CVariant<QDateTime> when;
    CVariant<TcpTsk_Info> info;
    EXPECT_EQ(number.getValue(), 0);
    EXPECT_FALSE(flag.getValue());
    EXPECT_FALSE(when.getValue().isValid());
    EXPECT_TRUE(info.getValue().uuid.isEmpty());
    EXPECT_EQ(info.getValue().create_timing, -1);
    EXPECT_TRUE(info.values().isEmpty());

    number.setValue(4);
    number.setValue(5);
    EXPECT_EQ(number.getValue(), 5);
    EXPECT_EQ(number.values().size(), 1);  // set replaces, never appends

    // All three boxes are given a value before being cleared, so the checks below prove that
    // clear() brings each type back to its default rather than leaving the last value.
    when.setValue(QDateTime::fromMSecsSinceEpoch(1000));
    flag.setValue(true);
    number.clear();
    when.clear();
    flag.clear();
    EXPECT_EQ(number.getValue(), 0);
    EXPECT_FALSE(flag.getValue());
    EXPECT_FALSE(when.getValue().isValid());
}

// ---- task timing record -------------------------------------------------------

TEST(TcpTaskInfo, ReportOfAFreshRecordHasTheEightKeys)
{
    StationClock::setOverride(QDateTime::fromMSecsSinceEpoch(1700000000123LL));
    const TcpTsk_Info info(QStringLiteral("abc"));
    const QMap<QString, QVariant> report = info.getReportParam();

    // The report carries exactly eight keys, even for an almost empty record. A consumer can
    // therefore rely on every key being present.
    EXPECT_EQ(report.size(), 8);
    EXPECT_EQ(report.value(QStringLiteral("_tsk_uuid")), QVariant(QStringLiteral("abc")));
    // The url is reported as a QString even when it is empty, and the length as an Int of -1,
    // instead of invalid variants.
    EXPECT_EQ(report.value(QStringLiteral("_tsk_url")).userType(), int(QMetaType::QString));
    EXPECT_TRUE(report.value(QStringLiteral("_tsk_url")).toString().isEmpty());
    EXPECT_EQ(report.value(QStringLiteral("_tsk_recvpacklength")).userType(), int(QMetaType::Int));
    EXPECT_EQ(report.value(QStringLiteral("_tsk_recvpacklength")).toInt(), -1);
    EXPECT_EQ(report.value(QStringLiteral("_tsk_create_timing")).toLongLong(), 1700000000123LL);
    // All five timing and counter values are typed LongLong, regardless of the field types behind
    // them.
    for (const char* key : {"_tsk_create_timing", "_tsk_firstrecv_timing", "_tsk_finishrecv_timing",
                            "_tsk_finishact_timing", "_tsk_recv_times"})
        EXPECT_EQ(report.value(QLatin1String(key)).userType(), int(QMetaType::LongLong)) << key;
    // Apart from the create timing, every stamp and the receive count start at -1 on a fresh
    // record.
    for (const char* key :
         {"_tsk_firstrecv_timing", "_tsk_finishrecv_timing", "_tsk_finishact_timing", "_tsk_recv_times"})
        EXPECT_EQ(report.value(QLatin1String(key)).toLongLong(), -1) << key;
}

// Unlike the uuid constructor, the default one leaves create_timing at -1 rather than stamping the
// clock.
TEST(TcpTaskInfo, DefaultRecordIsUnstamped)
{
    const TcpTsk_Info info;
    EXPECT_EQ(info.create_timing, -1);
    EXPECT_EQ(info.recv_times.loadRelaxed(), -1);
    EXPECT_EQ(info.recvpacklength, -1);
    EXPECT_TRUE(info.uuid.isEmpty());
}

TEST(TcpTaskInfo, CopyAndAssignmentTakeEveryField)
{
    TcpTsk_Info source(QStringLiteral("id"));
    source.url = QStringLiteral("/u");
    source.create_timing = 1;
    source.firstrecv_timing = 2;
    source.finishrecv_timing = 3;
    source.finishact_timing = 4;
    source.recv_times.storeRelaxed(5);
    source.recvpacklength = 6;

    const TcpTsk_Info copied(source);
    TcpTsk_Info assigned;
    assigned = source;
    // The const_cast gives both pointers the same const type, which the braced list needs in order
    // to deduce one element type for the loop.
    for (const TcpTsk_Info* info : {&copied, const_cast<const TcpTsk_Info*>(&assigned)}) {
        EXPECT_EQ(info->getReportParam(), source.getReportParam());
        // recv_times is an atomic, so it is checked directly as well as through its LongLong entry
        // in the report.
        EXPECT_EQ(info->recv_times.loadRelaxed(), 5);
    }
}

// Only a value whose type is exactly int is accepted; everything else leaves recvpacklength at -1.
// For example, "123" as a string, 123 as a long long and 12.0 all give -1. {5, "x"} gives 5, and 0
// is kept as 0, so -1 is not produced by a zero test.
TEST(TcpTaskInfo, AnnouncedLengthTakesOnlyARealInt)
{
    struct Row
    {
        const char* name;
        QList<QVariant> values;
        int expected;
    };
    const Row rows[] = {
        {"int", {QVariant(123)}, 123},
        {"int first of two", {QVariant(5), QVariant(QStringLiteral("x"))}, 5},
        {"zero", {QVariant(0)}, 0},
        {"string of digits", {QVariant(QStringLiteral("123"))}, -1},
        {"long long", {QVariant(qlonglong(123))}, -1},
        {"double", {QVariant(12.0)}, -1},
        {"empty list", {}, -1},
        {"invalid value", {QVariant()}, -1},
    };
    for (const Row& row : rows) {
        TcpTsk_Info info(QStringLiteral("x"));
        info.tskup_chg_recvpacklength(row.values);
        EXPECT_EQ(info.recvpacklength, row.expected) << row.name;
    }
}
