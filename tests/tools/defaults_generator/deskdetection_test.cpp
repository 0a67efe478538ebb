// The taught detection of a desk program folder: what it writes, and that its
// regions are placed so the simulated camera's stuck part is found by the
// regions meant to find it and by no other.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "deskdetection.h"
#include "factorydefaults.h"
#include "miscfunc.h"
#include "simcameraprotocol.h"
#include "testsupport.h"

namespace {

QString queryOne(const QString& file, const QString& sql)
{
    QString value;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next()) {
                QStringList columns;
                for (int i = 0; query.value(i).isValid(); ++i)
                    columns << query.value(i).toString();
                value = columns.join(QLatin1Char('|'));
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// The ROIs of camera 1 in the ROI store's document of a PARAM.db.
QJsonArray storedRegions(const QString& paramDb)
{
    return QJsonDocument::fromJson(
               queryOne(paramDb, QStringLiteral("SELECT value FROM cameraparam WHERE name = 'camera0'")).toUtf8())
        .object()
        .value("rois")
        .toArray();
}

// The region's shape in image pixels of the simulated camera, for a station
// on `screen`: screen points over the per-axis scale, a ring's radius over
// the mean of both.
cv::Mat imageMask(const QJsonObject& roi, const QSize& screen)
{
    const double sx = double(screen.width()) / DeskDetection::kWidth;
    const double sy = double(screen.height()) / DeskDetection::kHeight;
    cv::Mat mask = cv::Mat::zeros(DeskDetection::kHeight, DeskDetection::kWidth, CV_8UC1);
    const QString kind = roi.value("roi_type").toString();
    const QJsonArray g = roi.value("roi_infos").toArray();
    if (kind == QLatin1String("rect")) {
        cv::rectangle(mask, cv::Point(int(g[0].toInt() / sx), int(g[1].toInt() / sy)),
                      cv::Point(int((g[0].toInt() + g[2].toInt()) / sx), int((g[1].toInt() + g[3].toInt()) / sy)),
                      cv::Scalar(255), cv::FILLED);
    } else if (kind == QLatin1String("circle")) {
        const double r = g[3].toInt() * (1 / sx + 1 / sy) / 2;
        cv::circle(mask, cv::Point(int(g[0].toInt() / sx), int(g[1].toInt() / sy)), int(std::lround(r)),
                   cv::Scalar(255), cv::FILLED);
    } else {
        std::vector<cv::Point> points;
        for (const QJsonValue& p : g)
            points.emplace_back(int(p.toArray()[0].toInt() / sx), int(p.toArray()[1].toInt() / sy));
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255));
    }
    return mask;
}

class DeskDetectionTest : public qntest::ProgramDirTest
{
};

