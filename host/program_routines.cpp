/*
 * Owns the one program-wide ProgramRoutines record, zero until filled.
 */
#include "host/program_routines.h"

namespace keldor {

ProgramRoutines& OurRoutines() {
    static ProgramRoutines routines;
    return routines;
}

}  // namespace keldor
