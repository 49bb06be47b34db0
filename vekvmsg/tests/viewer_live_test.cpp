// The viewer program with other processes: placeholder replaced below.
#include <gtest/gtest.h>
