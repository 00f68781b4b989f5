"""The genuine Linux console in a small virtual machine.

qemu-system-x86_64 boots the installed Debian kernel with an initramfs made
here: busybox, the programs under test and the guest's init (the file init
beside this one). The programs run on tty1, the kernel's own VGA text
console, with TERM=linux. Keys are real keyboard events (QMP send-key), so
they pass the emulated PS/2 keyboard, the kernel's keyboard driver and its
keymap. The screen and the cursor are read back from /dev/vcsa1 and
/dev/vcsu1 inside the guest.

    with ConsoleVM({"/bin/kurshin": kurshin, "/work/faktor.ini": ini}) as vm:
        vm.run("/bin/kurshin")
        vm.wait_text("Bitte Betrag in DM eingeben:")
        vm.type("100")
        vm.keys("ret")
        assert vm.wait_exit() == 0
        print(vm.screen().row(6), vm.modes_after() == vm.modes_before())

One boot serves any number of runs, one after the other.
"""

import base64
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


class Unavailable(Exception):
    """The machine cannot run the guest at all (no qemu, no kernel)."""


class Timeout(AssertionError):
    pass


def find_kernel():
    """The newest installed Debian kernel image, or None."""
    def version(path):
        return [int(n) if n.isdigit() else n for n in re.split(r"(\d+)", path)]
    images = sorted(glob.glob("/boot/vmlinuz-*"), key=version)
    return images[-1] if images else None


def find_qemu():
    return shutil.which("qemu-system-x86_64")


class Screen:
    """tty1's screen as /dev/vcsa1 and /dev/vcsu1 gave it. Rows and columns
    count from 1, as the terminal's own sequences do."""

    def __init__(self, vcsa, vcsu):
        self.rows, self.columns = vcsa[0], vcsa[1]
        self.cursor = (vcsa[3] + 1, vcsa[2] + 1)  # (row, column)
        cells = self.rows * self.columns
        self.attributes = bytes(vcsa[5:4 + 2 * cells:2])
        self.glyphs = bytes(vcsa[4:4 + 2 * cells:2])
        chars = [chr(int.from_bytes(vcsu[i:i + 4], "little")) for i in range(0, 4 * cells, 4)]
        self.lines = ["".join(chars[r * self.columns:(r + 1) * self.columns]) for r in range(self.rows)]

    def row(self, n):
        """Row n's text without the blanks at its end."""
        return self.lines[n - 1].rstrip(" ")

    def attribute(self, row, column):
        return self.attributes[(row - 1) * self.columns + column - 1]

    def text(self):
        return "\n".join(line.rstrip(" ") for line in self.lines).rstrip("\n")

    def __str__(self):
        rows = [f"{n:2} |{self.row(n)}" for n in range(1, self.rows + 1)]
        return "\n".join(rows) + f"\ncursor at row {self.cursor[0]}, column {self.cursor[1]}"


def _cpio_newc(entries):
    """An initramfs (newc cpio) of (path, mode, data or None, rdev) entries."""
    out = bytearray()

    def add(name, mode, data=b"", major=0, minor=0, ino=[0]):
        ino[0] += 1
        name_bytes = name.encode() + b"\0"
        fields = [ino[0], mode, 0, 0, 1, 0, len(data), 0, 0, major, minor, len(name_bytes), 0]
        out.extend(b"070701" + b"".join(b"%08X" % f for f in fields))
        out.extend(name_bytes)
        out.extend(b"\0" * (-len(out) % 4))
        out.extend(data)
        out.extend(b"\0" * (-len(out) % 4))

    for name, mode, data, rdev in entries:
        add(name, mode, data or b"", *rdev)
    add("TRAILER!!!", 0)
    return bytes(out)


def build_initramfs(files, path):
    """files: guest path -> host file (or bytes). Folders are made as needed."""
    entries, folders = [], set()

    def folder(p):
        parent = os.path.dirname(p)
        if parent not in ("/", "") and parent not in folders:
            folder(parent)
            folders.add(parent)
            entries.append((parent.lstrip("/"), 0o40755, None, (0, 0)))

    everything = {"/init": os.path.join(HERE, "init"), "/bin/busybox": shutil.which("busybox") or "/bin/busybox"}
    everything.update(files)
    for p in ("/dev", "/proc", "/sys", "/tmp"):
        folder(p + "/x")
    entries.append(("dev/console", 0o20600, None, (5, 1)))
    for guest, host in sorted(everything.items()):
        folder(guest)
        data = host if isinstance(host, bytes) else open(host, "rb").read()
        executable = guest == "/init" or guest.startswith("/bin/")
        entries.append((guest.lstrip("/"), 0o100755 if executable else 0o100644, data, (0, 0)))
    with open(path, "wb") as f:
        f.write(_cpio_newc(entries))


