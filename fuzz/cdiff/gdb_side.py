# gdb's answers for the differential checker, in one batch run on a
# writable copy of an image that gdb never runs (a 32-bit program):
#
#   gdb -nx -batch --write -ex 'py REQUEST="req.json"' -x gdb_side.py image
#
# The request names places (file and line), reads at places (an expression
# with each variable bound to the symbol the block of the place's address
# finds, a static of a function or of a block included), lookups of names
# at code addresses and sets; the answer, beside the request as
# REQUEST + ".out", holds each place's address, each value, each name's
# symbol and what each set left.
import json
import re

import gdb

NAME = re.compile(r"(?<![.\w])(?<!->)([A-Za-z_]\w*)")
KEYWORDS = {"sizeof", "int", "char", "short", "long", "unsigned", "signed", "float", "double", "struct", "union"}


def static(symbol):
    return symbol is not None and symbol.is_variable and symbol.addr_class == gdb.SYMBOL_LOC_STATIC


def in_blocks(name, block, line):
    """The symbol `name` of the innermost block around `block` that declares it; of several in one block
    (clang files the statics of sibling blocks at their function's level), the one declared last at or
    before `line`, as C's scopes see it from that line."""
    while block is not None and not block.is_static:
        found = [s for s in block if s.name == name]
        if found:
            if line and len(found) > 1:
                before = [s for s in found if s.line <= line]
                if before:
                    return max(before, key=lambda s: s.line)
            return found[0]
        block = block.superblock
    return None


def bound(address, expression, line=0):
    block = gdb.block_for_pc(address) if address else None

    def bind(match):
        name = match.group(1)
        if name in KEYWORDS:
            return name
        symbol = in_blocks(name, block, line) if block is not None else None
        if symbol is None and block is not None:
            symbol = gdb.lookup_symbol(name, block)[0]
        # An extern declaration stands for the definition.
        if not static(symbol):
            symbol = gdb.lookup_global_symbol(name) or gdb.lookup_static_symbol(name)
        if not static(symbol):
            return name
        gdb.set_convenience_variable("qv_" + name, symbol.value().address)
        return "(*$qv_" + name + ")"

    return NAME.sub(bind, expression)


def number(value):
    """A value as {"t": kind, "v": number}: integers (enums, chars, _Bool, bitfields), floats, pointers."""
    t = value.type.strip_typedefs()
    code = t.code
    if code == gdb.TYPE_CODE_BOOL:  # any byte but 0 is true
        return {"t": "int", "v": int(int(value) != 0), "size": t.sizeof}
    if code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_CHAR, gdb.TYPE_CODE_ENUM):
        return {"t": "int", "v": int(value), "size": t.sizeof}
    if code == gdb.TYPE_CODE_FLT:
        return {"t": "float", "v": float(value), "size": t.sizeof}
    if code == gdb.TYPE_CODE_PTR:
        return {"t": "ptr", "v": int(value.cast(gdb.lookup_type("unsigned long"))) & 0xFFFFFFFF, "size": 4}
    return {"t": "other", "v": str(value.type)}


def evaluate(address, expression, line=0):
    try:
        return dict(ok=True, **number(gdb.parse_and_eval(bound(address, expression, line))))
    except (gdb.error, gdb.MemoryError, RuntimeError, ValueError, OverflowError) as failure:
        return {"ok": False, "err": str(failure)}


def place_address(file, line):
    text = gdb.execute("info line %s:%d" % (file, line), to_string=True)
    at = text.find("starts at address 0x")
    if at < 0:
        return 0
    return int(text[at + 18:].split()[0], 16)


REGISTERS = ["eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"]


def static_answer(address):
    """A static int's address and value (every `nv` is an int)."""
    try:
        return {"k": "static", "a": address, "v": int(gdb.parse_and_eval("*(int *)%d" % address))}
    except gdb.error:
        return {"k": "static", "a": address}


