#!/usr/bin/env python3
"""The self-update from outside the program, for a throwaway user.

An older release is installed by its own installer, logged in through the program's own login
(the session tool) and run in the tray; the simulator then serves the installer of this build.

1. Silent mode at start: the older program checks at start, runs the installer and ends with
   code 0; the installer replaces it and starts the newer program, which runs with the user's
   session, agenda and preferences as they were.
2. A tampered installer (its checksum differs from the one announced) is never started: the
   program says so, keeps running, and the installed program stays the older one.
3. From the tray, driven from outside as a person would (tests/e2e/outside): "Buscar
   actualización" with nothing newer ("Entendido" hides the window again), then with the newer
   release and "Actualizar ahora" in the dialog; the same replacement follows.

Runs inside a private test session (display, buses, keyring, tray host) with tests/e2e on the
Python path. With MOVOLA_SCREENSHOT_DIR set, the screen is saved there while the update dialog
is up. Exit code 0 when every check passed.
"""

import argparse
import json
import os
import shutil
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import urllib.request

import outside

LOGIN = ("1020304050", "CC", "900123456")  # a person of the simulator's directory
LAST_VERSION_KEY = "telemetry_last_app_version_full"
DEPARTMENT_PREFERENCES_KEY = "department_preferences_json"


class Abort(Exception):
    """A step the rest of the run depends on failed."""


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, description, passed, detail=""):
        print(("PASS: " if passed else "FAIL: ") + description + ("" if passed or not detail else f" ({detail})"))
        sys.stdout.flush()
        if not passed:
            self.failures += 1
        return passed

    def require(self, description, passed, detail=""):
        if not self.check(description, passed, detail):
            raise Abort(description)


def beside(texts, badge, version):
    """True when the badge is followed at once by its version, as the dialog's version row reads."""
    return any(texts[i] == badge and texts[i + 1] == version for i in range(len(texts) - 1))


