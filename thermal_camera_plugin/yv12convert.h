#pragma once

// Conversions of a decoded YV12 picture (a Y plane of width x height bytes,
// then two chroma planes of (width / 2) x (height / 2) bytes) into the frame
// layouts of the camera contract. Per pixel, in double precision:
//   B = Y + 1.732446 C2, G = Y - 0.698001 C2 - 0.703125 C1, R = Y + 1.370705 C1
// with C1, C2 the first and second plane's byte minus 128, each truncated
// toward zero and clamped to 0..255; grey = 0.299 R + 0.587 G + 0.114 B,
// truncated. The results are exactly those of that formula; the work is done
// with tables so a 2688 x 1520 picture converts in a few milliseconds.
//
// Both return false and write nothing when a buffer is missing, the picture
// is empty, or it is narrower or lower than 2 pixels. With `flip` the rows
// are written bottom up.

// 4 bytes per pixel: B, G, R, 0.
bool YV12_to_RGB32(const unsigned char* src, unsigned char* dst, int width, int height, bool flip);
// 1 byte per pixel.
bool YV12_to_Gray(const unsigned char* src, unsigned char* dst, int width, int height, bool flip);

// Bytes of a YV12 picture of that size (0 for an unusable size).
long long yv12Bytes(int width, int height);
