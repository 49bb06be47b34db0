#!/usr/bin/env python3
"""VEKline controller simulator for tests.

Plays the far end of a VEKline line for the communication server and the tools:

  serial       a controller on a pty; the server opens the printed slave path as its port
  slave        a TCP slave device listening on 127.0.0.1 (probe, options, station id and
               name, log-on with the password proof, cipher query, enciphered frames)
  backconnect  a slave device that connects to the server's incoming port, asks it to
               reverse the connection and then serves it as a slave
  master       a master that connects to the server's incoming port, optionally proves the
               password, sends the given requests and prints each answer
  modem        a Hayes modem on a simulated serial port (a Unix socket the port opens as its
               device) with the station master 254:30 and the controllers behind the carrier;
               prints EVENT lines (COMMAND, DIAL, CONNECT, ESCAPE, HANGUP, DTR, RING)

The controller model answers the poll (152), the identification (25), typed reads and
writes of cells, texts by segment, the multi-item read 200 with its key item and the clock
cells 4..11 of the system segment 241, and the load objects of a controller: tasks, data
packages and texts with their load requests, and the VEKreal upgrade (cool start 69/186,
the command cell 241:26 with its feedback cell 27, image blocks 73). Faults can be set per
command byte.

With --model halda the controller is a Halda room controller at the first address, with the
variables of the Halda program library's table at their cells: writing 241:0 or 241:1 moves it
at once, the cold start 28/227 moves it to its default address, the room temperature (and each variable
of --drift) moves with each read, and an alarm command written with a point number sets that point's status.
Each write of a library variable is logged with its name and the value stored
("write HaldaComfortSetP (20:310) = 23.5").

Standard library only, so that any test can start it with python3.
"""

import argparse
import errno
import os
import selectors
import socket
import struct
import sys
import time
import tty

# ----------------------------------------------------------------------------------------
# Line bytes: frame delimiters, escapes and the check byte.

REQUEST_START = 0x3C  # "<"
ANSWER_START = 0x3D   # "="
FRAME_END = 0x3E      # ">"
ESC = 0x1B
ESCAPE_SET = frozenset((ESC, REQUEST_START, ANSWER_START, FRAME_END))


def escape(data):
    """Every byte of the escape set becomes ESC followed by its complement."""
    out = bytearray()
    for b in data:
        if b in ESCAPE_SET:
            out.append(ESC)
            out.append(~b & 0xFF)
        else:
            out.append(b)
    return bytes(out)


def unescape(data):
    """Undoes escape(); None when the data ends in a lone ESC."""
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        if b == ESC:
            if i + 1 >= len(data):
                return None
            out.append(~data[i + 1] & 0xFF)
            i += 2
        else:
            out.append(b)
            i += 1
    return bytes(out)


def check_byte(data):
    """XOR of the bytes: appended to a message, the XOR of the whole becomes 0."""
    c = 0
    for b in data:
        c ^= b
    return c


# ----------------------------------------------------------------------------------------
# Sapphire II stream cipher.

class Sapphire:
    """Sapphire II state: a card permutation and five indices."""

    def __init__(self, key=None):
        self.cards = list(range(256))
        self.rotor = self.ratchet = self.avalanche = self.last_plain = self.last_cipher = 0
        if key is not None:
            self.set_key(key)

    def copy(self):
        other = Sapphire()
        other.cards = list(self.cards)
        other.rotor, other.ratchet, other.avalanche = self.rotor, self.ratchet, self.avalanche
        other.last_plain, other.last_cipher = self.last_plain, self.last_cipher
        return other

    def set_key(self, key):
        key = bytes(key)
        n = len(key)
        if not 1 <= n <= 255:
            raise ValueError("Sapphire key length must be 1..255")
        cards = self.cards = list(range(256))
        rsum = 0
        pos = 0

        def keyrand(limit):
            nonlocal rsum, pos
            if limit == 0:
                return 0
            mask = 1
            while mask < limit:
                mask = (mask << 1) | 1
            tries = 0
            while True:
                rsum = (cards[rsum] + key[pos]) & 0xFF
                pos += 1
                if pos >= n:
                    pos = 0
                    rsum = (rsum + n) & 0xFF
                u = rsum & mask
                tries += 1
                if tries > 11:
                    u %= limit
                if u <= limit:
                    return u

        for i in range(255, -1, -1):
            j = keyrand(i)
            cards[i], cards[j] = cards[j], cards[i]
        self.rotor = cards[1]
        self.ratchet = cards[3]
        self.avalanche = cards[5]
        self.last_plain = cards[7]
        self.last_cipher = cards[rsum]

    def _mask(self):
        c = self.cards
        self.ratchet = (self.ratchet + c[self.rotor]) & 0xFF
        self.rotor = (self.rotor + 1) & 0xFF
        t = c[self.last_cipher]
        c[self.last_cipher] = c[self.ratchet]
        c[self.ratchet] = c[self.last_plain]
        c[self.last_plain] = c[self.rotor]
        c[self.rotor] = t
        self.avalanche = (self.avalanche + c[t]) & 0xFF
        return (c[(c[self.ratchet] + c[self.rotor]) & 0xFF]
                ^ c[c[(c[self.last_plain] + c[self.last_cipher] + c[self.avalanche]) & 0xFF]])

    def encrypt_byte(self, p):
        c = p ^ self._mask()
        self.last_cipher = c
        self.last_plain = p
        return c

    def decrypt_byte(self, c):
        p = c ^ self._mask()
        self.last_plain = p
        self.last_cipher = c
        return p

    def encrypt(self, data):
        return bytes(self.encrypt_byte(b) for b in data)

    def decrypt(self, data):
        return bytes(self.decrypt_byte(b) for b in data)

    @classmethod
    def hash(cls, data, length):
        s = cls()
        s.cards = [255 - i for i in range(256)]
        s.rotor, s.ratchet, s.avalanche, s.last_plain, s.last_cipher = 1, 3, 5, 7, 11
        s.encrypt(data)
        s.encrypt(range(255, -1, -1))
        return s.encrypt(bytes(length))


# ----------------------------------------------------------------------------------------
# Typed value messages: which command codes read or write which cells.

LOGIC, BYTE, INT16, REAL, TEXT = 1, 2, 3, 4, 5
TYPE_OFFSET = {LOGIC: 0, BYTE: 1, INT16: 2, REAL: 3, TEXT: 0}
VALUE_SIZE = {LOGIC: 1, BYTE: 1, INT16: 2, REAL: 4}

# Address forms: base code and the header bytes after the command byte.
#   "one"   segment, index                   "short" segment, index (below 60)
#   "long"  segment, index / 60, index % 60  "wide"  segment, index low, index high
#   "none"  segment (texts are addressed by segment alone)
FORMS = {"one": (39, 2), "short": (1, 2), "long": (47, 3), "wide": (56, 3), "none": (5, 1)}


def with_parity(code):
    """Bit 7 is set when the low seven bits hold an even number of one bits."""
    low = code & 0x7F
    return low | 0x80 if bin(low).count("1") % 2 == 0 else low


def write_code(form, vtype):
    return FORMS[form][0] + TYPE_OFFSET[vtype]


def read_code(form, vtype):
    w = write_code(form, vtype)
    return w + 5 if w < 6 else w + 4


def _build_ops():
    """code (low 7 bits) -> list of (form, is_write, type): the typed reads and writes.
    Texts are read and written by segment alone; the other types by cell."""
    ops = {}
    for form in ("one", "short", "long", "wide"):
        for vtype in (LOGIC, BYTE, INT16, REAL):
            ops.setdefault(read_code(form, vtype), []).append((form, False, vtype))
            ops.setdefault(write_code(form, vtype), []).append((form, True, vtype))
    ops.setdefault(read_code("none", TEXT), []).append(("none", False, TEXT))
    ops.setdefault(write_code("none", TEXT), []).append(("none", True, TEXT))
    return ops


TYPED_OPS = _build_ops()

POLL = with_parity(24)            # 152
IDENTIFY = with_parity(25)        # 25
MULTI_READ = with_parity(72)      # 200
KEY_ITEM = 74

# Module errors the model answers with (its own choice of codes).
ME_UNKNOWN_COMMAND = 1
ME_NO_SEGMENT = 2
ME_NO_CELL = 3
ME_BAD_LENGTH = 4
ME_BAD_PARITY = 5
ME_EMPTY_TEXT = 21
# Module errors of the load objects, as the loaders judge them.
ME_NO_PACKAGE = 5
ME_EXISTS = 6
ME_NO_TASK = 9
ME_BUSY = 13
ME_RUNNING = 14
ME_TEXT_DEFINED = 18
ME_NO_MORE_TEXTS = 19
PAGE_SIZE = 120
FREE_SEGMENTS_CELL = 32
KIND_CELL = 48

SYSTEM_SEGMENT = 241
# The VEKreal upgrade: cool start 69/186, image blocks 73, the command and feedback cells.
COOL_START = (69, 186)
UPGRADE_BLOCK = 73
UPGRADE_BLOCK_LENGTH = 69
TEST_MODE_CELL = 58
UPGRADE_CELL = 26
FEEDBACK_CELL = 27
PASSWORD_ENCODING = "cp1252"
CLOCK_CELLS = {4: "second", 5: "minute", 6: "hour", 7: "weekday", 8: "week",
               9: "day", 10: "month", 11: "year"}


