#include "settings/EnvSettings.h"
