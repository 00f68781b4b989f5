/*
 * Reads fields separated by commas or line ends from the one open file. Bytes pass from the block
 * through take_byte into gather_field, which collects a field in gathering; from there
 * assign_text_value makes a text value, or the scanner a number. A new field read overwrites the
 * gathered text of the last one. open_for_input must come before a read, which otherwise meets the
 * end of the file at once.
 */
#include "rate_file.h"
#include "frame/input_files.h"
#include "frame/runtime.h"
#include <array>

namespace {

constexpr size_t block_length = 512;
constexpr size_t gathering_length = 255;
// Lies outside 0 to 255, so no byte of the file can be mistaken for it.
constexpr int end_of_file = -1;

constexpr int end_of_file_byte = 0x1A;
constexpr int blank = 0x20;
constexpr int comma = ',';
constexpr int quote = '"';
constexpr int carriage_return = 0x0D;
constexpr int line_feed = 0x0A;
constexpr int tab = 0x09;
constexpr int nul = 0x00;

// The one open file record. It lives in static storage, so making it can
// never fail for want of memory.
struct open_file_record {
    bool open = false;
    int channel = 0;
    int handle = -1;
    std::array<uint8_t, block_length> block{};
    size_t count = 0;
    size_t position = 0;
    bool more_data = false;
};
open_file_record file;

// A field is gathered in a small buffer that is appended to the field's
// text whenever it fills, so no field needs more than the text storage.
struct gathering_state {
    std::array<uint8_t, gathering_length> buffer{};
    size_t used = 0;
    std::string text;
};
gathering_state gathering;

int take_byte() {
    if (!file.open || !file.more_data) return end_of_file;
    // A block is read only when the last one is used up; open_for_input sets both to 0, so the
    // first call reads.
    if (file.position == file.count) {
        const size_t delivered = read_input_block(file.handle, file.block.data(), block_length);
        if (delivered == 0) {
            file.more_data = false;
            return end_of_file;
        }
        file.count = delivered;
        file.position = 0;
    }
    const int byte = file.block[file.position++];
    if (byte == end_of_file_byte) {
        // The byte stays unread and more_data stays false until the next open, so later calls
        // report the end again.
        --file.position;
        file.more_data = false;
        return end_of_file;
    }
    return byte;
}

// Only the byte taken last is ever pushed back, so it is still in the block.
void push_back_byte() { --file.position; }

void flush_gathered() {
    // Checked before appending, so the text never exceeds the capacity: 128 full buffers make
    // 32640 bytes, and one more full buffer would make 32895 and raises the error.
    if (gathering.text.size() + gathering.used > text_storage_capacity)
        raise_error(error_out_of_string_space);
    gathering.text.append(reinterpret_cast<const char*>(gathering.buffer.data()), gathering.used);
    gathering.used = 0;
}

void keep(int byte) {
    gathering.buffer[gathering.used++] = static_cast<uint8_t>(byte);
    if (gathering.used == gathering_length) flush_gathered();
}

// After a CR: an LF directly behind it belongs to the line end.
void finish_line_end() {
    const int byte = take_byte();
    // At the end nothing was taken, so nothing may be pushed back. Any other byte begins the next
    // field.
    if (byte != end_of_file && byte != line_feed) push_back_byte();
}

enum class field_kind { text, number };

void gather_field(field_kind kind) {
    gathering.text.clear();
    gathering.used = 0;

    int byte = take_byte();
    while (byte == blank) byte = take_byte();
    // Only an end before the field's first byte is an error; a comma at once gives an empty field.
    if (byte == end_of_file) raise_error(error_input_past_end);

    bool quoted = false;
    if (kind == field_kind::text && byte == quote) {
        // The opening quote is kept as a mark for assign_text_value, the closing one is dropped.
        // Between them commas and line ends are ordinary bytes.
        keep(quote);
        quoted = true;
        byte = take_byte();
    }

    while (byte != end_of_file) {
        if (!quoted && byte == carriage_return) {
            flush_gathered();
            finish_line_end();
            return;
        }
        if (!quoted && byte == line_feed) {
            // An LF alone separates nothing; a CR right behind it is dropped.
            if (kind == field_kind::number) keep(line_feed);
            byte = take_byte();
            if (byte == carriage_return) byte = take_byte();
            continue;
        }
        const bool ends_field = quoted ? byte == quote
                                       : byte == comma || (kind == field_kind::number && byte == blank);
        if (ends_field) break;
        if (byte != nul) keep(byte);
        byte = take_byte();
    }
    flush_gathered();

    if (byte == comma) return;
    // Blanks and one separator behind a closing quote or a blank-ended number still belong to this
    // field. In 1 , 2 the comma goes with the 1; in 1 2 the 2 is pushed back for the next read.
    do byte = take_byte();
    while (byte == blank);
    if (byte == end_of_file || byte == comma) return;
    if (byte == carriage_return) {
        finish_line_end();
        return;
    }
    push_back_byte();
}

// A quoted value keeps its commas and trailing blanks; an unquoted one stops at a comma and loses
// its trailing blanks. Tabs in front are dropped here, as gather_field skips only blanks.
void assign_text_value(std::string_view text, std::string& destination) {
    size_t start = 0;
    while (start < text.size() && (text[start] == blank || text[start] == tab || text[start] == line_feed))
        ++start;
    if (start < text.size() && text[start] == quote) {
        ++start;
        const size_t closing = text.find(static_cast<char>(quote), start);
        destination.assign(text.substr(start, closing == std::string_view::npos ? closing : closing - start));
        return;
    }
    const size_t end = text.find(static_cast<char>(comma), start);
    std::string_view value = text.substr(start, end == std::string_view::npos ? end : end - start);
    while (!value.empty() && value.back() == blank) value.remove_suffix(1);
    destination.assign(value);
}

}  // namespace

void open_for_input(std::string_view name, int channel) {
    if (file.open) close_file(file.channel);
    // Opened before the record is marked open, so an error raised here leaves no record of an open
    // file.
    const int handle = open_input_file(name);
    file.open = true;
    file.channel = channel;
    file.handle = handle;
    file.count = 0;
    file.position = 0;
    file.more_data = true;
}

void close_file(int channel) {
    if (!file.open || file.channel != channel) return;
    const int handle = file.handle;
    // Cleared before the close, so that close_all_files after a failing close does not close the
    // handle a second time.
    file.open = false;
    file.handle = -1;
    close_input_file(handle);
}

bool channel_is_open(int channel) { return file.open && file.channel == channel; }

void close_all_files() {
    if (file.open) close_file(file.channel);
}

void read_text_field(std::string& destination) {
    gather_field(field_kind::text);
    assign_text_value(gathering.text, destination);
}

std::string_view read_number_field_text() {
    gather_field(field_kind::number);
    return gathering.text;
}

float read_number_field() {
    const std::string_view text = read_number_field_text();
    return scan_single_of_text(text);
}
