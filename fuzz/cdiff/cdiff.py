#!/usr/bin/env python3
"""Differential checker: qv-dbg against gdb on random C programs.

Each program (gen.py, from its seed) is built by gcc or clang at -O0, -O1
or -O2, DWARF 4 or 5, with or without basic_block on every line row, for
-m32, and linked as the C tests link it (ld -m elf_i386 -e 0). gdb reads
the image without running it (gdb_side.py); qv-dbg is driven through a
pipe, jumping (`j *ADDR`) to each place. Compared:

  - at each marked line: `p`, `p &` and `sizeof` of every static-storage
    leaf (scalar, pointer, member, element, through a pointer) in sight,
    and which variable the shared name `nv` is (`info symbol nv`);
  - at every other instruction (every one without basic_block rows, where
    no pc has a line record of its own): which variable `nv` is, and its
    value where it is static storage;
  - sets of a few leaves, each followed by every leaf of its variable.

qv-dbg runs as build/fuzz/cdiff/qvdbg_lines (qvdbg_lines.cpp: qv-dbg's
load and commands without the console thread, whose hand-over of each
piped line waits some milliseconds); --qvdbg build/dbg/debugger/qv-dbg
checks the program itself, with the same output, slower.

    cmake --build build --target qvdbg_lines
    fuzz/cdiff/cdiff.py --seed 1 --count 500 -j4
    fuzz/cdiff/cdiff.py --seed 17 --count 1 --variant gcc_O0_d4 --focus 'g1_3.m2' -v --keep /tmp/k

Prints one line per mismatch class (check, category of the expression,
how the answers differ) with its count and first example, then the totals.
--keep DIR keeps each program's files for a re-run with --focus.
"""
import argparse
import collections
import json
import multiprocessing
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen  # noqa: E402

VARIANTS = {}
for _cc in ("gcc", "clang"):
    for _opt in ("O0", "O1", "O2"):
        for _dw in ("4", "5"):
            for _bb in (False, True):
                VARIANTS["%s_%s_d%s%s" % (_cc, _opt, _dw, "_bb" if _bb else "")] = (_cc, "-%s -gdwarf-%s" % (_opt, _dw), _bb)

MARK = "p 0x7e7e7e7e"
MARK_OUT = " 0x7e7e7e7e = 0x000000007e7e7e7e"


def run(cmd, cwd, stdin=None, timeout=300):
    p = subprocess.run(cmd, cwd=cwd, input=stdin, capture_output=True, text=True, shell=isinstance(cmd, str),
                       timeout=timeout, errors="replace")
    return p.returncode, p.stdout, p.stderr


def build(program, variant, work):
    cc, flags, bb = VARIANTS[variant]
    objects = []
    for name, text in program.sources().items():
        with open(os.path.join(work, name), "w") as f:
            f.write(text)
        stem = name[:-2]
        cmd = "%s -m32 %s -w -S %s.c -o %s.s" % (cc, flags, stem, stem)
        if bb:
            cmd += " && sed -i 's/^\\(\\s*\\.loc\\s[^#]*\\)/\\1 basic_block /' %s.s" % stem
        cmd += " && %s -m32 %s -c %s.s -o %s.o" % (cc, flags, stem, stem)
        rc, out, err = run(cmd, work)
        if rc:
            return "compile %s: %s" % (name, err[-400:])
        objects.append(stem + ".o")
    rc, out, err = run("ld -m elf_i386 -e 0 -o image " + " ".join(objects), work)
    return "link: " + err[-400:] if rc else ""


def instruction_pcs(work):
    rc, out, _ = run("objdump -d --no-show-raw-insn image", work)
    pcs = []
    for line in out.splitlines():
        m = re.match(r"^ +([0-9a-f]+):\t", line)
        if m:
            pcs.append(int(m.group(1), 16))
    return pcs


def line_addresses(work):
    rc, out, _ = run("llvm-dwarfdump --debug-line image", work)
    addresses = set()
    for line in out.splitlines():
        if not line.startswith("0x") or "end_sequence" in line:
            continue
        words = line.split()
        if len(words) > 1 and words[1] != "0":
            addresses.add(int(words[0], 16))
    return addresses