class Reply:
    """What the controller answers: data bytes (the check byte is added on the line), an
    empty acknowledgement, a one-byte code, or nothing at all."""

    def __init__(self, kind, data=b"", code=0):
        self.kind, self.data, self.code = kind, bytes(data), code

    @staticmethod
    def of_data(data):
        return Reply("data", data)

    @staticmethod
    def empty():
        return Reply("empty")

    @staticmethod
    def error(code):
        return Reply("code", code=code)

    def __repr__(self):
        if self.kind == "data":
            return "data " + self.data.hex()
        return "empty" if self.kind == "empty" else "code %d" % self.code


class Task:
    """A task in the controller: its code pages, its load values and its state."""

    def __init__(self, pages=0):
        self.pages = [bytes(PAGE_SIZE) for _ in range(pages)]
        self.priority = self.cycle = 0
        self.apac = (0, 0, 0, 0)
        self.defined = pages > 0
        self.running = pages > 0
        self.busy = 0  # removals still answered "busy"


class Controller:
    """A table-driven controller: addresses, segments of cells, texts, identification."""

    PUBLIC = ((255, 30), (255, 31))

    def __init__(self, addresses, ident=b"SIMC 43-2  ", log=None):
        self.addresses = list(addresses)
        self.ident = bytes(ident)[:11].ljust(11, b" ")
        self.log = log or (lambda text: None)
        # segment -> number of cells; unknown segments answer a module error
        self.segments = {1: 256, 2: 256, 3: 256, SYSTEM_SEGMENT: 256, 250: 64}
        for package in range(192, 200):
            self.segments[package] = 256
        self.cells = {}
        self.texts = {0: b"SIMULATOR", 1: b"Controller text"}
        # load objects: task number -> Task, package number -> list of pages (bytes)
        self.tasks = {}
        self.packages = {}
        # the VEKreal upgrade: feedback to command 1, after command 3 the busy reads and the code
        self.upgrade_answer1 = 1
        self.upgrade_final = 0
        self.upgrade_busy = 0
        self.busy_reads = 0
        self.blocks = 0
        pla, ela = self.addresses[0] if self.addresses else (0, 0)
        self.cells[(SYSTEM_SEGMENT, 0)] = pla
        self.cells[(SYSTEM_SEGMENT, 1)] = ela
        # version cells: major, minor x 10, release, build; model number
        for cell, value in ((17, 4), (16, 30), (40, 12), (41, 4), (36, 471)):
            self.cells[(SYSTEM_SEGMENT, cell)] = value
        # free segments and the system kind byte
        self.cells[(SYSTEM_SEGMENT, FREE_SEGMENTS_CELL)] = 1000
        self.cells[(SYSTEM_SEGMENT, KIND_CELL)] = 0
        t = time.localtime()
        for cell, value in ((4, t.tm_sec), (5, t.tm_min), (6, t.tm_hour), (7, t.tm_wday + 1),
                            (8, int(time.strftime("%V", t))), (9, t.tm_mday), (10, t.tm_mon),
                            (11, t.tm_year % 100)):
            self.cells[(SYSTEM_SEGMENT, cell)] = value

    def answers(self, pla, ela):
        return (pla, ela) in self.addresses or (pla, ela) in self.PUBLIC

    def set_cell(self, seg, index, value):
        self.segments.setdefault(seg, max(256, index + 1))
        self.cells[(seg, index)] = value

    def handle(self, msg):
        """Answer for a request message [PLA, ELA, command, data...]; None: not for us."""
        if len(msg) < 3 or not self.answers(msg[0], msg[1]):
            return None
        return self._command(bytes(msg), nested=False)

    def _command(self, msg, nested):
        cmd = msg[2]
        if with_parity(cmd) != cmd:
            return Reply.error(ME_BAD_PARITY)
        if cmd == POLL:
            return Reply.empty() if len(msg) == 3 else Reply.error(ME_BAD_LENGTH)
        if cmd == IDENTIFY:
            return Reply.of_data(self.ident) if len(msg) == 3 else Reply.error(ME_BAD_LENGTH)
        if cmd == MULTI_READ and not nested:
            return self._multi_read(msg)
        if not nested:
            upgraded = self._upgrade(msg)
            if upgraded is not None:
                return upgraded
        if not nested:
            loaded = self._load(msg)
            if loaded is not None:
                return loaded
        entries = TYPED_OPS.get(cmd & 0x7F)
        if entries:
            return self._typed(msg, entries)
        return Reply.error(ME_UNKNOWN_COMMAND)

    # ---- the VEKreal upgrade

    def _upgrade(self, msg):
        """The cool start and the image blocks; None for other requests."""
        if len(msg) == 4 and tuple(msg[2:4]) == COOL_START:
            self.busy_reads = 0
            self.log("cool start")
            return Reply.empty()
        if msg[2] == UPGRADE_BLOCK and len(msg) == UPGRADE_BLOCK_LENGTH:
            self.blocks += 1
            self.log("upgrade block %02x %02x %s" % (msg[3], msg[4], bytes(msg[5:]).hex()))
            return Reply.empty()
        return None

    def _upgrade_command(self, value):
        self.log("upgrade command %d" % value)
        if value == 1:
            self.cells[(SYSTEM_SEGMENT, FEEDBACK_CELL)] = self.upgrade_answer1
        elif value == 2:
            self.cells[(SYSTEM_SEGMENT, FEEDBACK_CELL)] = 2
        elif value == 3:
            self.cells[(SYSTEM_SEGMENT, FEEDBACK_CELL)] = self.upgrade_final
            self.busy_reads = self.upgrade_busy

    # ---- load objects: tasks, data packages and texts

    LOAD_LENGTHS = {19: (4,), 145: (4,), 11: (10,), 22: (4,), 151: (4,), 146: (4,), 26: (3,),
                    13: (5,), 61: (6,), 164: (4,), 21: (4,), 14: (5,), 16: (5,), 31: (4,),
                    158: (5,)}
    PAGE_WRITES = (140, 143)

    def _load(self, msg):
        """The answer to a load request, or None when the message is not one (then the typed
        reads and writes see it). Requests are told apart by their code and length."""
        cmd = msg[2]
        if cmd in self.PAGE_WRITES:
            if not 5 <= len(msg) <= 5 + PAGE_SIZE:
                return None
        elif len(msg) not in self.LOAD_LENGTHS.get(cmd, ()):
            return None
        if cmd == 61 and (msg[4], msg[5]) != (0, 0):
            return None
        if cmd == 61 and msg[3] not in self.packages and msg[3] in self.segments:
            return None  # a typed read of an existing segment
        reply = self._load_step(cmd, msg)
        data = len(msg) - 5 if cmd in self.PAGE_WRITES else 0
        words = ",".join(str(b) for b in (msg[:5] if data else msg))
        self.log("load [%s%s] %r" % (words, ",+%d bytes" % data if data else "", reply))
        return reply

    def _load_step(self, cmd, msg):
        number = msg[3] if len(msg) > 3 else 0
        task = self.tasks.get(number)
        if cmd == 26:  # every task stops
            for t in self.tasks.values():
                t.busy = 0
                t.running = False
            return Reply.empty()
        if cmd == 140:
            task = self.tasks.setdefault(number, Task())
            page = msg[4]
            while len(task.pages) <= page:
                task.pages.append(bytes(PAGE_SIZE))
            task.pages[page] = bytes(msg[5:]).ljust(PAGE_SIZE, b"\0")
            return Reply.empty()
        if cmd in (19, 145, 11, 22, 151, 146, 13):
            if task is None:
                return Reply.error(ME_NO_TASK)
            if cmd == 19:
                task.running = False
                return Reply.empty()
            if cmd == 145:
                if task.busy > 0:
                    task.busy -= 1
                    return Reply.error(ME_BUSY)
                del self.tasks[number]
                return Reply.empty()
            if cmd == 11:
                task.priority, task.cycle, task.apac = msg[4], msg[5], tuple(msg[6:10])
                task.defined = True
                return Reply.empty()
            if cmd == 22:
                status = (0x40 if task.defined else 0) | (0x80 if number == 255 else 0)
                return Reply.of_data(bytes((status,)) + bytes(9))
            if cmd == 151:
                return Reply.empty()
            if cmd == 146:
                if task.running:
                    return Reply.error(ME_RUNNING)
                task.running = True
                return Reply.empty()
            block = msg[4]  # bytes 7 to 126 of the 128-byte code block: the page
            if block >= len(task.pages):
                return Reply.error(ME_NO_CELL)
            return Reply.of_data(task.pages[block])
        package = self.packages.get(number)
        if cmd == 14:
            if package is not None:
                return Reply.error(ME_EXISTS)
            self.packages[number] = [bytes(PAGE_SIZE) for _ in range(max(msg[4], 1))]
            return Reply.empty()
        if cmd in (61, 164, 21, 143, 16):
            if package is None:
                return Reply.error(ME_NO_PACKAGE)
            if cmd == 61:
                return Reply.of_data(package[0][:1])
            if cmd == 164:
                return Reply.of_data(bytes((len(package),)))
            if cmd == 21:
                del self.packages[number]
                return Reply.empty()
            page = msg[4]
            if page >= len(package):
                return Reply.error(ME_NO_CELL)
            if cmd == 143:
                package[page] = bytes(msg[5:])
                return Reply.empty()
            return Reply.of_data(package[page])
        if cmd == 31:  # clear a text; 19 when there is none at or above the number
            if not any(n >= number for n in self.texts):
                return Reply.error(ME_NO_MORE_TEXTS)
            self.texts.pop(number, None)
            return Reply.empty()
        if cmd == 158:  # define a text of msg[4] bytes
            if number in self.texts:
                return Reply.error(ME_TEXT_DEFINED)
            self.texts[number] = b""
            return Reply.empty()
        return None

    def _multi_read(self, msg):
        out = bytearray()
        pos = 3
        while pos < len(msg):
            n = msg[pos]
            item = msg[pos + 1:pos + 1 + n]
            if n == 0 or len(item) != n:
                return Reply.error(ME_BAD_LENGTH)
            pos += 1 + n
            if item[0] == KEY_ITEM:
                if n != 5:
                    return Reply.error(ME_BAD_LENGTH)
                out += bytes((5,)) + item
                continue
            inner = self._command(msg[:2] + item, nested=True)
            if inner.kind == "data":
                out += bytes((len(inner.data) + 1, 0)) + inner.data
            elif inner.kind == "empty":
                out += bytes((1, 0))
            else:
                out += bytes((1, inner.code))
        return Reply.of_data(out)

    @staticmethod
    def _header(form, msg):
        """(segment, index, value bytes) of a typed message; None when too short."""
        hlen = 3 + FORMS[form][1]
        if len(msg) < hlen:
            return None
        seg = msg[3]
        if form in ("one", "short"):
            index = msg[4]
        elif form == "long":
            if msg[5] >= 60:
                return None
            index = msg[4] * 60 + msg[5]
        elif form == "wide":
            index = msg[4] | (msg[5] << 8)
        else:
            index = 0
        return seg, index, msg[hlen:]

    def _typed(self, msg, entries):
        for form, is_write, vtype in entries:
            parsed = self._header(form, msg)
            if parsed is None:
                continue
            seg, index, value = parsed
            if not is_write and value:
                continue
            if is_write and vtype != TEXT and not (len(value) == VALUE_SIZE[vtype]
                                                   or (vtype == LOGIC and len(value) > 1)):
                continue
            if is_write and vtype == LOGIC and len(value) > 1:
                vtype = TEXT
            return self._access(form, is_write, vtype, seg, index, value)
        return Reply.error(ME_BAD_LENGTH)

    def _access(self, form, is_write, vtype, seg, index, value):
        if form == "none":
            if is_write:
                if len(value) > 120:
                    return Reply.error(ME_BAD_LENGTH)
                self.texts[seg] = bytes(value)
                self.log("text %d = %r" % (seg, bytes(value)))
                return Reply.empty()
            text = self.texts.get(seg)
            if text is None:
                return Reply.error(ME_NO_CELL)
            return Reply.of_data(text) if text else Reply.error(ME_EMPTY_TEXT)
        if seg == 1 and index in CLOCK_CELLS:
            seg = SYSTEM_SEGMENT
        if seg not in self.segments:
            return Reply.error(ME_NO_SEGMENT)
        if index >= self.segments[seg]:
            return Reply.error(ME_NO_CELL)
        key = (seg, index)
        if is_write:
            if vtype == LOGIC:
                stored = 1 if value[0] else 0
            elif vtype == BYTE:
                stored = value[0]
            elif vtype == INT16:
                stored = struct.unpack("<h", value)[0]
            elif vtype == REAL:
                stored = struct.unpack("<f", value)[0]
            else:
                stored = bytes(value)
            self.cells[key] = stored
            if seg == SYSTEM_SEGMENT and index == UPGRADE_CELL:
                self._upgrade_command(stored)
            if seg == SYSTEM_SEGMENT and index in CLOCK_CELLS:
                self.log("clock %s (cell %d) = %r" % (CLOCK_CELLS[index], index, stored))
            return Reply.empty()
        if key == (SYSTEM_SEGMENT, FEEDBACK_CELL):
            if self.busy_reads > 0:  # upgrading itself: the read fails
                self.busy_reads -= 1
                self.log("upgrade feedback busy")
                return Reply.error(ME_BUSY)
            self.log("upgrade feedback %d" % self.cells.get(key, 0))
        return Reply.of_data(encode_value(vtype, self.cells.get(key, 0)))