TEST_F(DeskDetectionTest, WritesTheCameraItsOrderThePicturesTemplatesAndRegions)
{
    ASSERT_TRUE(FactoryDefaults::layOutProgramFolder(programDir.path()));
    const QString factoryParams = programDir.readFile(QStringLiteral("paraGroup/default/PARAM.db")).toBase64();
    QString error;
    ASSERT_TRUE(DeskDetection::write(programDir.path(), QSize(2560, 1440), &error)) << error.toStdString();

    // The simulated camera plays a working camera, saved in slot 0.
    const QJsonObject config =
        QJsonDocument::fromJson(programDir.readFile(QLatin1String(DeskDetection::kConfigFile))).object();
    // No type: the plug-in's own, a working area camera.
    EXPECT_FALSE(config.contains(QStringLiteral("type")));
    // The screen it was taught for, so a layout for another screen teaches anew.
    EXPECT_EQ(config.value("taughtScreen").toString(), QStringLiteral("2560x1440"));
    const QJsonObject camera = config.value("cameras").toArray().at(0).toObject();
    EXPECT_EQ(camera.value("sn").toString(), QLatin1String(DeskDetection::kCameraSn));
    EXPECT_EQ(camera.value("stuckPartSwitch").toString(), QStringLiteral("stuck-part"));
    EXPECT_EQ(queryOne(programDir.filePath("SN.db"),
                       "SELECT value, cameraiid, remark FROM sysparam WHERE name = 'serialNB0'"),
              QStringLiteral("SIMCAM0001|%1|RGBCamera").arg(QLatin1String(SimCameraProtocol::kIid)));

    // Every picture the camera serves is a template of the cavity detection,
    // in the 32-bit form the camera view accepts for a colour camera.
    const QJsonArray images = camera.value("images").toArray();
    ASSERT_EQ(images.size(), DeskDetection::kPictures);
    for (int n = 0; n < images.size(); ++n) {
        const QImage picture(programDir.filePath(QStringLiteral("simcamera/") + images[n].toString()));
        const QImage templ(programDir.filePath(QStringLiteral("cammer12/template%1.bmp").arg(n)));
        ASSERT_EQ(picture.size(), QSize(DeskDetection::kWidth, DeskDetection::kHeight)) << n;
        ASSERT_EQ(templ.depth(), 32) << n;
        EXPECT_EQ(templ.convertToFormat(QImage::Format_RGB32), picture.convertToFormat(QImage::Format_RGB32)) << n;
    }

    // The regions of camera 1, cavity detection; grey recognition.
    const QJsonArray rois = storedRegions(programDir.filePath("PARAM.db"));
    QList<int> functions;
    for (const QJsonValue& roi : rois) {
        EXPECT_EQ(roi.toObject().value("detect_index").toInt(), DeskDetection::kDetect);
        functions << roi.toObject().value("func_index").toInt();
    }
    EXPECT_EQ(functions, (QList<int>{DeskDetection::kFuncDefect, DeskDetection::kFuncSimilarity,
                                     DeskDetection::kFuncWhiteArea, DeskDetection::kFuncBlackArea,
                                     DeskDetection::kFuncIgnore}));
    // In the points of the screen it was taught for.
    EXPECT_EQ(QJsonDocument(rois).toJson(), QJsonDocument(DeskDetection::regions(
                                                rois[3].toObject().value("func_params").toArray()[2].toInt() -
                                                    DeskDetection::kAreaSlack,
                                                rois[2].toObject().value("func_params").toArray()[2].toInt() -
                                                    DeskDetection::kAreaSlack,
                                                QSize(2560, 1440)))
                                                .toJson());
    const QJsonObject params = QJsonDocument::fromJson(queryOne(programDir.filePath("PARAM.db"),
                                                                "SELECT value FROM sysparam WHERE name = 'paramsjson'")
                                                           .toUtf8())
                                   .object();
    EXPECT_EQ(params.value("isGrayHue").toInt(), 1);
    // The factory parameters stay untaught.
    EXPECT_EQ(programDir.readFile(QStringLiteral("paraGroup/default/PARAM.db")).toBase64(), factoryParams);
}

// The area limits are what the recognition engine counts on the pictures:
// the most pixels at or beyond the grey limit, in the engine's grey.
TEST_F(DeskDetectionTest, AreaLimitsCountTheEnginesGrey)
{
    ASSERT_TRUE(FactoryDefaults::layOutProgramFolder(programDir.path()));
    QString error;
    ASSERT_TRUE(DeskDetection::write(programDir.path(), QSize(1920, 1080), &error)) << error.toStdString();
    int mostBlack = 0, mostWhite = 0;
    for (int n = 0; n < DeskDetection::kPictures; ++n) {
        QImage picture(programDir.filePath(QStringLiteral("simcamera/mould%1.png").arg(n + 1)));
        ASSERT_FALSE(picture.isNull()) << n;
        picture = picture.convertToFormat(QImage::Format_RGB32);
        std::vector<uchar> grey(size_t(picture.width()) * size_t(picture.height()));
        RGBA2Gray(grey.data(), reinterpret_cast<int*>(picture.bits()), picture.width(), picture.height());
        mostBlack = std::max(mostBlack, int(std::count_if(grey.begin(), grey.end(), [](uchar g) {
                                 return g <= DeskDetection::kBlackLimit;
                             })));
        mostWhite = std::max(mostWhite, int(std::count_if(grey.begin(), grey.end(), [](uchar g) {
                                 return g >= DeskDetection::kWhiteLimit;
                             })));
    }
    const QJsonArray rois = storedRegions(programDir.filePath("PARAM.db"));
    ASSERT_EQ(rois.size(), 5);
    EXPECT_EQ(rois[2].toObject().value("func_params").toArray()[2].toInt(), mostWhite + DeskDetection::kAreaSlack);
    EXPECT_EQ(rois[3].toObject().value("func_params").toArray()[2].toInt(), mostBlack + DeskDetection::kAreaSlack);
}

