#!/usr/bin/env python3
"""KURSHIN on the genuine Linux console (console_vm.py): one boot, then the
cases one after the other, each a run of its own on tty1.

    console_test.py --kurshin K --key-probe P --ini faktor.ini [--case NAME]... [--list]

A case marked known_fault shows a fault the program still has: it passes
while the fault is there and fails once the fault is mended, so that the
mark comes off then. Exit status 0 when every case passed, 1 otherwise, 77
where this machine cannot run the guest (no qemu, no kernel image).
"""

import argparse
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_vm  # noqa: E402

PROMPT = "Bitte Betrag in DM eingeben: "
KEY_PROMPT = "Hit any key to return to system"
FUNCTION_KEY_LINE = "1       2       3       4       5       6       7       8       9       10"

cases = []


def case(known_fault=None):
    """A case; known_fault says what the program still does wrong there."""
    def add(function):
        cases.append((function, known_fault))
        return function
    return add


class Run:
    """One run of KURSHIN on tty1, started at the start of ROW on a cleared
    screen (None: on the screen as it is, with the cursor on the last row).
    The dialogue's rows follow from it: an empty line, the banner, an empty
    line, then the prompt, within the text window of rows 1 to 24."""

    def __init__(self, vm, row=1, keymap="us", env=None):
        self.vm = vm
        vm.run("/bin/kurshin", row=row, keymap=keymap, env=env)
        self.prompt_row = min((row or 24) + 3, 24)
        self.modes = vm.modes_before()

    def prompted(self):
        """Waits for the prompt, the cursor behind it."""
        return self.vm.wait_for(lambda s: s.row(self.prompt_row) == PROMPT.rstrip()
                                and s.cursor == (self.prompt_row, len(PROMPT) + 1), what="the prompt")

    def entry_shows(self, text, index=None):
        """Waits until the prompt row holds the entry TEXT (blanks at its end
        aside) and, where INDEX is given, the cursor stands on that index of
        the entry."""
        def shows(s):
            return s.row(self.prompt_row) == (PROMPT + text).rstrip() and \
                (index is None or s.cursor == (self.prompt_row, len(PROMPT) + 1 + index))
        where = "" if index is None else f", the cursor on index {index}"
        try:
            return self.vm.wait_for(shows, what=f"the entry {text!r}{where}")
        except console_vm.Timeout as e:
            s = self.vm.screen()
            row = s.row(self.prompt_row)
            got = row[len(PROMPT):] if row.startswith(PROMPT) else row
            at = s.cursor[1] - len(PROMPT) - 1 if s.cursor[0] == self.prompt_row else s.cursor
            raise console_vm.Timeout(f"the entry is {got!r}, the cursor on index {at}; wanted: {e}")

    def ended(self, timeout=10):
        """The exit status; tty1's modes must be those it had before."""
        status = self.vm.wait_exit(timeout)
        after = self.vm.modes_after()
        assert after == self.modes, f"tty1's modes changed by the run:\nbefore:\n{self.modes}\nafter:\n{after}"
        return status

    def broken(self, key="ctrl-c"):
        """The break KEY, then keys until the key prompt takes one (the
        prompt lets keys typed just after it pass): the exit status."""
        self.vm.keys(key)
        self.vm.wait_text(KEY_PROMPT)
        end = time.monotonic() + 10
        while self.vm.status() is None and time.monotonic() < end:
            self.vm.keys("x")
            time.sleep(0.2)
        return self.ended()


def entered(run, keys):
    """Presses KEYS in turn: a chord name, or ("type", TEXT) to type text."""
    for k in keys:
        if isinstance(k, tuple):
            run.vm.type(k[1])
        else:
            run.vm.keys(k)


# The machine itself.

@case()
def the_console_is_the_vga_text_console(vm):
    drivers = vm.sh("cat /sys/class/vtconsole/vtcon*/name").decode().split("\n")
    assert "(S) VGA+" in drivers, drivers
    assert vm.sh("cat /proc/fb").strip() == b"", "a framebuffer console"
    s = vm.screen()
    assert (s.rows, s.columns) == (25, 80), (s.rows, s.columns)


