#!/usr/bin/env python3
"""End-to-end window tests: one Xvfb for the suite, each *.e2e script driven by xdotool like a person.

Usage: run.py INTERPRETER [DIR-OR-FILE...]

A script prints "@face NAME X Y W H" and "@window TITLE" (tests/view/e2e/prelude.vx) and then shows
its window. Directives in the script, run in order once the window is on screen:
  ; xdo: click NAME [DX DY]     left click at the face's centre (or DX,DY inside it)
  ; xdo: move NAME [DX DY] | moveto X Y | down | up     pointer moves and the left button
  ; xdo: clickat X Y [MODIFIER...]  left click at a window point, modifiers (ctrl, shift) held
  ; xdo: type TEXT | key KEYS   keyboard, to the focused control (focus it with a click first)
  ; xdo: close                  the window manager's close request (WM_DELETE_WINDOW)
  ; xdo: kill-server            kills the X server (the script runs on one of its own: "; server: own")
  ; xdo: resize W H             the window's new client size
  ; xdo: window TITLE           later commands go to another window (a pop-up)
  ; xdo: sleep SECONDS | wait-line TEXT | no-line TEXT    (no-line: not printed so far)
  ; xdo: pixel X Y R.G.B        the window shows this colour at this client point
  ; xdo: pixels                 the window shows every "@pixel X Y R.G.B" the script printed
  ; xdo: idle-cpu               the interpreter uses (about) no processor time for a second
  ; xdo: screenshot FILE        keeps a PNG of the window (for looking at it)
  ; expect: LINE                standard output without the @ lines, line by line
  ; stderr: TEXT                a line of standard error contains TEXT (in order)
  ; status: N                   the exit status (0 unless given)
  ; first-window: SECONDS TITLE  the window TITLE is mapped within SECONDS of the process's start
When Xvfb cannot start, the suite says why and exits 77 (counted as skipped, never as passed).
"""
import ctypes
import os
import queue
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


def free_display():
    for n in range(91, 200):
        if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
            return n
    return None


def start_xvfb():
    if not shutil.which("Xvfb"):
        skip("Xvfb is not installed")
    for tool in ("xdotool", "xwd"):
        if not shutil.which(tool):
            skip(tool + " is not installed")
    n = free_display()
    if n is None:
        skip("no free display number")
    log = tempfile.TemporaryFile()
    proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
                            stdout=log, stderr=log)
    display = ":%d" % n
    deadline = time.time() + 10
    while time.time() < deadline:
        if proc.poll() is not None:
            log.seek(0)
            said = log.read().decode(errors="replace").strip().splitlines()
            skip("Xvfb exited: " + (said[-1] if said else "without a message"))
        if os.path.exists("/tmp/.X11-unix/X%d" % n):
            r = subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=display),
                               capture_output=True)
            if r.returncode == 0:
                return proc, display
        time.sleep(0.05)
    proc.kill()
    skip("Xvfb did not answer within 10 s")


# --- talking to the X server directly, for what xdotool cannot do -----------------------------

class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


