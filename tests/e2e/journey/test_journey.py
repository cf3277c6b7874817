"""The whole product as a person meets it (journey.py), then a secret scan over everything the
journey left: the output of every process, the log batches the intake received and every file
the programs wrote in the journey's private user folders."""

import json
import os
import sys
import unittest

import journey
import programs
import secret_scan


class JourneyTest(unittest.TestCase):
    root = None
    journey = None
    failure = None

    @classmethod
    def setUpClass(cls):
        cls.root = programs.new_root()
        cls.journey = journey.Journey(cls.root, log=lambda line: print(line, flush=True))
        try:
            cls.journey.run()
        except Exception as error:  # reported by the journey test, the scan still runs
            cls.failure = error

    @classmethod
    def tearDownClass(cls):
        if cls.failure is None:
            programs.remove_root(cls.root)
        else:
            print(f"journey: its processes' output and files are kept in {cls.root}", file=sys.stderr)

    def secrets(self):
        values = dict(self.journey.secrets)
        for key in ("OAUTH2_CLIENT_SECRET", "X_API_KEY", "DD_API_KEY"):
            values[key] = self.journey.simulator.env(key)
        values["document number"] = journey.DOCUMENT_NUMBER
        return values

    def scan(self, extra=None):
        """Everything the journey left, plus `extra` (place -> data)."""
        folders = self.journey.folders
        scan = secret_scan.SecretScan(self.secrets())
        scan.file(self.journey.movola.output_path, "movola's standard output (with its hosts')")
        scan.file(self.journey.movola.errors_path, "movola's standard error (with its hosts')")
        scan.file(self.journey.simulator.stderr_path, "the simulator's standard error")
        # The simulator prints the .prod.env lines, credentials included, for the program: what
        # follows them is its own.
        with open(self.journey.simulator.stdout_path, encoding="utf-8") as out:
            scan.data("the simulator's standard output", "".join(out.readlines()[len(self.journey.simulator.env_lines) + 1:]))
        for index, batch in enumerate(self.journey.log_batches):
            scan.data(f"log batch {index + 1} at the intake", json.dumps(batch, ensure_ascii=False))
        scan.tree(folders.home)
        scan.tree(folders.runtime)
        scan.tree(folders.work, skip={os.path.join(folders.work, ".prod.env")})
        for place, data in (extra or {}).items():
            scan.data(place, data)
        return scan.report

    def setUp(self):
        if self.journey.simulator is None or self.journey.movola is None:
            self.skipTest("the journey did not start its programs")

    def test_journey_from_first_start_to_exit(self):
        if self.failure is not None:
            raise self.failure
        self.assertEqual(self.journey.exit_code, 0)

    def test_no_secret_in_outputs_log_batches_or_written_files(self):
        self.assertTrue(self.journey.secrets, "the journey read the session's tokens after the login")
        report = self.scan()
        print(report.figure(), flush=True)
        self.assertGreater(report.files, 10)
        self.assertEqual(report.findings, [], "secrets found:\n" + report.describe())

    # The page address carries the tokens: the browser must keep it nowhere on disk (no icon
    # database, no disk cache), also while the person is logged in and before any wipe.
    def test_browser_storage_keeps_no_token_while_logged_in(self):
        if not self.journey.browser_files:
            self.skipTest("the journey did not get past its first break")
        scan = secret_scan.SecretScan(self.secrets())
        for path, data in self.journey.browser_files.items():
            scan.data(path, data)
        print("browser storage while logged in: " + scan.report.figure(), flush=True)
        self.assertEqual(scan.report.findings, [],
                         "the page address with its tokens is kept in the browser's storage:\n" + scan.report.describe())

    def test_scan_catches_a_planted_token(self):
        access = self.journey.secrets["access_token"]
        # A binary file of the browser's kind in the program's folders, the token in UTF-16 amid
        # other bytes, and a log batch that carries the refresh token.
        planted = os.path.join(self.journey.folders.home, ".cache", "planted", "data_1")
        os.makedirs(os.path.dirname(planted), exist_ok=True)
        with open(planted, "wb") as out:
            out.write(b"\x00\x01SNSS" + ("https://x/break?accessToken=" + access).encode("utf-16-le") + b"\xff" * 64)
        self.addCleanup(os.remove, planted)
        batch = json.dumps([{"message": "refresh=" + self.journey.secrets["refresh_token"]}])

        report = self.scan({"planted log batch": batch})
        print(report.figure(), flush=True)
        self.assertIn(secret_scan.Finding(planted, "access_token"), report.findings)
        self.assertIn(secret_scan.Finding("planted log batch", "refresh_token"), report.findings)
        # A signed token nobody named is caught too.
        self.assertEqual(self.scan({"stray": "a eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NSJ9.c2lnbmF0dXJlLXZhbHVl b"})
                         .findings[-1], secret_scan.Finding("stray", "a signed token (JWT)"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
