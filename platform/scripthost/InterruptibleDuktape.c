/* The system's ECMAScript interpreter (duktape-dev ships its source), built with the
 * execution-timeout hook that its shared library leaves out: the script page host bounds a
 * page's script time through it (ScriptPageHost.cpp defines the checks). The native-stack
 * hook is asked as any function is entered and at each backtracking step of a regular
 * expression, where the bytecode's own check never comes: there it ends a script past its
 * time as well. */
#define DUK_COMPILING_DUKTAPE
#include <duk_config.h>

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) ombrix_script_timed_out(udata)
int ombrix_script_timed_out(void* udata);
#define DUK_USE_NATIVE_STACK_CHECK() ombrix_script_native_check(thr->heap->heap_udata)
int ombrix_script_native_check(void* udata);

#include OMBRIX_DUKTAPE_SOURCE
