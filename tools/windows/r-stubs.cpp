// The R functions the bridge calls, for a driver that runs without R.
#include <cstdarg>
#include <cstdio>

extern "C" void REprintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}
