/* The system's ECMAScript interpreter (duktape-dev ships its source), built with the
 * execution-timeout hook that its shared library leaves out: the script page host bounds a
 * page's script time through it (ScriptPageHost.cpp defines the check). */
#define DUK_COMPILING_DUKTAPE
#include <duk_config.h>

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) ombrix_script_timed_out(udata)
int ombrix_script_timed_out(void* udata);

#include OMBRIX_DUKTAPE_SOURCE
