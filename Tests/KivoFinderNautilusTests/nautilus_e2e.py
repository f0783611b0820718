#!/usr/bin/python3
"""The extension in a real Nautilus under Xvfb.

Usage: nautilus_e2e.py MODULE EXTENSION_DIR GOLDEN_PNG OUTPUT_DIR

Runs as root in a private mount and PID namespace (unshare), where a folder holding only the built
module is bind-mounted over Nautilus's extension folder; when the namespace's first process ends,
every process started in it (Xvfb, the session bus, the accessibility bus, Nautilus, the URL
recorder) ends with it, pass or fail. Nautilus gets a private HOME, a private session bus with
nothing but the accessibility bus to activate, and a private font configuration. The test finds
and presses the menu items through AT-SPI and types through XTEST (xdotool):

1. the context menu of a selected folder shows the extension's items; its picture is compared
   with the golden image (pixels differing by more than 10 % in colour may cover at most 0.5 % of
   it), and written to OUTPUT_DIR as context-menu.png either way;
2. "在 Kivo 中打开" delivers kivo://finder/open-project?path=… to the application a temporary
   desktop entry registers for x-scheme-handler/kivo;
3. "删除文件" on a file, confirmed, moves it into the freedesktop Trash of the private HOME.

Exit status 77 (skipped) where no private namespace can be made (not root) or a tool is missing.
With KIVO_FINDER_E2E_DUMP set, a failure also prints the accessibility tree.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TOOLS = ["unshare", "mount", "Xvfb", "dbus-daemon", "xdotool", "import", "compare", "nautilus"]
AT_SPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
GOLDEN_FUZZ = "10%"
GOLDEN_MAX_FRACTION = 0.005
PATIENCE = 120  # seconds any one condition may take on a loaded machine before the test gives up


def log(*parts):
    print("nautilus-e2e:", *parts, flush=True)


def wait_for(description, condition, patience=PATIENCE):
    """Polls the condition until it gives something truthy; fails after `patience` seconds."""
    deadline = time.monotonic() + patience
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + description)
        time.sleep(0.1)


def outer(arguments):
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if not os.path.exists(AT_SPI_LAUNCHER):
        missing.append(AT_SPI_LAUNCHER)
    try:
        import pyatspi  # noqa: F401 (only whether it is there)
    except ImportError:
        missing.append("python3-pyatspi")
    if missing:
        log("skipped: missing", ", ".join(missing))
        return SKIPPED
    if os.geteuid() != 0:
        log("skipped: a private mount namespace over the extension folder needs root")
        return SKIPPED
    if subprocess.call(["unshare", "--mount", "--pid", "--fork", "--mount-proc", "true"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
        log("skipped: this machine makes no private mount and PID namespaces")
        return SKIPPED
    root = tempfile.mkdtemp(prefix="kivo-finder-e2e-")
    try:
        command = ["unshare", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc",
                   "--propagation", "private", sys.executable, os.path.abspath(__file__), *arguments]
        return subprocess.call(command, env=dict(os.environ, KIVO_FINDER_E2E_ROOT=root))
    finally:
        shutil.rmtree(root, ignore_errors=True)


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    os.chmod(path, mode)


def read(path):
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except FileNotFoundError:
        return ""


class Session:
    """The private desktop: Xvfb, a session bus and the environment Nautilus runs in."""

    def __init__(self, root):
        self.root = root
        self.processes = []
        self.home = os.path.join(root, "home")
        self.runtime = os.path.join(root, "runtime")
        for folder in (self.home, self.runtime):
            os.makedirs(folder, mode=0o700)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "USER": "root",
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "GSETTINGS_BACKEND": "memory",
            "GIO_USE_VFS": "local",
            "GIO_USE_VOLUME_MONITOR": "unix",
            "GDK_BACKEND": "x11",
            "GSK_RENDERER": "cairo",
            "FONTCONFIG_FILE": os.path.join(root, "fonts.conf"),
        }
        write(self.env["FONTCONFIG_FILE"], f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <dir>/usr/share/fonts/opentype/noto</dir>
  <cachedir>{root}/fontconfig-cache</cachedir>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family><family>Noto Sans CJK SC</family></prefer></alias>
  <match target="font">
    <edit name="antialias" mode="assign"><bool>true</bool></edit>
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintslight</const></edit>
    <edit name="rgba" mode="assign"><const>none</const></edit>
  </match>
</fontconfig>
""")
        write(os.path.join(self.env["XDG_CONFIG_HOME"], "gtk-4.0", "settings.ini"), """[Settings]
gtk-enable-animations=false
gtk-cursor-blink=false
gtk-font-name=DejaVu Sans 10
gtk-icon-theme-name=Adwaita
gtk-xft-antialias=1
gtk-xft-hinting=1
gtk-xft-hintstyle=hintslight
gtk-xft-rgba=none
""")

    def spawn(self, command, **options):
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def start_display(self):
        reader, writer = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                    "-noreset", "-dpi", "96"], pass_fds=[writer], stderr=subprocess.DEVNULL)
        os.close(writer)
        with os.fdopen(reader) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise AssertionError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number

    def start_bus(self):
        services = os.path.join(self.root, "dbus-services")
        os.makedirs(services)
        shutil.copy("/usr/share/dbus-1/services/org.a11y.Bus.service", services)
        config = os.path.join(self.root, "session.conf")
        write(config, f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={self.runtime}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        reader, writer = os.pipe()
        self.spawn(["dbus-daemon", "--config-file", config, "--nofork", "--print-address=" + str(writer)],
                   pass_fds=[writer])
        os.close(writer)
        with os.fdopen(reader) as pipe:
            address = pipe.readline().strip()
        if not address:
            raise AssertionError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def run(self, command):
        return subprocess.run(command, env=self.env, check=True, capture_output=True, text=True).stdout

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()


def find(node, predicate, depth=0):
    """The first accessible below `node` (depth first) for which the predicate holds."""
    if node is None or depth > 60:
        return None
    try:
        if predicate(node):
            return node
        count = node.childCount
    except Exception:
        return None
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        found = find(child, predicate, depth + 1)
        if found is not None:
            return found
    return None


def named(name, role=None):
    def predicate(node):
        return node.name == name and (role is None or node.getRoleName() == role)
    return predicate


def dump_accessibility(session):
    import pyatspi
    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
            print("  " * depth + f"{node.getRoleName()} {node.name!r} {' '.join(states)}")
            for index in range(node.childCount):
                walk(node.getChildAtIndex(index), depth + 1)
        except Exception as error:
            print("  " * depth + f"<{error}>")
    walk(pyatspi.Registry.getDesktop(0), 0)


def press(node):
    """Presses an accessible through its first action."""
    action = node.queryAction()
    if action.nActions < 1:
        raise AssertionError(f"{node.name!r} offers no action")
    action.doAction(0)


def inside(module, extension_dir, golden, output_dir):
    root = os.environ["KIVO_FINDER_E2E_ROOT"]
    # Only the module under test is visible to this namespace's Nautilus.
    private_extensions = os.path.join(root, "extensions")
    os.makedirs(private_extensions)
    shutil.copy(module, private_extensions)
    subprocess.run(["mount", "--bind", private_extensions, extension_dir], check=True)

    session = Session(root)
    try:
        return drive(session, golden, output_dir)
    except AssertionError:
        log("Nautilus's standard error:\n" + read(os.path.join(root, "nautilus.log"))[-4000:])
        if "DISPLAY" in session.env:
            screen = os.path.join(output_dir, "failure-screen.png")
            subprocess.run(["import", "-window", "root", screen], env=session.env)
            log("the screen at the failure:", screen)
        if os.environ.get("KIVO_FINDER_E2E_DUMP"):
            dump_accessibility(session)
        raise
    finally:
        session.stop()


def drive(session, golden, output_dir):
    home = session.home
    workspace = os.path.join(home, "Workspace")
    project = os.path.join(workspace, "Projects")
    inbox = os.path.join(home, "Inbox")
    notes = os.path.join(inbox, "notes.txt")
    os.makedirs(project)
    write(notes, "old notes\n")
    recorded = os.path.join(session.root, "recorded-urls")
    recorder = os.path.join(session.root, "record-url")
    write(recorder, f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{recorded}'\n", 0o755)
    data = session.env["XDG_DATA_HOME"]
    config = session.env["XDG_CONFIG_HOME"]
    write(os.path.join(data, "applications", "kivo-url-recorder.desktop"),
          f"[Desktop Entry]\nType=Application\nName=Kivo URL recorder\nExec={recorder} %u\n"
          "MimeType=x-scheme-handler/kivo;\nNoDisplay=true\n")
    write(os.path.join(config, "mimeapps.list"),
          "[Default Applications]\nx-scheme-handler/kivo=kivo-url-recorder.desktop\n")
    items = ["newFile", "copyPath", "openInTerminal", "openInKivo", "deleteFile", "hideFile"]
    entries = ",".join(f'{{"id":"{index}","type":"{kind}","isEnabled":true}}' for index, kind in enumerate(items))
    write(os.path.join(config, "group.com.vorlane.kivo", "RClickConfig.json"), f'{{"items":[{entries}]}}')

    session.start_display()
    session.start_bus()
    os.environ.update(session.env)
    import pyatspi  # connects to the accessibility bus of the session above

    session.spawn(["nautilus", "--new-window", "--select", project],
                  stdout=subprocess.DEVNULL, stderr=open(os.path.join(session.root, "nautilus.log"), "w"))

    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            child = desktop.getChildAtIndex(index)
            if child is not None and "nautilus" in (child.name or "").lower():
                return child
        return None

    def selected_item(app, name):
        """The view's selected cell that shows `name`."""
        return find(app, lambda node: node.getState().contains(pyatspi.STATE_SELECTED) and
                    find(node, named(name)) is not None)

    def open_context_menu(title, selected_name):
        """Right-clicks the selected item of the window titled `title`."""
        window = wait_for(f"the window {title!r}", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"], env=session.env,
            capture_output=True, text=True).stdout.split())[-1]
        app = wait_for("Nautilus on the accessibility bus", application)
        cell = wait_for(f"{selected_name!r} selected", lambda: selected_item(app, selected_name))
        # GTK on X11 reports places relative to the window: add the window's place on the screen.
        place = dict(line.split("=", 1) for line in
                     session.run(["xdotool", "getwindowgeometry", "--shell", window]).split())
        box = cell.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        x = int(place["X"]) + box.x + box.width // 2
        y = int(place["Y"]) + box.y + box.height // 2
        session.run(["xdotool", "windowfocus", "--sync", window])
        session.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "3"])
        return app

    # 1. The context menu of a selected folder.
    app = open_context_menu("Workspace", "Projects")
    open_in_kivo = wait_for("the extension's items in the menu", lambda: find(app, named("在 Kivo 中打开")))
    for title in ["新建文件", "复制路径", "在终端中打开", "删除文件", "隐藏文件"]:
        if find(app, named(title)) is None:
            raise AssertionError(f"the menu lacks {title!r}")
    os.makedirs(output_dir, exist_ok=True)
    picture = os.path.join(output_dir, "context-menu.png")
    capture_menu(session, picture)
    log("menu picture:", picture)
    compare_with_golden(session, picture, golden, output_dir)

    # 2. Open in the desktop application.
    click(session, open_in_kivo)
    url = wait_for("the URL at the recording handler", lambda: read(recorded).strip())
    expected = "kivo://finder/open-project?path=" + "".join(
        c if c.isalnum() and c.isascii() or c in "-._~" else "".join(f"%{b:02X}" for b in c.encode())
        for c in project)
    if url != expected:
        raise AssertionError(f"the handler got {url!r}, not {expected!r}")
    log("delivered", url)

    # 3. Move a file to the Trash, confirmed in the extension's alert.
    session.spawn(["nautilus", "--new-window", "--select", notes], stdout=subprocess.DEVNULL,
                  stderr=subprocess.DEVNULL)
    app = open_context_menu("Inbox", "notes.txt")
    delete = wait_for("删除文件 in the file's menu", lambda: find(app, named("删除文件")))
    click(session, delete)
    confirm = wait_for("the confirmation's button", lambda: find(app, lambda node: node.getRoleName() == "push button"
                       and find(node, named("Move to Trash")) is not None))
    press(confirm)
    trashed = os.path.join(session.env["XDG_DATA_HOME"], "Trash", "files", "notes.txt")
    wait_for("notes.txt in the Trash", lambda: os.path.exists(trashed) and not os.path.exists(notes))
    if read(trashed) != "old notes\n":
        raise AssertionError("the trashed file lost its content")
    info = read(os.path.join(session.env["XDG_DATA_HOME"], "Trash", "info", "notes.txt.trashinfo"))
    if "Path=" + notes not in info:
        raise AssertionError("no trash info for notes.txt: " + info)
    log("moved to the Trash:", trashed)
    return 0