def encode_value(vtype, stored):
    if isinstance(stored, (bytes, bytearray)):
        number = stored[0] if stored else 0
    else:
        number = stored
    if vtype == LOGIC:
        return bytes((1 if number else 0,))
    if vtype == BYTE:
        return bytes((int(number) & 0xFF,))
    if vtype == INT16:
        return struct.pack("<H", int(number) & 0xFFFF)
    return struct.pack("<f", float(number))


# ----------------------------------------------------------------------------------------
# The Halda room controller: a controller that moves when its address cells are written, with
# the variables of the Halda program library at their cells.

HALDA_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "haldatool", "comm",
                           "library", "halda_library.tsv")
COLD_START = (28, 227)
HALDA_ALARM_COMMANDS = {"AlarmS.AlaAcknow": "acknowledge", "AlarmS.AlaBlock": "block",
                        "AlarmS.AlaUnblock": "unblock"}


RECORD_FIELD_CELLS = {"L": 1, "X": 1, "I": 2, "R": 4}


def read_halda_table(path):
    """name -> (segment, cell, type letter, default) of the program library's table. A record
    field ("Package.Posts(k).Field" of a BPac) lies at k times the record's length plus its cell
    in the record, the record being as long as its fields."""
    table = {}
    records = []
    lengths = {}
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            name, kind, segment, cell, vtype, default = line.split("\t")
            if kind == "BPac":
                package, rest = name.split(".", 1)
                record = int(rest[rest.index("(") + 1:rest.index(")")])
                records.append((name, package, record, int(segment), int(cell), vtype, default))
                lengths[package] = max(lengths.get(package, 0), int(cell) + RECORD_FIELD_CELLS[vtype])
                continue
            table[name] = (int(segment), int(cell), vtype, default)
    for name, package, record, segment, cell, vtype, default in records:
        table[name] = (segment, record * lengths[package] + cell, vtype, default)
    return table


class HaldaController(Controller):
    """A Halda room controller at one address. Writing QSystem.PLA (241:0) or QSystem.ELA
    (241:1) moves it at once; the cold start [28, 227] moves it to its default address (254:30,
    255:1 with the model key 6150); the room temperature and the variables given to drift move
    with each read; an alarm command
    written with a point number reads 255 afterwards and sets that point's status."""

    def __init__(self, address, table, model_key="", public=(30, 31), log=None, drifts=()):
        super().__init__([address], log=log)
        self.table = table
        self.public = tuple(public)
        self.default_address = (255, 1) if model_key == "6150" else (254, 30)
        for segment, cell, _vtype, default in table.values():
            self.segments[segment] = max(self.segments.get(segment, 256), cell + 4)
            if default:
                self.cells[(segment, cell)] = float(default) if "." in default else int(default, 0)
        self.cells[(SYSTEM_SEGMENT, 0)], self.cells[(SYSTEM_SEGMENT, 1)] = address
        self.names = {(segment, cell): name for name, (segment, cell, _vtype, _default) in table.items()}
        # cell -> [start value, step, reads so far, type letter]; the room temperature drifts
        # unless told otherwise.
        self.drifts = {}
        for name, step in (("HaldaRoomTemp", 0.1),) + tuple(drifts):
            self.drift(name, step)

    def drift(self, name, step):
        """The variable moves by step at each read and is back at its table value after ten
        reads. A variable that is not in the table is a ValueError."""
        if name not in self.table:
            raise ValueError("no variable %s in the Halda table" % name)
        segment, cell, vtype, default = self.table[name]
        start = float(default) if default else (21.5 if name == "HaldaRoomTemp" else 0.0)
        if vtype != "R" and step != int(step):
            raise ValueError("%s holds whole numbers: its step %s is none" % (name, step))
        self.drifts[(segment, cell)] = [start, step, 0, vtype]

    def cell_of(self, name):
        entry = self.table.get(name)
        return (entry[0], entry[1]) if entry else None

    def answers(self, pla, ela):
        return (pla, ela) == self.addresses[0] or (pla == 255 and ela in self.public)

    def move(self, address):
        self.addresses[0] = address
        self.cells[(SYSTEM_SEGMENT, 0)], self.cells[(SYSTEM_SEGMENT, 1)] = address
        self.log("address %d:%d" % address)

    def _command(self, msg, nested):
        if not nested and len(msg) == 4 and tuple(msg[2:4]) == COLD_START:
            self.log("cold start")
            self.move(self.default_address)
            return Reply.empty()
        return super()._command(msg, nested)

    def _access(self, form, is_write, vtype, seg, index, value):
        key = (seg, index)
        drift = None if is_write else self.drifts.get(key)
        if drift is not None:
            start, step, reads, letter = drift
            value = start + (reads % 10) * step
            self.cells[key] = value if letter == "R" else int(round(value))
            drift[2] += 1
        reply = super()._access(form, is_write, vtype, seg, index, value)
        if not is_write or reply.kind != "empty":
            return reply
        stored = self.cells.get(key)
        if key in self.names:
            self.log("write %s (%d:%d) = %r" % (self.names[key], seg, index, stored))
        if seg == SYSTEM_SEGMENT and index in (0, 1):
            pla, ela = self.addresses[0]
            self.move((int(stored), ela) if index == 0 else (pla, int(stored)))
        for name, command in HALDA_ALARM_COMMANDS.items():
            if key == self.cell_of(name):
                self.alarm_command(key, command, int(stored))
        return reply

    def alarm_command(self, key, command, point):
        status_cell = self.cell_of("AlaData.AlaPt%d_Status" % point)
        if status_cell is not None:
            status = self.cells.get(status_cell, 0)
            if command == "acknowledge":
                status = {7: 3, 5: 1}.get(status, status)
            elif command == "block":
                status = 2
            else:
                status = 1
            self.cells[status_cell] = status
            self.log("alarm %s point %d: status %d" % (command, point, status))
        self.cells[key] = 255