def close_request(display, window):
    """Sends WM_DELETE_WINDOW, as a window manager does when the user closes a window."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode())
    if not d:
        raise RuntimeError("cannot open " + display)
    ev = XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = window
    ev.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    ev.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(d, window, 0, 0, ctypes.byref(ev))
    x.XFlush(d)
    x.XCloseDisplay(d)


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Viewable:
    """Finds a viewable top-level window by its title, cheaply enough to poll every millisecond."""

    def __init__(self, display):
        x = self.x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.d = x.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("cannot open " + display)
        self.root = x.XDefaultRootWindow(self.d)

    def find(self, title):
        x = self.x
        root, parent, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
        kids = ctypes.POINTER(ctypes.c_ulong)()
        if not x.XQueryTree(self.d, self.root, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(n)):
            return False
        found = False
        attrs = XWindowAttributes()
        for i in range(n.value):
            name = ctypes.c_char_p()
            if x.XFetchName(self.d, kids[i], ctypes.byref(name)) and name.value:
                same = name.value.decode(errors="replace") == title
                x.XFree(name)
                if same and x.XGetWindowAttributes(self.d, kids[i], ctypes.byref(attrs)) and attrs.map_state == 2:
                    found = True
                    break
        if kids:
            x.XFree(kids)
        return found

    def close(self):
        self.x.XCloseDisplay(self.d)


def grab(display, window):
    """The window's pixels as read back by xwd: (width, height, function (x, y) -> (r, g, b))."""
    data = subprocess.run(["xwd", "-silent", "-id", str(window)], env=dict(os.environ, DISPLAY=display),
                          capture_output=True, check=True).stdout
    h = struct.unpack(">25I", data[:100])
    header_size, depth, width, height = h[0], h[3], h[4], h[5]
    byte_order, bpp, bpl, ncolors = h[7], h[11], h[12], h[19]
    rmask, gmask, bmask = h[14], h[15], h[16]
    if bpp != 32:
        raise RuntimeError("xwd gave %d bits per pixel" % bpp)
    pixels = data[header_size + ncolors * 12:]
    fmt = "<I" if byte_order == 0 else ">I"

    def shift(mask):
        s = 0
        while mask and not mask & 1:
            mask >>= 1
            s += 1
        return s

    rs, gs, bs = shift(rmask), shift(gmask), shift(bmask)

    def at(x, y):
        (v,) = struct.unpack_from(fmt, pixels, y * bpl + x * 4)
        return ((v & rmask) >> rs, (v & gmask) >> gs, (v & bmask) >> bs)

    return width, height, at


def save_png(path, width, height, at):
    import zlib
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(at(x, y))

    def chunk(kind, body):
        c = struct.pack(">I", len(body)) + kind + body
        return c + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


# --- one script --------------------------------------------------------------------------------

class Failure(Exception):
    pass


def parse(path):
    steps, expects, errs, status, own, first = [], [], [], 0, False, None
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.strip()
        if line == "; server: own":
            own = True
        if line.startswith("; first-window:"):
            limit, title = line[len("; first-window:"):].strip().split(" ", 1)
            first = (float(limit), title)
        for tag in ("; xdo:", "; expect:", "; stderr:", "; status:"):
            if line.startswith(tag):
                rest = line[len(tag):].strip() if tag != "; expect:" else line[len(tag):].lstrip(" ")
                if tag == "; xdo:":
                    steps.append(rest)
                elif tag == "; expect:":
                    expects.append(rest.rstrip())
                elif tag == "; stderr:":
                    errs.append(rest)
                else:
                    status = int(rest)
    return steps, expects, errs, status, own, first


