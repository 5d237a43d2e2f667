#pragma once
// Export macro of the scripting library (liborvelScript.so). The library is built with hidden
// visibility; only what carries ORVEL_API is part of its interface.
#define ORVEL_API __attribute__((visibility("default")))
