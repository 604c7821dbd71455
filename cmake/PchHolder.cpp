// The one source of a precompiled-header holder (cmake/BuildSpeed.cmake): the targets of its kind
// reuse the header it compiles; it has no code of its own.
