// The terminal as the other files of the text console see it, beyond what
// the run sees (text_console/terminal.h): where keys come from, and job
// control. A run that is not in the terminal's foreground process group
// touches the terminal in no way: no mode set, no input flushed, nothing
// written. A stop gives the terminal back, keys typed ahead kept;
// terminal_resume takes it again only in the foreground, and then the next
// look at the size (terminal_resized) reports it as a resize: the cursor is
// asked again and the entry drawn again from there.
#pragma once

int terminal_key_fd();   // where keys come from, -1 when none
void terminal_suspend();           // a stop: given back, taken again by terminal_resume
void terminal_resume();
// From the flow of the run, before it touches the terminal: a run in the
// background stops there (SIGTTOU, as the kernel stops a background job
// that sets the terminal's modes), and goes on in the foreground with the
// terminal taken again.
void terminal_claim();
void terminal_note_resize();       // SIGWINCH
