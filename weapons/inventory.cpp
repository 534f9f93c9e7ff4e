#include "weapons/inventory.h"
