#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

// One simulated camera as the configuration describes it.
struct SimCameraSettings
{
    QString sn;
    QString remark;
    QString ip;
    int colorMode = -1;  // -1 follows SetColor, 0 grey, 1 colour
    int width = 0;       // 0: the first image's size, else the default
    int height = 0;
    double fps = 10.0;
    QStringList images;  // absolute paths
    QMap<int, QMap<int, int>> temperatures;  // detection -> ROI index -> degrees
    bool openFails = false;
    bool createFails = false;
    int loseAfterFrames = 0;
    int restartFails = 0;
    QJsonObject defaults;
    QString stuckPartSwitch;  // absolute; while this file exists the stuck part shows
};

// What one build of the plug-in (station or face) serves right now.
struct SimPluginConfig
{
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 1024;

    int type = 0;
    QString callLogPath;  // absolute; empty: calls are only kept in memory
    QVector<SimCameraSettings> cameras;

    // Reads the file named by the environment (or the built-in default) for
    // the station build or the face build. A file that cannot be read or
    // parsed gives no cameras and a warning.
    static SimPluginConfig load(bool faceBuild);
    static SimPluginConfig fromJson(const QJsonObject& root, bool faceBuild, const QString& baseDir);
    static QMap<int, QMap<int, int>> temperaturesFromJson(const QJsonObject& object);

    const SimCameraSettings* find(const QString& sn, const QString& remark) const;
};
