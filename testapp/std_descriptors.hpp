// Guarding standard input, output and error.
#pragma once

// Opens /dev/null onto any of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later can take their place: a report line written
// to "standard output" must never reach the sensor's device file. Returns
// false if one could not be made valid.
bool OpenStandardDescriptors();
