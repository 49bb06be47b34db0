# The Halda room controller of the simulator: its address cells move it, the cold start sends it
# to its default address, and the program library's variables lie at their cells.
import struct
import subprocess
import sys
import unittest

from simproc import SIM, Pty, Sim, request_frame, vekline_sim as sim


def data(frame):
    """The data bytes of an answer frame, without the check byte."""
    assert frame[:1] == b"=" and frame[-1:] == b">", frame
    return sim.unescape(frame[1:-1])[:-1]


class HaldaController(unittest.TestCase):
    def start(self, *extra):
        self.sim = Sim("serial", "--model", "halda", "--address", "12:7", *extra)
        self.port = Pty(self.sim.where[0])

    def tearDown(self):
        self.port.close()
        self.assertEqual(self.sim.wait(), 0)
        self.sim.close()

    def ask(self, msg, timeout=10.0):
        self.port.send(request_frame(msg))
        return self.port.answer(timeout)

    def test_address_writes_move_it_at_once(self):
        self.start()
        self.assertEqual(self.ask(b"\x0c\x07\x02\xf1\x00\x0d"), b"=>")
        self.assertEqual(self.ask(b"\x0c\x07\x98", 0.5), b"")
        self.assertEqual(self.ask(b"\x0d\x07\x02\xf1\x01\x09"), b"=>")
        self.assertEqual(self.ask(b"\x0d\x09\x98"), b"=>")
        self.assertEqual(data(self.ask(b"\xff\x1f\x07\xf1\x00")), b"\x0d")

    def test_cold_start_moves_it_to_its_default_address(self):
        for key, default in (("", b"\xfe\x1e"), ("6150", b"\xff\x01")):
            with self.subTest(key=key):
                if key:
                    self.port.close()
                    self.sim.wait()
                    self.sim.close()
                self.start("--model-key", key) if key else self.start()
                self.assertEqual(self.ask(b"\x0c\x07\x45\xba"), b"=>")  # cool start: stays
                self.assertEqual(self.ask(b"\x0c\x07\x1c\xe3"), b"=>")
                self.assertEqual(self.ask(default + b"\x98"), b"=>")
                self.assertEqual(self.ask(b"\x0c\x07\x98", 0.5), b"")

    def test_the_library_variables_and_the_public_addresses(self):
        self.start("--public-ela", "31")
        self.assertEqual(data(self.ask(b"\x0c\x07\x08\xf1\x24")), struct.pack("<H", 6811))
        self.assertEqual(data(self.ask(b"\x0c\x07\x08\x14\x04")), b"\x00\x00")  # software id 0
        self.assertEqual(data(self.ask(b"\x0c\x07\x08\x14\x08")), b"\x04\x00")  # minor 4
        self.assertEqual(self.ask(b"\xff\x1e\x98", 0.5), b"")
        self.assertEqual(self.ask(b"\xff\x1f\x98"), b"=>")
        first = struct.unpack("<f", data(self.ask(b"\x0c\x07\x89\x14\x0e")))[0]
        second = struct.unpack("<f", data(self.ask(b"\x0c\x07\x89\x14\x0e")))[0]
        self.assertNotEqual(first, second)
        self.assertEqual(self.ask(b"\x0c\x07\x02\xfa\x20\x01"), b"=>")
        self.assertEqual(data(self.ask(b"\x0c\x07\x07\xfa\x20")), b"\x01")

    def test_drifting_variables_move_at_each_read_and_come_back_after_ten(self):
        # HaldaOutDoorTemp is a real at 20:383 (table value 0), HaldaAi1 an integer at 20:17.
        self.start("--drift", "HaldaOutDoorTemp=0.5", "--drift", "HaldaAi1=3")
        cases = [  # read request, format, values of eleven reads in a row
            (b"\x0c\x07\xb6\x14\x06\x17", "<f", [0.5 * k for k in range(10)] + [0.0]),
            (b"\x0c\x07\x08\x14\x11", "<h", [3 * k for k in range(10)] + [0]),
            (b"\x0c\x07\x89\x14\x0e", "<f", [21.5 + 0.1 * k for k in range(10)] + [21.5])]
        for request, form, expected in cases:
            with self.subTest(request=request.hex()):
                got = [struct.unpack(form, data(self.ask(request)))[0] for _ in expected]
                for value, want in zip(got, expected):
                    self.assertAlmostEqual(value, want, places=4)

    def test_alarm_commands_set_the_points_status(self):
        self.start("--cell", "22:2=7", "--cell", "22:4=5")
        cases = [  # command cell, point, status cell, status afterwards
            (0, 3, 2, 3), (0, 5, 4, 1), (1, 3, 2, 2), (2, 3, 2, 1)]
        for command, point, status, expected in cases:
            with self.subTest(command=command, point=point):
                self.assertEqual(self.ask(bytes((12, 7, 2, 21, command, point))), b"=>")
                self.assertEqual(data(self.ask(bytes((12, 7, 7, 21, command)))), b"\xff")
                self.assertEqual(data(self.ask(bytes((12, 7, 7, 22, status)))), bytes((expected,)))


    def test_writes_of_library_variables_are_logged_by_name(self):
        self.start()
        comfort = bytes((12, 7, 50, 20, 5, 10)) + struct.pack("<f", 23.5)  # a real at 20:310
        self.assertEqual(self.ask(comfort), b"=>")
        self.assertEqual(self.ask(b"\x0c\x07\x02\xfa\x20\x01"), b"=>")  # a cell of no variable
        log = self.sim.log()
        self.assertIn("write HaldaComfortSetP (20:310) = 23.5", log)
        self.assertEqual(log.count("write "), 1)


class HaldaDriftSpecs(unittest.TestCase):
    def test_bad_drifts_are_refused_with_a_message(self):
        for spec in ("HaldaNoSuchValue=1", "HaldaAi1=0.5", "HaldaOutDoorTemp", "HaldaOutDoorTemp=x"):
            with self.subTest(spec=spec):
                run = subprocess.run([sys.executable, SIM, "serial", "--model", "halda", "--drift", spec,
                                      "--time-limit", "2"], capture_output=True, timeout=20)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(b"vekline_sim", run.stderr)
                self.assertNotIn(b"READY", run.stdout)


class HaldaTable(unittest.TestCase):
    def test_record_fields_lie_record_by_record(self):
        table = sim.read_halda_table(sim.HALDA_TABLE)
        cases = [  # name, segment, cell: record times the record's length plus the field's cell
            ("AlaList.Posts(1).FN1", 23, 2), ("AlaList.Posts(9).FN1", 23, 18),
            ("timedp.posts(0).T1", 24, 0), ("timedp.posts(10).T4", 24, 172),
            ("timehp.posts(9).ToTime", 25, 118), ("HaldaVerMinor", 20, 8)]
        for name, segment, cell in cases:
            with self.subTest(name=name):
                self.assertEqual(table[name][:2], (segment, cell))


if __name__ == "__main__":
    unittest.main()
