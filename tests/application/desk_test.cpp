// What a newcomer sees of `scripts/run`: the real program in a desk folder
// with its taught detection on the simulated camera, the I/O board
// simulator and Modbus on loopback. The mould-open end gives an OK cycle on
// the good pictures; with a part left in the mould the next cycle is NG with
// the alarm and its outputs, until the part is out and a re-check from the
// safety door is OK. Screenshots of OK and NG go to test-artifacts/desk/.
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <cstring>
#include <functional>

#include "modbusclient.h"

#include <gtest/gtest.h>

#include "artifacts.h"
#include "stationfolder.h"
#include "testsupport.h"
#include "waitfor.h"

namespace {

constexpr int kStartMs = 60000;
constexpr int kCycleMs = 30000;

// Status registers of the station's Modbus map.
constexpr int kRegAlarm = 1;
constexpr int kRegResult = 150;
constexpr int kRegRoiResults = 250;  // camera 1, one per ROI: 1 OK, 2 NG
constexpr int kResultOk = 1;
constexpr int kResultNg = 2;
constexpr int kRois = 5;  // defect, similarity, white area, black area, ignore

// The whole screen, or the part `area` of it placed where it lies on the
// screen (the rest black): a small part is quick to take.
QImage screenshot(const QRect& area = QRect())
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QImage();
    if (area.isNull())
        return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QImage image(screen->geometry().size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    const QImage part =
        screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage().convertToFormat(
            QImage::Format_RGB32);
    for (int y = 0; y < part.height(); ++y)
        std::memcpy(image.scanLine(area.y() + y) + area.x() * 4, part.constScanLine(y), size_t(part.width()) * 4);
    return image;
}

// Pixels of exactly `colour` in `area`: the station draws its verdicts, ROI
// outlines and messages in plain Qt colours, which the mould's pictures do
// not hold.
int pixelsOf(const QImage& image, QRgb colour, const QRect& area)
{
    int count = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += (line[x] & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    }
    return count;
}

int pixelsOf(const QImage& image, QRgb colour)
{
    return pixelsOf(image, colour, image.rect());
}

// Places on the 1920x1080 screen, where the one camera's view fills it and
// the ROIs are drawn in the screen coordinates they were taught in.
const QRect kDefectRoiLeftEdge(595, 420, 11, 120);  // the defect ROI's left side (x 600)
const QRect kVerdict(0, 100, 330, 110);            // the big "OK" / "NG" at (5, 200), 100 px
const QRect kFreeOfRois(1005, 596, 30, 18);        // inside the stuck part, between the ROIs
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// Takes screenshots until one shows what `shows` looks for.
bool waitForScreen(const std::function<bool(const QImage&)>& shows, QImage* shot, int timeoutMs)
{
    return qntest::waitFor(
        [&] {
            *shot = screenshot();
            return !shot->isNull() && shows(*shot);
        },
        timeoutMs);
}

// Input polls the board has answered ("state" gives "ok in=... out=... polls=N").
int boardPolls(const apptest::BoardSimulator& board)
{
    const QByteArray state = board.command(QStringLiteral("state"));
    const int at = state.indexOf("polls=");
    return at < 0 ? -1 : state.mid(at + 6).trimmed().toInt();
}

struct Cycle
{
    QString result;
    QJsonArray rois;  // per measured ROI: "roiIndex", "result", "resultValue", ...
};

QList<Cycle> cycles(const QString& folder)
{
    QList<Cycle> list;
    for (const QString& row : apptest::recordRows(
             folder, QStringLiteral("SELECT result, detail FROM DETECT_RECORD ORDER BY rowid"))) {
        const int bar = row.indexOf(QLatin1Char('|'));
        const QJsonDocument detail = QJsonDocument::fromJson(row.mid(bar + 1).toUtf8());
        list.append(Cycle{row.left(bar), detail.isArray() ? detail.array()
                                                         : detail.object().value(QLatin1String("rois")).toArray()});
    }
    return list;
}

QVector<quint16> roiResults(const qntest::ModbusClient& registers)
{
    return registers.read(kRegRoiResults, kRois);
}

TEST(DeskRun, TaughtDetectionIsOkOnTheMouldAndNgWithAPartLeftInIt)
{
    apptest::StationFolder folder(true);
    ASSERT_TRUE(folder.isValid()) << folder.failure().toStdString();
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1920, 1080));

    ASSERT_TRUE(folder.startApplication(QStringLiteral("xcb")));
    ASSERT_TRUE(folder.waitForLog("waiting in the event loop", kStartMs))
        << folder.application().readAll().toStdString() << folder.log().toStdString();
    const qntest::ModbusClient registers(folder.modbusPort());
    ASSERT_TRUE(registers.connected()) << modbus_strerror(errno);
    apptest::BoardSimulator& board = *folder.board();
    ASSERT_TRUE(qntest::waitFor([&] { return !board.outputWords().isEmpty(); }, 10000));

    // ---- The good mould: OK ----
    // The result shows for two seconds: the ROIs turn green, with the verdict.
    // A busy machine may take that long for one screenshot, so the mould
    // opens again until one catches it.
    const auto okShown = [](const QImage& i) { return pixelsOf(i, kGreen, kDefectRoiLeftEdge) > 100; };
    QImage okScreen;
    int okCycles = 0;
    for (; okCycles < 5 && okScreen.isNull(); ++okCycles) {
        if (okCycles > 0) {
            ASSERT_TRUE(board.command(QStringLiteral("clear 1")).startsWith("ok"));
            const int polls = boardPolls(board);
            ASSERT_TRUE(qntest::waitFor([&] { return boardPolls(board) > polls + 3; }, 10000));
        }
        ASSERT_TRUE(board.command(QStringLiteral("set 1")).startsWith("ok"));
        QImage probe;
        if (!qntest::waitFor(
                [&] {
                    probe = screenshot(kDefectRoiLeftEdge);
                    return okShown(probe) || cycles(folder.path()).size() > okCycles;
                },
                kCycleMs))
            continue;
        if (!qntest::waitFor([&] { return okShown(screenshot(kDefectRoiLeftEdge)); }, 3000))
            continue;
        const QImage shot = screenshot();
        if (okShown(shot))
            okScreen = shot;
    }
    ASSERT_FALSE(okScreen.isNull()) << "the OK result never showed; " << folder.log().toStdString();
    EXPECT_TRUE(okScreen.save(qntest::artifactPath(QStringLiteral("desk/ok.png"))));
    EXPECT_GT(pixelsOf(okScreen, kGreen, kVerdict), 500) << "no green verdict";
    // A working camera: no camera-failure message in red over the picture,
    // and nothing else in red either.
    EXPECT_EQ(pixelsOf(okScreen, kRed), 0);

    ASSERT_TRUE(qntest::waitFor([&] { return cycles(folder.path()).size() == okCycles; }, kCycleMs))
        << folder.log().toStdString();
    for (const Cycle& ok : cycles(folder.path())) {
        EXPECT_EQ(ok.result, QStringLiteral("true"));
        ASSERT_EQ(ok.rois.size(), kRois - 1) << "every ROI but the ignore area is measured";
        for (const QJsonValue& roi : ok.rois)
            EXPECT_EQ(roi.toObject().value("result").toInt(), 1)
                << QJsonDocument(roi.toObject()).toJson().constData();
    }
    EXPECT_EQ(registers.read(kRegResult, 1).value(0), kResultOk);
    EXPECT_EQ(roiResults(registers), QVector<quint16>(kRois, kResultOk));
    EXPECT_EQ(registers.read(kRegAlarm, 1).value(0), 0);
    EXPECT_TRUE(qntest::waitFor([&] { return registers.output(0) == 0; }, 10000)) << "the clamp stays cut";
    EXPECT_EQ(registers.output(2), 0);

    // ---- A part left in the mould: NG, alarm, clamp cut ----
    ASSERT_TRUE(board.command(QStringLiteral("clear 1")).startsWith("ok"));
    ASSERT_TRUE(folder.writeFile(QStringLiteral("simcamera/stuck-part"), QByteArray()));
    // The part is in the live picture, and the station saw the mould open
    // again, before the next mould-open end.
    QImage partShown;
    ASSERT_TRUE(waitForScreen(
        [](const QImage& i) { return pixelsOf(i, kWhite, kFreeOfRois) == kFreeOfRois.width() * kFreeOfRois.height(); },
        &partShown, kCycleMs))
        << "the stuck part never showed";
    const int pollsAfterClear = boardPolls(board);
    ASSERT_GT(pollsAfterClear, 0);
    ASSERT_TRUE(qntest::waitFor([&] { return boardPolls(board) > pollsAfterClear + 3; }, 10000));
    const int wordsBefore = board.outputWords().size();
    ASSERT_TRUE(board.command(QStringLiteral("set 1")).startsWith("ok"));

    EXPECT_TRUE(qntest::waitFor([&] { return registers.read(kRegAlarm, 1).value(0) == 2; }, kCycleMs))
        << "no cavity alarm in register 1; " << folder.log().toStdString();
    // The alarm stands: the NG ROIs and the found pixels in red, the red verdict.
    QImage ngScreen;
    EXPECT_TRUE(waitForScreen([](const QImage& i) { return pixelsOf(i, kRed, kDefectRoiLeftEdge) > 100; },
                              &ngScreen, 10000))
        << "the NG ROIs never showed red";
    EXPECT_TRUE(ngScreen.save(qntest::artifactPath(QStringLiteral("desk/ng.png"))));
    EXPECT_GT(pixelsOf(ngScreen, kRed, kVerdict), 500) << "no red verdict";

    ASSERT_TRUE(qntest::waitFor([&] { return cycles(folder.path()).size() == okCycles + 1; }, kCycleMs))
        << folder.log().toStdString();
    const Cycle ng = cycles(folder.path()).value(okCycles);
    EXPECT_EQ(ng.result, QStringLiteral("false"));
    ASSERT_EQ(ng.rois.size(), kRois - 1);
    QList<bool> roiOk;
    for (const QJsonValue& roi : ng.rois)
        roiOk << (roi.toObject().value("result").toInt() == 1);
    // The defect, similarity and white-area regions see the part; the
    // black-area region lies elsewhere.
    EXPECT_EQ(roiOk, (QList<bool>{false, false, false, true})) << QJsonDocument(ng.rois).toJson().constData();
    EXPECT_EQ(registers.read(kRegResult, 1).value(0), kResultNg);
    EXPECT_EQ(roiResults(registers), (QVector<quint16>{kResultNg, kResultNg, kResultNg, kResultOk, kResultOk}));
    // Clamp cut and alarm, at the board and in registers 10 and 12.
    QList<int> words;
    EXPECT_TRUE(qntest::waitFor(
        [&] {
            words = board.outputWords().mid(wordsBefore);
            return !words.isEmpty() && (words.last() & 0x5) == 0x5;
        },
        10000))
        << "the board never got the clamp cut and the alarm";
    EXPECT_EQ(registers.output(0), 1);
    EXPECT_EQ(registers.output(2), 1);

    // ---- Part taken out, re-check from the safety door: the alarm clears ----
    ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("simcamera/stuck-part"))));
    ASSERT_TRUE(waitForScreen([](const QImage& i) { return pixelsOf(i, kWhite, kFreeOfRois) == 0; }, &partShown,
                              kCycleMs))
        << "the part stayed in the picture";
    ASSERT_TRUE(board.command(QStringLiteral("set 2")).startsWith("ok"));
    EXPECT_TRUE(qntest::waitFor([&] { return registers.read(kRegAlarm, 1).value(0) == 0; }, kCycleMs))
        << "the alarm stands; " << folder.log().toStdString();
    EXPECT_TRUE(qntest::waitFor([&] { return cycles(folder.path()).size() == okCycles + 2; }, kCycleMs));
    EXPECT_EQ(cycles(folder.path()).value(okCycles + 1).result, QStringLiteral("true"));
    EXPECT_TRUE(qntest::waitFor([&] { return registers.output(0) == 0 && registers.output(2) == 0; }, 10000))
        << "clamp cut or alarm still on";

    EXPECT_TRUE(board.command(QStringLiteral("clear 2")).startsWith("ok"));
    EXPECT_TRUE(board.command(QStringLiteral("clear 1")).startsWith("ok"));
    EXPECT_TRUE(folder.stopApplication()) << folder.application().readAll().toStdString();
}

}  // namespace
