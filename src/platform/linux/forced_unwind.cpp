// The personality routine of every C++ frame of the module, wrapped so
// that a forced unwind passes through those frames untouched.
//
// glibc ends a thread with a forced unwind (pthread_exit, pthread_cancel).
// The interpreter does that during finalisation to a daemon thread that
// asks for the GIL, and such a thread may be inside one of our calls (an
// __index__ that sleeps, say, called from sum_as_string). The unwind is
// driven by the system's libgcc_s, but the frames' personality routine
// belongs to the module's own C++ runtime, which cannot work on that
// unwinder's context: libgcc's static copy aborts in _Unwind_SetGR, and
// libunwind's takes the context for its own and jumps to garbage. Nor
// should anything run in our frames on the way: their cleanups would
// release Python references without the GIL, the call boundary's
// catch (...) would take the unwind for a stray exception, and a noexcept
// function would end the process. So our frames are passed as C frames
// are, with nothing to run, and everything else goes to the runtime's
// routine. The thread never comes back; what its frames held is the
// process's to drop as it exits.
//
// The linker points the frames at this function: -wrap __gxx_personality_v0
// (CMakeLists.txt; zig's linker takes this spelling, not --wrap=) sends every
// reference to __wrap___gxx_personality_v0 and
// names the runtime's own routine __real___gxx_personality_v0.
#include <unwind.h>

extern "C" {

_Unwind_Reason_Code __real___gxx_personality_v0(int version, _Unwind_Action actions,
                                                _Unwind_Exception_Class exception_class,
                                                _Unwind_Exception* exception, _Unwind_Context* context);

[[gnu::visibility("hidden")]] _Unwind_Reason_Code __wrap___gxx_personality_v0(
    int version, _Unwind_Action actions, _Unwind_Exception_Class exception_class, _Unwind_Exception* exception,
    _Unwind_Context* context) {
  // Reads nothing of the context: it may be another unwinder's.
  if ((actions & _UA_FORCE_UNWIND) != 0) return _URC_CONTINUE_UNWIND;
  return __real___gxx_personality_v0(version, actions, exception_class, exception, context);
}

}  // extern "C"
