# The TCP roles: slave, master against slave, back-connect, over 127.0.0.1.
import socket
import unittest

from simproc import Sim, Tcp, request_frame, vekline_sim as sim

PASSWORD_ENV = {"VEKSIM_TEST_PW": "Gr0und-Floor"}
WRONG_ENV = {"VEKSIM_TEST_PW": "ground-floor"}
PROBE = b"<\x00\x00\xff\x00\x00>"


def control(*body):
    return b"<" + sim.escape(bytes(body)) + b">"


def log_on(tcp, key, x=b"\x3c\x3d\x3e\x1b"):
    """Proves the password by hand; the session's cipher state, or the refusal's bytes."""
    state = sim.Sapphire(key)
    y = state.encrypt(state.encrypt(x))
    tcp.send(control(0, 0, 255, 3, 0, *(x + y)))
    answer = tcp.answer()
    assert answer[:1] + answer[-1:] == b"=>", answer
    body = sim.unescape(answer[1:-1])
    if len(body) != 4:
        return body
    state.decrypt(body)
    return state


class MasterAgainstSlave(unittest.TestCase):
    def test_enciphered_read_after_the_password_proof(self):
        slave = Sim("slave", "--address", "1:2", "--cell", "192:7=4660", "--password-env",
                    "VEKSIM_TEST_PW", "--require-password", env=PASSWORD_ENV)
        try:
            master = Sim("master", "--port", str(slave.port()), "--password-env", "VEKSIM_TEST_PW",
                         "--options", "1", "--ask-cipher",
                         "--request", "0102 3e c0 07 00", "--request", "010298", env=PASSWORD_ENV)
            try:
                lines = master.lines()
                self.assertEqual(master.wait(), 0)
            finally:
                master.close()
            self.assertEqual(lines, ["CAPS 0x021c", "OPTIONS ok", "LOGON ok", "CIPHER 0500",
                                     "ANSWER 341226", "ANSWER"])
            self.assertEqual(slave.wait(), 0)  # its one peer went away
            log = slave.log()
            self.assertIn("log-on accepted, cipher on", log)
            self.assertIn("# request 01 02 3e c0 07 00", log)
            # the request did not travel in clear
            plain = request_frame(bytes.fromhex("01023ec00700")).hex(" ")
            self.assertNotIn("rx   " + plain, log)
        finally:
            slave.close()

    def test_a_wrong_password_is_refused_and_frames_stay_refused(self):
        slave = Sim("slave", "--password-env", "VEKSIM_TEST_PW", "--require-password",
                    env=PASSWORD_ENV)
        try:
            master = Sim("master", "--port", str(slave.port()), "--password-env", "VEKSIM_TEST_PW",
                         "--request", "010298", env=WRONG_ENV)
            try:
                lines = master.lines()
                self.assertEqual(master.wait(), 1)
            finally:
                master.close()
            self.assertEqual(lines, ["CAPS 0x021c", "LOGON refused 1a", "ANSWER 1c"])
        finally:
            slave.close()


