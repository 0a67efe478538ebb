#pragma once

#include <array>

#include <QtCore/QJsonArray>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <opencv2/core.hpp>

class QFont;

// Free helpers shared by the views, the recognition engine and the editors.
// None keeps state. The buffers are the caller's: width x height pixels with
// the rows following each other directly. A 4-byte pixel is one int whose
// least significant byte is byte 0; the grey and hue weights read byte 0 as
// red, byte 1 as green and byte 2 as blue.

// ---- Pixel-format conversions ----

// Grey weights: three blocks of 256 (red, green, blue), each entry the channel
// value times its weight times 1024, truncated.
extern const std::array<int, 768> gaRGB2Gray;

void RGB2Gray(uchar* gray, int* pixels, int width, int height);
void RGBA2Gray(uchar* gray, int* pixels, int width, int height);
// Grey g to the pixel g, g, g, 0.
void Gray2RGB(uchar* gray, int* pixels, int width, int height);
// Grey g to the opaque pixel g, g, g, 255, as Qt's 32-bit RGB images need it.
void Gray2RGBA(uchar* gray, int* pixels, int width, int height);
// Byte 0 of every 3-byte pixel.
void Gray24To8(uchar* gray, uchar* rgb, int width, int height);
void RGBA2Hue(uchar* hue, int* pixels, int width, int height);
// Hue of one colour on a circle of 255 steps (42.5 per sixth), 0 to 254.
uchar RGB2HueByte(uchar r, uchar g, uchar b);
// 3-byte pixel a, b, c to the 4-byte pixel c, b, a, 0.
void RGB2RGBA(uchar* out, uchar* rgb, int width, int height);
void ExtractRGBA(uchar* plane0, uchar* plane1, uchar* plane2, uchar* pixels, int width, int height);
void GenRGBA(uchar* plane0, uchar* plane1, uchar* plane2, uchar* pixels, int width, int height);

// Semi-planar YUV 4:2:0 (Y plane then interleaved chroma, 1.5 x picture height
// rows of 8-bit bytes) to packed pixels; out holds picture width x height
// pixels of 3, 4 and 1 bytes. A frame OpenCV cannot convert leaves out alone.
void yuv420sp2rgb(cv::Mat yuv, uchar* out);
void yuv420sp2rgba(cv::Mat yuv, uchar* out);
void yuv420sp2gray(cv::Mat yuv, uchar* out);

// Planar YV12 (Y, then V, then U at a quarter size each) to B, G, R bytes,
// bottom row first when flip is set. False, with nothing written, for a
// missing buffer or a size that is not even in both directions.
bool YV12_to_RGB24(uchar* yv12, uchar* out, int width, int height, bool, bool flip);

// Bilinear demosaicing of a mosaic whose even rows read G, B, G, B ... and
// odd rows R, G, R, G ...; out gets the bytes B, G, R, 0 per pixel. Needs at
// least 2 x 2 pixels.
void Bayer2RGBA(const uchar* bayer, uchar* out, int width, int height);
// One border row of the mosaic from the row and its single neighbour row.
// startWithGreen: pixel 0 is green; blueLine: the row's other colour is blue.
void BorderBayer2RGBA(const uchar* row, const uchar* neighbourRow, uchar* out, int width,
                      int startWithGreen, int blueLine);

// Writes gaRGB2Gray as C source to "a.c" in the working folder.
void GenRGB2Gray();

// ---- Image transform and geometry ----

// Rotates src by angle degrees about centre, then shifts it; uncovered pixels
// are 0. dst may be src.
void TransformImage(cv::Mat src, cv::Mat& dst, cv::Point shift, cv::Point centre, double angle);
// dst(i, j) = src(i - dy, j - dx) where that exists, else 0.
void MoveImage(cv::Mat src, cv::Mat& dst, int dx, int dy);
void Threshold(const cv::Mat&, const cv::Mat&, cv::Mat, int, int);

// Hit tests of the ROI handles; the tolerance is limited to 3..50.
bool PointAround(QPoint a, QPoint b, int tolerance);
bool LineAround(int a, int b, int tolerance);
bool LineAround(int a, int b, int c, int low, int high, int tolerance);

// Keep ROI coordinates within 3 .. size - 3 of the gShowW x gShowH screen.
void CheckInRange(int* value, int isX);
void CheckInRange(int* value, int isX, int width, int height);
void CheckInRange(QRect* rect, bool keepSize);
void CheckInRange(QRect* rect, int width, int height, bool keepSize);

int textWidth(const QString& text, const QFont& font);
int textHeight(const QFont& font);
QStringList jsonArray2StringList(QJsonArray array);
// False when a line holding the token "Received" has no non-zero count as
// its second token.
bool checkDevelop(QString text);
