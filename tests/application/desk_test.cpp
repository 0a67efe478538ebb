// What a newcomer sees of `scripts/run`: the real program in a desk folder
// with its taught detection on the simulated camera, the I/O board
// simulator and Modbus on loopback. The mould-open end gives an OK cycle on
// the good pictures; with a part left in the mould the next cycle is NG with
// the alarm and its outputs, until the part is out and a re-check from the
// safety door is OK. On whatever screen the station gets (ctest runs this on
// 1920x1080 and on 2560x1440). Screenshots of OK and NG go to
// test-artifacts/desk/. And scripts/run itself, on a temporary folder,
// driven by the README's own recipe, with and without a display, and its
// teaching for another screen.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "modbusclient.h"

#include <gtest/gtest.h>

#include "artifacts.h"
#include "readme.h"
#include "stationfolder.h"
#include "stationlanguage.h"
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

// A vertical line of `colour` runs through the narrow `strip` from top to
// bottom (nearly every row holds the colour): an ROI's side where it was
// taught, which lines crossing the strip or writing beside it do not fake.
bool verticalLine(const QImage& image, QRgb colour, const QRect& strip)
{
    int rows = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y)
        rows += pixelsOf(image, colour, QRect(strip.left(), y, strip.width(), 1)) > 0 ? 1 : 0;
    return rows >= strip.height() * 9 / 10;
}

// Places on the screen, where the one camera's view fills it and the ROIs
// are drawn in the screen points they were taught in: given on 1920x1080,
// carried over to the screen of the test.
QRect onScreen(const QRect& taught, const QSize& screen = apptest::testScreen())
{
    const double sx = screen.width() / 1920.0, sy = screen.height() / 1080.0;
    return QRect(QPoint(qRound(taught.left() * sx), qRound(taught.top() * sy)),
                 QPoint(qRound(taught.right() * sx), qRound(taught.bottom() * sy)));
}
const QRect kDefectRoiLeftEdge(595, 420, 11, 120);  // the defect ROI's left side (x 600)
const QRect kFreeOfRois(1005, 596, 30, 18);        // inside the stuck part, between the ROIs
// The big "OK" / "NG" at (5, 200), 100 px: the same on every screen.
const QRect kVerdict(0, 100, 330, 110);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// Screenshots of this screen size: "desk/ok.png" on 1920x1080, else
// "desk/ok-2560x1440.png".
QString artifact(const QString& name)
{
    const QSize screen = apptest::testScreen();
    const QString suffix = screen == QSize(1920, 1080) ? QString()
                                                       : QStringLiteral("-%1x%2").arg(screen.width()).arg(screen.height());
    return qntest::artifactPath(QStringLiteral("desk/") + name + suffix + QStringLiteral(".png"));
}

// Takes screenshots (of this test's screen, or with `grab`) until one shows
// what `shows` looks for.
bool waitForScreen(const std::function<bool(const QImage&)>& shows, QImage* shot, int timeoutMs,
                   const std::function<QImage()>& grab = [] { return screenshot(); })
{
    return qntest::waitFor(
        [&] {
            *shot = grab();
            return !shot->isNull() && shows(*shot);
        },
        timeoutMs);
}

// Args: an X display and a file: the display's whole screen is saved there,
// as a station on that display shows it.
QN_TEST_CHILD(GrabDisplay)
{
    qputenv("DISPLAY", args.value(0).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(qntest::childArgc(), qntest::childArgv());
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(args.value(1), "BMP") ? 0 : 1;
}

// The whole screen of another X display (one scripts/run started), null
// when it cannot be taken.
QImage grabDisplay(const QString& display)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("screen.bmp"));
    const qntest::ChildResult r = qntest::runChild(QStringLiteral("GrabDisplay"), {display, file}, dir.path(), 30000);
    return r.exitCode == 0 ? QImage(file).convertToFormat(QImage::Format_RGB32) : QImage();
}

// The newest "io" record of the station in `program`; 0 before the first.
qint64 lastIoRecord(const QString& program)
{
    return apptest::recordRows(program, QStringLiteral("SELECT IFNULL(MAX(rowid), 0) FROM IO_RECORD"))
        .value(0)
        .toLongLong();
}