def keymap(name):
    """A binary keymap for busybox loadkmap, made from the console keymaps
    (console-data) with loadkeys -b; None where they are not installed."""
    found = glob.glob(f"/usr/share/keymaps/i386/*/{name}.kmap.gz")
    if not found or not shutil.which("loadkeys"):
        return None
    made = subprocess.run(["loadkeys", "-b", found[0]], capture_output=True)
    return made.stdout if made.returncode == 0 and made.stdout.startswith(b"bkeymap") else None


# Characters to keys on the kernel's own (US) keymap.
_SHIFTED = {"!": "1", "@": "2", "#": "3", "$": "4", "%": "5", "^": "6", "&": "7", "*": "8", "(": "9",
            ")": "0", "_": "minus", "+": "equal", "{": "bracket_left", "}": "bracket_right",
            ":": "semicolon", '"': "apostrophe", "<": "comma", ">": "dot", "?": "slash", "~": "grave_accent",
            "|": "backslash"}
_PLAIN = {" ": "spc", ".": "dot", ",": "comma", "-": "minus", "=": "equal", "/": "slash", ";": "semicolon",
          "'": "apostrophe", "[": "bracket_left", "]": "bracket_right", "\\": "backslash", "`": "grave_accent",
          "\r": "ret", "\n": "ret", "\t": "tab"}


def chord_for(char):
    if char.isascii() and (char.isdigit() or char.islower()):
        return char
    if char.isascii() and char.isupper():
        return "shift-" + char.lower()
    if char in _PLAIN:
        return _PLAIN[char]
    if char in _SHIFTED:
        return "shift-" + _SHIFTED[char]
    raise ValueError(f"no key for {char!r}")


