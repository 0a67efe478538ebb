#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "venskv_global.h"

// Position model of one ROI: the edges of a template crop, located in a search
// image by an image pyramid and an angle search over gradient directions: every
// centre and coarse angle on the top level, a climb through the neighbouring
// poses on each finer level, and a least-squares fit of position and turn onto
// the edges at full resolution. A turn smaller than its own uncertainty is
// reported as none, so that an only-moved part is corrected by a plain shift.
//
// Find reports where the template's centre was found and by how much the part
// turned, in the form the position correction uses: with the search area's
// top-left corner (left, top) in the frame, (x - left, y - top) is the shift
// and angle the rotation (degrees, OpenCV's getRotationMatrix2D sense) that,
// applied about the template's centre in the frame, carry the live image back
// onto the template. Without rotation that shift needs nothing but the search
// image; with rotation it depends on where the search area lies in the frame,
// which SetSearchOrigin tells the model (taken as (0, 0) until it is called).
class VENSKV_EXPORT FindShape
{
public:
    static constexpr double kDefaultMinScore = 0.5;
    static constexpr int kMinPoints = 12;    // edge points a level needs
    static constexpr int kMaxPoints = 240;   // edge points kept per level
    static constexpr int kMinTopSide = 16;   // smallest template side on the top level
    static constexpr int kMaxLayers = 10;
    static constexpr int kMaxAccuracy = 10;

    // Stand-in extra: the gradients of one whole frame at every pyramid level,
    // made once per frame and then only read by the searches of every model
    // in it, which may run on several threads at once.
    class VENSKV_EXPORT Scene
    {
    public:
        // Gradients of an 8-bit frame at full resolution and `layers` levels
        // above it (fewer on a small frame). Buffers are kept for the next frame.
        void Set(const cv::Mat& frame, int layers);
        void Clear();
        bool empty() const { return _fields.empty(); }
        cv::Size size() const { return _fields.empty() ? cv::Size() : _fields[0].size(); }

    private:
        friend class FindShape;
        std::vector<cv::Mat> _fields;  // per level: packed direction and strength of each pixel
        std::vector<cv::Mat> _images;  // pyramid above full resolution
    };

    FindShape();
    ~FindShape();
    FindShape(const FindShape&) = delete;
    FindShape& operator=(const FindShape&) = delete;

    // Builds the model from an 8-bit template crop.
    // minScore: score 0..1 a match needs (0 = kDefaultMinScore).
    // contrast: gradient threshold of the template edges (0 = chosen from the
    //   template).
    // angleRange: the part may turn by up to +/- that many degrees (0..180).
    // centreX, centreY: the frame position of the crop's centre
    //   (crop width / 2, crop height / 2).
    // ignorePolarity: a dark-to-bright edge also matches a bright-to-dark one.
    // maskValue, mask: the shape is where mask equals maskValue (empty = all).
    // accuracy 0..10: 0 keeps whole pixels and the finest angle step; more
    //   fits position and turn below them (more rounds of the fit).
    // zoomLayers 0..10: pyramid levels above full resolution at most.
    // Returns IsValid().
    bool CreateShape(const cv::Mat& templ, double minScore, int contrast, int angleRange, int centreX, int centreY,
                     bool ignorePolarity, int maskValue, cv::Mat mask, int accuracy, int zoomLayers);
    bool IsValid() const;
    // Stand-in extra: the frame position of the top-left corner of the search
    // images that Find gets next.
    void SetSearchOrigin(int left, int top);
    // Searches an 8-bit image. minScorePercent > 0 replaces the model's
    // minimum score. On success writes x, y and angle as described above and
    // the score 0..1; on failure writes nothing and returns false.
    bool Find(cv::Mat& image, int minScorePercent, int* x, int* y, double* score, double* angle);
    // Stand-in extra: the same search over the area `search` (frame pixels)
    // of a scene made from the whole frame; x and y as Find gives them for a
    // copy of that area with its origin told. Changes nothing in the model.
    bool Find(const Scene& scene, const cv::Rect& search, int minScorePercent, int* x, int* y, double* score,
              double* angle) const;
    // Stand-in extra: pyramid levels above full resolution the model uses
    // (-1 when not valid), so a scene can be made deep enough.
    int Layers() const;
    void Clear();

private:
    struct Model;
    struct Pose;
    bool search(const Scene& scene, const cv::Rect& area, double minScore, Pose& found) const;
    void report(const Pose& found, cv::Point sceneOrigin, cv::Point searchCorner, int* x, int* y, double* score,
                double* angle) const;
    std::unique_ptr<Model> _model;
    cv::Point _origin;
};
