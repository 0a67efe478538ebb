/*
 * Declares the Qt logging category lcRoi for use with the qCDebug family of macros.
 */
#pragma once

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRoi)
