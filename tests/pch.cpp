// The owner of the precompiled header that the unit tests and fixture suites share: it compiles
// the header once; the file itself defines nothing.