def wait_for(predicate, seconds):
    """Polls a condition; the machine is shared, so limits are generous."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.2)


def pid_alive(pid):
    if not pid:
        return False
    try:
        with open(f"/proc/{pid}/stat") as stat_file:
            return stat_file.read().split(") ")[-1][:1] != "Z"
    except OSError:
        return False


class Simulator:
    """movola-platform-sim on a free port; its control interface switches the update feed."""

    def __init__(self, program, arguments, log_path):
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(
            [program, "--port", "0", "--print-env", *arguments],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.base = self.process.stdout.readline().strip()
        self.env_lines = []
        # The environment lines end with the log intake's address.
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise Abort("the simulator ended before printing its environment")
            self.env_lines.append(line.rstrip("\n"))
            if line.startswith("DD_INTAKE_URL="):
                break

    def _call(self, action, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + "/__control/" + action, data=data,
                                         method="GET" if body is None else "POST")
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.load(reply)

    def set_scenarios(self, *names):
        self._call("scenario", {"names": list(names)})

    def log_messages(self):
        messages = []

        def walk(value):
            if isinstance(value, dict):
                for key, inner in value.items():
                    if key == "message" and isinstance(inner, str):
                        messages.append(inner)
                    else:
                        walk(inner)
            elif isinstance(value, list):
                for inner in value:
                    walk(inner)

        walk(self._call("log-batches"))
        return messages

    def requested_paths(self):
        return [entry.get("path", "") for entry in self._call("requests") if isinstance(entry, dict)]

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()


class ThrowawayUser:
    """A home folder of its own; the program, its installer and the session tool run as this user."""

    def __init__(self, root, session_tool):
        self.root = root
        self.home = os.path.join(root, "home")
        self.runtime = os.path.join(root, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.session_tool = session_tool
        self.env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "LOCALAPPDATA",
                     "MOVOLA_UPDATE_RELAUNCH", "QT_QPA_PLATFORM"):
            self.env.pop(name, None)
        self.env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, TMPDIR=self.runtime)
        self.movola_dir = os.path.join(self.home, ".local/share/Movola")
        self.launcher = os.path.join(self.home, ".local/bin/movola")
        self.lock = os.path.join(self.movola_dir, "movola.instance.lock")
        self.settings = os.path.join(self.home, ".config/Movola/Movola.conf")
        self.downloads = os.path.join(self.runtime, "Movola/updates")
        self.runs = 0

    def write_environment(self, lines, mode):
        with open(os.path.join(self.home, ".prod.env"), "w") as env_file:
            env_file.write("\n".join(lines + [f"UPDATE_MODE={mode}"]) + "\n")

    def install(self, installer, *switches, relaunch=False):
        env = dict(self.env)
        if relaunch:
            env["MOVOLA_UPDATE_RELAUNCH"] = "1"
        return subprocess.run([installer, "/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", *switches],
                              env=env, cwd=self.home, capture_output=True, text=True, timeout=300)

    def installed_folder(self):
        try:
            return os.readlink(os.path.join(self.movola_dir, "app"))
        except OSError:
            return ""

    def start(self):
        """Starts the installed program hidden in the tray, as at login; its console goes to a file."""
        self.runs += 1
        log_path = os.path.join(self.root, f"program-{self.runs}.log")
        log = open(log_path, "w")
        process = subprocess.Popen([self.launcher, "--autostart"], env=dict(self.env, **outside.ACCESSIBLE_ENV),
                                   cwd=self.home, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        return process, log_path

    def lock_pid(self):
        try:
            with open(self.lock) as lock_file:
                return int(lock_file.readline().strip() or 0)
        except (OSError, ValueError):
            return 0

    def running_pid(self):
        pid = self.lock_pid()
        return pid if pid_alive(pid) else 0

    def close_running(self):
        pid = self.running_pid()
        subprocess.run([self.launcher, "--close-running-instance"], env=dict(self.env, QT_QPA_PLATFORM="offscreen"),
                       cwd=self.home, capture_output=True, timeout=120)
        return wait_for(lambda: not pid_alive(pid), 60)

    def session_tool_run(self, *arguments):
        return subprocess.run([self.session_tool, *arguments], env=dict(self.env, QT_QPA_PLATFORM="offscreen"),
                              cwd=self.home, capture_output=True, text=True, timeout=120)

    def session(self):
        result = self.session_tool_run("show")
        # The program's console lines come first; the report is the last line.
        lines = result.stdout.strip().splitlines()
        return json.loads(lines[-1]) if result.returncode == 0 and lines else {"error": result.stderr}

    def database(self):
        return os.path.join(self.home, "Documents/db.sqlite")

    def stored(self):
        """The user's stored data: user rows, the agenda, the preferences the user and the login set."""
        path = self.database()
        users, agenda = [], []
        if os.path.exists(path):
            with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30) as connection:
                users = connection.execute(
                    "SELECT id, document_number, document_type, nit FROM users ORDER BY id").fetchall()
                agenda = connection.execute(
                    "SELECT source, scheduled_at FROM scheduled_breaks WHERE executed = 0 "
                    "ORDER BY scheduled_at").fetchall()
        preferences = {}
        if os.path.exists(self.settings):
            with open(self.settings, encoding="utf-8") as settings_file:
                for line in settings_file:
                    key, _, value = line.rstrip("\n").partition("=")
                    preferences[key] = value
        return {"users": users, "agenda": agenda, "preferences": preferences}


def console_has(log_path, text):
    with open(log_path, encoding="utf-8", errors="replace") as log:
        return text in log.read()


def show_log(title, path):
    print(f"--- {title} ({path})")
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as log:
            print(log.read())


def prepare(checks, user, simulator, older, older_version):
    """The older release installed, logged in, run once in the tray to build its agenda."""
    result = user.install(older, "/CLOSEAPPLICATIONS")
    checks.require("the older release installs for a throwaway user", result.returncode == 0, result.stderr)
    checks.require("the installed program is the older release", user.installed_folder() == f"app-{older_version}")

    user.write_environment(simulator.env_lines, "silent")
    login = user.session_tool_run("login", *LOGIN)
    checks.require("the user logs in through the program's login", login.returncode == 0, login.stderr)

    process, log_path = user.start()
    try:
        checks.require("the older program runs in the tray", wait_for(lambda: user.running_pid() == process.pid, 60))
        checks.require("it keeps the session and builds the agenda",
                       wait_for(lambda: user.stored()["agenda"], 60), user.stored())
        checks.check("with no newer release it finds no update", wait_for(
            lambda: console_has(log_path, f"Sin actualización. actual={older_version}"), 60))
    finally:
        user.close_running()
        process.wait(timeout=60)
        show_log("older program, first run", log_path)
    before = user.stored()
    before["session"] = user.session()
    checks.require("the stored session names the user", (before["session"].get("user") or {}).get("documentNumber")
                   == LOGIN[0], before["session"])
    checks.require("the user's break sound preference is stored", before["session"].get("breakSoundEnabled") is False)
    return before