@case()
def the_console_tells_the_modifiers_held_at_the_read(vm):
    # What the modified keys rest on: the same bytes as the plain key, and
    # the shift state asked on the controlling terminal when they are read.
    vm.sh("rm -f /tmp/keys.log")
    vm.run("/bin/key_probe", "/tmp/keys.log")

    def log():
        return vm.sh("cat /tmp/keys.log 2>/dev/null || true").decode().splitlines()
    assert vm._wait(lambda: log()[:1] == ["ready shift=0 locks=0"] or log()[:1] == ["ready shift=0 locks=2"], 10), log()
    vm.keys("left", "ctrl-left", "shift-tab", "spc", hold_ms=250)
    assert vm._wait(lambda: log()[-1:] and log()[-1].endswith(" 20"), 10), log()
    reads = [" ".join(w for w in line.split()[2:] if not w.startswith("locks=")) for line in log()[1:]]
    assert reads == ["shift=0 1b 5b 44", "shift=4 1b 5b 44", "shift=1 09", "shift=0 20"], reads
    vm.sh("kill $(pidof key_probe)")
    assert vm.wait_exit() == 0


# Runs as users make them.

@case()
def an_amount_typed_and_enter_gives_the_result_line(vm):
    run = Run(vm)
    run.prompted()
    vm.type("100")
    vm.keys("ret")
    assert run.ended() == 0
    s = vm.screen()
    rows = [s.row(n) for n in range(1, 9)]
    assert rows == ["", "Umrechnung DM in EURO", "", PROMPT + "100", "", " 100 DM sind 51.1292 EURO", "", ""], rows
    assert s.cursor == (8, 1), s.cursor


@case()
def a_start_on_the_last_row_scrolls_the_text_window_above_it(vm):
    # The last row is outside the text window: the window is scrolled once
    # before the first line, and nothing of the run is written on that row.
    vm.sh("{ printf '\\033[H\\033[Jline 1'; for n in $(seq 2 25); do printf '\\r\\nline %s' $n; done; } >/dev/tty1")
    assert vm.screen().row(25) == "line 25"
    vm.sh("printf '\\r' >/dev/tty1")
    run = Run(vm, row=None)
    run.prompted()
    vm.type("100")
    vm.keys("ret")
    assert run.ended() == 0
    s = vm.screen()
    rows = [s.row(n) for n in range(1, 26)]
    expected = [f"line {n}" for n in range(9, 25)] + ["", "Umrechnung DM in EURO", "", PROMPT + "100", "",
                                                        " 100 DM sind 51.1292 EURO", "", "", "line 25"]
    assert rows == expected, s
    assert s.cursor == (24, 1), s.cursor


# The editing keys without modifiers: (keys, entry, cursor index).
EDITING = {
    "left_then_overwrite": ([("type", "1234"), "left", "left", ("type", "9")], "1294", 3),
    "home_delete_end_backspace": ([("type", "1234"), "home", ("type", "9"), "delete", "end", "backspace"], "93", 2),
    "insert_at_home": ([("type", "12"), "home", "insert", ("type", "5")], "512", 1),
    "home_ends_insert_mode": ([("type", "12"), "insert", "home", ("type", "9")], "92", 1),
    "insert_stays_over_backspace": ([("type", "123"), "left", "insert", "backspace", ("type", "9")], "193", 2),
    "backspace_at_the_start_deletes_the_first": ([("type", "123"), "home", "backspace"], "23", 0),
    "right_at_the_end_enters_a_blank": ([("type", "12"), "right", ("type", "3")], "12 3", 4),
    "tab_to_the_next_eighth_column": ([("type", "123"), "tab"], "123", 8),
    "up_and_down_change_nothing": ([("type", "12"), "up", "down", ("type", "3")], "123", 3),
}


@case()
def editing_keys(vm):
    for name, (keys, text, index) in EDITING.items():
        run = Run(vm)
        run.prompted()
        entered(run, keys)
        try:
            run.entry_shows(text, index)
        except AssertionError as e:
            raise AssertionError(f"{name}: {e}")
        assert run.broken() == 130, name


@case()
def function_keys_enter_nothing(vm):
    run = Run(vm)
    run.prompted()
    vm.type("1")
    vm.keys(*(f"f{n}" for n in range(1, 13)))
    vm.type("2")
    run.entry_shows("12", 2)
    vm.keys("ret")
    assert run.ended() == 0
    assert vm.screen().row(6) == " 12 DM sind 6.135504 EURO", vm.screen()


@case()
def ctrl_c_breaks_behind_the_text(vm):
    run = Run(vm)
    run.prompted()
    vm.type("12")
    vm.keys("left", "left")
    run.entry_shows("12", 0)
    vm.keys("ctrl-c")
    s = vm.wait_text(KEY_PROMPT)
    assert s.row(4) == PROMPT + "12*Break*", s
    assert s.row(5) == KEY_PROMPT, s
    end = time.monotonic() + 10
    while vm.status() is None and time.monotonic() < end:
        vm.keys("x")
        time.sleep(0.2)
    assert run.ended() == 130


