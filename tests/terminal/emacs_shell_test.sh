#!/bin/bash
# KURSHIN in Emacs' M-x shell (comint): the buffer shows the line as it is
# typed and sends it whole at Enter, so the program echoes nothing of it and
# no line end after it; the buffer reads as a terminal's screen does. Emacs
# in batch mode, the keys put into the buffer and sent as comint sends them.
# Skipped (77) without emacs.
set -u
kurshin=$(realpath "$1")
command -v emacs >/dev/null || { echo "skipped: no emacs"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Faktor,0.511292\r\n' >"$work/faktor.ini"

cat >"$work/shell.el" <<'EOF'
(setq explicit-shell-file-name "/bin/sh")
(setenv "PS1" "sh> ")
(defun kurs-wait-for (pattern)
  (let ((tries 0))
    (while (and (< tries 200)
                (not (save-excursion (goto-char (point-min)) (re-search-forward pattern nil t))))
      (accept-process-output nil 0.05)
      (setq tries (1+ tries)))))
(defun kurs-type-line (text)
  (goto-char (point-max))
  (insert text)
  (comint-send-input))
(with-current-buffer (shell "*kurs*")
  (kurs-wait-for "sh> \\'")
  (kurs-type-line (concat "cd " (getenv "KURS_DIR") " && " (getenv "KURSHIN") "; echo status $?"))
  (kurs-wait-for "eingeben: \\'")
  (kurs-type-line "12,5")
  (kurs-wait-for "Redo from start\nBitte Betrag in DM eingeben: \\'")
  (kurs-type-line "12")
  (kurs-wait-for "status [0-9]+\n")
  (princ (buffer-substring-no-properties (point-min) (point-max))))
EOF

KURS_DIR=$work KURSHIN=$kurshin timeout 60 emacs --batch -Q -l "$work/shell.el" >"$work/buffer" 2>"$work/emacs.log" ||
  { echo "FAIL: emacs ended with $?"; cat "$work/emacs.log"; exit 1; }
# From the row after the command on.
sed -n '/; echo status/,$p' "$work/buffer" | tail -n +2 >"$work/shown"
cat >"$work/expected" <<'EOF'

Umrechnung DM in EURO

Bitte Betrag in DM eingeben: 12,5

Redo from start
Bitte Betrag in DM eingeben: 12

 12 DM sind 6.135504 EURO

status 0
EOF
if ! diff "$work/expected" <(sed '/^sh> $/d' "$work/shown") >"$work/diff"; then
  echo "FAIL: the buffer is not as a terminal shows the run (- expected, + shown):"
  cat "$work/diff"
  exit 1
fi
echo "ok: one echo of the entry in M-x shell, $(emacs --version | head -1)"
