#!/usr/bin/python3
"""Reference for the production-count answer, written from the rules, not
from the C++ code: every array holds one value per hour slot taken, slot k of
a stored day being the hour from the group's morning start plus k hours; a
slot is taken when it ends after the start and begins at or before the
finish. Days without data count zero from the configured morning hour.

usage: productioncount_reference.py '<json arguments>'  (prints the answer)
"""
import datetime as dt
import json
import os
import re
import sqlite3
import sys

FORM = "%Y-%m-%d %H:%M:%S"
HOUR = dt.timedelta(hours=1)
MAX_RANGE_DAYS = 400
LIMIT = 8  # cameras and detections of a station


def parse_time(text):
    try:
        return dt.datetime.strptime(text, FORM)
    except (TypeError, ValueError):
        return None


def as_int(value):
    if isinstance(value, bool):
        return 0
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    if isinstance(value, int) and -2**31 <= value < 2**31:
        return value
    return 0


def as_count(value):
    count = as_int(value)
    return count if 0 <= count <= 2**31 - 1 else 0


def legacy_slots(text):
    counts = [0] * 24
    for k, token in enumerate((text or "").split()[:24]):
        if not re.fullmatch(r"[+-]?\d+", token) or not -2**31 <= int(token) < 2**31:
            break
        counts[k] = max(0, int(token))
    return counts


def legacy_group(con, name, cameras, detections):
    cells = {}
    for c in list(range(cameras)) + [8]:
        for d in list(range(detections)) + [8]:
            try:
                row = con.execute("select value1, value2 from resstatistics where name=?",
                                  ("C%d_D%d" % (c, d),)).fetchone()
            except sqlite3.Error:
                row = None
            ok, ng = (legacy_slots(row[0]), legacy_slots(row[1])) if row else ([0] * 24, [0] * 24)
            cells[(-1 if c == 8 else c, -1 if d == 8 else d)] = (ok, ng)
    return {"name": name, "cameras": cameras, "detections": detections, "morning": 8,
            "cells": cells}


def read_day(path, live, a):
    """The day's date and its groups, or None when there is no usable file."""
    if not os.path.isfile(path):
        return None
    try:
        con = sqlite3.connect(path)
        con.execute("select count(*) from sqlite_master").fetchone()
    except sqlite3.Error:
        return None
    try:
        try:
            row = con.execute(
                "select value1 from resstatistics where name='statisticsjson'").fetchone()
        except sqlite3.Error:
            row = None
        text = row[0] if row else ""
        if not text:
            date = a["liveDate"] if live else os.path.basename(path).rsplit(".", 1)[0]
            name = a["group"] if live else "default"
            return date, [legacy_group(con, name, a["numCamera"], a["gDNum"])]
    finally:
        con.close()
    try:
        day = json.loads(text)
    except ValueError:
        day = {}
    if not isinstance(day, dict):
        day = {}
    groups = []
    for g in day.get("groups", []) if isinstance(day.get("groups"), list) else []:
        if not isinstance(g, dict):
            g = {}
        cameras = min(max(as_int(g.get("cameraCount", 0)), 0), LIMIT)
        detections = min(max(as_int(g.get("detectCount", 0)), 0), LIMIT)
        morning = as_int(g["morningStart"]) if "morningStart" in g else 8
        cells = {}
        for cam in g.get("datas", []) if isinstance(g.get("datas"), list) else []:
            cam = cam if isinstance(cam, dict) else {}
            c = as_int(cam.get("cameraID", 0))
            for det in cam.get("data", []) if isinstance(cam.get("data"), list) else []:
                det = det if isinstance(det, dict) else {}
                d = as_int(det.get("detectID", 0))
                if -1 <= c < cameras and -1 <= d < detections and (c, d) not in cells:
                    ok = [as_count(v) for v in det.get("OK", [])] if isinstance(det.get("OK"), list) else []
                    ng = [as_count(v) for v in det.get("NG", [])] if isinstance(det.get("NG"), list) else []
                    cells[(c, d)] = (ok, ng)
        groups.append({"name": g.get("groupName") if isinstance(g.get("groupName"), str) else "",
                       "cameras": cameras, "detections": detections, "morning": morning,
                       "cells": cells})
    return day.get("date") if isinstance(day.get("date"), str) else "", groups


