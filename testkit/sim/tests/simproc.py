# Starts the simulator as a process of its own and talks to it over a pty or 127.0.0.1.
import os
import selectors
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(os.path.dirname(HERE), "vekline_sim.py")
sys.path.insert(0, os.path.dirname(HERE))

import vekline_sim  # noqa: E402  (the module under test, for its frame helpers)

TIME_LIMIT = "20"


class Sim:
    """One simulator process; ends by itself (time limit), is waited for in close()."""

    def __init__(self, *args, env=None, time_limit=TIME_LIMIT, linger="0.5"):
        self.logdir = tempfile.TemporaryDirectory(prefix="vekline-sim-")
        self.log_path = os.path.join(self.logdir.name, "frames.log")
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.pending = bytearray()
        self.proc = subprocess.Popen(
            [sys.executable, SIM] + list(args)
            + ["--time-limit", str(time_limit), "--linger", linger, "--log", self.log_path],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env, bufsize=0)
        self.ready = self.line(10.0)
        if not self.ready or not self.ready.startswith("READY "):
            err = self.proc.stderr.read().decode(errors="replace") if self.proc.poll() is not None else ""
            self.close()
            raise AssertionError("simulator did not get ready: %r %s" % (self.ready, err))

    def line(self, seconds):
        """The next line of its standard output, None when none came in time or it ended."""
        end = time.monotonic() + seconds
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.pending:
            left = end - time.monotonic()
            if left <= 0:
                return None
            sel = selectors.DefaultSelector()
            sel.register(fd, selectors.EVENT_READ)
            try:
                if not sel.select(left):
                    continue
            finally:
                sel.close()
            got = os.read(fd, 4096)
            if not got:
                return None
            self.pending += got
        text, _, rest = bytes(self.pending).partition(b"\n")
        self.pending = bytearray(rest)
        return text.decode()

    def lines(self, seconds=10.0):
        """Every further line up to the end of its output."""
        out = []
        end = time.monotonic() + seconds
        while True:
            text = self.line(max(0.0, end - time.monotonic()))
            if text is None:
                break
            out.append(text)
        if self.pending:
            out.append(self.pending.decode())
            self.pending.clear()
        return out

    @property
    def where(self):
        return self.ready.split()[2:]

    def port(self):
        return int(self.where[1])

    def log(self):
        with open(self.log_path, encoding="utf-8") as f:
            return f.read()

    def wait(self, seconds=10.0):
        return self.proc.wait(timeout=seconds)

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.wait(timeout=float(TIME_LIMIT) + 5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdout, self.proc.stderr):
            if stream:
                stream.close()
        self.logdir.cleanup()


def request_frame(msg):
    msg = bytes(msg)
    return b"<" + vekline_sim.escape(msg + bytes((vekline_sim.check_byte(msg),))) + b">"


def read_until_end(reader, seconds, limit=400):
    """Bytes from reader(n) until a ">" arrived, the reader closed, or time ran out.
    Returns (bytes, pieces): pieces counts the reads that brought data."""
    data = bytearray()
    pieces = 0
    end = time.monotonic() + seconds
    while b">" not in data and len(data) < limit:
        left = end - time.monotonic()
        if left <= 0:
            break
        got = reader(left)
        if got is None:
            continue
        if got == b"":
            break
        pieces += 1
        data += got
    return bytes(data), pieces


class Peer:
    """What a test reads from a simulator: answers up to their end. The default waits are long
    because a loaded machine can be slow to answer; silence is checked with short explicit waits."""

    def answer(self, seconds=10.0):
        return read_until_end(self._read, seconds)[0]

    def answer_pieces(self, seconds=10.0):
        return read_until_end(self._read, seconds)


class Pty(Peer):
    """The port side of a serial simulator, as the server would open it."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)

    def send(self, data):
        os.write(self.fd, data)

    def _read(self, seconds):
        sel = selectors.DefaultSelector()
        sel.register(self.fd, selectors.EVENT_READ)
        try:
            if not sel.select(min(seconds, 0.2)):
                return None
        finally:
            sel.close()
        try:
            return os.read(self.fd, 4096)
        except OSError:
            return b""

    def close(self):
        os.close(self.fd)


class Tcp(Peer):
    """A plain socket to a simulator (as master) or from it (as listener)."""

    def __init__(self, sock):
        self.sock = sock
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    @classmethod
    def connect(cls, port):
        return cls(socket.create_connection(("127.0.0.1", port), timeout=5))

    def send(self, data):
        self.sock.sendall(data)

    def _read(self, seconds):
        self.sock.settimeout(min(seconds, 0.2))
        try:
            return self.sock.recv(4096)
        except socket.timeout:
            return None
        except ConnectionError:
            return b""

    def closed_by_peer(self, seconds=10.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            got = self._read(end - time.monotonic())
            if got == b"":
                return True
        return False

    def close(self):
        self.sock.close()
