#pragma once

#include <cstddef>

// Bytes from the operating system's random source (getrandom). Throws std::runtime_error when
// the source fails: a credential must never come from anything weaker.
void fillSystemRandom(unsigned char* buffer, std::size_t size);
