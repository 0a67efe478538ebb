// Result pictures on the station's disk at the fastest cycle: eight colour
// cameras of 1280x1024, an NG picture of each at the end of every cycle,
// queued to the real image saver on its own thread as the main window queues
// them, and handed on by the saver to the real USB copier; once with no stick
// (copier on, nothing to copy to) and once with a stick in (a folder on the
// same disk, mounted as far as the mount table under PlatformPaths says).
// Each NG folder already holds `ngMax` older pictures, so every write also
// trims one, as on a station in service.
//
// For each case it prints pictures whole on disk per second, the write
// latency per picture (queued -> whole under its name, folder flushed: the
// time a cut would have lost it; 50/99th percentile) and the flushes that
// took, the copy latency (written on the station -> whole on the stick),
// the deepest queue of the saver and of the copier, and the drops.
// The goal: none dropped. A drop must be in the log: the bench counts the
// saver's and the copier's drop lines through the message handler and fails
// when they do not add up to the pictures and copies it finds missing.
//
//   bench_persistence_resultpictures [cycle ms ...] [--cycles n]
//       default: 100 (the detection cycle's pass, the fastest cycle the
//       station can run) and 200; 150 cycles each after 20 of warm-up.
#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "copy2movedisk.h"
#include "diskmanager.h"
#include "filereplace.h"
#include "platformpaths.h"
#include "saveimageworker.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCameras = 8;
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kNgMax = 1000;  // pictures kept per NG folder
constexpr int kWarmupCycles = 20;
constexpr int kDefaultCycles = 150;
constexpr int kDetect = 2;  // the cavity detection's folder
const QString kUuid = QStringLiteral("BENCH-0001");
const QString kDevice = QStringLiteral("/dev/sdb1");

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[at];
}

// A camera's NG result picture: a lit part with texture and sensor noise,
// ROI frames and NG marks drawn over it, as the view renders it.
QImage resultPicture(int camera)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QRandomGenerator random(quint32(1000 + camera));
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int base = 90 + int(60.0 * std::sin(x / 97.0 + camera) * std::cos(y / 131.0))
                             + ((x / 160 + y / 128) % 2) * 25;
            const int noise = int(random.bounded(13)) - 6;
            const int g = std::clamp(base + noise, 0, 255);
            line[x] = qRgb(g, std::clamp(g + 5, 0, 255), std::clamp(g - 5, 0, 255));
        }
    }
    QPainter painter(&image);
    for (int r = 0; r < 20; ++r) {
        const QRect roi(40 + (r % 5) * 240, 60 + (r / 5) * 230, 180, 160);
        painter.setPen(QPen(r % 7 == 3 ? Qt::red : Qt::green, 3));
        painter.drawRect(roi);
        if (r % 7 == 3)
            painter.fillRect(roi.adjusted(60, 50, -60, -50), QColor(255, 0, 0, 120));
    }
    return image;
}

// Times every flush of the station's writers and tells, per picture, when
// it was whole on the station's disk and on the stick: its temporary's
// flush, then its folder's.
class Tracker : public FileFlush
{
public:
    struct Whole
    {
        Clock::time_point at;       // its folder flushed: the name lasts
        Clock::time_point written;  // flushed under its temporary name
        double flushMs = 0;         // the file's flush and its folder's
    };

    // "cameraN/detectD/NG/<name>", the same on the station's disk and the stick.
    static QString key(const QString& path)
    {
        static const QRegularExpression tail(QStringLiteral("(camera\\d+/detect\\d+/NG/[^/]+)$"));
        const QRegularExpressionMatch m = tail.match(path);
        return m.hasMatch() ? m.captured(1) : QString();
    }

    explicit Tracker(QString stick) : _stick(std::move(stick))
    {
        FileFlush::install(this);
    }
    ~Tracker() override { FileFlush::install(nullptr); }

