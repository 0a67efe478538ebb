#pragma once

#include "alarmactionapi.h"
#include "alarmboxapi.h"
#include "editorscreenapi.h"
#include "editortoolsapi.h"
#include "editorwindowapi.h"
#include "exportwindowapi.h"
#include "kitwindowapi.h"
#include "machinewindowapi.h"
#include "remotewindowapi.h"
#include "settingsapplyapi.h"
#include "settingswindowapi.h"
#include "viewcycleapi.h"
#include "viewtouchapi.h"
#include "viewwindowapi.h"
#include "viewzoomapi.h"

// Every role the main window plays for the rest of the program. The window
// (and the tests' double) installs itself in all of them at once, and
// releases them together.
template <class... Roles>
struct RoleSet
{
    // The base of whatever plays every role of the set.
    struct Playing : Roles...
    {
    };

    template <class Window>
    static void install(Window* window)
    {
        (Roles::install(window), ...);
    }
    // Only the roles still held by `window`: a later window may own them.
    template <class Window>
    static void release(Window* window)
    {
        ((Roles::instance() == window ? Roles::install(nullptr) : void()), ...);
    }
    // Empties every role (between tests).
    static void clear() { (Roles::install(nullptr), ...); }
};

using WindowRoles = RoleSet<KitWindowApi, MachineWindowApi, ExportWindowApi, ViewWindowApi, ViewZoomApi,
                            ViewTouchApi, ViewCycleApi, EditorWindowApi, EditorToolsApi, EditorScreenApi,
                            AlarmActionApi, SettingsWindowApi, SettingsApplyApi, AlarmBoxApi, RemoteWindowApi>;
