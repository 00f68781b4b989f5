#!/usr/bin/env python3
"""Prints what a program on the Linux console gets for each PC key: the
bytes read (key_probe, the terminal in raw mode), the console's shift state
at the read, and what KURSHIN makes of the key (12, the key, x typed at the
prompt: the entry and the cursor column afterwards). By hand, not a
test:

    tests/linux_console/key_table.py build/converter/kurshin build/tests/linux_console/key_probe

Options: --hold MS (how long send-key holds each key, default 100),
--no-program (bytes only), --only TABLE, --shift-timing (the shift state
read with shorter and longer hold times and read lags), --permissions (where
the shift-state request is allowed).
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_vm  # noqa: E402

PROMPT = "Bitte Betrag in DM eingeben: "

KEYPAD = ["kp_7", "kp_8", "kp_9", "kp_4", "kp_5", "kp_6", "kp_1", "kp_2", "kp_3", "kp_0", "kp_decimal",
          "kp_add", "kp_subtract", "kp_multiply", "kp_divide", "kp_enter", "shift-kp_7", "ctrl-kp_7",
          "num_lock"]
EDITING = ["left", "right", "up", "down", "home", "end", "insert", "delete", "pgup", "pgdn", "backspace",
           "tab", "ctrl-left", "ctrl-right", "ctrl-up", "ctrl-down", "ctrl-home", "ctrl-end", "ctrl-pgup",
           "ctrl-pgdn", "ctrl-backspace", "ctrl-delete", "shift-tab", "shift-left", "shift-home",
           "alt-backspace"]
FUNCTION = ["f1", "f2", "f10", "f11", "f12", "shift-f1", "ctrl-f1", "ctrl-shift-f1"]
REQUESTS = ["pause", "ctrl-pause", "print", "ctrl-print", "sysrq", "ctrl-alt-s", "ctrl-alt-c", "ctrl-alt-p",
            "ctrl-s", "ctrl-c", "ctrl-t", "ctrl-2", "ctrl-6", "alt-a", "alt-1", "esc"]
GERMAN = ["apostrophe", "semicolon", "bracket_left", "minus", "shift-apostrophe", "shift-semicolon",
          "shift-bracket_left", "y", "z", "alt_r-q", "alt_r-e"]


def shown(data):
    """Bytes as ESC [ D, with controls as ^X and the rest as hex."""
    words = []
    for b in data:
        if b == 0x1b:
            words.append("ESC")
        elif b < 0x20:
            words.append("^" + chr(b + 64))
        elif b == 0x7f:
            words.append("DEL")
        elif b < 0x7f:
            words.append(chr(b))
        else:
            words.append(f"{b:02x}")
    return " ".join(words) if words else "(nothing)"


def log_of(vm):
    return vm.sh("cat /tmp/keys.log 2>/dev/null || true").decode().splitlines()


def probe(vm, chords, options=(), keymap="us", hold_ms=100):
    """Each chord's bytes, the shift states seen at their reads and the lock
    flags after it, as (chord, bytes, shift states, locks). A blank follows
    each chord as the marker between them."""
    vm.sh("rm -f /tmp/keys.log")
    vm.run("/bin/key_probe", "/tmp/keys.log", *options, keymap=keymap)
    if not vm._wait(lambda: any(line.startswith("ready") for line in log_of(vm)), 10):
        raise console_vm.Timeout("key_probe did not start")
    for chord in chords:
        vm.keys(chord, hold_ms=hold_ms)
        vm.keys("spc", hold_ms=20)

    def reads():
        return [line.split() for line in log_of(vm) if line.startswith("read ")]
    vm._wait(lambda: sum(r[4:].count("20") for r in reads()) >= len(chords), 10 + len(chords) * hold_ms * 4 / 1000)
    vm.sh("kill $(pidof key_probe)")
    vm.wait_exit()
    results, data, shifts, locks = [], [], set(), ""
    for r in reads():
        shift, lock = r[2].split("=")[1], r[3].split("=")[1]
        for byte in r[4:]:
            if byte == "20":
                results.append((chords[len(results)], bytes(data), sorted(shifts), lock))
                data, shifts = [], set()
            else:
                data.append(int(byte, 16))
                shifts.add(shift)
        locks = lock
    while len(results) < len(chords):
        results.append((chords[len(results)], bytes(data), sorted(shifts), locks))
    return results


def in_program(vm, chord, keymap="us", hold_ms=100):
    """KURSHIN's entry after 12, the key, x: the entry and the cursor's
    column in it (from 1), or what ended the run."""
    vm.run("/bin/kurshin", keymap=keymap)
    vm.wait_for(lambda s: s.row(4) == PROMPT.rstrip() and s.cursor == (4, 30), 10, "the prompt")
    vm.type("12")
    vm.wait_for(lambda s: s.cursor == (4, 32), 10, "12")
    vm.keys(chord, hold_ms=hold_ms)
    vm.type("x")

    def done(s):
        # The x typed last (no key of the tables gives it) stands just
        # before the cursor, or the run is over.
        entry, index = s.row(4)[len(PROMPT):], s.cursor[1] - len(PROMPT) - 1
        return (s.cursor[0] == 4 and 0 < index <= len(entry) and entry[index - 1] == "x") or s.cursor[0] != 4
    try:
        screen = vm.wait_for(done, 10, settle=1.5)
    except console_vm.Timeout:
        screen = vm.screen()
    row = screen.row(4)[len(PROMPT):]
    result = f"{row!r} cursor col {screen.cursor[1] - len(PROMPT)}" if screen.cursor[0] == 4 else \
        f"{row!r}; then {screen.row(5) or screen.row(6)!r}"
    # End the run, whatever state it is in.
    end = time.monotonic() + 10
    if vm.status() is None:
        vm.keys("ctrl-c")
    while vm.status() is None and time.monotonic() < end:
        vm.keys("x")
        time.sleep(0.3)
    return result


def table(vm, title, chords, configurations, program=None, keymap="us", hold_ms=100):
    print(f"\n### {title}\n")
    header = ["key"] + [name for name, _ in configurations] + (["KURSHIN: 12, key, x"] if program else [])
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    columns = []
    for name, options in configurations:
        columns.append(probe(vm, chords, options, keymap=keymap, hold_ms=hold_ms))
    for i, chord in enumerate(chords):
        cells = [chord]
        for column in columns:
            _, data, shifts, locks = column[i]
            cells.append(f"`{shown(data)}`" + (f" shift {','.join(shifts)}" if shifts and shifts != ["0"] else ""))
        if program:
            cells.append(in_program(vm, chord, keymap=keymap, hold_ms=hold_ms).replace("|", "\\|"))
        print("| " + " | ".join(cells) + " |")
        sys.stdout.flush()


def numlock(vm, on):
    """Sets the console's NumLock with the key itself, in numeric keypad
    mode; the lock stays with tty1 across runs."""
    vm.sh("rm -f /tmp/keys.log")
    vm.run("/bin/key_probe", "/tmp/keys.log")
    vm._wait(lambda: any(line.startswith("ready") for line in log_of(vm)), 10)
    locks = int(log_of(vm)[0].split("locks=")[1])
    if bool(locks & 2) != on:
        vm.keys("num_lock", "spc")
        vm._wait(lambda: "20" in " ".join(log_of(vm)), 5)
    vm.sh("kill $(pidof key_probe)")
    vm.wait_exit()


def shift_timing(vm):
    """The shift state asked at the read, against how long send-key holds
    the keys and how late the reader reads (keys typed ahead)."""
    print("\n### The shift state at the read, by hold time and read lag\n")
    chords = ("ctrl-left", "shift-tab", "ctrl-alt-s")
    print("| hold ms | read lag ms | " + " | ".join(chords) + " |")
    print("|---|---|" + "---|" * len(chords))
    for hold, lag in ((0, 0), (1, 0), (5, 0), (100, 0), (20, 100), (100, 100), (100, 300), (400, 300)):
        cells = []
        for chord in chords:
            _, data, shifts, _ = probe(vm, [chord], ("watch", f"lag={lag}"), hold_ms=hold)[0]
            cells.append(f"`{shown(data)}` shift {','.join(shifts)}")
        print(f"| {hold} | {lag} | " + " | ".join(cells) + " |")
    print()


def permissions(vm):
    """Where the shift-state request is allowed: the kernel lets it through
    on the caller's controlling terminal, elsewhere only with CAP_SYS_ADMIN."""
    print("\n### The shift-state request (TIOCLINUX 6) on tty1\n")
    print("| process | answer |")
    print("|---|---|")
    cases = [("root, tty1 its controlling terminal", "run", ()),
             ("nobody, tty1 its controlling terminal", "run", ("nobody",)),
             ("root, tty1 opened, not its controlling terminal", "open", ()),
             ("nobody, tty1 opened, not its controlling terminal", "open", ("nobody",))]
    for name, how, options in cases:
        vm.sh("rm -f /tmp/keys.log")
        if how == "run":
            vm.run("/bin/key_probe", "/tmp/keys.log", *options)
        else:
            vm.sh("/bin/key_probe /tmp/keys.log " + " ".join(options) + " <>/dev/tty1 >&0 2>&0 &")
        vm._wait(lambda: any(line.startswith("ready") for line in log_of(vm)), 10)
        vm.keys("ctrl-a", "spc")
        vm._wait(lambda: any(line.endswith(" 20") for line in log_of(vm)), 5)
        answers = [line.split()[2 if line.startswith("read ") else 1] for line in log_of(vm)]
        print(f"| {name} | at start {answers[0]}, with Ctrl+A held {answers[1] if len(answers) > 1 else '?'} |")
        vm.sh("kill $(pidof key_probe)")
        if how == "run":
            vm.wait_exit()
        else:
            vm._wait(lambda: not vm.sh("pidof key_probe || true").strip(), 5)
    print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kurshin")
    parser.add_argument("key_probe")
    parser.add_argument("--ini", default=os.path.join(os.path.dirname(__file__), "../../examples/faktor.ini"))
    parser.add_argument("--hold", type=int, default=100)
    parser.add_argument("--no-program", action="store_true")
    parser.add_argument("--shift-timing", action="store_true")
    parser.add_argument("--permissions", action="store_true")
    parser.add_argument("--only", help="one of keypad, editing, function, requests, german")
    args = parser.parse_args()
    files = {"/bin/kurshin": args.kurshin, "/bin/key_probe": args.key_probe, "/work/faktor.ini": args.ini}
    german = console_vm.keymap("de-latin1")
    if german:
        files["/keymaps/de.bmap"] = german
    with console_vm.ConsoleVM(files, log=lambda t: print(t, file=sys.stderr)) as vm:
        print(f"Booted with {vm.accel} in {vm.boot_seconds:.1f} s; kernel {os.path.basename(vm.kernel)}.")
        program = not args.no_program
        modes = [("numeric", ()), ("application", ("application",))]
        if args.shift_timing or args.permissions:
            if args.permissions:
                permissions(vm)
            if args.shift_timing:
                shift_timing(vm)
            return
        if args.only in (None, "keypad"):
            numlock(vm, False)
            off = [("NumLock off, " + n, o) for n, o in modes]
            table(vm, "Keypad, NumLock off", KEYPAD, off, program, hold_ms=args.hold)
            numlock(vm, True)
            on = [("NumLock on, " + n, o) for n, o in modes]
            table(vm, "Keypad, NumLock on", KEYPAD, on, program, hold_ms=args.hold)
            numlock(vm, False)
        if args.only in (None, "editing"):
            table(vm, "Editing keys", EDITING, modes[:1], program, hold_ms=args.hold)
        if args.only in (None, "function"):
            table(vm, "Function keys", FUNCTION, modes[:1], program, hold_ms=args.hold)
        if args.only in (None, "requests"):
            table(vm, "Requests and control keys", REQUESTS, modes[:1], program, hold_ms=args.hold)
        if args.only in (None, "german") and german:
            table(vm, "German keymap (de-latin1)", GERMAN,
                  [("UTF-8 keyboard (the default)", ()), ("8-bit keyboard (K_XLATE)", ("xlate",))],
                  program, keymap="de", hold_ms=args.hold)


if __name__ == "__main__":
    main()
