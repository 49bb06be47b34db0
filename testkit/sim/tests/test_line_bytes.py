# The simulator's own escapes, check bytes, cipher and command codes.
import os
import unittest

from simproc import vekline_sim as sim

VECTORS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "sapphire-ii-vectors.txt")


class Escapes(unittest.TestCase):
    CASES = [
        (b"", b""),
        (b"\x41\x3c\x42", b"\x41\x1b\xc3\x42"),
        (b"\x01\x3e", b"\x01\x1b\xc1"),
        (b"\x1b", b"\x1b\xe4"),
        (b"\x3d\x3d", b"\x1b\xc2\x1b\xc2"),
        (b"\xc3\xe4\x00\xff", b"\xc3\xe4\x00\xff"),
    ]

    def test_escape_and_back(self):
        for plain, escaped in self.CASES:
            with self.subTest(plain=plain.hex()):
                self.assertEqual(sim.escape(plain), escaped)
                self.assertEqual(sim.unescape(escaped), plain)

    def test_no_delimiter_survives_escaping(self):
        everything = bytes(range(256))
        escaped = sim.escape(everything)
        for b in (0x3C, 0x3D, 0x3E):
            self.assertNotIn(b, escaped)
        self.assertEqual(sim.unescape(escaped), everything)

    def test_lone_escape_at_the_end_is_refused(self):
        self.assertIsNone(sim.unescape(b"\x41\x1b"))

    def test_check_byte_makes_the_xor_zero(self):
        for msg in (b"\x01\x02\x98", b"\x01\x02\x07\xf1\x00", bytes(range(40))):
            full = msg + bytes((sim.check_byte(msg),))
            self.assertEqual(sim.check_byte(full), 0)
        self.assertEqual(sim.check_byte(b"\x01\x02\x98"), 0x9B)


class SapphireII(unittest.TestCase):
    def vectors(self):
        with open(VECTORS, encoding="ascii") as f:
            for line in f:
                words = line.split()
                if words and words[0] in ("encrypt", "hash"):
                    yield words

    def test_published_vectors(self):
        seen = {"encrypt": 0, "hash": 0}
        for words in self.vectors():
            seen[words[0]] += 1
            with self.subTest(vector=" ".join(words)[:60]):
                if words[0] == "encrypt":
                    key, plain, cipher = (bytes.fromhex(w) for w in words[1:4])
                    self.assertEqual(sim.Sapphire(key).encrypt(plain), cipher)
                    self.assertEqual(sim.Sapphire(key).decrypt(cipher), plain)
                else:
                    data = b"" if words[1] == "-" else bytes.fromhex(words[1])
                    self.assertEqual(sim.Sapphire.hash(data, int(words[2])), bytes.fromhex(words[3]))
        self.assertGreaterEqual(seen["encrypt"], 7)
        self.assertGreaterEqual(seen["hash"], 5)

    def test_decrypt_inverts_encrypt_on_one_shared_stream(self):
        # one state serves a request and its answer in the order the bytes travel
        for key in (b"\x00", b"secret", bytes(range(1, 256))):
            sender, receiver = sim.Sapphire(key), sim.Sapphire(key)
            for chunk in (b"\x01\x02\x07\xf1\x00\xf5", b"", bytes(range(256)), b"\x3c\x3e"):
                self.assertEqual(receiver.decrypt(sender.encrypt(chunk)), chunk)
                self.assertEqual(sender.decrypt(receiver.encrypt(chunk)), chunk)

    def test_a_copied_state_runs_on_alone(self):
        s = sim.Sapphire(b"pw")
        c = s.copy()
        first = s.encrypt(b"abcd")
        self.assertEqual(c.encrypt(b"abcd"), first)
        self.assertNotEqual(s.encrypt(b"abcd"), first)

    def test_bad_key_lengths(self):
        for key in (b"", bytes(256)):
            with self.assertRaises(ValueError):
                sim.Sapphire(key)