@case()
def ctrl_t_shows_and_clears_the_function_key_line(vm):
    run = Run(vm)
    run.prompted()
    vm.keys("ctrl-t")
    vm.wait_row(25, FUNCTION_KEY_LINE)
    vm.type("7")
    s = run.entry_shows("7", 1)
    assert s.row(25) == FUNCTION_KEY_LINE, s
    vm.keys("ctrl-t")
    vm.wait_row(25, "")
    vm.keys("ret")
    assert run.ended() == 0
    assert vm.screen().row(6) == " 7 DM sind 3.579044 EURO", vm.screen()


@case()
def ctrl_alt_s_and_the_pause_key_pause_until_a_key(vm):
    # The pause holds the entry; the key that ends it is not entered.
    for pause in ("ctrl-alt-s", "pause"):
        run = Run(vm)
        run.prompted()
        vm.type("1")
        run.entry_shows("1", 1)
        vm.keys(pause)
        vm.type("7")
        vm.type("00")
        run.entry_shows("100", 3)
        vm.keys("ret")
        assert run.ended() == 0, pause


@case()
def german_letters_on_the_german_keymap(vm):
    # The keyboard sends UTF-8 (the console's default mode); the letters are
    # shown as typed where the locale is UTF-8.
    assert vm.sh("ls /keymaps").split().count(b"de.bmap") == 1, "no German keymap (console-data, kbd)"
    run = Run(vm, keymap="de", env={"LANG": "C.UTF-8"})
    run.prompted()
    vm.keys("apostrophe", "semicolon", "bracket_left", "minus", "shift-apostrophe", "z")
    run.entry_shows("äöüßÄy", 6)
    assert run.broken() == 130


# The function-key line given back with the run, the keypad left numeric,
# the modifiers that the console's keymap drops, told by the console.

@case()
def the_function_key_line_goes_with_the_run(vm):
    run = Run(vm)
    run.prompted()
    vm.keys("ctrl-t")
    vm.wait_row(25, FUNCTION_KEY_LINE)
    vm.type("100")
    vm.keys("ret")
    assert run.ended() == 0
    s = vm.screen()
    assert s.row(6) == " 100 DM sind 51.1292 EURO", s
    assert s.row(25) == "", f"row 25 after the run: {s.row(25)!r}"


@case()
def keypad_with_numlock_off_edits(vm):
    vm.set_locks(numlock=False)
    run = Run(vm)
    run.prompted()
    vm.type("12")
    vm.keys("kp_7")
    vm.type("3")
    run.entry_shows("32", 1)
    assert run.broken() == 130


@case()
def keypad_operators_enter_their_characters(vm):
    vm.set_locks(numlock=True)
    run = Run(vm)
    run.prompted()
    vm.keys("kp_subtract", "kp_1", "kp_2", "kp_add")
    run.entry_shows("-12+", 4)
    assert run.broken() == 130
    vm.set_locks(numlock=False)


@case()
def numlock_key_switches_the_keypad(vm):
    vm.set_locks(numlock=True)
    run = Run(vm)
    run.prompted()
    vm.keys("kp_1", "kp_2", "num_lock", "kp_7", "kp_3")
    try:
        run.entry_shows("12", 0)  # NumLock off: Home, then PgDn
    finally:
        vm.set_locks(numlock=False)
    assert run.broken() == 130


# Modified editing keys, whose bytes are the plain key's: (keys, entry,
# cursor index). Shift+Tab and Ctrl+Home beep and Ctrl+Up/Down do nothing,
# so nothing moves; Ctrl+Backspace enters character 127 (shown as its symbol).
MODIFIED = {
    "ctrl_left": ([("type", "12 34"), "ctrl-left", ("type", "9")], "12 94", 4),
    "ctrl_end": ([("type", "1234"), "home", "right", "ctrl-end"], "1", 1),
    "shift_tab": ([("type", "12"), "shift-tab", ("type", "3")], "123", 3),
    "ctrl_right": ([("type", "12 34"), "home", "ctrl-right", ("type", "9")], "12 94", 4),
    "ctrl_home": ([("type", "123"), "ctrl-home", ("type", "9")], "1239", 4),
    "ctrl_up_and_down": ([("type", "12"), "ctrl-up", "ctrl-down", ("type", "3")], "123", 3),
    "ctrl_backspace": ([("type", "12"), "ctrl-backspace"], "12\u2302", 3),
    "shift_with_the_arrows": ([("type", "123"), "shift-left", "shift-left", ("type", "9")], "193", 2),
}


