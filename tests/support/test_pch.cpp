// The library that builds the precompiled header every test executable reuses
// (see tests/CMakeLists.txt); it has no code of its own.
