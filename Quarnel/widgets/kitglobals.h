#pragma once

class ChooseBox;
class LostCameraWarnBox;
class NumCharInput;
class NumberInput;
class ProductAlarmWarnBox;
class WarnBox;

// The shared pop-ups, made once by the main window and used by every screen.
extern WarnBox* gpWarnBox;
extern ChooseBox* gpChooseBox;
extern NumberInput* gpNumPad;
extern NumCharInput* gpNumCharPad;
extern LostCameraWarnBox* gpLostCameraWarnBox;
extern ProductAlarmWarnBox* gpProductAlarmWarnBox;