// On every screen a station may get, the regions cover the same parts of
// the camera's picture.
TEST_F(DeskDetectionTest, TheStuckPartLiesInTheRegionsThatFindItOnly)
{
    int bx = 0, by = 0, bw = 0, bh = 0;
    SimCameraProtocol::stuckPartRect(DeskDetection::kWidth, DeskDetection::kHeight, bx, by, bw, bh);
    cv::Mat part = cv::Mat::zeros(DeskDetection::kHeight, DeskDetection::kWidth, CV_8UC1);
    part(cv::Rect(bx, by, bw, bh)).setTo(255);

    const int blackSeen = 40, whiteSeen = 7;
    const QSize taught(DeskDetection::kScreenWidth, DeskDetection::kScreenHeight);
    const QJsonArray reference = DeskDetection::regions(blackSeen, whiteSeen, taught);
    for (const QSize screen : {taught, QSize(2560, 1440), QSize(1366, 768), QSize(1280, 1024), QSize(3840, 2160)}) {
        SCOPED_TRACE(DeskDetection::screenName(screen).toStdString());
        const QJsonArray rois = DeskDetection::regions(blackSeen, whiteSeen, screen);
        ASSERT_EQ(rois.size(), 5);
        for (int i = 0; i < rois.size(); ++i) {
            const QJsonObject roi = rois[i].toObject();
            const int function = roi.value("func_index").toInt();
            const QJsonArray p = roi.value("func_params").toArray();
            const cv::Mat mask = imageMask(roi, screen);
            cv::Mat inside;
            cv::bitwise_and(mask, part, inside);
            const int covered = cv::countNonZero(inside);
            const int shape = cv::countNonZero(mask);
            SCOPED_TRACE(QJsonDocument(roi).toJson().toStdString());
            // The same image pixels as taught on 1920x1080, but for a pixel of
            // rounding along the outline.
            cv::Mat moved;
            cv::bitwise_xor(mask, imageMask(reference[i].toObject(), taught), moved);
            EXPECT_LT(cv::countNonZero(moved), shape / 25);
            ASSERT_GT(shape, 1000) << "a region of some size";
            switch (function) {
            case DeskDetection::kFuncDefect:
                // Far more new pixels than the station's alarm area (100).
                EXPECT_GT(covered, 20 * 100);
                break;
            case DeskDetection::kFuncSimilarity:
                EXPECT_GT(covered, shape / 3) << "a third of the region changes";
                break;
            case DeskDetection::kFuncWhiteArea:
                EXPECT_EQ(p[0].toInt(), DeskDetection::kWhiteLimit);
                EXPECT_EQ(p[2].toInt(), whiteSeen + DeskDetection::kAreaSlack);
                EXPECT_GT(covered, 2 * p[2].toInt()) << "the white part is well above the largest area";
                break;
            case DeskDetection::kFuncBlackArea:
                EXPECT_EQ(p[0].toInt(), DeskDetection::kBlackLimit);
                EXPECT_EQ(p[2].toInt(), blackSeen + DeskDetection::kAreaSlack);
                EXPECT_EQ(covered, 0);
                break;
            case DeskDetection::kFuncIgnore:
                EXPECT_EQ(covered, 0) << "the part is never ignored";
                break;
            default:
                ADD_FAILURE() << "function " << function;
            }
        }
    }
}

}  // namespace
