// The similarity model over a generated table of crops as a station meets
// them: parts shifted and turned within the search range, sensor noise,
// lighting steps, stuck parts, parts missing, and some of these together, on
// ROIs of several sizes, masks, template counts and minimum scores. Each
// crop's verdict, score and difference mask are pinned in surf_table.txt.
//
// What may change when the model is made faster: a crop that passes on the
// correlation alone keeps its score and mask bit for bit; every other crop may
// move its score by at most 0.5 and change its mask, but no verdict changes.
// Every run writes the table it measured to the test artifacts
// (venskv/surf_table.txt), which is how the file is pinned again.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <QtCore/QFile>
#include <QtCore/QTextStream>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "surf.h"
#include "testsupport.h"

namespace {

constexpr int kTolerance = 50;           // what the engine trains with
constexpr double kScoreMayMove = 0.5;    // for crops that do not pass on the correlation alone
constexpr int kMinimumCrops = 200;

// One ROI as a station trains it.
struct Roi {
    const char* name;
    cv::Size size;
    uint64 seed;
    int shapes;  // parts drawn on the shaded background of the scene around the ROI
    bool ellipse;
    int templates;
    int minScore;
};

const Roi kRois[] = {
    {"r160e10", {160, 160}, 11, 60, true, 10, 80},  {"r160f4", {160, 160}, 12, 40, false, 4, 80},
    {"r128e10", {128, 128}, 13, 45, true, 10, 85},  {"r120x90f3", {120, 90}, 14, 36, false, 3, 80},
    {"r96e10", {96, 96}, 15, 30, true, 10, 90},     {"r96x144f10", {96, 144}, 16, 40, false, 10, 75},
    {"r64f1", {64, 64}, 17, 14, false, 1, 80},      {"r200x120e6", {200, 120}, 18, 50, true, 6, 80},
};

struct Shape {
    int kind;  // 0 disc, 1 rectangle, 2 turned ellipse
    cv::Point centre;
    cv::Size extent;
    double angle;
    int grey;
};

// The scene around an ROI: the ROI lies at (margin, margin), with room for
// every shift of the search range on each side.
struct Scene {
    cv::Size wide;
    cv::Rect at;
    std::vector<Shape> shapes;
};

Scene sceneOf(const Roi& roi)
{
    const int margin = std::max(roi.size.width, roi.size.height) / 4 + 8;
    Scene s;
    s.wide = roi.size + cv::Size(2 * margin, 2 * margin);
    s.at = cv::Rect(cv::Point(margin, margin), roi.size);
    cv::RNG rng(roi.seed);
    const int side = std::min(roi.size.width, roi.size.height);
    for (int i = 0; i < roi.shapes; ++i) {
        Shape shape;
        shape.kind = rng.uniform(0, 3);
        shape.centre = cv::Point(rng.uniform(0, s.wide.width), rng.uniform(0, s.wide.height));
        shape.extent = cv::Size(rng.uniform(3, std::max(4, side / 6)), rng.uniform(3, std::max(4, side / 6)));
        shape.angle = rng.uniform(0.0, 180.0);
        shape.grey = rng.uniform(0, 256);
        s.shapes.push_back(shape);
    }
    return s;
}

// The scene drawn whole, or without some of its parts.
cv::Mat draw(const Scene& s, const std::vector<int>& omit = {})
{
    cv::Mat m(s.wide, CV_8UC1);
    m.forEach<uchar>([&](uchar& p, const int* pos) {
        p = uchar(70 + (pos[0] * 2 + pos[1]) * 50 / (s.wide.width * 2 + s.wide.height));
    });
    for (int i = 0; i < int(s.shapes.size()); ++i) {
        if (std::find(omit.begin(), omit.end(), i) != omit.end())
            continue;
        const Shape& shape = s.shapes[size_t(i)];
        const cv::Scalar grey(shape.grey);
        if (shape.kind == 0)
            cv::circle(m, shape.centre, shape.extent.width, grey, cv::FILLED, cv::LINE_AA);
        else if (shape.kind == 1)
            cv::rectangle(m, cv::Rect(shape.centre, shape.extent), grey, cv::FILLED);
        else
            cv::ellipse(m, shape.centre, shape.extent, shape.angle, 0, 360, grey, cv::FILLED, cv::LINE_AA);
    }
    return m;
}

// Camera noise: Gaussian of the given sigma, the same for the same seed.
cv::Mat noisy(const cv::Mat& base, double sigma, uint64 seed)
{
    cv::Mat noise(base.size(), CV_16SC1);
    cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, sigma);
    cv::Mat wide;
    base.convertTo(wide, CV_16SC1);
    wide += noise;
    cv::Mat out;
    wide.convertTo(out, CV_8UC1);
    return out;
}