def updated_message(older_version, newer_version):
    return f"app_updated running_version={newer_version} previous_run={older_version}"


def launched_message(older_version, newer_version):
    return f"app_update_installer_launched from={older_version} to={newer_version}"


def log_counts(simulator, older_version, newer_version):
    """How often the intake has seen the two update events so far."""
    messages = simulator.log_messages()
    return (messages.count(launched_message(older_version, newer_version)),
            messages.count(updated_message(older_version, newer_version)))


def check_replaced(checks, user, simulator, process, log_path, older_version, newer_version, before, reports_before):
    """The older program ended for the installer, which put the newer one in its place and started
    it with everything the user had."""
    try:
        code = process.wait(timeout=240)
    except subprocess.TimeoutExpired:
        process.kill()
        code = None
    show_log("older program", log_path)
    checks.check("the older program ended with code 0", code == 0, f"code {code}")
    checks.check("it validated the installer and started it", console_has(
        log_path, f"SHA256 validado. Ejecutando instalador (actual={older_version} → {newer_version})"))
    checks.check("the installer replaced it with the newer release",
                 wait_for(lambda: user.installed_folder() == f"app-{newer_version}", 120), user.installed_folder())
    newer_pid = wait_for(lambda: user.running_pid() if user.running_pid() != process.pid else 0, 120)
    checks.require("a program runs again after the update", newer_pid)
    exe = os.readlink(f"/proc/{newer_pid}/exe")
    checks.check("the program that runs is the installed newer release",
                 exe.startswith(os.path.join(user.movola_dir, f"app-{newer_version}") + "/"), exe)
    launched_before, updated_before = reports_before
    checks.check("the older program reported the installer's launch before it ended",
                 log_counts(simulator, older_version, newer_version)[0] > launched_before, simulator.log_messages())
    checks.check("the newer program reports its own version", wait_for(
        lambda: log_counts(simulator, older_version, newer_version)[1] > updated_before, 120),
        simulator.log_messages())
    after = user.stored()
    after["session"] = user.session()
    checks.check("the newer program recorded its version",
                 after["preferences"].get(LAST_VERSION_KEY) == newer_version, after["preferences"].get(LAST_VERSION_KEY))
    checks.check("the user's session is intact", after["session"] == before["session"],
                 f"{before['session']} -> {after['session']}")
    checks.check("the user row is intact", after["users"] == before["users"])
    checks.check("the agenda is intact", after["agenda"] == before["agenda"], f"{before['agenda']} -> {after['agenda']}")
    for key in (DEPARTMENT_PREFERENCES_KEY, "break_sound_enabled"):
        checks.check(f"the preference {key} is intact",
                     key in before["preferences"] and after["preferences"].get(key) == before["preferences"][key])


def silent_update_at_start(checks, user, simulator, older_version, newer_version, before):
    simulator.set_scenarios("update-newer")
    reports = log_counts(simulator, older_version, newer_version)
    process, log_path = user.start()
    check_replaced(checks, user, simulator, process, log_path, older_version, newer_version, before, reports)


def tampered_installer(checks, user, simulator, older, older_version, newer_version):
    simulator.set_scenarios("update-bad-checksum")
    checks.require("the newer program closes", user.close_running())
    result = user.install(older, "/CLOSEAPPLICATIONS")
    checks.require("the older release installs again", result.returncode == 0
                   and user.installed_folder() == f"app-{older_version}", result.stderr)
    process, log_path = user.start()
    try:
        refused = wait_for(lambda: console_has(log_path, "Falló update silencioso. Reintento en 4h"), 240)
        show_log("older program, tampered installer", log_path)
        checks.check("the program refuses the installer whose checksum differs",
                     refused and console_has(log_path, "SHA256 inválido. esperado="))
        checks.check("the installer was downloaded", any(
            path.endswith(f"/Movola-Setup-{newer_version}.run") for path in simulator.requested_paths()))
        checks.check("the installer was never started",
                     not console_has(log_path, "Ejecutando instalador") and
                     user.installed_folder() == f"app-{older_version}" and
                     not os.path.exists(os.path.join(user.movola_dir, f"app-{newer_version}")))
        downloaded = os.path.join(user.downloads, f"Movola-Setup-{newer_version}.run")
        checks.check("the refused file never became executable", os.path.exists(downloaded) and
                     not os.stat(downloaded).st_mode & (stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH))
        checks.check("the older program keeps running", process.poll() is None and user.running_pid() == process.pid)
    finally:
        user.close_running()
        process.wait(timeout=60)


