"""The board simulator's own frames, cipher and CRC-32, and one session it serves."""
import json
import os
import socket
import struct
import subprocess
import sys
import unittest
import zlib

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(here))

import board_sim  # noqa: E402


class Frames(unittest.TestCase):
    def test_crc_is_zlibs(self):
        for data in [b"", b"123456789", bytes(range(256)) * 3]:
            self.assertEqual(board_sim.crc32(data), zlib.crc32(data))

    def test_header_forms(self):
        for payload, total in [(0, 8), (248, 256), (249, 261)]:
            plain = board_sim.frame_plain(bytes(payload))
            self.assertEqual(len(plain), total)
            self.assertEqual(struct.unpack_from("<I", plain, 4)[0], total)
        self.assertEqual(board_sim.frame_plain(b"").hex(), "f3f7f0e408000000")

    def test_round_trip_and_rejections(self):
        key = board_sim.BOARD_KEY
        for n in [0, 5, 248, 249, 2000]:
            payload = bytes((i * 7) & 0xFF for i in range(n))
            self.assertEqual(board_sim.decode_frame(board_sim.encode_frame(payload, key), key), payload)
        frame = board_sim.encode_frame(b"\x00\x00", key)
        self.assertIsNone(board_sim.decode_frame(frame + b"\x00", key))
        self.assertIsNone(board_sim.decode_frame(frame[:7], key))
        self.assertIsNone(board_sim.decode_frame(frame, "another key of twenty"))

    def test_cipher_is_a_stream(self):
        whole = board_sim.Sapphire(b"k" * 28).encrypt(bytes(range(50)))
        parts = board_sim.Sapphire(b"k" * 28)
        self.assertEqual(parts.encrypt(bytes(range(20))) + parts.encrypt(bytes(range(20, 50))), whole)
        self.assertEqual(board_sim.Sapphire(b"k" * 28).decrypt(whole), bytes(range(50)))


class FirstGeneration(unittest.TestCase):
    def change(self, board, name):
        record = bytes(board.record)
        return b"\x00\x02" + record[2:24] + b"\x07\x08" + record[26:36] + name + b"\x00"

    def test_a_change_bakes_the_name(self):
        board = board_sim.Board({"generation": 1, "name": "old.site"})
        board.udp_answers(self.change(board, b"VEK_%PLA%_%ELA%.site"))
        answer = board.udp_answers(b"\x00\x00")[0]
        self.assertEqual(answer[:2], b"\x00\x01")
        self.assertEqual(answer[24:26], b"\x07\x08")
        self.assertEqual(answer[36:], b"VEK_7_8.site\x00")

    def test_a_board_told_so_keeps_its_name_or_falls_silent(self):
        keeping = board_sim.Board({"generation": 1, "name": "old.site", "keep_name": True})
        keeping.udp_answers(self.change(keeping, b"new.site"))
        self.assertEqual(keeping.udp_answers(b"\x00\x00")[0][36:], b"old.site\x00")
        silent = board_sim.Board({"generation": 1, "name": "old.site", "silent_after_change": True})
        self.assertEqual(len(silent.udp_answers(b"\x00\x00")), 1)
        silent.udp_answers(self.change(silent, b"new.site"))
        self.assertEqual(silent.udp_answers(b"\x00\x00"), [])

    def test_resource_modules_hold_their_resources(self):
        module = board_sim.resource_module([(16, 1, board_sim.version_block(2, 1, 3, 7)), ("HEX", 100, b":00")])
        self.assertEqual(module[:2], b"MZ")
        self.assertEqual(len(module) % 0x200, 0)
        self.assertIn(b":00", module)
        self.assertIn("HEX".encode("utf-16-le"), module)
        self.assertIn(struct.pack("<III", 0xFEEF04BD, 0x00010000, 2 << 16 | 1), module)


