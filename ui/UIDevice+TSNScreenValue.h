#pragma once

// A layout value (size, inset, font size) chosen by the phone screen class of the device.

/// The value for the first phone class the device has, tested in order 480, 568, 667 and 736
/// points (the phone idiom and either side of the main screen's bounds); `pad` for every
/// tablet and every phone of another size.
double tsn_valueForPhone4(double phone4, double phone5, double phone6, double phone6p, double pad);