# ----------------------------------------------------------------------------------------
# Faults, per command byte.

FAULT_KINDS = ("moderr", "silent", "junk", "long", "close", "split", "late")
FAULT_HELP = """\
faults (--fault CMD:KIND[:ARG][@TIMES], CMD a command byte such as 152 or 0x98, or * for any):
  moderr:M   answer the one-byte code M instead (a module error below 192, a line code above)
  silent:K   give no answer to the next K such requests (default 1)
  junk:HEX   send these bytes before the "=" of the answer (default ff00)
  long[:N]   send "=" and N-1 more bytes and no ">" (default N = 301)
  close      close the connection instead of answering (on a pty: end the simulator)
  split[:N[:MS]]  write the answer in pieces of N bytes (default 1), MS ms apart (default 20)
  late:MS    answer MS milliseconds late
  @TIMES     the fault applies to the first TIMES matching requests only
"""


class Fault:
    def __init__(self, spec):
        self.spec = spec
        times = None
        if "@" in spec:
            spec, t = spec.rsplit("@", 1)
            times = int(t, 0)
        parts = spec.split(":")
        if len(parts) < 2 or parts[1] not in FAULT_KINDS:
            raise ValueError("bad fault %r (want CMD:KIND[:ARG][@TIMES], KIND one of %s)"
                             % (self.spec, ", ".join(FAULT_KINDS)))
        self.command = None if parts[0] == "*" else int(parts[0], 0)
        if self.command is not None and not 0 <= self.command <= 255:
            raise ValueError("bad command byte in fault %r" % self.spec)
        self.kind = parts[1]
        arg = parts[2] if len(parts) > 2 else None
        if self.kind == "moderr":
            if arg is None:
                raise ValueError("fault %r needs a code" % self.spec)
            self.arg = int(arg, 0) & 0xFF
        elif self.kind == "silent":
            self.arg = int(arg, 0) if arg else 1
            times = self.arg if times is None else times
        elif self.kind == "junk":
            self.arg = bytes.fromhex(arg) if arg else b"\xff\x00"
        elif self.kind == "long":
            self.arg = int(arg, 0) if arg else 301
        elif self.kind == "split":
            self.arg = max(1, int(arg, 0)) if arg else 1
            self.gap_ms = max(0, int(parts[3], 0)) if len(parts) > 3 and parts[3] else 20
        elif self.kind == "late":
            self.arg = int(arg, 0) if arg else 500
        else:
            self.arg = None
        self.left = times  # None: every time

    def take(self, command):
        if self.command is not None and self.command != command:
            return False
        if self.left is None:
            return True
        if self.left <= 0:
            return False
        self.left -= 1
        return True


class Delivery:
    """How one answer goes out once the faults for its request are applied."""

    def __init__(self):
        self.silent = self.close = False
        self.code = None
        self.junk = b""
        self.long = 0
        self.split = 0
        self.split_gap_ms = 20
        self.late_ms = 0


def plan_delivery(faults, command):
    d = Delivery()
    for f in faults:
        if not f.take(command):
            continue
        if f.kind == "silent":
            d.silent = True
        elif f.kind == "close":
            d.close = True
        elif f.kind == "moderr":
            d.code = f.arg
        elif f.kind == "junk":
            d.junk += f.arg
        elif f.kind == "long":
            d.long = f.arg
        elif f.kind == "split":
            d.split = f.arg
            d.split_gap_ms = f.gap_ms
        elif f.kind == "late":
            d.late_ms += f.arg
    return d


# ----------------------------------------------------------------------------------------
# Log of every frame.

class FrameLog:
    def __init__(self, path):
        self.t0 = time.monotonic()
        self.out = open(path, "a", buffering=1) if path else sys.stderr

    def line(self, tag, text):
        self.out.write("%8.3f %-4s %s\n" % (time.monotonic() - self.t0, tag, text))

    def rx(self, raw, note=""):
        self.line("rx", raw.hex(" ") + ("  # " + note if note else ""))

    def tx(self, raw, note=""):
        self.line("tx", raw.hex(" ") + ("  # " + note if note else ""))

    def note(self, text):
        self.line("--", text)


# ----------------------------------------------------------------------------------------
# The slave side of a line: turns request frames into answer frames.

class Deadline:
    def __init__(self, seconds):
        self.end = time.monotonic() + seconds

    def left(self):
        return max(0.0, self.end - time.monotonic())

    def passed(self):
        return time.monotonic() >= self.end


class Link:
    """One open connection to the peer: a socket or a pty master."""

    def __init__(self, fd, is_socket):
        self.fd, self.is_socket = fd, is_socket
        self.open = True

    def write(self, data):
        """Writes all of data; a peer that has gone closes the link instead."""
        view = memoryview(data)
        while view and self.open:
            try:
                n = self.fd.send(view) if self.is_socket else os.write(self.fd, view)
            except BlockingIOError:
                time.sleep(0.001)
                continue
            except OSError:
                self.close()
                return
            view = view[n:]

    def close(self):
        if not self.open:
            return
        self.open = False
        if self.is_socket:
            try:
                self.fd.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.fd.close()
        else:
            os.close(self.fd)


