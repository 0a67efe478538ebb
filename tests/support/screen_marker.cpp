// Linked into screen tests only: tells the shared test main not to choose
// Qt's offscreen platform, so the test gets the 1920x1080 Xvfb screen.
extern "C" {
bool qn_screen_test = true;
}