    bool flush(int fd, const QString& path) override
    {
        const Clock::time_point start = Clock::now();
        const bool ok = FileFlush::flush(fd, path);
        const Clock::time_point end = Clock::now();
        const QFileInfo info(path);
        const bool onStick = path.startsWith(_stick);
        QMutexLocker lock(&_mutex);
        auto& pending = _pending[QThread::currentThread()];
        if (info.isDir()) {
            for (auto it = pending.begin(); it != pending.end();) {
                if (it.value().folder == path) {
                    (onStick ? _copied : _saved)
                        .insert(it.key(), {end, it.value().written, it.value().flushMs + ms(end - start)});
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            }
        } else if (isWholeWriteTemporary(info.fileName())) {
            // ".<name>.XXXXXX.wholepart" beside "<name>"
            const QString name = info.fileName().mid(1, info.fileName().size() - 1 - 7
                                                             - int(qstrlen(kWholeWriteMark)));
            pending.insert(key(info.absolutePath() + QLatin1Char('/') + name),
                           {info.absolutePath(), end, ms(end - start)});
        }
        return ok;
    }

    QHash<QString, Whole> saved() const
    {
        QMutexLocker lock(&_mutex);
        return _saved;
    }
    QHash<QString, Whole> copied() const
    {
        QMutexLocker lock(&_mutex);
        return _copied;
    }
    void reset()
    {
        QMutexLocker lock(&_mutex);
        _saved.clear();
        _copied.clear();
    }

private:
    struct Pending
    {
        QString folder;
        Clock::time_point written;
        double flushMs = 0;
    };
    const QString _stick;
    mutable QMutex _mutex;
    QHash<QThread*, QHash<QString, Pending>> _pending;
    QHash<QString, Whole> _saved;
    QHash<QString, Whole> _copied;
};

// Counts the drop lines of the saver and the copier; everything else is
// kept quiet, warnings counted.
std::atomic<int> gSaverDropLines{0};
std::atomic<int> gCopierDropsLogged{0};
std::atomic<int> gOtherWarnings{0};

void countingHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    static const QRegularExpression copierDrops(QStringLiteral("USB copy queue full \\(\\d+ waiting\\): (\\d+) copies"));
    if (text.contains(QLatin1String("DBWriter queue full"))) {
        ++gSaverDropLines;
        return;
    }
    const QRegularExpressionMatch m = copierDrops.match(text);
    if (m.hasMatch()) {
        gCopierDropsLogged += m.captured(1).toInt();
        return;
    }
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        ++gOtherWarnings;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
}

struct Figures
{
    int offered = 0;
    int saved = 0;
    int savedDropped = 0;  // missing on the station's disk
    int copied = 0;
    int copyDropped = 0;   // saved, but missing on the stick
    double seconds = 0;
    double copySeconds = 0;
    double writeP50 = 0, writeP99 = 0, flushP99 = 0;
    double copyP50 = 0, copyP99 = 0, copyFlushP99 = 0;
    int deepestSaver = 0;
    int deepestCopier = 0;
    int saverDropLines = 0;
    int copierDropsLogged = 0;
    int copierDropCount = 0;
    bool checked = false;
};

class Station
{
public:
    Station(const QString& base, bool stick)
        : _dir(base + QStringLiteral("/bench-pictures-XXXXXX")), _stick(stick)
    {
    }

    bool prepare()
    {
        if (!_dir.isValid())
            return false;
        const QString root = _dir.filePath(QStringLiteral("root"));
        QDir().mkpath(root + QStringLiteral("/proc"));
        PlatformPaths::setRoot(root);
        PlatformPaths::setProgramDir(_dir.path());
        for (int c = 1; c <= kCameras; ++c) {
            const QString folder = ngFolder(c);
            if (!QDir().mkpath(folder))
                return false;
            // A folder in service: kNgMax older pictures, oldest first.
            const QDateTime old = QDateTime::currentDateTime().addDays(-1);
            for (int i = 0; i < kNgMax; ++i) {
                QFile file(folder + QStringLiteral("/old%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
                if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(2048, 'o')) != 2048)
                    return false;
                file.setFileTime(old.addSecs(i), QFileDevice::FileModificationTime);
            }
        }
        _mount = PlatformPaths::mountPoint(0);
        QDir().mkpath(_mount);
        QFile mounts(PlatformPaths::path(QStringLiteral("/proc/mounts")));
        if (!mounts.open(QIODevice::WriteOnly))
            return false;
        if (_stick)
            mounts.write((kDevice + QLatin1Char(' ') + _mount + QStringLiteral(" vfat rw,relatime 0 0\n")).toUtf8());
        mounts.close();

        Copy2MoveDisk::_instance = &_copier;
        _copier.setDays(31);
        _copier.start();
        if (_stick) {
            UPanInfo info;
            info.uuid = kUuid;
            info.device = kDevice;
            info.bus = QStringLiteral("usb");
            info.mountPath = _mount;
            _copier.diskInfoChange({info});
        }
        _thread = new QThread;
        _saver = new SaveImageWorker(kNgMax, kNgMax);
        _saver->moveToThread(_thread);
        QObject::connect(_thread, &QThread::started, _saver, &SaveImageWorker::init);
        QObject::connect(_thread, &QThread::finished, _saver, &QObject::deleteLater);
        QObject::connect(_saver, &SaveImageWorker::finished, _thread, &QThread::quit);
        _thread->start();
        return true;
    }

