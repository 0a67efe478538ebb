#pragma once

// A camera view leaves its camera object and ROI stores behind when it goes,
// as in the station, where nothing deletes them. Tests keep them here and
// free them after the views. The engine stays with the camera manager.

#include <algorithm>
#include <vector>

#include <QtCore/QObject>

#include "cammersingleton.h"
#include "cammerwidget.h"
#include "camerainterface.h"

namespace camtest {

class ViewLeftovers
{
public:
    ViewLeftovers() = default;
    ViewLeftovers(const ViewLeftovers&) = delete;
    ViewLeftovers& operator=(const ViewLeftovers&) = delete;
    ~ViewLeftovers() { freeAll(); }

    // What `view` holds; each set is kept once.
    void keep(const CammerWidget* view)
    {
        if (!view)
            return;
        const Parts parts{view->pCamera, view->channel().pSingleton, view->channel().pSingletonBak};
        const bool known = std::any_of(_kept.begin(), _kept.end(), [&](const Parts& p) {
            return p.camera == parts.camera && p.live == parts.live && p.bak == parts.bak;
        });
        if (!known && (parts.camera || parts.live || parts.bak))
            _kept.push_back(parts);
    }
    // What every view under `root` holds.
    void keepViewsOf(const QObject* root)
    {
        if (root)
            for (const CammerWidget* view : root->findChildren<CammerWidget*>())
                keep(view);
    }
    // Call once the views are gone.
    void freeAll()
    {
        for (const Parts& parts : _kept) {
            delete parts.bak;
            delete parts.live;
            delete parts.camera;
        }
        _kept.clear();
    }

private:
    struct Parts
    {
        CameraInterface* camera = nullptr;
        CammerSingleton* live = nullptr;
        CammerSingleton* bak = nullptr;
    };
    std::vector<Parts> _kept;
};

}  // namespace camtest
