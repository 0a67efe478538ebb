// Times loading and saving the ROI store of one camera through a real
// "PARAM.db": a typical store (20 mixed ROIs in each of the 8 detections)
// and, with --worst-case, the largest store the limits allow (800 polygons of
// 8096 points), which is too slow and too large for every CI run. Each
// benchmark checks that what it loaded equals what was saved.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>

#include <benchmark/benchmark.h>

#include "camerachannel.h"
#include "cammersingleton.h"
#include "globals.h"
#include "maininit.h"
#include "parametermanager.h"
#include "sqlstatement.h"

namespace {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kImageWidth = 1280;
constexpr int kImageHeight = 1024;
constexpr int kTypicalRoisPerDetection = 20;
constexpr int kTypicalPolygonPoints = 40;
constexpr int kWarmUpRuns = 1;

// Image size and screen-to-image scale for the store: 1920 / 1280 = 1.5 across, 1080 / 1024 =
// 1.0546875 down.
class BenchView : public CameraChannel
{
public:
    BenchView()
    {
        imageWidth = kImageWidth;
        imageHeight = kImageHeight;
        fullScaleX = float(kScreenWidth) / kImageWidth;
        fullScaleY = float(kScreenHeight) / kImageHeight;
    }
};

// A "PARAM.db" in a temporary folder, opened as the manager's "dbIn".
class Database
{
public:
    // Creates the manager and publishes it in ParameterManager::instance, then opens a SQLite
    // connection named "dbIn" on PARAM.db inside the temporary folder. An open failure is not
    // reported here; ok() checks it.
    Database()
    {
        _manager = new ParameterManager();
        ParameterManager::instance = _manager;
        _manager->dbIn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbIn"));
        _manager->dbIn.setDatabaseName(_dir.filePath(QStringLiteral("PARAM.db")));
        _manager->dbIn.open();
    }
    // The manager is deleted in the body, before _dir is destroyed and its folder removed.
    ~Database() { delete _manager; }
    bool ok() const { return _dir.isValid() && _manager->dbIn.isOpen(); }
    qint64 fileSize() const { return QFile(_dir.filePath(QStringLiteral("PARAM.db"))).size(); }

private:
    QTemporaryDir _dir;
    ParameterManager* _manager = nullptr;
};

// Places points vertices at equal angles around (cx, cy), even indices at radius outer and odd
// ones at inner, each rounded to an [x, y] pair. Example: 4 points, centre 0, radii 100 and 70:
// (100,0), (0,70), (-100,0), (0,-70).
QJsonArray starPolygon(int points, int cx, int cy, int outer, int inner)
{
    QJsonArray vertices;
    for (int i = 0; i < points; ++i) {
        const double angle = 2.0 * M_PI * i / points;
        const int r = i % 2 ? inner : outer;
        vertices.append(QJsonArray{cx + int(std::lround(r * std::cos(angle))), cy + int(std::lround(r * std::sin(angle)))});
    }
    return vertices;
}

// Every ROI gets the same func_params; only shape, slot and function index vary.
QJsonObject roi(int detect, int slot, const char* type, const QJsonArray& infos, int function)
{
    return QJsonObject{{"detect_index", detect}, {"roi_index", slot}, {"roi_type", type},
                       {"func_index", function}, {"roi_infos", infos},
                       {"func_params", QJsonArray{80, 500, 12800, 0}}};
}

// Rectangles, rings and 40-point polygons spread over the screen.
QJsonArray typicalRois()
{
    // Per detection, 20 ROIs on a grid of 5 columns and 4 rows (x from 100 to 1500, y from 100 to
    // 790). r % 3 picks the shape: 7 rectangles, 7 rings and 6 polygons.
    QJsonArray rois;
    for (int d = 0; d < CammerSingleton::kDetections; ++d) {
        for (int r = 0; r < kTypicalRoisPerDetection; ++r) {
            const int x = 100 + (r % 5) * 350;
            const int y = 100 + (r / 5) * 230;
            switch (r % 3) {
            case 0:
                rois.append(roi(d, r, "rect", {x, y, 200, 150}, 0));
                break;
            case 1:
                rois.append(roi(d, r, "circle", {x + 100, y + 100, 30, 90}, 1));
                break;
            default:
                rois.append(roi(d, r, "polygon", starPolygon(kTypicalPolygonPoints, x + 100, y + 100, 100, 70), 4));
                break;
            }
        }
    }
    return rois;
}

// Every slot of every detection a polygon of the most points allowed.
QJsonArray worstRois()
{
    // Fills kRois slots per detection on a grid of 10 columns, 180 px apart, with rows 95 px
    // apart, each a polygon of kMaxPolygonPoints vertices.
    QJsonArray rois;
    for (int d = 0; d < CammerSingleton::kDetections; ++d) {
        for (int r = 0; r < CammerSingleton::kRois; ++r) {
            const int x = 100 + (r % 10) * 180;
            const int y = 100 + (r / 10) * 95;
            rois.append(roi(d, r, "polygon", starPolygon(CammerSingleton::kMaxPolygonPoints, x, y, 80, 60), 0));
        }
    }
    return rois;
}

// Returns the first number after "field:" in /proc/self/status, in kB as the kernel writes it:
// "VmRSS:   12345 kB" gives 12345. Gives -1 if the file or field is missing.
long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Size of the stored value for camera0 in cameraparam, -1 if there is no row; the benchmarks only
// ever use camera 0.
qint64 documentBytes()
{
    const QVariantList rows = ParameterManager::getInstance()->getValueFromDatabase(
        SqlStatement{QStringLiteral("select length(value) from cameraparam where name='camera0'"), {}});
    return rows.isEmpty() ? -1 : rows.first().toLongLong();
}

// The source store, saved once into a fresh database.
struct Fixture
{
    // database is declared first, so the connection is open before the store loads; the store is
    // first loaded from the database, then replaced with rois and saved once. Members are
    // destroyed in reverse order, so the store goes before the database.
    explicit Fixture(const QJsonArray& rois)
    {
        source = std::make_unique<CammerSingleton>(&sourceView, 0);
        source->LoadDtafromDB();
        source->SetAllROIs(rois);
        saved = source->SaveDatatoDB();
    }
    Database database;
    BenchView sourceView;
    std::unique_ptr<CammerSingleton> source;
    bool saved = false;
};

void reportMemory(benchmark::State& state)
{
    state.counters["rss_MB"] = double(statusKb("VmRSS")) / 1024.0;
    state.counters["peak_rss_MB"] = double(statusKb("VmHWM")) / 1024.0;
}

// Each timed iteration rewrites the same store; a single failed save marks the whole run as
// failed.
void runSave(benchmark::State& state, const QJsonArray& rois)
{
    Fixture fixture(rois);
    if (!fixture.database.ok() || !fixture.saved) {
        state.SkipWithError("database not usable");
        return;
    }
    // Untimed warm-up saves, outside the state loop.
    for (int i = 0; i < kWarmUpRuns; ++i)
        fixture.source->SaveDatatoDB();
    bool stored = true;
    for (auto _ : state)
        stored = fixture.source->SaveDatatoDB() && stored;
    if (!stored || documentBytes() <= 0) {
        state.SkipWithError("document not stored");
        return;
    }
    state.counters["document_MB"] = double(documentBytes()) / (1024.0 * 1024.0);
    state.counters["rois"] = rois.size();
    reportMemory(state);
}

// Each iteration builds a fresh store on one shared view and loads it, which fills view.roiMask.
// Only the last loaded store is compared with the saved one, through operator==.
void runLoad(benchmark::State& state, const QJsonArray& rois)
{
    Fixture fixture(rois);
    if (!fixture.database.ok() || !fixture.saved) {
        state.SkipWithError("database not usable");
        return;
    }
    BenchView view;
    for (int i = 0; i < kWarmUpRuns; ++i) {
        CammerSingleton warm(&view, 0);
        warm.LoadDtafromDB();
    }
    std::unique_ptr<CammerSingleton> loaded;
    for (auto _ : state) {
        loaded = std::make_unique<CammerSingleton>(&view, 0);
        loaded->LoadDtafromDB();
        // Keeps the load's mask output observable so the work cannot be optimised away.
        benchmark::DoNotOptimize(view.roiMask[0][0].data);
    }
    if (!loaded || !(*loaded == *fixture.source)) {
        state.SkipWithError("loaded store differs from the saved one");
        return;
    }
    // Sums the bytes of every mask in every detection of the view after the last load.
    qint64 maskBytes = 0;
    for (const auto& detection : view.roiMask) {
        for (const cv::Mat& mask : detection)
            maskBytes += qint64(mask.total() * mask.elemSize());
    }
    state.counters["mask_MB"] = double(maskBytes) / (1024.0 * 1024.0);
    state.counters["document_MB"] = double(documentBytes()) / (1024.0 * 1024.0);
    state.counters["rois"] = rois.size();
    reportMemory(state);
}

void BM_SaveTypicalStore(benchmark::State& state)
{
    runSave(state, typicalRois());
}

void BM_LoadTypicalStore(benchmark::State& state)
{
    runLoad(state, typicalRois());
}

void BM_SaveWorstCaseStore(benchmark::State& state)
{
    runSave(state, worstRois());
}

void BM_LoadWorstCaseStore(benchmark::State& state)
{
    runLoad(state, worstRois());
}

}  // namespace