class Run:
    def __init__(self, interp, path, display, server=None):
        self.server = server  # a server of this script's own, which it may kill
        self.display = display
        self.env = dict(os.environ, DISPLAY=display)
        self.env.pop("VX_VIEW_PLATFORM", None)
        self.started = time.time()
        self.proc = subprocess.Popen([interp, "-q", os.path.basename(path)], cwd=os.path.dirname(path), env=self.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.lines = queue.Queue()
        self.out, self.err = [], []
        self.faces, self.pixels = {}, []
        self.title = None
        self.mark = 0  # output lines before this one were matched by wait-line
        self.window = None
        threading.Thread(target=self._read, args=(self.proc.stdout, self.lines), daemon=True).start()
        self.err_lines = queue.Queue()
        threading.Thread(target=self._read, args=(self.proc.stderr, self.err_lines), daemon=True).start()

    @staticmethod
    def _read(stream, q):
        for raw in stream:
            q.put(raw.decode("utf-8", errors="replace").rstrip("\n"))
        q.put(None)

    def take(self, line):
        self.out.append(line)
        parts = line.split(" ")
        if parts[0] == "@face" and len(parts) == 6:
            self.faces[parts[1]] = tuple(int(p) for p in parts[2:])
        elif parts[0] == "@window":
            self.title = line[len("@window "):]
        elif parts[0] == "@pixel" and len(parts) == 4:
            self.pixels.append((int(parts[1]), int(parts[2]), tuple(int(c) for c in parts[3].split(".")[:3])))

    def pump(self, until=None, timeout=10.0):
        """Reads output until a line equals `until` (or nothing is pending, when `until` is None)."""
        deadline = time.time() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.time()) if until else 0.0)
            except queue.Empty:
                if until:
                    raise Failure("no line %r within %gs; output so far: %r" % (until, timeout, self.out[-5:]))
                return
            if line is None:
                self.lines.put(None)
                if until:
                    raise Failure("the script ended before printing %r" % until)
                return
            self.take(line)
            if until is not None and (line == until or (until == "@window" and line.startswith("@window"))):
                return

    def xdo(self, *args):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True, text=True, timeout=20)
        if r.returncode != 0:
            raise Failure("xdotool %s: %s" % (" ".join(map(str, args)), r.stderr.strip()))
        return r.stdout.strip()

    def find_window(self, title):
        deadline = time.time() + 10
        while time.time() < deadline:
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title], env=self.env,
                               capture_output=True, text=True)
            ids = r.stdout.split()
            if ids:
                # The window must also have been drawn before it is driven or read back.
                time.sleep(0.15)
                return int(ids[-1])
            time.sleep(0.03)
        raise Failure("no window titled %r" % title)

    def point(self, args):
        name = args[0]
        if name not in self.faces:
            raise Failure("no @face line for %s" % name)
        x, y, w, h = self.faces[name]
        if len(args) >= 3:
            return x + int(args[1]), y + int(args[2])
        return x + w // 2, y + h // 2

    def step(self, cmd):
        words = cmd.split()
        op, args = words[0], words[1:]
        self.pump()
        if op in ("click", "move"):
            x, y = self.point(args)
            self.xdo("mousemove", "--window", self.window, x, y)
            if op == "click":
                self.xdo("click", 1)
        elif op == "moveto":
            self.xdo("mousemove", "--window", self.window, args[0], args[1])
        elif op == "clickat":
            self.xdo("mousemove", "--window", self.window, args[0], args[1])
            mods = args[2:]
            for m in mods:
                self.xdo("keydown", m)
            self.xdo("click", 1)
            for m in reversed(mods):
                self.xdo("keyup", m)
        elif op == "down":
            self.xdo("mousedown", 1)
        elif op == "up":
            self.xdo("mouseup", 1)
        elif op == "type":
            self.xdo("type", "--delay", 30, cmd[len("type "):])
        elif op == "key":
            self.xdo("key", "--delay", 30, *args)
        elif op == "kill-server":
            if not self.server:
                raise Failure("kill-server needs '; server: own'")
            self.server.kill()
            self.server.wait()
        elif op == "close":
            close_request(self.display, self.window)
        elif op == "resize":
            self.xdo("windowsize", self.window, args[0], args[1])
        elif op == "window":
            self.window = self.find_window(cmd[len("window "):])
        elif op == "sleep":
            time.sleep(float(args[0]))
        elif op == "wait-line":
            want = cmd[len("wait-line "):]
            if want in self.out[self.mark:]:
                self.mark = self.out.index(want, self.mark) + 1
            else:
                self.pump(until=want)
                self.mark = len(self.out)
        elif op == "no-line":
            # Nothing printed it yet: the script is still waiting on something (a question).
            time.sleep(0.3)
            self.pump()
            if cmd[len("no-line "):] in self.out[self.mark:]:
                raise Failure("%r came too early" % cmd[len("no-line "):])
        elif op == "pixel":
            self.check_pixels([(int(args[0]), int(args[1]), tuple(int(c) for c in args[2].split(".")))])
        elif op == "pixels":
            if not self.pixels:
                raise Failure("the script announced no @pixel lines")
            self.check_pixels(self.pixels)
        elif op == "idle-cpu":
            self.idle_cpu()
        elif op == "screenshot":
            w, h, at = grab(self.display, self.window)
            save_png(args[0], w, h, at)
        else:
            raise Failure("unknown xdo command " + op)
        time.sleep(0.08)

    def check_pixels(self, wanted):
        # A loaded machine (the sanitizer tree beside other tests) may show the window a moment
        # before it has painted: read again for a while before calling the pixels wrong.
        deadline = time.time() + 3
        while True:
            time.sleep(0.1)
            _, _, at = grab(self.display, self.window)
            bad = [(x, y, c, at(x, y)) for x, y, c in wanted if at(x, y) != c]
            if not bad or time.time() > deadline:
                break
        if bad:
            raise Failure("%d of %d pixels differ, first at %d,%d: wanted %s, window shows %s"
                          % (len(bad), len(wanted), bad[0][0], bad[0][1], bad[0][2], bad[0][3]))

    def cpu_seconds(self):
        fields = open("/proc/%d/stat" % self.proc.pid).read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def idle_cpu(self):
        time.sleep(0.3)
        before = self.cpu_seconds()
        time.sleep(1.0)
        used = self.cpu_seconds() - before
        if used > 0.1:
            raise Failure("an idle window used %.2f s of processor time in 1 s" % used)


