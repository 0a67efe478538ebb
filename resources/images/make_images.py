#!/usr/bin/python3
"""Draws the station's UI pictures. Run once after changing a design; the PNGs
are committed. Uses Debian's python3-opencv (hence /usr/bin/python3)."""
import os
import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def vertical_gradient(w, h, top, bottom):
    t = np.linspace(0.0, 1.0, h, dtype=np.float32)[:, None, None]
    img = (1 - t) * np.array(top, np.float32) + t * np.array(bottom, np.float32)
    return np.repeat(img, w, axis=1).astype(np.uint8)


def save(name, img):
    cv2.imwrite(os.path.join(HERE, name), img, [cv2.IMWRITE_PNG_COMPRESSION, 9])


def background():
    # Dark steel blue, lighter at the top, with a faint grid so large dialogs
    # do not look flat. BGR order.
    img = vertical_gradient(1920, 1080, (92, 72, 52), (48, 36, 26))
    for x in range(0, 1920, 40):
        img[:, x] = np.clip(img[:, x].astype(int) + 6, 0, 255)
    for y in range(0, 1080, 40):
        img[y, :] = np.clip(img[y, :].astype(int) + 6, 0, 255)
    save("background.png", img)


def title():
    img = vertical_gradient(1920, 60, (140, 100, 60), (80, 56, 34))
    img[-3:, :] = (17, 157, 237)  # orange rule under the title
    save("title.png", img)


def line():
    img = np.zeros((5, 1920, 3), np.uint8)
    img[0] = (60, 60, 60)
    img[1:4] = (200, 200, 200)
    img[4] = (60, 60, 60)
    save("line.png", img)


def rounded_box(w, h, radius, fill, border, border_px=2):
    img = np.zeros((h, w, 4), np.uint8)
    mask = np.zeros((h, w), np.uint8)
    cv2.rectangle(mask, (radius, 0), (w - 1 - radius, h - 1), 255, -1)
    cv2.rectangle(mask, (0, radius), (w - 1, h - 1 - radius), 255, -1)
    for cx, cy in ((radius, radius), (w - 1 - radius, radius), (radius, h - 1 - radius),
                   (w - 1 - radius, h - 1 - radius)):
        cv2.circle(mask, (cx, cy), radius, 255, -1, cv2.LINE_AA)
    inner = cv2.erode(mask, np.ones((2 * border_px + 1, 2 * border_px + 1), np.uint8))
    img[..., :3] = border
    img[inner > 0, :3] = fill
    img[..., 3] = mask
    return img


def slider():
    save("edit.png", rounded_box(100, 44, 8, (255, 255, 255), (120, 120, 120)))
    save("sliderd.png", rounded_box(600, 30, 12, (235, 235, 235), (150, 150, 150)))
    save("slideru.png", rounded_box(600, 14, 6, (255, 49, 90), (200, 30, 60), 1))
    save("slidert.png", rounded_box(10, 44, 3, (17, 157, 237), (0, 100, 180), 1))


def lamp(name, fill, rim):
    # The status strip writes the channel's name over the lowest quarter of
    # the lamp's box: the lamp stays above it.
    img = np.zeros((64, 64, 4), np.uint8)
    cv2.circle(img, (32, 23), 21, (*rim, 255), -1, cv2.LINE_AA)
    cv2.circle(img, (32, 23), 17, (*fill, 255), -1, cv2.LINE_AA)
    # small highlight so the lamp reads as round
    cv2.circle(img, (26, 16), 5, (255, 255, 255, 160), -1, cv2.LINE_AA)
    save(name, img)


def canvas(w, h):
    return np.zeros((h, w, 4), np.uint8)


def poly(img, pts, color):
    cv2.fillPoly(img, [np.array(pts, np.int32)], color, cv2.LINE_AA)


def arrows():
    white = (255, 255, 255, 255)
    img = canvas(64, 64)
    poly(img, [(20, 10), (50, 32), (20, 54)], white)
    save("right.png", img)
    save("left.png", cv2.flip(img, 1))
    # the slider's hide/show handle: a narrow arrow pointing where it goes
    img = canvas(25, 35)
    poly(img, [(18, 5), (6, 17), (18, 29)], white)
    save("hide.png", img)
    save("show.png", cv2.flip(img, 1))


def check_boxes():
    for name, ticked, fill in (("check.png", True, (255, 255, 255)), ("uncheck.png", False, (255, 255, 255)),
                               ("CheckBox2.png", True, (40, 40, 40)), ("CheckBox1.png", False, (40, 40, 40))):
        img = rounded_box(32, 32, 5, fill, (150, 150, 150))
        if ticked:
            cv2.polylines(img, [np.array([(7, 16), (13, 23), (25, 9)], np.int32)], False,
                          (17, 157, 237, 255), 4, cv2.LINE_AA)
        save(name, img)


