#!/usr/bin/env python3
"""qv-dbg sessions where its threads meet, for the ThreadSanitizer build.

    tsan_sessions.py --dbg QV_DBG --as QV_AS --ld QV_LD SCENARIO

Builds the scenario's image with qv-as and qv-ld in a temp dir, runs qv-dbg
on it through tests/debugger/dbg_session.py and checks that it ended with
the expected status, printed the expected reports and that no sanitizer
reported anything. Scenarios: stop-during-c, kill-during-c, quit-during-c,
quit-idle, eof-during-c, c-st-rounds, st-right-after-c (st written with c,
before the run has begun), zeros (st, k and q inside a paragraph of empty
commands that never ends: an image of 4 GiB of zeros), lists (breakpoints,
watches and displays through several c, st and k during c, statistics and
their report while the model waits, q during c), script-on-pipes (lines
piped while c runs wait for it; st and k still act at once), stop-races and
stop-races-on-pipes (c and st pairs on a loop that stops often at a
breakpoint and a watch: no stop is lost, "Sending signal to stop" is a line
of its own). Exit status 0 when the scenario passed.
"""

import argparse
import os
import pty
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Three paragraphs that jump round for ever.
with open(os.path.join(HERE, "..", "fixtures", "debugger", "endless.s"), encoding="utf-8") as source:
    ENDLESS = source.read()

# start 0x0 -> counted 0x14 -> plain 0x30 -> store 0x44 -> counted ...; with
# a breakpoint on 0x14 and a watch on cnt (0x60), which store writes.
with open(os.path.join(HERE, "..", "fixtures", "debugger", "stops.s"), encoding="utf-8") as source:
    STOPS = source.read()

# Paragraph address: (next, the report's head after it, whether a run never
# goes past it).
STOPS_PARAGRAPHS = {
    0x00: (0x14, "Stopped by break point at ", True),
    0x14: (0x30, "Stopped by break point at ", True),
    0x30: (0x44, "Stopped at ", False),
    0x44: (0x14, "Stopped by break and watch points at ", True),
}
STOPS_ROUNDS = 40  # on pipes; at a terminal, where each pair waits for its report, fewer
STOPS_ROUNDS_AT_A_TERMINAL = 25


def stop_race_faults(transcript, rounds):
    """Lost stops (a run past a breakpoint or watch, or a stop without its
    cause), a report count other than `rounds`, and cut lines."""
    faults = []
    reports = re.findall(r"\n(Stopped (?:by [a-z ]+ )?at )0x([0-9A-F]+) before 0x([0-9A-F]+)\n", transcript)
    start = 0
    for head, at, before in reports:
        at = int(at, 16)
        paragraph = start
        for _ in range(len(STOPS_PARAGRAPHS)):
            following, wanted, must_stop = STOPS_PARAGRAPHS[paragraph]
            if paragraph == at:
                if head != wanted:
                    faults.append("a stop without its cause: %s0x%X" % (head, at))
                break
            if must_stop:
                faults.append("a run from 0x%X past the stop at 0x%X" % (start, paragraph))
                break
            paragraph = following
        start = int(before, 16)
    if len(reports) != rounds:
        faults.append("%d reports, expected %d" % (len(reports), rounds))
    cut = [line for line in transcript.split("\n")
           if "Sending signal to stop" in line and line != "Sending signal to stop"]
    if cut:
        faults.append("cut lines: %r" % cut[:3])
    return faults


# A loop that ends after ROUNDS rounds: long enough for the input to end
# while it runs.
COUNTED = """
        .text
start:
        setrg_q #GPR0, ROUNDS
        setjt_l 1, loop
        complete
loop:
        n := getrg_l #GPR0
        rest := sub_l @n, 1
        setrg_q #GPR0, @rest
        more := geu_l @rest, 1
        setjt_l @more, loop
        setjf_l @more, done
        complete
done:
        setrg_q #GPR1, 7
        complete
"""

# Endless, with a line record per paragraph and a store to cnt in "two".
LISTS = """
        .file 1 "prog.s"
        .data
cnt:    .quad 0
        .text
start:
        .loc 1 100 basic_block
        setrg_q #GPR0, 0
        setjt_l 1, one
        complete
one:
        .loc 1 200 basic_block
        n := getrg_l #GPR0
        m := add_l @n, 1
        setrg_q #GPR0, @m
        setjt_l 1, two
        complete
two:
        .loc 1 300 basic_block
        k := getrg_l #GPR0
        wr_l @k, [ cnt ]
        setjt_l 1, one
        complete
"""

