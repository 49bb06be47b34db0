# A serial controller on a pty, driven as the server's port would drive it.
import os
import unittest

from simproc import Pty, Sim, request_frame, vekline_sim as sim


def answer_body(frame):
    """The unescaped bytes between "=" and ">"."""
    assert frame[:1] == b"=" and frame[-1:] == b">", frame
    return sim.unescape(frame[1:-1])


class SerialController(unittest.TestCase):
    def setUp(self):
        self.sim = Sim("serial", "--address", "1:2", "--address", "3:1",
                       "--cell", "3:130=-2", "--cell", "192:5=61")
        self.assertEqual(self.sim.ready.split()[1], "serial")
        self.port = Pty(self.sim.where[0])

    def tearDown(self):
        self.port.close()
        self.assertEqual(self.sim.wait(), 0)  # ends by itself once the port is closed
        self.sim.close()

    def test_poll_is_answered_with_an_empty_answer(self):
        for address in (b"\x01\x02", b"\x03\x01", b"\xff\x1e", b"\xff\x1f"):
            with self.subTest(address=address.hex()):
                self.port.send(request_frame(address + b"\x98"))
                self.assertEqual(self.port.answer(), b"=>")

    def test_typed_reads_carry_the_data_and_its_check_byte(self):
        cases = [  # request message, data
            (b"\x01\x02\xb5\x03\x02\x0a", b"\xfe\xff"),   # 16-bit integer, long form, index 130
            (b"\x01\x02\x07\xc0\x05", b"\x3d"),           # byte 61 of a data package: escaped on the line
            (b"\x03\x01\x07\xf1\x01", b"\x02"),           # the ELA cell: that of the first address
        ]
        for msg, data in cases:
            with self.subTest(msg=msg.hex()):
                self.port.send(request_frame(msg))
                frame = self.port.answer()
                body = answer_body(frame)
                self.assertEqual(body, data + bytes((sim.check_byte(data),)))
                self.assertEqual(sim.check_byte(body), 0)
        # the byte 0x3D went out escaped, so no "=" stands inside the frame
        self.port.send(request_frame(b"\x01\x02\x07\xc0\x05"))
        self.assertEqual(self.port.answer(), b"=\x1b\xc2\x1b\xc2>")

    def test_other_addresses_get_no_answer(self):
        for msg in (b"\x01\x03\x98", b"\x02\x02\x98", b"\x03\x02\x07\xf1\x00"):
            self.port.send(request_frame(msg))
            self.assertEqual(self.port.answer(0.5), b"", msg.hex())
        # and a frame with a wrong check byte is dropped too
        self.port.send(b"<\x01\x02\x98\x00>")
        self.assertEqual(self.port.answer(0.5), b"")
        self.port.send(request_frame(b"\x01\x02\x98"))
        self.assertEqual(self.port.answer(), b"=>")

    def test_identification_and_version_read(self):
        self.port.send(request_frame(b"\x01\x02\x19"))
        body = answer_body(self.port.answer())
        self.assertEqual(len(body), 12)
        self.assertEqual(body[:11], b"SIMC 43-2  ")
        version = bytes.fromhex("0102c8 0434f10011 0434f10010 0434f10028 0434f10029")
        self.port.send(request_frame(version))
        body = answer_body(self.port.answer())
        self.assertEqual(body[:-1], bytes.fromhex("020004 02001e 02000c 020004"))

    def test_multi_item_read_echoes_its_key(self):
        msg = bytes.fromhex("0102c8 054a01020304 0434030200")
        self.port.send(request_frame(msg))
        body = answer_body(self.port.answer())
        self.assertEqual(body[:6], bytes.fromhex("054a01020304"))
        self.assertEqual(body[6:8], b"\x02\x00")   # inner length + 1, inner code 0
        self.assertEqual(sim.check_byte(body), 0)
        self.assertEqual(len(body), 10)

    def test_eight_clock_cell_writes_set_the_clock(self):
        values = {8: 52, 4: 30, 5: 59, 6: 23, 7: 7, 9: 31, 10: 12, 11: 26}
        for cell, value in values.items():
            self.port.send(request_frame(bytes((1, 2, 2, 241, cell, value))))
            self.assertEqual(self.port.answer(), b"=>")
        read = b"\x01\x02\xc8" + b"".join(bytes((4, 52, 241, 0, cell)) for cell in range(4, 12))
        self.port.send(request_frame(read))
        body = answer_body(self.port.answer())
        got = [body[i * 3 + 2] for i in range(8)]
        self.assertEqual(got, [values[c] for c in range(4, 12)])
        self.assertIn("clock week (cell 8) = 52", self.sim.log())

    def test_a_port_closed_and_opened_again_is_still_served(self):
        self.port.close()
        self.port = Pty(self.sim.where[0])
        self.port.send(request_frame(b"\x01\x02\x98"))
        self.assertEqual(self.port.answer(), b"=>")

    def test_the_log_holds_every_frame_seen_and_sent(self):
        self.port.send(request_frame(b"\x01\x02\x98"))
        self.port.answer()
        log = self.sim.log()
        self.assertIn("rx   3c 01 02 98 9b 3e", log)
        self.assertIn("tx   3d 3e", log)


class SerialLifetime(unittest.TestCase):
    def test_ends_at_its_time_limit_without_a_peer(self):
        s = Sim("serial", time_limit=1)
        try:
            self.assertEqual(s.wait(5), 0)
        finally:
            s.close()

    def test_the_symlink_names_the_pty_while_it_runs(self):
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            link = os.path.join(d, "ttyVEK0")
            s = Sim("serial", "--link", link)
            try:
                self.assertEqual(os.path.realpath(link), s.where[0])
                port = Pty(link)
                port.send(request_frame(b"\x01\x02\x98"))
                self.assertEqual(port.answer(), b"=>")
                port.close()
                self.assertEqual(s.wait(), 0)
                self.assertFalse(os.path.lexists(link))
            finally:
                s.close()

    def test_a_file_in_the_way_of_the_symlink_is_left_alone(self):
        import subprocess
        import sys
        import tempfile
        from simproc import SIM
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "settings.ini")
            with open(path, "w") as f:
                f.write("keep")
            run = subprocess.run([sys.executable, SIM, "serial", "--link", path, "--time-limit", "2"],
                                 capture_output=True, timeout=20)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn(b"is not a link", run.stderr)
            with open(path) as f:
                self.assertEqual(f.read(), "keep")


if __name__ == "__main__":
    unittest.main()
