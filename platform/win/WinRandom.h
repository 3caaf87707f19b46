// Random bytes from the kernel's generator (getrandom): salts, generated passwords and
// session ids come from here, never from a seeded library generator.
#pragma once

#include <cstddef>
#include <string>

// False only when the kernel gives no randomness; the buffer is then unusable.
bool RandomBytes(void* buffer, size_t size);
// size random bytes as a string; empty when RandomBytes failed.
std::string RandomByteString(size_t size);
