#include "script/crash/Smtp.h"
