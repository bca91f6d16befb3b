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
shows is compared with what a click does. The host tells what the page
shows and makes the clicks; the reader's action must return at once, as a
click's press does, whatever window it opens.

Prints each fault and exits 1 when there is any.
"""

import json
import queue
import re
import subprocess
import sys
import threading
import time

import pyatspi
from gi.repository import Atspi, GLib

# A reader waits this long for the answer to a call; an action that opens a
# window inside the call answers only when the window closes.
CALL_TIMEOUT_MS = 2500
HOST_TIMEOUT_S = 30

# Buttons a walk must not press: they throw away what the user made.
DESTRUCTIVE = re.compile(
    r"\b(delete|remove|clear|trash|erase|reset|forget|eject|unmount|discard|wipe|format|quit|revert|"
    r"uninstall|empty|cancel|stop)\b", re.I)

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

    def __init__(self, program):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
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

    def quit(self):
        try:
            self.send("quit")
            self.process.wait(timeout=20)
        except Exception:
            self.process.kill()


def states(obj):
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
    def __init__(self, obj, groups):
        self.obj = obj
        self.role = obj.getRole()
        self.name = name_of(obj)
        self.states = states(obj)
        self.groups = groups

    def describe(self):
        return "%s \"%s\"%s" % (role_name(self.obj), self.name,
                                " in " + " / ".join(self.groups) if self.groups else "")


def walk(root, skip):
    """Every showing object under `root`, with the named groups it is in;
    the parts of composite controls are not walked into."""
    found = []

    def visit(obj, groups):
        for child in children(obj):
            if child in skip:
                continue
            try:
                node = Node(child, groups)
            except Exception:
                continue
            if pyatspi.STATE_SHOWING not in node.states and pyatspi.STATE_VISIBLE not in node.states:
                continue
            found.append(node)
            if node.role in COMPOSITE_ROLES:
                continue
            inner = groups + [node.name] if node.role in GROUP_ROLES and node.name else groups
            visit(child, inner)

    visit(root, [])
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
        self.counts = {"pages": 0, "stops": 0, "actions": 0, "compared": 0}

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
        """A click at the middle of `node`, brought into view first."""
        try:
            node.obj.queryComponent().grabFocus()
            x, y, extents = center(node.obj)
        except Exception:
            return False
        if extents.width <= 0 or extents.height <= 0:
            return False
        return (self.host.click(x, y) or "none") != "none"

    def choose(self, page, main, node, stops):
        """A tab, segment, radio item or check, through the reader's action.
        A check is turned back by a second action, which must give the page
        back; a tab, segment or radio item is compared with a click from the
        same page."""
        names = action_names(node.obj)
        action = next((a for a in ("toggle", "press") if a in names), None)
        if action is None:
            self.fault(page, "%s: a reader has no action to activate it" % node.describe())
            return
        check = node.role in {pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON}
        # The chosen one of its set, a click on which gives the page back.
        back = None
        if not check:
            parent = node.obj.parent
            for other in stops:
                if other is not node and other.role == node.role and other.obj.parent == parent and (
                        pyatspi.STATE_CHECKED in other.states or pyatspi.STATE_SELECTED in other.states):
                    back = other
        # In view first, as a reader's focus brings it.
        try:
            node.obj.queryComponent().grabFocus()
        except Exception:
            pass
        before = self.host.picture(lines=True)
        if not self.act(page, node, action):
            self.settled(page, main, node.describe())
            return
        by_reader, _ = self.settled(page, main, node.describe(), lines=True)
        if by_reader["digest"] == before["digest"]:
            self.fault(page, "%s: the reader's action changes nothing the page shows" % node.describe())
            return
        if check:
            if not self.act(page, node, action):
                return
            again, _ = self.settled(page, main, node.describe(), lines=True)
            if again["digest"] != before["digest"]:
                self.fault(page, "%s: a second action of the reader does not give the page back:\n%s" %
                           (node.describe(), difference(before["lines"], again["lines"])))
            return
        if back is None or not self.click(back):
            return
        if self.settled(page, main, node.describe())[0]["digest"] != before["digest"]:
            return
        if not self.click(node):
            return
        by_click, _ = self.settled(page, main, node.describe(), lines=True)
        self.counts["compared"] += 1
        if by_click["digest"] != by_reader["digest"]:
            self.fault(page, "%s: the reader's action does not do what a click does:\n%s" %
                       (node.describe(), difference(by_click["lines"], by_reader["lines"])))
        if self.click(back):
            self.settled(page, main, node.describe())

    def press(self, page, main, node):
        """A push button or menu button: what the reader's action opens or
        changes, against a click where the action changed nothing."""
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
        before = self.host.picture()
        if not self.act(page, node, action):
            self.settled(page, main, node.describe())
            return
        after, opened = self.settled(page, main, node.describe())
        if menu and not opened:
            self.fault(page, "%s: the reader's action opens no menu" % node.describe())
        if opened or after["digest"] != before["digest"]:
            return
        # The action did nothing the page shows: a click must not either.
        if not self.click(node):
            return
        by_click, opened = self.settled(page, main, node.describe())
        self.counts["compared"] += 1
        if opened or by_click["digest"] != before["digest"]:
            self.fault(page, "%s: a click opens or changes what the reader's action does not%s" %
                       (node.describe(), (": " + ", ".join(opened)) if opened else ""))

    # -- a page

    def workable(self, node):
        if node.role in CHOICE_ROLES:
            chosen = pyatspi.STATE_CHECKED in node.states or pyatspi.STATE_SELECTED in node.states
            return not (node.role in {pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_PAGE_TAB} and chosen)
        if node.role in MENU_ROLES or node.role == pyatspi.ROLE_PUSH_BUTTON:
            return not DESTRUCTIVE.search(node.name)
        return False

    def page(self, title, main, skip):
        self.counts["pages"] += 1
        stops = [n for n in walk(main, skip) if is_stop(n)]
        self.counts["stops"] += len(stops)
        alike = {}
        for node in stops:
            for text in stop_faults(node):
                self.fault(title, "%s: %s" % (node.describe(), text))
            alike.setdefault(heard(node), []).append(node)
        for said, same in alike.items():
            if len(same) > 1:
                self.fault(title, "%d stops sound alike: %s" % (len(same), said))
        # Worked one by one, each from the page as the last one left it.
        # Controls an action brings up (a row added) are not worked in turn:
        # they are of the kinds already worked.
        for node in stops:
            if not self.workable(node):
                continue
            try:
                # Its state as the page now stands (a radio item chosen since).
                node.states = states(node.obj)
                if not self.workable(node):
                    continue
                if node.role in CHOICE_ROLES:
                    self.choose(title, main, node, stops)
                else:
                    self.press(title, main, node)
            except GLib.Error:
                # Gone with a change of the page (a row rebuilt).
                self.host.picture()


def identity(node):
    """The same control however its name changes (a stepper's value): its
    object on the bus."""
    try:
        return node.obj.path
    except Exception:
        return heard(node)


def difference(expected, shown):
    lines = ["  click  " + l for l in expected if l not in shown]
    lines += ["  reader " + l for l in shown if l not in expected]
    return "\n".join(lines[:10])


def find_app(name, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            if name_of(app) == name:
                return app
        time.sleep(0.2)
    return None


def main():
    host = Host(sys.argv[1])
    if host.answer(lambda l: l == "ready", 120) is None:
        raise SystemExit("the reader host did not start")
    pyatspi.setTimeout(CALL_TIMEOUT_MS, 60000)
    try:
        app = find_app("reader-host", 60)
        if app is None:
            print("the application never reached the accessibility bus")
            return 1
        frames = [w for w in children(app) if w.getRole() == pyatspi.ROLE_FRAME]
        main_window = frames[0]
        sidebar = next((n.obj for n in walk(main_window, set())
                        if n.role == pyatspi.ROLE_LIST and n.name == "Tools"), None)
        if sidebar is None:
            print("no sidebar named Tools")
            return 1
        rows = [(n.name, n.obj) for n in walk(sidebar, set()) if n.role == pyatspi.ROLE_LIST_ITEM]
        only = set(sys.argv[2:])
        if not rows:
            print("the sidebar has no rows")
            return 1
        walker = Walk(host, app)
        for title, row in rows:
            if only and title not in only:
                continue
            row.queryAction().doAction(0)
            host.picture()
            started = time.monotonic()
            walker.page(title, main_window, {sidebar})
            print("%-22s %.1f s" % (title, time.monotonic() - started), flush=True)
        print("%(pages)d pages, %(stops)d stops, %(actions)d reader actions, %(compared)d compared with a click"
              % walker.counts)
        for fault in walker.faults:
            print(fault)
        return 1 if walker.faults else 0
    finally:
        host.quit()


if __name__ == "__main__":
    sys.exit(main())
