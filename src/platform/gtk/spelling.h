#pragma once
#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Spell checking in the pages' text fields, in those of the user's languages that have a
// dictionary installed, else in American English.
void enable_spelling(WebKitWebContext* context);

}  // namespace quorvel::gtk
