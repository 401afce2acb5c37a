// The field scanner of the game server's line formats: sscanf without its
// cost per call. Thread-safe (it keeps no state).
#pragma once

// Converts the fields of `line` by `format`: literals, %d, %f, %lf (read as
// strtol, strtof and strtod read them; a %d beyond the int range is held at
// its ends), %<width>s and %<width>[^<refused characters>]. Returns the fields
// converted before the first that failed.
int scan_line_fields(const char* line, const char* format, ...);