class CommandCodes(unittest.TestCase):
    # read and write codes (with parity) by form, for logic, byte, 16-bit integer, real
    WRITES = {"one": (167, 168, 41, 42), "short": (1, 2, 131, 4),
              "long": (47, 176, 49, 50), "wide": (56, 185, 186, 59)}
    READS = {"one": (171, 44, 173, 174), "short": (134, 7, 8, 137),
             "long": (179, 52, 181, 182), "wide": (188, 61, 62, 191)}
    TYPES = (sim.LOGIC, sim.BYTE, sim.INT16, sim.REAL)

    def test_codes_of_every_form_and_type(self):
        for form in self.WRITES:
            for i, t in enumerate(self.TYPES):
                with self.subTest(form=form, type=t):
                    self.assertEqual(sim.with_parity(sim.write_code(form, t)), self.WRITES[form][i])
                    self.assertEqual(sim.with_parity(sim.read_code(form, t)), self.READS[form][i])
        self.assertEqual(sim.with_parity(sim.write_code("none", sim.TEXT)), 133)
        self.assertEqual(sim.with_parity(sim.read_code("none", sim.TEXT)), 138)

    def test_fixed_commands(self):
        self.assertEqual((sim.POLL, sim.IDENTIFY, sim.MULTI_READ), (152, 25, 200))


class Model(unittest.TestCase):
    def setUp(self):
        self.c = sim.Controller([(1, 2)])

    def test_answers(self):
        # index 130 of segment 3 in the long form: 1, 2, 181, 3, 2, 10
        self.c.set_cell(3, 130, -2)
        self.c.set_cell(3, 10, 7)
        cases = [
            (b"\x01\x02\x98", "empty"),
            (b"\xff\x1e\x98", "empty"),
            (b"\x01\x02\xb5\x03\x02\x0a", "data feff"),
            (b"\x01\x02\x07\x03\x0a", "data 07"),
            (b"\x01\x02\x86\x03\x0a", "data 01"),
            (b"\x01\x02\x98\x00", "code %d" % sim.ME_BAD_LENGTH),
            (b"\x01\x02\x18", "code %d" % sim.ME_BAD_PARITY),
            (b"\x01\x02\x07\x63\x00", "code %d" % sim.ME_NO_SEGMENT),
            (b"\x01\x02\x3d\xfa\x00\x01", "code %d" % sim.ME_NO_CELL),
            (b"\x01\x02\x0b\x00", "code %d" % sim.ME_UNKNOWN_COMMAND),
            (b"\x01\x02\x8a\x07", "code %d" % sim.ME_NO_CELL),
        ]
        for msg, expected in cases:
            with self.subTest(msg=msg.hex()):
                self.assertEqual(repr(self.c.handle(msg)), expected)

    def test_other_addresses_get_nothing(self):
        self.assertIsNone(self.c.handle(b"\x01\x03\x98"))
        self.assertIsNone(self.c.handle(b"\x02\x02\x98"))

    def test_writes_then_reads_of_every_type(self):
        import struct
        cases = [  # write message, read message, answer data
            (b"\x01\x02\x01\x03\x0a\x05", b"\x01\x02\x86\x03\x0a", b"\x01"),
            (b"\x01\x02\xa8\x03\x09\xfe", b"\x01\x02\x2c\x03\x09", b"\xfe"),
            (b"\x01\x02\x31\x03\x02\x0a\x34\x12", b"\x01\x02\xb5\x03\x02\x0a", b"\x34\x12"),
            (b"\x01\x02\x3b\x03\x2c\x00" + struct.pack("<f", 2.5), b"\x01\x02\xbf\x03\x2c\x00",
             struct.pack("<f", 2.5)),
            (b"\x01\x02\x85\x07hello", b"\x01\x02\x8a\x07", b"hello"),
        ]
        for write, read, data in cases:
            with self.subTest(write=write.hex()):
                self.assertEqual(repr(self.c.handle(write)), "empty")
                self.assertEqual(self.c.handle(read).data, data)


if __name__ == "__main__":
    unittest.main()