// The station takes an input level when its screen's thread gets to the
// board's report, and reads the level the board holds by then: a level set
// and cleared again before that is a pulse it never saw. A person pauses
// between two commands; the tests wait until the station has written the
// "io" record of a change to `closed` after record `since`, which it does
// as it takes the level, before the pass that reads it. (Output changes
// are "io" records too: a late one of the line before can end the wait
// early; the tests' next waits, for the part or a cycle, still hold.)
bool waitUntilTaken(const QString& program, qint64 since, bool closed)
{
    const QString sql = QStringLiteral("SELECT rowid FROM IO_RECORD WHERE rowid > %1 AND remarks LIKE '%%2%'")
                            .arg(since)
                            .arg(closed ? QStringLiteral("转为闭合") : QStringLiteral("转为断开"));
    return qntest::waitFor([&] { return !apptest::recordRows(program, sql).isEmpty(); }, 10000);
}


// The alarm bar's re-check button: 165 x 60 in the bar's bottom right
// corner (margins 10), the bar 35 px above the screen's bottom edge.
QRect reCheckButton()
{
    const QSize screen = apptest::testScreen();
    return QRect(screen.width() - 10 - 165, screen.height() - 35 - 10 - 60, 165, 60);
}

// The white ink on red inside `area`: a pixel of white writing anti-aliased
// on the red button keeps its red and gains green and blue (past half).
QImage ink(const QImage& image, const QRect& area)
{
    QImage mask(area.size(), QImage::Format_Grayscale8);
    mask.fill(0);
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const QPoint p = area.topLeft() + QPoint(x, y);
            const QRgb pixel = image.rect().contains(p) ? image.pixel(p) : 0;
            if (qRed(pixel) > 200 && qGreen(pixel) > 128 && qBlue(pixel) > 128)
                mask.setPixel(x, y, 255);
        }
    }
    return mask;
}

QRect inkBounds(const QImage& mask)
{
    QRect bounds;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (mask.constScanLine(y)[x])
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// How closely the writing on the red button in `area` of the screenshot is
// `text`, drawn white in the station's language font at one of the sizes the
// button may fit it to: the best share of shared ink in all ink, 0 to 1.
double writingMatches(const QImage& shot, const QRect& area, const QString& text)
{
    const QImage seen = ink(shot, area);
    const QRect seenBounds = inkBounds(seen);
    if (seenBounds.isEmpty())
        return 0;
    double best = 0;
    for (int pixels = 24; pixels >= 14; --pixels) {
        QImage drawn(area.size(), QImage::Format_RGB32);
        drawn.fill(kRed);
        {
            QPainter painter(&drawn);
            QFont font = QApplication::font();
            font.setPixelSize(pixels);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(drawn.rect(), Qt::AlignCenter, text);
        }
        const QImage wanted = ink(drawn, drawn.rect());
        const QRect wantedBounds = inkBounds(wanted);
        if (wantedBounds.isEmpty())
            continue;
        // Laid over each other at the top left of their ink, give or take a pixel.
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint shift = seenBounds.topLeft() - wantedBounds.topLeft() + QPoint(dx, dy);
                int shared = 0, all = 0;
                const QRect span = seenBounds | wantedBounds.translated(shift);
                for (int y = span.top(); y <= span.bottom(); ++y) {
                    for (int x = span.left(); x <= span.right(); ++x) {
                        const QPoint w = QPoint(x, y) - shift;
                        const bool a = seen.rect().contains(x, y) && seen.constScanLine(y)[x];
                        const bool b = wanted.rect().contains(w) && wanted.constScanLine(w.y())[w.x()];
                        shared += a && b ? 1 : 0;
                        all += a || b ? 1 : 0;
                    }
                }
                if (all > 0)
                    best = std::max(best, double(shared) / all);
            }
        }
    }
    return best;
}