class ConsoleVM:
    def __init__(self, files, memory_mb=256, log=None):
        """files: guest path -> host path or bytes, put into the initramfs
        (programs into /bin, the rate file into /work, binary keymaps into
        /keymaps/NAME.bmap). /bin/key_probe (key_probe.cpp, linked
        statically) is needed for the runs."""
        self.qemu = find_qemu()
        self.kernel = find_kernel()
        if not self.qemu:
            raise Unavailable("no qemu-system-x86_64")
        if not self.kernel:
            raise Unavailable("no kernel image in /boot")
        if not os.access(self.kernel, os.R_OK):
            raise Unavailable(f"{self.kernel} is not readable")
        self.files = files
        self.memory_mb = memory_mb
        self.log = log or (lambda text: None)
        self.work = tempfile.mkdtemp(prefix="linux-console-")
        self.process = None
        self.accel = None
        self.boot_seconds = None
        self.keys_done_at = 0.0

    # The machine.

    def start(self, accel=None):
        """Boots the guest: with KVM where it gets the kernel going, else with
        software emulation (TCG). accel forces one of "kvm", "tcg"."""
        build_initramfs(self.files, os.path.join(self.work, "initramfs"))
        tries = [accel] if accel else (["kvm", "tcg"] if os.access("/dev/kvm", os.R_OK | os.W_OK) else ["tcg"])
        for i, kind in enumerate(tries):
            begun = time.monotonic()
            self._launch(kind)
            last = i == len(tries) - 1
            # A KVM guest that prints no kernel line within seconds is stuck
            # (seen: KVM that never gets past the kernel's decompressor).
            if not last and not self._wait(lambda: b"Linux version" in self.console_log(), 5):
                self.log(f"{kind}: no kernel output, trying the next")
                self._kill()
                continue
            try:
                self._expect_line("@@ READY", 120 if kind == "tcg" else 30)
            except Timeout:
                self._kill()
                if last:
                    raise Timeout("the guest did not come up:\n" + self.console_log()[-3000:].decode(errors="replace"))
                continue
            self.accel = kind
            self.boot_seconds = time.monotonic() - begun
            self.log(f"booted with {kind} in {self.boot_seconds:.1f} s")
            return self
        raise Timeout("the guest did not come up")

    def _launch(self, kind):
        for name in ("qmp.sock", "ctl.sock", "console.log"):
            if os.path.exists(os.path.join(self.work, name)):
                os.unlink(os.path.join(self.work, name))
        # SeaBIOS leaves the emulated VGA in text mode 3 and the kernel is
        # asked for no VESA mode (no vga=), so no framebuffer exists: vesafb
        # needs a VESA mode, efifb an EFI boot, and the DRM drivers are
        # modules that this initramfs does not hold (nomodeset keeps them out
        # in any case). So the virtual consoles are drawn by vgacon, the text
        # console of a PC, and /dev/vcsa1 is the hardware text screen's copy.
        # The kernel's messages go to the first serial port, not onto tty1.
        command = [
            self.qemu, "-machine", "pc", "-accel", kind, "-m", str(self.memory_mb), "-smp", "1",
            "-nodefaults", "-vga", "std", "-display", "none", "-no-reboot",
            "-kernel", self.kernel, "-initrd", os.path.join(self.work, "initramfs"),
            "-append", "console=ttyS0 nomodeset loglevel=4 panic=-1 rdinit=/init",
            "-serial", "file:" + os.path.join(self.work, "console.log"),
            "-chardev", f"socket,id=ctl,path={self.work}/ctl.sock,server=on,wait=off",
            "-serial", "chardev:ctl",
            "-qmp", f"unix:{self.work}/qmp.sock,server=on,wait=off",
        ]
        if kind == "kvm":
            command[1:1] = ["-cpu", "host"]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.work, "qemu.log"), "wb"))
        self.ctl = self._connect("ctl.sock")
        self.ctl_buffer = b""
        self.qmp = self._connect("qmp.sock")
        self.qmp_buffer = b""
        self._qmp_reply()  # the greeting
        self._qmp("qmp_capabilities")

    def _connect(self, name):
        path = os.path.join(self.work, name)
        end = time.monotonic() + 10
        while True:
            if self.process.poll() is not None:
                raise Timeout("qemu ended: " + open(os.path.join(self.work, "qemu.log")).read())
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(path)
                return s
            except OSError:
                s.close()
                if time.monotonic() > end:
                    raise
                time.sleep(0.02)

    def _kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process = None

    def close(self):
        self._kill()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()

    def console_log(self):
        try:
            return open(os.path.join(self.work, "console.log"), "rb").read()
        except OSError:
            return b""

    # The lines from the guest's init and QMP.

    def _read_line(self, sock, buffer_name, deadline):
        while b"\n" not in getattr(self, buffer_name):
            left = deadline - time.monotonic()
            if left <= 0 or (self.process and self.process.poll() is not None):
                raise Timeout("no answer from the guest")
            sock.settimeout(left)
            try:
                data = sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise Timeout("the guest's line closed")
            setattr(self, buffer_name, getattr(self, buffer_name) + data)
        line, rest = getattr(self, buffer_name).split(b"\n", 1)
        setattr(self, buffer_name, rest)
        return line

    def _expect_line(self, wanted, seconds):
        deadline = time.monotonic() + seconds
        while self._read_line(self.ctl, "ctl_buffer", deadline).decode(errors="replace").strip() != wanted:
            pass

    def _qmp_reply(self):
        deadline = time.monotonic() + 10
        while True:
            message = json.loads(self._read_line(self.qmp, "qmp_buffer", deadline))
            if "event" not in message:
                return message

    def _qmp(self, command, **arguments):
        self.qmp.sendall(json.dumps({"execute": command, "arguments": arguments}).encode() + b"\n")
        reply = self._qmp_reply()
        if "error" in reply:
            raise RuntimeError(f"{command}: {reply['error']}")
        return reply.get("return")

    def sh(self, command, timeout=20):
        """Runs a shell command in the guest's init; its output (bytes).
        Raises where it fails."""
        status, output = self.sh_status(command, timeout)
        if status != 0:
            raise RuntimeError(f"guest command {command!r} failed ({status}): {output!r}")
        return output

    def sh_status(self, command, timeout=20):
        if "\n" in command:
            raise ValueError("one line a command")
        self.ctl.sendall(command.encode() + b"\n")
        deadline = time.monotonic() + timeout
        lines = []
        while True:
            line = self._read_line(self.ctl, "ctl_buffer", deadline)
            m = re.fullmatch(rb"@@ (\d+)\r?", line)
            if m:
                return int(m.group(1)), b"\n".join(lines) + (b"\n" if lines else b"")
            lines.append(line)

    def _wait(self, condition, seconds, interval=0.05):
        end = time.monotonic() + seconds
        while True:
            if condition():
                return True
            if time.monotonic() > end:
                return False
            time.sleep(interval)

    # Runs.

    def run(self, program, *arguments, row=1, keymap="us", env=None):
        """Starts PROGRAM on tty1, on a cleared screen with the cursor at the
        start of ROW (None: the screen and the cursor as they are), with the keymap /keymaps/KEYMAP.bmap loaded ("us": the
        kernel's own), and with ENV's variables besides TERM=linux (e.g.
        {"LANG": "C.UTF-8"}). Keys still on their way are let arrive first; the
        guest drops them with whatever else the last run left unread."""
        self._wait(lambda: time.monotonic() >= self.keys_done_at, 60)
        command = (program,) + arguments
        if env:
            command = ("/bin/env",) + tuple(f"{k}={v}" for k, v in env.items()) + command
        words = " ".join(_quote(w) for w in ("keep" if row is None else str(row), keymap) + command)
        self.sh("run " + words)

    def set_locks(self, numlock=False):
        """Sets tty1's NumLock (the other locks off) for the runs that follow
        (with /bin/key_probe in the guest); it stays across runs, as the
        console keeps it."""
        self.sh(f"/bin/key_probe --locks {2 if numlock else 0} </dev/tty1")

    def status(self):
        """The exit status of the last run, None while it goes on."""
        text = self.sh("status").strip()
        return int(text) if text else None

    def wait_exit(self, timeout=10):
        found = []
        if not self._wait(lambda: found.append(self.status()) or found[-1] is not None, timeout):
            raise Timeout(f"the run did not end within {timeout} s; the screen:\n{self.screen()}")
        return found[-1]

    def modes_before(self):
        """tty1's modes (stty -a) when the last run started."""
        return self.sh("cat /tmp/modes_before").decode()

    def modes_after(self):
        """tty1's modes (stty -a) when the last run had ended."""
        return self.sh("cat /tmp/modes_after").decode()

    # The screen.

    def screen(self):
        lines = self.sh("screen").split(b"\n")
        return Screen(base64.b64decode(lines[0]), base64.b64decode(lines[1]))

    def wait_for(self, condition, timeout=10, what="the screen", settle=3.0):
        """Polls the screen until condition(screen) holds; that screen.
        Gives up after TIMEOUT seconds, or sooner when every key sent has
        been delivered and the screen (text and cursor) has stayed the same
        for SETTLE seconds: nothing more is coming then."""
        end = time.monotonic() + timeout
        last, same_since = None, time.monotonic()
        while True:
            s = self.screen()
            if condition(s):
                return s
            now = time.monotonic()
            if last is None or (s.lines, s.cursor) != (last.lines, last.cursor):
                same_since = now
            last = s
            settled = now >= self.keys_done_at and now - max(same_since, self.keys_done_at) >= settle
            if now > end or settled:
                why = "the screen settled without it" if settled and now <= end else f"not seen within {timeout} s"
                raise Timeout(f"{what}: {why}; the screen:\n{s}")
            time.sleep(0.1)

    def wait_text(self, text, timeout=10):
        """Waits for TEXT anywhere on the screen."""
        return self.wait_for(lambda s: text in s.text(), timeout, repr(text))

    def wait_row(self, row, text, timeout=10):
        """Waits until row ROW is exactly TEXT (blanks at its end aside)."""
        return self.wait_for(lambda s: s.row(row) == text, timeout, f"row {row} as {text!r}")

    # The keyboard.

    def keys(self, *chords, hold_ms=None):
        """Presses each chord in turn. A chord names QMP key codes joined by
        "-", e.g. "ret", "kp_7", "ctrl-left", "ctrl-alt-s": the keys go down
        in that order, each hold_ms after the one before, and come up in the
        reverse order, again hold_ms apart. By default a key alone is held
        40 ms and a chord 150 ms a key: a program that asks the console for
        the modifiers (TIOCLINUX) learns the state at the moment it reads
        the bytes, so the modifiers must still be down then, however slow
        the guest is at the time."""
        for chord in chords:
            keys = [{"type": "qcode", "data": k} for k in chord.split("-")]
            hold = hold_ms if hold_ms is not None else (40 if len(keys) == 1 else 150)
            self._qmp("send-key", keys=keys, **{"hold-time": hold})
            # QEMU queues the events with their delays: when the last is out.
            self.keys_done_at = max(time.monotonic(), self.keys_done_at) + 2 * len(keys) * hold / 1000

    def type(self, text, hold_ms=20):
        """Types TEXT on the US keymap."""
        self.keys(*(chord_for(c) for c in text), hold_ms=hold_ms)


def _quote(word):
    return "'" + word.replace("'", "'\\''") + "'"
