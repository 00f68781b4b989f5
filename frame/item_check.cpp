/*
 * Scans an entry line into one shared record that callers then take value by value; count and next
 * are set only once the whole line fits.
 */
#include "item_check.h"
#include "frame/accepted_values.h"
#include <cstdlib>
#include "base/run_time_errors.h"
#include "console_state.h"
#include "numbers/number_scan.h"

namespace {
constexpr int max_items = 8;

struct accepted_values {
    float values[max_items];
    int count;
    int next;
};
constinit accepted_values accepted {};
}  // namespace

bool line_fits(const entry_line_state& line, const item_type_list& items) {
    // item_count includes the options byte, so 2 means one item.
    const int count = items.item_count - 1;
    if (count < 1 || count > max_items) std::abort();
    size_t position = 0;
    for (int i = 0; i < count; ++i) {
        if (items.types[i] != item_type_single) std::abort();
        scanned_number item;
        try {
            item = scan_number_item(line.text, static_cast<size_t>(line.length), position);
        } catch (const run_time_error& error) {
            if (error.number != error_overflow && error.number != error_type_mismatch) throw;
            end_line();
            write_message(error.number);
            return false;
        }
        accepted.values[i] = item.value;
        const bool last = i == count - 1;
        // The last item must end the line (-1), each earlier one at a comma: for two items "1,2"
        // fits, "1" and "1,2,3" do not.
        if (last ? item.terminator != -1 : item.terminator != ',') return false;
        position = item.terminator_position + 1;
    }
    accepted.count = count;
    accepted.next = 0;
    return true;
}

float take_accepted_single() { return accepted.next < accepted.count ? accepted.values[accepted.next++] : 0.0f; }

void discard_accepted_values() {
    // The old values stay in the array but are out of reach.
    accepted.count = 0;
    accepted.next = 0;
}