// The alarm bar stands with its red re-check button, which says `text`.
bool alarmBarShows(const QImage& shot, const QString& text)
{
    const QRect button = reCheckButton();
    return pixelsOf(shot, kRed, button) > button.width() * button.height() / 2 &&
           writingMatches(shot, button, text) > 0.8;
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
    const QRect defectRoiLeftEdge = onScreen(kDefectRoiLeftEdge);
    const QRect freeOfRois = onScreen(kFreeOfRois);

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
    const auto okShown = [&](const QImage& i) { return verticalLine(i, kGreen, defectRoiLeftEdge); };
    QImage okScreen;
    int okCycles = 0;
    for (; okCycles < 5 && okScreen.isNull(); ++okCycles) {
        if (okCycles > 0) {
            const qint64 since = lastIoRecord(folder.path());
            ASSERT_TRUE(board.command(QStringLiteral("clear 1")).startsWith("ok"));
            ASSERT_TRUE(waitUntilTaken(folder.path(), since, false));
        }
        ASSERT_TRUE(board.command(QStringLiteral("set 1")).startsWith("ok"));
        QImage probe;
        if (!qntest::waitFor(
                [&] {
                    probe = screenshot(defectRoiLeftEdge);
                    return okShown(probe) || cycles(folder.path()).size() > okCycles;
                },
                kCycleMs))
            continue;
        if (!qntest::waitFor([&] { return okShown(screenshot(defectRoiLeftEdge)); }, 3000))
            continue;
        const QImage shot = screenshot();
        if (okShown(shot))
            okScreen = shot;
    }
    ASSERT_FALSE(okScreen.isNull()) << "the OK result never showed; " << folder.log().toStdString();
    EXPECT_TRUE(okScreen.save(artifact(QStringLiteral("ok"))));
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
    const qint64 beforeClear = lastIoRecord(folder.path());
    ASSERT_TRUE(board.command(QStringLiteral("clear 1")).startsWith("ok"));
    ASSERT_TRUE(folder.writeFile(QStringLiteral("simcamera/stuck-part"), QByteArray()));
    // The part is in the live picture, and the station saw the mould open
    // again, before the next mould-open end.
    QImage partShown;
    ASSERT_TRUE(waitForScreen(
        [&](const QImage& i) { return pixelsOf(i, kWhite, freeOfRois) == freeOfRois.width() * freeOfRois.height(); },
        &partShown, kCycleMs))
        << "the stuck part never showed";
    ASSERT_TRUE(waitUntilTaken(folder.path(), beforeClear, false)) << "the station never saw the mould open";
    const int wordsBefore = board.outputWords().size();
    ASSERT_TRUE(board.command(QStringLiteral("set 1")).startsWith("ok"));

    EXPECT_TRUE(qntest::waitFor([&] { return registers.read(kRegAlarm, 1).value(0) == 2; }, kCycleMs))
        << "no cavity alarm in register 1; " << folder.log().toStdString();
    // The alarm stands: the NG ROIs and the found pixels in red, the red verdict.
    QImage ngScreen;
    EXPECT_TRUE(waitForScreen([&](const QImage& i) { return verticalLine(i, kRed, defectRoiLeftEdge); },
                              &ngScreen, 10000))
        << "the NG ROIs never showed red";
    EXPECT_TRUE(ngScreen.save(artifact(QStringLiteral("ng"))));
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
    ASSERT_TRUE(waitForScreen([&](const QImage& i) { return pixelsOf(i, kWhite, freeOfRois) == 0; }, &partShown,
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

// The button check itself: the re-check button's text is told from another
// one (a fault in the check would pass any red button).
TEST(DeskRun, TheAlarmBarCheckReadsTheButtonsText)
{
    qntest::useStationLanguage(0, qntest::buildDir() + QStringLiteral("/Translator"));
    const QSize screen = apptest::testScreen();
    const QRect button = reCheckButton();
    const auto drawButton = [&](const QString& text) {
        QImage shot(screen, QImage::Format_RGB32);
        shot.fill(Qt::black);
        QPainter painter(&shot);
        painter.fillRect(button, kRed);
        QFont font = QApplication::font();
        font.setPixelSize(22);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(button, Qt::AlignCenter, text);
        return shot;
    };
    EXPECT_TRUE(alarmBarShows(drawButton(QStringLiteral("重新检测")), QStringLiteral("重新检测")));
    EXPECT_FALSE(alarmBarShows(drawButton(QStringLiteral("加入模板")), QStringLiteral("重新检测")));
    EXPECT_FALSE(alarmBarShows(drawButton(QStringLiteral("重新检测NG")), QStringLiteral("重新检测")));
    EXPECT_FALSE(alarmBarShows(drawButton(QString()), QStringLiteral("重新检测")));
}

// The README's recipe, one line after the other as a newcomer types them,
// on a station scripts/run started in a temporary folder: "scripts/board"
// becomes "scripts/board --program <folder>" and the desk folder's path the
// temporary one; after each line the test waits as a person would, for the
// station to see the input or the part to show.
class ReadmeRecipe
{
public:
    // The station's screen is this test's, or one `grab` takes, of `screen`'s size.
    explicit ReadmeRecipe(const QString& program, std::function<QImage()> grab = [] { return screenshot(); },
                          const QSize& screen = apptest::testScreen())
        : _program(program), _grab(std::move(grab)), _screen(screen)
    {
    }

    // Runs one line of the README in the checkout; false with the reason.
    bool run(QString line, QString* failure)
    {
        line.replace(QStringLiteral("build/desk/program"), _program);
        line.replace(QRegularExpression(QStringLiteral("\\bscripts/board\\b")),
                     QStringLiteral("scripts/board --program '%1'").arg(_program));
        QProcess shell;
        shell.setWorkingDirectory(qntest::sourceDir());
        shell.setProcessChannelMode(QProcess::MergedChannels);
        const qint64 since = lastIoRecord(_program);
        shell.start(QStringLiteral("bash"), {QStringLiteral("-euo"), QStringLiteral("pipefail"), QStringLiteral("-c"), line});
        if (!shell.waitForFinished(30000) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0) {
            *failure = line + QStringLiteral(": ") + QString::fromUtf8(shell.readAll());
            return false;
        }
        // The station has taken the level the line gave.
        static const QRegularExpression level(QStringLiteral("\\bscripts/board\\b.*\\b(set|clear) \\d"));
        const QRegularExpressionMatch board = level.match(line);
        if (board.hasMatch() && !waitUntilTaken(_program, since, board.captured(1) == QLatin1String("set"))) {
            *failure = line + QStringLiteral(": the station never took the level");
            return false;
        }
        // The part is in the picture, or gone from it.
        if (line.contains(QLatin1String("stuck-part"))) {
            const bool in = QFile::exists(_program + QStringLiteral("/simcamera/stuck-part"));
            const QRect part = onScreen(kFreeOfRois, _screen);
            QImage shot;
            if (!waitForScreen(
                    [&](const QImage& i) {
                        const int white = pixelsOf(i, kWhite, part);
                        return in ? white == part.width() * part.height() : white == 0;
                    },
                    &shot, kCycleMs, _grab)) {
                *failure = line + (in ? QStringLiteral(": the part never showed") : QStringLiteral(": the part stayed"));
                return false;
            }
        }
        return true;
    }

private:
    QString _program;
    std::function<QImage()> _grab;
    QSize _screen;
};

// The README's blocks that drive the board: an OK cycle, the NG recipe and
// the clearing of the alarm, in this order.
QList<QStringList> readmeRecipe()
{
    QList<QStringList> recipe;
    for (const QStringList& block : qntest::shellBlocks(qntest::sourceDir() + QStringLiteral("/README.md"))) {
        if (block.join(QLatin1Char('\n')).contains(QLatin1String("scripts/board")))
            recipe.append(block);
    }
    return recipe;
}

// Follows one block of the README; empty, or why it could not.
QString follow(ReadmeRecipe& readme, const QStringList& block)
{
    for (const QString& line : block) {
        if (line.trimmed().isEmpty())
            continue;
        QString why;
        if (!readme.run(line, &why))
            return why;
    }
    return QString();
}

// scripts/run with the build of these tests on `program`, and `more`
// options; however the test ends, it is asked to end the station and the
// simulator it started (killing it would leave them behind).
class ScriptsRun
{
public:
    explicit ScriptsRun(const QProcessEnvironment& env = qntest::childEnvironment())
    {
        _run.setProcessChannelMode(QProcess::MergedChannels);
        _run.setProcessEnvironment(env);
    }
    ~ScriptsRun()
    {
        if (_run.state() == QProcess::NotRunning)
            return;
        _run.terminate();
        if (!_run.waitForFinished(60000))
            _run.kill();
        _run.waitForFinished(5000);
    }

    bool start(const QString& program, const QStringList& more)
    {
        _run.start(QStringLiteral("bash"), QStringList{qntest::sourceDir() + QStringLiteral("/scripts/run"),
                                                       QStringLiteral("--no-build"), QStringLiteral("--build"),
                                                       qntest::buildDir(), QStringLiteral("--program"), program}
                                               + more);
        return _run.waitForStarted(10000);
    }
    // Its output so far.
    QByteArray output()
    {
        _output += _run.readAll();
        return _output;
    }
    QProcess& process() { return _run; }
    // True once the station of `program` waits in its event loop; false when
    // scripts/run ended first or the station took too long.
    bool waitUntilServing(const QString& program)
    {
        qntest::waitFor(
            [&] {
                return _run.state() == QProcess::NotRunning
                       || apptest::programLog(program).contains("waiting in the event loop");
            },
            kStartMs);
        return _run.state() == QProcess::Running && apptest::programLog(program).contains("waiting in the event loop");
    }

private:
    QProcess _run;
    QByteArray _output;
};

TEST(DeskRun, ScriptsRunStartsTheStationThatTheReadmesRecipeMakesNg)
{
    const QList<QStringList> recipe = readmeRecipe();
    ASSERT_EQ(recipe.size(), 3) << "README.md: an OK cycle, an NG and its clearing";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    // As root scripts/run takes Modbus port 502; the test takes a free one
    // (scripts/run keeps what is set).
    const quint16 modbusPort = qntest::freeTcpPort();
    QString failure;
    ASSERT_TRUE(apptest::writeTestSettings(program, modbusPort, &failure)) << failure.toStdString();

    ScriptsRun run;
    ASSERT_TRUE(run.start(program, {}));
    const auto output = [&] { return run.output().toStdString() + apptest::programLog(program).toStdString(); };
    ASSERT_TRUE(run.waitUntilServing(program)) << output();
    apptest::BoardSimulator board;
    ASSERT_TRUE(board.attach(program)) << board.failure().toStdString();
    ASSERT_TRUE(qntest::waitFor([&] { return !board.outputWords().isEmpty(); }, 10000)) << output();
    const qntest::ModbusClient registers(modbusPort);
    ASSERT_TRUE(registers.connected()) << modbus_strerror(errno);

    ReadmeRecipe readme(program);

    // ---- OK ----
    QString why = follow(readme, recipe[0]);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    ASSERT_TRUE(qntest::waitFor([&] { return cycles(program).size() == 1; }, kCycleMs)) << output();
    EXPECT_EQ(cycles(program).value(0).result, QStringLiteral("true"));

    // ---- NG, the alarm bar with its re-check button ----
    why = follow(readme, recipe[1]);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    ASSERT_TRUE(qntest::waitFor([&] { return cycles(program).size() == 2; }, kCycleMs)) << output();
    EXPECT_EQ(cycles(program).value(1).result, QStringLiteral("false"));
    EXPECT_TRUE(qntest::waitFor([&] { return registers.read(kRegAlarm, 1).value(0) == 2; }, kCycleMs));
    qntest::useStationLanguage(0, qntest::buildDir() + QStringLiteral("/Translator"));
    QImage alarm;
    EXPECT_TRUE(waitForScreen([](const QImage& i) { return alarmBarShows(i, QStringLiteral("重新检测")); }, &alarm,
                              kCycleMs))
        << "no alarm bar with \"重新检测\"; best match "
        << writingMatches(screenshot(), reCheckButton(), QStringLiteral("重新检测"));
    EXPECT_TRUE(screenshot().save(artifact(QStringLiteral("readme-ng"))));

    // ---- The part out, re-checked from the safety door: OK, alarm gone ----
    why = follow(readme, recipe[2]);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    EXPECT_TRUE(qntest::waitFor([&] { return registers.read(kRegAlarm, 1).value(0) == 0; }, kCycleMs)) << output();
    ASSERT_TRUE(qntest::waitFor([&] { return cycles(program).size() == 3; }, kCycleMs)) << output();
    EXPECT_EQ(cycles(program).value(2).result, QStringLiteral("true"));

    // scripts/run hands its SIGTERM to the station, which ends in order, and
    // takes the simulator with it.
    run.process().terminate();
    ASSERT_TRUE(run.process().waitForFinished(60000)) << output();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0) << output();
    EXPECT_TRUE(qntest::waitFor([&] { return board.command(QStringLiteral("state")).isEmpty(); }, 10000))
        << "the board simulator outlived scripts/run";
}

// Without a display scripts/run starts its own Xvfb of the size the desk
// detection is taught for (--screen): the README's recipe gives OK, then NG
// where the regions were taught, on a 2560x1440 station.
TEST(DeskRun, ScriptsRunWithoutADisplayRunsTheStationOnTheScreenItTaughtFor)
{
    const QList<QStringList> recipe = readmeRecipe();
    ASSERT_EQ(recipe.size(), 3) << "README.md: an OK cycle, an NG and its clearing";
    const QSize screen(2560, 1440);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    const quint16 modbusPort = qntest::freeTcpPort();
    QString failure;
    ASSERT_TRUE(apptest::writeTestSettings(program, modbusPort, &failure)) << failure.toStdString();

    QProcessEnvironment env = qntest::childEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    ScriptsRun run(env);
    ASSERT_TRUE(run.start(program, {QStringLiteral("--screen"), QStringLiteral("2560x1440")}));
    const auto output = [&] { return run.output().toStdString() + apptest::programLog(program).toStdString(); };
    ASSERT_TRUE(run.waitUntilServing(program)) << output();
    QFile displayFile(program + QStringLiteral("/xvfb.display"));
    ASSERT_TRUE(displayFile.open(QIODevice::ReadOnly)) << output();
    const QString display = QLatin1Char(':') + QString::fromLatin1(displayFile.readLine()).trimmed();
    const auto grab = [&] { return grabDisplay(display); };
    EXPECT_EQ(grab().size(), screen) << "the station's X screen";

    apptest::BoardSimulator board;
    ASSERT_TRUE(board.attach(program)) << board.failure().toStdString();
    ASSERT_TRUE(qntest::waitFor([&] { return !board.outputWords().isEmpty(); }, 10000)) << output();
    ReadmeRecipe readme(program, grab, screen);

    QString why = follow(readme, recipe[0]);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    ASSERT_TRUE(qntest::waitFor([&] { return cycles(program).size() == 1; }, kCycleMs)) << output();
    const Cycle ok = cycles(program).value(0);
    EXPECT_EQ(ok.result, QStringLiteral("true"));
    ASSERT_EQ(ok.rois.size(), kRois - 1);
    for (const QJsonValue& roi : ok.rois)
        EXPECT_EQ(roi.toObject().value("result").toInt(), 1) << QJsonDocument(roi.toObject()).toJson().constData();

    why = follow(readme, recipe[1]);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    ASSERT_TRUE(qntest::waitFor([&] { return cycles(program).size() == 2; }, kCycleMs)) << output();
    const Cycle ng = cycles(program).value(1);
    EXPECT_EQ(ng.result, QStringLiteral("false"));
    QList<bool> roiOk;
    for (const QJsonValue& roi : ng.rois)
        roiOk << (roi.toObject().value("result").toInt() == 1);
    // The regions over the part see it, the black-area region lies elsewhere.
    EXPECT_EQ(roiOk, (QList<bool>{false, false, false, true})) << QJsonDocument(ng.rois).toJson().constData();
    // The NG regions in red where they were taught on that screen.
    QImage ngScreen;
    EXPECT_TRUE(waitForScreen(
        [&](const QImage& i) { return verticalLine(i, kRed, onScreen(kDefectRoiLeftEdge, screen)); }, &ngScreen,
        kCycleMs, grab))
        << "the defect region's red side is not where it was taught";
    EXPECT_TRUE(ngScreen.save(artifact(QStringLiteral("readme-ng-xvfb-2560x1440"))));

    run.process().terminate();
    ASSERT_TRUE(run.process().waitForFinished(60000)) << output();
    EXPECT_EQ(run.process().exitCode(), 0) << output();
    EXPECT_TRUE(qntest::waitFor([&] { return grab().isNull(); }, 10000)) << "its Xvfb outlived scripts/run";
}

// On a display the station takes the display's size: a --screen of another
// size is refused before anything is laid out or started, unless the folder
// is only laid out.
TEST(DeskRun, ScriptsRunOnADisplayRefusesAnotherScreenUnlessOnlyLayingOut)
{
    const QSize display = apptest::testScreen();
    const QString other = QStringLiteral("%1x%2").arg(display.width() + 640).arg(display.height() + 360);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    QString failure;
    ASSERT_TRUE(apptest::writeTestSettings(program, qntest::freeTcpPort(), &failure)) << failure.toStdString();

    {
        ScriptsRun run;
        ASSERT_TRUE(run.start(program, {QStringLiteral("--screen"), other}));
        ASSERT_TRUE(run.process().waitForFinished(30000)) << "it went on: " << run.output().toStdString();
        EXPECT_EQ(run.process().exitCode(), 2) << run.output().toStdString();
        EXPECT_TRUE(run.output().contains("--screen " + other.toLatin1())) << run.output().toStdString();
        EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("/PARAM.db")));
        EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("/simcamera")));
    }
    {
        ScriptsRun run;
        ASSERT_TRUE(run.start(program, {QStringLiteral("--screen"), other, QStringLiteral("--layout-only")}));
        ASSERT_TRUE(run.process().waitForFinished(120000)) << run.output().toStdString();
        EXPECT_EQ(run.process().exitCode(), 0) << run.output().toStdString();
        QFile config(program + QStringLiteral("/simcamera/simcamera.json"));
        ASSERT_TRUE(config.open(QIODevice::ReadOnly));
        EXPECT_EQ(QJsonDocument::fromJson(config.readAll()).object().value("taughtScreen").toString(), other);
    }
}