    ~Station()
    {
        if (_saver) {
            _saver->cleanup();
            _thread->wait();
            delete _thread;
        }
        _copier.stop();
        Copy2MoveDisk::_instance = nullptr;
    }

    // Runs `cycles` cycles `periodMs` apart; returns the keys queued, with
    // their times.
    QHash<QString, Clock::time_point> run(int cycles, int periodMs, const std::vector<QImage>& pictures,
                                          Figures* figures)
    {
        QHash<QString, Clock::time_point> queued;
        int done = 0;
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(periodMs);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // One name per cycle, as the main window stamps it, kept unique.
            const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz"))
                                 + QStringLiteral("_%1").arg(_serial++);
            for (int c = 0; c < kCameras; ++c) {
                stru_saveImage job;
                job.camera = c;
                job.index = kDetect - 1;
                job.isOK = false;
                job.name = name;
                job.dir = ngFolder(c + 1);
                job.image = pictures[size_t(c)];
                queued.insert(QStringLiteral("camera%1/detect%2/NG/%3.jpg").arg(c + 1).arg(kDetect).arg(name),
                              Clock::now());
                _saver->enqueue(job);
            }
            if (figures) {
                figures->deepestSaver = std::max(figures->deepestSaver, _saver->pendingCount());
                figures->deepestCopier = std::max(figures->deepestCopier, _copier.pendingCount());
            }
            if (++done == cycles) {
                timer.stop();
                loop.quit();
            }
        });
        timer.start();
        loop.exec();
        return queued;
    }

    // Waits until `done` holds with the saver's and the copier's queues
    // empty; false after `limitMs`.
    bool drain(const std::function<bool()>& done, int limitMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < limitMs) {
            QThread::msleep(50);
            if (_saver->pendingCount() == 0 && _copier.pendingCount() == 0 && done())
                return true;
        }
        return false;
    }

    QString ngFolder(int camera) const
    {
        return _dir.filePath(QStringLiteral("alarmimage/camera%1/detect%2/NG").arg(camera).arg(kDetect));
    }
    QString path() const { return _dir.path(); }
    QString mount() const { return _mount; }
    Copy2MoveDisk& copier() { return _copier; }

private:
    QTemporaryDir _dir;
    bool _stick;
    QString _mount;
    Copy2MoveDisk _copier;
    QThread* _thread = nullptr;
    SaveImageWorker* _saver = nullptr;
    int _serial = 0;
};

