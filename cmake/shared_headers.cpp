// The unit that the headers compiled once for a kind of code compile with
// (tm_shared_headers in module.cmake); it has no code of its own.