def popup_window(session):
    """The one mapped override-redirect window (the open menu): its id and its place on the screen."""
    tree = session.run(["xwininfo", "-root", "-children"])
    popups = []
    for line in tree.splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("0x"):
            continue
        attributes = session.run(["xwininfo", "-id", parts[0]])
        if "Map State: IsViewable" in attributes and "Override Redirect State: yes" in attributes:
            place = {key.strip(): int(value) for key, value in
                     (line.split(":", 1) for line in attributes.splitlines() if line.strip().startswith("Absolute"))}
            popups.append((parts[0], place["Absolute upper-left X"], place["Absolute upper-left Y"]))
    if len(popups) != 1:
        raise AssertionError(f"expected one popup window, found {len(popups)}:\n" + tree)
    return popups[0]


def click(session, item):
    """Clicks a menu item with the pointer. GTK on X11 reports places relative to the main window,
    the menu's included, so the item's place in the menu is added to the menu window's on the screen."""
    import pyatspi
    menu = item
    while menu is not None and menu.getRoleName() != "menu":
        menu = menu.parent
    if menu is None:
        raise AssertionError(f"{item.name!r} is in no menu")
    _, left, top = popup_window(session)
    box = item.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    origin = menu.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
    x = left + box.x - origin.x + box.width // 2
    y = top + box.y - origin.y + box.height // 2
    session.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])