def root(expr):
    m = re.match(r"(?:sizeof\()?([A-Za-z_]\w*)", expr)
    return m.group(1) if m else expr


class Check:
    """One comparison: what was asked, of which category, at which place or pc."""

    def __init__(self, kind, category, where, expr):
        self.kind, self.category, self.where, self.expr = kind, category, where, expr


def qv_value(text):
    """qv-dbg's `p` answer: ("int", n, digits), ("float", x), or ("error", reason)."""
    lines = [l for l in text.splitlines() if l.strip()]
    if len(lines) == 1 and " = " in lines[0]:
        value = lines[0].rsplit(" = ", 1)[1].strip()
        m = re.match(r"^(-?)0x([0-9a-fA-F]+)$", value)
        if m:
            n = int(m.group(2), 16)
            return ("int", -n if m.group(1) else n, len(m.group(2)))
        try:
            return ("float", float(value.replace("+INF", "inf").replace("-INF", "-inf")))
        except ValueError:
            return ("other", value)
    return ("error", " / ".join(lines))


def same(gdb, qv):
    """Whether qv-dbg's printed answer is gdb's value."""
    if qv[0] == "error" or not gdb.get("ok"):
        return False
    if gdb["t"] in ("int", "ptr"):
        return qv[0] == "int" and qv[1] == gdb["v"]
    if gdb["t"] == "float":
        if qv[0] != "float":
            return False
        g, q = gdb["v"], qv[1]
        if g != g:
            return q != q
        # qv-dbg prints six significant digits.
        return abs(g - q) <= 5e-6 * abs(g) or abs(g - q) < 1e-300
    return False


def describe_gdb(g):
    if not g.get("ok"):
        return "error: " + g.get("err", "")
    if g["t"] in ("int", "ptr") and g["v"] < 0:
        return "%d" % g["v"]
    return ("0x%x" % g["v"]) if g["t"] in ("int", "ptr") else repr(g["v"])


def describe_qv(q):
    if q[0] == "int":
        return ("-" if q[1] < 0 else "") + "0x%x" % abs(q[1])
    return repr(q[1]) if q[0] == "float" else q[1]


def classify_read(g, q):
    """How gdb's and qv-dbg's answers differ, or None when they agree."""
    if g.get("ok") and g["t"] == "other":
        return None  # a structure or array as a whole: not compared
    if not g.get("ok"):
        if q[0] == "error":
            return None
        return "gdb refuses, qv-dbg answers"
    if q[0] == "error":
        reason = re.sub(r"\b(0x[0-9a-fA-F]+|\d+)\b", "N", q[1])
        reason = re.sub(r"Can`t read \w+", "Can`t read V", reason)
        reason = re.sub(r'"\w+"', '"V"', reason)
        return "qv-dbg refuses: " + reason[:90]
    if same(g, q):
        return None
    if q[0] == "int" and g["t"] in ("int", "ptr"):
        bits = 4 * q[2]
        if bits and (q[1] - g["v"]) % (1 << bits) == 0:
            return "same bits, other sign"
    return "other value"


def qv_lookup_expected(name, g, registers):
    """What qv-dbg's `info symbol NAME` must say where gdb's lookup is `g`: (prefix, exact)."""
    k = g["k"]
    if k == "static":
        return ("%s found in 0x%X of .data section" % (name, g["a"]), True)
    if k == "function":  # an inlined copy's address is gdb's own: the section is compared
        return ("%s found in 0x" % name, False)
    if k == "frame":
        address = (registers.get(g["r"], 0) - g["o"]) & 0xFFFFFFFF
        return ("%s found in 0x%X of .data section" % (name, address), True)
    if k in ("refuse", "unknown", "other"):
        return ("Can`t read %s: " % name, False)
    return ("Can`t find %s label" % name, True)


