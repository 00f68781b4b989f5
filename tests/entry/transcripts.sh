#!/bin/bash
# The amount entry as users meet it with redirected standard input and
# output: the bytes written, from the prompt on, for the bytes read.
set -u
export LC_ALL=C
kurshin=$1
kursher=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'Faktor,0.511292\r\n' > "$work/faktor.ini"
failures=0

# check NAME PROGRAM INPUT EXPECTED [STATUS]
# INPUT and EXPECTED are printf %b texts; EXPECTED is what follows the empty
# line, the banner and the empty line that every run writes first. Error
# report addresses are compared as XXXX:XXXX. STATUS is the exit status,
# 0 when not given.
check() {
    local name=$1 program=$2 want=${5:-0}
    printf '%b' "$3" > "$work/in"
    printf '%b' "$4" > "$work/expected"
    (cd "$work" && "$program" < in > out 2> err)
    local status=$?
    head -n 3 "$work/out" > "$work/head"
    tail -n +4 "$work/out" | sed -E 's/at address [0-9A-F]{4}:[0-9A-F]{4}/at address XXXX:XXXX/' > "$work/rest"
    local problem=""
    [[ $status -eq $want ]] || problem+=" exit status $status, not $want;"
    [[ -s $work/err ]] && problem+=" wrote to stderr;"
    [[ $(sed -n 1p "$work/head") == $'\r' && $(sed -n 2p "$work/head") == ?*$'\r'
       && $(sed -n 3p "$work/head") == $'\r' ]] || problem+=" no empty line, banner, empty line;"
    cmp -s "$work/rest" "$work/expected" || problem+=" transcript differs;"
    if [[ -n $problem ]]; then
        echo "FAIL $name:$problem"
        echo "  expected:"; od -c "$work/expected" | sed 's/^/    /'
        echo "  got:"; od -c "$work/rest" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}

P='Bitte Betrag in DM eingeben: '
R='Redo from start\r\n'
# The three lines after an accepted amount
result() { printf '\\r\\n %s DM sind %s EURO\\r\\n\\r\\n' "$1" "$2"; }
R12=$(result 12.5 6.39115)
R5=$(result 5 2.55646)
R0=$(result 0 0)
PEOF="$P\r\nInput past end of file in line No line number in module KURSHIN  at address XXXX:XXXX\r\n"

# Accepted lines
check decimal_point      "$kurshin" '12.50\r'        "${P}12.50\r\n$R12"
check blanks_around      "$kurshin" '  12.5  \r'     "${P}  12.5  \r\n$R12"
check blank_inside       "$kurshin" '1 2.5\r'        "${P}1 2.5\r\n$R12"
check empty_line_is_zero "$kurshin" '\r'             "${P}\r\n$R0"
check cr_lf_line         "$kurshin" '12.5\r\n'       "${P}12.5\r\n$R12"
check only_first_line    "$kurshin" '5\r12.5\r'      "${P}5\r\n$R5"
check other_direction    "$kursher" '100\r' \
    "Bitte Betrag in EURO eingeben: 100\r\n\r\n 100 EURO sind 195.583 DM\r\n\r\n"

# Refused lines, asked for again
check comma_makes_two_items "$kurshin" '12,50\r5\r'  "${P}12,50\r\n\r\n$R${P}5\r\n$R5"
check semicolon             "$kurshin" '12;50\r5\r'  "${P}12;50\r\n\r\n$R${P}5\r\n$R5"
check trailing_comma        "$kurshin" '5,\r5\r'     "${P}5,\r\n\r\n$R${P}5\r\n$R5"
check letters "$kurshin" 'abc\r12abc\r5\r' "${P}abc\r\n\r\n$R${P}12abc\r\n\r\n$R${P}5\r\n$R5"
check overflow      "$kurshin" '1E39\r5\r' "${P}1E39\r\n\r\nOverflow\r\n$R${P}5\r\n$R5"
check type_mismatch "$kurshin" '1.5%\r5\r' "${P}1.5%\r\n\r\nType mismatch\r\n$R${P}5\r\n$R5"

# End of the input before a carriage return
check lf_only_at_end "$kurshin" '12.5\n' "$PEOF" 62
check no_input       "$kurshin" ''       "$PEOF" 62
check eof_after_redo "$kurshin" 'x\r'    "${P}x\r\n\r\n$R$PEOF" 62

# Control bytes act as the editing keys
check backspace      "$kurshin" '19\b5\r'          "${P}15\r\n$(result 15 7.66938)"
check escape_clears  "$kurshin" 'abc\x1b5\r'       "${P}5\r\n$R5"
check ctrl_u_clears  "$kurshin" 'abc\x155\r'       "${P}5\r\n$R5"
check home_overwrite "$kurshin" '95\x0b1\r'        "${P}15\r\n$(result 15 7.66938)"
check left_insert    "$kurshin" '15\x1d\x122\r'    "${P}125\r\n$(result 125 63.9115)"
check right_end_blank "$kurshin" '5\x1c\r'         "${P}5 \r\n$R5"
check delete_to_end  "$kurshin" '9876\x0b\x1c\x055\r' "${P}95\r\n$(result 95 48.57274)"
check word_left      "$kurshin" '1 23\x024\r'      "${P}1 43\r\n$(result 143 73.11475)"
check tab_blanks     "$kurshin" '5\t\r'            "${P}5       \r\n$R5"
check line_feed_ignored "$kurshin" '1\n2.5\r'      "${P}12.5\r\n$R12"
check function_key_line_off_screen "$kurshin" '1\x142.5\r' "${P}12.5\r\n$R12"
check control_character_entered "$kurshin" '5\x01\r5\r' "${P}5\x01\r\n\r\n$R${P}5\r\n$R5"
check bell_bytes     "$kurshin" '1\a2\x0c.5\x1e\x1f\r' "${P}\a\a\a\a12.5\r\n$R12"
check nul_enters_254 "$kurshin" '\x00\r5\r'        "${P}\xfe\r\n\r\n$R${P}5\r\n$R5"
check grey_key_codes_are_characters "$kurshin" '\xe0\xf0\xfd\r5\r' "${P}\xe0\xf0\xfd\r\n\r\n$R${P}5\r\n$R5"
check break_byte     "$kurshin" '12\x03'           "${P}*Break*" 130

# The 255-character line
zeros=$(printf '0%.0s' {1..255})
check full_line_beeps "$kurshin" "${zeros}00\r"     "${P}\a\a${zeros}\r\n$R0"
check full_line_edit  "$kurshin" "${zeros}\b5\r"    "${P}${zeros:1}5\r\n$R5"
check tab_past_limit  "$kurshin" "${zeros:5}\t\r"   "${P}\a${zeros:5}\r\n$R0"

exit $((failures > 0))
