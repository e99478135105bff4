// The object that holds a precompiled header (cmake/vs.cmake).