class SlaveEnd:
    """Answers frames for the controller; on TCP also the control messages of a session."""

    CAPS_CONTROL = 0x04
    CAPS_EXT_ERRORS = 0x08
    CAPS_CIPHER = 0x10
    CAPS_STATION_ID = 0x80
    CAPS_STATION_NAME = 0x100
    CAPS_CIPHER_REQUIRED = 0x200

    def __init__(self, controller, faults, log, tcp, password=None, require_password=False,
                 caps=0, station_id=None, station_name=None):
        self.controller, self.faults, self.log, self.tcp = controller, faults, log, tcp
        self.password = password
        self.require_password = require_password and bool(password)
        self.keyed = Sapphire(password.encode(PASSWORD_ENCODING)) if password else None
        self.caps = caps
        self.station_id, self.station_name = station_id, station_name
        self.reset_session()

    def reset_session(self):
        self.cipher = None
        self.ext_errors = False
        self.buf = bytearray()

    def feed(self, link, data):
        """Handles the bytes that arrived; answers go to the link. False: close it."""
        self.buf += data
        while True:
            end = self.buf.find(FRAME_END)
            if end < 0:
                return True
            raw = bytes(self.buf[:end + 1])
            del self.buf[:end + 1]
            start = raw.rfind(REQUEST_START)
            if start < 0:
                self.log.rx(raw, "no request start, dropped")
                continue
            if start > 0:
                self.log.rx(raw[:start], "bytes before the request start, dropped")
                raw = raw[start:]
            if not self.frame(link, raw):
                return False
            if not link.open:
                return False

    def out_step(self, data):
        if self.cipher is not None:
            data = self.cipher.encrypt(data)
        return escape(data)

    def send(self, link, frame, note):
        self.log.tx(frame, note)
        link.write(frame)

    def frame(self, link, raw):
        body = unescape(raw[1:-1])
        if body is None:
            self.log.rx(raw, "bad escape, ignored")
            return not self.tcp
        if self.tcp and self.cipher is not None:
            body = self.cipher.decrypt(body)
        if self.tcp and body[:3] == b"\x00\x00\xff":
            self.log.rx(raw, "control " + body.hex(" "))
            return self.control(link, body)
        if len(body) < 4 or check_byte(body) != 0:
            self.log.rx(raw, "bad check byte or too short, ignored: " + body.hex(" "))
            return True
        msg = body[:-1]
        if self.tcp and self.require_password and self.cipher is None:
            self.log.rx(raw, "request before log-on " + msg.hex(" "))
            self.send(link, b"=" + self.out_step(bytes((28,))) + b">", "refused: no log-on")
            return True
        reply = self.controller.handle(msg)
        if reply is None:
            if not self.tcp:
                self.log.rx(raw, "request %s for another address, silent" % msg.hex(" "))
                return True
            # a TCP slave stands for its line: a controller behind it that does not answer
            # is the line code "no answer" with extended error answers, else the session ends
            if not self.ext_errors:
                self.log.rx(raw, "request %s for another address: session ends" % msg.hex(" "))
                return False
            self.log.rx(raw, "request %s for another address" % msg.hex(" "))
            reply = Reply.error(192 + 1)
        else:
            self.log.rx(raw, "request " + msg.hex(" "))
        return self.answer(link, msg[2], reply)

    def answer(self, link, command, reply):
        d = plan_delivery(self.faults, command)
        if d.silent:
            self.log.note("fault: silent for command %d" % command)
            return True
        if d.close:
            self.log.note("fault: close instead of answer for command %d" % command)
            link.close()
            return False
        if d.code is not None:
            reply = Reply.error(d.code)
        if d.long:
            frame = b"=" + b"A" * (d.long - 1)
            note = "fault: %d bytes without the end" % d.long
        else:
            frame = self.answer_frame(reply)
            note = "answer " + repr(reply)
        frame = d.junk + frame
        if d.late_ms:
            self.log.note("fault: answer %d ms late" % d.late_ms)
            time.sleep(d.late_ms / 1000.0)
        if d.split:
            for i in range(0, len(frame), d.split):
                piece = frame[i:i + d.split]
                self.send(link, piece, note + " (split)")
                if i + d.split < len(frame):
                    time.sleep(d.split_gap_ms / 1000.0)
        else:
            self.send(link, frame, note)
        return True

    def answer_frame(self, reply):
        if reply.kind == "empty":
            return b"=>"
        if reply.kind == "code":
            return b"=" + self.out_step(bytes((reply.code,))) + b">"
        data = reply.data + bytes((check_byte(reply.data),))
        return b"=" + self.out_step(data) + b">"

    # Control messages of a TCP session: [0, 0, 255, S low, S high, arguments...]
    CONTROL_LENGTH = {0: 5, 1: 7, 2: 5, 3: 13, 4: 5, 5: 5}

    def control(self, link, body):
        sub = body[3] | (body[4] << 8) if len(body) >= 5 else -1
        if self.CONTROL_LENGTH.get(sub) != len(body):
            self.log.note("control message %d of length %d: session ends" % (sub, len(body)))
            return False
        if sub == 0:
            caps = self.caps
            self.send(link, b"=" + self.out_step(struct.pack("<H", caps)) + b">",
                      "capabilities 0x%04x" % caps)
        elif sub == 1:
            if body[5] & 1:
                self.ext_errors = True
            self.send(link, b"=>", "options 0x%02x taken" % body[5])
        elif sub == 2:
            pla, ela = self.station_id or self.controller.addresses[0]
            self.send(link, b"=" + self.out_step(bytes((pla, ela))) + b">",
                      "station id %d:%d" % (pla, ela))
        elif sub == 5:
            name = (self.station_name or "").encode("utf-8")
            self.send(link, b"=" + self.out_step(name) + b">", "station name %r" % name)
        elif sub == 4:
            self.send(link, b"=" + self.out_step(bytes((5 if self.cipher else 0, 0))) + b">",
                      "cipher query")
        elif sub == 3:
            return self.logon(link, body[5:9], body[9:13])
        return True

    def logon(self, link, x, y):
        if self.keyed is None:
            self.log.note("log-on without a password here: session ends")
            return False
        saved = self.cipher
        state = self.keyed.copy()
        if state.encrypt(state.encrypt(x)) != y:
            self.cipher = saved
            self.send(link, b"=" + self.out_step(bytes((26,))) + b">", "log-on refused")
            return True
        proof = state.encrypt(os.urandom(4))
        self.log.tx(b"=" + escape(proof) + b">", "log-on accepted, cipher on")
        link.write(b"=" + escape(proof) + b">")
        self.cipher = state
        return True


# ----------------------------------------------------------------------------------------
# Roles.

def serve_stream(link, slave, deadline, log):
    """Reads from one link and answers until the peer closes it or the time is up."""
    sel = selectors.DefaultSelector()
    sel.register(link.fd, selectors.EVENT_READ)
    try:
        while link.open and not deadline.passed():
            if not sel.select(min(0.2, deadline.left())):
                continue
            try:
                data = link.fd.recv(4096)
            except ConnectionError:
                data = b""
            if not data:
                log.note("peer closed the connection")
                break
            if not slave.feed(link, data):
                break
    finally:
        sel.close()
        link.close()


def run_serial(args, controller, faults, log, deadline):
    master, slave_fd = os.openpty()
    path = os.ttyname(slave_fd)
    tty.setraw(slave_fd)
    os.close(slave_fd)
    os.set_blocking(master, False)
    if args.link:
        if os.path.lexists(args.link) and not os.path.islink(args.link):
            os.close(master)
            raise SystemExit("vekline_sim: %s exists and is not a link" % args.link)
        if os.path.islink(args.link):
            os.unlink(args.link)
        os.symlink(path, args.link)
    ready("serial", path)
    log.note("serial controller on %s" % path)
    slave = SlaveEnd(controller, faults, log, tcp=False)
    link = Link(master, is_socket=False)
    sel = selectors.DefaultSelector()
    sel.register(master, selectors.EVENT_READ)
    seen_peer = False
    gone_since = None
    try:
        while link.open and not deadline.passed():
            events = sel.select(min(0.2, deadline.left()))
            if not events:
                continue
            try:
                data = os.read(master, 4096)
            except BlockingIOError:
                continue  # readiness without data, as when the port side changes its settings
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                data = None
            if data is None:
                # no process holds the slave side open
                now = time.monotonic()
                if seen_peer:
                    gone_since = gone_since or now
                    if now - gone_since > args.linger:
                        log.note("peer closed the port")
                        break
                time.sleep(0.02)
                continue
            seen_peer = True
            gone_since = None
            if data and not slave.feed(link, data):
                break
    finally:
        sel.close()
        link.close()
        if args.link and os.path.islink(args.link) and os.readlink(args.link) == path:
            os.unlink(args.link)


def run_slave(args, controller, faults, log, deadline, password):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    listener.listen(5)
    port = listener.getsockname()[1]
    ready("slave", "%s %d" % (args.host, port))
    log.note("slave listening on %s:%d" % (args.host, port))
    slave = SlaveEnd(controller, faults, log, tcp=True, password=password,
                     require_password=args.require_password, caps=slave_caps(args, password))
    sel = selectors.DefaultSelector()
    sel.register(listener, selectors.EVENT_READ)
    sessions = 0
    last_close = None
    try:
        while not deadline.passed():
            if last_close is not None and time.monotonic() - last_close > args.linger:
                log.note("no new connection within %.1f s: ending" % args.linger)
                break
            if args.sessions and sessions >= args.sessions:
                break
            if not sel.select(min(0.2, deadline.left())):
                continue
            conn, peer = listener.accept()
            sessions += 1
            log.note("session %d from %s:%d" % (sessions, peer[0], peer[1]))
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            slave.reset_session()
            serve_stream(Link(conn, is_socket=True), slave, deadline, log)
            last_close = time.monotonic()
    finally:
        sel.close()
        listener.close()


def run_backconnect(args, controller, faults, log, deadline, password):
    caps = slave_caps(args, password)
    station_id = parse_address(args.station_id) if args.station_id else None
    if args.station_name and not station_id:
        caps = (caps | SlaveEnd.CAPS_STATION_NAME) & ~SlaveEnd.CAPS_STATION_ID
    else:
        caps |= SlaveEnd.CAPS_STATION_ID
        station_id = station_id or controller.addresses[0]
    conn = socket.create_connection((args.host, args.port), timeout=max(0.1, deadline.left()))
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    link = Link(conn, is_socket=True)
    ready("backconnect", "%s %d" % (args.host, args.port))
    # With a password it logs on to the server first, so that the server takes the reversal;
    # the session's cipher then covers the options message.
    cipher = None
    if password and args.logon:
        state = Sapphire(password.encode(PASSWORD_ENCODING))
        x = os.urandom(4)
        y = state.encrypt(state.encrypt(x))
        frame = b"<" + escape(b"\x00\x00\xff\x03\x00" + x + y) + b">"
        log.tx(frame, "log-on to the server")
        link.write(frame)
        got = read_frame(conn, deadline, 3.0)
        body = unescape(got[1:-1]) if got and got[:1] == b"=" and got[-1:] == b">" else None
        log.rx(got or b"", "log-on answer")
        if body is None or len(body) != 4:
            result("LOGON refused")
            link.close()
            return 1
        state.decrypt(body)
        cipher = state
        result("LOGON ok")
    options = bytes((0, 0, 255, 1, 0, args.reverse_options & 0xFF, 0))
    request = b"<" + escape(cipher.encrypt(options) if cipher else options) + b">"
    log.tx(request, "options: reverse the connection")
    link.write(request)
    behind = bytearray()
    reply = read_frame(conn, deadline, 3.0, behind)
    log.rx(reply or b"", "options answer")
    if reply != b"=>":
        log.note("the server did not take the options: ending")
        result("OPTIONS refused")
        link.close()
        return 1
    result("OPTIONS ok")
    slave = SlaveEnd(controller, faults, log, tcp=True, password=password,
                     require_password=args.require_password, caps=caps,
                     station_id=station_id, station_name=args.station_name)
    if behind and not slave.feed(link, bytes(behind)):
        link.close()
        return 0
    serve_stream(link, slave, deadline, log)
    return 0


