#!/usr/bin/env python3
"""Helper of measure-live.sh: writes the click train, records two monitors of a PulseAudio
server in one process with a common time base, and finds the delay between them.

  measure-live-rec.py clicks FILE.wav [--count N] [--interval S] [--lead S]
  measure-live-rec.py record DIR --seconds S [--source NAME ...]
  measure-live-rec.py delay DIR --from radio.monitor --to speakers.monitor

`record` opens one record stream per source on one libpulse context (ctypes, no headers
needed). The server answers every timing query with its own clock, the stream's write index
(the bytes it has queued for the stream so far) and the latency of the sink a monitor
belongs to. A chunk enters the queue when the sink renders it, so `timestamp - write_index`
is never earlier than the time the sample at index 0 was rendered and reaches it right
after a chunk arrives; the minimum over many queries is that start time. Both streams get
it on the same clock, which aligns the two recordings to well under a millisecond.
"""

import argparse
import ctypes
import ctypes.util
import json
import math
import os
import random
import struct
import sys
import time
import wave

PA_SAMPLE_S16LE = 3
PA_CONTEXT_READY = 4
PA_CONTEXT_FAILED = 5
PA_CONTEXT_TERMINATED = 6
PA_STREAM_READY = 2
PA_STREAM_FAILED = 3
PA_STREAM_TERMINATED = 4
PA_STREAM_ADJUST_LATENCY = 0x2000
PA_STREAM_NOT_MONOTONIC = 0x4


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class BufferAttr(ctypes.Structure):
    _fields_ = [(n, ctypes.c_uint32) for n in ("maxlength", "tlength", "prebuf", "minreq", "fragsize")]


