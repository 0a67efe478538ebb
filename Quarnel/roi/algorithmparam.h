#pragma once

#include <QtCore/QString>
#include <QtCore/QVector>

// One described parameter of a detection function, as shown to users and
// reported to remote clients ("name", "min", "value", "max").
struct algorithm_param
{
    QString name;     // caption in the current language
    int min = 0;
    int value = 0;    // the ROI's current value
    int max = 99999;
};

// The latest result of one ROI for remote clients.
struct param_roi
{
    int camera = 0;    // from 0
    int detect = 0;    // from 0
    int roi = 0;       // from 0
    int funcType = 0;  // detection function number
    int value = 0;     // measured value
    QString funcName;  // display name of the function
    QVector<algorithm_param> params;
    bool ok = false;
};
