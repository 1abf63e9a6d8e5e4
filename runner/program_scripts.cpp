/*
 * Supplies the runner with the program's real writers of both scripts.
 */
#include "runner/job_runner.h"
#include "scripts/avs.h"
#include "scripts/vdscript.h"

ScriptWriters program_script_writers() {
    return {&VDwrite, &AVSwrite};
}
