#!/usr/bin/env python3
"""A simulator of the TCP/IP option boards and ports, for the tests of TN471xNet.

One process plays the boards a JSON file (or text) describes, on UDP and TCP of one port on one
address (default 127.0.0.1 and the port of VEK_BOARD_PORT, else 26487; 0 picks a free one). It
prints "READY <port>", then one JSON line for every request it decoded, and ends by itself: when
its standard input closes, after --sessions TCP sessions, or after --time-limit seconds.

It is written apart from the component: its Sapphire II and CRC-32 are its own.

  board_sim.py serve --config boards.json --port 0
  board_sim.py frame --key KEY --encode 0000        # a frame as hex
  board_sim.py frame --key KEY --decode <hex>       # its payload as hex, or REJECTED
  board_sim.py crc 313233343536373839               # CRC-32 of the bytes, as 8 hex digits
  board_sim.py seeds DIR                            # fuzz seeds: frames, TCP answers, replies, image files

A board of the configuration:
  {"generation": 2, "mac": "001122334455", "items": "<hex item list>", "password": "",
   "udp_key": "board" | "password" | "both", "wink": "<hex reply>", "erase": "<hex reply>",
   "tcp": {"nonce": "<4 bytes hex>", "codes": {"640": {"status": 0, "text": ""},
           "712": {"model": "<20 bytes hex>"}, "128": {"status": 1, "text": "bad block"}}},
   "faults": {"close_before_nonce": n, "short_nonce": n, "split": true, "two_in_one": true,
              "total_above": true, "malformed_last_item": true, "silent": [codes],
              "delay_ms": 0, "one_byte": [codes]}}
First generation ("generation": 1) answers 00 00 with 00 01 and its record ("record": hex, or
the fields "ip", "mask", "gateway", "dns", "pla", "ela", "serial", "name"); 00 02 changes the
record, with "%PLA%" and "%ELA%" of the name baked ("keep_name": true keeps the old name,
"silent_after_change": true answers no search after a change). Its TCP answers come from "tcp" as
above; "refuse_tcp": true on the first board refuses every TCP connection.
A fault counted n applies to the first n TCP sessions. A configuration with passwords is better
given on standard input (--config -) than on the command line, where every user sees it.
"""

import argparse
import json
import os
import select
import socket
import struct
import sys
import time

BOARD_KEY = "Tn471xBoardLink2004!"
SHORT_HEADER = 8
LONG_HEADER = 12
LONGEST_SHORT = 256
FIRST_LONG_PAYLOAD = 249
MAX_TOTAL = 1000000
MODEL_ANSWER = 0x71C8


# ---- Sapphire II, after the published algorithm ----

class Sapphire:
    def __init__(self, key):
        key = bytes(key)
        self.cards = list(range(256))
        keysize = len(key) & 0xFF
        rsum = 0
        keypos = 0
        if keysize:
            for i in range(255, -1, -1):
                toswap, rsum, keypos = self._keyrand(i, key, keysize, rsum, keypos)
                self.cards[i], self.cards[toswap] = self.cards[toswap], self.cards[i]
        c = self.cards
        self.rotor = c[1]
        self.ratchet = c[3]
        self.avalanche = c[5]
        self.last_plain = c[7]
        self.last_cipher = c[rsum]

    def _keyrand(self, limit, key, keysize, rsum, keypos):
        if not limit:
            return 0, rsum, keypos
        retry = 0
        mask = 1
        while mask < limit:
            mask = (mask << 1) + 1
        while True:
            rsum = (self.cards[rsum] + key[keypos]) & 0xFF
            keypos += 1
            if keypos >= keysize:
                keypos = 0
                rsum = (rsum + keysize) & 0xFF
            u = mask & rsum
            retry += 1
            if retry > 11:
                u %= limit
            if u <= limit:
                return u, rsum, keypos

    def _shuffle(self):
        c = self.cards
        self.ratchet = (self.ratchet + c[self.rotor]) & 0xFF
        self.rotor = (self.rotor + 1) & 0xFF
        swaptemp = c[self.last_cipher]
        c[self.last_cipher] = c[self.ratchet]
        c[self.ratchet] = c[self.last_plain]
        c[self.last_plain] = c[self.rotor]
        c[self.rotor] = swaptemp
        self.avalanche = (self.avalanche + c[swaptemp]) & 0xFF
        return (c[(c[self.ratchet] + c[self.rotor]) & 0xFF]
                ^ c[c[(c[self.last_plain] + c[self.last_cipher] + c[self.avalanche]) & 0xFF]])

    def encrypt(self, data):
        out = bytearray()
        for b in data:
            self.last_cipher = b ^ self._shuffle()
            self.last_plain = b
            out.append(self.last_cipher)
        return bytes(out)

    def decrypt(self, data):
        out = bytearray()
        for b in data:
            self.last_plain = b ^ self._shuffle()
            self.last_cipher = b
            out.append(self.last_plain)
        return bytes(out)


