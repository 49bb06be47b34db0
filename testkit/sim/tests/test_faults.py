# Each fault knob changes the exchange as it is set, seen from a plain socket or pty.
import subprocess
import sys
import unittest

from simproc import SIM, Pty, Sim, Tcp, request_frame

POLL = request_frame(b"\x01\x02\x98")
IDENT = request_frame(b"\x01\x02\x19")


def with_faults(test, role, faults):
    args = [role]
    for f in faults:
        args += ["--fault", f]
    test.sim = Sim(*args)
    test.addCleanup(test.sim.close)


class TcpFaults(unittest.TestCase):
    def start(self, *faults):
        with_faults(self, "slave", faults)
        self.tcp = Tcp.connect(self.sim.port())
        self.addCleanup(self.tcp.close)

    def test_module_error(self):
        self.start("152:moderr:21@1")
        self.tcp.send(POLL)
        self.assertEqual(self.tcp.answer(), b"=\x15>")
        self.tcp.send(POLL)
        self.assertEqual(self.tcp.answer(), b"=>")  # only the first time
        self.tcp.send(IDENT)
        self.assertEqual(self.tcp.answer()[:5], b"=SIMC")

    def test_module_error_code_that_needs_an_escape(self):
        self.start("0x98:moderr:0x3c")
        self.tcp.send(POLL)
        self.assertEqual(self.tcp.answer(), b"=\x1b\xc3>")

    def test_silence_for_k_requests(self):
        self.start("152:silent:2")
        for _ in range(2):
            self.tcp.send(POLL)
            self.assertEqual(self.tcp.answer(0.4), b"")
        self.tcp.send(IDENT)
        self.assertEqual(self.tcp.answer()[:1], b"=")  # another command is answered
        self.tcp.send(POLL)
        self.assertEqual(self.tcp.answer(), b"=>")

    def test_bytes_before_the_answer_start(self):
        self.start("152:junk:ff00")
        self.tcp.send(POLL)
        self.assertEqual(self.tcp.answer(), b"\xff\x00=>")

    def test_close_instead_of_answer(self):
        self.start("152:close@1")
        self.tcp.send(POLL)
        self.assertTrue(self.tcp.closed_by_peer())
        again = Tcp.connect(self.sim.port())  # the slave takes the next connection
        try:
            again.send(POLL)
            self.assertEqual(again.answer(), b"=>")
        finally:
            again.close()

    def test_split_writes(self):
        self.start("25:split:1")
        self.tcp.send(IDENT)
        data, pieces = self.tcp.answer_pieces(5.0)
        self.assertEqual(data[:5], b"=SIMC")
        self.assertEqual(len(data), 14)
        self.assertGreater(pieces, 3)  # 20 ms between single bytes: they arrive apart

    def test_split_writes_with_their_own_gap(self):
        self.start("25:split:4:15")
        self.tcp.send(IDENT)
        data, pieces = self.tcp.answer_pieces(5.0)
        self.assertEqual(data[:5], b"=SIMC")
        self.assertEqual(len(data), 14)
        self.assertGreater(pieces, 1)
        self.assertLessEqual(pieces, 4)  # four bytes a piece

    def test_late_answer(self):
        self.start("*:late:700")
        self.tcp.send(POLL)
        self.assertEqual(self.tcp.answer(0.3), b"")
        self.assertEqual(self.tcp.answer(3.0), b"=>")

    def test_faults_of_other_commands_leave_a_request_alone(self):
        self.start("25:moderr:9", "25:silent:5", "7:close")
        self.tcp.send(POLL)
        self.assertEqual(self.tcp.answer(), b"=>")


class SerialFaults(unittest.TestCase):
    def start(self, *faults):
        with_faults(self, "serial", faults)
        self.port = Pty(self.sim.where[0])

    def tearDown(self):
        self.port.close()

    def test_answer_of_301_bytes_without_the_end(self):
        self.start("25:long")
        self.port.send(IDENT)
        data = self.port.answer(3.0)
        self.assertEqual(len(data), 301)
        self.assertEqual(data[:1], b"=")
        self.assertNotIn(b">", data)

    def test_close_ends_the_serial_controller(self):
        self.start("152:close")
        self.port.send(POLL)
        self.assertEqual(self.port.answer(0.5), b"")
        self.assertEqual(self.sim.wait(), 0)

    def test_late_and_split_together(self):
        self.start("152:late:400", "152:split:1", "152:junk:41")
        self.port.send(POLL)
        self.assertEqual(self.port.answer(0.2), b"")
        data, pieces = self.port.answer_pieces(3.0)
        self.assertEqual(data, b"A=>")
        self.assertGreater(pieces, 1)


class FaultSpecs(unittest.TestCase):
    def test_bad_specs_are_refused_with_a_message(self):
        for spec in ("152", "152:explode", "300:close", "152:moderr", "x:close"):
            with self.subTest(spec=spec):
                run = subprocess.run([sys.executable, SIM, "slave", "--fault", spec, "--time-limit", "2"],
                                     capture_output=True, timeout=20)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(b"vekline_sim", run.stderr)
                self.assertNotIn(b"READY", run.stdout)


if __name__ == "__main__":
    unittest.main()