def stop(run):
    if run.proc.poll() is None:
        run.proc.kill()
        run.proc.wait()


def first_window(run, display, title):
    """Seconds from the run's start until a window with this title is viewable, polled every millisecond."""
    viewable = Viewable(display)
    try:
        while not viewable.find(title):
            if time.time() - run.started > 5:
                raise Failure("no window titled %r within 5 s" % title)
            time.sleep(0.001)
        return time.time() - run.started
    finally:
        viewable.close()


def run_one(interp, path, display):
    steps, expects, errs, status, own, first = parse(path)
    if "ASAN_OPTIONS" in os.environ:
        first = None  # an instrumented interpreter is checked for what it does, not for its speed
    server = None
    if own:
        server, display = start_xvfb()
    run = None
    try:
        if first:
            # Wall time from the process's start to its window being mapped. A loaded machine can
            # hold one start back: the best of three tries is what is compared.
            limit, title = first
            tries = []
            for _ in range(3):
                if run:
                    stop(run)
                run = Run(interp, path, display, server)
                tries.append(first_window(run, display, title))
                if tries[-1] <= limit:
                    break
            else:
                raise Failure("the first window took %s ms (at most %.0f ms)"
                              % (", ".join("%.0f" % (t * 1000) for t in tries), limit * 1000))
        else:
            run = Run(interp, path, display, server)
        if steps:
            run.pump(until="@window")
            run.window = run.find_window(run.title)
            for s in steps:
                run.step(s)
        try:
            rc = run.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("the script did not end within 20 s")
        run.pump()
        got = [l.rstrip() for l in run.out if not l.startswith("@")]  # a directive cannot end in blanks
        if got != expects:
            raise Failure("output differs\n  wanted: %r\n  got:    %r" % (expects, got))
        err = []
        while True:
            try:
                line = run.err_lines.get(timeout=1)
            except queue.Empty:
                break
            if line is None:
                break
            err.append(line)
        i = 0
        for line in err:
            if i < len(errs) and errs[i] in line:
                i += 1
        if i < len(errs):
            raise Failure("standard error lacks %r; it was %r" % (errs[i], err))
        if rc != status:
            raise Failure("exit status %d, wanted %d; stderr: %r" % (rc, status, err[-3:]))
        return None
    except Failure as f:
        return str(f)
    finally:
        if run:
            stop(run)
        if server and server.poll() is None:
            server.kill()
            server.wait()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    interp = os.path.abspath(sys.argv[1])
    targets = sys.argv[2:] or [HERE]
    files = []
    for t in targets:
        if os.path.isdir(t):
            files += sorted(os.path.join(t, f) for f in os.listdir(t) if f.endswith(".e2e"))
        else:
            files.append(os.path.abspath(t))
    xvfb, display = start_xvfb()
    failed = 0
    try:
        for f in files:
            started = time.time()
            why = run_one(interp, os.path.abspath(f), display)
            name = os.path.basename(f)
            if why:
                failed += 1
                print("FAIL %s (%.1fs): %s" % (name, time.time() - started, why))
            else:
                print("ok   %s (%.1fs)" % (name, time.time() - started))
            sys.stdout.flush()
    finally:
        xvfb.send_signal(signal.SIGTERM)
        try:
            xvfb.wait(timeout=5)
        except subprocess.TimeoutExpired:
            xvfb.kill()
    print("%d of %d end-to-end scripts failed" % (failed, len(files)) if failed else "all %d end-to-end scripts passed" % len(files))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