class SlaveSession(unittest.TestCase):
    def setUp(self):
        self.sim = Sim("slave", "--address", "1:2", "--password-env", "VEKSIM_TEST_PW",
                       "--require-password", env=PASSWORD_ENV)
        self.tcp = Tcp.connect(self.sim.port())

    def tearDown(self):
        self.tcp.close()
        self.sim.close()

    def test_probe_options_station_and_cipher_query(self):
        cases = [
            (PROBE, b"=\x1c\x02>"),
            (control(0, 0, 255, 1, 0, 1, 0), b"=>"),
            (control(0, 0, 255, 2, 0), b"=\x01\x02>"),
            (control(0, 0, 255, 4, 0), b"=\x00\x00>"),
        ]
        for frame, answer in cases:
            with self.subTest(frame=frame.hex()):
                self.tcp.send(frame)
                self.assertEqual(self.tcp.answer(), answer)

    def test_requests_before_the_log_on_get_code_28_and_the_session_stays(self):
        for _ in range(2):
            self.tcp.send(request_frame(b"\x01\x02\x98"))
            self.assertEqual(self.tcp.answer(), b"=\x1c>")

    def test_another_address_is_a_line_code_or_the_end_of_the_session(self):
        plain = Sim("slave", "--address", "1:2")
        try:
            for options, answer in ((1, b"=\xc1>"), (0, None)):
                tcp = Tcp.connect(plain.port())
                try:
                    tcp.send(control(0, 0, 255, 1, 0, options, 0))
                    self.assertEqual(tcp.answer(), b"=>")
                    tcp.send(request_frame(b"\x01\x03\x98"))
                    if answer:
                        self.assertEqual(tcp.answer(), answer)
                        tcp.send(request_frame(b"\x01\x02\x98"))
                        self.assertEqual(tcp.answer(), b"=>")  # the session goes on
                    else:
                        self.assertTrue(tcp.closed_by_peer())
                finally:
                    tcp.close()
        finally:
            plain.close()

    def test_a_control_message_of_the_wrong_length_ends_the_session(self):
        self.tcp.close()  # the slave serves one connection at a time
        for frame in (control(0, 0, 255, 0, 0, 0), control(0, 0, 255, 9, 0)):
            tcp = Tcp.connect(self.sim.port())
            try:
                tcp.send(frame)
                self.assertTrue(tcp.closed_by_peer())
            finally:
                tcp.close()

    def test_log_on_by_hand_then_an_enciphered_poll(self):
        self.assertEqual(log_on(self.tcp, b"gr0und-floor"), b"\x1a")  # refused: case counts
        state = log_on(self.tcp, PASSWORD_ENV["VEKSIM_TEST_PW"].encode())
        self.assertIsInstance(state, sim.Sapphire)
        body = b"\x01\x02\x98\x9b"
        self.tcp.send(b"<" + sim.escape(state.encrypt(body)) + b">")
        self.assertEqual(self.tcp.answer(), b"=>")  # an empty answer stays raw
        body = b"\x01\x02\x07\xf1\x00"
        self.tcp.send(b"<" + sim.escape(state.encrypt(body + bytes((sim.check_byte(body),)))) + b">")
        answer = state.decrypt(sim.unescape(self.tcp.answer()[1:-1]))
        self.assertEqual(answer, b"\x01\x01")


class PasswordKey(unittest.TestCase):
    def test_the_key_is_the_passwords_windows_1252_bytes(self):
        password = "V\u00e4xt\u20ac"
        s = Sim("slave", "--password-env", "PW", env={"PW": password})
        try:
            tcp = Tcp.connect(s.port())
            try:
                self.assertEqual(log_on(tcp, password.encode("utf-8")), b"\x1a")
                self.assertIsInstance(log_on(tcp, b"V\xe4xt\x80"), sim.Sapphire)
            finally:
                tcp.close()
        finally:
            s.close()

    def test_passwords_it_cannot_key_are_refused(self):
        import subprocess
        import sys
        from simproc import SIM
        for password in ("\u0416uk", "x" * 256):
            run = subprocess.run([sys.executable, SIM, "slave", "--password-env", "PW", "--time-limit", "2"],
                                 capture_output=True, timeout=20, env={"PW": password, "PATH": "/usr/bin:/bin"})
            self.assertNotEqual(run.returncode, 0)
            self.assertIn(b"vekline_sim: the password", run.stderr)


