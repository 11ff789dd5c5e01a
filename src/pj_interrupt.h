// Ctrl-C during a library call. The library cannot be left by a jump out of
// one of its callbacks (its own clean-up would be skipped), so a callback that
// finds an interrupt pending takes it from R, fails what it was doing, and the
// bridge's caller raises it once the library call has returned.
#ifndef CARTEX_PJ_INTERRUPT_H
#define CARTEX_PJ_INTERRUPT_H

namespace pjclassic {

// Whether Ctrl-C is pending, or was taken since the last takeInterrupt().
bool interruptPending();

// Whether an interrupt was taken since the last time this was asked; the
// caller must then raise R's interrupt.
bool takeInterrupt();

}  // namespace pjclassic

#endif
