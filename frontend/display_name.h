// displayName: a name as the console shows it, with every control character (0x00-0x1F, 0x7F)
// written as an escape (\n, \r, \t, \e or \xHH), so that a stored name can never move the
// cursor, clear the screen or fake a line of output. Printable names show as they are.
#pragma once
#include <string>

std::string displayName(const char* name);