// The store's first load on an empty database logs its steps; keep the
// benchmark's table readable.
void quietInfo(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Drops info and debug messages; warnings and worse still go to stderr.
    if (type != QtInfoMsg && type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietInfo);
    // --worst-case adds the 800 x 8096-point store (minutes and gigabytes).
    bool worstCase = false;
    // --worst-case is removed so neither QCoreApplication nor benchmark::Initialize sees it.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--worst-case") == 0)
            worstCase = true;
        else
            args.push_back(argv[i]);
    }
    // count lives until main returns, as QCoreApplication keeps a reference to it; Initialize
    // later uses the same count.
    int count = int(args.size());
    QCoreApplication app(count, args.data());
    // Screen size and the other globals are set before main_init runs.
    gShowW = kScreenWidth;
    gShowH = kScreenHeight;
    gLan = 1;
    main_init();

    benchmark::RegisterBenchmark("BM_SaveTypicalStore", BM_SaveTypicalStore)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LoadTypicalStore", BM_LoadTypicalStore)->Unit(benchmark::kMillisecond);
    if (worstCase) {
        // Worst-case stores run once and report in seconds.
        benchmark::RegisterBenchmark("BM_SaveWorstCaseStore", BM_SaveWorstCaseStore)
            ->Unit(benchmark::kSecond)->Iterations(1);
        benchmark::RegisterBenchmark("BM_LoadWorstCaseStore", BM_LoadWorstCaseStore)
            ->Unit(benchmark::kSecond)->Iterations(1);
    }
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Size of the store object itself; the vertex data is not included in this figure.
    std::printf("store object: %zu bytes (vertex tables allocated as filled)\n", sizeof(CammerSingleton));
    return 0;
}
