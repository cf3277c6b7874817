"""A person's first day with movola, driven only from outside (accessibility bus, real X11 input,
the tray icon where the tray host shows it, the break page's own buttons):

first start -> splash -> the three login steps (the demo person) -> the window hides -> the tray
menu is the logged-in one -> the first break opens the page with its tokens -> postpone from the
page -> the break moves 300 s and the window closes -> the next break -> sound switched from the
page -> the tray label follows -> logout from the page -> the splash -> "Salir" -> exit code 0.

`Journey(folder, shots=None).run()` runs it; with `shots`, a screenshot of each step is written
there. Each step is a method, so a failure names where it happened."""

import json
import os
import re
import subprocess

import outside
import programs

DOCUMENT_TYPE = "Cédula de ciudadanía"
DOCUMENT_NUMBER = "1020304050"
ORGANIZATION = "Movola Demo S.A.S."
POSTPONE_SECONDS = 300
# How long the simulator holds the client token while the splash is on screen.
SPLASH_HOLD_MS = 4000

LOGGED_IN_MENU = ["Abrir WebView", "Sonido de pausas: Activado", "Buscar actualización", "Acerca de",
                  "Cerrar sesión", "Salir"]


def browser_storage(path):
    """Whether `path` belongs to the break window's browser profile, cache or storage."""
    return os.sep + os.path.join("Movola", "webview") in path or "QtWebEngine" in path


