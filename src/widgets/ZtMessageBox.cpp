#include "widgets/ZtMessageBox.h"
