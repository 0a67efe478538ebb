#pragma once

#include <functional>
#include <optional>
#include <type_traits>

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QPair>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <opencv2/core.hpp>

#include "algorithmparam.h"
#include "circle.h"
#include "polygon.h"
#include "rect.h"

class CameraChannel;

// Handlers by shape type for CammerSingleton::withShape, where a step really
// differs per kind: ShapeVisitor{[&](const RePolygon& p) {...}, [&](const auto& s) {...}}.
// Give all handlers the same constness, or the generic one wins.
template <class... Handlers>
struct ShapeVisitor : Handlers...
{
    using Handlers::operator()...;
};
template <class... Handlers>
ShapeVisitor(Handlers...) -> ShapeVisitor<Handlers...>;

// Everything taught per ROI for one camera: for each of 8 detections up to
// 100 slots, each with a shape kind, its shape in screen coordinates, a
// detection function and four parameters. Saved as one JSON document in the
// row "camera<n>" of table "cameraparam" of "PARAM.db".
//
// A plain value: the ROI editor copies a whole store into another and
// compares two stores. The tables keep their fixed capacity; a polygon keeps
// only the vertices it has, so a store costs kilobytes, not the 100 MB that
// 800 full vertex tables would.
// CammerSingleton: spelling kept on purpose, other code relies on it.
class CammerSingleton
{
    Q_DECLARE_TR_FUNCTIONS(CammerSingleton)

public:
    static constexpr int kDetections = 8;
    static constexpr int kRois = 100;
    static constexpr int kMaxPolygonPoints = RePolygon::kMaxPoints;
    static constexpr int kFunctions = 12;
    static constexpr int kOutputs = 4;

    // Shape kind codes of `roiType`.
    static constexpr int kRoiRect = 1;
    static constexpr int kRoiPolygon = 2;
    static constexpr int kRoiCircle = 4;
    static constexpr int kRoiHand = 258;  // stored and written back, no geometry

    // Function numbers with a meaning of their own here.
    static constexpr int kFuncSpot = 1;

    CammerSingleton(CameraChannel* channel, int cameraIndex);

    // ---- Database ----
    // Loads the row of this camera; a missing or empty row is filled once
    // from the older per-camera table first.
    void LoadDtafromDB();
    // Writes the whole store as the row's document. True when stored; a
    // failed write or a missing row is logged and gives false.
    bool SaveDatatoDB();
    // Reads the older table "cammer<n>" into the store.
    void LoadDatafromFile();
    // The import itself, from any source of older rows: `read` sets the
    // value of the named row ("detect0", "ROI0-3" ...) and returns false
    // when there is no such row.
    using LegacyRowReader = std::function<bool(const QString& name, QString& value)>;
    void LoadDatafromRows(const LegacyRowReader& read);

    // ---- JSON form ----
    void GetAllROIs(QJsonArray& rois) const;
    void SetAllROIs(QJsonArray rois);
    QJsonArray GetRoiInfo(int detect, int roi) const;
    // Sets the geometry of the slot by its current `roiType` and puts the
    // new mask into the channel's live mask table.
    void SetRoiInfo(int detect, int roi, QJsonArray infos);
    QJsonArray GetFuncParams(int detect, int roi) const;
    void SetFuncParams(int detect, int roi, QJsonArray params);
    static QString GetRoitypeFromIndex(int code);
    static int SetRoitypeToIndex(QString name);

    // ---- Editing aids, on the detection chosen in the ROI editor ----
    void setSelectRoi(int roi);
    // Adds the change of slot `roi`'s first three parameters since the
    // baseline to every other slot of the same function.
    void syncParam(int roi);
    void getCopyParamIndex(int src, int& dst) const;
    void getCopyParamDescri(int src, int dst, QString& srcText, QString& dstText) const;
    // Copies all ROIs of detection src over detection dst after a question.
    void copyParam(int src, int dst);
    void copyParam(int src);

    // ---- Shapes by kind ----
    // The one place editing, drawing and measuring pick the shape of a slot
    // by its kind code (the document and legacy forms read their own). The
    // rectangle, circle and polygon share the names of the steps below
    // (IsSelected, PtInCtrl, Contains, setShowA, setImageRect, UpdateMask,
    // Draw, imageRect, moveBy, drag, placeAt, labelAnchor ...), so callers
    // pass one generic lambda instead of switching on `roiType`.

    // Rectangle, circle and polygon have geometry; a freehand mark (258)
    // and any other code have none.
    static bool hasShape(int code);
    // Calls f with the ClustomRect&, Circle& or RePolygon& that slot
    // (detect, roi) uses and returns true; a kind without geometry or a slot
    // outside the tables calls nothing and gives false.
    template <class F>
    bool withShape(int detect, int roi, F&& f)
    {
        return dispatch(*this, detect, roi, false, f);
    }
    template <class F>
    bool withShape(int detect, int roi, F&& f) const
    {
        return dispatch(*this, detect, roi, false, f);
    }
    // As withShape, but every kind other than rectangle and circle is taken
    // as its polygon: how the engine measures a slot and the view draws it.
    template <class F>
    bool withShapeOrPolygon(int detect, int roi, F&& f)
    {
        return dispatch(*this, detect, roi, true, f);
    }
    template <class F>
    bool withShapeOrPolygon(int detect, int roi, F&& f) const
    {
        return dispatch(*this, detect, roi, true, f);
    }
    // The table entry of a known shape type.
    template <class Shape>
    Shape& shapeAt(int detect, int roi)
    {
        return tableOf<Shape>(*this)[detect][roi];
    }
    template <class Shape>
    const Shape& shapeAt(int detect, int roi) const
    {
        return tableOf<Shape>(*this)[detect][roi];
    }

