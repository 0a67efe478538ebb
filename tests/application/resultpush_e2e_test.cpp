// The whole program with the API switched on in "cnt_net/config.json": a
// subscriber on loopback subscribes through the API, an input edge runs one
// detection cycle, and the subscriber gets that cycle's result and its
// picture, byte for byte the JPEG the station saved under "./alarmimage".
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrlQuery>

#include <gtest/gtest.h>

#include "pushsubscriber.h"
#include "rawhttpclient.h"
#include "stationfolder.h"
#include "stationsettings.h"
#include "testsupport.h"

namespace {

// Runs the whole station against a loopback subscriber. The test writes the station's config and
// picture-keeping params into a temporary program folder, starts the application, registers two
// topics through the HTTP API, and toggles a simulated board input to trigger one cycle. It then
// waits for both pushes and checks that one business id ties them together. It also checks that
// the pushed picture bytes match the file saved on disk. kStartMs is the longest wait, in
// milliseconds, for the start-up log line.
constexpr int kStartMs = 60000;

TEST(ApplicationPush, ACycleReachesItsSubscriberWithResultAndPicture)
{
    apptest::StationFolder folder(true);
    ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
    // The API is on, the network and video functions are off, and "press7" is the device name that
    // later appears inside the business id prefix "V18_press7_".
    ASSERT_TRUE(folder.writeFile(
        QStringLiteral("cnt_net/config.json"),
        R"({"device_workapifunc": true, "device_worknetfunc": false, "device_workvideo": false,
            "devicename": "press7"})"));
    // Result pictures are kept (the factory set keeps none).
    ASSERT_TRUE(folder.editParams([](QJsonObject& params) {
        params.insert(QStringLiteral("numPicOK"), 5);
        params.insert(QStringLiteral("numPicNG"), 5);
    })) << folder.failure().toStdString();
    // The API port is read from the settings file in the test folder, so the request goes to
    // whatever port the started station listens on.
    const quint16 apiPort =
        quint16(StationSettings(folder.filePath(QLatin1String(StationSettings::kFileName))).httpPort());
    // The subscriber listens on a fresh free port so that parallel or repeated runs do not
    // collide.
    const quint16 subscriberPort = qntest::freeTcpPort();
    qntest::Subscriber subscriber(folder.path(), QStringLiteral("answer"), {subscriberPort});
    ASSERT_TRUE(subscriber.ready());

    ASSERT_TRUE(folder.startApplication(QStringLiteral("xcb")));
    // API requests are only sent once the station reports it is in its event loop; before that
    // nothing may be listening on apiPort.
    ASSERT_TRUE(folder.waitForLog("waiting in the event loop", kStartMs))
        << folder.application().readAll().toStdString() << folder.log().toStdString();

    // Two entries go to the same loopback address and port, one per topic, so both pushes arrive
    // at the one subscriber.
    QJsonArray list;
    for (const char* topic : {"detected_info", "detected_picture"})
        list.append(QJsonObject{{"subscriber_ip", "127.0.0.1"},
                                {"subscriber_port", subscriberPort},
                                {"subscriber_topic", topic}});
    const qntest::RawHttpResponse answer = qntest::RawHttpClient::exchange(
        apiPort, qntest::RawHttpClient::post(
                     "/v18/http/subscriber_baseinfo", "application/json",
                     QJsonDocument(QJsonObject{{"subscriber", list}}).toJson(QJsonDocument::Compact)));
    ASSERT_EQ(answer.status, 200) << answer.raw.constData();
    // The answer's result.subscribe_result array is expected to hold one entry per subscription
    // sent, here 2.
    EXPECT_EQ(QJsonDocument::fromJson(answer.body).object().value("result").toObject()
                  .value("subscribe_result").toArray().size(),
              2)
        << answer.body.constData();

    // Mould open end: one detection cycle.
    apptest::BoardSimulator& board = *folder.board();
    ASSERT_TRUE(board.command(QStringLiteral("set 1")).startsWith("ok"));

    // Returns the first received request with the given path, or a default Received whose empty
    // path means nothing has arrived yet; the two waits below rely on that.
    auto find = [&](const QString& path) {
        for (const qntest::Received& r : subscriber.received())
            if (r.path == path)
                return r;
        return qntest::Received();
    };
    ASSERT_TRUE(qntest::waitFor([&] { return !find(QStringLiteral("/v18/http/post_detected_info")).path.isEmpty(); },
                                30000))
        << folder.log().toStdString();
    ASSERT_TRUE(qntest::waitFor(
        [&] { return !find(QStringLiteral("/v18/http/post_detected_picture")).path.isEmpty(); }, 30000))
        << folder.log().toStdString();

    const qntest::Received info = find(QStringLiteral("/v18/http/post_detected_info"));
    // The business id travels in the query string and must also be the user-agent header and the
    // body's uuid, which ties header, query and JSON together.
    const QString businessId = QUrlQuery(info.query).queryItemValue(QStringLiteral("business_id"));
    EXPECT_TRUE(businessId.startsWith(QStringLiteral("V18_press7_"))) << businessId.toStdString();
    EXPECT_EQ(info.headers.value("user-agent").toString(), businessId);
    const QJsonObject result = QJsonDocument::fromJson(info.body).object();
    EXPECT_EQ(result.value("uuid").toString(), businessId) << info.body.constData();
    EXPECT_TRUE(result.contains(QStringLiteral("detect_result"))) << info.body.constData();

    const qntest::Received picture = find(QStringLiteral("/v18/http/post_detected_picture"));
    const QUrlQuery query(picture.query);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("business_id")), businessId);
    // The query carries zero-based indexes while the folders are one-based, and camera_result "1"
    // selects OK with anything else selecting NG. For example, camera_index 0, detect_index 1,
    // camera_result 1 and picture_name a.jpg give alarmimage/camera1/detect2/OK/a.jpg.
    const QString saved =
        folder.filePath(QStringLiteral("alarmimage/camera%1/detect%2/%3/%4")
                            .arg(query.queryItemValue(QStringLiteral("camera_index")).toInt() + 1)
                            .arg(query.queryItemValue(QStringLiteral("detect_index")).toInt() + 1)
                            .arg(query.queryItemValue(QStringLiteral("camera_result")) == QLatin1String("1")
                                     ? QStringLiteral("OK")
                                     : QStringLiteral("NG"))
                            .arg(query.queryItemValue(QStringLiteral("picture_name"))));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << saved.toStdString();
    EXPECT_EQ(picture.body, file.readAll()) << "the pushed picture differs from " << saved.toStdString();
    EXPECT_EQ(picture.headers.value("content-type").toString(), QStringLiteral("image/jpeg"));

    // The input is cleared before shutdown so the board simulator does not leave it set.
    EXPECT_TRUE(board.command(QStringLiteral("clear 1")).startsWith("ok"));
    EXPECT_TRUE(folder.stopApplication()) << folder.application().readAll().toStdString();
}

}  // namespace