// Camera 1's ROI document of the folder's PARAM.db, as the station stores it.
QJsonObject storedRegions(const QString& program)
{
    QJsonObject document;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("desk-regions"));
        db.setDatabaseName(program + QStringLiteral("/PARAM.db"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT value FROM cameraparam WHERE name = 'camera0'")) && query.next())
                document = QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("desk-regions"));
    return document;
}

bool storeRegions(const QString& program, const QJsonObject& document)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("desk-regions"));
        db.setDatabaseName(program + QStringLiteral("/PARAM.db"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("UPDATE cameraparam SET value = ? WHERE name = 'camera0'"));
            query.addBindValue(QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented)));
            ok = query.exec() && query.numRowsAffected() == 1;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("desk-regions"));
    return ok;
}

// Teaching afresh for another screen replaces camera 1's regions: those it
// replaces, edited on the station, are kept first, and scripts/run says where.
TEST(DeskRun, TeachingForAnotherScreenKeepsTheRegionsItReplaces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(program));
    const auto layOut = [&](const char* screen) {
        ScriptsRun run;
        EXPECT_TRUE(run.start(program, {QStringLiteral("--layout-only"), QStringLiteral("--screen"),
                                        QLatin1String(screen)}));
        EXPECT_TRUE(run.process().waitForFinished(120000));
        EXPECT_EQ(run.process().exitCode(), 0) << run.output().toStdString();
        return QString::fromUtf8(run.output());
    };
    const auto keptIn = [](const QString& output) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("regions as they were are kept in (\\S+)")).match(output);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    };

    EXPECT_EQ(keptIn(layOut("1920x1080")), QString()) << "nothing replaced on the first teaching";
    // The operator moves the defect region on the station, which saves it.
    QJsonObject edited = storedRegions(program);
    QJsonArray rois = edited.value("rois").toArray();
    ASSERT_EQ(rois.size(), kRois);
    QJsonObject defect = rois.at(0).toObject();
    defect.insert(QStringLiteral("roi_infos"), QJsonArray{700, 400, 300, 150});
    rois.replace(0, defect);
    edited.insert(QStringLiteral("rois"), rois);
    ASSERT_TRUE(storeRegions(program, edited));

    const QString first = keptIn(layOut("2560x1440"));
    EXPECT_EQ(first, program + QStringLiteral("/simcamera/camera1-regions-1920x1080.json"));
    EXPECT_EQ(read(first), edited);
    const QJsonObject taught = storedRegions(program);
    EXPECT_NE(taught.value("rois").toArray().at(0).toObject().value("roi_infos"), QJsonValue(QJsonArray{700, 400, 300, 150}));

    // And back: the 2560x1440 teaching is kept beside the first copy, which stays.
    const QString second = keptIn(layOut("1920x1080"));
    EXPECT_EQ(second, program + QStringLiteral("/simcamera/camera1-regions-2560x1440.json"));
    EXPECT_EQ(read(second), taught);
    EXPECT_EQ(read(first), edited);
}

}  // namespace