# An image with no code of its own: one loadable segment of 4 GiB of zeros
# (no file bytes), so execution runs empty commands in one paragraph.
ZEROS = None


def write_zeros_image(path):
    header = struct.pack("<16sHHIIIIIHHHHHH", b"\x7fELF\x01\x01\x01" + bytes(9), 2, 0x8200, 1, 0,
                         52, 0, 0, 52, 32, 1, 40, 0, 0)
    segment = struct.pack("<8I", 1, 0, 0, 0, 0, 0xFFFFFFFF, 5, 4)
    with open(path, "wb") as out:
        out.write(header + segment)
    return path


# Lines of the lists scenario: {DATA} is cnt's address, {DIR} the temp dir.
# At a terminal a line typed while the model runs is dropped: each line
# after a run that ends by itself, or by st or k, waits for its report.
STOPPED = "@wait:Stopped "
LISTS_LINES = [
    "b 200", "b 300", "wa *(int*){DATA}", "di #7", "di *(int*){DATA}", "stat b",
    "c", STOPPED, "c", STOPPED, "c", STOPPED, "info b", "disable b 1", "disable b 2", "c", STOPPED,
    "c", STOPPED, "delete b 3", "c", "@sleep:200", "st", STOPPED, "stat {DIR}/out .txt", "info wa",
    "stat e", "c", "@sleep:200", "k", "@wait:Model killed", "enable b all", "c", STOPPED,
    "delete b all", "c", "@sleep:200", "q",
]

STOPS_SETUP = ["b *0x14", "wa *(char*)0x60"]

# name: (source, lines, settle seconds, reports expected, text expected[,
# check]); reports count "Stopped at" (None: the check counts them); a list
# of texts must all appear; check(transcript) lists what else is wrong.
SCENARIOS = {
    "stop-during-c": (ENDLESS, ["c", "@sleep:200", "st", STOPPED, "q"], 0.25, 1, "Sending signal to stop"),
    "kill-during-c": (ENDLESS, ["c", "@sleep:200", "k", "@wait:Model killed", "c", "@sleep:100", "q"], 0.25, 2,
                      "Model killed"),
    "quit-during-c": (ENDLESS, ["c", "@sleep:200", "q"], 0.25, 1, None),
    "quit-idle": (ENDLESS, ["n", STOPPED, "q"], 0.25, 1, None),
    "eof-during-c": (COUNTED.replace("ROUNDS", "100000"), ["c", "@eof"], 0.25, 1,
                     "The address of the next paragraph hasn`t been set."),
    # Each c waits for the report of the st before it: on a loaded machine a
    # stop may take longer than the quiet spell, and a c typed while the model
    # still runs is rightly dropped.
    "c-st-rounds": (ENDLESS, ["c", "st", "@wait:Stopped at "] * 50 + ["q"], 0.1, 50, None),
    "st-right-after-c": (ENDLESS, ["@raw:c\\nst\\n", STOPPED] * 10 + ["q"], 0.25, 10, None),
    "zeros": (ZEROS, ["c", "st", "@wait:Stopped at ", "p #7", "n", "st", "@wait:Stopped at ", "c", "k",
                      "@wait:Stopped at ", "@wait:Model killed", "c", "q"], 0.25, 4,
              ["Sending signal to stop", "Model killed", " #7 = 0x0000000000000000"]),
    "lists": (LISTS, LISTS_LINES, 0.25, 3,
              ["Stopped by break point at", "Stopped by watch point at", "Sending signal to stop",
               "Model killed", "Statistical information has been droped into file",
               "\n #7 = 0x"]),
    "script-on-pipes": (COUNTED.replace("ROUNDS", "100000"),
                        ["c", "p #7", "p #8", "k", "c", "@sleep:100", "st", "q"], 0.05, 2,
                        ["\n #7 = 0x0000000000000000\n #8 = 0x0000000000000007\n",
                         "Sending signal to stop", "Model killed"]),
    # At a terminal a c typed while the one before still runs is dropped: each
    # pair waits for the report before it.
    "stop-races": (STOPS, STOPS_SETUP + ["@raw:c\\nst\\n", "@wait:Stopped "] * STOPS_ROUNDS_AT_A_TERMINAL
                   + ["q"], 0.1, None, "Sending signal to stop",
                   lambda transcript: stop_race_faults(transcript, STOPS_ROUNDS_AT_A_TERMINAL)),
    "stop-races-on-pipes": (STOPS, STOPS_SETUP + ["@raw:" + "c\\nst\\n" * STOPS_ROUNDS, "q"], 0.1, None,
                            "Sending signal to stop", lambda transcript: stop_race_faults(transcript, STOPS_ROUNDS)),
}

