#pragma once

#include <memory>

#include <QtCore/QString>

#include "posix_qextserialport.h"

// Lamps, screen backlight, the board's serial port and the exit helpers of
// the station's main module.

// The lamp byte last written to "/dev/led" (bit n = lamp n); 0xFF at start.
extern unsigned char led;
// Watchdog run flag: set by the main window, cleared by StopWTD.
extern bool gisRunWTD;

// Lamp `lamp` (4 detecting, 5 heartbeat, 6 OK, 7 NG) on or off.
void LEDOnOff(int lamp, int on);
// Screen backlight on (non-zero) or off, through "/dev/led" when the panel
// supports it, else the backlight power file; sets the main window's
// screen-off flag.
void LCDOnOff(int on);

// Opens the board's serial device (the station setting "io/serialDevice",
// "%1" = `gisCOM`) in polling mode at 115200 8N1 without flow control, 1 ms
// read timeout. Null when the device does not exist or does not open (the
// latter is logged as an error).
std::unique_ptr<Posix_QextSerialPort> ComInit();

// Clears `gisRunWTD` and waits one second; before every orderly end.
void StopWTD();
// StopWTD, then ends the program in order with `code` (SystemActions::exitProcess).
void Exit(int code);

// Timing probe: milliseconds since the stamp `startT` (CaclTimeStart) into
// `nextT` with sum, count, largest and smallest kept; printed on stdout.
void CaclTimeStart();
void CaclTime();

// "D<detect>_T<template>".
QString funcNumberToQString(int detect, int temp);
