// The bell on the terminal the keys come from, for when standard output is
// redirected and a bell there would sound nowhere.
#pragma once

void ring_terminal_bell();
