#!/usr/bin/env python3
"""Where a build's wall time went, from the build folder's .ninja_log.

  build-timeline.py BUILD            cores busy per 10 s and the longest steps
  build-timeline.py BUILD --sim N    the same build replayed on N idle cores
  build-timeline.py BUILD --sim N --cpu LOG
                                     ... with each step's CPU time from a
                                     cpu-launcher.sh log instead of its wall

A shared machine stretches every step, so a replay on the real dependency
graph (build.ninja) tells what a change of the graph or of the batches does
to the wall time better than one noisy build. Ninja 1.11 starts the ready
step that comes first in build.ninja; the replay does the same.
"""
import argparse
import heapq
import os
import re
import sys


def read_log(build):
    steps = {}
    with open(os.path.join(build, ".ninja_log")) as f:
        for line in f:
            if line.startswith("#"):
                continue
            start, end, _, out, _ = line.rstrip("\n").split("\t")
            # A later entry of the same output is a later build of it.
            steps[out] = (int(start) / 1000.0, int(end) / 1000.0)
    return steps


def read_cpu(path, build):
    cpu = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and re.match(r"^[0-9.]+$", parts[0]):
                out = parts[2]
                if os.path.isabs(out):
                    out = os.path.relpath(out, build)
                cpu[out] = float(parts[0]) + float(parts[1])
    return cpu


def split_paths(text):
    # Ninja escapes: "$ " is a space, "$:" a colon, "$$" a dollar.
    paths, cur, i = [], "", 0
    while i < len(text):
        c = text[i]
        if c == "$" and i + 1 < len(text):
            cur += text[i + 1]
            i += 2
            continue
        if c == " ":
            if cur:
                paths.append(cur)
            cur = ""
        else:
            cur += c
        i += 1
    if cur:
        paths.append(cur)
    return paths


def read_graph(build):
    """Edges in manifest order: (outputs, inputs of every kind, phony)."""
    edges = []

    def parse(name):
        with open(os.path.join(build, name)) as f:
            text = f.read().replace("$\n", "")
        for line in text.split("\n"):
            if line.startswith("include ") or line.startswith("subninja "):
                parse(line.split(" ", 1)[1].strip())
                continue
            if not line.startswith("build "):
                continue
            body = line[6:]
            # The first unescaped colon ends the outputs.
            m = re.search(r"(?<!\$):", body)
            outs_text, rest = body[: m.start()], body[m.end() :]
            outs = split_paths(outs_text.replace(" | ", " "))
            outs = [o for o in outs if o != "|"]
            rest = rest.strip()
            rule, _, ins_text = rest.partition(" ")
            ins = [p for p in split_paths(ins_text) if p not in ("|", "||", "|@")]
            edges.append((outs, ins, rule == "phony"))

    parse("build.ninja")
    return edges


def simulate(edges, dur, cores, wanted):
    producer = {}
    for i, (outs, _, _) in enumerate(edges):
        for o in outs:
            producer[o] = i
    # Only the edges the default build runs: those the log saw, and the phony
    # glue between them.
    need = set()
    stack = [producer[o] for o in wanted if o in producer]
    while stack:
        i = stack.pop()
        if i in need:
            continue
        need.add(i)
        for p in edges[i][1]:
            if p in producer:
                stack.append(producer[p])
    deps = {i: {producer[p] for p in edges[i][1] if p in producer} for i in need}
    users = {i: [] for i in need}
    for i in need:
        for d in deps[i]:
            users[d].append(i)
    waiting = {i: len(deps[i]) for i in need}
    cost = {}
    for i in need:
        outs, _, phony = edges[i]
        cost[i] = 0.0 if phony else max((dur.get(o, 0.0) for o in outs), default=0.0)
    ready = [i for i in need if waiting[i] == 0]
    heapq.heapify(ready)
    running = []  # (end, edge)
    now, busy, order, spans = 0.0, 0, [], []
    while ready or running:
        while ready and (busy < cores or cost[ready[0]] == 0.0):
            i = heapq.heappop(ready)
            if cost[i] == 0.0:
                order.append(i)
                for u in users[i]:
                    waiting[u] -= 1
                    if waiting[u] == 0:
                        heapq.heappush(ready, u)
                continue
            busy += 1
            heapq.heappush(running, (now + cost[i], i))
            spans.append((now, now + cost[i], edges[i][0][0]))
        if not running:
            break
        now, i = heapq.heappop(running)
        busy -= 1
        order.append(i)
        for u in users[i]:
            waiting[u] -= 1
            if waiting[u] == 0:
                heapq.heappush(ready, u)
    # The longest chain, for the report.
    longest = {}
    for i in order:
        best = max(deps[i], key=lambda d: longest[d][0], default=None)
        base = longest[best][0] if best is not None else 0.0
        longest[i] = (base + cost[i], best)
    end = max(longest, key=lambda e: longest[e][0])
    chain = []
    while end is not None:
        if cost[end] > 0:
            chain.append((cost[end], edges[end][0][0]))
        end = longest[end][1]
    return now, spans, list(reversed(chain))


def report(spans, title, cores_note=""):
    if not spans:
        return
    end = max(e for _, e, _ in spans)
    total = sum(e - s for s, e, _ in spans)
    print(f"{title}: wall {end:.0f} s, step time summed {total:.0f} s{cores_note}")
    buckets = [0.0] * (int(end // 10) + 1)
    for s, e, _ in spans:
        t = s
        while t < e:
            b = int(t // 10)
            nxt = min(e, (b + 1) * 10)
            buckets[b] += nxt - t
            t = nxt
    print("cores busy per 10 s: " + " ".join(f"{b / 10:.1f}" for b in buckets))
    print("longest steps (start-end s):")
    for s, e, out in sorted(spans, key=lambda x: x[0] - x[1])[:12]:
        print(f"  {e - s:6.1f}  {s:6.0f}-{e:<6.0f} {out}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--sim", type=int)
    ap.add_argument("--cpu")
    ap.add_argument("--graph", help="replay on this build folder's build.ninja")
    ap.add_argument("--scale", type=float, default=1.0,
                    help="multiply each step's time (a loaded build's log)")
    a = ap.parse_args()
    steps = read_log(a.build)
    t0 = min(s for s, _ in steps.values())
    spans = [(s - t0, e - t0, o) for o, (s, e) in steps.items()]
    if not a.sim:
        report(spans, "measured")
        return
    dur = {o: (e - s) * a.scale for o, (s, e) in steps.items()}
    if a.cpu:
        dur.update(read_cpu(a.cpu, a.build))
    wall, sim_spans, chain = simulate(read_graph(a.graph or a.build), dur, a.sim, steps.keys())
    report(sim_spans, f"replayed on {a.sim} cores")
    print("longest chain:")
    for c, out in chain:
        print(f"  {c:6.1f}  {out}")


if __name__ == "__main__":
    sys.exit(main())