    // The steps every editing and drawing path uses, on slot (detect, roi).
    // A kind without geometry is never selected, hit or moved.
    bool isShapeSelected(int detect, int roi) const;
    void setShapeSelected(int detect, int roi, bool on);
    // Handle (rectangle, circle) or vertex (polygon) under a screen point;
    // -1 in `handle` for none.
    bool shapeHandleAt(int detect, int roi, QPoint point, int* handle);
    // The body, or failing that a handle, under a screen point.
    bool shapeHit(int detect, int roi, QPoint point);
    // Image rectangle of the slot; any kind but rectangle and circle gives
    // its polygon's, as the engine measures it.
    QRect shapeImageRect(int detect, int roi) const;
    // Scale factors and image geometry, then a new mask; nothing for a kind
    // without geometry.
    std::optional<cv::Mat> scaleShapeToImage(int detect, int roi, float sx, float sy);
    // Moves the shape by `step` (see moveBy); false when it did not move
    // (a polygon that would leave `view`) or has no geometry.
    bool moveShape(int detect, int roi, QPoint step, QSize view);
    // One drag step on a handle or vertex (see drag).
    void dragShape(int detect, int roi, int handle, QPoint from, QPoint to, float sx, float sy);
    // Copies the kind code and the whole shape of that kind to another slot.
    void copyShape(int fromDetect, int fromRoi, int toDetect, int toRoi);
    // Same kind code and, for a kind with geometry, an equal shape.
    bool sameShape(const CammerSingleton& other, int detect, int roi) const;

    // ---- Function catalogue ----
    static QString GetFuncNameFromIndex(int number);
    static int SetFuncNameToIndex(QString name);
    static QString GetFuncSaveNameFromIndex(int number);
    // Minimum (which 0) or maximum (which 1) of value k of a function.
    static int getAlgParamRange(int number, int k, int which);
    QVector<algorithm_param> getAlgParamsDesc(int detect, int roi) const;
    QPair<int, int> getAlgJudgmentRange(int detect, int roi) const;

    // Same ROIs: counts, and for every slot in use its kind, the shape of
    // that kind, function and parameters; and the same output table.
    // Selection state and left-overs beyond the counts do not matter.
    bool operator==(const CammerSingleton& other) const;
    bool operator!=(const CammerSingleton& other) const { return !(*this == other); }

    int roiCount[kDetections] = {};
    int funcParam1[kDetections][kRois] = {};
    int funcParam2[kDetections][kRois] = {};
    int funcParam3[kDetections][kRois] = {};  // spot: grey limits in bytes 0 and 1
    int funcParam4[kDetections][kRois] = {};
    int funcIndex[kDetections][kRois] = {};
    ClustomRect rects[kDetections][kRois];
    Circle circles[kDetections][kRois];
    RePolygon polygons[kDetections][kRois];
    int roiType[kDetections][kRois] = {};
    int roiOutput[kRois] = {};  // output 0-3 per slot, for all detections; not saved
    int selectRoi = 0;
    int selectParam1 = 0;
    int selectParam2 = 0;
    int selectParam3 = 0;
    int cameraIndex = 0;
    CameraChannel* channel = nullptr;  // masks and scale factors of the camera

private:
    static bool validSlot(int detect, int roi)
    {
        return detect >= 0 && detect < kDetections && roi >= 0 && roi < kRois;
    }
    template <class Store, class F>
    static bool dispatch(Store& store, int detect, int roi, bool orPolygon, F& f)
    {
        if (!validSlot(detect, roi))
            return false;
        switch (store.roiType[detect][roi]) {
        case kRoiRect:
            f(store.rects[detect][roi]);
            return true;
        case kRoiCircle:
            f(store.circles[detect][roi]);
            return true;
        case kRoiPolygon:
            f(store.polygons[detect][roi]);
            return true;
        default:
            if (!orPolygon)
                return false;
            f(store.polygons[detect][roi]);
            return true;
        }
    }
    template <class Shape, class Store>
    static auto& tableOf(Store& store)
    {
        if constexpr (std::is_same_v<Shape, ClustomRect>)
            return store.rects;
        else if constexpr (std::is_same_v<Shape, Circle>)
            return store.circles;
        else {
            static_assert(std::is_same_v<Shape, RePolygon>, "an ROI shape type");
            return store.polygons;
        }
    }
    // The detection the ROI editor shows (0 without a main window).
    static int editDetect();
    // Scale factors, image geometry and live mask of a finished shape.
    void completeShape(int detect, int roi);
    // A polygon's stored camera-pixel vertices ("image_points"), taken where
    // they lie on its screen vertices; the live mask follows. A list of
    // another length or with malformed entries is ignored whole.
    void setImagePoints(int detect, int roi, const QJsonArray& infos);
    void setDefaultRoi(int detect, int roi);
    QString tableName() const;
};

// Caption of value k (from 0) of a function; "" for a k it does not have.
QString getFuncName(int number, int k);
