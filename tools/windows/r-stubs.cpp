// The R functions the bridge calls, for a driver that runs without R.
#include <cstdarg>
#include <cstdio>

extern "C" void REprintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
}

// Ctrl-C never comes: the call that would look for it runs to its end.
extern "C" void R_CheckUserInterrupt(void) {}

extern "C" int R_ToplevelExec(void (*fun)(void*), void* data) {
  fun(data);
  return 1;
}
