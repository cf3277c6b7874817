"""The programs of a journey as separate processes, in a private set of user folders:
the platform simulator, movola started from a folder whose .prod.env points at it, and what
movola starts itself. Every process's standard output and error is kept in a file, so that the
journey can wait for console lines and the secret scan can read them afterwards."""

import json
import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import urllib.parse
import urllib.request

import outside


def _binary_dir():
    return os.environ.get("MOVOLA_BINARY_DIR") or os.path.join(
        os.environ.get("MOVOLA_SOURCE_DIR", "."), "build", "test")


class Simulator:
    """movola-platform-sim on a free port of 127.0.0.1."""

    def __init__(self, folder, arguments=()):
        self.stdout_path = os.path.join(folder, "platform-sim.out")
        self.stderr_path = os.path.join(folder, "platform-sim.err")
        program = os.path.join(_binary_dir(), "tools", "platform-sim", "movola-platform-sim")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([program, "--port", "0", "--print-env", "--verbose",
                                             "--page-motion", "reduced", *arguments],
                                            stdout=out, stderr=err)
        # The first line is the address, the .prod.env lines follow, DD_INTAKE_URL last.
        lines = outside.wait_until(self._printed_env, 30, "the simulator's address and .prod.env lines")
        self.base_url = lines[0].rstrip("/")
        self.env_lines = lines[1:]

    def _printed_env(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the simulator ended with {self.process.returncode}")
        with open(self.stdout_path, encoding="utf-8") as out:
            lines = [line.rstrip("\n") for line in out]
        for index, line in enumerate(lines):
            if line.startswith("DD_INTAKE_URL="):
                return lines[:index + 1]
        return None

    def env(self, key):
        for line in self.env_lines:
            if line.startswith(key + "="):
                return line[len(key) + 1:]
        return None

    def _call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base_url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"} if data else {})
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(request, timeout=20) as answer:
            return json.loads(answer.read().decode("utf-8"))

    def settings(self, **values):
        return self._call("POST", "/__control/settings", values)

    def scenario(self, name):
        return self._call("POST", "/__control/scenario", {"name": name})

    def requests(self, path=None):
        query = f"?path={urllib.parse.quote(path)}" if path else ""
        return self._call("GET", "/__control/requests" + query)

    def log_batches(self):
        return self._call("GET", "/__control/log-batches")

    def press_page_button(self, button):
        return self._call("POST", "/__control/page", {"press": button})

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)


class UserFolders:
    """A private HOME with its XDG folders: everything movola writes lands below `root`."""

    def __init__(self, root):
        self.root = root
        self.home = os.path.join(root, "home")
        self.runtime = os.path.join(root, "runtime")
        self.work = os.path.join(root, "work")
        for folder in (self.home, self.runtime, self.work):
            os.makedirs(folder, mode=0o700, exist_ok=True)

    def environment(self):
        return {
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
        }

    @property
    def database(self):
        return os.path.join(self.home, "Documents", "db.sqlite")


class Movola:
    """movola started in `folders.work`, whose .prod.env points at the simulator."""

    def __init__(self, folders, simulator, arguments=()):
        self.folders = folders
        env_file = os.path.join(folders.work, ".prod.env")
        with open(os.open(env_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as out:
            out.write("\n".join(simulator.env_lines) + "\n")
        self.output_path = os.path.join(folders.root, "movola.out")
        self.errors_path = os.path.join(folders.root, "movola.err")
        environment = dict(os.environ, **folders.environment(), **outside.ACCESSIBLE_ENV)
        environment.pop("LOCALAPPDATA", None)
        program = os.path.join(_binary_dir(), "src", "app", "movola")
        with open(self.output_path, "wb") as out, open(self.errors_path, "wb") as err:
            self.process = subprocess.Popen([program, *arguments], cwd=folders.work, env=environment,
                                            stdout=out, stderr=err)
        self.pid = self.process.pid

    def output(self):
        with open(self.output_path, encoding="utf-8", errors="replace") as out:
            return out.read()

    def wait_for_line(self, text, timeout=60, after=0):
        """Waits for a console line containing `text` past the first `after` characters; returns
        the end of that line, to wait for a later one."""
        def printed():
            if self.process.poll() is not None and text not in self.output()[after:]:
                raise AssertionError(f"movola ended ({self.process.returncode}) before printing {text!r}")
            output = self.output()
            index = output.find(text, after)
            if index < 0:
                return None
            end = output.find("\n", index)
            return end if end >= 0 else len(output)

        return outside.wait_until(printed, timeout, f"the console line {text!r}")

    def hosts(self):
        """Process ids of the break window hosts movola started that are still running."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{entry}/comm") as comm:
                    name = comm.read().strip()
            except OSError:
                continue
            if fields[0] != "Z" and int(fields[1]) == self.pid and name.startswith("movola-break-wi"):
                found.append(int(entry))
        return found

    def breaks(self):
        """The rows of scheduled_breaks, read from a read-only connection."""
        connection = sqlite3.connect(f"file:{self.folders.database}?mode=ro", uri=True, timeout=10)
        try:
            connection.row_factory = sqlite3.Row
            return [dict(row) for row in connection.execute(
                "SELECT id, scheduled_at, executed, executed_at, meta FROM scheduled_breaks ORDER BY scheduled_at")]
        finally:
            connection.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=15)


def kill_leftovers(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def new_root(prefix="movola-journey-"):
    base = os.environ.get("TMPDIR") or tempfile.gettempdir()
    return tempfile.mkdtemp(prefix=prefix, dir=base)


def remove_root(root):
    shutil.rmtree(root, ignore_errors=True)


def secret_store_values(keys=("access_token", "refresh_token", "id_token"), service="Movola"):
    """The texts movola keeps in the session's secret service under `keys` (the tokens after a login)."""
    values = {}
    for key in keys:
        found = subprocess.run(["secret-tool", "lookup", "server", service, "user", key],
                               capture_output=True, text=True, check=False)
        if found.returncode == 0 and found.stdout.strip():
            values[key] = found.stdout.strip()
    return values