# ---- CRC-32 (reflected 0xEDB88320, initial all ones, final complement) ----

_CRC_TABLE = []
for _n in range(256):
    _c = _n
    for _ in range(8):
        _c = (_c >> 1) ^ 0xEDB88320 if _c & 1 else _c >> 1
    _CRC_TABLE.append(_c)


def crc32(data, crc=0):
    crc ^= 0xFFFFFFFF
    for b in data:
        crc = _CRC_TABLE[(crc ^ b) & 0xFF] ^ (crc >> 8)
    return crc ^ 0xFFFFFFFF


# ---- frames ----

def frame_plain(payload):
    """The plaintext frame of a payload: short or long header, then the payload."""
    payload = bytes(payload)
    if len(payload) < FIRST_LONG_PAYLOAD:
        rest = struct.pack("<I", SHORT_HEADER + len(payload))
    else:
        rest = struct.pack("<II", LONG_HEADER + len(payload), crc32(payload[:100]))
    return struct.pack("<I", crc32(rest + payload)) + rest + payload


def encode_frame(payload, key):
    return Sapphire(key.encode("latin-1")).encrypt(frame_plain(payload))


def decode_frame(data, key):
    """The payload of one datagram, or None."""
    n = len(data)
    if n < SHORT_HEADER:
        return None
    plain = Sapphire(key.encode("latin-1")).decrypt(data)
    if struct.unpack_from("<I", plain, 4)[0] != n:
        return None
    if crc32(plain[4:]) != struct.unpack_from("<I", plain, 0)[0]:
        return None
    if n <= LONGEST_SHORT:
        return plain[SHORT_HEADER:]
    if crc32(plain[12:112]) != struct.unpack_from("<I", plain, 8)[0]:
        return None
    return plain[LONG_HEADER:]


# ---- the boards ----

def log(event):
    sys.stdout.write(json.dumps(event, sort_keys=True) + "\n")
    sys.stdout.flush()


def ip_bytes(text):
    return socket.inet_aton(text or "0.0.0.0")


