"""Drives desktop programs from outside, as a person would, in an X11 session with an
accessibility bus (scripts/with-test-session.sh provides one). Qt programs expose their widgets
when started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (see ACCESSIBLE_ENV).

Needs /usr/bin/python3 with python3-gi and gir1.2-atspi-2.0, plus xdotool, x11-utils (xwininfo)
and imagemagick (import). Import with tests/e2e on sys.path: ``import outside``.

Waiting
  wait_until(condition, timeout, what)   polls condition() until it returns a true value and
                                         returns that value; raises Timeout naming `what`.
Accessibility tree (objects are Atspi.Accessible)
  application(name=None, pid=None, timeout)  waits for an application on the bus, by its
                                         accessible name and/or process id.
  find(root, role=None, name=None, timeout, showing=True)  waits for the first descendant whose
                                         role name ("push button", "text", "menu item", ...) and
                                         accessible name match; `name` is a text (exact) or a
                                         compiled regular expression. find_all() returns every
                                         match at once, without waiting.
  press(node, timeout)                   runs the node's press action (press/click/toggle), waiting
                                         while it offers none (a disabled button).
  click(node, button=1)                  a real X11 click in the middle of the node.
  focus(node), type_text(node, text)     focuses a widget and types into it with real X11 keys.
  set_text(node, text)                   replaces an editable text through the accessibility API.
  text_of(node)                          the node's text contents, else its name.
  texts(root)                            the names and texts of every showing node below root.
  describe(root)                         an indented dump of the tree, for failure messages.
X11
  window_ids(pid, visible_only=True)     the X11 windows a process owns (by _NET_WM_PID).
  top_level_windows(pid)                 its visible windows that sit on the screen itself (its
                                         own windows, not its icon docked in the tray host).
  tray_icon(pid, timeout)                waits for the tray icon a process shows in the session's
                                         tray host (a window of that process docked into another
                                         client's window) and returns (x, y, width, height).
  click_tray_icon(pid, button=3)         clicks the middle of it: 3 opens the tray's menu,
                                         1 activates the icon.
  open_tray_menu(pid, timeout)           right-clicks the tray icon and returns the menu that
                                         opens (role "popup menu"; its entries are "menu item"s).
                                         Qt leaves pop-ups out of the application's tree, so the
                                         menu is caught by the event it sends when it shows.
  choose(menu, name, timeout)            clicks the menu's entry of that name (a real click, so
                                         that the menu closes as it does for a person).
  screenshot(path)                       writes a PNG of the whole screen (import -window root).
"""

import os
import re
import subprocess
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The bindings mark the interface getters deprecated in favour of names they do not offer yet.
warnings.filterwarnings("ignore", message=r"Atspi\.", category=DeprecationWarning)

# The environment a Qt program needs to publish its widgets on the accessibility bus.
ACCESSIBLE_ENV = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"}

POLL_SECONDS = 0.2


class Timeout(AssertionError):
    """A condition did not hold within its time."""


def wait_until(condition, timeout=30.0, what="the condition"):
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except (GLib.Error, subprocess.CalledProcessError, LookupError) as error:
            # A node that vanished between two calls, or a window not there yet: ask again.
            last_error = error
        if time.monotonic() >= deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise Timeout(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(POLL_SECONDS)


# --- accessibility tree ---------------------------------------------------------------------

def _children(node):
    try:
        count = node.get_child_count()
    except GLib.Error:
        return []
    result = []
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except GLib.Error:
            continue
        if child is not None:
            result.append(child)
    return result


def _is_showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except GLib.Error:
        return False


def _name(node):
    try:
        return node.get_name() or ""
    except GLib.Error:
        return ""


def _role(node):
    try:
        return node.get_role_name() or ""
    except GLib.Error:
        return ""


def _matches_name(actual, wanted):
    if wanted is None:
        return True
    if isinstance(wanted, re.Pattern):
        return wanted.search(actual) is not None
    return actual == wanted


def _walk(root, showing):
    """Every node below root (root included), breadth first; hidden subtrees skipped when asked."""
    queue = [root]
    while queue:
        node = queue.pop(0)
        yield node
        for child in _children(node):
            if showing and not _is_showing(child):
                continue
            queue.append(child)


def applications():
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    return _children(desktop)


def application(name=None, pid=None, timeout=30.0):
    def found():
        for app in applications():
            if name is not None and _name(app) != name:
                continue
            if pid is not None and app.get_process_id() != pid:
                continue
            return app
        return None

    return wait_until(found, timeout, f"application name={name!r} pid={pid} on the accessibility bus")


def find_all(root, role=None, name=None, showing=True):
    root.clear_cache()
    return [node for node in _walk(root, showing)
            if (role is None or _role(node) == role) and _matches_name(_name(node), name)]


def find(root, role=None, name=None, timeout=30.0, showing=True):
    def found():
        matches = find_all(root, role, name, showing)
        return matches[0] if matches else None

    pattern = name.pattern if isinstance(name, re.Pattern) else name
    return wait_until(found, timeout, f"a {role or 'node'} named {pattern!r}")


def press(node, timeout=10.0):
    """Runs the node's press action, waiting while it has none (a disabled button offers none)."""
    def pressed():
        node.clear_cache()
        action = node.get_action_iface()
        count = action.get_n_actions() if action is not None else 0
        if count == 0:
            return None
        names = [action.get_action_name(index) for index in range(count)]
        for preferred in ("press", "click", "activate", "toggle", "Press"):
            if preferred in names:
                return action.do_action(names.index(preferred))
        return action.do_action(0)

    return wait_until(pressed, timeout, f"the {_role(node)} {_name(node)!r} to offer its action")


def _has_focus(node):
    node.clear_cache()
    return node.get_state_set().contains(Atspi.StateType.FOCUSED)


def _extents(node):
    component = node.get_component_iface()
    if component is None:
        raise LookupError(f"{_role(node)} {_name(node)!r} has no place on the screen")
    extents = component.get_extents(Atspi.CoordType.SCREEN)
    return extents.x, extents.y, extents.width, extents.height


def click(node, button=1, timeout=10.0):
    """A real X11 click in the middle of the node, once it stands still on the screen (pages
    slide in: a click during the slide lands elsewhere)."""
    last = [None]

    def settled():
        now = _extents(node)
        still = now == last[0] and now[2] > 0 and now[3] > 0
        last[0] = now
        return now if still else None

    x, y, width, height = wait_until(settled, timeout, f"the {_role(node)} {_name(node)!r} standing still")
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2),
                    "click", str(button)], check=True)


