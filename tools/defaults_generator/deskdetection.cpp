#include "deskdetection.h"

#include <QtCore/QAtomicInteger>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QStringList>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <algorithm>
#include <functional>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "benchscene.h"
#include "miscfunc.h"

namespace DeskDetection {

namespace {

constexpr int kSceneSeed = 7;  // the same mould on every desk

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QJsonObject roi(int slot, const char* kind, int function, const char* functionName, const QJsonArray& geometry,
                const QJsonArray& params)
{
    return QJsonObject{{"detect_index", kDetect},
                       {"roi_index", slot},
                       {"roi_type", QLatin1String(kind)},
                       {"func_index", function},
                       {"func_type", QString::fromUtf8(functionName)},
                       {"roi_infos", geometry},
                       {"func_params", params}};
}

// Carries points of the 1920x1080 screen over to another screen: the same
// image pixels of the camera, which fills either screen.
class ScreenScale
{
public:
    explicit ScreenScale(const QSize& screen)
        : _sx(double(screen.width()) / kScreenWidth), _sy(double(screen.height()) / kScreenHeight)
    {
    }
    int x(int v) const { return qRound(v * _sx); }
    int y(int v) const { return qRound(v * _sy); }
    QJsonArray point(int px, int py) const { return QJsonArray{x(px), y(py)}; }
    QJsonArray rect(int left, int top, int width, int height) const
    {
        return QJsonArray{x(left), y(top), x(left + width) - x(left), y(top + height) - y(top)};
    }
    // The station takes a ring's radius in image pixels as the mean of the
    // radius over both scales; this keeps that mean.
    int radius(int r) const
    {
        const double imageX = double(kWidth) / kScreenWidth, imageY = double(kHeight) / kScreenHeight;
        return qRound(r * (imageX + imageY) / (imageX / _sx + imageY / _sy));
    }
    QJsonArray circle(int cx, int cy, int inner, int outer) const
    {
        return QJsonArray{x(cx), y(cy), radius(inner), radius(outer)};
    }

private:
    double _sx;
    double _sy;
};

// Picture n (from 0): the mould with its own sensor noise, as BGRA.
cv::Mat picture(int n)
{
    return benchsupport::scene(cv::Size(kWidth, kHeight), true, kSceneSeed, n + 1);
}

// The most pixels any picture holds whose grey level passes `keep`, in the
// grey the recognition engine makes of a colour camera's frame.
int mostPixels(const std::vector<cv::Mat>& pictures, const std::function<bool(int)>& keep)
{
    int most = 0;
    for (const cv::Mat& bgra : pictures) {
        cv::Mat pixels = bgra.isContinuous() ? bgra : bgra.clone();
        cv::Mat grey(pixels.rows, pixels.cols, CV_8UC1);
        RGBA2Gray(grey.data, reinterpret_cast<int*>(pixels.data), pixels.cols, pixels.rows);
        int count = 0;
        for (int y = 0; y < grey.rows; ++y)
            for (int x = 0; x < grey.cols; ++x)
                count += keep(grey.at<uchar>(y, x)) ? 1 : 0;
        most = std::max(most, count);
    }
    return most;
}

// Runs the statements on the SQLite file, all or none.
bool execute(const QString& path, const std::function<QString(QSqlDatabase&)>& work, QString* error)
{
    static QAtomicInteger<int> serial(0);
    const QString connection = QStringLiteral("deskdetection-%1").arg(serial.fetchAndAddRelaxed(1));
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!QFile::exists(path)) {
            failure = QStringLiteral("missing");
        } else if (!db.open()) {
            failure = db.lastError().text();
        } else {
            db.transaction();
            failure = work(db);
            if (failure.isEmpty() && !db.commit())
                failure = db.lastError().text();
            if (!failure.isEmpty())
                db.rollback();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!failure.isEmpty())
        setError(error, path + QStringLiteral(": ") + failure);
    return failure.isEmpty();
}

QString run(QSqlQuery& query, const QString& sql, const QVariantList& values = QVariantList())
{
    query.prepare(sql);
    for (const QVariant& v : values)
        query.addBindValue(v);
    return query.exec() ? QString() : query.lastError().text();
}

// Camera 1's regions as they stand (taught, maybe edited on the station)
// go into the file `keepAs` before they are replaced, unless they are the
// ones about to be written; `kept` names the file then.
QString keepRegions(QSqlQuery& query, const QJsonArray& rois, const QString& keepAs, QString* kept)
{
    QString failure = run(query, QStringLiteral("SELECT value FROM cameraparam WHERE name = 'camera0'"));
    if (!failure.isEmpty() || !query.next())
        return failure;
    const QString old = query.value(0).toString();
    query.finish();
    if (old.trimmed().isEmpty() || QJsonDocument::fromJson(old.toUtf8()).object().value("rois") == rois)
        return QString();
    QFile file(keepAs);
    const QByteArray bytes = old.toUtf8();
    if (!file.open(QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return QStringLiteral("cannot keep camera 1's regions in ") + keepAs;
    *kept = keepAs;
    return QString();
}

bool writeParams(const QString& path, const QJsonArray& rois, const QString& keepAs, QString* kept, QString* error)
{
    return execute(
        path,
        [&](QSqlDatabase& db) {
            QSqlQuery query(db);
            QString failure = run(query, QStringLiteral("CREATE TABLE IF NOT EXISTS cameraparam "
                                                        "(name TEXT PRIMARY KEY NOT NULL, value TEXT)"));
            if (!failure.isEmpty())
                return failure;
            failure = keepRegions(query, rois, keepAs, kept);
            if (!failure.isEmpty())
                return failure;
            const QString document =
                QString::fromUtf8(QJsonDocument(QJsonObject{{"rois", rois}}).toJson(QJsonDocument::Indented));
            failure = run(query, QStringLiteral("INSERT OR REPLACE INTO cameraparam (name, value) VALUES (?, ?)"),
                          {QStringLiteral("camera0"), document});
            if (!failure.isEmpty())
                return failure;

            // Recognition on grey levels (not hue), and the functions taught
            // here offered in the ROI editor.
            failure = run(query, QStringLiteral("SELECT value FROM sysparam WHERE name = 'paramsjson'"));
            if (!failure.isEmpty())
                return failure;
            if (!query.next())
                return QStringLiteral("no system parameters");
            QJsonObject params = QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
            query.finish();
            if (params.isEmpty())
                return QStringLiteral("the system parameters are no JSON object");
            for (const char* key : {"isGrayHue", "isUseTempMatch", "isUseIngore", "isUseBlackArea", "isUseWhiteArea",
                                    "isUseSURF"})
                params.insert(QLatin1String(key), 1);
            return run(query, QStringLiteral("UPDATE sysparam SET value = ? WHERE name = 'paramsjson'"),
                       {QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Indented))});
        },
        error);
}

// Slot 0 of the camera order holds the simulated camera, as the station
// saves a camera it has confirmed.
bool writeCameraOrder(const QString& path, QString* error)
{
    return execute(
        path,
        [&](QSqlDatabase& db) {
            QSqlQuery query(db);
            const QSqlRecord columns = db.record(QStringLiteral("sysparam"));
            if (columns.isEmpty())
                return QStringLiteral("no table sysparam");
            for (const char* column : {"cameraiid", "remark"}) {
                if (columns.contains(QLatin1String(column)))
                    continue;
                const QString failure =
                    run(query, QStringLiteral("ALTER TABLE sysparam ADD COLUMN %1 TEXT").arg(QLatin1String(column)));
                if (!failure.isEmpty())
                    return failure;
            }
            return run(query,
                       QStringLiteral("INSERT OR REPLACE INTO sysparam (name, value, cameraiid, remark) "
                                      "VALUES ('serialNB0', ?, ?, ?)"),
                       {QLatin1String(kCameraSn), QStringLiteral("com.vensk.quarnel.camerainterface.Simulated"),
                        QLatin1String(kCameraRemark)});
        },
        error);
}

}  // namespace

