#include "params/ValueFormat.h"
