/*
 * Defines the program-wide tables and looks up message texts.
 */
#include "config/catalog.h"

Environment setupEnv;
Environment messageEnv;
Environment fontsEnv;
Environment fscEnv;

String message_text(const char* key) { return messageEnv.lookup(String(key)); }