def read_frame(conn, deadline, seconds, rest=None):
    """Bytes up to and with the next ">"; None when nothing came. Bytes behind the frame go
    to rest (a bytearray) when given, so that a frame sent right behind is not lost."""
    end = min(deadline.end, time.monotonic() + seconds)
    data = bytearray()
    while FRAME_END not in data:
        left = end - time.monotonic()
        if left <= 0:
            break
        conn.settimeout(left)
        try:
            piece = conn.recv(4096)
        except socket.timeout:
            continue
        except ConnectionError:
            piece = b""
        if not piece:
            break
        data += piece
    if not data:
        return None
    cut = data.find(FRAME_END) + 1 or len(data)
    if rest is not None:
        rest += data[cut:]
    return bytes(data[:cut])


def run_master(args, log, deadline, password):
    conn = socket.create_connection((args.host, args.port), timeout=max(0.1, deadline.left()))
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    ready("master", "%s %d" % (args.host, args.port))
    cipher = None
    status = 0

    def exchange(frame, note):
        log.tx(frame, note)
        conn.sendall(frame)
        got = read_frame(conn, deadline, args.reply_timeout)
        log.rx(got or b"", "answer" if got else "no answer")
        return got

    try:
        if args.probe:
            got = exchange(b"<" + escape(b"\x00\x00\xff\x00\x00") + b">", "probe")
            if got is None:
                result("CLOSED")
                return 1
            body = unescape(got[1:-1]) if got[:1] == b"=" and got[-1:] == b">" else None
            if body is None or len(body) != 2:
                result("CAPS ?", got.hex())
            else:
                result("CAPS 0x%04x" % (body[0] | body[1] << 8))
        if args.options is not None:
            got = exchange(b"<" + escape(bytes((0, 0, 255, 1, 0, args.options & 0xFF, 0))) + b">",
                           "options")
            result("OPTIONS", "ok" if got == b"=>" else "refused")
        if password:
            state = Sapphire(password.encode(PASSWORD_ENCODING))
            x = os.urandom(4)
            y = state.encrypt(state.encrypt(x))
            got = exchange(b"<" + escape(b"\x00\x00\xff\x03\x00" + x + y) + b">", "log-on")
            body = unescape(got[1:-1]) if got and got[:1] == b"=" and got[-1:] == b">" else None
            if body is not None and len(body) == 4:
                state.decrypt(body)
                cipher = state
                result("LOGON ok")
            else:
                result("LOGON refused", body.hex() if body else "")
                status = 1
        if args.ask_cipher:
            query = b"\x00\x00\xff\x04\x00"
            if cipher is not None:
                query = cipher.encrypt(query)
            got = exchange(b"<" + escape(query) + b">", "cipher query")
            body = unescape(got[1:-1]) if got else None
            if body is not None and cipher is not None:
                body = cipher.decrypt(body)
            result("CIPHER", body.hex() if body else "?")
        for text in args.request:
            msg = bytes.fromhex(text.replace(":", " ").replace(",", " "))
            body = msg + bytes((check_byte(msg),))
            if cipher is not None:
                body = cipher.encrypt(body)
            got = exchange(b"<" + escape(body) + b">", "request " + msg.hex(" "))
            if got is None:
                result("NOANSWER")
                status = 1
                continue
            if got[:1] != b"=" or got[-1:] != b">":
                result("BADANSWER", got.hex())
                status = 1
                continue
            answer = unescape(got[1:-1])
            if answer is None:
                result("BADANSWER", got.hex())
                status = 1
                continue
            if cipher is not None:
                answer = cipher.decrypt(answer)
            result("ANSWER", answer.hex())
    finally:
        conn.close()
    return status


# ----------------------------------------------------------------------------------------
# A Hayes modem on a simulated serial port, and the station master behind it.
#
# The port end of the system's simulated serial line connects to a Unix socket; every frame is
# a type byte, a 16-bit length (low byte first) and the payload: type 0 line bytes, type 1 one
# byte of lines (from the port DTR 0x01, RTS 0x02, break 0x04; to the port CTS 0x10, DSR 0x20,
# ring 0x40, carrier 0x80), type 2 the welcome byte (1: the port is taken).

SIM_DATA, SIM_LINES, SIM_WELCOME = 0, 1, 2
PORT_DTR = 0x01
LINE_CTS, LINE_DSR, LINE_RING, LINE_RLSD = 0x10, 0x20, 0x40, 0x80

STATION_MASTER = (254, 30)


class StationMaster(Controller):
    """The answering station: the caller's password goes to the text of segment 0; cell 17
    of package 192 reads true once it matched. For calls the station places itself, cells 0
    and 1 of the system segment hold its own PLA and ELA and segment 0 the password it sends."""

    def __init__(self, addresses, password, log=None):
        super().__init__(list(addresses) + [STATION_MASTER], log=log)
        self.password = password
        self.texts[0] = password.encode("latin-1")
        self.cells[(192, 17)] = 0
        self.open_gate = False  # the controllers behind it answer once the caller logged on

    def answers(self, pla, ela):
        if (pla, ela) == STATION_MASTER:
            return True
        return self.open_gate and super().answers(pla, ela)

    def reset_call(self, incoming):
        self.cells[(192, 17)] = 0
        self.open_gate = incoming

    def _access(self, form, is_write, vtype, seg, index, value):
        reply = super()._access(form, is_write, vtype, seg, index, value)
        if is_write and form == "none" and seg == 0:
            ok = bytes(value).decode("latin-1").lower() == self.password.lower()
            self.cells[(192, 17)] = 1 if ok else 0
            self.open_gate = ok
            self.log("station: password %s" % ("accepted" if ok else "refused"))
        return reply


class SimSerialLink:
    """The peer end of one simulated port connection."""

    def __init__(self, conn):
        self.conn = conn
        self.conn.setblocking(False)
        self.pending = bytearray()
        self.dtr = False
        self.lines = 0
        self.open = True
        self.frame(SIM_WELCOME, b"\x01")

    def frame(self, kind, payload):
        data = bytes((kind, len(payload) & 0xFF, len(payload) >> 8)) + bytes(payload)
        view = memoryview(data)
        while view and self.open:
            try:
                n = self.conn.send(view)
            except BlockingIOError:
                time.sleep(0.001)
                continue
            except OSError:
                self.open = False
                return
            view = view[n:]

    def write(self, data):
        for i in range(0, len(data), 4096):
            self.frame(SIM_DATA, data[i:i + 4096])

    def set_lines(self, bits):
        self.lines = bits
        self.frame(SIM_LINES, bytes((bits,)))

    def read(self):
        """[(kind, payload)] of what arrived; None when the port went."""
        try:
            got = self.conn.recv(4096)
        except BlockingIOError:
            return []
        except OSError:
            got = b""
        if not got:
            self.open = False
            return None
        self.pending += got
        out = []
        while len(self.pending) >= 3:
            n = self.pending[1] | (self.pending[2] << 8)
            if len(self.pending) < 3 + n:
                break
            out.append((self.pending[0], bytes(self.pending[3:3 + n])))
            del self.pending[:3 + n]
        return out

    def close(self):
        if self.open:
            self.open = False
        try:
            self.conn.close()
        except OSError:
            pass