def capture_menu(session, picture):
    """The open menu's window, as drawn."""
    window, _, _ = popup_window(session)
    # Out of the menu's way, so that no item is drawn hovered; then until two pictures in a row agree,
    # so that the menu has been drawn in full.
    session.run(["xdotool", "mousemove", "--sync", "1270", "790"])
    previous = os.path.join(session.root, "menu-previous.png")

    def settled():
        if os.path.exists(picture):
            shutil.move(picture, previous)
        session.run(["import", "-window", window, picture])
        if not os.path.exists(previous):
            return False
        result = subprocess.run(["compare", "-metric", "AE", previous, picture, "null:"], env=session.env,
                                capture_output=True, text=True)
        return result.stderr.split()[0] == "0"

    wait_for("the menu drawn in full", settled)


def compare_with_golden(session, picture, golden, output_dir):
    if not os.path.exists(golden):
        raise AssertionError(f"no golden image {golden}; look at {picture} and keep it there if it is right")
    size = lambda path: session.run(["identify", "-format", "%wx%h", path])
    if size(picture) != size(golden):
        raise AssertionError(f"the menu is {size(picture)}, the golden image {size(golden)}")
    difference = os.path.join(output_dir, "context-menu-difference.png")
    result = subprocess.run(["compare", "-metric", "AE", "-fuzz", GOLDEN_FUZZ, golden, picture, difference],
                            env=session.env, capture_output=True, text=True)
    differing = float(result.stderr.split()[0])
    width, height = (int(v) for v in size(golden).split("x"))
    fraction = differing / (width * height)
    log(f"{differing:.0f} pixels ({fraction:.4%}) differ from the golden image")
    if fraction > GOLDEN_MAX_FRACTION:
        raise AssertionError(f"{fraction:.2%} of the menu differs from the golden image; see {difference}")


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    if "KIVO_FINDER_E2E_ROOT" not in os.environ:
        return outer(sys.argv[1:])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        return inside(*sys.argv[1:])
    except AssertionError as failure:
        log("FAILED:", failure)
        return 1


if __name__ == "__main__":
    sys.exit(main())
