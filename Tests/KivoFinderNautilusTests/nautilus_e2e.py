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
3. "删除文件" on a file, confirmed, moves it into the freedesktop Trash of the private HOME;
4. with the configuration changed while Nautilus runs: a title with underscores reads back as
   written, and a long template name is cut in the middle, its submenu within the screen;
5. Nautilus's PATH lacks `code` and `x-terminal-emulator`: "在终端中打开" and "在 VS Code 中打开"
   show an alert that names the missing program;
6. "隐藏文件" takes the file out of the view without a reload, also just after the folder was
   listed;
7. in a folder mounted read-only, hiding and a new file show alerts with the reason, the long
   template name cut in the dialog too;
8. a configuration of 3 000 entries gives a menu of the first 20 (within the screen) and one of
   17 MB the built-in menu, each within MENU_BOUND seconds of the click, or three times the first
   menu's time where the machine is that loaded (before, Nautilus froze for seconds at every
   selection change);
9. a ".hidden" made a FIFO after the folder was listed: the menu opens within MENU_BOUND and the
   hide is refused in an alert within REFUSAL_BOUND seconds (before, Nautilus froze until something
   wrote to the FIFO), the FIFO left in place;
10. hiding a file removed while its menu was open is refused ("已不存在"), and no ".hidden" is made;
11. a folder's background menu offers no Trash, hide or unhide; the template "../../evil:name"
   makes "___.._evil_name.md", shown in the view; a name too long for a file says so, with advice
   on the name (a read-only folder's alerts, in 7, advise on that);
12. on a full file system the new file's alert advises on space, and nothing is left behind; the
   new-file failures are logged;
13. a file removed before the Trash confirmation is answered: the summary says it is no longer there;
14. copy path of a name holding a line break puts it on the clipboard quoted as ls shows it;
15. a configuration with an unknown type, and a truncated one: the built-in menu, and for each one
   log line saying where the problem lies, however many menus follow.

Exit status 77 (skipped) where no private namespace can be made (not root) or a tool is missing.
With KIVO_FINDER_E2E_DUMP set, a failure also prints the accessibility tree.
"""

import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
TOOLS = ["unshare", "mount", "Xvfb", "dbus-daemon", "xdotool", "xclip", "import", "compare", "nautilus"]
AT_SPI_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
GOLDEN_FUZZ = "10%"
GOLDEN_MAX_FRACTION = 0.005
PATIENCE = 120  # seconds any one condition may take on a loaded machine before the test gives up
# Seconds from the right-click to the extension's items in the menu with the largest configuration.
# The menu's own cost is microseconds (KivoFinderBenchmarks, docs/BENCHMARKS.md); this is the whole right-click
# in Nautilus on a loaded machine, and stays far below the seconds an unbounded file cost.
MENU_BOUND = 3.0
# Seconds from the click on 隐藏文件 to the alert refusing a FIFO for ".hidden", or three times the
# slower alert for a missing program where the machine is that loaded (before, Nautilus froze until
# something wrote to the FIFO).
REFUSAL_BOUND = 1.0
SCREEN = (1280, 800)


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

    def spawn(self, command, env=None, **options):
        process = subprocess.Popen(command, env=env or self.env, stdin=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def start_display(self):
        reader, writer = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(writer), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp",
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

    # Nautilus runs with a PATH that has everything of /usr/bin and /bin but VS Code and a terminal.
    missing = ("code", "x-terminal-emulator")
    fake_bin = os.path.join(session.root, "bin")
    os.makedirs(fake_bin)
    for folder in ("/usr/bin", "/bin"):
        for name in os.listdir(folder):
            if name not in missing and not os.path.lexists(os.path.join(fake_bin, name)):
                os.symlink(os.path.join(folder, name), os.path.join(fake_bin, name))
    nautilus_env = dict(session.env, PATH=fake_bin)
    desktop_entries = [d for d in ["/usr/share/applications", "/usr/local/share/applications"]
                       if os.path.exists(os.path.join(d, "code.desktop"))]
    if desktop_entries:
        raise AssertionError("this machine has code.desktop in " + desktop_entries[0] +
                             ": the alert for a missing VS Code cannot be shown")

    nautilus = session.spawn(["/usr/bin/nautilus", "--new-window", "--select", project], env=nautilus_env,
                             stdout=subprocess.DEVNULL,
                             stderr=open(os.path.join(session.root, "nautilus.log"), "w"))

    def check_running(after):
        # The alerts' buttons are pressed through the accessibility bus: Nautilus must outlive them.
        time.sleep(0.5)
        if nautilus.poll() is not None:
            raise AssertionError(f"Nautilus ended (status {nautilus.returncode}) after {after}")

    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            child = desktop.getChildAtIndex(index)
            if child is not None and "nautilus" in (child.name or "").lower():
                return child
        return None

    def selected_item(app, name):
        """The view's selected cell that shows `name`, or that holds a node `name` holds for where it
        is a predicate (any selected cell for None)."""
        holds = name if callable(name) else named(name)
        return find(app, lambda node: node.getState().contains(pyatspi.STATE_SELECTED) and
                    (name is None or find(node, holds) is not None))

    clicks = {}

    def window_titled(title):
        """The window's id and its place and size on the screen."""
        window = wait_for(f"the window {title!r}", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"], env=session.env,
            capture_output=True, text=True).stdout.split())[-1]
        place = dict(line.split("=", 1) for line in
                     session.run(["xdotool", "getwindowgeometry", "--shell", window]).split())
        return window, {key: int(value) for key, value in place.items() if key != "WINDOW"}

    def right_click(window, x, y):
        """Right-clicks the screen's point in the window; clicks["menu"] is the time of the click."""
        session.run(["xdotool", "windowfocus", "--sync", window])
        session.run(["xdotool", "mousemove", "--sync", str(x), str(y)])
        clicks["menu"] = time.monotonic()
        session.run(["xdotool", "click", "3"])

    def open_context_menu(title, selected_name):
        """Right-clicks the selected item of the window titled `title` (whatever is selected for
        None)."""
        window, place = window_titled(title)
        app = wait_for("Nautilus on the accessibility bus", application)
        shown = "the item" if callable(selected_name) else repr(selected_name)
        cell = wait_for(shown + " selected", lambda: selected_item(app, selected_name))
        # GTK on X11 reports places relative to the window: add the window's place on the screen.
        box = cell.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        right_click(window, place["X"] + box.x + box.width // 2, place["Y"] + box.y + box.height // 2)
        return app

    def open_background_menu(title, shown_name):
        """Right-clicks the empty lower right of the view of the window titled `title`, once it shows
        `shown_name`, with nothing selected."""
        window, place = window_titled(title)
        app = wait_for("Nautilus on the accessibility bus", application)
        wait_for(f"{shown_name!r} shown", lambda: find(app, named(shown_name)))
        right_click(window, place["X"] + place["WIDTH"] - 60, place["Y"] + place["HEIGHT"] - 60)
        return app

    # 1. The context menu of a selected folder.
    app = open_context_menu("Workspace", "Projects")
    open_in_kivo = wait_for("the extension's items in the menu", lambda: find(app, named("在 Kivo 中打开")))
    # The right-click of the built-in configuration, the yardstick of the large ones on a loaded machine.
    baseline = time.monotonic() - clicks["menu"]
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
    check_running("the confirmation was answered")

    # 4. The configuration changed while Nautilus runs: read again at the next menu.
    lab = os.path.join(home, "Lab")
    secret = os.path.join(lab, "secret.txt")
    write(secret, "s")
    write(os.path.join(lab, "plain.txt"), "p")
    long_name = "Quarterly report for the board of directors " * 5 + "final draft"
    shown_template = middle_cut(long_name + " (.md)")
    entries = [{"type": "copyPath", "customTitle": "copy_file_path"}, {"type": "newFile"},
               {"type": "hideFile"}, {"type": "openInTerminal"}, {"type": "openInVSCode"}]
    write_config(config, entries, [{"id": "long", "name": long_name, "extensionName": "md", "content": "",
                                    "isEnabled": True}])
    session.spawn(["/usr/bin/nautilus", "--new-window", "--select", secret], env=nautilus_env,
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = open_context_menu("Lab", "secret.txt")
    wait_for("copy_file_path, underscores and all", lambda: find(app, named("copy_file_path")))
    click(session, wait_for("新建文件", lambda: find(app, named("新建文件"))))
    wait_for(f"the template item {shown_template!r}", lambda: find(app, named(shown_template)))
    check_within_screen("the new-file submenu", popup_geometry(session))
    close_menu(session)
    log("titles as written:", "copy_file_path,", shown_template)

    # 5. A missing terminal and a missing VS Code say so.
    # The slower of the two, from the click to the alert found, is the yardstick of the refused hide's.
    alert_baseline = 0
    for title, program in [("在终端中打开", "x-terminal-emulator"), ("在 VS Code 中打开", "code")]:
        app = open_context_menu("Lab", "secret.txt")
        click(session, wait_for(title, lambda: find(app, named(title))))
        clicked = time.monotonic()
        alert = wait_for(f"the alert naming {program}", lambda: find(app, shows(f"找不到程序「{program}」")))
        alert_baseline = max(alert_baseline, time.monotonic() - clicked)
        if find(app, shows("无法" + title)) is None:
            raise AssertionError(f"the alert for {title!r} has no message saying so")
        log("alert:", alert.name.splitlines()[0])
        dismiss_alert(app)

    # 6. Hiding takes the file out of the view, without a reload.
    app = open_context_menu("Lab", "secret.txt")
    click(session, wait_for("隐藏文件", lambda: find(app, named("隐藏文件"))))
    hidden_at = time.monotonic()
    wait_for("secret.txt gone from the view", lambda: find(app, named("secret.txt")) is None)
    log(f"secret.txt left the view {time.monotonic() - hidden_at:.1f} s after 隐藏文件")
    # Hidden at once after the folder was listed: GIO still holds the ".hidden" list it read then.
    fresh = os.path.join(home, "Fresh")
    fresh_file = os.path.join(fresh, "fresh.txt")
    write(fresh_file, "f")
    session.spawn(["/usr/bin/nautilus", "--new-window", "--select", fresh_file], env=nautilus_env,
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = open_context_menu("Fresh", "fresh.txt")
    click(session, wait_for("隐藏文件", lambda: find(app, named("隐藏文件"))))
    hidden_at = time.monotonic()
    wait_for("fresh.txt gone from the view", lambda: find(app, named("fresh.txt")) is None)
    log(f"fresh.txt, hidden just after its folder was listed, left the view "
        f"{time.monotonic() - hidden_at:.1f} s after 隐藏文件")
    if read(os.path.join(lab, ".hidden")) != "secret.txt\n":
        raise AssertionError("the .hidden list is " + repr(read(os.path.join(lab, ".hidden"))))
    if find(app, named("plain.txt")) is None:
        raise AssertionError("plain.txt went with it")

    # 7. A folder mounted read-only: hiding and a new file fail, and say why.
    locked = os.path.join(home, "Locked")
    keep = os.path.join(locked, "keep.txt")
    write(keep, "k")
    subprocess.run(["mount", "--bind", locked, locked], check=True)
    subprocess.run(["mount", "-o", "remount,bind,ro", locked], check=True)
    session.spawn(["/usr/bin/nautilus", "--new-window", "--select", keep], env=nautilus_env,
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = open_context_menu("Locked", "keep.txt")
    click(session, wait_for("隐藏文件", lambda: find(app, named("隐藏文件"))))
    wait_for("the alert for hiding", lambda: find(app, shows("Read-only file system")))
    if find(app, shows("无法隐藏")) is None or find(app, shows("这些项目所在的文件系统是只读的。")) is None:
        raise AssertionError("the hiding alert has no message or no advice for a read-only folder")
    dismiss_alert(app)
    app = open_context_menu("Locked", "keep.txt")
    click(session, wait_for("新建文件", lambda: find(app, named("新建文件"))))
    click(session, wait_for(shown_template, lambda: find(app, named(shown_template))))
    shown_file = middle_cut(long_name + ".md")
    alert = wait_for("the alert for the new file", lambda: find(app, shows("「" + shown_file + "」")))
    if find(app, shows(long_name)) is not None:
        raise AssertionError("the alert shows the whole template name")
    if find(app, shows("该文件夹所在的文件系统是只读的")) is None or find(app, shows("写入权限")) is not None:
        raise AssertionError("the new-file alert does not advise on a read-only folder alone")
    dialog = alert
    while dialog is not None and dialog.getRoleName() not in ("alert", "dialog"):
        dialog = dialog.parent
    if dialog is not None:
        box = dialog.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        check_within_screen("the new-file alert", (None, 0, 0, box.width, box.height))
    dismiss_alert(app)
    log("read-only folder: both alerts shown")

    # 8. Large configurations: 3 000 entries give the first 20, 17 MB the built-in menu, both at once.
    big = os.path.join(home, "Big")
    data_file = os.path.join(big, "data.txt")
    write(data_file, "d")
    write_config(config, [{"type": "copyPath", "customTitle": f"big-{index}"} for index in range(3000)], None)
    if os.path.getsize(os.path.join(config, "group.com.vorlane.kivo", "RClickConfig.json")) > 256 * 1024:
        raise AssertionError("the 3 000-entry file is over the size limit: it would test the fallback")
    session.spawn(["/usr/bin/nautilus", "--new-window", "--select", data_file], env=nautilus_env,
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = open_context_menu("Big", "data.txt")
    wait_for("big-0 in the menu", lambda: find(app, named("big-0")))
    elapsed = time.monotonic() - clicks["menu"]
    if find(app, named("big-19")) is None or find(app, named("big-20")) is not None:
        raise AssertionError("the menu does not hold exactly the first 20 entries")
    check_within_screen("the menu of 3 000 entries", popup_geometry(session))
    log(f"3 000 entries: the first 20 in the menu {elapsed:.2f} s after the click (the first menu: {baseline:.2f} s)")
    if elapsed > max(MENU_BOUND, 3 * baseline):
        raise AssertionError(f"the menu took {elapsed:.2f} s (bound {MENU_BOUND} s, or three times the first "
                             f"menu's {baseline:.2f} s)")
    close_menu(session)

    # Nautilus asks for the items when the selection changes, so the next file is in a folder of its own.
    huge = [{"type": "copyPath", "customTitle": f"huge-{index}-" + "x" * 200} for index in range(70000)]
    write_config(config, huge, None)
    heap = os.path.join(home, "Heap")
    heap_file = os.path.join(heap, "heap.txt")
    write(heap_file, "h")
    session.spawn(["/usr/bin/nautilus", "--new-window", "--select", heap_file], env=nautilus_env,
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = open_context_menu("Heap", "heap.txt")
    wait_for("the built-in menu", lambda: find(app, named("复制路径")))
    elapsed = time.monotonic() - clicks["menu"]
    if find(app, lambda node: (node.name or "").startswith("huge-")) is not None:
        raise AssertionError("the 17 MB file was used")
    log(f"17 MB: the built-in menu {elapsed:.2f} s after the click")
    if elapsed > max(MENU_BOUND, 3 * baseline):
        raise AssertionError(f"the menu took {elapsed:.2f} s (bound {MENU_BOUND} s, or three times the first "
                             f"menu's {baseline:.2f} s)")
    close_menu(session)
    check_running("the last menu")
    if "个菜单项和" not in read(os.path.join(session.root, "nautilus.log")) or \
            "超过上限" not in read(os.path.join(session.root, "nautilus.log")):
        raise AssertionError("no log line for the dropped entries or the refused file")

    def open_window(arguments):
        """Another window of the running Nautilus, as the Nautilus command line asks for it."""
        session.spawn(["/usr/bin/nautilus", "--new-window", *arguments], env=nautilus_env,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close_window(title):
        """Closes the window titled `title` with Ctrl+W, as a user would: every search of the
        accessibility tree walks all the windows open."""
        window, _ = window_titled(title)
        session.run(["xdotool", "windowfocus", "--sync", window])
        session.run(["xdotool", "key", "ctrl+w"])
        wait_for(f"the window {title!r} closed", lambda: window not in subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"], env=session.env,
            capture_output=True, text=True).stdout.split())

    # The cases below leave only the last window of those above open.
    for title in ["Workspace", "Inbox", "Lab", "Fresh", "Locked", "Big"]:
        close_window(title)

    evil_template = {"id": "evil", "name": "../../evil:name", "extensionName": "md", "content": "", "isEnabled": True}
    overlong_template = {"id": "overlong", "name": "n" * 300, "extensionName": "txt", "content": "",
                         "isEnabled": True}
    note_template = {"id": "note", "name": "笔记", "extensionName": "md", "content": "# 笔记\n", "isEnabled": True}
    write_config(config, [{"type": kind} for kind in ["newFile", "copyPath", "deleteFile", "hideFile", "unhideFile",
                                                      "showHiddenFiles"]],
                 [evil_template, overlong_template, note_template])

    # 9. A ".hidden" made a FIFO after the folder was listed: the menu opens and the hide is refused
    # at once (before, Nautilus froze until something wrote to the FIFO).
    pipe = os.path.join(home, "Pipe")
    pipe_file = os.path.join(pipe, "pipe.txt")
    fifo = os.path.join(pipe, ".hidden")
    write(pipe_file, "p")
    open_window(["--select", pipe_file])
    app = wait_for("Nautilus on the accessibility bus", application)
    wait_for("pipe.txt listed and selected", lambda: selected_item(app, "pipe.txt"))
    os.mkfifo(fifo)
    try:
        app = open_context_menu("Pipe", "pipe.txt")
        hide = wait_for("隐藏文件 with a FIFO for .hidden", lambda: find(app, named("隐藏文件")))
        opened = time.monotonic() - clicks["menu"]
        click(session, hide)
        clicked = time.monotonic()
        wait_for("the hide refused", lambda: find(app, shows("「.hidden」不是普通文件")))
        refused = time.monotonic() - clicked
        log(f"FIFO .hidden: the menu {opened:.2f} s after the click, the refusal {refused:.2f} s after 隐藏文件 "
            f"(an alert otherwise: {alert_baseline:.2f} s)")
        if opened > max(MENU_BOUND, 3 * baseline):
            raise AssertionError(f"the menu took {opened:.2f} s (bound {MENU_BOUND} s, or three times the first "
                                 f"menu's {baseline:.2f} s)")
        if refused > max(REFUSAL_BOUND, 3 * alert_baseline):
            raise AssertionError(f"the refusal took {refused:.2f} s (bound {REFUSAL_BOUND} s, or three times the "
                                 f"missing program's alert's {alert_baseline:.2f} s)")
        if not stat.S_ISFIFO(os.lstat(fifo).st_mode):
            raise AssertionError("the FIFO was replaced")
        dismiss_alert(app)
    finally:
        release_fifo(fifo)
    check_running("the refused hide")
    close_window("Pipe")

    # 10. Hiding an item that went while its menu was open: refused, and ".hidden" left alone.
    vanish = os.path.join(home, "Vanish")
    gone = os.path.join(vanish, "gone.txt")
    write(gone, "g")
    open_window(["--select", gone])
    app = open_context_menu("Vanish", "gone.txt")
    hide = wait_for("隐藏文件", lambda: find(app, named("隐藏文件")))
    os.remove(gone)
    click(session, hide)
    wait_for("the refusal for a missing item", lambda: find(app, shows("gone.txt：已不存在")))
    if os.path.lexists(os.path.join(vanish, ".hidden")):
        raise AssertionError("hiding a missing item wrote .hidden")
    dismiss_alert(app)
    close_window("Vanish")

    # 11. A folder's background menu: no Trash, hide or unhide; a template named "../../evil:name"
    # makes a file the view shows, and a name too long for a file says so.
    desk = os.path.join(home, "Desk")
    write(os.path.join(desk, "readme.txt"), "r")
    new_file_failures = read(os.path.join(session.root, "nautilus.log")).count("新建文件失败")
    open_window([desk])
    app = open_background_menu("Desk", "readme.txt")
    wait_for("新建文件 in the background menu", lambda: find(app, named("新建文件")))
    for title in ["复制路径", "显示隐藏文件"]:
        if find(app, named(title)) is None:
            raise AssertionError(f"the background menu lacks {title!r}")
    for title in ["删除文件", "隐藏文件", "取消隐藏文件"]:
        if find(app, named(title)) is not None:
            raise AssertionError(f"the background menu offers {title!r}, which needs a selection")
    click(session, find(app, named("新建文件")))
    click(session, wait_for("the template item", lambda: find(app, named("___.._evil_name (.md)"))))
    wait_for("___.._evil_name.md in the view", lambda: find(app, named("___.._evil_name.md")))
    if sorted(os.listdir(desk)) != ["___.._evil_name.md", "readme.txt"]:
        raise AssertionError("Desk holds " + repr(os.listdir(desk)))
    app = open_background_menu("Desk", "readme.txt")
    click(session, wait_for("新建文件", lambda: find(app, named("新建文件"))))
    click(session, wait_for("the overlong template", lambda: find(app, named(middle_cut("n" * 300 + " (.txt)")))))
    wait_for("the alert for a name too long", lambda: find(app, shows("File name too long")))
    if find(app, shows("请把模板的名称改短")) is None or find(app, shows("写入权限")) is not None:
        raise AssertionError("the alert for a name too long does not advise on the name")
    dismiss_alert(app)
    close_window("Desk")
    log("background menu: no Trash, hide or unhide; the template's file shown; the long name's alert")

    # 12. A full file system: the new file's alert advises on space.
    full = os.path.join(home, "Full")
    os.makedirs(full)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", full], check=True)
    with open(os.path.join(full, "filler"), "wb") as filler:
        try:
            while True:
                filler.write(b"\0" * 65536)
                filler.flush()
        except OSError:
            pass
    open_window([full])
    app = open_background_menu("Full", "filler")
    click(session, wait_for("新建文件", lambda: find(app, named("新建文件"))))
    click(session, wait_for("笔记 (.md)", lambda: find(app, named("笔记 (.md)"))))
    wait_for("the alert for a full disk", lambda: find(app, shows("No space left on device")))
    if find(app, shows("磁盘空间不足")) is None or find(app, shows("写入权限")) is not None:
        raise AssertionError("the alert for a full disk does not advise on space")
    dismiss_alert(app)
    if os.path.exists(os.path.join(full, "笔记.md")):
        raise AssertionError("the file that could not be written was left behind")
    close_window("Full")
    if read(os.path.join(session.root, "nautilus.log")).count("新建文件失败") != new_file_failures + 2:
        raise AssertionError("the two new-file failures are not logged")

    # 13. An item gone before the Trash confirmation is answered: the summary says it is no longer there.
    doomed = os.path.join(desk, "doomed.txt")
    write(doomed, "d")
    open_window(["--select", doomed])
    app = open_context_menu("Desk", "doomed.txt")
    click(session, wait_for("删除文件", lambda: find(app, named("删除文件"))))
    confirm = wait_for("the confirmation's button", lambda: find(app, lambda node: node.getRoleName() == "push button"
                       and find(node, named("Move to Trash")) is not None))
    os.remove(doomed)
    press(confirm)
    wait_for("the Trash summary", lambda: find(app, shows("已不存在的项目可能已被移动、改名或删除。")))
    if find(app, shows("写入权限")) is not None:
        raise AssertionError("the summary for a missing item advises on write permission")
    dismiss_alert(app)
    close_window("Desk")

    # 14. Copy path of a name holding a line break: quoted as ls shows it, one line.
    lines = os.path.join(home, "Lines")
    broken = os.path.join(lines, "two\nlines.txt")
    write(broken, "b")
    open_window(["--select", broken])
    # Its own cell, once selected: any selected cell could be another window's or a sidebar row's,
    # whose menu copies another path.
    app = open_context_menu("Lines", shows("lines.txt"))
    click(session, wait_for("复制路径", lambda: find(app, named("复制路径"))))
    expected = "'" + lines + "/two'$'\\n''lines.txt'"
    wait_for("the quoted path on the clipboard", lambda: clipboard(session) == expected)
    log("copied:", expected)
    close_window("Lines")

    # 15. A configuration that does not decode: the built-in menu, and one log line saying where.
    for number, (text, where) in enumerate([
            ('{"items":[{"id":"a","type":"copyPath","isEnabled":true},'
             '{"id":"b","type":"hideHiddenFiles","isEnabled":true}]}',
             'items[1]："type" 的值 "hideHiddenFiles" 不是已知的类型'),
            ('{"items":[{"id":"a","type":"copyPath"', "第 38 字节处不是合法的 JSON")]):
        path = os.path.join(config, "group.com.vorlane.kivo", "RClickConfig.json")
        write(path + ".new", text)
        os.replace(path + ".new", path)
        folder = os.path.join(home, f"Broken{number}")
        files = [os.path.join(folder, name) for name in ("one.txt", "two.txt")]
        for name in files:
            write(name, "x")
        for name in files:  # two menus of the same file: one line
            open_window(["--select", name])
            app = open_context_menu(f"Broken{number}", os.path.basename(name))
            wait_for("the built-in menu", lambda: find(app, named("在 VS Code 中打开")))
            close_menu(session)
            close_window(f"Broken{number}")
        count = read(os.path.join(session.root, "nautilus.log")).count(where)
        if count != 1:
            raise AssertionError(f"{where!r} is logged {count} times, not once")
    check_running("the last case")
    return 0


def release_fifo(path):
    """Opens the FIFO for writing too, which lets whatever waits to open it for reading go on, takes
    it away and closes it, so that what reads it sees its end."""
    try:
        descriptor = os.open(path, os.O_RDWR | os.O_NONBLOCK)
    except FileNotFoundError:
        return
    try:
        os.unlink(path)
    finally:
        os.close(descriptor)


def clipboard(session):
    result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=session.env, capture_output=True,
                            text=True, timeout=30)
    return result.stdout if result.returncode == 0 else None


def middle_cut(text, maximum=40):
    """A text cut in the middle to `maximum` characters as the extension cuts it (ASCII here)."""
    if len(text) <= maximum:
        return text
    head = maximum // 2
    return text[:head] + "…" + text[len(text) - (maximum - 1 - head):]


def write_config(config, entries, templates):
    items = [dict({"id": str(index), "isEnabled": True}, **entry) for index, entry in enumerate(entries)]
    document = {"items": items}
    if templates is not None:
        document["fileTemplates"] = templates
    path = os.path.join(config, "group.com.vorlane.kivo", "RClickConfig.json")
    # As the desktop application writes it: a new file moved into place.
    write(path + ".new", json.dumps(document, ensure_ascii=False))
    os.replace(path + ".new", path)


def shows(fragment):
    """An accessible whose name or text holds `fragment`."""
    def predicate(node):
        if fragment in (node.name or ""):
            return True
        try:
            text = node.queryText()
            return fragment in text.getText(0, text.characterCount)
        except Exception:
            return False
    return predicate


def dismiss_alert(app):
    button = wait_for("the alert's 好", lambda: find(app, lambda node: node.getRoleName() == "push button"
                      and (node.name == "好" or find(node, named("好")) is not None)))
    press(button)
    # Walking the accessibility tree while GTK takes the dialog down can crash GTK 4.8: let it go first.
    time.sleep(1.5)
    wait_for("the alert closed", lambda: find(app, lambda node: node.getRoleName() == "push button"
             and (node.name == "好" or find(node, named("好")) is not None)) is None)


def close_menu(session):
    """Escape, as often as it takes (from a submenu the first goes back to the menu)."""
    def closed():
        if not popups(session):
            return True
        session.run(["xdotool", "key", "Escape"])
        time.sleep(0.2)
        return False
    wait_for("the menu closed", closed)


def check_within_screen(what, geometry):
    _, _, _, width, height = geometry
    if width > SCREEN[0] or height > SCREEN[1]:
        raise AssertionError(f"{what} is {width}×{height}, larger than the screen {SCREEN[0]}×{SCREEN[1]}")


def popups(session):
    """The mapped override-redirect windows (open menus): id, place on the screen and size of each."""
    tree = session.run(["xwininfo", "-root", "-children"])
    found = []
    for line in tree.splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("0x"):
            continue
        attributes = session.run(["xwininfo", "-id", parts[0]])
        if "Map State: IsViewable" in attributes and "Override Redirect State: yes" in attributes:
            values = {key.strip(): value.strip() for key, value in
                      (line.split(":", 1) for line in attributes.splitlines() if ":" in line)}
            found.append((parts[0], int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                          int(values["Width"]), int(values["Height"])))
    return found


def popup_geometry(session):
    """The one open menu's window: its id, its place on the screen and its size."""
    found = popups(session)
    if len(found) != 1:
        raise AssertionError(f"expected one popup window, found {len(found)}")
    return found[0]


def popup_window(session):
    """The one open menu's window: its id and its place on the screen."""
    return popup_geometry(session)[:3]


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
