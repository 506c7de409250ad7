/* A small library for the optional-library tests: plain and underscored
   entry points, the way the mailbox library exports its functions. */

int plugin_answer(void) { return 42; }

int _underscored_add(int a, int b) { return a + b; }

int plugin_counter = 7;
