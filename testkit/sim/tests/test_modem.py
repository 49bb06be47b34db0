# The Hayes modem on a simulated serial port, driven as the server's modem line drives it.
import os
import socket
import tempfile
import time
import unittest

from simproc import Sim, request_frame, vekline_sim as sim


class Port:
    """The port end of a simulated serial line: frames over the Unix socket."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(5.0)
        self.sock.connect(path)
        self.pending = bytearray()
        self.lines = 0
        self.data = bytearray()
        kind, payload = self.frame(5.0)
        assert (kind, payload) == (sim.SIM_WELCOME, b"\x01"), (kind, payload)

    def frame(self, seconds):
        end = time.monotonic() + seconds
        while len(self.pending) < 3 or len(self.pending) < 3 + (self.pending[1] | self.pending[2] << 8):
            left = end - time.monotonic()
            if left <= 0:
                return None, None
            self.sock.settimeout(left)
            try:
                got = self.sock.recv(4096)
            except socket.timeout:
                return None, None
            if not got:
                return None, None
            self.pending += got
        n = self.pending[1] | self.pending[2] << 8
        kind, payload = self.pending[0], bytes(self.pending[3:3 + n])
        del self.pending[:3 + n]
        if kind == sim.SIM_LINES:
            self.lines = payload[0]
        elif kind == sim.SIM_DATA:
            self.data += payload
        return kind, payload

    def send(self, data):
        self.sock.sendall(bytes((sim.SIM_DATA, len(data) & 0xFF, len(data) >> 8)) + data)

    def set_dtr(self, on):
        self.sock.sendall(bytes((sim.SIM_LINES, 1, 0, sim.PORT_DTR if on else 0)))

    def until(self, check, seconds=5.0):
        end = time.monotonic() + seconds
        while not check():
            if time.monotonic() >= end:
                return False
            self.frame(min(0.2, end - time.monotonic()))
        return True

    def text_until(self, word, seconds=5.0):
        ok = self.until(lambda: word.encode() in self.data, seconds)
        text = bytes(self.data)
        self.data.clear()
        return ok, text

    def close(self):
        self.sock.close()


class HayesModem(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="vekline-modem-")
        self.path = os.path.join(self.dir.name, "modem.sock")

    def tearDown(self):
        self.dir.cleanup()

    def start(self, *extra):
        s = Sim("modem", "--socket", self.path, "--address", "3:1", "--time-scale", "0.02",
                "--sessions", "1", *extra)
        self.addCleanup(s.close)
        self.assertEqual(s.where, [self.path])
        port = Port(self.path)
        self.addCleanup(port.close)
        port.set_dtr(True)
        return s, port

    def test_dial_connect_data_escape_and_hang_up(self):
        s, port = self.start()
        port.send(b"AT\r")
        self.assertEqual(port.text_until("OK"), (True, b"\r\nOK\r\n"))
        port.send(b"ATDT0123\r")
        ok, text = port.text_until("CONNECT")
        self.assertTrue(ok, text)
        self.assertTrue(port.until(lambda: port.lines & sim.LINE_RLSD))
        # behind the carrier the station master answers; its controllers only after the log-on
        port.send(request_frame(b"\xfe\x1e\x98"))
        self.assertEqual(port.text_until(">"), (True, b"=>"))
        port.send(request_frame(b"\x03\x01\x98"))
        self.assertFalse(port.text_until(">", 0.3)[0])
        # the log-on writes the password text to segment 0; cell 17 of package 192 then reads true
        port.send(request_frame(b"\xfe\x1e\x85\x00qzw"))
        self.assertEqual(port.text_until(">")[1], b"=>")
        port.send(request_frame(b"\xfe\x1e\x86\xc0\x11"))
        self.assertEqual(port.text_until(">")[1], b"=\x01\x01>")
        port.send(request_frame(b"\x03\x01\x98"))
        self.assertEqual(port.text_until(">"), (True, b"=>"))
        # "+++" after a guard time gives command mode; ATH0Z hangs up
        time.sleep(0.05)
        port.send(b"+++")
        self.assertEqual(port.text_until("OK"), (True, b"\r\nOK\r\n"))
        port.send(b"ATH0Z\r")
        self.assertTrue(port.until(lambda: not port.lines & sim.LINE_RLSD))
        port.close()
        self.assertEqual(s.wait(), 0)
        events = s.lines(2.0)
        self.assertIn("EVENT DIAL 0123", events)
        self.assertIn("EVENT CONNECT", events)
        self.assertIn("EVENT ESCAPE", events)
        self.assertIn("EVENT HANGUP ATH", events)

    def test_wrong_password_leaves_the_log_on_cell_false(self):
        s, port = self.start("--station-password", "Secret")
        port.send(b"ATDT1\r")
        self.assertTrue(port.text_until("CONNECT")[0])
        port.send(request_frame(b"\xfe\x1e\x85\x00qzw"))
        self.assertEqual(port.text_until(">")[1], b"=>")
        port.send(request_frame(b"\xfe\x1e\x86\xc0\x11"))
        self.assertEqual(port.text_until(">")[1], b"=\x00\x00>")
        port.send(request_frame(b"\xfe\x1e\x85\x00SECRET"))  # case is ignored
        port.text_until(">")
        port.send(request_frame(b"\xfe\x1e\x86\xc0\x11"))
        self.assertEqual(port.text_until(">")[1], b"=\x01\x01>")

    def test_busy_number_and_dtr_drop(self):
        s, port = self.start("--busy", "555")
        port.send(b"ATDT555\r")
        self.assertEqual(port.text_until("BUSY"), (True, b"\r\nBUSY\r\n"))
        port.send(b"ATDT556\r")
        self.assertTrue(port.text_until("CONNECT")[0])
        self.assertTrue(port.until(lambda: port.lines & sim.LINE_RLSD))
        port.set_dtr(False)  # dropping DTR hangs up
        self.assertTrue(port.until(lambda: not port.lines & sim.LINE_RLSD))
        port.close()
        self.assertEqual(s.wait(), 0)
        self.assertIn("EVENT HANGUP DTR", s.lines(2.0))

    def test_incoming_call_rings_until_answered(self):
        s, port = self.start("--ring-after", "0")
        ok, text = port.text_until("RING")
        self.assertTrue(ok, text)
        self.assertTrue(port.until(lambda: port.lines & sim.LINE_RING))
        port.send(b"ATA\r")
        self.assertTrue(port.text_until("CONNECT")[0])
        self.assertTrue(port.until(lambda: port.lines & sim.LINE_RLSD and not port.lines & sim.LINE_RING))
        # the caller's own address and password for the answering side
        port.send(request_frame(b"\xfe\x1e\x07\xf1\x00"))
        self.assertEqual(port.text_until(">")[1], b"=\x03\x03>")


if __name__ == "__main__":
    unittest.main()
