#pragma once
#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Spell checking in the pages' text fields, in those of the user's languages that have a
// dictionary installed, else in American English.
void enable_spelling(WebKitWebContext* context);

// The same once the main loop has nothing more urgent to do: loading the dictionaries takes
// tens of milliseconds, which the first page should not wait for.
void enable_spelling_when_idle(WebKitWebContext* context);

}  // namespace quorvel::gtk
