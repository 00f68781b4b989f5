#include "conversion_run.h"
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include "frame/console_output.h"
#include "input_statement.h"
#include "frame/keyboard_entry.h"
#include "rate_file.h"
#include "frame/runtime.h"

namespace {
struct direction_texts {
    const char* module_name;
    const char* banner;
    const char* prompt;
    const char* amount_unit;
    const char* result_unit;
};
constexpr direction_texts dm_to_euro_texts{"KURSHIN", "Umrechnung DM in EURO", "Bitte Betrag in DM eingeben: ",
                                           "DM sind", "EURO"};
constexpr direction_texts euro_to_dm_texts{"KURSHER", "Umrechnung EURO in DM", "Bitte Betrag in EURO eingeben: ",
                                           "EURO sind", "DM"};

// The acceptance bounds, as the singles the test compares with.
const float lower_bound = std::bit_cast<float>(uint32_t{0x3DCCCCCD});
const float zero = std::bit_cast<float>(uint32_t{0x00000000});
const float upper_bound = std::bit_cast<float>(uint32_t{0x40000000});

// Count 2: the options byte and one item.
constexpr item_type_list one_single_without_question_mark{2, entry_option_no_question_mark, {item_type_single}};

struct conversion_state {
    direction way = direction::dm_to_euro;
    const direction_texts* texts = &dm_to_euro_texts;
    std::string label_field;
    float rate = 0;
    float amount = 0;
    float result = 0;
};
conversion_state conversion;

bool rate_refused(float rate) { return rate > upper_bound || (!(rate > lower_bound) && rate != zero); }

// An arithmetic result as the single it is: where the processor computes
// in a wider register (the 387's 80 bits), the result is rounded to a single
// only when stored, and a test on the register would see a value no single
// has (a product just over the largest single that rounds down to it taken
// for an overflow). One rounding from the exact product or quotient either
// way: the register's 64-bit significand holds a product of two singles
// exactly, and is wide enough that rounding a quotient first to it gives
// the same single.
float as_single(float result) {
    volatile float stored = result;
    return stored;
}

// One rounding to a single; a result that cannot be one is trapped before
// it is stored.
float converted(float amount, float rate) {
    if (conversion.way == direction::dm_to_euro) {
        const float product = as_single(amount * rate);
        if (std::isinf(product)) raise_error(error_overflow);
        return product;
    }
    if (rate == zero) raise_error(amount == zero ? error_overflow : error_division_by_zero);
    const float quotient = as_single(amount / rate);
    if (std::isinf(quotient)) raise_error(error_overflow);
    return quotient;
}

void empty_line() {
    write_text_item("");
    end_line();
}

void statements() {
    statement_boundary();
    empty_line();
    statement_boundary();
    write_text_item(conversion.texts->banner);
    end_line();
    statement_boundary();
    open_for_input("faktor.ini", 1);
    statement_boundary();
    select_input_file(1);
    read_text_item(conversion.label_field);
    read_single_item(conversion.rate);
    end_input();
    statement_boundary();
    close_file(1);
    statement_boundary();
    empty_line();
    statement_boundary();
    if (rate_refused(conversion.rate)) {
        write_text_item("Umrechnungsfaktor (");
        write_number_item(conversion.rate);
        write_text_item(") stimmt nicht !!!");
        end_line();
        end_run(exit_rate_refused);
    }
    statement_boundary();
    console_input(conversion.texts->prompt, one_single_without_question_mark);
    read_single_item(conversion.amount);
    end_input();
    statement_boundary();
    conversion.result = converted(conversion.amount, conversion.rate);
    statement_boundary();
    empty_line();
    statement_boundary();
    write_number_item(conversion.amount);
    write_text_item(conversion.texts->amount_unit);
    write_number_item(conversion.result);
    write_text_item(conversion.texts->result_unit);
    end_line();
    statement_boundary();
    empty_line();
    statement_boundary();
    end_run();
}
}  // namespace

void conversion_run_main(direction d) {
    conversion.way = d;
    conversion.texts = d == direction::dm_to_euro ? &dm_to_euro_texts : &euro_to_dm_texts;
    run_program(conversion.texts->module_name, statements, close_all_files);
}
