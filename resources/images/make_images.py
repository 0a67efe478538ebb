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
    img = np.zeros((64, 64, 4), np.uint8)
    cv2.circle(img, (32, 32), 29, (*rim, 255), -1, cv2.LINE_AA)
    cv2.circle(img, (32, 32), 24, (*fill, 255), -1, cv2.LINE_AA)
    # small highlight so the lamp reads as round
    cv2.circle(img, (24, 22), 6, (255, 255, 255, 160), -1, cv2.LINE_AA)
    save(name, img)


if __name__ == "__main__":
    background()
    title()
    line()
    slider()
    lamp("OUT1.png", (110, 110, 110), (60, 60, 60))   # channel inactive
    lamp("OUT0.png", (60, 220, 60), (20, 120, 20))    # channel active
