#pragma once
#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Spell checking in the pages' text fields, in those of the user's languages that have a
// dictionary installed, else in American English.
void enable_spelling(WebKitWebContext* context);

// The same once the view has finished loading its first page from elsewhere than the
// app-local origin: loading the dictionaries takes tens of milliseconds of the main thread
// and several MiB, which neither the start page nor its probe needs.
void enable_spelling_after_the_start_page(WebKitWebView* view);

}  // namespace quorvel::gtk
