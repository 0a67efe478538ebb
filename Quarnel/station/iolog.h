#pragma once

#include <QtCore/QLoggingCategory>

// The I/O board link, the machine I/O object, lamps and backlight.
Q_DECLARE_LOGGING_CATEGORY(lcIoBoard)