cv::Mat turned(const cv::Mat& wide, double degrees, double scale = 1.0)
{
    cv::Mat out;
    const cv::Point2f centre(float(wide.cols) / 2.0f, float(wide.rows) / 2.0f);
    cv::warpAffine(wide, out, cv::getRotationMatrix2D(centre, degrees, scale), wide.size(), cv::INTER_LINEAR,
                   cv::BORDER_REPLICATE);
    return out;
}

// gain x pixel + offset, saturated.
cv::Mat lit(const cv::Mat& image, double gain, double offset)
{
    cv::Mat out;
    image.convertTo(out, CV_8UC1, gain, offset);
    return out;
}

// A brighter band from the given column on (a lamp's edge).
cv::Mat stepped(const cv::Mat& image, int fromColumn, int step)
{
    cv::Mat out = image.clone();
    cv::Mat band = out.colRange(std::clamp(fromColumn, 0, out.cols), out.cols);
    band.convertTo(band, CV_8UC1, 1.0, step);
    return out;
}

// Light falling off across the crop.
cv::Mat ramped(const cv::Mat& image, int across)
{
    cv::Mat out(image.size(), CV_8UC1);
    out.forEach<uchar>([&](uchar& p, const int* pos) {
        p = cv::saturate_cast<uchar>(image.at<uchar>(pos[0], pos[1]) + across * pos[1] / std::max(1, image.cols));
    });
    return out;
}

cv::Mat withPart(cv::Mat crop, cv::Rect part, int grey)
{
    crop(part & cv::Rect(0, 0, crop.cols, crop.rows)).setTo(grey);
    return crop;
}

// The parts whose middle lies well inside the ROI, largest first.
std::vector<int> partsInside(const Scene& s)
{
    std::vector<int> inside;
    const cv::Rect core(s.at.x + s.at.width / 6, s.at.y + s.at.height / 6, s.at.width * 2 / 3, s.at.height * 2 / 3);
    for (int i = 0; i < int(s.shapes.size()); ++i) {
        if (core.contains(s.shapes[size_t(i)].centre))
            inside.push_back(i);
    }
    std::stable_sort(inside.begin(), inside.end(), [&](int a, int b) {
        return s.shapes[size_t(a)].extent.area() > s.shapes[size_t(b)].extent.area();
    });
    return inside;
}

struct Crop {
    std::string name;
    cv::Mat live;
};

