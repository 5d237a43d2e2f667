#pragma once
// Extended attributes of open files: the user's own ("user."), the access control lists
// ("system.posix_acl_access"), and what the caller may see of "security." and "trusted.". A file
// rewritten in place of another takes them over so that nothing but its blocks change.

// Copies every attribute of `from` to `to`. 0, or the errno of the first one that could not be
// read or set (the target's file system may not take them, or we may not set that kind).
int CopyExtendedAttributes(int from, int to);
// 0 when `to` holds every attribute of `from` with the same value, else EIO (or the errno of a
// failed query).
int CompareExtendedAttributes(int from, int to);
