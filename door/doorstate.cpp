// The one instance of the door-wide state.
#include "door/doorstate.h"

DoorState door;
