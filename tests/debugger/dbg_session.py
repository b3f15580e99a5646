#!/usr/bin/env python3
"""Drives qv-dbg through a pseudo-terminal as a user at a terminal would.

Starts the program with its arguments on a new pty (no echo, output as
written: LF stays LF; with --pipe, or on a machine without pseudo-terminals
such as a chroot without /dev/pts, on pipes instead), waits for its output
to settle, then sends each line once the output has settled again: qv-dbg
has no prompt, and at a terminal a line typed while the model runs is
dropped, so a line goes only after a quiet spell. A quiet spell is no proof
that a run has ended (on a loaded machine a step may take longer): after a
line that runs the model, a session waits for its answer with @wait. (On
pipes qv-dbg reads a script: such a line waits for the running command
instead.) Prints everything the program wrote (the transcript) on the
standard output.

    dbg_session.py [--settle S] [--timeout S] [--echo] [--pipe]
                   [--status-file F] [--script FILE | --line TEXT ...]
                   -- qv-dbg image.bin

Lines come from --script (one a line), from --line options, or else from the
standard input. Special lines:
    @wait:TEXT   send nothing; wait until TEXT appears in output printed
                 since the last line was sent (the report of a step, a
                 continue, a stop), then for a quiet spell
    @sleep:MS    pause MS milliseconds
    @eof         end the input (the terminal's end-of-file character)
    @raw:TEXT    send TEXT as it is, with \\r and \\n escapes and no newline

After the last line the driver waits for the program to end (up to
--timeout, counted from the start); a program still running then is killed.
The exit status goes to --status-file: the program's status, -SIGNAL when a
signal ended it, or -1 when it had to be killed. The driver's own status is
0 unless it could not start the program.
"""

import argparse
import errno
import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time


class Session:
    def __init__(self, argv, settle, deadline, echo, on_pipes):
        self.settle = settle
        self.deadline = deadline
        self.echo = echo
        self.output = bytearray()
        self.mark = 0  # output length when the last line was sent
        self.status = None
        self.pipes = None
        if on_pipes:
            self._start_on_pipes(argv)
            return
        try:
            self.pid, self.fd = pty.fork()
        except OSError:
            self._start_on_pipes(argv)
            return
        if self.pid == 0:
            self._child(argv)

    def _start_on_pipes(self, argv):
        self.pipes = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT)
        self.pid = self.pipes.pid
        self.fd = self.pipes.stdout.fileno()

    @staticmethod
    def _child(argv):
        try:
            attrs = termios.tcgetattr(0)
            attrs[1] &= ~termios.OPOST  # oflag: LF stays LF
            attrs[3] &= ~(termios.ECHO | termios.ECHONL)  # lflag: no echo
            termios.tcsetattr(0, termios.TCSANOW, attrs)
            os.execv(argv[0], argv)
        except OSError as error:
            os.write(2, ("cannot start %s: %s\n" % (argv[0], error)).encode())
        os._exit(127)

    def remaining(self):
        return self.deadline - time.monotonic()

    def read(self, timeout):
        """Reads what is there within `timeout`; False at the end of output."""
        if timeout <= 0:
            return True
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            chunk = os.read(self.fd, 65536)
        except OSError as error:
            if error.errno == errno.EIO:  # the program closed the terminal
                return False
            raise
        if not chunk:
            return False
        self.output += chunk
        return True

    def settle_down(self):
        """Waits until no output came for `settle` seconds."""
        while self.remaining() > 0:
            before = len(self.output)
            if not self.read(min(self.settle, self.remaining())):
                return False
            if len(self.output) == before:
                return True
        return True

    def wait_for(self, text):
        needle = text.encode()
        while self.remaining() > 0:
            if needle in self.output[self.mark:]:
                return self.settle_down()
            if not self.read(min(0.05, self.remaining())):
                return False
        return True

    def send(self, data):
        if self.echo:
            self.output += b"> " + data.replace(b"\x04", b"^D")
            if not data.endswith(b"\n"):
                self.output += b"\n"
        self.mark = len(self.output)
        try:
            if self.pipes is None:
                os.write(self.fd, data)
            elif data == b"\x04":
                self.pipes.stdin.close()  # the end of the input
            else:
                self.pipes.stdin.write(data)
                self.pipes.stdin.flush()
        except (OSError, ValueError):
            pass

    def run_line(self, line):
        if line.startswith("@wait:"):
            return self.wait_for(line[len("@wait:"):])
        if line.startswith("@sleep:"):
            end = time.monotonic() + int(line[len("@sleep:"):]) / 1000.0
            while time.monotonic() < end:
                if not self.read(end - time.monotonic()):
                    return False
            return True
        if line == "@eof":
            self.send(b"\x04")
            return self.settle_down()
        if line.startswith("@raw:"):
            text = line[len("@raw:"):].replace("\\r", "\r").replace("\\n", "\n")
            self.send(text.encode())
            return self.settle_down()
        self.send(line.encode() + b"\n")
        return self.settle_down()

    def finish(self):
        """Waits for the program to end; kills it at the deadline."""
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
                break
            if self.remaining() <= 0:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
                self.status = -1
                break
            self.read(min(0.05, max(self.remaining(), 0.001)))
        while self.read(0.05):  # what is left in the terminal
            if self.remaining() < -2:
                break
        if self.pipes is None:
            os.close(self.fd)
        else:
            for stream in (self.pipes.stdin, self.pipes.stdout):
                try:
                    stream.close()
                except (OSError, ValueError):
                    pass
        if self.status == -1:
            return -1
        if os.WIFEXITED(self.status):
            return os.WEXITSTATUS(self.status)
        return -os.WTERMSIG(self.status)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--settle", type=float, default=0.25, help="quiet seconds before a line")
    parser.add_argument("--timeout", type=float, default=30.0, help="seconds for the whole session")
    parser.add_argument("--echo", action="store_true", help="show the sent lines as '> line'")
    parser.add_argument("--pipe", action="store_true", help="pipes, not a pseudo-terminal")
    parser.add_argument("--status-file", help="file that receives the exit status")
    parser.add_argument("--script", help="file of lines to send")
    parser.add_argument("--line", action="append", default=[], help="a line to send")
    parser.add_argument("program", nargs=argparse.REMAINDER, help="-- program and arguments")
    args = parser.parse_args()
    argv = args.program[1:] if args.program[:1] == ["--"] else args.program
    if not argv:
        parser.error("no program given")
    if args.script is not None:
        with open(args.script, encoding="utf-8") as script:
            lines = script.read().splitlines()
    elif args.line:
        lines = args.line
    else:
        lines = sys.stdin.read().splitlines()

    session = Session(argv, args.settle, time.monotonic() + args.timeout, args.echo, args.pipe)
    alive = session.settle_down()
    for line in lines:
        if not alive:
            break
        alive = session.run_line(line)
    status = session.finish()
    sys.stdout.write(session.output.decode("utf-8", "replace"))
    sys.stdout.flush()
    if args.status_file:
        with open(args.status_file, "w", encoding="utf-8") as out:
            out.write("%d\n" % status)
    return 0


if __name__ == "__main__":
    sys.exit(main())