def update_from_tray(checks, user, simulator, older_version, newer_version, before):
    # The tampered installer left the older release in place.
    checks.require("the older release is installed", user.installed_folder() == f"app-{older_version}")
    user.write_environment(simulator.env_lines, "prompt")
    simulator.set_scenarios()
    reports = log_counts(simulator, older_version, newer_version)
    process, log_path = user.start()
    try:
        checks.require("the older program runs in the tray", wait_for(lambda: user.running_pid() == process.pid, 60))
        checks.require("its start-up check found nothing to offer", wait_for(
            lambda: console_has(log_path, f"Sin actualización. actual={older_version}"), 60))
        app = outside.application(pid=process.pid, timeout=60)
        checks.check("it starts hidden in the tray", not outside.top_level_windows(process.pid))
        # Nothing newer yet: the window comes up for the answer and goes back to the tray after it.
        outside.choose(outside.open_tray_menu(process.pid, timeout=60), "Buscar actualización")
        understood = outside.find(app, "push button", "Entendido", timeout=60)
        checks.check("the tray check says there is nothing newer",
                     "No hay actualizaciones disponibles." in outside.texts(app), outside.texts(app))
        checks.check("the window came up for the answer", outside.top_level_windows(process.pid))
        outside.click(understood)
        checks.check("the window goes back to the tray after Entendido",
                     wait_for(lambda: not outside.top_level_windows(process.pid), 30))

        simulator.set_scenarios("update-newer")
        outside.choose(outside.open_tray_menu(process.pid, timeout=60), "Buscar actualización")
        update_now = outside.find(app, "push button", "Actualizar ahora", timeout=60)
        shown = outside.texts(app)
        checks.check("the dialog offers the newer release over the running one",
                     "Actualización disponible" in shown and beside(shown, "Actual", older_version)
                     and beside(shown, "Nueva", newer_version), shown)
        if os.environ.get("MOVOLA_SCREENSHOT_DIR"):
            outside.screenshot(os.path.join(os.environ["MOVOLA_SCREENSHOT_DIR"], "update-available-in-tray-flow.png"))
        outside.click(update_now)
    except outside.Timeout as timeout:
        show_log("older program", log_path)
        process.kill()
        raise Abort(str(timeout))
    check_replaced(checks, user, simulator, process, log_path, older_version, newer_version, before, reports)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for option in ("older-installer", "older-version", "newer-installer", "newer-version", "simulator",
                   "session-tool"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--keep", action="store_true", help="keep the throwaway user's folder")
    args = parser.parse_args()
    for name in ("older_installer", "newer_installer", "simulator", "session_tool"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    checks = Checks()
    root = tempfile.mkdtemp(prefix="movola-update-e2e.")
    older_build = args.older_version.partition("+")[2]
    simulator = Simulator(args.simulator, ["--installer-file", args.newer_installer,
                                           "--app-version", args.older_version.partition("+")[0],
                                           "--app-build", older_build,
                                           # No break falls due during the test.
                                           "--interval", "120"],
                          os.path.join(root, "simulator.log"))
    user = ThrowawayUser(root, args.session_tool)
    try:
        before = prepare(checks, user, simulator, args.older_installer, args.older_version)
        silent_update_at_start(checks, user, simulator, args.older_version, args.newer_version, before)
        tampered_installer(checks, user, simulator, args.older_installer, args.older_version, args.newer_version)
        update_from_tray(checks, user, simulator, args.older_version, args.newer_version, before)
    except Abort as abort:
        # A step the rest depends on failed: the run fails even when that step was no check.
        print(f"stopped: {abort}")
        checks.failures = max(checks.failures, 1)
    finally:
        if user.running_pid():
            user.close_running()
        simulator.stop()
        if args.keep:
            print(f"kept {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    if checks.failures:
        print(f"{checks.failures} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