class HayesModem:
    """Command mode (AT lines ending in CR), data mode (bytes to the station behind the
    carrier), the escape "+++" between guard times, hang-up by ATH or by dropping DTR, and
    rings of an incoming call. Times are multiplied by the time scale."""

    def __init__(self, args, station, faults, log):
        self.args, self.log = args, log
        self.scale = args.time_scale
        self.station = SlaveEnd(station, faults, log, tcp=False)
        self.station_ctrl = station
        self.reset()

    def reset(self):
        self.data_mode = False
        self.carrier = False
        self.command = bytearray()
        self.last_rx = time.monotonic()
        self.plus = 0
        self.plus_at = 0.0
        self.ringing = False
        self.rings = 0
        self.next_ring = None
        self.dial_due = None
        self.dialled = None
        self.drop_due = None

    def event(self, *words):
        result("EVENT", *[str(w) for w in words])
        self.log.note("modem: " + " ".join(str(w) for w in words))

    def lines(self, link):
        bits = LINE_CTS | LINE_DSR
        if self.carrier:
            bits |= LINE_RLSD
        if self.ringing:
            bits |= LINE_RING
        if bits != link.lines:
            link.set_lines(bits)

    def reply(self, link, text):
        link.write(("\r\n%s\r\n" % text).encode("latin-1"))

    def hang_up(self, link, why):
        if self.carrier:
            self.event("HANGUP", why)
        self.carrier = False
        self.data_mode = False
        self.station.reset_session()
        self.lines(link)

    def connect(self, link, incoming=False):
        self.station_ctrl.reset_call(incoming)
        self.carrier = True
        self.ringing = False
        if incoming:
            self.next_ring = None  # the caller got through
        self.data_mode = True
        self.reply(link, "CONNECT %d" % self.args.connect_rate)
        self.lines(link)
        self.event("CONNECT")
        if self.args.drop_carrier_after is not None:
            self.drop_due = time.monotonic() + self.args.drop_carrier_after * self.scale

    def on_command(self, link, line):
        text = line.decode("latin-1").strip().upper()
        if not text:
            return
        at = text.rfind("AT")
        if at > 0:
            text = text[at:]  # what came before the command is noise of the line
        self.event("COMMAND", text.replace(" ", "_"))
        if not text.startswith("AT"):
            self.reply(link, "ERROR")
            return
        body = text[2:]
        if body.startswith("D"):
            number = body[1:].lstrip("TP")
            self.dialled = number
            self.event("DIAL", number)
            self.dial_due = time.monotonic() + self.args.connect_delay * self.scale
            return
        if body.startswith("H"):
            self.hang_up(link, "ATH")
        elif body.startswith("A"):
            if self.args.ignore_answer:
                self.next_ring = None  # the caller gives up; no answer to the modem's command
                return
            if self.ringing:
                self.connect(link, incoming=True)
                return
            self.reply(link, "NO CARRIER")
            return
        self.reply(link, "OK")

    def on_data(self, link, data):
        now = time.monotonic()
        # Half the usual guard time of a second: the caller waits a little longer, and a scaled
        # guard of a few milliseconds must not hang on how late this loop got to the bytes.
        guard = 0.5 * self.scale
        if self.data_mode:
            # "+++" and then a command: the caller kept its guard time though this loop, late on a
            # loaded machine, may read the command before its tick or with the pluses in one piece.
            pluses = len(data) - len(data.lstrip(b"+"))
            if self.plus + pluses == 3 and data[pluses:pluses + 2].upper() == b"AT" and \
                    (self.plus > 0 or now - self.last_rx >= guard):
                self.escape(link)
                data = data[pluses:]
            elif data == b"+" * len(data) and self.plus + len(data) <= 3 and \
                    (self.plus > 0 or now - self.last_rx >= guard):
                self.plus += len(data)
                self.plus_at = now
                self.last_rx = now
                return
            if self.plus:
                self.station.feed(link, b"+" * self.plus)
                self.plus = 0
            if self.data_mode:
                self.last_rx = now
                self.station.feed(link, data)
                return
        self.last_rx = now
        for b in data:
            if b in (0x0D, 0x0A):
                if b == 0x0D:
                    self.on_command(link, bytes(self.command))
                self.command.clear()
            else:
                self.command.append(b)

    def escape(self, link):
        self.plus = 0
        self.data_mode = False
        self.event("ESCAPE")
        self.reply(link, "OK")

    def tick(self, link):
        now = time.monotonic()
        if self.plus == 3 and now - self.plus_at >= 0.5 * self.scale:
            self.escape(link)
        if self.dial_due is not None and now >= self.dial_due:
            self.dial_due = None
            if self.dialled in self.args.busy:
                self.reply(link, "BUSY")
                self.event("BUSY", self.dialled)
            else:
                self.connect(link)
        if self.drop_due is not None and now >= self.drop_due:
            self.drop_due = None
            if self.carrier:
                self.hang_up(link, "DROP")
                self.reply(link, "NO CARRIER")
        if self.next_ring is not None and now >= self.next_ring and not self.carrier:
            self.ringing = True
            self.rings += 1
            self.lines(link)
            self.reply(link, "RING")
            self.event("RING", self.rings)
            self.next_ring = now + 3.0 * self.scale if self.rings < 8 else None
            if self.next_ring is None:
                self.ringing = False
                self.lines(link)

    def on_lines(self, link, bits):
        dtr = bool(bits & PORT_DTR)
        if link.dtr and not dtr:
            self.event("DTR", "off")
            self.hang_up(link, "DTR")
            self.command.clear()
        elif dtr and not link.dtr:
            self.event("DTR", "on")
        link.dtr = dtr


def run_modem(args, station, faults, log, deadline):
    path = args.socket
    if os.path.exists(path):
        os.unlink(path)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    listener.listen(2)
    listener.setblocking(False)
    ready("modem", path)
    modem = HayesModem(args, station, faults, log)
    sel = selectors.DefaultSelector()
    sel.register(listener, selectors.EVENT_READ, "listen")
    link = None
    ring_at = time.monotonic() + args.ring_after * args.time_scale if args.ring_after is not None else None
    served = 0
    try:
        while not deadline.passed():
            for key, _ in sel.select(min(0.01, deadline.left())):
                if key.data == "listen":
                    conn, _ = listener.accept()
                    if link is not None and link.open:
                        conn.close()
                        continue
                    link = SimSerialLink(conn)
                    modem.reset()
                    modem.next_ring = ring_at
                    modem.lines(link)
                    sel.register(conn, selectors.EVENT_READ, "port")
                    log.note("modem: port connected")
                    continue
                frames = link.read()
                if frames is None:
                    sel.unregister(link.conn)
                    link.close()
                    log.note("modem: port closed")
                    served += 1
                    if args.sessions and served >= args.sessions:
                        return
                    continue
                for kind, payload in frames:
                    if kind == SIM_DATA:
                        modem.on_data(link, payload)
                    elif kind == SIM_LINES and payload:
                        modem.on_lines(link, payload[0])
            if link is not None and link.open:
                modem.tick(link)
    finally:
        sel.close()
        if link is not None:
            link.close()
        listener.close()
        if os.path.exists(path):
            os.unlink(path)


# ----------------------------------------------------------------------------------------
# Command line.

def ready(role, where):
    print("READY %s %s" % (role, where), flush=True)


def result(*words):
    print(" ".join(w for w in words if w != ""), flush=True)


def parse_address(text):
    pla, _, ela = text.partition(":")
    pla, ela = int(pla, 0), int(ela, 0)
    if not (0 <= pla <= 255 and 0 <= ela <= 255):
        raise ValueError("address %r out of range" % text)
    return pla, ela


def slave_caps(args, password):
    if args.caps is not None:
        return args.caps
    caps = SlaveEnd.CAPS_CONTROL | SlaveEnd.CAPS_EXT_ERRORS
    if password:
        caps |= SlaveEnd.CAPS_CIPHER
        if args.require_password:
            caps |= SlaveEnd.CAPS_CIPHER_REQUIRED
    return caps


def read_password(args):
    """The password from the environment or a file; None for none. Its key bytes are the
    narrow text of the system (Windows-1252), at most 255 of them."""
    value = None
    if args.password_env:
        value = os.environ.get(args.password_env)
        if value is None:
            raise SystemExit("vekline_sim: environment variable %s is not set" % args.password_env)
    elif args.password_file:
        with open(args.password_file, encoding="utf-8") as f:
            value = f.readline().rstrip("\r\n")
    if not value:
        return None
    try:
        key = value.encode(PASSWORD_ENCODING)
    except UnicodeEncodeError:
        raise SystemExit("vekline_sim: the password has characters outside Windows-1252")
    if len(key) > 255:
        raise SystemExit("vekline_sim: the password is longer than 255 bytes")
    return value


EXAMPLE = """\
ready line (stdout, first line): READY <role> <where>
  serial: READY serial /dev/pts/N          slave: READY slave 127.0.0.1 PORT
  backconnect: READY backconnect 127.0.0.1 PORT   master: READY master 127.0.0.1 PORT
the master then prints one line per step: CAPS 0x001c, OPTIONS ok, LOGON ok|refused,
CIPHER <hex>, and per request ANSWER <hex of the answer bytes, check byte included>
(ANSWER alone for "=>"), NOANSWER or BADANSWER <hex>.

example: a TCP slave 1:2 with a required password and a late poll, and a master:
  VEKSIM_PW=secret vekline_sim.py slave --address 1:2 --password-env VEKSIM_PW \\
      --require-password --fault 152:late:200 --log /tmp/slave.log
  -> READY slave 127.0.0.1 40123
  VEKSIM_PW=secret vekline_sim.py master --port 40123 --password-env VEKSIM_PW \\
      --request 010298 --request 010207f100
      (PLA ELA command data in hex, without the check byte: a poll, a byte read)
  a serial controller: vekline_sim.py serial --address 3:1 --time-limit 20
  a modem at 1/100 of its times: vekline_sim.py modem --socket /tmp/m.sock --address 3:1 \
      --time-scale 0.01 --busy 555
"""


