// Whether a name read from a backup set may be used as a path. A stored name
// is outside input: whatever the disk says, a restore must not write where
// the name was not meant to reach.
#pragma once

#include <cstddef>

namespace restore {

// Puts the plain form of a stored name into plain (size bytes) and returns
// true when the name may be used. Every separator the drive layer accepts
// ("\" and "/") splits it. Refused: a ".." component, a drive anywhere but
// at the start ("C:" is the only place a colon may stand), a control
// character, and a name too long for plain. Empty and "." components are no
// fault (a set made from a starting path that ended in "\" or "\." holds
// them): they are dropped, as the layer drops them. The plain form is the
// drive, a backslash when the name is rooted, and the components joined by
// backslashes: "C:\SRC\\X.C" and "C:/SRC/./X.C" are both "C:\SRC\X.C".
// A refused name leaves in plain the name as it may be shown and logged,
// each control character a "?".
bool plain_stored_name(const char* stored, char* plain, std::size_t size);

}  // namespace restore
