#!/usr/bin/python3
# Reads the station's screen video the way an agent does: the segment and the
# semaphore set by ftok on the key folder with "100" and "200" followed by the
# image id, the frame taken between -1 and +1 on the semaphore, decoded as
# I420 1920 x 1080.
#
#   video_reader.py read KEYDIR ID OUT_PNG [EXPECTED_PNG]
#       prints one JSON object: the ids and size found by key, the semaphore
#       value seen before taking it and, with EXPECTED_PNG, how far the
#       decoded frame is from it ("mean_diff" over all pixels, "flat_max_diff"
#       over pixels whose 9 x 9 neighbourhood is one colour, where I420's
#       halved chroma cannot blur anything)
#   video_reader.py take KEYDIR ID
#       takes the semaphore without undo and ends: a reader that died
#       holding the frame
#   video_reader.py hold KEYDIR ID SECONDS
#       takes the semaphore, prints "held", holds it, gives it back
import json
import sys
import time

import cv2
import numpy
import sysv_ipc

WIDTH = 1920
HEIGHT = 1080
FRAME_BYTES = WIDTH * HEIGHT * 3 // 2


def keys(folder, image_id):
    # ftok uses the project number's low 8 bits; sysv_ipc passes it as given.
    return (sysv_ipc.ftok(folder, int("100%d" % image_id), True),
            sysv_ipc.ftok(folder, int("200%d" % image_id), True))


def read(folder, image_id, out_png, expected_png):
    shm_key, sem_key = keys(folder, image_id)
    shm = sysv_ipc.SharedMemory(shm_key)
    sem = sysv_ipc.Semaphore(sem_key)
    sem.undo = True
    report = {"shmid": shm.id, "semid": sem.id, "size": shm.size, "semval": sem.value}
    sem.acquire(2.0)
    try:
        data = shm.read(FRAME_BYTES)
    finally:
        sem.release()
    shm.detach()
    yuv = numpy.frombuffer(data, dtype=numpy.uint8).reshape(HEIGHT * 3 // 2, WIDTH)
    bgr = cv2.cvtColor(yuv, cv2.COLOR_YUV2BGR_I420)
    cv2.imwrite(out_png, bgr)
    if expected_png:
        expected = cv2.imread(expected_png, cv2.IMREAD_COLOR)
        if expected is None or expected.shape != bgr.shape:
            report["error"] = "expected picture missing or of another size"
        else:
            diff = cv2.absdiff(bgr, expected).max(axis=2)
            kernel = numpy.ones((9, 9), numpy.uint8)
            flat = numpy.all(cv2.dilate(expected, kernel) == cv2.erode(expected, kernel), axis=2)
            report["mean_diff"] = float(diff.mean())
            report["flat_max_diff"] = int(diff[flat].max()) if flat.any() else -1
            report["flat_share"] = float(flat.mean())
    print(json.dumps(report))


def take(folder, image_id):
    _, sem_key = keys(folder, image_id)
    sem = sysv_ipc.Semaphore(sem_key)
    sem.undo = False
    sem.acquire(2.0)
    print(json.dumps({"semid": sem.id, "semval": sem.value}))


def hold(folder, image_id, seconds):
    _, sem_key = keys(folder, image_id)
    sem = sysv_ipc.Semaphore(sem_key)
    sem.undo = True
    sem.acquire(2.0)
    print("held", flush=True)
    time.sleep(seconds)
    sem.release()
    print("released", flush=True)


def main(args):
    command, folder, image_id = args[0], args[1], int(args[2])
    if command == "read":
        read(folder, image_id, args[3], args[4] if len(args) > 4 else None)
    elif command == "take":
        take(folder, image_id)
    elif command == "hold":
        hold(folder, image_id, float(args[3]))
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv[1:])