def build_parser():
    p = argparse.ArgumentParser(
        prog="vekline_sim.py",
        description="VEKline controller simulator for tests (serial on a pty, TCP slave, "
                    "back-connect slave, TCP master). Ends by itself when its peer goes away "
                    "or the time limit passes.",
        epilog=FAULT_HELP + "\n" + EXAMPLE,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("role", choices=("serial", "slave", "backconnect", "master", "modem"))
    p.add_argument("--address", action="append", default=[], metavar="PLA:ELA",
                   help="an address the controller answers (repeatable; default 1:2); "
                        "255:30 and 255:31 are always answered")
    p.add_argument("--host", default="127.0.0.1",
                   help="loopback address to listen on or connect to (default 127.0.0.1)")
    p.add_argument("--port", type=int, default=0,
                   help="slave: port to listen on (0: any free port, printed); "
                        "master and backconnect: the server's incoming port")
    p.add_argument("--password-env", metavar="VAR",
                   help="take the password from this environment variable")
    p.add_argument("--password-file", metavar="PATH",
                   help="take the password from the first line of this file")
    p.add_argument("--require-password", action="store_true",
                   help="slave: refuse frames (answer 28) until the master has logged on")
    p.add_argument("--caps", type=lambda s: int(s, 0), metavar="WORD",
                   help="slave: capability word answered to the probe (default 0x0c, "
                        "+0x10 with a password, +0x200 when it is required)")
    p.add_argument("--station-id", metavar="PLA:ELA",
                   help="backconnect: station id (default the first address)")
    p.add_argument("--station-name", metavar="NAME",
                   help="backconnect: identify by this station name instead of an id")
    p.add_argument("--logon", action=argparse.BooleanOptionalAction, default=True,
                   help="backconnect: log on to the server with the password before reversing "
                        "(default on; without a password there is no log-on)")
    p.add_argument("--reverse-options", type=lambda s: int(s, 0), default=2, metavar="F",
                   help="backconnect: option byte sent to reverse the connection (default 2)")
    p.add_argument("--fault", action="append", default=[], metavar="CMD:KIND[:ARG][@TIMES]",
                   help="a fault for a command byte (repeatable; see below)")
    p.add_argument("--cell", action="append", default=[], metavar="SEG:INDEX=VALUE",
                   help="set a cell of the model (integer or real value)")
    p.add_argument("--text", action="append", default=[], metavar="SEG=TEXT",
                   help="set the text of a segment (read with the segment-only form)")
    p.add_argument("--task", action="append", default=[], metavar="N[:PAGES]",
                   help="a task already loaded, defined and running (PAGES pages of zeros, default 1)")
    p.add_argument("--busy-task", action="append", default=[], metavar="N=COUNT",
                   help="task N answers its next COUNT removals (145) with module error 13")
    p.add_argument("--package", action="append", default=[], metavar="N=PAGES",
                   help="a data package already in the controller (PAGES pages of zeros)")
    p.add_argument("--upgrade-answer", type=int, default=1, metavar="CODE",
                   help="VEKreal upgrade: the feedback (cell 241:27) to command 1 (106: not supported)")
    p.add_argument("--upgrade-final", type=int, default=0, metavar="CODE",
                   help="VEKreal upgrade: the feedback after command 3 (0: upgraded)")
    p.add_argument("--upgrade-busy", type=int, default=0, metavar="READS",
                   help="VEKreal upgrade: feedback reads that fail after command 3")
    p.add_argument("--ident", default="SIMC 43-2  ",
                   help="the 11 identification characters (default 'SIMC 43-2  ')")
    p.add_argument("--request", action="append", default=[], metavar="HEX",
                   help="master: a request message in hex (PLA ELA command data), repeatable")
    p.add_argument("--probe", action=argparse.BooleanOptionalAction, default=True,
                   help="master: probe the server's capabilities first (default on)")
    p.add_argument("--options", type=lambda s: int(s, 0), metavar="F",
                   help="master: send the options message with this option byte")
    p.add_argument("--ask-cipher", action="store_true", help="master: ask whether the cipher is on")
    p.add_argument("--reply-timeout", type=float, default=5.0,
                   help="master: seconds to wait for each answer (default 5)")
    p.add_argument("--link", metavar="PATH", help="serial: also make this symlink to the pty")
    p.add_argument("--log", metavar="PATH", help="frame log file (default standard error)")
    p.add_argument("--time-limit", type=float, default=60.0,
                   help="seconds after which the simulator ends whatever happens (default 60)")
    p.add_argument("--linger", type=float, default=2.0,
                   help="seconds to wait for a peer that went away to come back (default 2)")
    p.add_argument("--sessions", type=int, default=0,
                   help="slave: end after this many sessions (default 0: no limit)")
    p.add_argument("--socket", metavar="PATH",
                   help="modem: the Unix socket the port opens as its device (a simulated port)")
    p.add_argument("--station-password", default="qzw",
                   help="modem: the password the station master takes (default qzw)")
    p.add_argument("--time-scale", type=float, default=1.0, metavar="F",
                   help="modem: factor of its times (guard times, connect delay, rings)")
    p.add_argument("--connect-delay", type=float, default=2.0, metavar="S",
                   help="modem: seconds from the dial command to CONNECT (default 2)")
    p.add_argument("--connect-rate", type=int, default=9600,
                   help="modem: the rate the CONNECT answer names (default 9600)")
    p.add_argument("--busy", action="append", default=[], metavar="NUMBER",
                   help="modem: a number that answers BUSY (repeatable)")
    p.add_argument("--ring-after", type=float, metavar="S",
                   help="modem: an incoming call rings this many seconds after the port opens")
    p.add_argument("--ignore-answer", action="store_true",
                   help="modem: ATA gets no answer and the caller does not come through")
    p.add_argument("--model", choices=("plain", "halda"), default="plain",
                   help="halda: a Halda room controller at the first address, with the variables of "
                        "the program library's table (see --halda-table)")
    p.add_argument("--halda-table", default=HALDA_TABLE, metavar="PATH",
                   help="halda: the program library's variable table (default the source tree's)")
    p.add_argument("--model-key", default="",
                   help="halda: the model key of its module folder; 6150 makes 255:1 its default "
                        "address after a cold start (else 254:30)")
    p.add_argument("--public-ela", default="30,31", metavar="LIST",
                   help="halda: the ELAs of 255 it answers (default 30,31; empty: none)")
    p.add_argument("--drift", action="append", default=[], metavar="NAME=STEP",
                   help="halda: the variable NAME moves by STEP at each read and is back at its table "
                        "value after ten reads (repeatable; HaldaRoomTemp drifts by 0.1 unless given)")
    p.add_argument("--drop-carrier-after", type=float, metavar="S",
                   help="modem: the carrier drops this many seconds after each CONNECT")
    return p


def is_loopback(host):
    try:
        infos = socket.getaddrinfo(host, None)
    except socket.gaierror:
        return False
    for info in infos:
        addr = info[4][0]
        if not (addr.startswith("127.") or addr == "::1"):
            return False
    return bool(infos)


def main(argv=None):
    args = build_parser().parse_args(argv)
    if args.role != "serial" and not is_loopback(args.host):
        raise SystemExit("vekline_sim: %s is not a loopback address" % args.host)
    if args.role in ("master", "backconnect") and not args.port:
        raise SystemExit("vekline_sim: %s needs --port of the server" % args.role)
    try:
        faults = [Fault(spec) for spec in args.fault]
        addresses = [parse_address(a) for a in args.address] or [(1, 2)]
    except ValueError as e:
        raise SystemExit("vekline_sim: %s" % e)
    password = read_password(args)
    log = FrameLog(args.log)
    deadline = Deadline(args.time_limit)
    if args.model == "halda":
        try:
            table = read_halda_table(args.halda_table)
            public = [int(e) for e in args.public_ela.split(",") if e.strip()]
        except (OSError, ValueError) as e:
            raise SystemExit("vekline_sim: the Halda table: %s" % e)
        try:
            drifts = []
            for spec in args.drift:
                name, sep, step = spec.partition("=")
                if not sep:
                    raise ValueError("--drift needs NAME=STEP, not %s" % spec)
                drifts.append((name, float(step)))
            controller = HaldaController(addresses[0], table, args.model_key, public, log=log.note,
                                         drifts=drifts)
        except ValueError as e:
            raise SystemExit("vekline_sim: %s" % e)
    else:
        controller = Controller(addresses, ident=args.ident.encode("latin-1"), log=log.note)
    controller.upgrade_answer1 = args.upgrade_answer
    controller.upgrade_final = args.upgrade_final
    controller.upgrade_busy = args.upgrade_busy
    for spec in args.cell:
        where, _, value = spec.partition("=")
        seg, _, index = where.partition(":")
        number = float(value) if "." in value else int(value, 0)
        controller.set_cell(int(seg, 0), int(index, 0), number)
    for spec in args.text:
        seg, _, text = spec.partition("=")
        controller.texts[int(seg, 0)] = text.encode("latin-1")
    try:
        for spec in args.task:
            number, _, pages = spec.partition(":")
            controller.tasks[int(number, 0)] = Task(int(pages, 0) if pages else 1)
        for spec in args.busy_task:
            number, _, count = spec.partition("=")
            controller.tasks.setdefault(int(number, 0), Task(1)).busy = int(count, 0)
        for spec in args.package:
            number, _, pages = spec.partition("=")
            controller.packages[int(number, 0)] = [bytes(PAGE_SIZE) for _ in range(max(int(pages, 0), 1))]
    except ValueError as e:
        raise SystemExit("vekline_sim: %s" % e)
    try:
        if args.role == "serial":
            run_serial(args, controller, faults, log, deadline)
            return 0
        if args.role == "slave":
            run_slave(args, controller, faults, log, deadline, password)
            return 0
        if args.role == "modem":
            if not args.socket:
                raise SystemExit("vekline_sim: modem needs --socket")
            station = StationMaster(addresses, args.station_password, log=log.note)
            for spec in args.cell:
                where, _, value = spec.partition("=")
                seg, _, index = where.partition(":")
                station.set_cell(int(seg, 0), int(index, 0), float(value) if "." in value else int(value, 0))
            run_modem(args, station, faults, log, deadline)
            return 0
        if args.role == "backconnect":
            return run_backconnect(args, controller, faults, log, deadline, password)
        return run_master(args, log, deadline, password)
    except (ConnectionError, socket.timeout) as e:
        log.note("connection failed: %s" % e)
        return 1
    finally:
        if deadline.passed():
            log.note("time limit passed")


if __name__ == "__main__":
    sys.exit(main())
