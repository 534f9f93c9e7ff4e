/*
 * One Settings record for the program, built on first call.
 */
#include "host/settings.h"

namespace keldor {

Settings& CurrentSettings() {
    static Settings settings;
    return settings;
}

}  // namespace keldor
