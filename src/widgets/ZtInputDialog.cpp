#include "widgets/ZtInputDialog.h"