// The crops of one ROI: about thirty, each a road a station's part may take.
std::vector<Crop> cropsOf(const Roi& roi, const Scene& s)
{
    std::vector<Crop> crops;
    const cv::Mat whole = draw(s);
    const cv::Rect at = s.at;
    const int w = at.width;
    const int h = at.height;
    const int reach = std::max(w, h) / 4;  // the largest shift the alignment takes
    cv::RNG rng(roi.seed * 7919);
    uint64 seed = roi.seed * 1000;
    const auto add = [&](const std::string& name, const cv::Mat& live) {
        crops.push_back(Crop{std::string(roi.name) + "/" + name, live.clone()});
    };
    const auto shiftedBy = [&](int dx, int dy, double sigma = 3.0) {
        return noisy(whole, sigma, ++seed)(at - cv::Point(dx, dy)).clone();
    };

    for (double sigma : {1.0, 3.0, 6.0, 10.0})
        add("noise_" + std::to_string(int(sigma)), noisy(whole, sigma, ++seed)(at));
    for (const cv::Point d : {cv::Point(1, 0), cv::Point(-2, 1), cv::Point(4, -3), cv::Point(-7, 6),
                              cv::Point(reach - 3, 2), cv::Point(-3, -(reach - 2)), cv::Point(reach, reach),
                              cv::Point(reach + 6, 0)})
        add("shift_" + std::to_string(d.x) + "_" + std::to_string(d.y), shiftedBy(d.x, d.y));
    for (double degrees : {-1.5, 3.0, -6.0, 10.0, -14.0, 20.0})
        add("turn_" + std::to_string(int(std::lround(degrees * 10))),
            noisy(turned(whole, degrees), 3.0, ++seed)(at));
    add("turn_and_shift", noisy(turned(whole, 5.0), 3.0, ++seed)(at + cv::Point(3, -4)));
    add("scaled_5pc", noisy(turned(whole, 0.0, 1.05), 3.0, ++seed)(at));
    add("brighter_25", lit(noisy(whole, 3.0, ++seed)(at), 1.0, 25));
    add("darker_40", lit(noisy(whole, 3.0, ++seed)(at), 1.0, -40));
    add("gain_0_8", lit(noisy(whole, 3.0, ++seed)(at), 0.8, 0));
    add("gain_1_3", lit(noisy(whole, 3.0, ++seed)(at), 1.3, -20));
    add("step_35", stepped(noisy(whole, 3.0, ++seed)(at), w / 2, 35));
    add("ramp_60", ramped(noisy(whole, 3.0, ++seed)(at), 60));
    for (int k = 0; k < 4; ++k) {
        const cv::Size part(rng.uniform(w / 10, w / 3), rng.uniform(h / 10, h / 3));
        const cv::Rect where(
            cv::Point(rng.uniform(w / 8, w - part.width - w / 8), rng.uniform(h / 8, h - part.height - h / 8)), part);
        const int grey = k % 2 == 0 ? 250 : 8;
        add("stuck_" + std::to_string(k), withPart(noisy(whole, 3.0, ++seed)(at).clone(), where, grey));
    }
    const std::vector<int> parts = partsInside(s);
    for (size_t k = 0; k < std::min<size_t>(3, parts.size()); ++k)
        add("missing_" + std::to_string(k), noisy(draw(s, {parts[k]}), 3.0, ++seed)(at));
    if (parts.size() >= 2)
        add("missing_two", noisy(draw(s, {parts[0], parts[1]}), 3.0, ++seed)(at));
    {
        const cv::Rect where(w / 3, h / 3, w / 5, h / 5);
        add("stuck_and_shifted", withPart(shiftedBy(5, -4), where, 245));
        add("stuck_and_turned", withPart(noisy(turned(whole, -7.0), 3.0, ++seed)(at).clone(), where, 12));
        add("stuck_large",
            withPart(noisy(whole, 3.0, ++seed)(at).clone(), cv::Rect(w / 4, h / 4, w / 3, h / 3), 240));
        add("stuck_small", withPart(noisy(whole, 3.0, ++seed)(at).clone(), cv::Rect(w / 2, h / 2, 6, 5), 250));
    }
    if (!parts.empty()) {
        add("missing_and_shifted", noisy(draw(s, {parts[0]}), 3.0, ++seed)(at - cv::Point(-6, 3)));
        add("missing_and_turned", noisy(turned(draw(s, {parts[0]}), 4.0), 3.0, ++seed)(at));
    }
    add("brighter_and_shifted", lit(shiftedBy(-5, -5), 1.0, 30));
    add("noisy_and_shifted", shiftedBy(6, 2, 9.0));
    const Roi other{"", roi.size, roi.seed + 100, roi.shapes, false, 1, 0};
    add("unrelated", noisy(draw(sceneOf(other)), 3.0, ++seed)(at));
    return crops;
}

// What one crop gave.
struct Outcome {
    std::string name;
    bool ok = false;
    bool direct = false;  // passes on the correlation alone
    float score = 0;
    float correlation = 0;
    int marked = 0;
    long long moment = 0;  // sum of x + width * y over the marked pixels
};