def check_program(job):
    seed, variant, options = job
    program = gen.generate(seed)
    work = tempfile.mkdtemp(prefix="cdiff_%d_%s_" % (seed, variant), dir=options["tmp"])
    result = {"seed": seed, "variant": variant, "checks": 0, "mismatches": [], "error": ""}
    try:
        error = build(program, variant, work)
        if error:
            result["error"] = error
            return result
        check_image(program, variant, work, options, result)
    except subprocess.TimeoutExpired as e:
        result["error"] = "timeout: %s" % (e.cmd if isinstance(e.cmd, str) else " ".join(e.cmd))[:200]
    except Exception as e:  # the checker's own fault: reported, the run goes on
        result["error"] = "checker: %r" % e
    finally:
        if options["keep"]:
            dest = os.path.join(options["keep"], "%d_%s" % (seed, variant))
            shutil.rmtree(dest, ignore_errors=True)
            shutil.move(work, dest)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return result


def check_image(program, variant, work, options, result):
    r = random.Random(seed_of(program.seed, variant))
    focus = options["focus"]
    places = {p.label: (p.unit.name, p.line) for p in program.places()}
    reads = []  # (place, expr, check)
    local_parts = []  # (place, expr, root, leaf)
    for p in program.places():
        for leaf in p.leaves:
            if focus and focus not in leaf.expr:
                continue
            if leaf.local:
                local_parts.append((p.label, leaf.expr, root(leaf.expr), leaf))
                continue
            reads.append((p.label, leaf.expr, Check("p", leaf.category, p.label, leaf.expr)))
            if leaf.addressable and not leaf.expr.startswith("sizeof"):
                reads.append((p.label, "&" + leaf.expr, Check("p &", leaf.category, p.label, "&" + leaf.expr)))
                reads.append((p.label, "sizeof(%s)" % leaf.expr,
                              Check("sizeof", leaf.category, p.label, "sizeof(%s)" % leaf.expr)))
    # Which variable nv is: at each place, and at every pc that has no line record of its own.
    bb = VARIANTS[variant][2]
    lines = line_addresses(work) if bb else set()
    pcs = [pc for pc in instruction_pcs(work) if pc not in lines]
    if len(pcs) > options["pcs"]:
        pcs = sorted(r.sample(pcs, options["pcs"]))
    names = [n for n in gen.LOOKED_UP if not focus or focus == n]
    lookups = [(pc, n) for pc in pcs for n in names]
    # Sets: a few int and float leaves, each read back with its variable's other leaves.
    candidates = [(p, leaf) for p in program.places() for leaf in p.leaves
                  if leaf.kind in ("int", "float") and leaf.settable and not leaf.local
                  and not leaf.expr.startswith("sizeof")
                  and "->" not in leaf.expr and (not focus or focus in leaf.expr)]
    sets = []
    for p, leaf in r.sample(candidates, min(options["sets"], len(candidates))):
        value = r.choice(["5", "-3", "200", "0x12345", "1"]) if leaf.kind == "int" else r.choice(["1.25", "-2.5"])
        others = [l.expr for l in p.leaves if root(l.expr) == root(leaf.expr) and not l.expr.startswith("sizeof")
                  and not l.local
                  and "->" not in l.expr]
        sets.append((p.label, leaf.expr, value, others, leaf.category))
    request = {"places": places, "reads": [[pl, e] for pl, e, _ in reads], "lookups": lookups,
               "locals": [[pl, e, rt] for pl, e, rt, _ in local_parts],
               "sets": [[pl, d, v, o] for pl, d, v, o, _ in sets]}
    req = os.path.join(work, "req.json")
    with open(req, "w") as f:
        json.dump(request, f)
    shutil.copy(os.path.join(work, "image"), os.path.join(work, "image.w"))
    rc, out, err = run(["gdb", "-nx", "-batch", "--write", "-ex", "py REQUEST=%r" % req, "-x",
                        os.path.join(HERE, "gdb_side.py"), "image.w"], work)
    if not os.path.exists(req + ".out"):
        result["error"] = "gdb: " + (err or out)[-300:]
        return
    answer = json.load(open(req + ".out"))
    addresses = answer["places"]

    # qv-dbg's session: marker, command, marker, ...
    commands, expect = [], []  # expect: (kind, data)
    for reg in range(8):
        commands.append("p #%d" % reg)
        expect.append(("reg", reg))
    current = [None]

    def jump(address):
        if current[0] != address:
            commands.append("j *0x%X" % address)
            expect.append(("jump", address))
            current[0] = address

    for i, (place, expr, check) in enumerate(reads):
        if not addresses.get(place):
            continue
        jump(addresses[place])
        commands.append("p " + expr)
        expect.append(("read", (check, answer["reads"][i])))
    for p in program.places():
        if not addresses.get(p.label):
            continue
        for n in names:
            jump(addresses[p.label])
            commands.append("info symbol " + n)
            expect.append(("lookup", (Check("scope", n + ".line", p.label, n), None, addresses[p.label])))
    # Locals: the size of each part, and its address less the local's.
    for (place, expr, rt, leaf), g in zip(local_parts, answer["locals"]):
        if not addresses.get(place) or not g["ok"]:
            continue
        jump(addresses[place])
        commands += ["p &" + rt, "p &" + expr, "p sizeof(%s)" % expr]
        expect += [("base", None), ("offset", (Check("local &", leaf.category, place, "&" + expr), g)),
                   ("size", (Check("local sizeof", leaf.category, place, "sizeof(%s)" % expr), g))]
    place_lookups = [e for e in expect if e[0] == "lookup"]
    for (pc, name), g in zip(lookups, answer["lookups"]):
        jump(pc)
        commands.append("info symbol " + name)
        expect.append(("lookup", (Check("scope", name + ".pc", "0x%x" % pc, name), g, pc)))
        if g["k"] == "static" and "v" in g:
            commands.append("p " + name)
            expect.append(("read", (Check("p", name + ".pc", "0x%x" % pc, name),
                                    {"ok": True, "t": "int", "v": g["v"], "size": 4})))
    for (place, dest, value, others, category), g in zip(sets, answer["sets"]):
        if not addresses.get(place):
            continue
        if not g["ok"] and "Cannot access memory" in g.get("err", ""):
            continue  # gdb writes only the file's bytes, never .bss's
        jump(addresses[place])
        commands.append("s %s = %s" % (dest, value))
        expect.append(("set", (Check("set", category, place, "%s = %s" % (dest, value)), g)))
        for expr, after in zip(others, g["after"]):
            commands.append("p " + expr)
            expect.append(("read", (Check("set:after", category, place, "%s = %s; %s" % (dest, value, expr)),
                                    after)))
    # Places' own lookups need gdb's answers at their addresses: asked in a second, small gdb run.
    if place_lookups:
        extra = {"places": {}, "reads": [], "sets": [],
                 "lookups": [[e[1][2], e[1][0].expr] for e in place_lookups]}
        req2 = os.path.join(work, "req2.json")
        with open(req2, "w") as f:
            json.dump(extra, f)
        run(["gdb", "-nx", "-batch", "-ex", "py REQUEST=%r" % req2, "-x", os.path.join(HERE, "gdb_side.py"),
             "image"], work)
        if os.path.exists(req2 + ".out"):
            answers = iter(json.load(open(req2 + ".out"))["lookups"])
            for n, e in enumerate(expect):
                if e[0] == "lookup" and e[1][1] is None:
                    expect[n] = ("lookup", (e[1][0], next(answers), e[1][2]))

    text = "\n".join(c + "\n" + MARK for c in commands) + "\nq\n"
    with open(os.path.join(work, "session.txt"), "w") as f:
        f.write(text)
    rc, out, err = run([options["qvdbg"], "image"], work, stdin=text, timeout=600)
    outputs = out.split(MARK_OUT + "\n")
    if outputs and outputs[0].startswith("QV-DBG started"):
        outputs[0] = outputs[0].split("\n", 1)[1] if "\n" in outputs[0] else ""
    if len(outputs) < len(commands):
        result["error"] = "qv-dbg ended early (status %d) after %d of %d commands: %s" % (
            rc, len(outputs) - 1, len(commands), (outputs[-1] if outputs else "")[-200:])
        outputs += [""] * (len(commands) - len(outputs))
    registers = {}
    base = None
    for (kind, data), command, said in zip(expect, commands, outputs):
        said = said.rstrip("\n")
        if kind == "base":
            base = qv_value(said)
            continue
        if kind in ("offset", "size"):
            result["checks"] += 1
            check, g = data
            q = qv_value(said)
            framed = g["k"] == "frame"
            if kind == "size":
                if q[0] == "error":
                    if framed:
                        record(result, check, "qv-dbg refuses a frame local's size", str(g["size"]), said, command)
                elif q[0] != "int" or q[1] != g["size"]:
                    record(result, check, "other size", str(g["size"]), said, command)
            else:
                if q[0] != "int" or base[0] != "int":
                    if framed:
                        record(result, check, "qv-dbg refuses a frame local's address", "+%d" % g["offset"], said,
                               command)
                elif (q[1] - base[1]) & 0xFFFFFFFF != g["offset"]:
                    record(result, check, "other offset", "+%d" % g["offset"],
                           "+%d" % ((q[1] - base[1]) & 0xFFFFFFFF), command)
            continue
        if kind == "reg":
            q = qv_value(said)
            registers[data] = q[1] if q[0] == "int" else 0
            continue
        if kind in ("jump", "skip"):
            continue
        result["checks"] += 1
        if kind == "read":
            check, g = data
            q = qv_value(said)
            difference = classify_read(g, q)
            if difference:
                record(result, check, difference, describe_gdb(g), said, command)
        elif kind == "lookup":
            check, g, pc = data
            prefix, exact = qv_lookup_expected(check.expr, g, registers)
            ok = said == prefix if exact else (said.startswith(prefix) and "\n" not in said)
            if g["k"] == "function":
                ok = ok and said.endswith(" of .text section")
            if not ok:
                record(result, check, "gdb %s, qv-dbg %s" % (g["k"], lookup_kind(check.expr, said)), prefix, said,
                       command)
        elif kind == "set":
            check, g = data
            qv_ok = said.startswith("Set 0x") or said.startswith("Set #")
            if g["ok"] != qv_ok:
                record(result, check, "gdb %s, qv-dbg %s" % ("sets" if g["ok"] else "refuses",
                                                             "sets" if qv_ok else "refuses"),
                       g.get("err", ""), said, command)