def lookup(pc, name):
    """Which variable `name` is at `pc`: static storage, a frame-base slot, one qv-dbg refuses, a function or none."""
    try:
        scope = gdb.execute("info scope *0x%x" % pc, to_string=True)
    except gdb.error as failure:
        scope = str(failure)
    for line in scope.splitlines():
        if not line.startswith("Symbol " + name + " is "):
            continue
        what = line[len(name) + 11:]
        if what.startswith("a function at address 0x"):
            return {"k": "function", "a": int(what[22:].split(",")[0], 16)}
        stat = what.find("static storage at address 0x")
        if stat >= 0:
            return static_answer(int(what[stat + 26:].split(",")[0].split()[0].rstrip("."), 16))
        frame = "a variable at frame base reg $"
        if what.startswith(frame) and "piece" not in what:
            reg = what[len(frame):len(frame) + 3]
            m = re.search(r" offset (-?\d+)\+(-?\d+)", what)
            if reg in REGISTERS and m:
                return {"k": "frame", "r": REGISTERS.index(reg), "o": int(m.group(1)) + int(m.group(2))}
            return {"k": "unknown", "text": line}
        return {"k": "refuse", "text": line}
    block = gdb.block_for_pc(pc)
    symbol = gdb.lookup_symbol(name, block)[0] if block is not None else None
    if symbol is None:
        symbol = gdb.lookup_global_symbol(name) or gdb.lookup_static_symbol(name)
    if symbol is None:
        return {"k": "none"}
    if symbol.addr_class == gdb.SYMBOL_LOC_BLOCK:
        return {"k": "function", "a": int(symbol.value().address.cast(gdb.lookup_type("unsigned long")))}
    if static(symbol):
        return static_answer(int(symbol.value().address.cast(gdb.lookup_type("unsigned long"))))
    return {"k": "other", "text": str(symbol.addr_class)}


def local(pc, expr, root):
    """A local's part: its size and its offset in the local, through a copy of the local at a made-up address."""
    block = gdb.block_for_pc(pc)
    symbol = gdb.lookup_symbol(root, block)[0] if block is not None else None
    if symbol is None or static(symbol) or not symbol.is_variable:
        return {"ok": False, "err": "no local " + root}
    base = 0x10000
    try:
        gdb.set_convenience_variable("qv_local", gdb.Value(base).cast(symbol.type.pointer()))
        value = gdb.parse_and_eval(re.sub(r"^" + root + r"\b", "(*$qv_local)", expr))
        return {"ok": True, "size": value.type.sizeof, "offset": int(value.address) - base,
                "k": lookup(pc, root)["k"]}
    except (gdb.error, RuntimeError, ValueError) as failure:
        return {"ok": False, "err": str(failure)}


def main():
    request = json.load(open(REQUEST))  # noqa: F821 (set by -ex)
    answer = {"places": {}, "reads": [], "lookups": [], "sets": []}
    for label, (file, line) in request["places"].items():
        answer["places"][label] = place_address(file, line)
    places = answer["places"]
    lines = {label: line for label, (file, line) in request["places"].items()}
    for place, expr in request["reads"]:
        address = places.get(place, 0)
        answer["reads"].append(evaluate(address, expr, lines[place]) if address else
                               {"ok": False, "err": "no place"})
    answer["locals"] = [local(places.get(place, 0), expr, root) for place, expr, root in request.get("locals", [])]
    for pc, name in request["lookups"]:
        answer["lookups"].append(lookup(pc, name))
    for place, dest, value, reads in request["sets"]:
        address = places.get(place, 0)
        try:
            gdb.execute("set var " + bound(address, dest, lines[place]) + " = " + value, to_string=True)
            done = {"ok": True}
        except gdb.error as failure:
            done = {"ok": False, "err": str(failure)}
        done["after"] = [evaluate(address, expr, lines[place]) for expr in reads]
        answer["sets"].append(done)
    with open(REQUEST + ".out", "w") as out:
        json.dump(answer, out)


main()