std::vector<Outcome> measureAll()
{
    std::vector<Outcome> out;
    for (const Roi& roi : kRois) {
        const Scene s = sceneOf(roi);
        const cv::Mat whole = draw(s);
        cv::Mat mask = cv::Mat(roi.size, CV_8UC1, cv::Scalar(255));
        if (roi.ellipse) {
            mask.setTo(0);
            cv::ellipse(mask, cv::Point(roi.size.width / 2, roi.size.height / 2),
                        cv::Size(roi.size.width / 2 - 1, roi.size.height / 2 - 1), 0, 0, 360, cv::Scalar(255),
                        cv::FILLED);
        }
        SURF model;
        SURF correlationOnly;
        model.Create(roi.size.width, roi.size.height, mask.clone());
        correlationOnly.Create(roi.size.width, roi.size.height, mask.clone());
        for (int t = 0; t < roi.templates; ++t) {
            const cv::Mat templ = noisy(whole, 3.0, roi.seed * 100 + uint64(t))(s.at).clone();
            model.AddTemp(templ.clone(), 1, kTolerance, roi.minScore);
            correlationOnly.AddTemp(templ.clone(), 0, kTolerance, roi.minScore);
        }
        model.Train(0, 0, 0, 0);
        correlationOnly.Train(0, 0, 0, 0);
        for (const Crop& crop : cropsOf(roi, s)) {
            Outcome o;
            o.name = crop.name;
            cv::Mat live = crop.live.clone();
            cv::Mat diff;
            o.correlation = correlationOnly.Match(live, diff);
            o.score = model.Match(live, diff);
            // The engine's rule: the score cut to a whole number against the minimum.
            o.ok = int(o.score) >= roi.minScore;
            o.direct = int(o.correlation) >= roi.minScore;
            for (int y = 0; y < diff.rows; ++y) {
                const uchar* row = diff.ptr<uchar>(y);
                for (int x = 0; x < diff.cols; ++x) {
                    if (row[x]) {
                        ++o.marked;
                        o.moment += x + diff.cols * y;
                    }
                }
            }
            out.push_back(o);
        }
    }
    return out;
}

QString tableText(const std::vector<Outcome>& outcomes)
{
    QString text = QStringLiteral("# crop verdict road score correlation marked moment\n");
    char line[256];
    for (const Outcome& o : outcomes) {
        std::snprintf(line, sizeof line, "%s %s %s %.9g %.9g %d %lld\n", o.name.c_str(), o.ok ? "OK" : "NG",
                      o.direct ? "direct" : "keypoints", double(o.score), double(o.correlation), o.marked, o.moment);
        text += QString::fromLatin1(line);
    }
    return text;
}

std::map<std::string, Outcome> pinnedTable()
{
    std::map<std::string, Outcome> rows;
    QFile file(qntest::sourceDir() + QStringLiteral("/tests/platform/venskv/surf_table.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() != 7)
            continue;
        Outcome o;
        o.name = f[0].toStdString();
        o.ok = f[1] == QLatin1String("OK");
        o.direct = f[2] == QLatin1String("direct");
        o.score = std::strtof(f[3].toLatin1().constData(), nullptr);
        o.correlation = std::strtof(f[4].toLatin1().constData(), nullptr);
        o.marked = f[5].toInt();
        o.moment = f[6].toLongLong();
        rows[o.name] = o;
    }
    return rows;
}

TEST(SurfTable, VerdictsStayAndScoresMoveOnlyWhereAllowed)
{
    const std::vector<Outcome> measured = measureAll();
    QFile written(qntest::artifactPath(QStringLiteral("venskv/surf_table.txt")));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
    written.write(tableText(measured).toLatin1());
    written.close();

    const std::map<std::string, Outcome> pinned = pinnedTable();
    ASSERT_GE(int(pinned.size()), kMinimumCrops) << "surf_table.txt missing or short";
    ASSERT_EQ(measured.size(), pinned.size()) << "the generated crops and the pinned table differ in number";

    int roads[2][2] = {};  // [ok][direct]
    for (const Outcome& o : measured) {
        const auto it = pinned.find(o.name);
        ASSERT_NE(it, pinned.end()) << o.name << " is not pinned";
        const Outcome& p = it->second;
        SCOPED_TRACE(o.name);
        EXPECT_EQ(o.ok, p.ok) << "verdict changed: score " << o.score << ", pinned " << p.score;
        // The correlation alone is the direct road, which stays exact.
        EXPECT_EQ(o.correlation, p.correlation);
        if (p.ok && p.direct) {
            EXPECT_EQ(o.score, p.score);
            EXPECT_EQ(o.marked, p.marked);
            EXPECT_EQ(o.moment, p.moment);
        } else {
            EXPECT_LE(std::abs(double(o.score) - double(p.score)), kScoreMayMove)
                << "score " << o.score << ", pinned " << p.score;
        }
        ++roads[p.ok][p.direct];
    }
    // The table keeps taking every road: passing on the correlation, lifted by
    // the keypoint comparison, and failing.
    EXPECT_GE(roads[1][1], 40);
    EXPECT_GE(roads[1][0], 30);
    EXPECT_GE(roads[0][0], 60);
}

}  // namespace
