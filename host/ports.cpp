/*
 * Holds the single program-wide Ports record, all null until installed.
 */
#include "host/ports.h"

namespace keldor {

Ports& CurrentPorts() {
    static Ports ports;
    return ports;
}

}  // namespace keldor
