#include "settings/EnvSettingsGui.h"
