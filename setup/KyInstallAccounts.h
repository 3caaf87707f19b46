// The installer's accounts step: KyUsers.ini in the program folder made when it is missing,
// with the Admin password taken from KESTRO_ADMIN_PASSWORD or made at random and shown once
// on the terminal; only its digest is stored. A file is otherwise left as it is, unless its
// Admin has no password at all (a program that found no accounts gave it none), which gets
// one the same way.
#pragma once

// False when the accounts could not be written.
bool InstallAccounts();