class Journey:
    def __init__(self, folder, shots=None, log=print):
        self.folders = programs.UserFolders(folder)
        self.shots = shots
        self.log = log
        self.screenshots = []
        self.simulator = None
        self.movola = None
        self.app = None
        self.hosts_seen = set()
        self.secrets = {}
        self.exit_code = None
        self.log_batches = []
        # The break window's browser files as they were while the person was logged in (the
        # logout wipes them): path -> contents.
        self.browser_files = {}

    # --- helpers --------------------------------------------------------------------------

    def shot(self, name):
        if self.shots:
            path = outside.screenshot(os.path.join(self.shots, f"{len(self.screenshots) + 1:02d}-{name}.png"))
            self.screenshots.append(path)

    def _showing(self, role, name, timeout=60):
        return outside.find(self.app, role, name, timeout)

    def _tray_menu(self):
        menu = outside.open_tray_menu(self.movola.pid, timeout=60)
        # A read right after the menu opens can see only its first entries (the four above the
        # first separator were seen). Every menu ends with "Salir": the list is whole once it does
        # and a second read agrees.
        last = []

        def whole():
            names = [outside.text_of(item) for item in outside.find_all(menu, "menu item", showing=False)]
            settled = names and names[-1] == "Salir" and names == last
            last[:] = names
            return names if settled else None

        try:
            names = outside.wait_until(whole, 20, "the tray menu's entries")
        except outside.Timeout as timeout:
            raise outside.Timeout(f"{timeout}; last read: {last}") from None
        return menu, names

    @staticmethod
    def _close_menu():
        subprocess.run(["xdotool", "key", "Escape"], check=True)

    def _host(self, timeout=120, other_than=()):
        def started():
            hosts = [pid for pid in self.movola.hosts() if pid not in other_than]
            return hosts[0] if hosts else None

        pid = outside.wait_until(started, timeout, "a break window host started by movola")
        self.hosts_seen.add(pid)
        return pid

    @staticmethod
    def _alive(pid):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    def _break_opened(self, after):
        """Waits for the next break window of movola: (break id, end of its console line)."""
        end = self.movola.wait_for_line("✅ [BreakModalService] WebView abierto exitosamente para pausa ", 120, after)
        line = self.movola.output()[:end].rsplit("\n", 1)[-1]
        return int(re.search(r"pausa (\d+)", line).group(1)), end

    def _browser_files(self):
        files = {}
        for folder, _, names in os.walk(self.folders.home):
            for name in names:
                path = os.path.join(folder, name)
                if browser_storage(path) and os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as handle:
                        files[path] = handle.read()
        return files

    def _press_on_page(self, element, line, attempts=3):
        """Has the page click `element` until movola prints `line`. The program adds its own
        buttons to the page a moment after it loads (and again later): a press that came before
        them found nothing and is asked for again."""
        for attempt in range(attempts):
            self.simulator.press_page_button(element)
            try:
                return self.movola.wait_for_line(line, 30 if attempt + 1 < attempts else 90, self.break_line_end)
            except outside.Timeout:
                if attempt + 1 == attempts:
                    raise
        return None

    def _colours(self, x, y, width, height):
        path = os.path.join(self.folders.root, "drawn-check.png")
        outside.screenshot(path)
        counted = subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-format", "%k",
                                  "info:"], check=True, capture_output=True, text=True).stdout
        os.remove(path)
        return int(counted)

    def _drawn(self, pid, what, colours=50):
        """Waits until the process's top-level window shows more than `colours` colours."""
        def drawn():
            windows = outside.top_level_windows(pid)
            if not windows:
                return False
            x, y, width, height = outside._geometry(windows[0])
            return self._colours(x + 4, y + 4, width - 8, height - 8) > colours

        outside.wait_until(drawn, 90, what)

    def _menu_drawn(self):
        """The open tray menu is drawn: with the main window hidden, it is movola's only window."""
        def drawn():
            windows = outside.top_level_windows(self.movola.pid)
            if len(windows) != 1:
                return False
            x, y, width, height = outside._geometry(windows[0])
            return width > 8 and height > 8 and self._colours(x + 2, y + 2, width - 4, height - 4) > 10

        return outside.wait_until(drawn, 10, "the tray menu drawn")

    def _page_painted(self, host):
        self._drawn(host, "the break page painted in its window")

    # --- the journey ----------------------------------------------------------------------

    def run(self):
        try:
            for step in (self.first_start, self.login, self.window_hides, self.logged_in_tray_menu,
                         self.first_break, self.postpone_from_page, self.sound_from_page, self.logout_from_page,
                         self.exit_from_tray):
                self.log(f"journey: {step.__name__.replace('_', ' ')}")
                step()
        finally:
            self.stop()
        return self

    def first_start(self):
        self.simulator = programs.Simulator(self.folders.root, ["--page-remote", "--scenario", "slow-token",
                                                                "--slow-ms", str(SPLASH_HOLD_MS)])
        # Breaks every minute: the first one is under a minute away after the login.
        self.simulator.settings(intervalMinutes=1)
        self.movola = programs.Movola(self.folders, self.simulator)
        self.app = outside.application(pid=self.movola.pid, timeout=90)
        self._showing("label", "Conectando con el servidor...")
        self._showing("label", "Brisavel")
        self.shot("splash")
        self.simulator.scenario("default")

    def login(self):
        combo = self._showing("combo box", "Tipo de documento*", timeout=90)
        self.shot("login-document-type")
        outside.click(combo)
        outside.click(outside.wait_until(lambda: self._visible_item(combo, DOCUMENT_TYPE), 30,
                                         f"the open list with {DOCUMENT_TYPE!r}"))
        number = self._showing("text", "Número de documento*")
        outside.type_text(number, DOCUMENT_NUMBER)
        outside.wait_until(lambda: outside.text_of(number) == DOCUMENT_NUMBER, 20, "the typed document number")
        self.shot("login-document-number")
        outside.press(self._showing("push button", "Continuar"))
        organizations = self._showing("list", "Organizaciones a las que perteneces", timeout=90)
        item = outside.find(organizations, "list item", ORGANIZATION, 30)
        choose = self._showing("push button", "Elegir")

        def chosen():
            outside.click(item)
            try:
                # "Elegir" offers its action once an organisation is chosen.
                return outside.wait_until(lambda: outside.find_all(choose, "push button") and
                                          choose.get_action_iface().get_n_actions() > 0, 5, "a chosen organisation")
            except outside.Timeout:
                return None

        outside.wait_until(chosen, 60, f"{ORGANIZATION!r} chosen")
        self.shot("login-organization")
        outside.press(choose)

    @staticmethod
    def _visible_item(combo, name):
        for item in outside.find_all(combo, "list item", name, showing=False):
            extents = item.get_component_iface().get_extents(outside.Atspi.CoordType.SCREEN)
            if extents.width > 0 and extents.height > 0 and outside._is_showing(item):
                return item
        return None

    def window_hides(self):
        outside.wait_until(lambda: not outside.top_level_windows(self.movola.pid), 90,
                           "the main window to hide after the login")
        self.secrets = programs.secret_store_values()
        missing = {"access_token", "refresh_token", "id_token"} - self.secrets.keys()
        if missing:
            raise AssertionError(f"the secret store lacks {sorted(missing)} after the login")

    def logged_in_tray_menu(self):
        # A break window that opens meanwhile takes the focus, and the menu closes: open it again.
        def opened():
            try:
                menu, names = self._tray_menu()
                self._menu_drawn()
                self.shot("tray-menu")
                return names
            except (outside.Timeout, outside.GLib.Error):
                return None
            finally:
                self._close_menu()

        names = outside.wait_until(opened, 180, "the tray menu open and drawn")
        if names != LOGGED_IN_MENU:
            raise AssertionError(f"tray menu {names}, expected {LOGGED_IN_MENU}")

    def first_break(self):
        self.break_id, self.break_line_end = self._break_opened(0)
        self.host = self._host()
        self._page_painted(self.host)
        # The page received its tokens and the platform found its access token good.
        checks = outside.wait_until(lambda: self.simulator.requests("/break/api/session"), 60,
                                    "the page's session check at the platform")
        if checks[-1]["checks"].get("bearer") != "valid":
            raise AssertionError(f"the page's access token was refused: {checks[-1]['checks']}")
        page = self.simulator.requests("/break")[-1]
        if "accessToken=" not in page["query"] or "tokenId=" not in page["query"]:
            raise AssertionError(f"the page address lacks its tokens: {page['query']}")
        self.shot("break-page")

    def postpone_from_page(self):
        before = {row["id"]: row for row in self.movola.breaks()}[self.break_id]
        self._press_on_page("postpone-button", "✅ [BreakModalService] POSPONER COMPLETADO EXITOSAMENTE")
        after = {row["id"]: row for row in self.movola.breaks()}[self.break_id]
        if after["scheduled_at"] - before["scheduled_at"] != POSTPONE_SECONDS:
            raise AssertionError(f"break {self.break_id} moved from {before['scheduled_at']} to "
                                 f"{after['scheduled_at']}, not by {POSTPONE_SECONDS} s")
        meta = json.loads(after["meta"])
        if meta.get("postponeCount") != 1 or after["executed"] != 0:
            raise AssertionError(f"break {self.break_id} after the postponement: {after}")
        outside.wait_until(lambda: not self._alive(self.host), 60, "the break window to close after postponing")
        self.browser_files = self._browser_files()

    def sound_from_page(self):
        # The next break (a minute apart) brings the page back.
        self.break_id, self.break_line_end = self._break_opened(self.break_line_end)
        self.host = self._host(other_than=self.hosts_seen)
        self._page_painted(self.host)
        self._press_on_page("__movola_sound_toggle_btn",
                            "🔊 [WebView] Sonido de pausa actualizado desde WebView: false")
        _, names = self._tray_menu()
        self._close_menu()
        if "Sonido de pausas: Desactivado" not in names:
            raise AssertionError(f"the tray menu did not follow the sound switch: {names}")

    def logout_from_page(self):
        # The splash holds while the next client token is on its way, long enough to be seen.
        self.simulator.scenario("slow-token")
        self._press_on_page("__movola_logout_btn", "🔓 [WebView] Logout completado exitosamente")
        outside.wait_until(lambda: outside.top_level_windows(self.movola.pid), 30, "the main window shown again")
        self._showing("label", "Conectando con el servidor...")
        self.shot("splash-after-logout")
        self.simulator.scenario("default")
        outside.wait_until(lambda: not self._alive(self.host), 60, "the break window to close at the logout")
        _, names = self._tray_menu()
        self._close_menu()
        if names != ["Sonido de pausas: Desactivado", "Buscar actualización", "Acerca de", "Salir"]:
            raise AssertionError(f"the logged-out tray menu: {names}")

    def exit_from_tray(self):
        menu, _ = self._tray_menu()
        outside.choose(menu, "Salir")
        self.exit_code = self.movola.process.wait(timeout=60)
        if self.exit_code != 0:
            raise AssertionError(f"movola ended with {self.exit_code}")
        left = [pid for pid in self.hosts_seen if self._alive(pid)]
        if left:
            raise AssertionError(f"break window hosts left running: {left}")

    def stop(self):
        if self.movola:
            self.movola.stop()
            programs.kill_leftovers(pid for pid in self.hosts_seen if self._alive(pid))
        if self.simulator:
            self.log_batches = self.simulator.log_batches() if self.simulator.process.poll() is None else []
            self.simulator.stop()