class Board:
    def __init__(self, described):
        self.described = described
        self.generation = int(described.get("generation", 2))
        self.mac = bytes.fromhex(described.get("mac", "001122334455"))
        self.password = described.get("password", "")
        self.faults = described.get("faults", {})
        self.tcp = described.get("tcp", {})
        self.record = self._first_record() if self.generation == 1 else None
        self.changed = False

    def _first_record(self):
        s = self.described
        if "record" in s:
            return bytearray(bytes.fromhex(s["record"]))
        name = s.get("name", "tarn.local").encode("latin-1")
        r = bytearray(b"\x00\x01" + self.mac)
        r += ip_bytes(s.get("ip", "127.0.0.1")) + ip_bytes(s.get("mask", "255.0.0.0"))
        r += ip_bytes(s.get("gateway", "0.0.0.0")) + ip_bytes(s.get("dns", "0.0.0.0"))
        r += bytes([int(s.get("pla", 1)) & 0xFF, int(s.get("ela", 1)) & 0xFF, 0, 0])
        r += struct.pack("<f", float(s.get("serial", 1234.0))) + b"\x00" * 4 + name + b"\x00"
        return r

    def keys(self):
        which = self.described.get("udp_key", "board")
        if which == "password":
            return [self.password]
        if which == "both":
            return [BOARD_KEY, self.password]
        return [BOARD_KEY]

    def items(self):
        items = bytes.fromhex(self.described.get("items", "0106" + self.mac.hex()))
        if self.faults.get("malformed_last_item"):
            items += b"\x09\x20\x01"
        return items

    def udp_answers(self, payload):
        """The payloads this board answers a request with."""
        code = payload[:2]
        if self.generation == 1:
            if code == b"\x00\x00":
                if self.changed and self.described.get("silent_after_change"):
                    return []
                return [bytes(self.record)]
            if code == b"\x00\x02" and len(payload) > 37:
                self._take_change(payload)
            return []
        if code == b"\x00\x00":
            return [b"\x00\x03" + self.items()]
        if code == b"\x00\x07":
            return [b"\x00\x08" + self.items()]
        if code == b"\x00\x04":
            return [bytes.fromhex(self.described.get("identify", "0004"))] if payload[2:8] == self.mac else []
        if code == b"\x00\x05":
            return [bytes.fromhex(self.described["wink"])] if "wink" in self.described else []
        if code == b"\x00\x06":
            return [bytes.fromhex(self.described["erase"])] if "erase" in self.described else []
        return []

    def _take_change(self, payload):
        if payload[2:8] != self.mac:
            return
        self.changed = True
        end = payload.find(b"\x00", 36)
        name = payload[36:end if end >= 0 else len(payload)].decode("latin-1")
        name = name.replace("%PLA%", str(payload[24])).replace("%ELA%", str(payload[25]))
        if self.described.get("keep_name"):
            old = self.record.find(b"\x00", 36)
            name = self.record[36:old if old >= 0 else len(self.record)].decode("latin-1")
        self.record = bytearray(b"\x00\x01" + payload[2:36] + name.encode("latin-1") + b"\x00")

    def tcp_key(self, board_nonce, client_nonce):
        text = self.password if self.password else BOARD_KEY
        return board_nonce + client_nonce + text.encode("latin-1")

    def answer(self, code):
        """The answer payload to a TCP command, or None for silence."""
        if code in self.faults.get("silent", []):
            return None
        if code in self.faults.get("one_byte", []):
            return b"\x00"
        c = self.tcp.get("codes", {}).get(str(code), {})
        if "payload" in c:
            return bytes.fromhex(c["payload"])
        if "model" in c:
            return struct.pack("<H", MODEL_ANSWER) + bytes.fromhex(c["model"])
        return struct.pack("<H", int(c.get("status", 0)) & 0xFFFF) + c.get("text", "").encode("latin-1")


class Session:
    """One TCP session: the nonces, both cipher streams, the frame parser."""

    def __init__(self, sim, conn, board, number):
        self.sim, self.conn, self.board, self.number = sim, conn, board, number
        self.state = "nonce"
        self.inbox = b""
        self.plain = b""
        self.held = b""
        self.receive = self.send_cipher = None

    def fault(self, name):
        n = self.board.faults.get(name, 0)
        return n is True or (isinstance(n, int) and not isinstance(n, bool) and self.number < n)

    def start(self):
        if self.fault("close_before_nonce"):
            log({"event": "closed_before_nonce", "session": self.number})
            return False
        return True

    def feed(self, data):
        """Takes received bytes; False when the session ends."""
        if self.state == "nonce":
            self.inbox += data
            if len(self.inbox) < 4:
                return True
            client, rest = self.inbox[:4], self.inbox[4:]
            if self.fault("short_nonce"):
                self.conn.sendall(b"\x01\x02\x03")
                log({"event": "short_nonce", "session": self.number})
                return False
            board = bytes.fromhex(self.board.tcp.get("nonce", os.urandom(4).hex()))
            self.conn.sendall(board)
            key = self.board.tcp_key(board, client)
            self.receive = Sapphire(key)
            self.send_cipher = Sapphire(key)
            log({"event": "session", "session": self.number, "key_length": len(key)})
            self.state = "frames"
            self.inbox = b""
            data = rest
        self.plain += self.receive.decrypt(data)
        while len(self.plain) >= SHORT_HEADER:
            total = struct.unpack_from("<I", self.plain, 4)[0]
            if total < 10 or total > MAX_TOTAL:
                log({"event": "bad_frame", "total": total})
                return False
            if len(self.plain) < total:
                return True
            frame, self.plain = self.plain[:total], self.plain[total:]
            payload = frame[LONG_HEADER:] if total > LONGEST_SHORT else frame[SHORT_HEADER:]
            good = crc32(frame[4:]) == struct.unpack_from("<I", frame, 0)[0]
            if total > LONGEST_SHORT:
                good = good and crc32(frame[12:112]) == struct.unpack_from("<I", frame, 8)[0]
            code = struct.unpack_from("<H", payload, 0)[0]
            event = {"event": "tcp", "session": self.number, "code": code, "data_length": len(payload) - 2,
                     "total": total, "crc_ok": good, "sum": "%08x" % crc32(payload[2:])}
            if total <= 64:
                event["plain"] = frame.hex()
            log(event)
            if not good:
                return False
            self.respond(code)
        return True

    def respond(self, code):
        answer = self.board.answer(code)
        delay = self.board.faults.get("delay_ms", 0)
        if delay:
            time.sleep(delay / 1000.0)
        out = self.held
        self.held = b""
        if answer is not None:
            if self.board.faults.get("total_above"):
                plain = struct.pack("<II", 0, MAX_TOTAL + 1)
            else:
                plain = frame_plain(answer)
            if self.board.faults.get("two_in_one"):
                plain += frame_plain(answer)
            wire = self.send_cipher.encrypt(plain)
            if self.board.faults.get("split"):
                cut = min(5, len(wire) - 1)
                out += wire[:cut]
                self.held = wire[cut:]
            else:
                out += wire
        if out:
            self.conn.sendall(out)