QJsonArray regions(int blackArea, int whiteArea, const QSize& screen)
{
    // Drawn on a 1920x1080 screen. The part a mould may keep sits in the
    // middle of the picture (screen 720-1199 x 405-674): the defect and
    // similarity regions cover it, the white-area region its lower edge; the
    // black-area region and the ignore region lie elsewhere.
    const ScreenScale s(screen);
    QJsonArray rois;
    rois.append(roi(0, "rect", kFuncDefect, "缺陷检测", s.rect(600, 380, 420, 210), QJsonArray{45, 100, 3, 0}));
    rois.append(roi(1, "circle", kFuncSimilarity, "相似度", s.circle(1160, 520, 0, 120), QJsonArray{80, 0, 0, 0}));
    rois.append(roi(2, "polygon", kFuncWhiteArea, "白斑面积",
                    QJsonArray{s.point(700, 620), s.point(1000, 620), s.point(1040, 800), s.point(660, 800)},
                    QJsonArray{kWhiteLimit, 0, whiteArea + kAreaSlack, 0}));
    rois.append(roi(3, "rect", kFuncBlackArea, "黑斑面积", s.rect(180, 140, 380, 260),
                    QJsonArray{kBlackLimit, 0, blackArea + kAreaSlack, 0}));
    rois.append(roi(4, "rect", kFuncIgnore, "忽略区域", s.rect(1480, 780, 300, 200), QJsonArray{0, 0, 30, 0}));
    return rois;
}

