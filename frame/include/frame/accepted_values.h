// The values of the last entry line that fitted its item list, as the item
// check accepted them.
#pragma once

// The next accepted value, in item order (0 once they are used up).
float take_accepted_single();
// Forgets them: before an entry, and once its input statement has ended.
void discard_accepted_values();
