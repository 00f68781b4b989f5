#include "conversion_run.h"

int main() { conversion_run_main(direction::euro_to_dm); }
