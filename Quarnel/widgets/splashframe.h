#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSplashScreen>

// The start-up splash: a progress bar in the middle of the screen with a line
// of text under it. Progress never goes back; the step of 100 ends the panel.
class SplashFrame : public QSplashScreen
{
    Q_OBJECT

public:
    static constexpr int kWidth = 1920;
    static constexpr int kHeight = 1080;
    static constexpr int kBarWidth = 500;
    static constexpr int kBarHeight = 50;
    static constexpr int kLabelHeight = 60;
    static constexpr int kLabelMinWidth = 600;

    SplashFrame();

    // Percent (0 to 100, clamped) and a line of text; an empty text keeps the
    // line shown before. Drawn at once, although the caller keeps the GUI
    // thread busy. At 100 or more the panel goes and later steps are ignored.
    void flushstep(int percent, QString text);
    QString getStyle();

    int progress() const { return _progress; }
    QProgressBar* progressBar() const { return _bar; }
    QDialog* panel() const { return _panel; }

private:
    QPointer<QProgressBar> _bar;
    QPointer<QDialog> _panel;
    int _progress = 0;
};

// The start-up splash while start-up runs (the main window's constructor
// reports its steps on it); null before and after.
extern SplashFrame* g_splashframe;

// One step of the start-up splash, when it is up.
void splashStep(int percent, const QString& text);

// A bare progress-bar splash.
class SplashFrameInit : public QSplashScreen
{
    Q_OBJECT

public:
    SplashFrameInit();

    void flush();
    // Clamped to 0 to 100, never back.
    void flushstep(int value);
    // Adds to the progress, at most up to 100.
    void flushstep_plus(int difference);

    int progress() const { return _progress; }
    QProgressBar* progressBar() const { return _bar; }

    static SplashFrameInit* __instance;

private:
    void showStep();

    QProgressBar* _bar;
    int _progress = 0;
};

// The start-up probes of the environment, through the shell. False when the
// shell cannot run, does not end in time, or prints nothing.
bool isOpen_Env();
bool isDesktop_Platform();