bool runCase(const QString& base, int periodMs, int cycles, bool stick, const std::vector<QImage>& pictures,
             Figures* f)
{
    Station station(base, stick);
    if (!station.prepare()) {
        std::fprintf(stderr, "cannot lay out the program folder under %s\n", qPrintable(base));
        return false;
    }
    Tracker tracker(station.mount());

    // Every picture queued since `lines` and `copierDrops` is whole on disk
    // or logged as dropped, and every one saved is on the stick or counted
    // as dropped there.
    const auto accounted = [&](int queued, int lines, int copierDrops) {
        return [&, queued, lines, copierDrops] {
            const int saved = tracker.saved().size();
            if (saved + gSaverDropLines - lines < queued)
                return false;
            return !stick || tracker.copied().size() + station.copier().droppedCount() - copierDrops >= saved;
        };
    };

    // Warm-up: the encoder, the caches and the folders' trimming.
    const int warmLines = gSaverDropLines;
    const int warmCopierDrops = station.copier().droppedCount();
    const int warmQueued = station.run(kWarmupCycles, periodMs, pictures, nullptr).size();
    if (!station.drain(accounted(warmQueued, warmLines, warmCopierDrops), 300000)) {
        std::fprintf(stderr, "warm-up did not drain\n");
        return false;
    }
    tracker.reset();
    const int saverLinesBefore = gSaverDropLines;
    const int copierLoggedBefore = gCopierDropsLogged;
    const int copierCountBefore = station.copier().droppedCount();

    const Clock::time_point start = Clock::now();
    const QHash<QString, Clock::time_point> queued = station.run(cycles, periodMs, pictures, f);
    if (!station.drain(accounted(queued.size(), saverLinesBefore, copierCountBefore), 600000))
        std::fprintf(stderr, "not every picture was saved or logged as dropped within 10 minutes\n");
    station.copier().stop();  // logs what it has not told yet

    const QHash<QString, Tracker::Whole> saved = tracker.saved();
    const QHash<QString, Tracker::Whole> copied = tracker.copied();
    f->offered = queued.size();
    std::vector<double> write, flush, copy, copyFlush;
    Clock::time_point lastSaved = start;
    Clock::time_point lastCopied = start;
    for (auto it = queued.cbegin(); it != queued.cend(); ++it) {
        const auto s = saved.constFind(it.key());
        if (s == saved.cend()) {
            ++f->savedDropped;
            continue;
        }
        ++f->saved;
        write.push_back(ms(s->at - it.value()));
        flush.push_back(s->flushMs);
        lastSaved = std::max(lastSaved, s->at);
        if (!stick)
            continue;
        const auto c = copied.constFind(it.key());
        if (c == copied.cend()) {
            ++f->copyDropped;
            continue;
        }
        ++f->copied;
        copy.push_back(ms(c->at - s->written));
        copyFlush.push_back(c->flushMs);
        lastCopied = std::max(lastCopied, c->at);
    }
    f->seconds = ms(lastSaved - start) / 1000.0;
    f->copySeconds = ms(lastCopied - start) / 1000.0;
    f->writeP50 = percentile(write, 0.50);
    f->writeP99 = percentile(write, 0.99);
    f->flushP99 = percentile(flush, 0.99);
    f->copyP50 = percentile(copy, 0.50);
    f->copyP99 = percentile(copy, 0.99);
    f->copyFlushP99 = percentile(copyFlush, 0.99);
    f->saverDropLines = gSaverDropLines - saverLinesBefore;
    f->copierDropsLogged = gCopierDropsLogged - copierLoggedBefore;
    f->copierDropCount = station.copier().droppedCount() - copierCountBefore;

    // The output itself: the pictures are there and are the pictures.
    int checked = 0;
    for (int c = 1; c <= kCameras; ++c) {
        const QFileInfoList files =
            QDir(station.ngFolder(c)).entryInfoList({QStringLiteral("2*.jpg")}, QDir::Files, QDir::Time);
        if (files.isEmpty())
            continue;
        QImageReader reader(files.first().absoluteFilePath(), "jpg");
        if (reader.read().size() != QSize(kWidth, kHeight)) {
            std::fprintf(stderr, "%s is no whole picture\n", qPrintable(files.first().absoluteFilePath()));
            return false;
        }
        ++checked;
    }
    if (stick && f->copied > 0) {
        const QStringList days = QDir(station.mount() + QStringLiteral("/monitor_") + kUuid)
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const QString folder = station.mount() + QStringLiteral("/monitor_") + kUuid + QLatin1Char('/')
                               + days.value(0) + QStringLiteral("/camera1/detect%1/NG").arg(kDetect);
        const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Time);
        if (files.isEmpty() || QImageReader(files.first().absoluteFilePath(), "jpg").read().size()
                                   != QSize(kWidth, kHeight)) {
            std::fprintf(stderr, "no whole copy on the stick in %s\n", qPrintable(folder));
            return false;
        }
    }
    f->checked = checked == kCameras && f->saved > 0;
    return f->checked;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(countingHandler);

    std::vector<int> periods;
    int cycles = kDefaultCycles;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--cycles") && i + 1 < args.size())
            cycles = args[++i].toInt();
        else if (args[i].toInt() > 0)
            periods.push_back(args[i].toInt());
    }
    if (periods.empty())
        periods = {100, 200};

    std::vector<QImage> pictures;
    for (int c = 0; c < kCameras; ++c)
        pictures.push_back(resultPicture(c));
    const QString base = QDir::currentPath();

    // The baseline: the same pictures encoded to memory, no disk at all.
    std::vector<double> encode;
    for (int i = 0; i < 5 * kCameras; ++i) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const Clock::time_point t = Clock::now();
        if (!QImageWriter(&buffer, "jpg").write(pictures[size_t(i % kCameras)]) || buffer.size() < 10000) {
            std::fprintf(stderr, "the JPEG writer wrote nothing\n");
            return 1;
        }
        if (i >= kCameras)
            encode.push_back(ms(Clock::now() - t));
    }

    // And a folder of kNgMax pictures listed newest first with QDir's time
    // sort, as the saver's trimming once listed it for every picture.
    std::vector<double> listing;
    {
        Station folder(base, false);
        if (!folder.prepare())
            return 1;
        for (int i = 0; i < 5; ++i) {
            const Clock::time_point t = Clock::now();
            const QFileInfoList entries = QDir(folder.ngFolder(1)).entryInfoList(
                {QStringLiteral("*.jpg")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
            listing.push_back(ms(Clock::now() - t));
            if (entries.size() != kNgMax) {
                std::fprintf(stderr, "the folder lists %d pictures, not %d\n", int(entries.size()), kNgMax);
                return 1;
            }
        }
    }

    std::printf("Result pictures on this disk (%s): %d cameras %dx%d, an NG picture each every cycle,\n"
                "%d cycles after %d of warm-up, %d older pictures per NG folder (one trimmed per write).\n"
                "The goal: none dropped.\n"
                "Baseline, JPEG to memory: p50 %.1f ms, p99 %.1f ms a picture; a folder of %d pictures listed\n"
                "newest first by QDir's time sort: median %.1f ms.\n",
                qPrintable(base), kCameras, kWidth, kHeight, cycles, kWarmupCycles, kNgMax, percentile(encode, 0.5),
                percentile(encode, 0.99), kNgMax, percentile(listing, 0.5));
    bool allChecked = true;
    bool allLogged = true;
    for (const int period : periods) {
        for (const bool stick : {false, true}) {
            Figures f;
            if (!runCase(base, period, cycles, stick, pictures, &f)) {
                std::fprintf(stderr, "case %d ms, stick %s: failed its checks\n", period, stick ? "in" : "out");
                allChecked = false;
                continue;
            }
            std::printf("\ncycle %d ms (%.0f pictures/s offered), stick %s:\n", period, kCameras * 1000.0 / period,
                        stick ? "in" : "out");
            std::printf("  saver:  %6.1f pictures/s whole, write p50 %7.1f ms p99 %7.1f ms (flushes p99 %5.1f ms), "
                        "deepest queue %2d of %d, dropped %d of %d (logged %d)\n",
                        f.saved / std::max(f.seconds, 1e-3), f.writeP50, f.writeP99, f.flushP99, f.deepestSaver,
                        SaveImageWorker::kMaxQueueSize, f.savedDropped, f.offered, f.saverDropLines);
            if (stick) {
                std::printf("  stick:  %6.1f copies/s whole,   copy  p50 %7.1f ms p99 %7.1f ms (flushes p99 %5.1f ms), "
                            "deepest queue %2d of %d, dropped %d of %d saved (logged %d, counted %d)\n",
                            f.copied / std::max(f.copySeconds, 1e-3), f.copyP50, f.copyP99, f.copyFlushP99,
                            f.deepestCopier, Copy2MoveDisk::kMaxPending, f.copyDropped, f.saved,
                            f.copierDropsLogged, f.copierDropCount);
            }
            // A drop the log does not tell is a fault in itself.
            if (f.saverDropLines != f.savedDropped || (stick && f.copierDropsLogged != f.copyDropped)) {
                std::fprintf(stderr, "  drops and their log lines disagree\n");
                allLogged = false;
            }
        }
    }
    if (gOtherWarnings > 0)
        std::printf("\n%d other warnings (printed above)\n", int(gOtherWarnings));
    return allChecked && allLogged ? 0 : 1;
}