def focus(node):
    # A click activates the window as well (the test session has no window manager to ask).
    click(node)
    if not _has_focus(node):
        node.get_component_iface().grab_focus()
    wait_until(lambda: _has_focus(node), 10.0, f"the focus on {_name(node)!r}")


def type_text(node, text):
    focus(node)
    subprocess.run(["xdotool", "type", "--delay", "30", "--", text], check=True)


def set_text(node, text):
    editable = node.get_editable_text_iface()
    if editable is None:
        raise LookupError(f"{_role(node)} {_name(node)!r} is not editable")
    editable.set_text_contents(text)


def text_of(node):
    text = node.get_text_iface()
    if text is not None:
        content = text.get_text(0, text.get_character_count())
        if content:
            return content
    return _name(node)


def texts(root):
    root.clear_cache()
    result = []
    for node in _walk(root, showing=True):
        for value in (_name(node), text_of(node)):
            if value and value not in result:
                result.append(value)
    return result


def describe(root, depth=0, limit=400):
    lines = []

    def visit(node, level):
        if len(lines) >= limit:
            return
        lines.append(f"{'  ' * level}{_role(node)} {_name(node)!r}{'' if _is_showing(node) else ' (hidden)'}")
        for child in _children(node):
            visit(child, level + 1)

    root.clear_cache()
    visit(root, depth)
    return "\n".join(lines)


# --- X11 ------------------------------------------------------------------------------------

def _xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], check=False, capture_output=True, text=True).stdout


def window_ids(pid, visible_only=True):
    arguments = ["search", "--pid", str(pid)]
    if visible_only:
        arguments.insert(1, "--onlyvisible")
    return [int(line) for line in _xdotool(*arguments).split()]


def _geometry(window):
    values = {}
    for line in _xdotool("getwindowgeometry", "--shell", str(window)).splitlines():
        key, _, value = line.partition("=")
        values[key] = value
    if not {"X", "Y", "WIDTH", "HEIGHT"} <= values.keys():
        raise LookupError(f"window {window} has no geometry")
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def _parent(window):
    # xwininfo -children: "  Parent window id: 0x1e00003 (has no name)"; the root's parent is none.
    output = subprocess.run(["xwininfo", "-children", "-id", str(window)], check=False,
                            capture_output=True, text=True).stdout
    match = re.search(r"Parent window id: (0x[0-9a-f]+)", output)
    return int(match.group(1), 16) if match else None


def _root_window():
    output = subprocess.run(["xwininfo", "-root"], check=True, capture_output=True, text=True).stdout
    return int(re.search(r"Window id: (0x[0-9a-f]+)", output).group(1), 16)


def top_level_windows(pid):
    root = _root_window()
    return [window for window in window_ids(pid) if _parent(window) == root]


def tray_icon(pid, timeout=30.0):
    """The icon's screen rectangle: a window of `pid` docked into another client's window
    (a top-level window's parent is the root or, for the tray host's dock, the host's own)."""
    root = _root_window()

    def docked():
        for window in window_ids(pid):
            parent = _parent(window)
            if parent is None or parent == root:
                continue
            x, y, width, height = _geometry(window)
            if 0 < width <= 128 and 0 < height <= 128:
                return (x, y, width, height)
        return None

    return wait_until(docked, timeout, f"the tray icon of process {pid}")


def click_tray_icon(pid, button=3, timeout=30.0):
    x, y, width, height = tray_icon(pid, timeout)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + width // 2), str(y + height // 2),
                    "click", str(button)], check=True)


def _popup_shown_by(pid, trigger, timeout):
    """Runs trigger() and returns the pop-up menu of `pid` whose showing is announced after it."""
    shown = []

    def on_event(event):
        try:
            if event.detail1 and event.source.get_role_name() == "popup menu" \
                    and event.source.get_process_id() == pid:
                shown.append(event.source)
        except GLib.Error:
            pass

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:state-changed:showing")
    context = GLib.MainContext.default()
    try:
        trigger()

        def announced():
            while context.iteration(False):
                pass
            return shown[-1] if shown else None

        return wait_until(announced, timeout, f"a pop-up menu of process {pid}")
    finally:
        listener.deregister("object:state-changed:showing")


def open_tray_menu(pid, timeout=30.0):
    tray_icon(pid, timeout)
    return _popup_shown_by(pid, lambda: click_tray_icon(pid, 3, timeout), timeout)


def choose(menu, name, timeout=10.0):
    item = find(menu, "menu item", name, timeout)
    click(item)
    return item


def screenshot(path):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path
