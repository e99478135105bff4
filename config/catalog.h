#pragma once
// The program-wide tables: configuration, message catalogue, fonts and file-system codes.
#include "config/environment.h"

extern Environment setupEnv;    // "setup.ini" merged with "setup.upd"; written back at the end
extern Environment messageEnv;  // catalogue of the current language
extern Environment fontsEnv;    // "fonts.ini"
extern Environment fscEnv;      // "fsc.ini"

// The text of a message key in the current language; empty when the key is missing.
String message_text(const char* key);
