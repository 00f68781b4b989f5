#include "conversion_run.h"

int main() { conversion_run_main(direction::dm_to_euro); }
