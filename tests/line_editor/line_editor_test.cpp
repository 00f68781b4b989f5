/*
 * Drives a line editor key by key and compares the shared entry_line, and the effects the calls
 * return, with expected values. A character passes through two stages: editor_key collects it in a
 * batch, and editor_put_batch, a full batch or a following key of another kind moves it into the
 * text. Tests call start_with before sending keys, because entry_line outlives a single test. The
 * helper press empties the batch after each key, while the batch tests call editor_key directly so
 * that characters pile up. The last test checks how input bytes become keys and leaves the line
 * alone.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>
#include "keys/keys.h"
#include "keys/line_editor.h"

namespace {

using enum key_action;

key ch(uint8_t c) { return {character, c}; }
key act(key_action a) { return {a, 0}; }

// Takes the size from length rather than from the closing NUL, so a wrong length shows up in the
// comparison.
std::string text() {
    return {reinterpret_cast<const char*>(entry_line.text), static_cast<size_t>(entry_line.length)};
}

// The line as a view finds it: text, cursor, mode; no change pending.
void start_with(const std::string& t, int cursor, bool insert) {
    // Must come before the assignments below: it empties the line, puts the cursor at 0 and
    // selects overwrite, and would wipe them if called later.
    editor_start();
    // The copy has no bound of its own, so t and its closing NUL must fit in the line; the longest
    // text used here is 255 characters. It must not contain a NUL either, or expect_invariants
    // fails.
    std::memcpy(entry_line.text, t.data(), t.size());
    entry_line.length = static_cast<int>(t.size());
    entry_line.text[t.size()] = 0;
    entry_line.cursor = cursor;
    entry_line.insert_mode = insert;
    // Empties the change record, so that a later look at changed, first_changed or longest_length
    // tells only of the keys under test.
    editor_take_change();
}

// Keys as the redirected view hands them on: each one put in at once.
std::vector<editor_effect> press(const std::vector<key>& keys) {
    std::vector<editor_effect> effects;
    for (const key& k : keys) {
        // A braced list is evaluated from left to right, so the key is handled before the batch is
        // put, and both calls are made before the first effect is looked at. A character refused
        // by a full line thus gives its beep from the second call.
        for (editor_effect e : {editor_key(k), editor_put_batch()})
            if (e != editor_effect::none) effects.push_back(e);
    }
    return effects;
}

void expect_invariants() {
    // A failed ASSERT leaves this helper only, not the calling test. It stops here so that the
    // reads below do not use a length beyond the capacity.
    ASSERT_LE(entry_line.length, entry_line_capacity);
    EXPECT_EQ(entry_line.text[entry_line.length], 0);
    // The first NUL must be the closing one. This is why a typed NUL is expected in the line as
    // 254.
    EXPECT_EQ(std::find(entry_line.text, entry_line.text + entry_line.length, 0),
              entry_line.text + entry_line.length);
    EXPECT_GE(entry_line.cursor, 0);
    EXPECT_LE(entry_line.cursor, entry_line.length);
}

// One row of the key table: a starting line, the keys pressed in order, and the state expected
// after the last of them. The name becomes part of the test's name, so it must be unique and made
// of letters, digits and underscores.
struct key_case {
    const char* name;
    std::string line;
    int cursor;
    bool insert;
    std::vector<key> keys;
    std::string expected_line;
    int expected_cursor;
    bool expected_insert;
    // Effects in the order they were returned, without the none values; an empty list means that
    // no call reported anything.
    std::vector<editor_effect> expected_effects;
};

// The line the keys start from, for failure messages and ctest's list.
void PrintTo(const key_case& c, std::ostream* os) {
    *os << testing::PrintToString(c.line) << " at " << c.cursor << (c.insert ? ", insert" : ", overwrite");
}

// Both enums have a beep. This name stands for the effect, and the key is written
// key_action::beep.
constexpr auto beeped = editor_effect::beep;

class key_table : public testing::TestWithParam<key_case> {};

TEST_P(key_table, gives_line_cursor_mode_and_effects) {
    const key_case& c = GetParam();
    start_with(c.line, c.cursor, c.insert);
    const std::vector<editor_effect> effects = press(c.keys);
    expect_invariants();
    EXPECT_EQ(text(), c.expected_line);
    EXPECT_EQ(entry_line.cursor, c.expected_cursor);
    EXPECT_EQ(entry_line.insert_mode, c.expected_insert);
    EXPECT_EQ(effects, c.expected_effects);
}

// Tab enters 8 - cursor % 8 blanks: 5 at cursor 3, 1 at 7, and 8 at 8. In overwrite they replace
// what is there, so from cursor 1 seven blanks cover "bcdefgh" and leave "ij". Backspace, del and
// tab keep insert mode, while the cursor keys, enter, clear, delete_to_end, line_feed and
// break_key end it. Backspace at cursor 0 deletes the character under the cursor instead of doing
// nothing.
INSTANTIATE_TEST_SUITE_P(
    rows, key_table,
    testing::Values(
        key_case{"overwrite_replaces", "abcd", 1, false, {ch('X'), ch('Y')}, "aXYd", 3, false, {}},
        key_case{"overwrite_grows_at_end", "ab", 1, false, {ch('X'), ch('Y')}, "aXY", 3, false, {}},
        key_case{"insert_shifts_right", "abcd", 1, true, {ch('X')}, "aXbcd", 2, true, {}},
        key_case{"control_character_entered", "", 0, false, {ch(1), ch(127)}, "\x01\x7f", 2, false, {}},
        key_case{"nul_entered_as_254", "", 0, false, {ch(0)}, "\xfe", 1, false, {}},
        key_case{"enter_moves_to_end_and_overwrites", "abc", 1, true, {act(enter)}, "abc", 3, false, {}},
        key_case{"backspace_deletes_before", "abc", 2, false, {act(backspace)}, "ac", 1, false, {}},
        key_case{"backspace_at_start_deletes_under", "abc", 0, false, {act(backspace)}, "bc", 0, false, {}},
        key_case{"backspace_after_the_first_character", "abc", 1, false, {act(backspace)}, "bc", 0, false, {}},
        key_case{"backspace_at_start_of_one_character", "a", 0, false, {act(backspace)}, "", 0, false, {}},
        key_case{"backspace_on_empty_line", "", 0, false, {act(backspace)}, "", 0, false, {}},
        key_case{"backspace_keeps_insert", "abc", 3, true, {act(backspace)}, "ab", 2, true, {}},
        key_case{"del_deletes_under", "abc", 1, true, {act(del)}, "ac", 1, true, {}},
        key_case{"del_the_last_character", "abc", 2, false, {act(del)}, "ab", 2, false, {}},
        key_case{"del_at_end", "abc", 3, false, {act(del)}, "abc", 3, false, {}},
        key_case{"left", "abc", 2, true, {act(left)}, "abc", 1, false, {}},
        key_case{"left_to_the_start", "abc", 1, false, {act(left)}, "abc", 0, false, {}},
        key_case{"left_at_start_still_overwrites", "abc", 0, true, {act(left)}, "abc", 0, false, {}},
        key_case{"right", "abc", 1, true, {act(right)}, "abc", 2, false, {}},
        key_case{"right_from_the_last_character_adds_nothing", "abc", 2, true, {act(right)}, "abc", 3, false, {}},
        key_case{"right_at_end_adds_blank", "abc", 3, true, {act(right)}, "abc ", 4, false, {}},
        key_case{"home_switches_to_overwrite", "abc", 2, false, {act(toggle_mode), act(home)}, "abc", 0, false, {}},
        key_case{"end", "abc", 0, true, {act(end)}, "abc", 3, false, {}},
        key_case{"word_left_switches_to_overwrite", "ab cd", 5, true, {act(word_left)}, "ab cd", 3, false, {}},
        key_case{"word_right_switches_to_overwrite", "ab cd", 0, true, {act(word_right)}, "ab cd", 3, false, {}},
        key_case{"delete_to_end", "abcdef", 2, true, {act(delete_to_end)}, "ab", 2, false, {}},
        key_case{"delete_to_end_from_the_last_character", "abc", 2, false, {act(delete_to_end)}, "ab", 2, false, {}},
        key_case{"clear", "abcdef", 4, true, {act(clear)}, "", 0, false, {}},
        key_case{"clear_one_character", "a", 1, false, {act(clear)}, "", 0, false, {}},
        key_case{"toggle_twice", "", 0, false, {act(toggle_mode), act(toggle_mode)}, "", 0, false, {}},
        key_case{"tab_at_3_enters_5_blanks", "abc", 3, false, {act(tab)}, "abc     ", 8, false, {}},
        key_case{"tab_at_7_enters_1", "abcdefg", 7, false, {act(tab)}, "abcdefg ", 8, false, {}},
        key_case{"tab_at_8_enters_8", "abcdefgh", 8, false, {act(tab)}, "abcdefgh        ", 16, false, {}},
        key_case{"tab_overwrites", "abcdefghij", 1, false, {act(tab)}, "a       ij", 8, false, {}},
        key_case{"tab_inserts", "ab", 1, true, {act(tab)}, "a       b", 8, true, {}},
        key_case{"line_feed_only_overwrites", "ab", 1, true, {act(line_feed)}, "ab", 1, false, {}},
        key_case{"break_moves_to_end", "abc", 0, true, {act(break_key)}, "abc", 3, false,
                 {editor_effect::break_requested}},
        key_case{"function_key_line_keeps_mode", "ab", 1, true, {act(function_key_line)}, "ab", 1, true,
                 {editor_effect::function_key_line}},
        key_case{"beep_changes_nothing", "ab", 1, true, {act(key_action::beep)}, "ab", 1, true, {beeped}},
        key_case{"function_key_silent", "ab", 1, true, {{function_key, 1}}, "ab", 1, true, {}},
        key_case{"ignored", "ab", 1, true, {act(ignored)}, "ab", 1, true, {}}),
    [](const testing::TestParamInfo<key_case>& info) { return std::string(info.param.name); });

struct word_case {
    std::string line;
    int cursor;
    key_action action;
    int expected_cursor;
};

// Tells only two actions apart: anything but word_left is printed as word right, so a row with a
// third action would be mislabelled.
void PrintTo(const word_case& c, std::ostream* os) {
    *os << '"' << c.line << "\" at " << c.cursor << (c.action == word_left ? " word left" : " word right");
}

class words : public testing::TestWithParam<word_case> {};

TEST_P(words, move_by_runs_of_letters_and_digits) {
    const word_case& c = GetParam();
    start_with(c.line, c.cursor, false);
    press({act(c.action)});
    EXPECT_EQ(entry_line.cursor, c.expected_cursor);
}

// A move goes to the start of a run: from 4 in "ab, cd" word_left skips the blank and the comma
// and stops at 0. With no further run it stops at the end of the line, as in "1 " from 0 to 2, or
// at 0, as in "  x" from 2. In "ab\xe4q" the q is no hex digit, so the escape ends before it and q
// stands at index 3.
INSTANTIATE_TEST_SUITE_P(
    cases, words,
    testing::Values(word_case{"12 345", 6, word_left, 3}, word_case{"12 345", 3, word_left, 0},
                    word_case{"12 345", 0, word_left, 0}, word_case{"12 345", 0, word_right, 3},
                    word_case{"12 345", 3, word_right, 6}, word_case{"12 345", 1, word_right, 3},
                    word_case{"ab, cd", 6, word_left, 4}, word_case{"ab, cd", 4, word_left, 0},
                    // accented letters separate words
                    word_case{"ab\xe4q", 0, word_right, 3}, word_case{"ab\xe4q", 4, word_left, 3},
                    word_case{"  x", 2, word_left, 0}, word_case{"1 ", 0, word_right, 2}));

// A word character joins the run of the letters beside it; any other byte
// ends it.
TEST(words, are_runs_of_digits_and_ascii_letters) {
    const std::string word_characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Starts at 1 because a NUL inside the line would break the rule that the first NUL closes it.
    for (int c = 1; c < 256; ++c) {
        start_with(std::string{'x', static_cast<char>(c), 'x'}, 0, false);
        press({act(word_right)});
        // With '5' in the middle, "x5x" is one run and the cursor goes to the end, 3. With ',' the
        // second x starts a new run at 2.
        EXPECT_EQ(entry_line.cursor, word_characters.find(static_cast<char>(c)) != std::string::npos ? 3 : 2) << c;
    }
}

TEST(line_editor, starts_empty_in_overwrite) {
    // Fills the line, cursor and mode with other values first, so that the checks show
    // editor_start resetting them rather than finding them already at rest.
    start_with("abc", 1, true);
    entry_line.done = true;
    editor_start();
    EXPECT_EQ(text(), "");
    EXPECT_EQ(entry_line.cursor, 0);
    EXPECT_FALSE(entry_line.insert_mode);
    EXPECT_FALSE(entry_line.done);
}

TEST(line_editor, enter_sets_done) {
    start_with("1", 1, false);
    press({act(enter)});
    EXPECT_TRUE(entry_line.done);
}

const std::string full(255, '7');

TEST(limit, typing_at_the_end_of_a_full_line_beeps_in_both_modes) {
    // At the end of the line overwrite has nothing to replace, so it needs a new place just as
    // insert does and is refused alike.
    for (bool insert : {false, true}) {
        start_with(full, 255, insert);
        EXPECT_EQ(press({ch('8')}), std::vector{beeped});
        EXPECT_EQ(text(), full);
        EXPECT_EQ(entry_line.cursor, 255);
        // A refused character must leave no change pending.
        EXPECT_FALSE(entry_line.changed);
    }
}

// Replacing index 10 does not lengthen the line, so the limit does not apply.
TEST(limit, overwriting_inside_a_full_line_works) {
    start_with(full, 10, false);
    EXPECT_TRUE(press({ch('8')}).empty());
    EXPECT_EQ(entry_line.text[10], '8');
    EXPECT_EQ(entry_line.length, 255);
    EXPECT_EQ(entry_line.cursor, 11);
}

TEST(limit, inserting_into_a_full_line_beeps) {
    start_with(full, 10, true);
    EXPECT_EQ(press({ch('8')}), std::vector{beeped});
    EXPECT_EQ(text(), full);
}

TEST(limit, line_fills_up_to_exactly_255) {
    for (bool insert : {false, true}) {
        start_with(std::string(254, '7'), 254, insert);
        EXPECT_TRUE(press({ch('8')}).empty());
        EXPECT_EQ(entry_line.length, 255);
        expect_invariants();
    }
}

// At 250 Tab needs 8 - 250 % 8 = 6 blanks, which makes 256. Five would fit, but none is entered.
// Right at the end of the line would add a blank, so a full line refuses it too.
TEST(limit, tab_and_right_that_do_not_fit_enter_nothing) {
    start_with(std::string(250, '7'), 250, false);  // Tab would add 6
    EXPECT_EQ(press({act(tab)}), std::vector{beeped});
    EXPECT_EQ(entry_line.length, 250);
    start_with(full, 255, false);
    EXPECT_EQ(press({act(right)}), std::vector{beeped});
    EXPECT_EQ(entry_line.length, 255);
    EXPECT_EQ(entry_line.cursor, 255);
}

// Keys that arrive while more keys wait: the view calls editor_put_batch
// only when none is waiting.
TEST(batch, collects_characters_until_put) {
    start_with("", 0, false);
    // Calls editor_key without press, which would put each character at once and never let the
    // batch grow.
    for (char c : std::string("123")) EXPECT_EQ(editor_key(ch(static_cast<uint8_t>(c))), editor_effect::none);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(entry_line.batch_length, 3);
    EXPECT_EQ(editor_put_batch(), editor_effect::none);
    EXPECT_EQ(text(), "123");
    EXPECT_EQ(entry_line.batch_length, 0);
}

// No editor_put_batch here: the sixteenth character itself makes editor_key put the batch.
TEST(batch, is_put_when_it_holds_16) {
    start_with("", 0, false);
    for (int i = 0; i < 16; ++i) editor_key(ch('a'));
    EXPECT_EQ(entry_line.length, 16);
    EXPECT_EQ(entry_line.batch_length, 0);
}

// Home first puts "12", then moves to 0, where 9 replaces the 1. If Home moved before the batch
// was put, the three characters would come out as "129".
TEST(batch, is_put_before_another_key) {
    start_with("", 0, false);
    editor_key(ch('1'));
    editor_key(ch('2'));
    editor_key(act(home));
    editor_key(ch('9'));
    editor_put_batch();
    EXPECT_EQ(text(), "92");
}

// 250 + 6 is 256, one too many, so none of the six is entered. The batch must still be emptied, or
// the next character would be refused along with the old ones.
TEST(batch, that_does_not_fit_is_dropped_whole) {
    for (bool insert : {false, true}) {
        start_with(std::string(250, '7'), 250, insert);
        for (int i = 0; i < 6; ++i) editor_key(ch('8'));
        EXPECT_EQ(editor_put_batch(), beeped);
        EXPECT_EQ(entry_line.length, 250);
        EXPECT_EQ(entry_line.batch_length, 0);
        EXPECT_TRUE(press({ch('8')}).empty());  // one more still fits
        EXPECT_EQ(entry_line.length, 251);
    }
}

// Ten characters from cursor 245 end at exactly 255, so the full line does not grow. Adding the
// batch size to the length would wrongly give 265 and a refusal.
TEST(batch, overwrite_counts_only_the_growth) {
    start_with(std::string(255, '7'), 245, false);
    for (int i = 0; i < 10; ++i) editor_key(ch('8'));
    EXPECT_EQ(editor_put_batch(), editor_effect::none);
    EXPECT_EQ(text(), std::string(245, '7') + std::string(10, '8'));
}

TEST(batch, refusal_is_reported_with_the_key_that_put_it) {
    start_with(std::string(250, '7'), 250, true);
    for (int i = 0; i < 6; ++i) editor_key(ch('8'));
    // Left puts the waiting batch first, which is refused because 256 does not fit, and the beep
    // comes back as the result of Left. The key still does its own work: the cursor goes from 250
    // to 249.
    EXPECT_EQ(editor_key(act(left)), beeped);
    EXPECT_EQ(entry_line.cursor, 249);
}

// The record spans the changes since it was last taken. Deleting index 2 of six characters gives
// first_changed 2 and longest_length 6, the length before the deletion. Clearing from 0 lowers the
// first to 0, but the second stays 6 although the line had shrunk to 5. After the record is taken,
// "xy" and a backspace give 2, the longest the line had been, not the final 1.
TEST(change_record, covers_first_changed_index_and_longest_length) {
    start_with("abcdef", 6, false);
    press({act(home), act(right), act(right), act(del)});  // "abdef"
    EXPECT_TRUE(entry_line.changed);
    EXPECT_EQ(entry_line.first_changed, 2);
    EXPECT_EQ(entry_line.longest_length, 6);
    press({act(home), act(delete_to_end)});
    EXPECT_EQ(entry_line.first_changed, 0);
    EXPECT_EQ(entry_line.longest_length, 6);
    editor_take_change();
    EXPECT_FALSE(entry_line.changed);
    EXPECT_EQ(entry_line.longest_length, 0);
    press({ch('x'), ch('y'), act(backspace)});
    EXPECT_EQ(entry_line.first_changed, 0);
    EXPECT_EQ(entry_line.longest_length, 2);
}

TEST(change_record, cursor_moves_change_nothing) {
    start_with("abc", 3, false);
    // The moves leave the cursor at the end, so del finds nothing to delete; elsewhere in the line
    // it would record a change.
    press({act(left), act(home), act(word_right), act(end), act(toggle_mode), act(del)});
    EXPECT_FALSE(entry_line.changed);
}

// Pairs a raw input byte with the expected action and character; the character is 0 for the
// actions that enter none.
TEST(input_bytes, follow_the_control_keys) {
    struct row {
        uint8_t byte;
        key_action action;
        uint8_t character;
    };
    const row rows[] = {
        {0, character, 254},  {1, character, 1},    {2, word_left, 0},   {3, break_key, 0},
        {4, character, 4},    {5, delete_to_end, 0}, {6, word_right, 0},  {7, key_action::beep, 0},
        {8, backspace, 0},    {9, tab, 0},          {10, line_feed, 0},  {11, home, 0},
        {12, key_action::beep, 0}, {13, enter, 0},  {14, end, 0},        {15, character, 15},
        {18, toggle_mode, 0}, {20, function_key_line, 0}, {21, clear, 0}, {26, character, 26},
        {27, clear, 0},       {28, right, 0},       {29, left, 0},       {30, key_action::beep, 0},
        {31, key_action::beep, 0}, {32, character, 32}, {127, character, 127},
        {224, character, 224}, {240, character, 240}, {253, character, 253}, {255, character, 255},
    };
    for (const row& r : rows) {
        const key k = key_of_input_byte(r.byte);
        EXPECT_EQ(k.action, r.action) << int(r.byte);
        EXPECT_EQ(k.character, r.character) << int(r.byte);
    }
    // The same codes mean something else here than as input bytes, where 0 enters character 254
    // and 127 enters itself.
    EXPECT_EQ(key_of_control_character(0).action, key_action::beep);  // Ctrl+2
    EXPECT_EQ(key_of_control_character(127).action, backspace);
}

}  // namespace
