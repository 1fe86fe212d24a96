#include "settings/SectionKeyFile.h"