@case()
def modified_editing_keys(vm):
    for name, (keys, text, index) in MODIFIED.items():
        run = Run(vm, env={"LANG": "C.UTF-8"})
        run.prompted()
        entered(run, keys)
        try:
            run.entry_shows(text, index)
        except AssertionError as e:
            raise AssertionError(f"{name}: {e}")
        assert run.broken() == 130, name


@case()
def keypad_with_numlock_on_enters_digits_and_the_point(vm):
    vm.set_locks(numlock=True)
    try:
        run = Run(vm)
        run.prompted()
        vm.keys("kp_1", "kp_7", "kp_decimal", "kp_5")
        run.entry_shows("17.5", 4)
        vm.keys("kp_enter")
        assert run.ended() == 0
    finally:
        vm.set_locks(numlock=False)
    assert vm.screen().row(6) == " 17.5 DM sind 8.94761 EURO", vm.screen()


@case()
def keypad_with_numlock_off_moves_and_deletes(vm):
    vm.set_locks(numlock=False)
    run = Run(vm)
    run.prompted()
    # 1234, keypad Home, Del, End, Left, Ins, 5: 2354 with the cursor behind the 5.
    vm.type("1234")
    vm.keys("kp_7", "kp_decimal", "kp_1", "kp_4", "kp_0")
    vm.type("5")
    run.entry_shows("2354", 3)
    assert run.broken() == 130


@case()
def ctrl_alt_c_breaks(vm):
    run = Run(vm)
    run.prompted()
    vm.type("12")
    run.entry_shows("12", 2)
    assert run.broken("ctrl-alt-c") == 130
    assert vm.screen().row(4) == PROMPT + "12*Break*", vm.screen()


@case()
def ctrl_alt_p_echoes_to_the_printer(vm):
    vm.sh("rm -f /tmp/printer")
    run = Run(vm, env={"KURS_PRINTER": "/tmp/printer"})
    run.prompted()
    vm.keys("ctrl-alt-p")
    vm.type("100")
    vm.keys("ret")
    assert run.ended() == 0
    printed = vm.sh("cat /tmp/printer")
    assert printed == b"100\r\n\r\n 100 DM sind 51.1292 EURO\r\n\r\n", printed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kurshin", required=True)
    parser.add_argument("--key-probe", required=True)
    parser.add_argument("--ini", required=True)
    parser.add_argument("--case", action="append", help="run only this case (again for more)")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--accel", choices=("kvm", "tcg"), help="the default tries KVM, then TCG")
    args = parser.parse_args()
    chosen = [(f, k) for f, k in cases if not args.case or f.__name__ in args.case]
    if args.list:
        for f, k in chosen:
            print(f.__name__ + (f"  (known fault: {k})" if k else ""))
        return 0
    files = {"/bin/kurshin": args.kurshin, "/bin/key_probe": args.key_probe, "/work/faktor.ini": args.ini}
    german = console_vm.keymap("de-latin1")  # Run(vm, keymap="de")
    if german:
        files["/keymaps/de.bmap"] = german
    try:
        vm = console_vm.ConsoleVM(files, log=print)
    except console_vm.Unavailable as e:
        print(f"skipped: {e}")
        return 77
    passed = failed = 0
    begun = time.monotonic()
    try:
        vm.start(args.accel)
        for function, known_fault in chosen:
            name = function.__name__
            started = time.monotonic()
            try:
                function(vm)
                error = None
            except Exception as e:  # a case's fault, or the guest's
                error = e
            took = f"({time.monotonic() - started:.1f} s)"
            if known_fault and isinstance(error, AssertionError):
                passed += 1
                print(f"ok {name} {took}: the known fault shows: {known_fault}")
                print("    " + str(error).split("\n")[0])
            elif known_fault and not error:
                failed += 1
                print(f"FIXED {name} {took}: passes now; take off its known-fault mark ({known_fault})")
            elif error:
                failed += 1
                print(f"FAIL {name} {took}:")
                print("".join(traceback.format_exception_only(type(error), error)).rstrip())
            else:
                passed += 1
                print(f"ok {name} {took}")
            sys.stdout.flush()
            if error and not isinstance(error, AssertionError) and vm.process.poll() is not None:
                break
            # Leave no run going into the next case.
            if error and vm.status() is None:
                vm.sh("kill -9 $(pidof kurshin key_probe) 2>/dev/null; true")
                vm.wait_exit()
    finally:
        vm.close()
    print(f"{len(chosen)} cases in {time.monotonic() - begun:.0f} s on {vm.accel}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and passed == len(chosen) else 1


if __name__ == "__main__":
    sys.exit(main())