class Simulator:
    def __init__(self, args, config):
        self.boards = [Board(b) for b in config.get("boards", [])]
        self.address = args.address
        self.sessions_left = args.sessions
        self.session_count = 0
        self.deadline = time.monotonic() + args.time_limit
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        port = args.port
        for _ in range(50):
            self.tcp.bind((self.address, port))
            port = self.tcp.getsockname()[1]
            try:
                self.udp.bind((self.address, port))
                break
            except OSError:
                if args.port:
                    raise
                self.tcp.close()
                self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                port = 0
        self.port = port
        self.reply_port = args.reply_port or port
        if self.boards and self.boards[0].described.get("refuse_tcp"):
            self.tcp.close()  # nobody listens: connections are refused
            self.tcp = None
        else:
            self.tcp.listen(8)
        self.conns = {}

    def tcp_board(self):
        """The board that takes TCP sessions: the first one."""
        return self.boards[0] if self.boards else None

    def run(self):
        log_ready = "READY %d" % self.port
        sys.stdout.write(log_ready + "\n")
        sys.stdout.flush()
        stdin_open = True
        while time.monotonic() < self.deadline:
            watch = [self.udp] + ([self.tcp] if self.tcp else []) + list(self.conns)
            if stdin_open:
                watch.append(sys.stdin)
            ready, _, _ = select.select(watch, [], [], max(0.0, min(1.0, self.deadline - time.monotonic())))
            for r in ready:
                if r is sys.stdin:
                    if not os.read(sys.stdin.fileno(), 4096):
                        return 0
                elif r is self.tcp:
                    self.accept()
                elif r is self.udp:
                    self.datagram()
                else:
                    self.receive(r)
            if self.sessions_left is not None and self.sessions_left <= 0 and not self.conns:
                return 0
        return 0

    def accept(self):
        conn, _ = self.tcp.accept()
        board = self.tcp_board()
        session = Session(self, conn, board, self.session_count)
        self.session_count += 1
        if board is None or not session.start():
            self.end(conn, session)
            return
        self.conns[conn] = session

    def end(self, conn, session):
        try:
            conn.close()
        finally:
            if self.sessions_left is not None:
                self.sessions_left -= 1
            log({"event": "session_end", "session": session.number})

    def receive(self, conn):
        session = self.conns[conn]
        try:
            data = conn.recv(65536)
        except OSError:
            data = b""
        if not data or not session.feed(data):
            del self.conns[conn]
            self.end(conn, session)

    def datagram(self):
        data, sender = self.udp.recvfrom(70000)
        for board in self.boards:
            for key in [BOARD_KEY, board.password] if board.password else [BOARD_KEY]:
                payload = decode_frame(data, key)
                if payload is None:
                    continue
                log({"event": "udp", "from": "%s:%d" % sender, "key": "board" if key == BOARD_KEY else "password",
                     "payload": payload.hex()})
                for answer in board.udp_answers(payload):
                    for answer_key in board.keys():
                        self.udp.sendto(encode_frame(answer, answer_key), (sender[0], self.reply_port))
                break


