// The conversion run, the same thirteen statements for both directions.
#pragma once

enum class direction { dm_to_euro, euro_to_dm };

[[noreturn]] void conversion_run_main(direction d);