class Timeval(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_usec", ctypes.c_long)]


class TimingInfo(ctypes.Structure):
    _fields_ = [
        ("timestamp", Timeval),
        ("synchronized_clocks", ctypes.c_int),
        ("sink_usec", ctypes.c_uint64),
        ("source_usec", ctypes.c_uint64),
        ("transport_usec", ctypes.c_uint64),
        ("playing", ctypes.c_int),
        ("write_index_corrupt", ctypes.c_int),
        ("write_index", ctypes.c_int64),
        ("read_index_corrupt", ctypes.c_int),
        ("read_index", ctypes.c_int64),
        ("configured_sink_usec", ctypes.c_uint64),
        ("configured_source_usec", ctypes.c_uint64),
        ("since_underrun", ctypes.c_int64),
    ]


def load_pulse():
    name = ctypes.util.find_library("pulse") or "libpulse.so.0"
    pa = ctypes.CDLL(name)
    vp = ctypes.c_void_p
    sigs = {
        "pa_threaded_mainloop_new": ([], vp),
        "pa_threaded_mainloop_get_api": ([vp], vp),
        "pa_threaded_mainloop_start": ([vp], ctypes.c_int),
        "pa_threaded_mainloop_stop": ([vp], None),
        "pa_threaded_mainloop_free": ([vp], None),
        "pa_threaded_mainloop_lock": ([vp], None),
        "pa_threaded_mainloop_unlock": ([vp], None),
        "pa_context_new": ([vp, ctypes.c_char_p], vp),
        "pa_context_connect": ([vp, ctypes.c_char_p, ctypes.c_int, vp], ctypes.c_int),
        "pa_context_get_state": ([vp], ctypes.c_int),
        "pa_context_disconnect": ([vp], None),
        "pa_context_unref": ([vp], None),
        "pa_context_errno": ([vp], ctypes.c_int),
        "pa_strerror": ([ctypes.c_int], ctypes.c_char_p),
        "pa_stream_new": ([vp, ctypes.c_char_p, ctypes.POINTER(SampleSpec), vp], vp),
        "pa_stream_connect_record": ([vp, ctypes.c_char_p, ctypes.POINTER(BufferAttr), ctypes.c_int], ctypes.c_int),
        "pa_stream_get_state": ([vp], ctypes.c_int),
        "pa_stream_readable_size": ([vp], ctypes.c_ssize_t),
        "pa_stream_peek": ([vp, ctypes.POINTER(vp), ctypes.POINTER(ctypes.c_size_t)], ctypes.c_int),
        "pa_stream_drop": ([vp], ctypes.c_int),
        "pa_stream_update_timing_info": ([vp, vp, vp], vp),
        "pa_stream_get_timing_info": ([vp], ctypes.POINTER(TimingInfo)),
        "pa_stream_get_sample_spec": ([vp], ctypes.POINTER(SampleSpec)),
        "pa_stream_disconnect": ([vp], ctypes.c_int),
        "pa_stream_unref": ([vp], None),
        "pa_operation_unref": ([vp], None),
    }
    for fn, (args, res) in sigs.items():
        f = getattr(pa, fn)
        f.argtypes = args
        f.restype = res
    return pa


def wait_for(pa, ml, get_state, ready, bad, what, timeout=10.0):
    end = time.monotonic() + timeout
    while True:
        pa.pa_threaded_mainloop_lock(ml)
        st = get_state()
        pa.pa_threaded_mainloop_unlock(ml)
        if st == ready:
            return
        if st in bad or time.monotonic() > end:
            sys.exit(f"measure-live-rec: {what} failed (state {st})")
        time.sleep(0.01)


def record(args):
    pa = load_pulse()
    ml = pa.pa_threaded_mainloop_new()
    ctx = pa.pa_context_new(pa.pa_threaded_mainloop_get_api(ml), b"measure-live-rec")
    if pa.pa_context_connect(ctx, None, 0, None) < 0:
        sys.exit("measure-live-rec: cannot connect to the PulseAudio server")
    pa.pa_threaded_mainloop_start(ml)
    wait_for(pa, ml, lambda: pa.pa_context_get_state(ctx), PA_CONTEXT_READY,
             (PA_CONTEXT_FAILED, PA_CONTEXT_TERMINATED), "connecting")

    streams = []
    for src in args.source:
        name, _, spec = src.partition("@")  # NAME@RATE/CHANNELS
        rate, _, ch = (spec or "11025/1").partition("/")
        ss = SampleSpec(PA_SAMPLE_S16LE, int(rate), int(ch or 1))
        frame = 2 * ss.channels
        # Small fragments: the sink renders in small chunks, so the queue's write index
        # follows the render clock closely.
        frag = max(frame, int(ss.rate * args.frag_ms / 1000) * frame)
        attr = BufferAttr(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, frag)
        pa.pa_threaded_mainloop_lock(ml)
        s = pa.pa_stream_new(ctx, name.encode(), ctypes.byref(ss), None)
        rc = pa.pa_stream_connect_record(s, name.encode(), ctypes.byref(attr),
                                         PA_STREAM_ADJUST_LATENCY | PA_STREAM_NOT_MONOTONIC)
        pa.pa_threaded_mainloop_unlock(ml)
        if rc < 0:
            sys.exit(f"measure-live-rec: cannot record {name}")
        key = name
        while any(st["key"] == key for st in streams):
            key += "+"  # the same source twice: a check of the alignment, which must give 0
        streams.append({"name": name, "key": key, "s": s, "rate": ss.rate, "channels": ss.channels,
                        "frame": frame, "data": bytearray(), "holes": 0, "est": [],
                        "sink_usec": [], "last_ts": None})
    for st in streams:
        wait_for(pa, ml, lambda: pa.pa_stream_get_state(st["s"]), PA_STREAM_READY,
                 (PA_STREAM_FAILED, PA_STREAM_TERMINATED), "recording " + st["name"])

    ready = os.path.join(args.dir, "recording")
    open(ready, "w").close()  # tells the script that recording runs
    end = time.monotonic() + args.seconds
    next_query = 0.0
    ptr = ctypes.c_void_p()
    nbytes = ctypes.c_size_t()
    while time.monotonic() < end:
        pa.pa_threaded_mainloop_lock(ml)
        for st in streams:
            s = st["s"]
            while pa.pa_stream_readable_size(s) > 0:
                if pa.pa_stream_peek(s, ctypes.byref(ptr), ctypes.byref(nbytes)) < 0 or nbytes.value == 0:
                    break
                if ptr.value:
                    st["data"] += ctypes.string_at(ptr.value, nbytes.value)
                else:
                    st["data"] += bytes(nbytes.value)
                    st["holes"] += 1
                pa.pa_stream_drop(s)
            ti = pa.pa_stream_get_timing_info(s)
            if ti:
                t = ti.contents
                ts = t.timestamp.tv_sec + t.timestamp.tv_usec * 1e-6
                if ts != st["last_ts"] and not t.write_index_corrupt and t.playing:
                    st["last_ts"] = ts
                    st["est"].append(ts - t.write_index / st["frame"] / st["rate"])
                    st["sink_usec"].append(t.sink_usec)
        now = time.monotonic()
        if now >= next_query:
            next_query = now + 0.02
            for st in streams:
                op = pa.pa_stream_update_timing_info(st["s"], None, None)
                if op:
                    pa.pa_operation_unref(op)
        pa.pa_threaded_mainloop_unlock(ml)
        time.sleep(0.002)

    meta = {}
    for st in streams:
        est = sorted(st["est"])
        base = st["key"]
        with open(os.path.join(args.dir, base + ".raw"), "wb") as f:
            f.write(st["data"])
        sk = sorted(st["sink_usec"])
        meta[base] = {
            "rate": st["rate"], "channels": st["channels"], "holes": st["holes"],
            "frames": len(st["data"]) // st["frame"],
            # the start time and how far the lowest estimates lie apart
            "start": est[0] if est else None,
            "start_spread_ms": (est[min(4, len(est) - 1)] - est[0]) * 1e3 if est else None,
            "queries": len(est),
            "sink_latency_ms_median": sk[len(sk) // 2] / 1e3 if sk else None,
        }
    pa.pa_threaded_mainloop_lock(ml)
    for st in streams:
        pa.pa_stream_disconnect(st["s"])
        pa.pa_stream_unref(st["s"])
    pa.pa_context_disconnect(ctx)
    pa.pa_threaded_mainloop_unlock(ml)
    pa.pa_threaded_mainloop_stop(ml)
    with open(os.path.join(args.dir, "timing.json"), "w") as f:
        json.dump(meta, f, indent=1)


def clicks(args):
    """A click train: one raised-cosine pulse of 2 ms (22 samples) every interval, with a
    little random jitter so that no click can be paired with its neighbour's echo."""
    rate = 11025
    rng = random.Random(1)
    total = int((args.lead + args.count * args.interval + 1.0) * rate)
    x = [0] * total
    n = int(args.lead * rate)
    width = 22
    for _ in range(args.count):
        for k in range(width):
            x[n + k] = int(20000 * 0.5 * (1 - math.cos(2 * math.pi * (k + 0.5) / width)))
        n += int((args.interval + rng.uniform(-0.1, 0.1)) * rate)
    with wave.open(args.file, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % total, *x))


def onsets(path, rate, channels, min_gap_s):
    raw = open(path, "rb").read()
    n = len(raw) // (2 * channels)
    v = struct.unpack("<%dh" % (n * channels), raw[: n * 2 * channels])
    if channels > 1:
        v = [sum(v[i * channels:(i + 1) * channels]) / channels for i in range(n)]
    peak = max((abs(a) for a in v), default=0)
    if peak < 500:
        return [], peak
    thr = 0.3 * peak
    out = []
    last = -1e9
    for i, a in enumerate(v):
        if abs(a) >= thr and i - last > min_gap_s * rate:
            # refine: the crossing of the threshold, interpolated between samples
            prev = abs(v[i - 1]) if i else 0.0
            frac = (thr - prev) / (abs(a) - prev) if abs(a) != prev else 0.0
            out.append((i - 1 + frac) / rate)
            last = i
    return out, peak


def delay(args):
    meta = json.load(open(os.path.join(args.dir, "timing.json")))
    a, b = meta[args.src], meta[args.dst]
    ta, pa_ = onsets(os.path.join(args.dir, args.src + ".raw"), a["rate"], a["channels"], 0.3)
    tb, pb = onsets(os.path.join(args.dir, args.dst + ".raw"), b["rate"], b["channels"], 0.3)
    ta = [a["start"] + t for t in ta]
    tb = [b["start"] + t for t in tb]
    d = []
    j = 0
    for t in ta:
        while j < len(tb) and tb[j] < t:
            j += 1
        if j < len(tb) and tb[j] - t < 0.6:
            d.append((tb[j] - t) * 1e3)
    res = {"onsets_in": len(ta), "onsets_out": len(tb), "pairs": len(d),
           "peak_in": pa_, "peak_out": pb,
           "sink_latency_in_ms": a["sink_latency_ms_median"],
           "sink_latency_out_ms": b["sink_latency_ms_median"],
           "start_spread_in_ms": a["start_spread_ms"], "start_spread_out_ms": b["start_spread_ms"],
           "holes": a["holes"] + b["holes"]}
    if d:
        m = sum(d) / len(d)
        res.update(mean_ms=m, min_ms=min(d), max_ms=max(d),
                   sd_ms=math.sqrt(sum((x - m) ** 2 for x in d) / len(d)), delays_ms=[round(x, 2) for x in d])
    json.dump(res, sys.stdout, indent=1)
    print()


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="cmd", required=True)
    c = sub.add_parser("clicks")
    c.add_argument("file")
    c.add_argument("--count", type=int, default=20)
    c.add_argument("--interval", type=float, default=0.75)
    c.add_argument("--lead", type=float, default=0.5)
    r = sub.add_parser("record")
    r.add_argument("dir")
    r.add_argument("--seconds", type=float, required=True)
    r.add_argument("--source", action="append", required=True, help="NAME@RATE/CHANNELS")
    r.add_argument("--frag-ms", type=float, default=5.0)
    d = sub.add_parser("delay")
    d.add_argument("dir")
    d.add_argument("--from", dest="src", required=True)
    d.add_argument("--to", dest="dst", required=True)
    args = p.parse_args()
    {"clicks": clicks, "record": record, "delay": delay}[args.cmd](args)


if __name__ == "__main__":
    main()