def write_seeds(folder):
    """Frames of the simulator as seeds: datagrams for the frame check, TCP answers for the parser
    (the parser's seeds are a byte of piece size, then plaintext that the fuzz target enciphers)."""
    os.makedirs(os.path.join(folder, "port_frame_fuzz"), exist_ok=True)
    os.makedirs(os.path.join(folder, "board_tcp_fuzz"), exist_ok=True)
    frames = {"search": b"\x00\x00", "directed": b"\x00\x07", "answer": b"\x00\x03\x01\x06" + bytes(6),
              "long": bytes(range(256)) + bytes(40)}
    for name, payload in frames.items():
        with open(os.path.join(folder, "port_frame_fuzz", name), "wb") as f:
            f.write(encode_frame(payload, BOARD_KEY))
    answers = {"status0": struct.pack("<H", 0), "text": struct.pack("<H", 3) + b"bad block",
               "model": struct.pack("<H", MODEL_ANSWER) + bytes(range(20)), "one_byte": b"\x00",
               "long": struct.pack("<H", 0) + bytes(300)}
    for name, payload in answers.items():
        with open(os.path.join(folder, "board_tcp_fuzz", name), "wb") as f:
            f.write(b"\x07" + frame_plain(payload))
    with open(os.path.join(folder, "board_tcp_fuzz", "two"), "wb") as f:
        f.write(b"\x63" + frame_plain(b"\x00\x00") + frame_plain(b"\x01\x00ok"))
    os.makedirs(os.path.join(folder, "tarn_reply_fuzz"), exist_ok=True)
    record = Board({"generation": 1, "name": "VEK_%PLA%_%ELA%.site"}).record
    replies = {"reply": bytes(record), "shortest": bytes(record[:36]), "no_zero": bytes(record[:36]) + b"n" * 259,
               "too_long": bytes(record[:36]) + b"n" * 260, "search": b"\x00\x00"}
    for name, payload in replies.items():
        with open(os.path.join(folder, "tarn_reply_fuzz", name), "wb") as f:
            f.write(payload)
    os.makedirs(os.path.join(folder, "tarnos_file_fuzz"), exist_ok=True)
    modules = {"tarnos": resource_module([(16, 1, version_block(2, 1, 3, 7)), ("HEX", 100, b":00000001FF\r\n")]),
               "no_version": resource_module([("HEX", 100, b":00")]), "no_image": resource_module([(16, 1, version_block(1, 0, 0, 0))])}
    for name, data in modules.items():
        with open(os.path.join(folder, "tarnos_file_fuzz", name), "wb") as f:
            f.write(data)
    os.makedirs(os.path.join(folder, "image_file_fuzz"), exist_ok=True)
    images = {"firmware": firmware_image(32, bytes(range(100))), "no_data": firmware_image(16, b""),
              "site": b"WSIH" + struct.pack("<H", 49) + bytes(58) + b"<html/>", "site_empty": b"WSIH\x31\x00" + bytes(58),
              "model_4711": firmware_image(32, b"x" * 10, model=4711)}
    for name, data in images.items():
        with open(os.path.join(folder, "image_file_fuzz", name), "wb") as f:
            f.write(data)


def version_block(a, b, c, d):
    """A version block: VS_VERSION_INFO, its key, and the fixed part of file version a.b.c.d."""
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    head = struct.pack("<HHH", 92, 52, 0) + key + b"\0\0"
    return head + struct.pack("<IIII", 0xFEEF04BD, 0x00010000, a << 16 | b, c << 16 | d) + bytes(36)