QString screenName(const QSize& screen)
{
    return QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
}

QSize parseScreen(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char('x'));
    bool okW = false, okH = false;
    const int width = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
    const int height = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
    // No station screen is smaller than this or wider than a 16K panel.
    if (!okW || !okH || width < 320 || height < 240 || width > 16384 || height > 16384)
        return QSize();
    return QSize(width, height);
}

bool write(const QString& folder, const QSize& screen, QString* error, QString* keptRegions)
{
    if (!screen.isValid() || screen.isEmpty()) {
        setError(error, QStringLiteral("no screen size"));
        return false;
    }
    const QDir base(folder);
    // Where camera 1's regions go should they be replaced: named after the
    // screen they were taught for, never over an earlier copy.
    QFile oldConfig(base.filePath(QLatin1String(kConfigFile)));
    QString taughtFor = oldConfig.open(QIODevice::ReadOnly)
                            ? QJsonDocument::fromJson(oldConfig.readAll()).object().value("taughtScreen").toString()
                            : QString();
    oldConfig.close();
    if (!parseScreen(taughtFor).isValid())
        taughtFor = QStringLiteral("earlier");
    QString keepAs = base.filePath(QStringLiteral("%1/camera1-regions-%2.json").arg(QLatin1String(kFolder), taughtFor));
    for (int n = 2; QFileInfo::exists(keepAs) || QFileInfo(keepAs).isSymLink(); ++n)
        keepAs = base.filePath(QStringLiteral("%1/camera1-regions-%2-%3.json").arg(QLatin1String(kFolder), taughtFor).arg(n));
    QString kept;
    const QString pictures = base.filePath(QLatin1String(kFolder));
    const QString templates = base.filePath(QStringLiteral("cammer1%1").arg(kDetect + 1));
    for (const QString& dir : {pictures, templates}) {
        if (!QDir().mkpath(dir)) {
            setError(error, QStringLiteral("cannot make the folder ") + dir);
            return false;
        }
    }

    std::vector<cv::Mat> frames;
    QJsonArray images;
    for (int n = 0; n < kPictures; ++n) {
        frames.push_back(picture(n));
        const cv::Mat& bgra = frames.back();
        const QString name = QStringLiteral("mould%1.png").arg(n + 1);
        cv::Mat bgr;
        cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
        const QString file = QDir(pictures).filePath(name);
        bool written = false;
        try {
            written = cv::imwrite(file.toStdString(), bgr);
        } catch (const cv::Exception&) {
            written = false;
        }
        // The templates are the pictures themselves, as a station samples
        // them from a good cycle; 32 bits a pixel like a colour camera's frames.
        const QImage frame(bgra.data, bgra.cols, bgra.rows, int(bgra.step), QImage::Format_RGB32);
        const QString templ = QDir(templates).filePath(QStringLiteral("template%1.bmp").arg(n));
        if (!written || !frame.copy().save(templ, "BMP")) {
            setError(error, QStringLiteral("cannot write ") + (written ? templ : file));
            return false;
        }
        images.append(QStringLiteral("mould%1.png").arg(n + 1));
    }

    const int black = mostPixels(frames, [](int grey) { return grey <= kBlackLimit; });
    const int white = mostPixels(frames, [](int grey) { return grey >= kWhiteLimit; });
    if (!writeParams(base.filePath(QStringLiteral("PARAM.db")), regions(black, white, screen), keepAs, &kept, error)
        || !writeCameraOrder(base.filePath(QStringLiteral("SN.db")), error))
        return false;
    if (keptRegions)
        *keptRegions = kept;

    // Last: its presence says the folder is laid out.
    const QJsonObject camera{{"sn", QLatin1String(kCameraSn)},
                             {"remark", QLatin1String(kCameraRemark)},
                             {"color", true},
                             {"fps", 10},
                             {"images", images},
                             {"stuckPartSwitch", QFileInfo(QLatin1String(kStuckPartSwitch)).fileName()}};
    // No "type": the plug-in plays a working area camera by itself.
    const QJsonObject config{{"cameras", QJsonArray{camera}}, {"taughtScreen", screenName(screen)}};
    QFile file(base.filePath(QLatin1String(kConfigFile)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(config).toJson(QJsonDocument::Indented)) < 0 || !file.flush()) {
        setError(error, QStringLiteral("cannot write ") + file.fileName());
        return false;
    }
    return true;
}

}  // namespace DeskDetection