# Scenarios whose lines go through pipes (a script), not a terminal.
ON_PIPES = {"script-on-pipes", "stop-races-on-pipes"}

# Scenarios that need a terminal: a q typed while c runs for ever acts at
# once there, while on pipes (a machine without pseudo-terminals, such as a
# chroot without /dev/pts) it rightly waits for the run. They are skipped
# there, with the status CTest reads as a skip.
AT_A_TERMINAL = {"kill-during-c", "quit-during-c", "zeros", "lists"}
SKIPPED = 77


def have_pseudo_terminals():
    try:
        master, slave = pty.openpty()
    except OSError:
        return False
    os.close(master)
    os.close(slave)
    return True


def build_image(directory, source, tools):
    if source is ZEROS:
        return write_zeros_image(os.path.join(directory, "prog.bin"))
    with open(os.path.join(directory, "prog.s"), "w", encoding="utf-8") as out:
        out.write(source)
    subprocess.run([tools.qv_as, "-o", "prog.o", "prog.s"], cwd=directory, check=True)
    subprocess.run([tools.qv_ld, "-o", "prog.bin", "prog.o"], cwd=directory, check=True)
    return os.path.join(directory, "prog.bin")


def data_address(image):
    """The address of the image's .data section, as "0x..." ("0x0" when none)."""
    sections = subprocess.run(["readelf", "-SW", image], check=True, capture_output=True,
                              text=True).stdout
    for line in sections.splitlines():
        words = line.replace("[ ", "[").split()
        if len(words) > 3 and words[1] == ".data":
            return "0x" + words[3].lstrip("0")
    return "0x0"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dbg", required=True)
    parser.add_argument("--as", dest="qv_as", required=True)
    parser.add_argument("--ld", dest="qv_ld", required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    tools = parser.parse_args()
    if tools.scenario in AT_A_TERMINAL and not have_pseudo_terminals():
        print("%s: skipped: no pseudo-terminals on this machine" % tools.scenario)
        return SKIPPED
    source, lines, settle, reports, text = SCENARIOS[tools.scenario][:5]
    check = SCENARIOS[tools.scenario][5] if len(SCENARIOS[tools.scenario]) > 5 else None
    with tempfile.TemporaryDirectory(prefix="qvdbg_tsan_") as directory:
        image = build_image(directory, source, tools)
        data = data_address(image)
        lines = [line.replace("{DATA}", data).replace("{DIR}", directory) for line in lines]
        script = os.path.join(directory, "lines.txt")
        with open(script, "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
        status_file = os.path.join(directory, "status")
        transcript = subprocess.run(
            [sys.executable, os.path.join(HERE, "dbg_session.py"), "--settle", str(settle),
             "--timeout", "120", "--script", script, "--status-file", status_file]
            + (["--pipe"] if tools.scenario in ON_PIPES else []) + ["--", tools.dbg, image],
            check=True, capture_output=True, text=True).stdout
        with open(status_file, encoding="utf-8") as status_in:
            status = int(status_in.read())
    failures = []
    if status != 0:
        failures.append("exit status %d, expected 0" % status)
    if "Sanitizer" in transcript:
        failures.append("a sanitizer reported")
    if reports is not None and transcript.count("\nStopped at ") != reports:
        failures.append("%d reports, expected %d" % (transcript.count("\nStopped at "), reports))
    if check is not None:
        failures += check(transcript)
    for wanted in [] if text is None else [text] if isinstance(text, str) else text:
        if wanted not in transcript:
            failures.append("no %r" % wanted)
    if failures:
        sys.stdout.write(transcript)
        print("\n%s: FAILED: %s" % (tools.scenario, "; ".join(failures)))
        return 1
    print("%s: passed" % tools.scenario)
    return 0


if __name__ == "__main__":
    sys.exit(main())