def resource_module(resources):
    """A 32-bit module whose one section holds the resources (type number or name, number, data),
    one language each, as the first-generation board's image file is made."""
    n = len(resources)
    names, languages = 16 + 8 * n, 16 + 8 * n + 24 * n
    entries = languages + 24 * n
    section = bytearray(entries + 16 * n)
    name_at = {}
    for i, (kind, _, _) in enumerate(resources):
        if isinstance(kind, str):
            name_at[i] = len(section)
            section += struct.pack("<H", len(kind)) + kind.encode("utf-16-le")
    data_at = []
    for _, _, data in resources:
        while len(section) % 4:
            section += b"\0"
        data_at.append(len(section))
        section += data
    named = [i for i, r in enumerate(resources) if isinstance(r[0], str)]
    numbered = [i for i, r in enumerate(resources) if not isinstance(r[0], str)]
    struct.pack_into("<HH", section, 12, len(named), len(numbered))
    for slot, i in enumerate(named + numbered):
        key = 0x80000000 | name_at[i] if i in name_at else resources[i][0]
        struct.pack_into("<II", section, 16 + 8 * slot, key, 0x80000000 | (names + 24 * i))
    for i, (_, number, data) in enumerate(resources):
        struct.pack_into("<HII", section, names + 24 * i + 14, 1, number, 0x80000000 | (languages + 24 * i))
        struct.pack_into("<HII", section, languages + 24 * i + 14, 1, 0x0409, entries + 16 * i)
        struct.pack_into("<II", section, entries + 16 * i, 0x1000 + data_at[i], len(data))
    while len(section) % 0x200:
        section += b"\0"
    head = bytearray(0x200)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x40)
    head[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", head, 0x44, 0x14C, 1, 0, 0, 0, 224, 0x2102)
    optional = 0x44 + 20
    struct.pack_into("<H", head, optional, 0x10B)
    struct.pack_into("<I", head, optional + 92, 16)
    struct.pack_into("<II", head, optional + 96 + 16, 0x1000, len(section))
    header = optional + 224
    head[header:header + 5] = b".rsrc"
    struct.pack_into("<IIII", head, header + 8, len(section), 0x1000, len(section), 0x200)
    return bytes(head) + bytes(section)


def firmware_image(info_length, image, model=4712, version=b"\x02\x01\x03\x07"):
    """A port firmware image: header, info block with both checksums, image data; header bytes 12
    to 15, the info block and the image data enciphered with one stream under the board key's first
    four characters, the length field plain."""
    info = bytearray(bytes(range(info_length)))
    struct.pack_into("<I", info, 12, crc32(image))
    struct.pack_into("<I", info, 0, crc32(bytes(info[4:])))
    rest = Sapphire(BOARD_KEY[:4].encode("latin-1")).encrypt(b"spar" + bytes(info) + image)
    length = struct.pack("<I", info_length + len(image))
    return b"VRUF" + struct.pack("<HH", info_length, model) + version + rest[:4] + length + rest[4:]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    serve = sub.add_parser("serve", help="play the boards of a configuration")
    serve.add_argument("--config", help="JSON file of the boards; - for the first line of standard input")
    serve.add_argument("--config-text", help="the JSON itself")
    serve.add_argument("--address", default="127.0.0.1")
    default_port = int(os.environ.get("VEK_BOARD_PORT", "26487") or 26487)
    serve.add_argument("--port", type=int, default=default_port)
    serve.add_argument("--reply-port", type=int, default=0, help="where UDP answers go (default: --port)")
    serve.add_argument("--sessions", type=int, default=None, help="end after so many TCP sessions")
    serve.add_argument("--time-limit", type=float, default=30.0)
    frame = sub.add_parser("frame", help="encode or decode one frame")
    frame.add_argument("--key", default=BOARD_KEY)
    frame.add_argument("--encode")
    frame.add_argument("--decode")
    crc = sub.add_parser("crc", help="CRC-32 of hex bytes")
    crc.add_argument("hex", nargs="?", default="")
    seeds = sub.add_parser("seeds", help="write fuzz seeds")
    seeds.add_argument("folder")
    args = parser.parse_args(argv)

    if args.command == "frame":
        if args.encode is not None:
            print(encode_frame(bytes.fromhex(args.encode), args.key).hex())
        else:
            payload = decode_frame(bytes.fromhex(args.decode or ""), args.key)
            print("REJECTED" if payload is None else payload.hex())
        return 0
    if args.command == "crc":
        print("%08x" % crc32(bytes.fromhex(args.hex)))
        return 0
    if args.command == "seeds":
        write_seeds(args.folder)
        return 0
    if args.config == "-":
        config = json.loads(sys.stdin.buffer.readline().decode("utf-8"))
    elif args.config:
        with open(args.config) as f:
            config = json.load(f)
    else:
        config = json.loads(args.config_text or '{"boards": [{}]}')
    return Simulator(args, config).run()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
