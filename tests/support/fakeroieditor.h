#pragma once

#include <functional>

#include <QtCore/QStringList>
#include <QtGui/QImage>

#include "roieditorapi.h"

namespace qntest {

// A stand-in ROI editor page: records the calls the views make and lets a
// test act on them (a real page ends a drawing mode, stores a polygon ...).
// Installs itself while it lives.
class FakeRoiEditor : public RoiEditorApi
{
public:
    FakeRoiEditor() { RoiEditorApi::install(this); }
    ~FakeRoiEditor() override
    {
        if (RoiEditorApi::instance() == this)
            RoiEditorApi::install(nullptr);
    }

    bool isDrawing() const override { return _isDrawing; }
    void setIsDrawing(bool on) { _isDrawing = on; }
    // Each recorded as its name; "setCmbCamera(c)", "Reset(0|1)", "setSource(s)".
    void startDrawPloygn() override { record(QStringLiteral("startDrawPloygn")); }
    void SlotDrawRect() override { record(QStringLiteral("SlotDrawRect")); }
    void SlotDrawCircle() override { record(QStringLiteral("SlotDrawCircle")); }
    void SlotDrawPloygn() override { record(QStringLiteral("SlotDrawPloygn")); }
    void SlotDrawHand() override { record(QStringLiteral("SlotDrawHand")); }
    void setCmbCamera(int camera) override { record(QStringLiteral("setCmbCamera(%1)").arg(camera)); }
    void Reset(bool fromAlarm) override { record(QStringLiteral("Reset(%1)").arg(fromAlarm ? 1 : 0)); }
    void Restart() override { record(QStringLiteral("Restart")); }
    void setSource(int source) override { record(QStringLiteral("setSource(%1)").arg(source)); }
    void ChangeDetectNum(int detectNum) override { record(QStringLiteral("ChangeDetectNum(%1)").arg(detectNum)); }
    void SlotTempDeleteAll() override { record(QStringLiteral("SlotTempDeleteAll")); }
    void notCheckcur() override { record(QStringLiteral("notCheckcur")); }
    void clickBtnReCheck() override { record(QStringLiteral("clickBtnReCheck")); }
    // Answers `saveDataResult` (false: nothing differed).
    bool SlotSaveData() override
    {
        record(QStringLiteral("SlotSaveData"));
        return _saveDataResult;
    }
    void setSaveDataResult(bool saved) { _saveDataResult = saved; }
    int picCamera() const override { return _picCamera; }
    int picCount() const override { return _picCount; }
    int picIndex() const override { return _picIndex; }
    QString picName() const override { return _picName; }
    const QImage& picImage() const override { return _picImage; }
    // The browsed picture state as the page leaves it after loading one.
    void setPicture(int camera, int count, int index, const QString& name, const QImage& image)
    {
        _picCamera = camera;
        _picCount = count;
        _picIndex = index;
        _picName = name;
        _picImage = image;
    }

    QStringList calls() const { return _calls; }
    void clearCalls() { _calls.clear(); }
    // Runs after each recorded call, with its name.
    void setCallObserver(std::function<void(const QString&)> observer) { _observer = std::move(observer); }

private:
    void record(const QString& call)
    {
        _calls << call;
        if (_observer)
            _observer(call);
    }

    bool _isDrawing = false;
    bool _saveDataResult = false;
    int _picCamera = 0;
    int _picCount = 0;
    int _picIndex = 0;
    QString _picName;
    QImage _picImage;
    QStringList _calls;
    std::function<void(const QString&)> _observer;
};

}  // namespace qntest
