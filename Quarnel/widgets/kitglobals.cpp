/*
 * Storage for the shared pop-up pointers; each starts null until its pop-up is made.
 */
#include "kitglobals.h"

WarnBox* gpWarnBox = nullptr;
ChooseBox* gpChooseBox = nullptr;
NumberInput* gpNumPad = nullptr;
NumCharInput* gpNumCharPad = nullptr;
LostCameraWarnBox* gpLostCameraWarnBox = nullptr;
ProductAlarmWarnBox* gpProductAlarmWarnBox = nullptr;
