#!/usr/bin/python3
"""Every page of the application as a screen reader meets it, through the
accessibility bus itself (what the bridge sends, not what Qt's model holds).

The reader host (argv[1]) shows the window; this client picks each page by
its row in the sidebar and checks what the reader is told of every control
the keyboard stops at: a role that matches what it does, a name, its value
where it has one and its states, and that no two stops of a page sound
alike. It then works the page as a reader does: every tab, segment, check
box, radio item, menu button and dropdown, and every button that does not
delete or remove, is activated through its action, and what the page then
shows is compared with what a click does from the same page: a check is
turned back by a second action, a radio item or tab by a click on the one
chosen before, a step by its opposite ("Decrease" for "Increase"), a part
of the page shown by pressing again, and a window or menu opened is closed;
an action whose change nothing on the page takes back (a row added, a
scan made, a radio item whose set cannot be chosen back) is compared once
the walk is over, from two fresh starts of the host over the same home and
port: the reader's action in one, a click in the other, each from the page
as it starts (its times of day aside); a pair of starts takes one such
action of each page, page after page. Where a tab, segment, radio item or
disclosure brings stops into view the walk has not met (another tab's
panel), they are checked as the page's own are, and their choices worked
from the page it shows, before it is chosen back; each such stop once, one
level deep. A page that makes a control anew is searched again for it by its
groups, role and name; a control made anew by its own action is a fault,
as the keyboard's focus goes with it. The host tells what the page shows
and makes the clicks; the reader's action must return at once, as a
click's press does, whatever window it opens.

Prints each fault and exits 1 when there is any.
"""

import collections
import json
import os
import queue
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

import pyatspi
from gi.repository import Atspi, Gio, GLib

# A reader waits this long for the answer to a call; an action that opens a
# window inside the call answers only when the window closes.
CALL_TIMEOUT_MS = 2500
HOST_TIMEOUT_S = 30
# How long work an action starts (a listing, a scan, a chart drawn) may
# take to end before two pictures of the page are held to differ.
SETTLE_S = 10
# Two pictures this far apart that agree show a page that has stopped
# changing; longer than any pause before work an edit starts.
STEADY_S = 0.3
# Tells each action, each click that missed and each action that could not
# be compared with a click.
DEBUG = os.environ.get("WALK_DEBUG")
# Reader actions the walk may leave not compared with a click (a control
# made anew while it was worked, a click that met nothing at a control's
# middle) before it fails: each is an action no click checked. The walks
# before this ceiling was set left none.
NOT_COMPARED_CEILING = 3
# The sidebar's row of the offload page.
SYNC_PAGE = "Twinnel"
# How long an offload of the walk's small card may take to end.
OFFLOAD_S = 120
# How long what the window sent may take to reach the walk.
EVENT_S = 10

# Buttons a walk must not press: they throw away what the user made, or
# end work or the application. "Format" is no such word here: it names
# dropdowns and comparisons of frame formats, and no button formats a drive.
DESTRUCTIVE = re.compile(
    r"\b(delete|remove|clear|trash|erase|reset|forget|eject|unmount|discard|wipe|quit|revert|"
    r"uninstall|empty|cancel)\b", re.I)

CHOICE_ROLES = {pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON,
                pyatspi.ROLE_PAGE_TAB}
MENU_ROLES = {pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_PUSH_BUTTON_MENU}
TEXT_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT}
VALUE_ROLES = {pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_SLIDER, pyatspi.ROLE_SCROLL_BAR, pyatspi.ROLE_DIAL}
# What a control the keyboard stops at can be; a panel, filler or unknown
# object tells a reader nothing of what it does.
STOP_ROLES = (CHOICE_ROLES | MENU_ROLES | TEXT_ROLES | VALUE_ROLES |
              {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE,
               pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LINK, pyatspi.ROLE_LABEL,
               pyatspi.ROLE_STATIC, pyatspi.ROLE_CALENDAR, pyatspi.ROLE_LIST_ITEM,
               pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_TERMINAL, pyatspi.ROLE_DOCUMENT_TEXT,
               pyatspi.ROLE_CANVAS, pyatspi.ROLE_IMAGE, pyatspi.ROLE_TABLE_CELL})
# Roles whose children are the control's own parts, not stops of the page.
COMPOSITE_ROLES = MENU_ROLES | {pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE,
                                pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_SPIN_BUTTON,
                                pyatspi.ROLE_CALENDAR, pyatspi.ROLE_TERMINAL}
GROUP_ROLES = {pyatspi.ROLE_GROUPING, pyatspi.ROLE_PANEL, pyatspi.ROLE_SECTION, pyatspi.ROLE_FORM,
               pyatspi.ROLE_PAGE_TAB_LIST}


class Host:
    """The reader host, spoken to on its stdin, heard on its stdout."""

    def __init__(self, program, env=None):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1, env=env)
        self.lines = queue.Queue()
        self.pending = []
        self.last = None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def answer(self, is_answer, timeout=HOST_TIMEOUT_S):
        """The next line `is_answer` accepts; others wait for their turn."""
        for i, line in enumerate(self.pending):
            if is_answer(line):
                return self.pending.pop(i)
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if line is None:
                raise SystemExit("the reader host ended early")
            if is_answer(line):
                return line
            self.pending.append(line)

    def picture(self, lines=False, timeout=HOST_TIMEOUT_S):
        self.send("picture lines" if lines else "picture")
        line = self.answer(lambda l: l.startswith("{"), timeout)
        if not line:
            raise SystemExit("the reader host did not say what it shows")
        picture = json.loads(line)
        self.last = picture["digest"]
        return picture

    def click(self, x, y):
        self.send("click %d %d" % (x, y))
        return self.answer(lambda l: l.startswith("ok") or l == "none")

    def command(self, name):
        self.send(name)
        return self.answer(lambda l: l == "ok")

    def names(self):
        """The names the window sent as new since "listen": [id, role,
        name, unchanged] each."""
        self.send("names")
        line = self.answer(lambda l: l.startswith('{"names"'))
        if not line:
            raise SystemExit("the reader host did not say what names it sent")
        return json.loads(line)["names"]

    def quit(self):
        try:
            self.send("quit")
            self.process.wait(timeout=20)
        except Exception:
            self.process.kill()