def lookup_kind(name, said):
    if said.startswith(name + " found in"):
        return "text" if ".text" in said else "data"
    if said.startswith("Can`t read %s: " % name):
        return "refuses (" + said[len(name) + 13:60] + ")"
    return said.replace(name, "NAME")[:60]


def record(result, check, difference, gdb_said, qv_said, command):
    result["mismatches"].append({"kind": check.kind, "category": check.category, "where": check.where,
                                 "expr": check.expr, "difference": difference, "gdb": gdb_said,
                                 "qv": qv_said.replace("\n", " / ")[:200], "command": command})


def seed_of(seed, variant):
    return seed * 1000 + sorted(VARIANTS).index(variant)


def summary(classes, count, builds, errors, checks, out):
    """One line per mismatch class, the most frequent first, then the totals; the number of mismatches."""
    print("%-8s %-42s %-52s %7s %5s  %s" % ("check", "category", "difference", "count", "progs", "first example"),
          file=out)
    for (kind, category, difference), e in sorted(classes.items(), key=lambda kv: -kv[1]["count"]):
        seed, variant, m = e["first"]
        print("%-8s %-42s %-52s %7d %5d  seed %d %s %s: %s -> gdb %s | qv %s | builds %s" % (
            kind, category[:42], difference[:52], e["count"], len(e["programs"]), seed, variant, m["where"],
            m["command"], m["gdb"][:80], m["qv"][:80], ",".join(sorted(e["builds"]))), file=out)
    total = sum(e["count"] for e in classes.values())
    print("%d programs, %d builds (%d failed to build or check), %d comparisons, %d mismatches in %d classes" % (
        count, builds, errors, checks, total, len(classes)), file=out)
    out.flush()
    return total


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--qvdbg", default=os.path.join(HERE, "..", "..", "build", "fuzz", "cdiff", "qvdbg_lines"),
                    help="the qv-dbg to check (default: build/fuzz/cdiff/qvdbg_lines)")
    ap.add_argument("--seed", type=int, default=1, help="the first program's seed")
    ap.add_argument("--count", type=int, default=10, help="how many programs")
    ap.add_argument("--variants", type=int, default=3, help="builds of each program, chosen at random (0: all)")
    ap.add_argument("--variant", action="append", help="only this build (repeatable); see --list")
    ap.add_argument("--list", action="store_true", help="list the builds")
    ap.add_argument("--focus", default="", help="only the expressions that contain this text (nv: the lookups)")
    ap.add_argument("--pcs", type=int, default=150, help="at most this many pcs per image for the lookups")
    ap.add_argument("--sets", type=int, default=4, help="sets per image")
    ap.add_argument("--keep", default="", help="keep each program's files in this folder")
    ap.add_argument("-j", type=int, default=4, help="programs checked at once")
    ap.add_argument("-v", action="store_true", help="print every mismatch")
    ap.add_argument("--json", default="", help="write every result to this file")
    ap.add_argument("--progress", default="", help="rewrite the summary so far into this file every 100 builds")
    a = ap.parse_args()
    if a.list:
        print("\n".join(sorted(VARIANTS)))
        return 0
    if a.keep:
        os.makedirs(a.keep, exist_ok=True)
    options = {"qvdbg": os.path.abspath(a.qvdbg), "focus": a.focus, "pcs": a.pcs, "sets": a.sets,
               "keep": os.path.abspath(a.keep) if a.keep else "", "tmp": tempfile.gettempdir()}
    jobs = []
    names = sorted(VARIANTS)
    for seed in range(a.seed, a.seed + a.count):
        if a.variant:
            chosen = a.variant
        elif a.variants == 0:
            chosen = names
        else:
            chosen = random.Random(seed).sample(names, min(a.variants, len(names)))
        jobs += [(seed, v, options) for v in chosen]
    classes = collections.OrderedDict()
    checks = errors = 0
    results = []
    with multiprocessing.Pool(a.j) as pool:
        for n, res in enumerate(pool.imap_unordered(check_program, jobs), 1):
            results.append(res)
            checks += res["checks"]
            if res["error"]:
                errors += 1
                print("seed %d %s: %s" % (res["seed"], res["variant"], res["error"]), file=sys.stderr)
            for m in res["mismatches"]:
                cc, opt = res["variant"].split("_")[:2]
                # The category's first three parts: the kind of variable and the shape that holds the part.
                key = (m["kind"], ".".join(m["category"].split(".")[:3]), m["difference"])
                entry = classes.setdefault(key, {"count": 0, "programs": set(), "builds": set(), "first": None})
                entry["count"] += 1
                entry["programs"].add(res["seed"])
                entry["builds"].add(cc + "_" + opt)
                if entry["first"] is None:
                    entry["first"] = (res["seed"], res["variant"], m)
                if a.v:
                    print("seed %d %s %s: %s: gdb %s, qv-dbg %s [%s]" % (res["seed"], res["variant"], m["where"],
                                                                        m["command"], m["gdb"], m["qv"],
                                                                        m["difference"]))
            if n % 50 == 0:
                print("... %d of %d builds" % (n, len(jobs)), file=sys.stderr)
            if a.progress and n % 100 == 0:
                with open(a.progress, "w") as out:
                    summary(classes, a.count, n, errors, checks, out)
    if a.json:
        with open(a.json, "w") as f:
            json.dump(results, f)
    total = summary(classes, a.count, len(jobs), errors, checks, sys.stdout)
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
