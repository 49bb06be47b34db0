"""Prints the id of every test case of the simulator's suites, one a line, for the build's test list."""
import os
import sys
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test.id()


for case in cases(unittest.defaultTestLoader.discover(here, pattern="test_*.py", top_level_dir=here)):
    print(case)