class Bus:
    """The accessibility bus spoken to directly: what the walk asks of
    every object (its states, role, name and children) goes out as one
    batch of calls that the application answers in turn, where the client
    library asks one call at a time and waits for each answer."""

    connection = None

    @classmethod
    def get(cls):
        if cls.connection is None:
            session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None,
                                        Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None).unpack()[0]
            cls.connection = Gio.DBusConnection.new_for_address_sync(
                address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        return cls.connection

    @classmethod
    def call(cls, bus_name, path, interface, method, args=None):
        return cls.get().call_sync(bus_name, path, interface, method, args, None, Gio.DBusCallFlags.NONE,
                                   CALL_TIMEOUT_MS, None).unpack()

    @classmethod
    def batch(cls, calls):
        """The answers to `calls` ((bus name, path, interface, method,
        args) each), sent all at once: each an unpacked tuple, or the
        GLib.Error the call met."""
        connection = cls.get()
        answers = [None] * len(calls)
        left = [len(calls)]

        def answered(source, result, index):
            try:
                answers[index] = source.call_finish(result).unpack()
            except GLib.Error as error:
                answers[index] = error
            left[0] -= 1

        for index, (bus_name, path, interface, method, args) in enumerate(calls):
            connection.call(bus_name, path, interface, method, args, None, Gio.DBusCallFlags.NONE,
                            CALL_TIMEOUT_MS, None, answered, index)
        context = GLib.MainContext.default()
        while left[0]:
            context.iteration(True)
        return answers


ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPERTIES = "org.freedesktop.DBus.Properties"


def state_set(words):
    """The states of an object, from the two words the bus sends."""
    bits = words[0] | (words[1] << 32) if len(words) > 1 else words[0]
    return {Atspi.StateType(i) for i in range(64) if bits & (1 << i)}


class Extents:
    def __init__(self, x, y, width, height):
        self.x, self.y, self.width, self.height = x, y, width, height


class Raw:
    """An object of the bus asked directly, with what the walk uses of
    the client library's objects: role, name, states, children, and its
    action, component, text and value interfaces. Each call asks anew."""

    def __init__(self, bus_name, path):
        self.bus_name = bus_name
        self.path = path
        self._interfaces = None

    @classmethod
    def of(cls, obj):
        return obj if isinstance(obj, Raw) else cls(obj.app.bus_name, obj.path)

    def __eq__(self, other):
        return getattr(other, "path", None) == self.path
    
    def __hash__(self):
        return hash(self.path)

    def _call(self, interface, method, args=None):
        return Bus.call(self.bus_name, self.path, interface, method, args)

    def _property(self, interface, name):
        return self._call(PROPERTIES, "Get", GLib.Variant("(ss)", (interface, name)))[0]

    def clear_cache(self):
        pass

    def getRole(self):
        return Atspi.Role(self._call(ACCESSIBLE, "GetRole")[0])

    @property
    def name(self):
        return self._property(ACCESSIBLE, "Name")

    def get_name(self):
        return self.name

    def getState(self):
        found = state_set(self._call(ACCESSIBLE, "GetState")[0])

        class Said:
            def getStates(self):
                return list(found)
        return Said()

    def children(self):
        return [Raw(bus_name, path) for bus_name, path in self._call(ACCESSIBLE, "GetChildren")[0]
                if path != "/org/a11y/atspi/null"]

    def __iter__(self):
        return iter(self.children())

    @property
    def childCount(self):
        return self._property(ACCESSIBLE, "ChildCount")

    def getChildAtIndex(self, index):
        bus_name, path = self._call(ACCESSIBLE, "GetChildAtIndex", GLib.Variant("(i)", (index,)))[0]
        return None if path == "/org/a11y/atspi/null" else Raw(bus_name, path)

    def _interface(self, name):
        if self._interfaces is None:
            self._interfaces = set(self._call(ACCESSIBLE, "GetInterfaces")[0])
        if "org.a11y.atspi." + name not in self._interfaces:
            raise NotImplementedError(name)

    def queryAction(self):
        self._interface("Action")
        return RawAction(self)

    def queryComponent(self):
        self._interface("Component")
        return RawComponent(self)

    def queryText(self):
        self._interface("Text")
        return RawText(self)

    def queryValue(self):
        self._interface("Value")
        return RawValue(self)


class RawAction:
    def __init__(self, obj):
        self.obj = obj

    @property
    def nActions(self):
        return self.obj._property("org.a11y.atspi.Action", "NActions")

    def getName(self, index):
        return self.obj._call("org.a11y.atspi.Action", "GetName", GLib.Variant("(i)", (index,)))[0]

    def doAction(self, index):
        return self.obj._call("org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (index,)))[0]


class RawComponent:
    def __init__(self, obj):
        self.obj = obj

    def grabFocus(self):
        return self.obj._call("org.a11y.atspi.Component", "GrabFocus")[0]

    def getExtents(self, coords):
        return Extents(*self.obj._call("org.a11y.atspi.Component", "GetExtents",
                                       GLib.Variant("(u)", (int(coords),)))[0])


class RawText:
    def __init__(self, obj):
        self.obj = obj

    @property
    def characterCount(self):
        return self.obj._property("org.a11y.atspi.Text", "CharacterCount")

    def getText(self, start, end):
        return self.obj._call("org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (start, end)))[0]


class RawValue:
    def __init__(self, obj):
        self.obj = obj

    @property
    def currentValue(self):
        return self.obj._property("org.a11y.atspi.Value", "CurrentValue")


def states(obj):
    # As the page stands now: this client runs no event loop, so the
    # client library's cache would keep what the first question heard.
    obj.clear_cache()
    return set(obj.getState().getStates())


def role_name(obj):
    try:
        return Atspi.role_get_name(obj.getRole())
    except Exception:
        return "?"


def name_of(obj):
    try:
        return (obj.name or "").strip()
    except Exception:
        return ""


def children(obj):
    try:
        return [child for child in obj if child is not None]
    except Exception:
        return []


def action_names(obj):
    """The actions, as Qt names them: "press", "toggle", "showMenu" (the
    bridge sends them as titles: "Show Menu")."""
    try:
        action = obj.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
    except (NotImplementedError, GLib.Error):
        return []
    return [name[0].lower() + name[1:].replace(" ", "") if name else name for name in names]


def center(obj):
    extents = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2, extents


class Node:
    def __init__(self, obj, groups, role=None, name=None, said=None):
        self.obj = obj
        self.role = obj.getRole() if role is None else role
        self.name = name_of(obj) if name is None else (name or "").strip()
        self.states = states(obj) if said is None else said
        self.groups = groups

    def describe(self):
        return "%s \"%s\"%s" % (Atspi.role_get_name(self.role), self.name,
                                " in " + " / ".join(self.groups) if self.groups else "")


# Calls the walk has on the bus at once: enough to keep the application
# busy, few enough for any bus's limit of answers it holds for one client.
BATCH = 240


def walk(root, skip):
    """Every showing object under `root`, with the named groups it is in,
    in the order of the page; the parts of composite controls are not
    walked into. Each level of the page is asked of all at once."""
    skipped = {getattr(obj, "path", None) for obj in skip}
    root = Raw.of(root)
    try:
        level = [(child, [], None) for child in root.children()]
    except GLib.Error:
        return []
    tops = []
    kids = {}
    while level:
        level = [(obj, groups, parent) for obj, groups, parent in level if obj.path not in skipped]
        answers = []
        calls = []
        for obj, _, _ in level:
            calls += [(obj.bus_name, obj.path, ACCESSIBLE, "GetState", None),
                      (obj.bus_name, obj.path, ACCESSIBLE, "GetRole", None),
                      (obj.bus_name, obj.path, PROPERTIES, "Get", GLib.Variant("(ss)", (ACCESSIBLE, "Name"))),
                      (obj.bus_name, obj.path, ACCESSIBLE, "GetChildren", None)]
        for at in range(0, len(calls), BATCH):
            answers += Bus.batch(calls[at:at + BATCH])
        below = []
        for i, (obj, groups, parent) in enumerate(level):
            said, role, name, inner = answers[4 * i:4 * i + 4]
            if any(isinstance(a, GLib.Error) for a in (said, role, name)):
                continue
            node = Node(obj, groups, Atspi.Role(role[0]), name[0], state_set(said[0]))
            if pyatspi.STATE_SHOWING not in node.states and pyatspi.STATE_VISIBLE not in node.states:
                continue
            (tops if parent is None else kids.setdefault(id(parent), [])).append(node)
            if node.role in COMPOSITE_ROLES or isinstance(inner, GLib.Error):
                continue
            within = groups + [node.name] if node.role in GROUP_ROLES and node.name else groups
            below += [(Raw(bus_name, path), within, node) for bus_name, path in inner[0]
                      if path != "/org/a11y/atspi/null"]
        level = below
    found = []

    def order(nodes):
        for node in nodes:
            found.append(node)
            order(kids.get(id(node), []))
    order(tops)
    return found


def is_stop(node):
    return (pyatspi.STATE_FOCUSABLE in node.states and pyatspi.STATE_SENSITIVE in node.states
            and pyatspi.STATE_SHOWING in node.states)


def selected_choice(obj):
    """The name of the item of a dropdown that is selected: its choice."""
    for child in children(obj):
        if pyatspi.STATE_SELECTED in states(child) and name_of(child):
            return name_of(child)
        for item in children(child):
            try:
                if pyatspi.STATE_SELECTED in states(item) and name_of(item):
                    return name_of(item)
            except Exception:
                pass
    return None


def heard(node):
    value = ""
    if node.role in TEXT_ROLES:
        try:
            text = node.obj.queryText()
            value = text.getText(0, text.characterCount)
        except NotImplementedError:
            pass
    return " / ".join(node.groups + [node.name]) + " (%s)" % role_name(node.obj) + (
        (": " + value) if value and not node.name else "")


def stop_faults(node):
    """What a reader cannot learn of a stop."""
    faults = []
    actions = action_names(node.obj)
    if node.role not in STOP_ROLES:
        faults.append("heard as %s, which says nothing of what it does" % role_name(node.obj))
    if not node.name and node.role not in {pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE,
                                           pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST_BOX}:
        faults.append("no name")
    checkable = pyatspi.STATE_CHECKABLE in node.states or "toggle" in actions
    if checkable and node.role not in CHOICE_ROLES and node.role != pyatspi.ROLE_LIST_ITEM:
        faults.append("is turned on and off but heard as %s" % role_name(node.obj))
    if node.role == pyatspi.ROLE_PAGE_TAB and pyatspi.STATE_SELECTABLE not in node.states:
        faults.append("a tab that does not say whether it is selected")
    if node.role == pyatspi.ROLE_COMBO_BOX:
        choice = selected_choice(node.obj)
        if choice is None and pyatspi.STATE_EDITABLE not in node.states:
            faults.append("a dropdown whose choice is not heard (no selected item)")
        elif choice is not None and choice == node.name:
            faults.append("a dropdown named only by its choice \"%s\"" % choice)
    # Qt 6.4's bridge sends a menu button as a push button; its action
    # names the menu.
    if "showMenu" in actions and node.role not in MENU_ROLES | {pyatspi.ROLE_PUSH_BUTTON}:
        faults.append("opens a menu but heard as %s" % role_name(node.obj))
    if node.role in VALUE_ROLES:
        try:
            node.obj.queryValue().currentValue
        except NotImplementedError:
            faults.append("has no value a reader can read")
    if node.role in TEXT_ROLES:
        try:
            node.obj.queryText()
        except NotImplementedError:
            faults.append("a field whose text a reader cannot read")
    if re.match(r"(Increase|Decrease) ", node.name) and ", " not in node.name:
        faults.append("steps a value without saying it")
    return faults


class Walk:
    def __init__(self, host, app):
        self.host = host
        self.app = app
        self.faults = []
        self.counts = {"pages": 0, "stops": 0, "stops shown": 0, "actions": 0, "compared": 0}
        # Actions that cannot be undone on the page: (page, key, action).
        self.afterwards = []
        self.uncompared = []

    def fault(self, page, text):
        self.faults.append("%s: %s" % (page, text))

    # -- windows the page opens

    def settled(self, page, main, through, lines=False):
        """What the page shows once whatever an action opened is closed: a
        dialog through its own Cancel or Close, as a reader would, a menu
        or list with Esc; and the windows that were open."""
        picture = self.host.picture(lines)
        opened = list(picture["windows"])
        if not opened:
            return picture, opened
        if any(w.startswith("QMenu") or "ComboBox" in w for w in opened):
            self.host.command("escape")
        for window in children(self.app):
            if window == main:
                continue
            closer = None
            for node in walk(window, set()):
                if node.role == pyatspi.ROLE_PUSH_BUTTON and re.fullmatch(r"(Cancel|Close|No|OK)", node.name):
                    if closer is None or node.name in ("Cancel", "Close"):
                        closer = node
            if closer is not None:
                try:
                    closer.obj.queryAction().doAction(0)
                except GLib.Error as error:
                    self.fault(page, "after %s, the window's \"%s\" gives no reply: %s" %
                               (through, closer.name, error.message))
        picture = self.host.picture(lines)
        if picture["windows"]:
            self.host.command("dismiss")
            picture = self.host.picture(lines)
        return picture, opened

    # -- actions

    def act(self, page, node, action):
        """A reader's action, which must answer at once."""
        names = action_names(node.obj)
        if DEBUG:
            print("ACT", node.describe(), action, flush=True)
        start = time.monotonic()
        try:
            node.obj.queryAction().doAction(names.index(action))
        except GLib.Error as error:
            self.fault(page, "%s: the reader's action gets no reply (%s)" % (node.describe(), error.message))
            return False
        if time.monotonic() - start > CALL_TIMEOUT_MS / 1000:
            self.fault(page, "%s: the reader's action answered only after %.1f s" %
                       (node.describe(), time.monotonic() - start))
        self.counts["actions"] += 1
        return True

    def click(self, node):
        """A click at the middle of `node`, brought into view first; why it
        could not be made, or None once made."""
        try:
            node.obj.queryComponent().grabFocus()
            self.host.command("reveal")
            x, y, extents = center(node.obj)
        except Exception as error:
            return "its place could not be read (%s)" % error
        if extents.width <= 0 or extents.height <= 0:
            return "it has no size to click"
        said = self.host.click(x, y) or "none"
        if DEBUG and said == "none":
            print("  CLICK MISSED", node.describe(), x, y, extents.width, extents.height, flush=True)
        return "the click at its middle hit nothing" if said == "none" else None

    def clicked(self, page, node):
        """A click on `node`; one that cannot be made leaves the action
        not compared, and says so."""
        missed = self.click(node)
        if missed is not None:
            self.not_compared(page, node, "a click missed it: " + missed)
        return missed is None

    def awaiting(self, picture, digest, alike=None):
        """`picture`, or where work the action started is still under way
        (a listing, a scan) and shows for a moment, the page once it shows
        `digest` (or once `alike` holds of it); at most a few seconds."""
        alike = alike or (lambda shown: shown["digest"] == digest)
        deadline = time.monotonic() + SETTLE_S
        while not alike(picture) and time.monotonic() < deadline:
            picture = self.host.picture(lines=True)
        return picture

    def steady(self, page, main, through):
        """The page once it has stopped changing: work an action starts
        after a pause (a chart drawn a moment after the last edit) shows
        in two pictures taken a while apart."""
        picture, _ = self.settled(page, main, through, lines=True)
        deadline = time.monotonic() + SETTLE_S
        while time.monotonic() < deadline:
            time.sleep(STEADY_S)
            again = self.host.picture(lines=True)
            if again["digest"] == picture["digest"]:
                break
            picture = again
        return picture

    def compare(self, page, main, node, by_reader, back, redo):
        """A click on `node` from the page the reader's action started
        from, against what the action showed; `back` then gives the page
        back (a click). Where the two differ, both are taken again once
        the page has stopped changing (`redo` is the reader's action), as
        the first picture of either may have come before work the action
        started after a pause."""
        if not self.clicked(page, node):
            return
        by_click, _ = self.settled(page, main, node.describe(), lines=True)
        by_click = self.awaiting(by_click, by_reader["digest"])
        self.counts["compared"] += 1
        if by_click["digest"] != by_reader["digest"]:
            by_click = self.steady(page, main, node.describe())
            back()
            if not redo():
                return
            by_reader = self.steady(page, main, node.describe())
            if by_click["digest"] != by_reader["digest"]:
                self.fault(page, "%s: the reader's action does not do what a click does:\n%s" %
                           (node.describe(), difference(by_click["lines"], by_reader["lines"])))
        back()

    def choose(self, page, main, node, stops, fresh, shown=None):
        """A tab, segment, radio item or check, through the reader's action,
        against a click from the same page. A check is turned back by a
        second action, which must give the page back; a tab, segment or
        radio item is chosen back by a click on the one that was chosen."""
        names = action_names(node.obj)
        action = next((a for a in ("toggle", "press") if a in names), None)
        if action is None:
            self.fault(page, "%s: a reader has no action to activate it" % node.describe())
            return
        check = node.role in {pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON}
        # The chosen ones of its kind; the one the action turns off is of
        # its set, and a click on it gives the page back. A set may have
        # grown since the page was first read (a row added).
        chosen = []
        if not check:
            chosen = [o for o in stops if o.role == node.role and o is not node and is_on(o.obj)]
            if not chosen:
                chosen = [o for o in fresh() if o.role == node.role and o.name != node.name and is_on(o.obj)]
        # In view first, as a reader's focus brings it.
        try:
            node.obj.queryComponent().grabFocus()
        except Exception:
            pass
        before = self.host.picture(lines=True)
        was = is_on(node.obj)
        if not self.act(page, node, action):
            self.settled(page, main, node.describe())
            return
        by_reader, _ = self.settled(page, main, node.describe(), lines=True)
        if check and is_on(node.obj) == was:
            self.fault(page, "%s: the reader's action does not turn it %s" %
                       (node.describe(), "off" if was else "on"))
        elif not check and not is_on(node.obj):
            self.fault(page, "%s: the reader's action does not choose it" % node.describe())
        if by_reader["digest"] == before["digest"]:
            self.fault(page, "%s: the reader's action changes nothing the page shows" % node.describe())
        if shown is not None and not check:
            shown(node)
        if check:
            self.undone_then_compared(page, main, node, action, before, by_reader)
            return
        # Where nothing of its set chooses back to the page it started from,
        # it is compared from fresh starts.
        back = next((o for o in chosen if not is_on(o.obj)), None)
        if (back is None or self.click(back) is not None or
                self.settled(page, main, node.describe())[0]["digest"] != before["digest"]):
            self.later(page, node, action, fresh)
            return
        self.compare(page, main, node, by_reader, lambda: self.click(back) is None and self.settled(
            page, main, node.describe()), lambda: self.act(page, node, action))

    def undone_then_compared(self, page, main, node, action, before, by_reader):
        """A check or disclosure: a second reader's action must give the page
        `before` back; the first is then compared with a click, which a
        second click undoes."""
        if not self.act(page, node, action):
            return
        again, _ = self.settled(page, main, node.describe(), lines=True)
        again = self.awaiting(again, before["digest"])
        if again["digest"] != before["digest"]:
            self.fault(page, "%s: a second action of the reader does not give the page back:\n%s" %
                       (node.describe(), difference(before["lines"], again["lines"], ("before", "after "))))
            return
        self.compare(page, main, node, by_reader, lambda: self.click(node) is None and self.settled(
            page, main, node.describe()), lambda: self.act(page, node, action))

    def later(self, page, node, action, fresh):
        """An action nothing on the page undoes (a row added, a scan made):
        compared with a click once the walk is over, each from the page as
        the application shows it when it starts."""
        key = key_of(node)
        same = [n for n in fresh() if key_of(n) == key]
        occurrence = next((i for i, n in enumerate(same, 1) if identity(n) == identity(node)), 1)
        self.afterwards.append((page, key + (occurrence,), action))

    def from_the_start(self, start, entries):
        """The actions `entries` ((page, control key, action) each, each
        of another page), through the reader in one start of the
        application and by a click in another, each from its page as the
        application starts: in each start, page after page. A page that
        starts otherwise the second time (one action changed another's
        page) leaves its action not compared."""

        def where(key):
            return "%s %s \"%s\"" % (" / ".join(key[0]), Atspi.role_get_name(key[1]), key[2])

        def open_page(main, skip, rows, page, key):
            row = dict(rows).get(page)
            if row is None:
                return None
            row.queryAction().doAction(0)
            self.host.picture()
            node = keyed([n for n in walk(main, skip) if is_stop(n)]).get(key)
            if node is not None:
                node.states = states(node.obj)
                if not self.workable(node):
                    node = None
            if node is not None:
                # As a reader's user reaches it, in both starts alike: the
                # focus may scroll the page or show the part that holds it.
                try:
                    node.obj.queryComponent().grabFocus()
                except Exception:
                    pass
            return node

        by_reader = {}
        self.host, self.app, main, skip, rows = start()
        try:
            for page, key, action in entries:
                node = open_page(main, skip, rows, page, key)
                if node is None:
                    self.not_compared(page, where(key), "not on the page as it starts")
                    continue
                # Once what the page fills in after its start (a list of
                # drives) is there, in both starts alike.
                before = self.steady(page, main, node.describe())
                if not self.act(page, node, action):
                    continue
                by_reader[(page, key)] = (before, self.steady(page, main, node.describe()))
        finally:
            self.host.quit()
        if not by_reader:
            return
        self.host, self.app, main, skip, rows = start()
        try:
            for page, key, action in entries:
                if (page, key) not in by_reader:
                    continue
                before, reader = by_reader[(page, key)]
                node = open_page(main, skip, rows, page, key)
                if node is None:
                    self.not_compared(page, where(key), "not on the page as it starts again")
                    continue
                again = self.steady(page, main, node.describe())
                if unclocked(again) != unclocked(before):
                    self.not_compared(page, where(key), "the page starts otherwise the second time" +
                                      ((":\n" + difference(before["lines"], again["lines"], ("first ", "second")))
                                       if DEBUG else ""))
                    continue
                if not self.clicked(page, node):
                    continue
                by_click, _ = self.settled(page, main, node.describe(), lines=True)
                # Two starts are seconds apart: a time the action shows
                # differs.
                by_click = self.awaiting(by_click, None, lambda shown: unclocked(shown) == unclocked(reader))
                if unclocked(by_click) != unclocked(reader):
                    by_click = self.steady(page, main, node.describe())
                self.counts["compared"] += 1
                if unclocked(by_click) != unclocked(reader):
                    self.fault(page, "%s: from the start of the application, the reader's action does not do what "
                                     "a click does:\n%s" % (node.describe(),
                                                             difference(by_click["lines"], reader["lines"])))
        finally:
            self.host.quit()

    def interrupted(self, page, node, error):
        """A call on `node` failed while it was worked: a control gone with
        a change of the page (a row rebuilt) leaves it not compared; one
        still there that gives no answer is a fault."""
        self.host.picture()
        if alive(node):
            self.fault(page, "%s: a reader's call gets no answer (%s)" % (node.describe(), error.message))
        else:
            self.not_compared(page, node, "made anew while it was worked (%s)" % error.message)

    def hidden_objects(self, page, main):
        """No object outside what the window shows tells a reader it is
        showing (another page's calendar or log read inside this one)."""
        found, cut = hidden_but_showing(main)
        if cut:
            self.fault(page, "the walk for objects of hidden parts stopped at its limit")
        by_hidden = collections.OrderedDict()
        for hidden, obj in found:
            by_hidden.setdefault(hidden.path, (hidden, []))[1].append(obj)
        for hidden, objects in by_hidden.values():
            said = ", ".join("%s \"%s\"" % (role_name(o), name_of(o)) for o in objects[:5])
            self.fault(page, "%d objects inside %s \"%s\", which is not showing, say they are: %s%s" %
                       (len(objects), role_name(hidden), name_of(hidden), said, " …" if len(objects) > 5 else ""))

    def offloads(self, start):
        """Two offloads of a small card on the Sync page, worked by a reader
        from a fresh start, listened to on the bus: one to two folders that
        completes, one where the second destination refuses files. Each end
        must reach the reader as an alert or announcement, and no name may
        be sent again unchanged."""
        page = SYNC_PAGE
        card = tempfile.mkdtemp(prefix="reader-card-")
        folders = [tempfile.mkdtemp(prefix="reader-dest-") for _ in range(2)]
        try:
            clip = os.path.join(card, "A001C001")
            os.makedirs(clip)
            for i in range(3):
                with open(os.path.join(clip, "A001C001_%d.mov" % i), "wb") as f:
                    f.write(os.urandom(4 << 20))
            self.host, self.app, main, skip, rows = start()
            try:
                row = dict(rows).get(page)
                if row is None:
                    self.fault(page, "no page to offload on")
                    return
                row.queryAction().doAction(0)
                self.host.picture()
                # The end tells what each destination came to; the run's
                # start and a destination's failure before the end are
                # told otherwise.
                self.offload(page, main, skip, card, folders, "that completes",
                             lambda said: said.startswith("Sync 1: ") and ". Destination 2: " in said and
                             "Failed" not in said)
                # procfs takes no new files, not even from root.
                self.offload(page, main, skip, card, [folders[0], "/proc/sys"], "that fails",
                             lambda said: said.startswith("Sync 1: Failed") and ". Destination 2: Failed" in said)
            finally:
                self.host.quit()
        finally:
            for folder in [card] + folders:
                shutil.rmtree(folder, ignore_errors=True)

    def offload(self, page, main, skip, card, destinations, what, is_end):
        def stop(group, role, name):
            for node in walk(main, skip):
                if node.role == role and node.name == name and group in node.groups:
                    return node
            return None

        def enter(name, path):
            field = stop("Sync 1", pyatspi.ROLE_TEXT, name)
            if field is None:
                add = stop("Sync 1", pyatspi.ROLE_PUSH_BUTTON, "Add destination")
                if add is not None:
                    self.act(page, add, "press")
                    self.host.picture()
                field = stop("Sync 1", pyatspi.ROLE_TEXT, name)
            if field is None:
                self.fault(page, "offload %s: no field \"%s\" in Sync 1" % (what, name))
                return False
            field.obj.queryComponent().grabFocus()
            self.host.command("retype " + path)
            return True

        if not all(enter(name, path) for name, path in
                   [("Source", card)] + [("Destination %d" % (i + 1), d) for i, d in enumerate(destinations)]):
            return
        run = stop("Sync 1", pyatspi.ROLE_PUSH_BUTTON, "Run Sync 1")
        if run is None or pyatspi.STATE_SENSITIVE not in states(run.obj):
            self.fault(page, "offload %s: \"Run Sync 1\" cannot be pressed" % what)
            return
        listener = Listener(run.obj)
        started = time.monotonic()
        try:
            self.host.command("listen")
            self.act(page, run, "press")
            # The button's title changes as the run starts and again as it
            # ends; what the end tells comes with it.
            ended = listener.pump_until(listener.run_ended, OFFLOAD_S)
            told = listener.pump_until(lambda: any(is_end(said) for said in listener.alerts), EVENT_S)
            sent = self.host.names()
            # What the window sent before it answered is on its way.
            carried = listener.pump_until(lambda: listener.carries(sent), EVENT_S)
        finally:
            listener.close()
        print("%-22s offload %s: %d events in %.1f s, %d names sent and %d carried, heard as alerts: %s" %
              (page, what, listener.events, time.monotonic() - started, len(sent), sum(listener.renamed.values()),
               " | ".join(listener.alerts) or "nothing"), flush=True)
        if not ended:
            self.fault(page, "offload %s: no end within %d s" % (what, OFFLOAD_S))
        elif not told:
            self.fault(page, "offload %s: its end reaches a reader as no alert or announcement" % what)
        if not carried:
            self.fault(page, "offload %s: the bus carried fewer name changes than the window sent: %s" %
                       (what, ", ".join(listener.missing(sent)[:5])))
        unchanged = collections.Counter('%s "%s"' % (role, name) for _, role, name, same in sent if same)
        for said, count in unchanged.items():
            self.fault(page, "offload %s: %s is sent as a new name %d times unchanged" % (what, said, count))

    def not_compared(self, page, node, why):
        what = node if isinstance(node, str) else node.describe()
        self.counts["not compared"] = self.counts.get("not compared", 0) + 1
        self.uncompared.append("%s: %s: %s" % (page, what, why))
        if DEBUG:
            print("NOT COMPARED", page, what, why, flush=True)

    def press(self, page, main, node, stops, fresh, shown=None):
        """A push button or menu button: what the reader's action opens or
        changes, against a click. A button that shows a part of the page
        is pressed again to give the page back, and one that opens a
        window or menu is compared by the windows a click opens; one that
        changes the page otherwise cannot be taken back, and its click
        is compared only where the action changed nothing."""
        names = action_names(node.obj)
        menu = node.role in MENU_ROLES or "showMenu" in names
        action = next((a for a in (("showMenu", "press") if menu else ("press", "click")) if a in names), None)
        if action is None:
            self.fault(page, "%s: a reader has no action to activate it" % node.describe())
            return
        try:
            node.obj.queryComponent().grabFocus()
        except Exception:
            pass
        disclosure = pyatspi.STATE_EXPANDABLE in node.states and not menu
        was = pyatspi.STATE_EXPANDED in node.states
        before = self.host.picture(lines=True)
        if not self.act(page, node, action):
            self.settled(page, main, node.describe())
            return
        after, opened = self.settled(page, main, node.describe(), lines=True)
        if menu and not opened:
            self.fault(page, "%s: the reader's action opens no menu" % node.describe())
        if disclosure:
            if (pyatspi.STATE_EXPANDED in states(node.obj)) == was:
                self.fault(page, "%s: the reader's action does not %s what it shows" %
                           (node.describe(), "hide" if was else "show"))
            if shown is not None and not was:
                shown(node)
            self.undone_then_compared(page, main, node, action, before, after)
            return
        if opened:
            # What opened is closed; a click must open the same.
            if after["digest"] != before["digest"]:
                self.not_compared(page, node, "the page changed besides the window")
                return
            if not self.clicked(page, node):
                return
            _, by_click = self.settled(page, main, node.describe())
            self.counts["compared"] += 1
            if sorted(by_click) != sorted(opened):
                self.fault(page, "%s: a click opens %s, the reader's action %s" %
                           (node.describe(), ", ".join(by_click) or "nothing", ", ".join(opened)))
            return
        if after["digest"] != before["digest"]:
            # A step, nudge or page turn is taken back by its opposite
            # ("Decrease" for "Increase"), then made again by a click.
            # The opposite may have been off until now (at the least value).
            opposite = opposite_of(node, stops) or opposite_of(node, fresh())
            if opposite is None or self.click(opposite) is not None:
                self.later(page, node, action, fresh)
                return
            back, _ = self.settled(page, main, node.describe(), lines=True)
            if self.awaiting(back, before["digest"])["digest"] != before["digest"]:
                self.later(page, node, action, fresh)
                return
            self.compare(page, main, node, after, lambda: self.click(opposite) is None and self.settled(
                page, main, node.describe()), lambda: self.act(page, node, action))
            return
        # The action did nothing the page shows: a click must not either.
        if not self.clicked(page, node):
            return
        by_click, opened = self.settled(page, main, node.describe(), lines=True)
        if not opened:
            by_click = self.awaiting(by_click, before["digest"])
        self.counts["compared"] += 1
        if opened or by_click["digest"] != before["digest"]:
            self.fault(page, "%s: a click opens or changes what the reader's action does not%s" %
                       (node.describe(), (": " + ", ".join(opened)) if opened else
                        ":\n" + difference(by_click["lines"], before["lines"])))

    # -- a page

    def workable(self, node):
        if node.role in CHOICE_ROLES:
            chosen = pyatspi.STATE_CHECKED in node.states or pyatspi.STATE_SELECTED in node.states
            return not (node.role in {pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_PAGE_TAB} and chosen)
        if node.role in MENU_ROLES or node.role == pyatspi.ROLE_PUSH_BUTTON:
            return not DESTRUCTIVE.search(node.name)
        return False

    def heard_faults(self, page, stops, new, where=""):
        """What a reader cannot learn of the stops `new`, and the stops of
        `stops` that sound alike, where one of them is of `new`."""
        fresh = {identity(n) for n in new}
        for node in new:
            for text in stop_faults(node):
                self.fault(page, "%s%s: %s" % (node.describe(), where, text))
        alike = {}
        for node in stops:
            alike.setdefault(heard(node), []).append(node)
        for said, same in alike.items():
            if len(same) > 1 and any(identity(n) in fresh for n in same):
                self.fault(page, "%d stops sound alike%s: %s" % (len(same), where, said))

    def shown(self, page, main, skip, seen, opener):
        """The stops `opener` (a tab, segment, radio item or disclosure just
        chosen) brought into view that the walk has not met: what a reader
        hears of them, and their choices worked as the page's own are, from
        the page as `opener` left it. Each is met once; what they bring
        into view in turn is not walked."""
        stops = [n for n in walk(main, skip) if is_stop(n)]
        new = [n for n in stops if key_of(n) not in seen]
        if not new:
            return
        if DEBUG:
            print("SHOWN by", opener.describe(), len(new), "new stops", flush=True)
        seen.update(key_of(n) for n in new)
        self.counts["stops shown"] += len(new)
        where = " (shown by %s \"%s\")" % (Atspi.role_get_name(opener.role), opener.name)
        self.heard_faults(page, stops, new, where)
        current = keyed(stops)
        for key in [k for k, n in current.items() if n in new]:
            node = current.get(key)
            if node is None or not alive(node):
                current = keyed([n for n in walk(main, skip) if is_stop(n)])
                node = current.get(key)
                if node is None:
                    continue
            if node.role not in CHOICE_ROLES:
                continue
            try:
                node.states = states(node.obj)
                if not self.workable(node) or not is_stop(node):
                    continue
                self.choose(page, main, node, list(current.values()),
                            lambda: [n for n in walk(main, skip) if is_stop(n)])
            except GLib.Error as error:
                self.interrupted(page, node, error)

    def page(self, title, main, skip):
        self.counts["pages"] += 1
        read = walk(main, skip)
        stops = [n for n in read if is_stop(n)]
        self.counts["stops"] += len(stops)
        self.heard_faults(title, stops, stops)
        # What flat review reads of the page, stop or not: no part of it
        # heard as a window of its own (a card, a rule), no mark standing
        # alone ("·"), which a reader reads out as a word.
        for node in read:
            if node.role == pyatspi.ROLE_FRAME:
                self.fault(title, "%s: a part of the page heard as a window" % node.describe())
            elif node.name and not any(c.isalnum() for c in node.name):
                self.fault(title, "%s: a mark heard as a word" % node.describe())
        # Stops met, by key: a stop a tab or disclosure brings into view is
        # walked once, after the first control that shows it.
        seen = {key_of(n) for n in stops}

        def shown(opener):
            self.shown(title, main, skip, seen, opener)
        # Worked one by one, each from the page as the last one left it.
        # Controls an action brings up (a row added) are not worked in turn:
        # they are of the kinds already worked. A page may make its controls
        # anew after an action (a band chosen, a row added); a control is
        # then found again by where it is and what it is called, as a
        # reader's user finds it again.
        current = keyed(stops)
        for key in list(current):
            node = current.get(key)
            if node is None or not alive(node):
                current = keyed([n for n in walk(main, skip) if is_stop(n)])
                node = current.get(key)
                if node is None:
                    continue
            if not self.workable(node):
                continue
            try:
                # Its state as the page now stands (a radio item chosen since).
                node.states = states(node.obj)
                if not self.workable(node) or not is_stop(node):
                    continue
                if node.role in CHOICE_ROLES:
                    self.choose(title, main, node, list(current.values()),
                                lambda: [n for n in walk(main, skip) if is_stop(n)], shown)
                else:
                    self.press(title, main, node, list(current.values()),
                               lambda: [n for n in walk(main, skip) if is_stop(n)], shown)
            except GLib.Error as error:
                self.interrupted(title, node, error)
            if not alive(node):
                # Made anew by its own action, the control takes the
                # keyboard's and the reader's focus with it.
                current = keyed([n for n in walk(main, skip) if is_stop(n)])
                if key in current:
                    self.fault(title, "%s: its own action makes it anew, and the focus is lost" %
                               node.describe())


def is_on(obj):
    try:
        now = states(obj)
    except Exception:
        return False
    return pyatspi.STATE_CHECKED in now or pyatspi.STATE_SELECTED in now or pyatspi.STATE_PRESSED in now


# Words of a button's name whose swap names the button that undoes it.
OPPOSITES = [("Increase", "Decrease"), ("Previous", "Next"), ("Shrink", "Grow"), ("left", "right"),
             ("up", "down"), ("Start", "Stop")]


def opposite_of(node, stops):
    """The button of `node`'s group that undoes what it does, by its name."""
    name = key_of(node)[2]
    for one, other in OPPOSITES:
        for this, that in ((one, other), (other, one)):
            pattern = r"\b%s\b" % this
            if not re.search(pattern, name):
                continue
            wanted = re.sub(pattern, that, name, count=1)
            for candidate in stops:
                if (candidate.role == node.role and candidate.groups == node.groups and
                        key_of(candidate)[2] == wanted and pyatspi.STATE_SENSITIVE in states(candidate.obj)):
                    return candidate
    return None


def alive(node):
    try:
        return pyatspi.STATE_DEFUNCT not in states(node.obj) and node.obj.getRole() == node.role
    except Exception:
        return False


def key_of(node):
    """A control as a reader's user knows it: where it is, what it is and
    what it is called, without the value a stepper says after its name."""
    name = node.name
    if node.role == pyatspi.ROLE_PUSH_BUTTON:
        name = re.sub(r"^((?:Increase|Decrease) .*?), [^,]*$", r"\1", name)
    return (tuple(node.groups), node.role, name)


def keyed(stops):
    """The stops by key, alike ones counted in page order."""
    seen = {}
    found = {}
    for node in stops:
        key = key_of(node)
        seen[key] = seen.get(key, 0) + 1
        found[key + (seen[key],)] = node
    return found


def identity(node):
    """The same control however its name changes (a stepper's value): its
    object on the bus."""
    try:
        return node.obj.path
    except Exception:
        return heard(node)


# A time of day a page shows (when a request came): two starts of the
# application make theirs seconds apart.
CLOCK = re.compile(r"(?<![\d:])\d{1,2}:\d{2}:\d{2}(?![\d:])")


def unclocked(picture):
    """What `picture` shows, its times of day aside."""
    return (sorted(CLOCK.sub("hh:mm:ss", line) for line in picture["lines"]), sorted(picture["windows"]))


def difference(expected, shown, said=("click ", "reader")):
    """The lines one picture has more of than the other."""
    more = collections.Counter(expected)
    more.subtract(collections.Counter(shown))
    lines = ["  %s " % said[0] + l for l in expected if more[l] > 0]
    lines += ["  %s " % said[1] + l for l in shown if more[l] < 0]
    return "\n".join(sorted(set(lines), key=lines.index)[:60 if DEBUG else 10])


def find_app(name, pid, timeout):
    """The application `name` of the process `pid` on the bus (an earlier
    start may still be listed)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if name_of(app) == name and app.get_process_id() == pid:
                    return app
            except GLib.Error:
                pass
        time.sleep(0.05)
    return None


class Listener:
    """What the bridge sends a reader while work runs on a page it does not
    touch: the alerts and announcements it would speak, each alert read as
    it shows (each has an object of its own), and how many name
    changes each object sends (the bridge does not send the names: the host
    tells what it sent)."""

    KINDS = ("object:property-change:accessible-name", "object:state-changed:showing", "object:announcement",
             "window:create")
    SPOKEN = (pyatspi.ROLE_ALERT, pyatspi.ROLE_NOTIFICATION)

    def __init__(self, run):
        self.events = 0
        self.run = run
        self.run_path = run.path
        self.run_renamed = False
        self.renamed = collections.Counter()
        self.alerts = []
        pyatspi.Registry.registerEventListener(self.heard, *self.KINDS)

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.heard, *self.KINDS)

    def heard(self, event):
        self.events += 1
        try:
            source = event.source
            kind = event.type
            if kind.startswith("object:property-change:accessible-name"):
                path = source.path
                self.renamed[path_id(path)] += 1
                self.run_renamed = self.run_renamed or path == self.run_path
            elif kind.startswith("object:announcement"):
                self.alerts.append(str(event.any_data))
            elif (kind.startswith("window:create") or event.detail1 == 1) and source.getRole() in self.SPOKEN:
                source.clear_cache()
                self.alerts.append(source.get_name())
        except GLib.Error:
            pass

    def run_ended(self):
        """The run button has been renamed and is back to its idle title:
        only an idle slot is titled so, whenever the title is read."""
        if not self.run_renamed:
            return False
        try:
            self.run.clear_cache()
            return re.fullmatch(r"Run Sync \d+", self.run.get_name() or "") is not None
        except GLib.Error:
            return False

    def carries(self, sent):
        return not self.missing(sent)

    def missing(self, sent):
        """The objects of `sent` (the host's names) the bus has carried
        fewer name changes of."""
        counts = collections.Counter(id for id, _, _, _ in sent)
        return list(dict.fromkeys('%s "%s"' % (role, name) for id, role, name, _ in sent
                                  if self.renamed[id] < counts[id]))

    def pump_until(self, done, seconds):
        """Hears what comes, each event as it comes, until `done()` or
        `seconds` have passed; whether `done()` came."""
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while not done():
            if time.monotonic() >= deadline:
                return False
            if not context.iteration(False):
                time.sleep(0.01)
        return True


def path_id(path):
    """The number of an object on the bus, as the host tells it."""
    try:
        return int(path.rsplit("/", 1)[-1])
    except ValueError:
        return -1


def hidden_but_showing(root, limit=20000, rows=25):
    """Objects that tell a reader they are showing inside one that is not
    (a page out of view, a closed list), each with that hidden one: what a
    reader's flat review would read of what is not there. Of a list or
    table only the first `rows` children are asked: its rows are alike,
    and a closed list of countries or fonts holds hundreds. Each level is
    asked of all at once, as walk() does."""
    found = []
    seen = 0
    try:
        level = [(child, None) for child in Raw.of(root).children()]
    except GLib.Error:
        return found, False
    while level:
        if seen + len(level) > limit:
            level = level[:max(0, limit + 1 - seen)]
        seen += len(level)
        calls = []
        for obj, _ in level:
            calls += [(obj.bus_name, obj.path, ACCESSIBLE, "GetState", None),
                      (obj.bus_name, obj.path, ACCESSIBLE, "GetRole", None),
                      (obj.bus_name, obj.path, ACCESSIBLE, "GetChildren", None)]
        answers = []
        for at in range(0, len(calls), BATCH):
            answers += Bus.batch(calls[at:at + BATCH])
        below = []
        for i, (obj, hidden) in enumerate(level):
            said, role, inner = answers[3 * i:3 * i + 3]
            showing = not isinstance(said, GLib.Error) and pyatspi.STATE_SHOWING in state_set(said[0])
            if hidden is not None and showing:
                found.append((hidden, obj))
            if isinstance(inner, GLib.Error):
                continue
            parts = [Raw(bus_name, path) for bus_name, path in inner[0] if path != "/org/a11y/atspi/null"]
            if not isinstance(role, GLib.Error) and Atspi.Role(role[0]) in COMPOSITE_ROLES:
                parts = parts[:rows]
            within = hidden if hidden is not None else (None if showing else obj)
            below += [(part, within) for part in parts]
        if seen > limit:
            return found, True
        level = below
    return found, False


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Starts:
    """Starts of the host, each over the same home, emptied, and the same
    control port, so that two starts show a page alike."""

    def __init__(self, program):
        self.program = program
        self.home = tempfile.mkdtemp(prefix="reader-walk-")
        self.env = dict(os.environ, READER_HOST_HOME=self.home, READER_HOST_PORT=str(free_port()))

    def __call__(self):
        shutil.rmtree(self.home, ignore_errors=True)
        os.makedirs(self.home)
        host = Host(self.program, self.env)
        if host.answer(lambda l: l == "ready", 120) is None:
            raise SystemExit("the reader host did not start")
        app = find_app("reader-host", host.process.pid, 60)
        if app is None:
            host.quit()
            raise SystemExit("the application never reached the accessibility bus")
        frames = [w for w in children(app) if w.getRole() == pyatspi.ROLE_FRAME]
        main_window = frames[0]
        sidebar = next((n.obj for n in walk(main_window, set())
                        if n.role == pyatspi.ROLE_LIST and n.name == "Tools"), None)
        if sidebar is None:
            host.quit()
            raise SystemExit("no sidebar named Tools")
        rows = [(n.name, n.obj) for n in walk(sidebar, set()) if n.role == pyatspi.ROLE_LIST_ITEM]
        if not rows:
            host.quit()
            raise SystemExit("the sidebar has no rows")
        return host, app, main_window, {sidebar}, rows

    def close(self):
        shutil.rmtree(self.home, ignore_errors=True)


def main():
    pyatspi.setTimeout(CALL_TIMEOUT_MS, 60000)
    start = Starts(sys.argv[1])
    try:
        host, app, main_window, skip, rows = start()
        only = set(sys.argv[2:])
        walker = Walk(host, app)
        last = None
        try:
            for title, row in rows:
                if only and title not in only:
                    continue
                row.queryAction().doAction(0)
                host.picture()
                started = time.monotonic()
                walker.page(title, main_window, skip)
                print("%-22s %.1f s" % (title, time.monotonic() - started), flush=True)
                last = title
            if last is not None and (not only or len(only) > 1):
                # Every page visited lies hidden now behind the last.
                started = time.monotonic()
                walker.hidden_objects(last, main_window)
                print("%-22s %.1f s" % ("hidden pages", time.monotonic() - started), flush=True)
        finally:
            host.quit()
        started = time.monotonic()
        # One action of each page in each pair of starts.
        rounds = []
        for entry in walker.afterwards:
            free = next((r for r in rounds if all(other[0] != entry[0] for other in r)), None)
            if free is None:
                rounds.append([entry])
            else:
                free.append(entry)
        for entries in rounds:
            walker.from_the_start(start, entries)
        if walker.afterwards:
            print("%-22s %.1f s" % ("each from the start", time.monotonic() - started), flush=True)
        if not only or SYNC_PAGE in only:
            started = time.monotonic()
            walker.offloads(start)
            print("%-22s %.1f s" % ("offloads", time.monotonic() - started), flush=True)
    finally:
        start.close()
    walker.counts.setdefault("not compared", 0)
    print("%(pages)d pages, %(stops)d stops and %(stops shown)d more an action shows, %(actions)d reader actions, "
          "%(compared)d compared with a click, %(not compared)d not" % walker.counts)
    for line in walker.uncompared:
        print("not compared: " + line)
    if walker.counts["not compared"] > NOT_COMPARED_CEILING:
        walker.faults.append("%d reader actions were not compared with a click, more than the %d the walk allows" %
                             (walker.counts["not compared"], NOT_COMPARED_CEILING))
    for fault in walker.faults:
        print(fault)
    return 1 if walker.faults else 0


if __name__ == "__main__":
    sys.exit(main())