def taken_slots(date, hour, start, finish):
    """Slots of the day taken by the range; None when the day lies outside it."""
    if not 0 <= hour <= 23:
        hour = 8
    origin = dt.datetime.combine(date, dt.time(hour))
    if (start - origin).total_seconds() >= 86400 or finish < origin:
        return None
    return [k for k in range(24) if origin + (k + 1) * HOUR > start and origin + k * HOUR <= finish]


def answer(a):
    out = {"detect_all": [], "detect_ng": [], "detect_all_detail": [], "detect_ng_detail": [],
           "every_detect": []}
    start, finish = parse_time(a["start"]), parse_time(a["finish"])
    if start is None or finish is None or (finish.date() - start.date()).days > MAX_RANGE_DAYS:
        return out
    scope_cameras = min(max(a["cameras"], 0), LIMIT)
    scope_detections = min(max(a["detections"], 0), LIMIT)
    laid = 0

    def lay(date, hour, cameras, detections, cells, zero_day):
        nonlocal laid
        slots = taken_slots(date, hour, start, finish)
        if slots is None:
            return
        while len(out["detect_all_detail"]) < cameras:
            out["detect_all_detail"].append([0] * laid)
            out["detect_ng_detail"].append([0] * laid)
            for o in out["every_detect"]:
                o["detect_index_all_detail"].append([0] * laid)
                o["detect_index_ng_detail"].append([0] * laid)
        rows = len(out["detect_all_detail"])
        while len(out["every_detect"]) < detections:
            o = {"detect_index_all": [0] * laid, "detect_index_ng": [0] * laid,
                 "detect_index_all_detail": [[0] * laid for _ in range(rows)],
                 "detect_index_ng_detail": [[0] * laid for _ in range(rows)]}
            if zero_day:
                o["detect_index"] = len(out["every_detect"]) + 1
            out["every_detect"].append(o)

        def value(c, d, k):
            if c >= cameras or d >= detections:
                return 0, 0
            ok, ng = cells.get((c, d), ([], []))
            ok_k = ok[k] if k < len(ok) else 0
            ng_k = ng[k] if k < len(ng) else 0
            return ok_k + ng_k, ng_k

        for k in slots:
            total, ng = value(-1, -1, k)
            out["detect_all"].append(total)
            out["detect_ng"].append(ng)
            for c in range(rows):
                total, ng = value(c, -1, k)
                out["detect_all_detail"][c].append(total)
                out["detect_ng_detail"][c].append(ng)
            for d, o in enumerate(out["every_detect"]):
                total, ng = value(-1, d, k)
                o["detect_index_all"].append(total)
                o["detect_index_ng"].append(ng)
                for c in range(rows):
                    total, ng = value(c, d, k)
                    o["detect_index_all_detail"][c].append(total)
                    o["detect_index_ng_detail"][c].append(ng)
        laid += len(slots)

    date = start.date() - dt.timedelta(days=1)
    while date <= finish.date():
        name = date.isoformat()
        live = name == a["liveDate"]
        path = os.path.join(a["folder"], "ResStatistics.db" if live else "ResStatistics/%s.db" % name)
        day = read_day(path, live, a)
        found = False
        if day is not None:
            try:
                day_date = dt.datetime.strptime(day[0], "%Y-%m-%d").date()
            except ValueError:
                day_date = None
            for g in day[1] if day_date else []:
                if g["name"] == a["group"]:
                    found = True
                    lay(day_date, g["morning"], g["cameras"], g["detections"], g["cells"], False)
        if not found:
            lay(date, a["morningStart"], scope_cameras, scope_detections, {}, True)
        date += dt.timedelta(days=1)
    return out


if __name__ == "__main__":
    print(json.dumps(answer(json.loads(sys.argv[1]))))