def symbols():
    img = canvas(64, 64)
    cv2.circle(img, (32, 32), 28, (40, 40, 220, 255), -1, cv2.LINE_AA)
    cv2.line(img, (20, 20), (44, 44), (255, 255, 255, 255), 6, cv2.LINE_AA)
    cv2.line(img, (44, 20), (20, 44), (255, 255, 255, 255), 6, cv2.LINE_AA)
    save("error.png", img)

    img = canvas(64, 64)  # hourglass
    poly(img, [(14, 8), (50, 8), (32, 32)], (17, 157, 237, 255))
    poly(img, [(14, 56), (50, 56), (32, 32)], (17, 157, 237, 255))
    cv2.rectangle(img, (10, 4), (54, 8), (255, 255, 255, 255), -1)
    cv2.rectangle(img, (10, 56), (54, 60), (255, 255, 255, 255), -1)
    save("wait.png", img)

    img = canvas(70, 70)
    cv2.circle(img, (35, 35), 32, (17, 157, 237, 255), -1, cv2.LINE_AA)
    cv2.putText(img, "?", (21, 52), cv2.FONT_HERSHEY_SIMPLEX, 1.6, (255, 255, 255, 255), 5, cv2.LINE_AA)
    save("help.png", img)

    img = canvas(40, 40)  # pencil
    poly(img, [(8, 28), (26, 10), (32, 16), (14, 34)], (60, 200, 240, 255))
    poly(img, [(8, 28), (14, 34), (5, 37)], (255, 255, 255, 255))
    save("modify.png", img)

    img = canvas(40, 40)  # Wi-Fi arcs
    for r in (30, 20, 10):
        cv2.ellipse(img, (20, 34), (r, r), 0, 225, 315, (255, 200, 90, 255), 4, cv2.LINE_AA)
    cv2.circle(img, (20, 34), 3, (255, 200, 90, 255), -1, cv2.LINE_AA)
    save("wifi.png", img)

    img = canvas(50, 50)  # USB stick
    cv2.rectangle(img, (14, 16), (36, 46), (200, 200, 200, 255), -1)
    cv2.rectangle(img, (18, 4), (32, 16), (160, 160, 160, 255), -1)
    cv2.rectangle(img, (21, 8), (24, 11), (40, 40, 40, 255), -1)
    cv2.rectangle(img, (26, 8), (29, 11), (40, 40, 40, 255), -1)
    save("disk.png", img)

    img = canvas(60, 40)  # apply / rotate
    cv2.ellipse(img, (30, 20), (14, 14), 0, 40, 320, (255, 255, 255, 255), 4, cv2.LINE_AA)
    poly(img, [(40, 4), (48, 14), (36, 14)], (255, 255, 255, 255))
    save("Rotate.png", img)


def tool_strip():
    white = (255, 255, 255, 255)
    for name, mark in (("ReductionScale.png", "-"), ("EnlargeScale.png", "+"), ("Origin.png", "1:1")):
        img = canvas(64, 64)
        cv2.circle(img, (26, 26), 18, white, 4, cv2.LINE_AA)
        cv2.line(img, (39, 39), (56, 56), white, 6, cv2.LINE_AA)
        if mark == "-" or mark == "+":
            cv2.line(img, (18, 26), (34, 26), white, 4, cv2.LINE_AA)
        if mark == "+":
            cv2.line(img, (26, 18), (26, 34), white, 4, cv2.LINE_AA)
        if mark == "1:1":
            cv2.putText(img, "1:1", (13, 31), cv2.FONT_HERSHEY_SIMPLEX, 0.45, white, 1, cv2.LINE_AA)
        save(name, img)
    img = canvas(64, 64)
    for k in range(4):
        cv2.line(img, (8 + 16 * k, 8), (8 + 16 * k, 56), white, 2)
        cv2.line(img, (8, 8 + 16 * k), (56, 8 + 16 * k), white, 2)
    cv2.rectangle(img, (8, 8), (56, 56), white, 2)
    save("GridShowhide.png", img)
    for name, color in (("ShowHide.png", (255, 255, 255, 255)), ("ShowHideChecked.png", (17, 157, 237, 255))):
        img = canvas(160, 50)
        for y in (14, 24, 34):
            cv2.line(img, (62, y), (98, y), color, 4, cv2.LINE_AA)
        save(name, img)


def logo():
    img = vertical_gradient(200, 80, (150, 110, 60), (90, 60, 30))
    cv2.putText(img, "QUARNEL", (14, 52), cv2.FONT_HERSHEY_DUPLEX, 1.1, (255, 255, 255), 2, cv2.LINE_AA)
    save("logo2.png", img)


if __name__ == "__main__":
    arrows()
    check_boxes()
    symbols()
    tool_strip()
    logo()
    background()
    title()
    line()
    slider()
    lamp("OUT1.png", (110, 110, 110), (60, 60, 60))   # channel inactive
    lamp("OUT0.png", (60, 220, 60), (20, 120, 20))    # channel active