class MasterFrames(unittest.TestCase):
    def test_the_master_frames_its_requests_and_prints_the_answers(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(10)
        try:
            master = Sim("master", "--port", str(listener.getsockname()[1]), "--no-probe",
                         "--request", "01 02 07 3c 3e", "--request", "01 02 19")
            conn, _ = listener.accept()
            server = Tcp(conn)
            try:
                frame = server.answer()
                self.assertEqual(frame, b"<\x01\x02\x07\x1b\xc3\x1b\xc1\x06>")
                server.send(b"=\x1b\xc2\x1b\xc2>")
                self.assertEqual(server.answer(), b"<\x01\x02\x19\x1a>")
                server.send(b"=\x15>")
                self.assertEqual(master.lines(), ["ANSWER 3d3d", "ANSWER 15"])
            finally:
                server.close()
                master.close()
        finally:
            listener.close()


class BackConnect(unittest.TestCase):
    def serve(self, *args, env=None):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(10)
        self.addCleanup(listener.close)
        s = Sim("backconnect", "--port", str(listener.getsockname()[1]), "--address", "3:1", *args,
                env=env)
        self.addCleanup(s.close)
        conn, _ = listener.accept()
        server = Tcp(conn)
        self.addCleanup(server.close)
        return s, server

    def test_reverses_the_connection_and_identifies_by_id(self):
        s, server = self.serve()
        self.assertEqual(server.answer(), b"<\x00\x00\xff\x01\x00\x02\x00>")
        server.send(b"=>")
        self.assertEqual(s.ready, "READY backconnect 127.0.0.1 %s" % s.where[1])
        server.send(PROBE)
        answer = server.answer()
        caps = answer[1] | answer[2] << 8
        self.assertTrue(caps & 0x80 and caps & 0x04 and not caps & 0x100, hex(caps))
        server.send(control(0, 0, 255, 2, 0))
        self.assertEqual(server.answer(), b"=\x03\x01>")
        server.send(request_frame(b"\x03\x01\x98"))
        self.assertEqual(server.answer(), b"=>")
        server.close()
        self.assertEqual(s.wait(), 0)

    def test_identifies_by_station_name(self):
        s, server = self.serve("--station-name", "Boiler room")
        server.answer()
        server.send(b"=>")
        server.send(PROBE)
        answer = server.answer()
        caps = answer[1] | answer[2] << 8
        self.assertTrue(caps & 0x100 and not caps & 0x80, hex(caps))
        server.send(control(0, 0, 255, 5, 0))
        self.assertEqual(server.answer(), b"=Boiler room>")

    def test_logs_on_with_its_password_before_it_reverses(self):
        s, server = self.serve("--password-env", "VEKSIM_TEST_PW", env=PASSWORD_ENV)
        # the server's end of the log-on: the proof checked, the cipher on for the options
        frame = server.answer()
        body = sim.unescape(frame[1:-1])
        self.assertEqual(body[:5], b"\x00\x00\xff\x03\x00")
        state = sim.Sapphire(PASSWORD_ENV["VEKSIM_TEST_PW"].encode())
        self.assertEqual(state.encrypt(state.encrypt(body[5:9])), body[9:13])
        server.send(b"=" + sim.escape(state.encrypt(b"\x01\x02\x03\x04")) + b">")
        options = server.answer()
        self.assertEqual(state.decrypt(sim.unescape(options[1:-1])), b"\x00\x00\xff\x01\x00\x02\x00")
        server.send(b"=>")
        # after the reversal the slave starts afresh, without the cipher
        server.send(PROBE)
        self.assertEqual(server.answer()[:1], b"=")
        server.close()
        self.assertEqual(s.wait(), 0)
        self.assertEqual(s.lines(), ["LOGON ok", "OPTIONS ok"])

    def test_without_the_log_on_it_reverses_at_once(self):
        s, server = self.serve("--password-env", "VEKSIM_TEST_PW", "--no-logon", env=PASSWORD_ENV)
        self.assertEqual(server.answer(), b"<\x00\x00\xff\x01\x00\x02\x00>")
        server.send(b"=\x1c>")
        self.assertEqual(s.wait(), 1)

    def test_ends_when_the_server_refuses_the_options(self):
        s, server = self.serve()
        server.answer()
        server.send(b"=\x1c>")
        self.assertEqual(s.wait(), 1)


class Safety(unittest.TestCase):
    def test_only_loopback_addresses(self):
        import subprocess
        import sys
        from simproc import SIM
        run = subprocess.run([sys.executable, SIM, "slave", "--host", "8.8.8.8", "--time-limit", "2"],
                             capture_output=True, timeout=20)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"not a loopback address", run.stderr)

    def test_the_password_never_reaches_the_log(self):
        slave = Sim("slave", "--password-env", "VEKSIM_TEST_PW", env=PASSWORD_ENV)
        try:
            master = Sim("master", "--port", str(slave.port()), "--password-env", "VEKSIM_TEST_PW",
                         "--request", "010298", env=PASSWORD_ENV)
            master.lines()
            text = slave.log() + master.log()
            master.close()
            self.assertIn("log-on accepted", text)
            self.assertNotIn(PASSWORD_ENV["VEKSIM_TEST_PW"], text)
            self.assertNotIn(PASSWORD_ENV["VEKSIM_TEST_PW"].encode().hex(" "), text)
        finally:
            slave.close()


if __name__ == "__main__":
    unittest.main()
