# The controller's VEKreal upgrade as the upgrade command sees it: cool start, handshake cells,
# image blocks and the feedback after the last block.
import unittest

from simproc import vekline_sim as sim


def req(*values, data=b""):
    return bytes(values) + data


class Upgrade(unittest.TestCase):
    def setUp(self):
        self.logged = []
        self.c = sim.Controller([(1, 2)], log=self.logged.append)

    def answer(self, *values, data=b""):
        return repr(self.c.handle(req(1, 2, *values, data=data)))

    def feedback(self):
        return self.answer(7, 241, 27)

    def test_the_handshake_blocks_and_the_final_code(self):
        self.c.upgrade_busy = 2
        self.assertEqual(self.answer(69, 186), "empty")
        self.assertEqual(self.answer(2, 241, 58, 1), "empty")
        self.assertEqual(self.answer(2, 241, 26, 1), "empty")
        self.assertEqual(self.feedback(), "data 01")
        self.assertEqual(self.answer(2, 241, 26, 2), "empty")
        self.assertEqual(self.feedback(), "data 02")
        self.assertEqual(self.answer(73, 255, 255, data=bytes(range(64))), "empty")
        self.assertEqual(self.answer(73, 0, 1, data=bytes(64)), "empty")
        self.assertEqual(self.answer(2, 241, 26, 3), "empty")
        self.assertEqual(self.feedback(), "code %d" % sim.ME_BUSY)
        self.assertEqual(self.feedback(), "code %d" % sim.ME_BUSY)
        self.assertEqual(self.feedback(), "data 00")
        self.assertEqual(self.c.blocks, 2)
        self.assertIn("cool start", self.logged)
        self.assertIn("upgrade block ff ff " + bytes(range(64)).hex(), self.logged)
        self.assertIn("upgrade block 00 01 " + bytes(64).hex(), self.logged)
        self.assertIn("upgrade command 3", self.logged)

    def test_chosen_codes_answer_command_1_and_the_end(self):
        self.c.upgrade_answer1 = 106
        self.c.upgrade_final = 104
        self.answer(2, 241, 26, 1)
        self.assertEqual(self.feedback(), "data 6a")
        self.answer(2, 241, 26, 3)
        self.assertEqual(self.feedback(), "data 68")

    def test_a_short_block_is_no_upgrade_block(self):
        self.assertNotEqual(self.answer(73, 0, 0, data=bytes(10)), "empty")
        self.assertEqual(self.c.blocks, 0)


if __name__ == "__main__":
    unittest.main()
