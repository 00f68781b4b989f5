#include "number_scan.h"
#include <cstdlib>

scanned_number scan_number_item(const uint8_t*, size_t length, size_t) { return {0.0f, length, -1}; }
