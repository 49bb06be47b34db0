# The controller's load objects: tasks, data packages and texts as the loaders see them.
import unittest

from simproc import Pty, Sim, request_frame, vekline_sim as sim


def req(*values, data=b""):
    return bytes(values) + data


class LoadObjects(unittest.TestCase):
    def setUp(self):
        self.logged = []
        self.c = sim.Controller([(1, 2)], log=self.logged.append)

    def answer(self, *values, data=b""):
        return repr(self.c.handle(req(1, 2, *values, data=data)))

    def test_a_task_is_loaded_defined_started_and_read_back(self):
        page0, page1 = bytes(range(120)), bytes(120 - i for i in range(120))
        self.assertEqual(self.answer(19, 3), "code %d" % sim.ME_NO_TASK)
        self.assertEqual(self.answer(145, 3), "code %d" % sim.ME_NO_TASK)
        self.assertEqual(self.answer(140, 3, 0, data=page0), "empty")
        self.assertEqual(self.answer(140, 3, 1, data=page1), "empty")
        self.assertEqual(self.answer(22, 3), "data " + bytes(10).hex())
        self.assertEqual(self.answer(11, 3, 5, 10, 0, 0, 0, 0), "empty")
        self.assertEqual(self.answer(22, 3), "data 40" + bytes(9).hex())
        self.assertEqual(self.answer(151, 3), "empty")
        self.assertEqual(self.answer(146, 3), "empty")
        self.assertEqual(self.answer(146, 3), "code %d" % sim.ME_RUNNING)
        self.assertEqual(self.c.handle(req(1, 2, 13, 3, 1)).data, page1)
        self.assertEqual(self.answer(13, 3, 2), "code %d" % sim.ME_NO_CELL)
        self.assertEqual(self.answer(19, 3), "empty")
        self.assertEqual(self.answer(145, 3), "empty")
        self.assertEqual(self.answer(22, 3), "code %d" % sim.ME_NO_TASK)
        self.assertIn("load [1,2,140,3,0,+120 bytes] empty", self.logged)
        self.assertIn("load [1,2,11,3,5,10,0,0,0,0] empty", self.logged)

    def test_a_busy_task_answers_13_to_its_removals_until_the_count_runs_out(self):
        self.c.tasks[4] = sim.Task(2)
        self.c.tasks[4].busy = 2
        self.assertEqual(self.answer(145, 4), "code %d" % sim.ME_BUSY)
        self.assertEqual(self.answer(145, 4), "code %d" % sim.ME_BUSY)
        self.assertEqual(self.answer(145, 4), "empty")
        self.c.tasks[5] = sim.Task(1)
        self.c.tasks[5].busy = 9
        self.assertEqual(self.answer(26), "empty")
        self.assertEqual(self.answer(145, 5), "empty")

    def test_the_library_task_says_so_in_its_status(self):
        self.c.tasks[255] = sim.Task(1)
        self.assertEqual(self.answer(22, 255), "data c0" + bytes(9).hex())

    def test_packages_are_created_filled_read_and_removed(self):
        self.assertEqual(self.answer(164, 20), "code %d" % sim.ME_NO_PACKAGE)
        self.assertEqual(self.answer(61, 20, 0, 0), "code %d" % sim.ME_NO_PACKAGE)
        self.assertEqual(self.answer(21, 20), "code %d" % sim.ME_NO_PACKAGE)
        self.assertEqual(self.answer(14, 20, 2), "empty")
        self.assertEqual(self.answer(14, 20, 2), "code %d" % sim.ME_EXISTS)
        self.assertEqual(self.answer(164, 20), "data 02")
        self.assertEqual(self.answer(143, 20, 1, data=b"\x08\x01\x02\x03"), "empty")
        self.assertEqual(self.answer(143, 20, 2, data=b"\x08"), "code %d" % sim.ME_NO_CELL)
        self.assertEqual(self.answer(16, 20, 1), "data 08010203")
        self.assertEqual(self.answer(61, 20, 0, 0), "data 00")
        self.assertEqual(self.answer(21, 20), "empty")
        self.assertEqual(self.answer(16, 20, 1), "code %d" % sim.ME_NO_PACKAGE)
        self.assertIn("load [1,2,143,20,1,+4 bytes] empty", self.logged)

    def test_a_wide_read_of_an_existing_segment_stays_a_cell_read(self):
        self.c.set_cell(192, 0, 7)
        self.assertEqual(self.answer(61, 192, 0, 0), "data 07")

    def test_texts_are_cleared_defined_and_written(self):
        self.c.texts[4] = b"four"
        self.assertEqual(self.answer(31, 1), "empty")
        self.assertEqual(self.answer(31, 2), "empty")  # none there, but one above
        self.assertEqual(self.answer(31, 4), "empty")
        self.assertEqual(self.answer(31, 1), "code %d" % sim.ME_NO_MORE_TEXTS)
        self.assertEqual(self.answer(158, 0, 9), "code %d" % sim.ME_TEXT_DEFINED)
        self.assertEqual(self.answer(158, 1, 9), "empty")
        self.assertEqual(self.answer(138, 1), "code %d" % sim.ME_EMPTY_TEXT)
        self.assertEqual(self.answer(133, 1, data=b"hello"), "empty")
        self.assertEqual(self.answer(138, 1), "data " + b"hello".hex())

    def test_free_segments_and_kind_cells(self):
        self.assertEqual(self.answer(8, 241, 32), "data e803")
        self.assertEqual(self.answer(7, 241, 48), "data 00")
        self.c.set_cell(241, 48, 1)
        self.assertEqual(self.answer(7, 241, 48), "data 01")

    def test_other_lengths_keep_their_old_meaning(self):
        self.assertEqual(self.answer(11, 0), "code %d" % sim.ME_UNKNOWN_COMMAND)


class LoadObjectsOnTheLine(unittest.TestCase):
    def test_tasks_packages_and_busy_counts_from_the_command_line_and_the_log(self):
        s = Sim("serial", "--task", "3:2", "--busy-task", "3=1", "--package", "20=2",
                "--cell", "241:48=1")
        port = Pty(s.where[0])
        try:
            cases = [  # request, answer body without its check byte
                (b"\x01\x02\x91\x03", None),                  # 145: busy, the one code 13
                (b"\x01\x02\x91\x03", b""),                   # then removed
                (b"\x01\x02\xa4\x14", b"\x02"),               # 164: two pages
                (b"\x01\x02\x07\xf1\x30", b"\x01"),           # kind cell
            ]
            for msg, data in cases:
                port.send(request_frame(msg))
                frame = port.answer()
                if data is None:
                    self.assertEqual(frame, b"=\x0d>")
                elif data:
                    self.assertEqual(sim.unescape(frame[1:-1])[:-1], data)
                else:
                    self.assertEqual(frame, b"=>")
        finally:
            port.close()
            self.assertEqual(s.wait(), 0)
            log = s.log()
            s.close()
        self.assertIn("load [1,2,145,3] code 13", log)
        self.assertIn("load [1,2,145,3] empty", log)
        self.assertIn("load [1,2,164,20] data 02", log)


if __name__ == "__main__":
    unittest.main()