class Serving(unittest.TestCase):
    def test_one_session_and_one_search(self):
        config = {"boards": [{"generation": 2, "mac": "0a0b0c0d0e0f", "tcp": {"nonce": "01020304"}}]}
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        udp.settimeout(10)
        sim = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(here), "board_sim.py"), "serve",
                                "--port", "0", "--reply-port", str(udp.getsockname()[1]), "--sessions", "1",
                                "--time-limit", "20", "--config-text", json.dumps(config)],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = int(sim.stdout.readline().split()[1])
            udp.sendto(board_sim.encode_frame(b"\x00\x07", board_sim.BOARD_KEY), ("127.0.0.1", port))
            self.assertEqual(json.loads(sim.stdout.readline())["payload"], "0007")
            answer = board_sim.decode_frame(udp.recv(2000), board_sim.BOARD_KEY)
            self.assertEqual(answer.hex(), "000801060a0b0c0d0e0f")
            tcp = socket.create_connection(("127.0.0.1", port), timeout=10)
            tcp.sendall(b"\x05\x06\x07\x08")
            nonce = tcp.recv(4)
            self.assertEqual(nonce, b"\x01\x02\x03\x04")
            key = nonce + b"\x05\x06\x07\x08" + board_sim.BOARD_KEY.encode()
            out, back = board_sim.Sapphire(key), board_sim.Sapphire(key)
            tcp.sendall(out.encrypt(board_sim.frame_plain(struct.pack("<H", 712))))
            answer = back.decrypt(tcp.recv(100))
            self.assertEqual(answer[8:], b"\x00\x00")
            tcp.close()
            udp.close()
            events = [json.loads(sim.stdout.readline()) for _ in range(3)]
            self.assertEqual(events[0]["key_length"], 28)
            self.assertEqual(events[1]["plain"], "afbe74fd0a000000c802")
        finally:
            sim.stdin.close()
            self.assertEqual(sim.wait(20), 0)


class Boards(unittest.TestCase):
    """What the boards answer, without sockets."""

    def test_second_generation_answers(self):
        board = board_sim.Board({"mac": "0a0b0c0d0e0f", "items": "01060a0b0c0d0e0f", "wink": "0005",
                                 "udp_key": "both", "password": "pw"})
        self.assertEqual(board.udp_answers(b"\x00\x00"), [bytes.fromhex("000301060a0b0c0d0e0f")])
        self.assertEqual(board.udp_answers(b"\x00\x07"), [bytes.fromhex("000801060a0b0c0d0e0f")])
        self.assertEqual(board.udp_answers(b"\x00\x04" + bytes.fromhex("0a0b0c0d0e0f")), [b"\x00\x04"])
        self.assertEqual(board.udp_answers(b"\x00\x04" + bytes(6)), [])
        self.assertEqual(board.udp_answers(b"\x00\x05"), [b"\x00\x05"])
        self.assertEqual(board.udp_answers(b"\x00\x06"), [])
        self.assertEqual(board.keys(), [board_sim.BOARD_KEY, "pw"])

    def test_malformed_last_item(self):
        board = board_sim.Board({"mac": "0a0b0c0d0e0f", "faults": {"malformed_last_item": True}})
        items = board.udp_answers(b"\x00\x00")[0][2:]
        self.assertEqual(items[:8], bytes.fromhex("01060a0b0c0d0e0f"))
        self.assertGreater(items[9], len(items) - 10)

    def test_first_generation_search_and_change(self):
        board = board_sim.Board({"generation": 1, "mac": "0a0b0c0d0e0f", "ip": "10.1.2.3", "pla": 4, "ela": 5,
                                 "serial": 77.0, "name": "tarn.site"})
        reply = board.udp_answers(b"\x00\x00")[0]
        self.assertEqual(reply[:2], b"\x00\x01")
        self.assertEqual(reply[2:8], bytes.fromhex("0a0b0c0d0e0f"))
        self.assertEqual(reply[8:12], bytes([10, 1, 2, 3]))
        self.assertEqual(struct.unpack_from("<f", reply, 28)[0], 77.0)
        self.assertEqual(reply[36:], b"tarn.site\x00")
        change = bytearray(reply)
        change[1] = 2
        change[24], change[25] = 9, 8
        change = bytes(change[:36]) + b"VEK_%PLA%_%ELA%.site\x00"
        self.assertEqual(board.udp_answers(change), [])
        after = board.udp_answers(b"\x00\x00")[0]
        self.assertEqual(after[36:], b"VEK_9_8.site\x00")
        self.assertEqual(after[24:26], bytes([9, 8]))


if __name__ == "__main__":
    unittest.main()
