// The school data store "QXSchule.ini" in the settings folder:
// [Schule] "Name", "Ort", "Passwort" (a password record, see password.h).
//
// No store means no password (a fresh installation). A store that exists
// but cannot be read, whose last line has no line end (cut short), that
// lacks its password entry, or whose password entry is not a valid record,
// refuses every password.
#pragma once

#include <string>

namespace qx::app {

// Reads the store of the settings folder CINIPFAD into CNS, CSO and CWP.
// CWP holds the password record, never the password.
void LOADSCHULDATEN();
// Stores the new password (4 to 10 characters) as a fresh record and sets
// CWP to it. False, with the old password in force, when it is refused or
// cannot be written.
[[nodiscard]] bool SAVEPASSWORT(const std::string& newPassword);
// The login test against CWP; the user takes no part in it.
bool CHECKPASSWORT(const std::string& user, const std::string& password);

// True when the store refuses every password (see above); the path of the
// store for the message that says so.
bool schoolStoreRefusesAll();
std::string schoolStorePath();

}  // namespace qx::app
