/* A library that looks like the Python runtime by name but exports only three of the entry
   points the bridge needs. */
const char* Py_GetVersion(void) {
    return "3.11.0 (stand-in)";
}
void Py_IncRef(void* object) {
    (void)object;
}
void Py_DecRef(void* object) {
    (void)object;
}
