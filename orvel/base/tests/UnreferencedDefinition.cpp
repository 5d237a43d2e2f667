// A class definition that no other file refers to.
#include "orvel/base/ClassDef.h"

namespace {
class Unreferenced : public orvel::Object {};
orvel::ClassDefT<Unreferenced> s_Definition("Test.Unreferenced", "orvel.Unreferenced", "Unreferenced", 0);
} // namespace
