"""The outside driver against a real Qt program (outside_fixture.cpp): it must find, type into and
press widgets, open and use a tray menu where the tray host shows the icon, and fail loudly with
what it waited for when a condition never holds."""

import os
import re
import subprocess
import tempfile
import unittest

import outside


class OutsideDriverTest(unittest.TestCase):
    def setUp(self):
        environment = dict(os.environ, **outside.ACCESSIBLE_ENV)
        self.process = subprocess.Popen([os.environ["MOVOLA_OUTSIDE_FIXTURE"]], env=environment,
                                        stdout=subprocess.PIPE, text=True)
        self.addCleanup(self._stop)
        self.assertEqual(self.process.stdout.readline().strip(), "ready")
        self.app = outside.application(pid=self.process.pid, timeout=60)

    def _stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=30)
        self.process.stdout.close()

    def test_types_into_a_field_presses_a_button_and_reads_the_answer(self):
        self.assertEqual(outside.application(name="outside-fixture").get_process_id(), self.process.pid)
        field = outside.find(self.app, "text", "Nombre")
        outside.type_text(field, "Ana María")
        self.assertEqual(outside.text_of(field), "Ana María")
        outside.press(outside.find(self.app, "push button", "Saludar"))
        outside.find(self.app, "label", re.compile(r"^Hola, Ana María$"))
        self.assertIn("Hola, Ana María", outside.texts(self.app))

        outside.set_text(field, "Luis")
        outside.press(outside.find(self.app, "push button", "Saludar"))
        outside.find(self.app, "label", "Hola, Luis")

    def test_tray_menu_entries_act_and_close_the_menu(self):
        x, y, width, height = outside.tray_icon(self.process.pid)
        self.assertGreater(width, 0)
        self.assertGreater(height, 0)

        menu = outside.open_tray_menu(self.process.pid)
        names = [outside.text_of(item) for item in outside.find_all(menu, "menu item")]
        self.assertEqual(names, ["Uno", "Salir"])
        outside.choose(menu, "Uno")
        outside.find(self.app, "label", "Uno elegido")

        # The menu closed after the first choice, so a second right click opens it again.
        outside.choose(outside.open_tray_menu(self.process.pid), "Salir")
        self.assertEqual(self.process.wait(timeout=30), 0)

    def test_a_condition_that_never_holds_times_out_naming_it(self):
        with self.assertRaisesRegex(outside.Timeout, "a push button named 'Nadie'"):
            outside.find(self.app, "push button", "Nadie", timeout=1)
        with self.assertRaisesRegex(outside.Timeout, "the answer"):
            outside.wait_until(lambda: None, 0.5, "the answer")
        self.assertEqual(outside.wait_until(lambda: 42, 0.5), 42)

    def test_screenshot_shows_the_whole_screen_with_the_window_on_it(self):
        outside.find(self.app, "push button", "Saludar")
        with tempfile.TemporaryDirectory() as folder:
            path = outside.screenshot(os.path.join(folder, "shot", "screen.png"))
            size = subprocess.run(["identify", "-format", "%m %w %h", path], check=True,
                                  capture_output=True, text=True).stdout.split()
            self.assertEqual(size[0], "PNG")
            screen = subprocess.run(["xdpyinfo"], check=True, capture_output=True, text=True).stdout
            width, height = re.search(r"dimensions:\s+(\d+)x(\d+)", screen).groups()
            self.assertEqual(size[1:], [width, height])
            # The fixture's window sits at the top left on an otherwise black screen.
            colours = subprocess.run(["convert", path, "-crop", "60x30+0+0", "-format", "%k", "info:"],
                                     check=True, capture_output=True, text=True).stdout
            self.assertGreater(int(colours), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
